/*
 * Takes the sample from nothing to a running room, at most one step per call of Update, and falls
 * back to playing alone. A host goes straight to Connecting, while a joining machine first waits
 * in Searching until OnLobbyList has filled mListAnswered and mLobby. The room opens only after a
 * ClientID has arrived, a reset has been requested and the simulation has its entity manager. From
 * Connecting on, each step first asks GameEnded, which leads to Alone, and no step leads out of
 * Alone.
 */
#include "networklib/network_sample_start.h"

#include "networklib/network_manager.h"
#include "platform/steam/steam_interfaces.h"
#include "simlib/network_entity_manager.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "util/logger.h"
#include "zarn_net/common/ip_endpoint.h"
#include "zarn_net/common/net_event.h"
#include "zarn_net/network_client.h"

#include <vector>

void NetworkSampleStart::Update(cNetworkManager& manager)
{
    cSimulationGame* game = manager.GetGame();
    cSimulation* simulation = game != nullptr ? game->GetSimulation() : nullptr;
    // Without a simulation the step is simply tried again at the next call.
    if (mMode == Mode::None || simulation == nullptr)
        return;
    switch (mStep)
    {
    case Step::Start:
        if (mMode == Mode::Host)
        {
            LogPrintf(LogLevel_Normal, LogChannel_General, "Sample: hosting a network game");
            manager.StartGame({0}, NetworkGameType_PlayWithFriends);
            mStatus = "hosting";
            mStep = Step::Connecting;
        }
        else
        {
            LogPrintf(LogLevel_Normal, LogChannel_General, "Sample: searching for a network game to join");
            // The answer comes later through OnLobbyList, so the next step only polls
            // mListAnswered.
            mListResult.Set(steam::SteamMatchmaking()->RequestLobbyList(), this, &NetworkSampleStart::OnLobbyList);
            mStatus = "searching";
            mStep = Step::Searching;
        }
        return;
    case Step::Searching:
        if (!mListAnswered)
            return;
        // Zero covers both an empty list and a failed request.
        if (mLobby == 0)
        {
            PlayAlone(manager, "no game found");
            return;
        }
        LogPrintf(LogLevel_Normal, LogChannel_General, "Sample: joining the open lobby");
        manager.StartGame({0}, NetworkGameType_Invite, IPEndpoint::FromSteamID(mLobby));
        mStatus = "joining";
        mStep = Step::Connecting;
        return;
    case Step::Connecting:
    {
        if (GameEnded(manager))
            return;
        const std::shared_ptr<NetworkClient> client = manager.GetClient().lock();
        // No ClientID yet means the connection is still being made; a failed one is caught by
        // GameEnded above.
        if (client == nullptr || client->GetLocalClientID() == InvalidClientID)
            return;
        // The scripts spawn their replicated entities anew in the room's simulation.
        LogPrintf(LogLevel_Normal, LogChannel_General, "Sample: in the game as machine %d; the room starts",
                  int(client->GetLocalClientID()));
        manager.AdoptRoomSimSeqNr(kSimSeqNr);
        game->RequestReset();
        mStep = Step::Restarting;
        return;
    }
    case Step::Restarting:
        if (GameEnded(manager))
            return;
        // The requested reset may not have happened yet. Remote data is let in by StartingRoom, so
        // it has to wait for the manager that will hold the replicated entities.
        if (simulation->GetNetworkEntityManager() == nullptr)
            return;
        manager.StartingRoom();
        mStep = Step::InRoom;
        return;
    case Step::InRoom:
    {
        if (GameEnded(manager))
            return;
        // Counted anew at each call, so the status follows machines that join or leave; without a
        // client the list stays empty and the status is waiting.
        std::vector<ClientID> machines;
        if (const std::shared_ptr<NetworkClient> client = manager.GetClient().lock())
            client->GetClientIDs(machines);
        mStatus = machines.size() > 1 ? "playing together" : "waiting for a second player";
        return;
    }
    case Step::Alone:
        return;
    }
}

void NetworkSampleStart::OnLobbyList(steam::LobbyMatchList_t* answer, bool ioFailure)
{
    mListAnswered = true;
    // Only the first lobby of the list is ever considered.
    mLobby = !ioFailure && answer != nullptr && answer->lobbiesMatching > 0 ? steam::SteamMatchmaking()->GetLobbyByIndex(0)
                                                                          : 0;
}

bool NetworkSampleStart::GameEnded(cNetworkManager& manager)
{
    if (manager.IsInGame())
        return false;
    PlayAlone(manager, zarn::NetworkErrorToString(manager.GetLastError()));
    return true;
}

// Also reached from a search that found nothing, when there may be no entity manager to clear,
// hence the null checks.
void NetworkSampleStart::PlayAlone(cNetworkManager& manager, const std::string& why)
{
    LogPrintf(LogLevel_Normal, LogChannel_General, "Sample: playing alone (%s)", why.c_str());
    mStatus = "playing alone: " + why;
    mStep = Step::Alone;
    // What the other machine owned goes with its game; what this one made stays.
    cSimulationGame* game = manager.GetGame();
    cSimulation* simulation = game != nullptr ? game->GetSimulation() : nullptr;
    if (cNetworkEntityManager* replicated = simulation != nullptr ? simulation->GetNetworkEntityManager() : nullptr)
        replicated->DestroyRemoteEntities();
}
