// zarn_players_peer
// One machine of a network game with its players, for the process tests of players, chat and quests: the Steam
// client (ZARN_STEAM_BROKER, ZARN_STEAM_USER_ID and the rest of its environment), the online client when
// ZARN_TEST_ONLINE_URL names the test's HTTP server (login and join codes), the network manager over the game's
// client with the game's player, chat, quest, notification and progression managers, and a simulation running
// "scripts/main.lua" of the data folder given as "--data <folder>", with TheNet and ThePlayerData. One frame
// every sixtieth of a second: the online client, the network manager's update, then the simulation's.
//
// Commands: start <game type> [<lobby id> | <join code>] | lobby | room | online | lua <chunk> | quit
// Output:   ready <user> | event <type> | lobby <id> | online <0|1> | lua <results> | <what the scripts say()>
//           | done <command>
// where "room" takes the room the scripts play in as known, so that the simulation's replicated entities run.

#include "game/components/network_component.h"
#include "mureonline/mure_online.h"
#include "mureonline/online_events.h"
#include "mureonline/steam_distribution_platform.h"
#include "networklib/network_data_lua_proxies.h"
#include "networklib/network_lua_proxy.h"
#include "networklib/network_manager.h"
#include "networklib/network_player_makers.h"
#include "networklib/peer_to_peer_game_client.h"
#include "networklib/progression_data_makers.h"
#include "networklib/tests/peer/manager_peer_support.h"
#include "platform/steam/steam_client.h"
#include "simlib/entity_manager.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "support/lua_run.h"
#include "support/networked_simulation.h"
#include "support/peer_program.h"
#include "systemlib/settings.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// The peer's scripts reach TheNet, the players' data and say(text).
void RegisterPeerGlobals(lua_State* L, cSimulation* simulation)
{
    RegisterNetworkProxyLua(L, simulation);
    RegisterNetworkPlayerDataLuaProxyLua(L);
    lua_register(L, "say", &peertest::SayFromScripts);
}

void OnlineLog(const char* text)
{
    std::printf("online log %s\n", text);
}

struct PlayersPeer
{
    peertest::ScriptedPeerGame game;
    cNetworkManager manager{std::make_shared<zarntest::PrintingNetLogger>()};
    std::unique_ptr<zarntest::NetworkedSimulation> simulation;
    MureOnline* online = nullptr;
    bool quit = false;

    PlayersPeer()
    {
        game.manager = &manager;
        gNetworkManager = &manager;
        manager.SetGame(&game);
        manager.SetClientMaker(PeerToPeerGameClient::Maker());
        RegisterProgressionDataMakers(manager);
        RegisterPlayerMakers(manager);
        manager.SetGameManagerMaker(NetworkGameManagerSlot::TownPlacement, [](const NetworkGameManagerContext&) {
            return std::make_unique<peertest::PrintedEvents>();
        });
        simulation = std::make_unique<zarntest::NetworkedSimulation>(&game, 16, &RegisterPeerGlobals);
        game.simulation = simulation.get();
    }
    ~PlayersPeer()
    {
        manager.EndGame();
        game.simulation = nullptr;
        simulation.reset();
        gNetworkManager = nullptr;
    }
    PlayersPeer(const PlayersPeer&) = delete;
    PlayersPeer& operator=(const PlayersPeer&) = delete;

    void Run(const std::string& line)
    {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "start")
        {
            uint32_t type = 0;
            std::string third;
            words >> type >> third;
            manager.StartGame({0}, type, peertest::InvitedLobby(type, third),
                              type == NetworkGameType_InviteWithJoinCode ? third.c_str() : nullptr);
        }
        else if (command == "lobby")
            peertest::PrintLobby(manager);
        else if (command == "room")
        {
            manager.MarkSimSeqNrValid();
            simulation->StartNetwork();
            manager.StartingRoom();
        }
        else if (command == "online")
            std::printf("online %d\n", online != nullptr && online->IsLoggedIn() ? 1 : 0);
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
    cSettings settings;
    std::unique_ptr<SteamDistributionPlatform> platform;
    std::unique_ptr<MureOnline> online;
    {
        PlayersPeer peer;
        if (const char* url = std::getenv("ZARN_TEST_ONLINE_URL"))
        {
            gSettings = &settings;
            settings.GetDocument().SetValue("ONLINE", "login_service", url);
            settings.GetDocument().SetValue("ONLINE", "lobby_service", url);
            platform = std::make_unique<SteamDistributionPlatform>();
            online = std::make_unique<MureOnline>("Quorlan", 7, "Linux", "Steam", "release", platform.get(),
                                                  &OnlineLog);
            peer.manager.SetOnlineClient(online.get());
            peer.online = online.get();
        }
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
            if (online != nullptr)
            {
                std::vector<MureOnline::Event*> events;
                online->Update(events);
                for (MureOnline::Event* event : events)
                    delete event;
            }
            peer.manager.Update();
            peer.simulation->Update(cSimulation::kTickSeconds, false, false);
        }
        peer.manager.SetOnlineClient(nullptr);
    }
    online.reset();
    gSettings = nullptr;
    steam::Shutdown();
    zarn::UnmountAll();
    return 0;
}
