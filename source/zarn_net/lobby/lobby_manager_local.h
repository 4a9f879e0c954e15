#pragma once
// The lobby of a Local game: this machine alone, always its host, never with a join code. The first update
// after Start enters it, the next reports the local user as its one member; Leave takes effect at the next
// update, which leaves it, and the one after ends Offline.

#include "zarn_net/lobby/lobby_manager.h"

class LobbyManager_Local final : public LobbyManager
{
public:
    using LobbyManager::LobbyManager;

    void Leave() override { mLeaveRequested = true; }
    void Update() override;
    bool IsHost() const override { return true; }

protected:
    void OnEnterInLobby() override { mMembersDirty = true; }

private:
    bool mLeaveRequested = false;
    bool mMembersDirty = false;
};

namespace zarn
{
std::shared_ptr<LobbyManager> CreateLobbyManager_Local(std::shared_ptr<NetEventDispatcher> dispatcher,
                                                       std::shared_ptr<NetLogger> logger,
                                                       std::shared_ptr<LobbyService> lobbyService,
                                                       std::weak_ptr<FriendsManager> friends,
                                                       std::shared_ptr<NetworkStorage> storage,
                                                       const NetworkGameSettings& settings,
                                                       const NetClock& clock = SystemNetClock());
} // namespace zarn
