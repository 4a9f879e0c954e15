#pragma once
// The commands every test program that plays one machine through the network manager takes:
//   start <game type> [<lobby id>]   starts a game of the type (the lobby of an Invite game by its Steam id);
//   lobby                            prints "lobby <id>", the Steam id of this game's lobby (0 without one).

#include "networklib/network_manager.h"
#include "networklib/peer_to_peer_game_client.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace nettest
{

// True when the command was one of them.
inline bool RunManagerCommand(cNetworkManager& manager, const std::string& command, std::istringstream& words)
{
    if (command == "start")
    {
        uint32_t type = 0;
        std::string lobby;
        words >> type >> lobby;
        const IPEndpoint endpoint = type == NetworkGameType_Invite
                                        ? IPEndpoint::FromSteamID(std::strtoull(lobby.c_str(), nullptr, 10))
                                        : IPEndpoint();
        manager.StartGame({0}, type, endpoint);
        return true;
    }
    if (command == "lobby")
    {
        // The manager's games are made over the game's client only.
        auto client = std::static_pointer_cast<PeerToPeerGameClient>(manager.GetClient().lock());
        IPEndpoint lobby;
        if (client != nullptr)
            client->GetPeerToPeerClient().GetLobbyEndpoint(lobby);
        std::printf("lobby %llu\n", static_cast<unsigned long long>(lobby.GetSteamID()));
        return true;
    }
    return false;
}

} // namespace nettest
