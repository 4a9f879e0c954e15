#pragma once
// The game's side of Discord: the network manager sets the party and where the player is, and each frame's
// Update composes the presence when something changed, hands it to the session and returns the join,
// join-request and invite events Discord raised. Main thread.

#include "mureonline/discord_presence.h"
#include "networklib/discord_event.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DiscordSession;
class NetLogger;

class DiscordManager
{
public:
    // The Discord application id comes from "DISCORD"/"application_id"; the launch command registered is the
    // game's Steam application.
    explicit DiscordManager(std::shared_ptr<NetLogger> logger);
    ~DiscordManager();
    DiscordManager(const DiscordManager&) = delete;
    DiscordManager& operator=(const DiscordManager&) = delete;

    bool IsEnabled() const;
    void SetParty(bool inGame, int32_t playerCount, const char* partyId, const char* joinSecret);
    void SetSharingType(int32_t type);
    int32_t GetSharingType() const { return mState.sharingType; }
    void SetFrenzyLevel(int32_t level);
    void SetLocation(int32_t location);
    void SetActivity(int32_t activity);
    void SetProgress(float progress);
    void Update(std::vector<DiscordEvent>& events);

    bool IsDirty() const { return mDirty; }
    DiscordSession* GetSession() const { return mSession.get(); }

private:
    void SetValue(int32_t& field, int32_t value);

    std::shared_ptr<NetLogger> mLogger;
    std::unique_ptr<DiscordSession> mSession;
    DiscordGameState mState;
    bool mDirty = false;
};
