#pragma once
// What the network manager's peer programs share: a per-game manager that prints the events it is handed, the
// game object of a peer with scripts, the scripts' "say", and the answers to the commands every peer takes
// ("start <type> [<lobby id>]", "lobby").

#include "networklib/network_game_manager.h"
#include "networklib/network_manager.h"
#include "networklib/peer_to_peer_game_client.h"
#include "platform/steam/steam_client.h"
#include "simlib/simulation_game.h"
#include "zarn/system_event_dispatcher.h"
#include "zarn_net/common/net_event.h"
#include "support/peer_program.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace peertest
{

// "event <type>" for each event handed to its slot; "event BlobDataUpdated <blob> <sender>" for a blob.
class PrintedEvents final : public NetworkGameManager
{
public:
    void OnNetEvent(const NetEvent& event) override
    {
        if (event.mType == NetEventType_BlobDataUpdated)
            std::printf("event %s %u %u\n", zarn::NetEventTypeToString(event.mType), unsigned(event.mBlobID),
                        unsigned(event.mClientID));
        else
            std::printf("event %s\n", zarn::NetEventTypeToString(event.mType));
    }
};

class ScriptedPeerGame final : public cSimulationGame
{
public:
    cNetworkManager* GetNetworkManager() const override { return manager; }
    cSimulation* GetSimulation() const override { return simulation; }
    SystemEventDispatcher* GetSystemEventDispatcher() const override { return &dispatcher; }
    bool IsInNetworkGame() const override { return manager != nullptr && manager->IsInGame(); }

    cNetworkManager* manager = nullptr;
    cSimulation* simulation = nullptr;
    mutable SystemEventDispatcher dispatcher;
};

// The scripts' say(text): the text as a line of the output.
inline int SayFromScripts(lua_State* L)
{
    std::printf("%s\n", luaL_checkstring(L, 1));
    return 0;
}

// The lobby of an invitation: the lobby id after the game type; none for the other types.
inline IPEndpoint InvitedLobby(uint32_t gameType, const std::string& lobby)
{
    return gameType == NetworkGameType_Invite ? IPEndpoint::FromSteamID(std::strtoull(lobby.c_str(), nullptr, 10))
                                              : IPEndpoint();
}

// "lobby <id>" of the running game, 0 outside one; the manager's games are made over the game's client only.
inline void PrintLobby(const cNetworkManager& manager)
{
    auto client = std::static_pointer_cast<PeerToPeerGameClient>(manager.GetClient().lock());
    IPEndpoint lobby;
    if (client != nullptr)
        client->GetPeerToPeerClient().GetLobbyEndpoint(lobby);
    std::printf("lobby %llu\n", static_cast<unsigned long long>(lobby.GetSteamID()));
}

// The start of a peer program that runs the test's scripts: the folder of "--data" mounted and the Steam layer
// up; false, with the line the test reads ("failed data", "failed steam"), when either is missing.
inline bool StartScriptedPeer(int argc, char** argv)
{
    const char* data = zarntest::OptionValue(argc, argv, "--data");
    zarn::InitSys();
    if (data == nullptr || zarn::MountDirectory(data, nullptr, false) < 0)
    {
        std::printf("failed data\n");
        return false;
    }
    if (!steam::Init())
    {
        std::printf("failed steam\n");
        return false;
    }
    return true;
}

} // namespace peertest
