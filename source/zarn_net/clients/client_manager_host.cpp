/*
 * Turns the lobby's member events into roster changes and tells the clients about them. A joining
 * member gets an id and a record, a leaving one loses its record, and either marks the roster as
 * changed so that the next Update publishes it. When a client's connection comes up, its id is
 * sent to it directly. Events not consumed here continue to the base handling, which keeps the
 * connection state.
 */
#include "zarn_net/clients/client_manager.h"

#include "zarn_net/clients/client_messages.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_sys/vector_stream.h"

ClientManagerHost::ClientManagerHost(std::shared_ptr<RosterLobby> lobby, std::shared_ptr<RosterConnections> connections,
                                     std::shared_ptr<NetEventDispatcher> dispatcher, std::shared_ptr<NetLogger> logger,
                                     uint32_t maxClients, const NetClock& clock)
    : ClientManager(std::move(lobby), std::move(connections), std::move(dispatcher), std::move(logger), maxClients,
                    clock)
{
    // No record is made here, not even the host's own: that one comes with the member event for
    // the local endpoint.
    Connections().CreateBlob(zarn::ClientRosterBlobID, true, kBlobSendInterval, zarn::BlobDeltaType::CopyLiteral,
                             "ClientManager");
}

ClientManagerHost::~ClientManagerHost()
{
    Connections().DestroyBlob(zarn::ClientRosterBlobID);
}

ClientID ClientManagerHost::FindFreeClientID() const
{
    // Freed ids are given out again: with 0, 1 and 3 in use the next client becomes 2.
    for (ClientID client = 1; client < InvalidClientID; ++client)
    {
        if (!HasClient(client))
            return client;
    }
    return InvalidClientID;
}

bool ClientManagerHost::HandleNetEvent(const NetEvent& event)
{
    switch (event.mType)
    {
    case NetEventType_Error:
        // A client that timed out leaves through the lobby; the game need not hear of it.
        if (event.mErrorCode == NetworkError_ConnectionTimeout)
            return true;
        break;
    case NetEventType_LobbyMemberConnected:
    {
        // An event without an endpoint changes no record but still reaches the base handling.
        if (!ZARN_NET_ASSERT(!event.mEndpoint.IsEmpty()))
            break;
        const ClientID client =
            Connections().IsLocalEndpoint(event.mEndpoint) ? HostClientID : FindFreeClientID();
        AddClient(client, event.mEndpoint);
        mRosterChanged = true;
        break;
    }
    case NetEventType_LobbyMemberDisconnected:
    {
        if (!ZARN_NET_ASSERT(!event.mEndpoint.IsEmpty()))
            break;
        const IPEndpoint endpoint = event.mEndpoint;
        RemoveClient([&endpoint](const ClientRecord& record) { return record.endpoint == endpoint; }, true);
        mRosterChanged = true;
        Log().LogSuperVerbose("[zarn_net] Host: Removing client with IP %s.\n", IPEndpoint::ToLogString());
        break;
    }
    case NetEventType_Connected:
        // Once per connection: the base handling marks the record connected after this.
        for (const ClientRecord& record : mRecords)
        {
            if (record.connectionID == event.mConnectionID && event.mConnectionID != InvalidConnectionID &&
                !record.connected)
            {
                SendAssignedClientID(record);
                break;
            }
        }
        break;
    default:
        break;
    }
    return ClientManager::HandleNetEvent(event);
}

void ClientManagerHost::SendAssignedClientID(const ClientRecord& record)
{
    Log().LogSuperVerbose("[zarn_net] Sending Assigned Client ID %d\n", record.clientID);
    if (!ZARN_NET_ASSERT(record.clientID != InvalidClientID) ||
        !ZARN_NET_ASSERT(record.connectionID != InvalidConnectionID))
        return;
    // SendClientRoster fills the same buffer, so its contents count only until the call that
    // follows.
    zarn::WriteAssignedClientID(record.clientID, mBuffer);
    Connections().SendReliable(record.connectionID, zarn::ClientManagerChannel, mBuffer);
}

void ClientManagerHost::SendClientRoster()
{
    // The roster always goes out whole, the host's own record included; clients work out the
    // differences themselves.
    zarn::StdVectorStream stream(mBuffer);
    {
        zarn::BitStreamWriter writer(stream);
        zarn::WriteClientRoster(mRecords, writer);
    }
    Connections().SetBlobData(zarn::ClientRosterBlobID, mBuffer, nullptr);
}

void ClientManagerHost::Update()
{
    // Several joins and departures between two updates are published as one roster.
    if (mRosterChanged)
    {
        mRosterChanged = false;
        SendClientRoster();
    }
    ClientManager::Update();
}

void ClientManagerHost::KickClient(ClientID client)
{
    if (client == HostClientID)
        return;
    // A client that is not connected at the moment is not kicked.
    const ClientRecord* record = FindRecord(client);
    if (record == nullptr || !record->connected)
        return;
    // The record is not removed here. That happens when the lobby reports the member's departure,
    // which also marks the roster as changed.
    Lobby().KickMember(record->endpoint);
    // The kicked machine is not heard again while the lobby takes it out: its connection ends now.
    if (record->connectionID != InvalidConnectionID)
        Connections().DisconnectNow(record->connectionID);
}
