#pragma once
// The Discord side of the integration: owns the Discord core, pushes the presence at most every 5 seconds
// once the current user is known, runs the core's callbacks and collects the events they raise. Main thread.

#include "mureonline/discord_presence.h"
#include "networklib/discord_event.h"
#include "platform/discord/discord_sdk.h"
#include "systemlib/clock.h"

#include <cstdint>
#include <memory>
#include <vector>

class NetLogger;

class DiscordCoreSession
{
public:
    DiscordCoreSession(std::shared_ptr<NetLogger> logger, int64_t applicationId, uint32_t steamAppId);
    ~DiscordCoreSession();
    DiscordCoreSession(const DiscordCoreSession&) = delete;
    DiscordCoreSession& operator=(const DiscordCoreSession&) = delete;

    bool HasCore() const { return mCore != nullptr; }
    void SetPresence(const DiscordPresence& presence);
    void Update(std::vector<DiscordEvent>& events);
    void PushActivity();

    // Makes the push interval appear elapsed (tests stand in for the five seconds).
    void ExpirePushInterval() { mTimer.Reset(-10.0f); }
    discord::Core* GetCore() const { return mCore.get(); }

private:
    void OnCurrentUserUpdate();

    std::shared_ptr<NetLogger> mLogger;
    int64_t mApplicationId;
    discord::User mUser;
    std::unique_ptr<discord::Core> mCore;
    MicrosecondTimer mTimer;
    DiscordPresence mPresence;
    bool mPushPending = true;
    int64_t mStartTime = 0;
    std::vector<DiscordEvent> mEvents;
};

class DiscordSession
{
public:
    DiscordSession(std::shared_ptr<NetLogger> logger, int64_t applicationId, uint32_t steamAppId);
    ~DiscordSession();

    bool IsEnabled() const { return mCore && mCore->HasCore(); }
    void SetPresence(const DiscordPresence& presence);
    void Update(std::vector<DiscordEvent>& events);
    DiscordCoreSession* GetCoreSession() const { return mCore.get(); }

private:
    std::shared_ptr<NetLogger> mLogger;
    std::unique_ptr<DiscordCoreSession> mCore;
};
