/*
 * Connects to Discord, sends the presence and collects what Discord reports. SetPresence only
 * stores a changed presence and marks it pending; PushActivity sends it once the current user is
 * known, either when the user is updated or from Update's timed check. Discord's callbacks run
 * inside RunCallbacks and queue events, which Update then hands to the caller. When the core
 * cannot be made, presences are ignored and no events arise.
 */
#include "mureonline/discord_session.h"

#include "mureonline/net_log_line.h"

#include "systemlib/build_info.h"
#include "zarn_net/common/net_logger.h"

#include <cstdio>
#include <ctime>

DiscordCoreSession::DiscordCoreSession(std::shared_ptr<NetLogger> logger, int64_t applicationId, uint32_t steamAppId)
    : mLogger(std::move(logger)), mApplicationId(applicationId), mStartTime(int64_t(std::time(nullptr)))
{
    discord::Core* core = nullptr;
    // With this flag Discord need not be running; creation then fails and the game carries on
    // without a core.
    const discord::Result result = discord::Core::Create(applicationId, discord::CreateFlags_NoRequireDiscord, &core);
    if (result != discord::Result::Ok)
    {
        LogNetLine(mLogger.get(), false, "[Discord] Failed to instantiate discord core! (err %d)", int(result));
        delete core;
        return;
    }
    mCore.reset(core);
    // The callbacks capture this, so the session must stay at its address for as long as the core
    // lives.
    mCore->GetUserManager().OnCurrentUserUpdate.Connect([this] { OnCurrentUserUpdate(); });
    char command[64];
    std::snprintf(command, sizeof(command), "steam://rungameid/%u", steamAppId);
    discord::ActivityManager& activities = mCore->GetActivityManager();
    activities.RegisterCommand(command);
    activities.RegisterSteam(steamAppId);
    // Secrets and user names stay out of the log: the lines name the kind of notification only.
    activities.OnActivityJoin.Connect([this](const char* secret) {
        LogNetLine(mLogger.get(), true, "[Discord] Join");
        // A join without a secret is logged but raises no event.
        if (secret != nullptr)
            mEvents.emplace_back(DiscordEvent::Type_Join, secret, 0);
    });
    activities.OnActivitySpectate.Connect([this](const char*) { LogNetLine(mLogger.get(), true, "[Discord] Spectate"); });
    activities.OnActivityJoinRequest.Connect([this](const discord::User& user) {
        LogNetLine(mLogger.get(), true, "[Discord] Join Request");
        mEvents.emplace_back(DiscordEvent::Type_JoinRequest, "", uint64_t(user.id));
    });
    activities.OnActivityInvite.Connect(
        [this](discord::ActivityActionType type, const discord::User& user, const discord::Activity& activity) {
            LogNetLine(mLogger.get(), true, "[Discord] Invite");
            // Other kinds of invite are only logged. The secret travels in the event, so the
            // receiver can join without asking Discord again.
            if (type == discord::ActivityActionType::Join)
                mEvents.emplace_back(DiscordEvent::Type_Invite, activity.joinSecret.c_str(), uint64_t(user.id));
        });
}

DiscordCoreSession::~DiscordCoreSession() = default;

void DiscordCoreSession::OnCurrentUserUpdate()
{
    // Filled apart from mUser, so a failed query leaves the last known user in place.
    discord::User user;
    if (mCore->GetUserManager().GetCurrentUser(&user) == discord::Result::Ok)
        mUser = user;
    LogNetLine(mLogger.get(), true, "[Discord] Current user updated: %s#%s", mUser.username.c_str(), mUser.discriminator.c_str());
    // Sends at once a presence that was held back for want of a user, without waiting for the
    // timer.
    PushActivity();
}

void DiscordCoreSession::SetPresence(const DiscordPresence& presence)
{
    // An equal presence is not sent again; a failed send needs no new call here, since its own
    // callback marks it pending.
    if (!mCore || presence == mPresence)
        return;
    mPresence = presence;
    mPushPending = true;
}

void DiscordCoreSession::PushActivity()
{
    // Until the user is known the pending mark stays set, so the presence is kept for a later try.
    if (!mCore || !mPushPending || mUser.id == 0)
        return;
    discord::Activity activity;
    activity.applicationId = mApplicationId;
    activity.name = BuildInfo::GetProductName();
    activity.state = mPresence.state;
    activity.details = mPresence.details;
    activity.largeImage = mPresence.largeImage;
    activity.largeText = mPresence.largeText;
    activity.smallImage = mPresence.smallImage;
    activity.smallText = mPresence.smallText;
    activity.startTimestamp = mStartTime;
    if (!mPresence.joinSecret.empty())
        activity.joinSecret = mPresence.joinSecret;
    // Size, limit and privacy go out only together with a party id.
    if (!mPresence.partyId.empty())
    {
        activity.partySize = mPresence.partySize;
        activity.partyMax = mPresence.partyMax;
        activity.partyId = mPresence.partyId;
        activity.partyPrivacy =
            mPresence.privateParty ? discord::ActivityPartyPrivacy::Private : discord::ActivityPartyPrivacy::Public;
    }
    activity.type = discord::ActivityType::Playing;
    // Cleared before the send, so that a failure reported by the callback can set it again and
    // have Update retry.
    mPushPending = false;
    mCore->GetActivityManager().UpdateActivity(activity, [this](discord::Result result) {
        const bool ok = result == discord::Result::Ok;
        LogNetLine(mLogger.get(), true, "[Discord] Update activity %s (result %d)", ok ? "Succeeded" : "Failed", int(result));
        if (!ok)
            mPushPending = true;
    });
}

void DiscordCoreSession::Update(std::vector<DiscordEvent>& events)
{
    if (mCore)
    {
        // Changes made within five seconds are gathered, and the latest presence is the one sent.
        // The timer restarts even if PushActivity finds no user yet.
        if (mTimer.GetElapsedSeconds() > 5.0 && mPushPending)
        {
            mTimer.Reset();
            PushActivity();
        }
        // Runs before the queue is emptied, so events raised by these callbacks reach the caller
        // in the same call.
        mCore->RunCallbacks();
    }
    // Appends to the caller's list and leaves what is already in it.
    for (DiscordEvent& event : mEvents)
        events.push_back(std::move(event));
    mEvents.clear();
}

// The member takes its copy of the logger before the parameter is moved into the core session.
DiscordSession::DiscordSession(std::shared_ptr<NetLogger> logger, int64_t applicationId, uint32_t steamAppId)
    : mLogger(logger), mCore(std::make_unique<DiscordCoreSession>(std::move(logger), applicationId, steamAppId))
{
}

DiscordSession::~DiscordSession() = default;

void DiscordSession::SetPresence(const DiscordPresence& presence)
{
    if (mCore)
        mCore->SetPresence(presence);
}

void DiscordSession::Update(std::vector<DiscordEvent>& events)
{
    if (mCore)
        mCore->Update(events);
}
