#pragma once
// One happening of the peer-to-peer transport: a connection came up or went down, a message or a blob
// arrived, a lobby was joined or left, a client or player joined, changed or left, the host sent a
// notification, or something failed. A plain value, copied by value (a copy duplicates the payload), never
// shared between threads: events of the network thread cross to the main thread as copies.
//
// Each kind has a creation function that sets exactly the fields the kind carries. The typed accessors check
// the kind first; on any other kind the check fails and they return the field all the same.

#include "zarn_net/common/blob_id.h"
#include "zarn_net/common/ip_endpoint.h"
#include "zarn_net/common/network_ids.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum NetEventType : uint32_t
{
    NetEventType_None = 0,
    NetEventType_InviteLobbyReceived = 1,
    NetEventType_LobbyConnected = 2,
    NetEventType_LobbyMemberConnected = 3,
    NetEventType_LobbyMemberDisconnected = 4,
    NetEventType_LobbyDisconnected = 5,
    NetEventType_ClientAdded = 6,
    NetEventType_ClientDataUpdated = 7,
    NetEventType_ClientRemoved = 8,
    NetEventType_ClientNamesChanged = 9,
    NetEventType_PlayerAdded = 10,
    NetEventType_PlayerInputIDChanged = 11,
    NetEventType_PlayerDataUpdated = 12,
    NetEventType_PlayerRemoved = 13,
    NetEventType_Connected = 14,
    NetEventType_Disconnected = 15,
    NetEventType_DataReceived = 16,
    NetEventType_ConnectionStats = 17,
    NetEventType_BlobDataUpdated = 18,
    NetEventType_BlobStats = 19,
    NetEventType_HostMessage = 20,
    NetEventType_Error = 21,
    NetEventType_Count = 22,
};

enum NetworkError : int32_t
{
    NetworkError_OK = 0,
    NetworkError_InvalidGameType = 1,
    NetworkError_InvalidJoinCode = 2,
    NetworkError_UnableToJoinLobby = 3,
    NetworkError_UnableToJoinLobbyInvalidVersion = 4,
    NetworkError_JoinCodeLobbyNotFound = 5,
    NetworkError_NotOnline = 6,
    NetworkError_LobbyHasInvalidHost = 7,
    NetworkError_DisconnectedFromHost = 8,
    NetworkError_UnableToCreateValidLobby = 9,
    NetworkError_NoConnectionToServer = 10,
    NetworkError_AuthorizationError = 11,
    NetworkError_LobbyNotFound = 12,
    NetworkError_LobbyError = 13,
    NetworkError_Kicked = 14,
    NetworkError_ServerTimeout = 15,
    NetworkError_ServerInternalError = 16,
    NetworkError_ServerAccessDenied = 17,
    NetworkError_ServerLimitExceeded = 18,
    NetworkError_ServerUnknownError = 19,
    NetworkError_ServerFull = 20,
    NetworkError_PS4Error = 21,
    NetworkError_PsPlusEntitlement = 22,
    NetworkError_PS4NetDown = 23,
    NetworkError_PS4RoomDestroyed = 24,
    NetworkError_PS4UserLoggedOut = 25,
    NetworkError_PS4SessionNotCreatedProperly = 26,
    NetworkError_PS4UserControllerDisconnectedTimeout = 27,
    NetworkError_PS4UnableToReachAllMembers = 28,
    NetworkError_ConnectionTimeout = 29,
    NetworkError_Count = 30,
};

namespace zarn
{
// The code's name; "Unknown" for any other value.
const char* NetworkErrorToString(int32_t code);
const char* NetEventTypeToString(uint32_t type);
} // namespace zarn

struct NetEvent
{
    uint32_t mType = NetEventType_None;
    ConnectionID mConnectionID = InvalidConnectionID;
    uint8_t mChannel = 0;
    BlobID mBlobID;
    std::vector<uint8_t> mData;
    int32_t mErrorCode = NetworkError_OK;
    // No producer sets it.
    int32_t mErrorDetail = 0;
    IPEndpoint mEndpoint;
    // Filled in by the client roster for events of a connection; 255 when no known client owns it.
    ClientID mClientID = InvalidClientID;
    InputID mInputID = InvalidInputID;
    PlayerID mPlayerID = InvalidPlayerID;
    int32_t mHostMessage = 0;

    static NetEvent CreateInviteLobbyReceived(const IPEndpoint& lobby);
    static NetEvent CreateLobbyConnected();
    static NetEvent CreateLobbyMemberConnected(const IPEndpoint& member);
    static NetEvent CreateLobbyMemberDisconnected(const IPEndpoint& member);
    static NetEvent CreateLobbyDisconnected();
    static NetEvent CreateClientAdded(ClientID client);
    static NetEvent CreateClientDataUpdated(ClientID client, std::vector<uint8_t> data);
    static NetEvent CreateClientRemoved(ClientID client);
    static NetEvent CreateClientNamesChanged();
    static NetEvent CreatePlayerAdded(PlayerID player, ClientID client, InputID input);
    static NetEvent CreatePlayerInputIDChanged(PlayerID player, ClientID client, InputID input);
    static NetEvent CreatePlayerDataUpdated(PlayerID player, ClientID client, std::vector<uint8_t> data);
    static NetEvent CreatePlayerRemoved(PlayerID player, ClientID client, InputID input);
    static NetEvent CreateConnected(ConnectionID connection, const IPEndpoint& endpoint);
    static NetEvent CreateDisconnected(ConnectionID connection, const IPEndpoint& endpoint);
    // The bytes are copied.
    static NetEvent CreateDataReceived(ConnectionID connection, uint8_t channel, const void* bytes, size_t length);
    static NetEvent CreateConnectionStats(std::vector<uint8_t> data);
    static NetEvent CreateBlobDataUpdated(ConnectionID connection, BlobID blob, std::vector<uint8_t> data);
    static NetEvent CreateBlobStats(ConnectionID connection, BlobID blob, std::vector<uint8_t> data);
    static NetEvent CreateHostMessage(int32_t message, PlayerID player);
    static NetEvent CreateError(int32_t code);
    static NetEvent CreateError(int32_t code, ConnectionID connection);

    // Accepted on Connected, Disconnected, DataReceived, BlobDataUpdated, BlobStats and Error.
    ConnectionID GetConnectionID() const;
    // Connected and Disconnected.
    const IPEndpoint& GetConnectionEndpoint() const;
    // LobbyMemberConnected and LobbyMemberDisconnected.
    const IPEndpoint& GetMemberEndpoint() const;
    // DataReceived.
    uint8_t GetChannel() const;
    // BlobDataUpdated and BlobStats.
    BlobID GetBlobID() const;
    // ClientDataUpdated, PlayerDataUpdated, DataReceived, ConnectionStats, BlobDataUpdated and BlobStats.
    const std::vector<uint8_t>& GetData() const;
    // The client, player and player events, DataReceived, BlobDataUpdated and BlobStats.
    ClientID GetClientID() const;
    // The player events and HostMessage.
    PlayerID GetPlayerID() const;
    // PlayerAdded, PlayerInputIDChanged, PlayerRemoved and Error.
    InputID GetInputID() const;
    // Error.
    int32_t GetErrorCode() const;
    int32_t GetErrorDetail() const;
    // HostMessage.
    int32_t GetHostMessage() const;

    // "NetEvent: ..." as the dispatch log shows it; empty for ConnectionStats and BlobStats.
    std::string ToString() const;
};
