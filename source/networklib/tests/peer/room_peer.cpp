// zarn_room_peer
// One machine of a network game with its scripts, for the process tests of runs and rooms: the Steam client
// (ZARN_STEAM_BROKER, ZARN_STEAM_USER_ID and the rest of its environment), the network manager over the game's
// client, and a simulation running "scripts/main.lua" of the data folder given as "--data <folder>", with
// TheNet. One frame every sixtieth of a second: the network manager's update, then the simulation's. The launch
// arguments of "--launch <text>" (such as "+connect_lobby <lobby id>") are the platform's invitations. The
// scripts play a sound event on a networked entity with net_play_sound(guid, name), which gives the handler's
// result, and apply the received events with net_apply_events().
//
// Commands: start <game type> [<lobby id>] | lobby | players | lua <chunk> | quit
// Output:   ready <user> | event <type> [<blob> <sender>] | lobby <id> | players <count> | lua <results> |
//           <what the scripts say()> | done <command>

#include "game/components/network_component.h"
#include "networklib/network_event_machinery.h"
#include "networklib/network_event_sound.h"
#include "networklib/network_manager.h"
#include "networklib/network_player_makers.h"
#include "networklib/network_player_manager.h"
#include "networklib/peer_to_peer_game_client.h"
#include "networklib/tests/peer/manager_peer_support.h"
#include "networklib/tests/scripted_network_game.h"
#include "platform/steam/steam_client.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/simulation.h"
#include "support/lua_run.h"
#include "support/peer_program.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace
{

int PlaySoundOn(lua_State* L)
{
    const lua_Integer guid = luaL_checkinteger(L, 1);
    const char* name = luaL_checkstring(L, 2);
    cSimulationGame* game = gNetworkManager != nullptr ? gNetworkManager->GetGame() : nullptr;
    const cSimulation* simulation = game != nullptr ? game->GetSimulation() : nullptr;
    const cEntity* entity =
        simulation != nullptr ? simulation->GetEntityManager()->FindEntity(uint32_t(guid)) : nullptr;
    const cNetworkComponent* network = entity != nullptr ? entity->GetNetworkComponent() : nullptr;
    lua_pushinteger(L, network != nullptr ? PlaySoundEvent::Create(network->GetEntityID(), name) : 0);
    return 1;
}

int ApplyEvents(lua_State*)
{
    SpawnRemoteNetworkEvents();
    return 0;
}

struct RoomPeer
{
    peertest::ScriptedPeerGame game;
    // Its lines end where they end, apart from the scripts' own.
    cNetworkManager manager{std::make_shared<zarntest::PrintingNetLogger>()};
    std::unique_ptr<nettest::ScriptedNetworkSimulation> simulation;
    bool quit = false;

    RoomPeer()
    {
        game.manager = &manager;
        gNetworkManager = &manager;
        manager.SetGame(&game);
        manager.SetClientMaker(PeerToPeerGameClient::Maker());
        RegisterPlayerMakers(manager);
        manager.SetGameManagerMaker(NetworkGameManagerSlot::WorldData, [](const NetworkGameManagerContext&)
                                    { return std::make_unique<peertest::PrintedEvents>(); });
        simulation = std::make_unique<nettest::ScriptedNetworkSimulation>(
            &game,
            [](lua_State* L)
            {
                lua_register(L, "say", &peertest::SayFromScripts);
                lua_register(L, "net_play_sound", &PlaySoundOn);
                lua_register(L, "net_apply_events", &ApplyEvents);
            });
        game.simulation = simulation.get();
    }
    ~RoomPeer()
    {
        manager.EndGame();
        game.simulation = nullptr;
        simulation.reset();
        gNetworkManager = nullptr;
    }

    void Run(const std::string& line)
    {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "start")
        {
            uint32_t type = 0;
            std::string lobby;
            words >> type >> lobby;
            manager.StartGame({0}, type, peertest::InvitedLobby(type, lobby));
        }
        else if (command == "lobby")
            peertest::PrintLobby(manager);
        else if (command == "players")
        {
            const NetworkPlayerManager* players = GetNetworkPlayerManager(&manager);
            std::printf("players %d\n", players != nullptr ? players->GetNrPlayers() : 0);
        }
        else if (command == "lua")
        {
            const std::string chunk = line.size() > 4 ? line.substr(4) : std::string();
            std::printf("lua %s\n", zarntest::RunLua(simulation->GetLuaState(), chunk).c_str());
        }
        else if (command == "quit")
            quit = true;
        std::printf("done %s\n", command.c_str());
    }
};

} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!peertest::StartScriptedPeer(argc, argv))
        return 1;
    {
        RoomPeer peer;
        peer.manager.CreateNotificationSource(zarntest::OptionValue(argc, argv, "--launch"));
        if (!peer.simulation->Reset())
        {
            std::printf("failed scripts\n");
            return 1;
        }
        std::printf("ready %llu\n", static_cast<unsigned long long>(steam::GetUserSteamID()));
        std::string pending;
        while (!peer.quit)
        {
            if (!zarntest::RunCommandLines(pending, 16, [&](const std::string& line) { peer.Run(line); }))
                break;
            steam::RunCallbacks();
            peer.manager.Update();
            peer.simulation->Update(cSimulation::kTickSeconds, false, false);
        }
    }
    steam::Shutdown();
    zarn::UnmountAll();
    return 0;
}
