/*
 * Builds, checks and prints the transport's events. A creation function starts from a default
 * event and fills in the fields of its kind, so the others keep their invalid or zero defaults.
 * Accessors compare the kind with the list they accept, report a mismatch through the networking
 * checks and return the field either way. The two name tables serve the text form and the log
 * lines of other classes.
 */
#include "zarn_net/common/net_event.h"

#include "zarn_net/common/net_assert.h"

#include <cstdio>
#include <initializer_list>

namespace
{

// Indexed by the event type's value, so the order must match NetEventType exactly. A surplus name
// fails to compile, but a missing one leaves a null pointer at the end, which the range check in
// NetEventTypeToString would not catch.
constexpr const char* kNetEventTypeNames[NetEventType_Count] = {
    "None",
    "InviteLobbyReceived",
    "LobbyConnected",
    "LobbyMemberConnected",
    "LobbyMemberDisconnected",
    "LobbyDisconnected",
    "ClientAdded",
    "ClientDataUpdated",
    "ClientRemoved",
    "ClientNamesChanged",
    "PlayerAdded",
    "PlayerInputIDChanged",
    "PlayerDataUpdated",
    "PlayerRemoved",
    "Connected",
    "Disconnected",
    "DataReceived",
    "ConnectionStats",
    "BlobDataUpdated",
    "BlobStats",
    "HostMessage",
    "Error",
};

// Indexed by the error code's value under the same rule: a new code needs its name at the same
// position, before NetworkError_Count grows past it.
constexpr const char* kNetworkErrorNames[NetworkError_Count] = {
    "OK",
    "InvalidGameType",
    "InvalidJoinCode",
    "UnableToJoinLobby",
    "UnableToJoinLobbyInvalidVersion",
    "JoinCodeLobbyNotFound",
    "NotOnline",
    "LobbyHasInvalidHost",
    "DisconnectedFromHost",
    "UnableToCreateValidLobby",
    "NoConnectionToServer",
    "AuthorizationError",
    "LobbyNotFound",
    "LobbyError",
    "Kicked",
    "ServerTimeout",
    "ServerInternalError",
    "ServerAccessDenied",
    "ServerLimitExceeded",
    "ServerUnknownError",
    "ServerFull",
    "PS4Error",
    "PsPlusEntitlement",
    "PS4NetDown",
    "PS4RoomDestroyed",
    "PS4UserLoggedOut",
    "PS4SessionNotCreatedProperly",
    "PS4UserControllerDisconnectedTimeout",
    "PS4UnableToReachAllMembers",
    "ConnectionTimeout",
};

// Common start of the creation functions. Everything but the type keeps the default from the
// struct, which is how a reader can tell that a field was not set.
NetEvent OfType(uint32_t type)
{
    NetEvent event;
    event.mType = type;
    return event;
}

// The accessor's check of the event's kind; a failure is reported and the field read all the same.
void CheckType(uint32_t type, std::initializer_list<uint32_t> accepted, int line)
{
    for (const uint32_t kind : accepted)
        if (kind == type)
            return;
    // The line comes from the accessor, so the log names the accessor that was misused and not
    // this helper. It does not name the accessor's caller.
    zarn::ReportNetAssert(__FILE__, line);
}

} // namespace

namespace zarn
{

const char* NetworkErrorToString(int32_t code)
{
    // The code is signed, so both ends are tested: 29 gives "ConnectionTimeout", while 30 and -1
    // give "Unknown".
    return code >= 0 && code < NetworkError_Count ? kNetworkErrorNames[code] : "Unknown";
}

const char* NetEventTypeToString(uint32_t type)
{
    // The type is unsigned, so one comparison is enough: 21 gives "Error" and 22 gives "Unknown".
    return type < NetEventType_Count ? kNetEventTypeNames[type] : "Unknown";
}

} // namespace zarn

NetEvent NetEvent::CreateInviteLobbyReceived(const IPEndpoint& lobby)
{
    NetEvent event = OfType(NetEventType_InviteLobbyReceived);
    // The lobby's address shares the field used for members and connections, but neither endpoint
    // accessor lists this kind; reading it through them reports a failed check.
    event.mEndpoint = lobby;
    return event;
}

NetEvent NetEvent::CreateLobbyConnected()
{
    return OfType(NetEventType_LobbyConnected);
}

NetEvent NetEvent::CreateLobbyMemberConnected(const IPEndpoint& member)
{
    NetEvent event = OfType(NetEventType_LobbyMemberConnected);
    event.mEndpoint = member;
    return event;
}

NetEvent NetEvent::CreateLobbyMemberDisconnected(const IPEndpoint& member)
{
    NetEvent event = OfType(NetEventType_LobbyMemberDisconnected);
    event.mEndpoint = member;
    return event;
}

NetEvent NetEvent::CreateLobbyDisconnected()
{
    return OfType(NetEventType_LobbyDisconnected);
}

NetEvent NetEvent::CreateClientAdded(ClientID client)
{
    NetEvent event = OfType(NetEventType_ClientAdded);
    event.mClientID = client;
    return event;
}

NetEvent NetEvent::CreateClientDataUpdated(ClientID client, std::vector<uint8_t> data)
{
    NetEvent event = OfType(NetEventType_ClientDataUpdated);
    event.mClientID = client;
    // The payload is taken by value and moved in, so a caller that hands over its vector with
    // std::move pays for no copy of the bytes.
    event.mData = std::move(data);
    return event;
}

NetEvent NetEvent::CreateClientRemoved(ClientID client)
{
    NetEvent event = OfType(NetEventType_ClientRemoved);
    event.mClientID = client;
    return event;
}

NetEvent NetEvent::CreateClientNamesChanged()
{
    return OfType(NetEventType_ClientNamesChanged);
}

// Also the base for the input change and removal events, which carry the same three fields. A
// field added here reaches those two kinds as well.
NetEvent NetEvent::CreatePlayerAdded(PlayerID player, ClientID client, InputID input)
{
    NetEvent event = OfType(NetEventType_PlayerAdded);
    event.mPlayerID = player;
    event.mClientID = client;
    event.mInputID = input;
    return event;
}

NetEvent NetEvent::CreatePlayerInputIDChanged(PlayerID player, ClientID client, InputID input)
{
    NetEvent event = CreatePlayerAdded(player, client, input);
    // Only the type differs from PlayerAdded; it must be overwritten, or handlers would see the
    // player join a second time. The input is the one the caller passes, and the event has no
    // place for a previous one.
    event.mType = NetEventType_PlayerInputIDChanged;
    return event;
}

NetEvent NetEvent::CreatePlayerDataUpdated(PlayerID player, ClientID client, std::vector<uint8_t> data)
{
    NetEvent event = OfType(NetEventType_PlayerDataUpdated);
    event.mPlayerID = player;
    event.mClientID = client;
    event.mData = std::move(data);
    return event;
}

NetEvent NetEvent::CreatePlayerRemoved(PlayerID player, ClientID client, InputID input)
{
    NetEvent event = CreatePlayerAdded(player, client, input);
    // The input travels with the removal too, so a handler can read it from the event itself.
    event.mType = NetEventType_PlayerRemoved;
    return event;
}

NetEvent NetEvent::CreateConnected(ConnectionID connection, const IPEndpoint& endpoint)
{
    NetEvent event = OfType(NetEventType_Connected);
    event.mConnectionID = connection;
    event.mEndpoint = endpoint;
    return event;
}

NetEvent NetEvent::CreateDisconnected(ConnectionID connection, const IPEndpoint& endpoint)
{
    NetEvent event = CreateConnected(connection, endpoint);
    // Carries the same connection and endpoint as Connected, so a handler can match the two
    // without keeping the address itself.
    event.mType = NetEventType_Disconnected;
    return event;
}

NetEvent NetEvent::CreateDataReceived(ConnectionID connection, uint8_t channel, const void* bytes, size_t length)
{
    NetEvent event = OfType(NetEventType_DataReceived);
    event.mConnectionID = connection;
    event.mChannel = channel;
    // A null pointer or a zero length gives an event with an empty payload, still of kind
    // DataReceived. The test also keeps pointer arithmetic away from null.
    if (bytes != nullptr && length > 0)
    {
        const uint8_t* first = static_cast<const uint8_t*>(bytes);
        event.mData.assign(first, first + length);
    }
    return event;
}

NetEvent NetEvent::CreateConnectionStats(std::vector<uint8_t> data)
{
    NetEvent event = OfType(NetEventType_ConnectionStats);
    event.mData = std::move(data);
    return event;
}

NetEvent NetEvent::CreateBlobDataUpdated(ConnectionID connection, BlobID blob, std::vector<uint8_t> data)
{
    NetEvent event = OfType(NetEventType_BlobDataUpdated);
    event.mConnectionID = connection;
    event.mBlobID = blob;
    event.mData = std::move(data);
    return event;
}

NetEvent NetEvent::CreateBlobStats(ConnectionID connection, BlobID blob, std::vector<uint8_t> data)
{
    NetEvent event = CreateBlobDataUpdated(connection, blob, std::move(data));
    // The data has already been moved into the event by now; only the kind is changed, so blob
    // updates and blob statistics share one layout.
    event.mType = NetEventType_BlobStats;
    return event;
}

NetEvent NetEvent::CreateHostMessage(int32_t message, PlayerID player)
{
    NetEvent event = OfType(NetEventType_HostMessage);
    event.mHostMessage = message;
    event.mPlayerID = player;
    return event;
}

// For failures tied to no connection: the connection stays InvalidConnectionID, and detail and
// input keep their defaults too.
NetEvent NetEvent::CreateError(int32_t code)
{
    NetEvent event = OfType(NetEventType_Error);
    event.mErrorCode = code;
    return event;
}

// For a failure on a known connection. The kind is the same as without one, so a reader tells them
// apart by comparing the connection with InvalidConnectionID.
NetEvent NetEvent::CreateError(int32_t code, ConnectionID connection)
{
    NetEvent event = CreateError(code);
    event.mConnectionID = connection;
    return event;
}

ConnectionID NetEvent::GetConnectionID() const
{
    // Error is accepted although it may carry no connection; the result is then
    // InvalidConnectionID and no check fails.
    CheckType(mType,
              {NetEventType_Connected, NetEventType_Disconnected, NetEventType_DataReceived,
               NetEventType_BlobDataUpdated, NetEventType_BlobStats, NetEventType_Error},
              __LINE__);
    return mConnectionID;
}

const IPEndpoint& NetEvent::GetConnectionEndpoint() const
{
    CheckType(mType, {NetEventType_Connected, NetEventType_Disconnected}, __LINE__);
    return mEndpoint;
}

const IPEndpoint& NetEvent::GetMemberEndpoint() const
{
    CheckType(mType, {NetEventType_LobbyMemberConnected, NetEventType_LobbyMemberDisconnected}, __LINE__);
    return mEndpoint;
}

uint8_t NetEvent::GetChannel() const
{
    CheckType(mType, {NetEventType_DataReceived}, __LINE__);
    return mChannel;
}

BlobID NetEvent::GetBlobID() const
{
    CheckType(mType, {NetEventType_BlobDataUpdated, NetEventType_BlobStats}, __LINE__);
    return mBlobID;
}

const std::vector<uint8_t>& NetEvent::GetData() const
{
    // Returns a reference into the event, valid only as long as the event lives and its payload is
    // left alone. An empty payload passes the check.
    CheckType(mType,
              {NetEventType_ClientDataUpdated, NetEventType_PlayerDataUpdated, NetEventType_DataReceived,
               NetEventType_ConnectionStats, NetEventType_BlobDataUpdated, NetEventType_BlobStats},
              __LINE__);
    return mData;
}

ClientID NetEvent::GetClientID() const
{
    // Data and blob events are accepted, though their creation functions leave the client at
    // InvalidClientID. A caller must be ready for that value until the field has been filled in.
    CheckType(mType,
              {NetEventType_ClientAdded, NetEventType_ClientDataUpdated, NetEventType_ClientRemoved,
               NetEventType_PlayerAdded, NetEventType_PlayerInputIDChanged, NetEventType_PlayerDataUpdated,
               NetEventType_PlayerRemoved, NetEventType_DataReceived, NetEventType_BlobDataUpdated,
               NetEventType_BlobStats},
              __LINE__);
    return mClientID;
}

PlayerID NetEvent::GetPlayerID() const
{
    CheckType(mType,
              {NetEventType_PlayerAdded, NetEventType_PlayerInputIDChanged, NetEventType_PlayerDataUpdated,
               NetEventType_PlayerRemoved, NetEventType_HostMessage},
              __LINE__);
    return mPlayerID;
}

InputID NetEvent::GetInputID() const
{
    // Error is listed, yet CreateError leaves the input at InvalidInputID, so that value is a
    // normal answer here.
    CheckType(
        mType,
        {NetEventType_PlayerAdded, NetEventType_PlayerInputIDChanged, NetEventType_PlayerRemoved, NetEventType_Error},
        __LINE__);
    return mInputID;
}

int32_t NetEvent::GetErrorCode() const
{
    CheckType(mType, {NetEventType_Error}, __LINE__);
    return mErrorCode;
}

int32_t NetEvent::GetErrorDetail() const
{
    CheckType(mType, {NetEventType_Error}, __LINE__);
    return mErrorDetail;
}

int32_t NetEvent::GetHostMessage() const
{
    CheckType(mType, {NetEventType_HostMessage}, __LINE__);
    return mHostMessage;
}

// Payloads appear by size and never by content. The text is built in a fixed buffer, where
// snprintf cuts off whatever does not fit and still terminates it.
std::string NetEvent::ToString() const
{
    char text[1024];
    // Narrowed to int to match the %d in the formats below.
    const int size = int(mData.size());
    switch (mType)
    {
    case NetEventType_None:
        return "NetEvent: None";
    case NetEventType_ClientAdded:
        std::snprintf(text, sizeof(text), "NetEvent: ClientAdded %d", mClientID);
        break;
    case NetEventType_ClientRemoved:
        std::snprintf(text, sizeof(text), "NetEvent: ClientRemoved %d", mClientID);
        break;
    case NetEventType_PlayerAdded:
        std::snprintf(text, sizeof(text), "NetEvent: PlayerAdded %d, Client %d", mPlayerID, mClientID);
        break;
    case NetEventType_PlayerInputIDChanged:
        // The new input is printed before the client, so the argument order differs from the other
        // player events.
        std::snprintf(text, sizeof(text), "NetEvent: Player %d Input Change to %d, Client %d", mPlayerID, mInputID,
                      mClientID);
        break;
    case NetEventType_PlayerRemoved:
        std::snprintf(text, sizeof(text), "NetEvent: PlayerRemoved %d, Client %d", mPlayerID, mClientID);
        break;
    case NetEventType_Connected:
        std::snprintf(text, sizeof(text), "NetEvent: Connected to %d", mConnectionID);
        break;
    case NetEventType_Disconnected:
        std::snprintf(text, sizeof(text), "NetEvent: Disconnected from %d", mConnectionID);
        break;
    case NetEventType_DataReceived:
        std::snprintf(text, sizeof(text), "NetEvent: Data received from %d (size %d, channel %d)", mConnectionID, size,
                      int(mChannel));
        break;
    case NetEventType_ConnectionStats:
    case NetEventType_BlobStats:
        // An empty string means there is nothing worth printing. The dispatcher does not ask for
        // these: it skips types 16 to 19, DataReceived to BlobStats, before calling here.
        return std::string();
    case NetEventType_BlobDataUpdated:
        std::snprintf(text, sizeof(text), "NetEvent: Blob %d Data Updated (from connection %d) (size %d)", int(mBlobID),
                      mConnectionID, size);
        break;
    case NetEventType_Error:
        // An out-of-range code still prints, as "Unknown", so the number itself is lost from the
        // text.
        std::snprintf(text, sizeof(text), "NetEvent: ERROR: %s", zarn::NetworkErrorToString(mErrorCode));
        break;
    default:
        // The remaining kinds show their name alone: a HostMessage gives "NetEvent: HostMessage",
        // without message or player. A type of 22 or more gives "NetEvent: Unknown".
        std::snprintf(text, sizeof(text), "NetEvent: %s", zarn::NetEventTypeToString(mType));
        break;
    }
    return text;
}
