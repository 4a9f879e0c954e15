/*
 * Acts out a Discord client from environment variables and files. Create reads the settings once
 * and stores them in the core and its two managers, whose private state the core reaches as a
 * friend. After that, RunCallbacks drives delivery: it reports the user once, answers the queued
 * activity updates and then reads new event lines. Nothing here takes a lock, so calls on one core
 * must not overlap between threads.
 */
#include "platform/discord/discord_sdk.h"

#include <jansson.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace discord
{

namespace
{

// getenv gives null for an unset variable, which a std::string cannot be built from.
std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// "<id>:<name>:<discriminator>"; the name may not hold ':'.
User ParseUser(const std::string& text)
{
    User user;
    // For "7:Ann:0042" the colons are at 1 and 5, giving id 7, name "Ann" and discriminator
    // "0042". A missing part stays empty, and text that does not start with a number gives id 0,
    // which counts as no user.
    const size_t first = text.find(':');
    const size_t second = first == std::string::npos ? std::string::npos : text.find(':', first + 1);
    user.id = std::strtoll(text.substr(0, first).c_str(), nullptr, 10);
    if (first != std::string::npos)
        user.username = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (second != std::string::npos)
        user.discriminator = text.substr(second + 1);
    return user;
}

// json_object_set_new takes over the reference to each value, so releasing root frees the whole
// tree.
void WriteActivity(const std::string& path, const Activity& activity, uint32_t updates)
{
    json_t* root = json_object();
    json_object_set_new(root, "updates", json_integer(updates));
    json_object_set_new(root, "application_id", json_integer(activity.applicationId));
    json_object_set_new(root, "name", json_string(activity.name.c_str()));
    json_object_set_new(root, "state", json_string(activity.state.c_str()));
    json_object_set_new(root, "details", json_string(activity.details.c_str()));
    json_object_set_new(root, "start", json_integer(activity.startTimestamp));
    json_object_set_new(root, "large_image", json_string(activity.largeImage.c_str()));
    json_object_set_new(root, "large_text", json_string(activity.largeText.c_str()));
    json_object_set_new(root, "small_image", json_string(activity.smallImage.c_str()));
    json_object_set_new(root, "small_text", json_string(activity.smallText.c_str()));
    json_object_set_new(root, "party_id", json_string(activity.partyId.c_str()));
    json_object_set_new(root, "party_size", json_integer(activity.partySize));
    json_object_set_new(root, "party_max", json_integer(activity.partyMax));
    json_object_set_new(root, "party_private", json_boolean(activity.partyPrivacy == ActivityPartyPrivacy::Private));
    json_object_set_new(root, "join_secret", json_string(activity.joinSecret.c_str()));
    json_dump_file(root, path.c_str(), JSON_SORT_KEYS);
    json_decref(root);
}

} // namespace

// On failure *user is left untouched. The user is known from Create on, even before the first
// RunCallbacks reports it.
Result UserManager::GetCurrentUser(User* user) const
{
    if (user == nullptr || mUser.id == 0)
        return Result::NotRunning;
    *user = mUser;
    return Result::Ok;
}

Result ActivityManager::RegisterCommand(const char* command)
{
    mCommand = command != nullptr ? command : "";
    return Result::Ok;
}

Result ActivityManager::RegisterSteam(uint32_t steamAppId)
{
    mSteamApp = steamAppId;
    return Result::Ok;
}

// Only an update that will be answered with Ok is counted and written; a failing one still queues
// its answer.
void ActivityManager::UpdateActivity(const Activity& activity, std::function<void(Result)> callback)
{
    if (mUpdateResult == Result::Ok)
    {
        ++mUpdates;
        if (!mActivityFile.empty())
            WriteActivity(mActivityFile, activity, mUpdates);
    }
    mAnswers.emplace_back(std::move(callback), mUpdateResult);
}

Result Core::Create(int64_t /*applicationId*/, uint64_t /*flags*/, Core** core)
{
    if (core == nullptr)
        return Result::InternalError;
    Core* made = new Core();
    made->mUsers.mUser = ParseUser(Environment("ZARN_DISCORD_USER").empty() ? "100000001:Player:0001"
                                                                            : Environment("ZARN_DISCORD_USER"));
    made->mActivities.mActivityFile = Environment("ZARN_DISCORD_ACTIVITY_FILE");
    // Text without a leading number converts to 0, which is Result::Ok.
    made->mActivities.mUpdateResult = Result(std::atoi(Environment("ZARN_DISCORD_UPDATE_RESULT").c_str()));
    made->mEventsFile = Environment("ZARN_DISCORD_EVENTS_FILE");
    // Events already in the file belong to an earlier run.
    if (!made->mEventsFile.empty())
    {
        // Opening at the end makes tellg the file's size. A file that does not exist yet gives -1,
        // so reading will start at 0 once it appears.
        const std::streamoff size = std::ifstream(made->mEventsFile, std::ios::ate | std::ios::binary).tellg();
        made->mEventsRead = size > 0 ? size_t(size) : 0;
    }
    *core = made;
    return Result(std::atoi(Environment("ZARN_DISCORD_CREATE_RESULT").c_str()));
}

Core::~Core() = default;

Result Core::RunCallbacks()
{
    if (!mUserReported && mUsers.mUser.id != 0)
    {
        // Set before the handlers run, so one that calls RunCallbacks itself does not get the user
        // reported twice.
        mUserReported = true;
        mUsers.OnCurrentUserUpdate.Fire();
    }
    // The queue is moved out first: a callback may call UpdateActivity, which would otherwise grow
    // the vector under this loop. Its answer then waits for the next pass.
    auto answers = std::move(mActivities.mAnswers);
    mActivities.mAnswers.clear();
    for (auto& [callback, result] : answers)
        if (callback)
            callback(result);
    DeliverFileEvents();
    return Result::Ok;
}

void Core::DeliverFileEvents()
{
    if (mEventsFile.empty())
        return;
    std::ifstream file(mEventsFile, std::ios::binary);
    if (!file)
        return;
    file.seekg(std::streamoff(mEventsRead));
    std::string line;
    // Only whole lines: one still being written waits for the next pass.
    while (file.peek() != EOF)
    {
        const std::streamoff start = file.tellg();
        // Reaching the end of the file before a newline means the line is unfinished. After "join
        // a\njoi" the offset stays at 7, and the next pass reads "joi" again with whatever
        // followed it.
        if (!std::getline(file, line) || file.eof())
        {
            mEventsRead = size_t(start);
            return;
        }
        // Stored before the handlers run, so the line being delivered already counts as read.
        // Lines of an unknown kind are passed over the same way.
        mEventsRead = size_t(file.tellg());
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "join" || kind == "spectate")
        {
            std::string secret;
            words >> secret;
            (kind == "join" ? mActivities.OnActivityJoin : mActivities.OnActivitySpectate).Fire(secret.c_str());
        }
        else if (kind == "join_request")
        {
            User user;
            // Extraction stops at white space, so a name in the events file is a single word.
            words >> user.id >> user.username;
            mActivities.OnActivityJoinRequest.Fire(user);
        }
        else if (kind == "invite")
        {
            int32_t action = 0;
            User user;
            Activity activity;
            words >> action >> user.id >> user.username >> activity.joinSecret;
            mActivities.OnActivityInvite.Fire(ActivityActionType(action), user, activity);
        }
    }
}

} // namespace discord
