#pragma once
// The Discord layer as the game calls it: a core made for an application id, whose user and activity
// managers report the current user, publish the player's activity and deliver join, spectate, join-request
// and invite notifications. Everything is delivered inside Core::RunCallbacks on the calling thread.
//
// This build has no Discord client: a standalone core is described by the environment (read by Create):
//   ZARN_DISCORD_CREATE_RESULT=<n>  creation fails with result n (a half-made core is still handed out, as
//                                   the real library may; the caller deletes it)
//   ZARN_DISCORD_USER=<id>:<name>:<discriminator>   the signed-in user, reported at the first RunCallbacks
//                                   (default 100000001:Player:0001; an id of 0 reports no user)
//   ZARN_DISCORD_UPDATE_RESULT=<n>  every activity update is answered with result n
//   ZARN_DISCORD_ACTIVITY_FILE=<path>  each activity update rewrites this file with the activity as JSON and
//                                   the number of updates so far ("updates")
//   ZARN_DISCORD_EVENTS_FILE=<path> lines appended to this file are delivered at the next RunCallbacks:
//                                   "join <secret>", "spectate <secret>", "join_request <user id> <name>",
//                                   "invite <action type> <user id> <name> <join secret>"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace discord
{

enum class Result : int32_t
{
    Ok = 0,
    ServiceUnavailable = 1,
    InternalError = 4,
    NotRunning = 26,
};

enum CreateFlags : uint64_t
{
    CreateFlags_Default = 0,
    CreateFlags_NoRequireDiscord = 1,
};

enum class ActivityActionType : int32_t
{
    Join = 1,
    Spectate = 2,
};

enum class ActivityType : int32_t
{
    Playing = 0,
};

enum class ActivityPartyPrivacy : int32_t
{
    Private = 0,
    Public = 1,
};

struct User
{
    int64_t id = 0;
    std::string username;
    std::string discriminator;
    std::string avatar;
    bool bot = false;
};

struct Activity
{
    int64_t applicationId = 0;
    std::string name;
    std::string state;
    std::string details;
    int64_t startTimestamp = 0;
    std::string largeImage;
    std::string largeText;
    std::string smallImage;
    std::string smallText;
    std::string partyId;
    int32_t partySize = 0;
    int32_t partyMax = 0;
    ActivityPartyPrivacy partyPrivacy = ActivityPartyPrivacy::Private;
    std::string joinSecret;
    ActivityType type = ActivityType::Playing;
};

// Handlers connected to one notification, called in the order they were connected.
template <typename... Args> class Event
{
public:
    void Connect(std::function<void(Args...)> handler) { mHandlers.push_back(std::move(handler)); }
    void Fire(Args... args) const
    {
        for (const auto& handler : mHandlers)
            handler(args...);
    }

private:
    std::vector<std::function<void(Args...)>> mHandlers;
};

class UserManager
{
public:
    Result GetCurrentUser(User* user) const;
    Event<> OnCurrentUserUpdate;

private:
    friend class Core;
    User mUser;
};

class ActivityManager
{
public:
    Result RegisterCommand(const char* command);
    Result RegisterSteam(uint32_t steamAppId);
    // The answer comes at a later RunCallbacks.
    void UpdateActivity(const Activity& activity, std::function<void(Result)> callback);

    Event<const char*> OnActivityJoin;
    Event<const char*> OnActivitySpectate;
    Event<const User&> OnActivityJoinRequest;
    Event<ActivityActionType, const User&, const Activity&> OnActivityInvite;

private:
    friend class Core;
    std::string mActivityFile;
    std::string mCommand;
    uint32_t mSteamApp = 0;
    Result mUpdateResult = Result::Ok;
    uint32_t mUpdates = 0;
    std::vector<std::pair<std::function<void(Result)>, Result>> mAnswers;
};

class Core
{
public:
    // *core receives the core; on failure it may still receive one, which the caller deletes.
    static Result Create(int64_t applicationId, uint64_t flags, Core** core);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    Result RunCallbacks();
    UserManager& GetUserManager() { return mUsers; }
    ActivityManager& GetActivityManager() { return mActivities; }

    // What the game registered, for tests.
    const std::string& GetRegisteredCommand() const { return mActivities.mCommand; }
    uint32_t GetRegisteredSteamApp() const { return mActivities.mSteamApp; }

private:
    Core() = default;
    void DeliverFileEvents();

    UserManager mUsers;
    ActivityManager mActivities;
    bool mUserReported = false;
    std::string mEventsFile;
    size_t mEventsRead = 0;
};

} // namespace discord
