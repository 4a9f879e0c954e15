// zarn_p2p_peer --version <network version>
// One machine of a network game for the process tests: the Steam client (ZARN_STEAM_BROKER, ZARN_STEAM_USER_ID
// and the rest of its environment) and a peer-to-peer client, updated once a frame of a sixtieth of a second.
//
// Commands: start <game type> [<lobby id>] | leave | lobby | add <input> | remove <player> | feedback
//           | state | quit
// Output:   ready <user> | event <type> <client> <player> <host message> <error> | lobby <id>
//           | state <local id> <ids> <players> <linked cells> | done <command>
// where <ids> is the machines' ids joined by commas ("-" for none), <players> each used slot as
// slot:client:input joined by commas ("-" for none), and <linked cells> the linked cells of the link matrix.

#include "mureonline/lobby_service.h"
#include "platform/steam/steam_client.h"
#include "support/memory_network_storage.h"
#include "support/peer_program.h"
#include "zarn_net/peer_to_peer_network_client.h"
#include "zarn_sys/log_print.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

std::string Joined(const std::vector<std::string>& parts)
{
    if (parts.empty())
        return "-";
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ",") + part;
    return text;
}

struct Peer
{
    // Only what the tests wait for is printed: the transport's own lines stay in the process.
    std::shared_ptr<NetLogger> logger = std::make_shared<NetLogger>();
    std::shared_ptr<LobbyService> service = std::make_shared<LobbyService>(logger);
    std::shared_ptr<zarntest::MemoryNetworkStorage> storage = std::make_shared<zarntest::MemoryNetworkStorage>();
    NetworkGameSettings settings;
    std::unique_ptr<PeerToPeerNetworkClient> client;
    std::vector<NetEvent> events;
    bool quit = false;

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
            settings.gameType = type;
            if (type == NetworkGameType_Invite)
                settings.lobbyToJoin = IPEndpoint::FromSteamID(std::strtoull(lobby.c_str(), nullptr, 10));
            client.reset();
            client = std::make_unique<PeerToPeerNetworkClient>(settings, logger, service, nullptr, storage);
        }
        else if (command == "leave" && client != nullptr)
            client->LeaveGame();
        else if (command == "lobby" && client != nullptr)
        {
            IPEndpoint lobby;
            client->GetLobbyEndpoint(lobby);
            std::printf("lobby %llu\n", static_cast<unsigned long long>(lobby.GetSteamID()));
        }
        else if (command == "add" && client != nullptr)
        {
            InputID input = 0;
            words >> input;
            client->AddLocalPlayer(input);
        }
        else if (command == "remove" && client != nullptr)
        {
            PlayerID player = 0;
            words >> player;
            client->RemoveLocalPlayer(player);
        }
        else if (command == "feedback" && client != nullptr)
            client->HostRequestFeedbackForAllClients();
        else if (command == "state" && client != nullptr)
            PrintState();
        else if (command == "quit")
            quit = true;
        std::printf("done %s\n", command.c_str());
    }

    void PrintState() const
    {
        std::vector<ClientID> ids;
        client->GetClientIDs(ids);
        std::sort(ids.begin(), ids.end());
        std::vector<std::string> idTexts;
        for (const ClientID id : ids)
            idTexts.push_back(std::to_string(id));
        std::vector<PlayerID> players;
        client->GetPlayerIDs(players);
        std::vector<std::string> playerTexts;
        for (const PlayerID player : players)
        {
            std::string name;
            ClientID owner = InvalidClientID;
            InputID input = InvalidInputID;
            client->GetPlayerInfo(player, name, owner, input);
            playerTexts.push_back(std::to_string(player) + ":" + std::to_string(owner) + ":" + std::to_string(input));
        }
        const P2PMeshInfo& mesh = client->GetP2PMeshInfo();
        int linked = 0;
        for (uint32_t a = 0; a < mesh.GetClientCount(); ++a)
            for (uint32_t b = 0; b < mesh.GetClientCount(); ++b)
            {
                P2PLinkInfo link;
                linked += mesh.GetLink(ClientID(a), ClientID(b), link) ? 1 : 0;
            }
        std::printf("state %d %s %s %d\n", client->GetLocalClientID(), Joined(idTexts).c_str(),
                    Joined(playerTexts).c_str(), linked);
    }

    void Frame()
    {
        if (client == nullptr)
            return;
        client->Update(events);
        for (const NetEvent& event : events)
            std::printf("event %s %d %d %d %d\n", zarn::NetEventTypeToString(event.mType), event.mClientID,
                        event.mPlayerID, event.mHostMessage, event.mErrorCode);
    }
};

} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!steam::Init())
    {
        std::printf("failed steam\n");
        return 1;
    }
    std::unique_ptr<Peer> peer = std::make_unique<Peer>();
    peer->settings.gameName = "Quorlan";
    peer->settings.maxPlayersPerClient = 2;
    if (const char* version = zarntest::OptionValue(argc, argv, "--version"))
        peer->settings.networkVersion = version;
    std::printf("ready %llu\n", static_cast<unsigned long long>(steam::GetUserSteamID()));

    std::string pending;
    while (!peer->quit)
    {
        if (!zarntest::RunCommandLines(pending, 16, [&](const std::string& line) { peer->Run(line); }))
            break;
        steam::RunCallbacks();
        peer->Frame();
    }
    peer->client.reset();
    peer.reset();
    steam::Shutdown();
    return 0;
}
