// zarn_entity_peer --version <network version>
// One machine of a network game with the replication core on top of the peer-to-peer client, for the process
// tests: the Steam client (ZARN_STEAM_BROKER, ZARN_STEAM_USER_ID and the rest of its environment), the client
// updated once a frame of a sixtieth of a second, and a recording entity manager made once the machine has its
// ClientID, which sees every event the client hands the game and runs its update every frame.
//
// Commands: start <game type> [<lobby id>] | lobby | create <type> <prefab> | set <entity> <byte>... | take <entity>
//           | release <entity> | show <entity> | quit
// Output:   ready <user> | lobby <id> | id <local id> | created <entity>
//           | show <entity> <owner> <bound 0/1> <seqnr> <loaded bytes in hex or -> | done <command>

#include "mureonline/lobby_service.h"
#include "platform/steam/steam_client.h"
#include "support/memory_network_storage.h"
#include "support/peer_program.h"
#include "support/recording_entity_manager.h"
#include "zarn_net/peer_to_peer_network_client.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

struct EntityPeer
{
    std::shared_ptr<NetLogger> logger = std::make_shared<NetLogger>();
    std::shared_ptr<LobbyService> service = std::make_shared<LobbyService>(logger);
    std::shared_ptr<zarntest::MemoryNetworkStorage> storage = std::make_shared<zarntest::MemoryNetworkStorage>();
    NetworkGameSettings settings;
    std::shared_ptr<PeerToPeerNetworkClient> client;
    std::unique_ptr<zarntest::RecordingEntityManager> manager;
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
            manager.reset();
            client.reset();
            client = std::make_shared<PeerToPeerNetworkClient>(settings, logger, service, nullptr, storage);
        }
        else if (command == "lobby" && client != nullptr)
        {
            IPEndpoint lobby;
            client->GetLobbyEndpoint(lobby);
            std::printf("lobby %llu\n", static_cast<unsigned long long>(lobby.GetSteamID()));
        }
        else if (command == "create" && manager != nullptr)
        {
            uint32_t type = 0;
            std::string prefab;
            words >> type >> prefab;
            const EntityID entity = manager->CreateAndBind(zarn::NetworkType(type), prefab.c_str());
            std::printf("created %u\n", entity.Value());
        }
        else if (command == "set" && manager != nullptr)
        {
            uint32_t entity = 0;
            words >> entity;
            std::vector<uint8_t> bytes;
            for (uint32_t byte = 0; words >> byte;)
                bytes.push_back(uint8_t(byte));
            manager->SetState(EntityID::FromValue(entity), bytes);
        }
        else if (command == "take" && manager != nullptr)
        {
            uint32_t entity = 0;
            words >> entity;
            manager->TakeControl(EntityID::FromValue(entity));
        }
        else if (command == "release" && manager != nullptr)
        {
            uint32_t entity = 0;
            words >> entity;
            manager->ReleaseAndUnbind(EntityID::FromValue(entity));
        }
        else if (command == "show" && manager != nullptr)
        {
            uint32_t value = 0;
            words >> value;
            const EntityID entity = EntityID::FromValue(value);
            std::string loaded = "-";
            if (const std::vector<uint8_t>* bytes = manager->GetLoaded(entity))
            {
                loaded.clear();
                for (uint8_t byte : *bytes)
                {
                    char hex[3];
                    std::snprintf(hex, sizeof(hex), "%02x", byte);
                    loaded += hex;
                }
            }
            std::printf("show %u %d %d %d %s\n", value, manager->GetOwnerClientID(entity),
                        manager->IsBound(entity) ? 1 : 0, int(manager->GetSeqNr(entity)), loaded.c_str());
        }
        else if (command == "quit")
            quit = true;
        std::printf("done %s\n", command.c_str());
    }

    void Frame()
    {
        if (client == nullptr)
            return;
        client->Update(events);
        if (manager == nullptr && client->GetLocalClientID() != InvalidClientID)
        {
            manager = std::make_unique<zarntest::RecordingEntityManager>(client, logger);
            std::printf("id %d\n", client->GetLocalClientID());
        }
        if (manager == nullptr)
            return;
        for (const NetEvent& event : events)
            manager->HandleNetEvent(event);
        manager->Update();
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
    std::unique_ptr<EntityPeer> peer = std::make_unique<EntityPeer>();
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
    peer->manager.reset();
    peer->client.reset();
    peer.reset();
    steam::Shutdown();
    return 0;
}
