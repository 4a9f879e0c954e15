// zarn_network_manager_peer
// One machine of a network game for the network manager's process tests: the Steam client (ZARN_STEAM_BROKER,
// ZARN_STEAM_USER_ID and the rest of its environment) and the network manager over the game's client, updated
// once a frame of a sixtieth of a second.
//
// Commands: start <game type> [<lobby id>] | end | lobby | quit
// Output:   ready <user> | event <type> <error> | lobby <id> | disconnect <error name> | done <command>
// where "disconnect" is the game-ended system event the scripts hear as "OnNetworkDisconnect".

#include "networklib/network_manager.h"
#include "networklib/peer_to_peer_game_client.h"
#include "platform/steam/steam_client.h"
#include "simlib/simulation_game.h"
#include "support/peer_program.h"
#include "zarn/system_event.h"
#include "zarn/system_event_dispatcher.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace
{

class PrintedEvents final : public NetworkGameManager
{
public:
    void OnNetEvent(const NetEvent& event) override
    {
        std::printf("event %s %d\n", zarn::NetEventTypeToString(event.mType), event.mErrorCode);
    }
};

class PeerGame final : public cSimulationGame, public SystemEventListener
{
public:
    PeerGame() { dispatcher.RegisterListener(this, SystemEvent_NetworkGameError); }
    SystemEventDispatcher* GetSystemEventDispatcher() const override { return &dispatcher; }
    bool OnSystemEvent(const SystemEvent& event) override
    {
        const auto& error = static_cast<const NetworkErrorSystemEvent&>(event);
        std::printf("disconnect %s\n", zarn::NetworkErrorToString(error.mErrorCode));
        return false;
    }
    mutable SystemEventDispatcher dispatcher;
};

struct ManagerPeer
{
    PeerGame game;
    cNetworkManager manager;
    bool quit = false;

    ManagerPeer()
    {
        manager.SetGame(&game);
        manager.SetClientMaker(PeerToPeerGameClient::Maker());
        manager.SetGameManagerMaker(NetworkGameManagerSlot::WorldData, [](const NetworkGameManagerContext&) {
            return std::make_unique<PrintedEvents>();
        });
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
            const IPEndpoint endpoint = type == NetworkGameType_Invite
                                            ? IPEndpoint::FromSteamID(std::strtoull(lobby.c_str(), nullptr, 10))
                                            : IPEndpoint();
            manager.StartGame({0}, type, endpoint);
        }
        else if (command == "end")
            manager.EndGame();
        else if (command == "lobby")
        {
            // The manager's games are made over the game's client only.
            auto client = std::static_pointer_cast<PeerToPeerGameClient>(manager.GetClient().lock());
            IPEndpoint lobby;
            if (client != nullptr)
                client->GetPeerToPeerClient().GetLobbyEndpoint(lobby);
            std::printf("lobby %llu\n", static_cast<unsigned long long>(lobby.GetSteamID()));
        }
        else if (command == "quit")
            quit = true;
        std::printf("done %s\n", command.c_str());
    }
};

} // namespace

int main()
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!steam::Init())
    {
        std::printf("failed steam\n");
        return 1;
    }
    {
        ManagerPeer peer;
        std::printf("ready %llu\n", static_cast<unsigned long long>(steam::GetUserSteamID()));
        std::string pending;
        while (!peer.quit)
        {
            if (!zarntest::RunCommandLines(pending, 16, [&](const std::string& line) { peer.Run(line); }))
                break;
            steam::RunCallbacks();
            peer.manager.Update();
        }
        peer.manager.EndGame();
    }
    steam::Shutdown();
    return 0;
}
