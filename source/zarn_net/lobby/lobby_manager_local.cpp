/*
 * Steps a lobby of one through its states, one transition per update, so that joining and leaving
 * reach listeners as the same events a networked lobby posts. Leave just sets a flag, which Update
 * acts on once in InLobby.
 */
#include "zarn_net/lobby/lobby_manager_local.h"

#include "platform/steam/steam_interfaces.h"

void LobbyManager_Local::Update()
{
    switch (GetState())
    {
    case LobbyState_JoiningLobby:
        mMembersDirty = true;
        SetState(LobbyState_InLobby);
        break;
    case LobbyState_InLobby:
        // Comes before the leave check: a Leave called while still joining yields the member's
        // arrival, then its departure and the lobby's end, in one update.
        if (mMembersDirty)
        {
            mMembersDirty = false;
            // Without Steam the local user has no identity of its own; the Steam ID 0 stands for it.
            steam::ISteamUser* user = steam::SteamUser();
            UpdateMembers({IPEndpoint::FromSteamID(user != nullptr ? user->GetSteamID() : 0)});
        }
        if (mLeaveRequested)
            SetState(LobbyState_LeaveLobby);
        break;
    case LobbyState_LeaveLobby:
        // The leave hook is not overridden here, so this step is what takes the lobby Offline.
        SetState(LobbyState_Offline);
        break;
    default:
        break;
    }
    // For a host without a join code this returns before any keep-alive.
    LobbyManager::Update();
}

namespace zarn
{

std::shared_ptr<LobbyManager> CreateLobbyManager_Local(std::shared_ptr<NetEventDispatcher> dispatcher,
                                                       std::shared_ptr<NetLogger> logger,
                                                       std::shared_ptr<LobbyService> lobbyService,
                                                       std::weak_ptr<FriendsManager> friends,
                                                       std::shared_ptr<NetworkStorage> storage,
                                                       const NetworkGameSettings& settings, const NetClock& clock)
{
    return std::make_shared<LobbyManager_Local>(std::move(dispatcher), std::move(logger), std::move(lobbyService),
                                                std::move(friends), std::move(storage), settings, clock);
}

} // namespace zarn
