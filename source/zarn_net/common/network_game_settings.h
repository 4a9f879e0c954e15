#pragma once
// The start-up record of one network game, which the game layer fills and the transport's parts each keep a
// copy of: the kind of game, its limits, the network version that peers must share (and its CRC-32), and what
// the lobby manager needs to find or create the lobby. A value: copies copy every string and list.

#include "zarn_net/common/ip_endpoint.h"
#include "zarn_net/common/network_ids.h"

#include <cstdint>
#include <string>
#include <vector>

enum NetworkGameType : uint32_t
{
    NetworkGameType_PlayWithFriends = 0,
    NetworkGameType_Invite = 1,
    // Kept in the numbering; no game is started with it.
    NetworkGameType_PlayTogether = 2,
    NetworkGameType_Local = 3,
    NetworkGameType_PlayWithJoinCode = 4,
    NetworkGameType_InviteWithJoinCode = 5,
};

// A key and value the host writes into the lobby it creates: the text when it is not empty, else the number.
struct LobbyDataEntry
{
    std::string key;
    std::string text;
    // Not read by the transport.
    uint32_t flags = 0;
    int32_t number = 0;
};

struct NetworkGameSettings
{
    int32_t maxClients = 4;
    int32_t maxPlayersPerClient = 1;
    int32_t maxPlayers = 4;
    // The scrambler's key and the lobby's "version"; peers of another version cannot talk.
    std::string networkVersion;
    uint32_t networkVersionHash = 0;
    std::string gameName;
    std::vector<InputID> localInputIDs;
    // Invite: the lobby named by the invitation.
    IPEndpoint lobbyToJoin;
    // InviteWithJoinCode: the code to resolve.
    std::string joinCode;
    // PlayWithJoinCode: the Steam groups offered the lobby.
    std::vector<std::string> steamGroupIDs;
    uint32_t gameType = NetworkGameType_Local;
    std::vector<LobbyDataEntry> extraLobbyData;
};

namespace zarn
{
// "PlayWithFriends", "Invite", "PlayTogether", "Local", "PlayWithJoinCode", "InviteWithJoinCode"; any other
// value is a failed check and gives "Unknown".
const char* GameTypeToString(uint32_t type);
} // namespace zarn
