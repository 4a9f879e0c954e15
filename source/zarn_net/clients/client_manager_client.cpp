/*
 * Runs the roster on a machine that joined someone else's game. It starts with the host's record
 * alone, takes its own id from the host's message, and reshapes its records to match each roster
 * the host publishes. Update then dials every remote record that lacks a connection. Both the id
 * and the roster are accepted only over the connection held in the host's record, and losing that
 * connection means leaving the lobby.
 */
#include "zarn_net/clients/client_manager.h"

#include "zarn_net/clients/client_messages.h"
#include "zarn_net/common/net_logger.h"

#include <set>

ClientManagerClient::ClientManagerClient(std::shared_ptr<RosterLobby> lobby,
                                         std::shared_ptr<RosterConnections> connections,
                                         std::shared_ptr<NetEventDispatcher> dispatcher,
                                         std::shared_ptr<NetLogger> logger, uint32_t maxClients, const NetClock& clock)
    : ClientManager(std::move(lobby), std::move(connections), std::move(dispatcher), std::move(logger), maxClients,
                    clock)
{
    // The host's record must exist first, since fromHost and the id check compare against its
    // connection.
    AddClient(HostClientID, Lobby().GetHostEndpoint());
}

bool ClientManagerClient::HandleNetEvent(const NetEvent& event)
{
    // The host's record keeps the connection to the host, also after a reconnection.
    const bool fromHost = event.mConnectionID != InvalidConnectionID && event.mConnectionID == GetConnectionID(HostClientID);
    switch (event.mType)
    {
    case NetEventType_Disconnected:
        // fromHost was worked out before the base handling, which wipes the connection id from the
        // host's record on this very event.
        if (fromHost)
        {
            Post(NetEvent::CreateError(NetworkError_DisconnectedFromHost));
            Lobby().Leave();
        }
        break;
    case NetEventType_Error:
        if (event.mErrorCode == NetworkError_ConnectionTimeout)
        {
            // A timeout towards another client is swallowed; one towards the host leaves the lobby
            // and still reaches later handlers.
            if (!fromHost)
                return true;
            Lobby().Leave();
        }
        break;
    case NetEventType_DataReceived:
        if (event.mChannel == zarn::ClientManagerChannel)
        {
            ReceiveAssignedClientID(event);
            return true;
        }
        break;
    case NetEventType_BlobDataUpdated:
        if (event.mBlobID == zarn::ClientRosterBlobID)
        {
            // Only the host says who is in the game.
            if (fromHost)
                ReceiveClientRoster(event.mData);
            return true;
        }
        break;
    default:
        break;
    }
    return ClientManager::HandleNetEvent(event);
}

void ClientManagerClient::ReceiveAssignedClientID(const NetEvent& event)
{
    if (event.mConnectionID == InvalidConnectionID || event.mConnectionID != GetConnectionID(HostClientID))
    {
        Log().LogSuperVerbose("[zarn_net] Getting Client data from invalid connection!\n");
        return;
    }
    ClientID client = InvalidClientID;
    // An unreadable message leaves the id as it was.
    if (!zarn::ReadAssignedClientID(event.mData, client))
        return;
    mAssignedClientID = client;
    Log().LogSuperVerbose("[zarn_net] ReceiveAssignedClientID: I am ClientID %d\n", client);
    // Catches up on links the base handling skipped while the id was unknown, typically the one to
    // the host.
    for (const ClientRecord& record : mRecords)
    {
        if (!record.isLocal && record.connected)
            mMeshInfo.SetLinked(mAssignedClientID, record.clientID);
    }
}

void ClientManagerClient::ReceiveClientRoster(const std::vector<uint8_t>& bytes)
{
    Log().LogSuperVerbose("[zarn_net] ReceiveClientRoster\n");
    std::vector<zarn::ClientRosterEntry> entries;
    const bool complete = zarn::ReadClientRoster(bytes, mMaxClients, entries);
    // A whole roster says who is gone before who came, so that the records never outnumber the game's machines;
    // one cut short adds what fits and removes nobody.
    if (complete)
    {
        // With records 0, 1, 2 and a roster of 0, 2, 3, only 1 remains in the set and is removed;
        // the loop below then adds 3. Ids are gathered first because RemoveClient reorders
        // mRecords.
        std::set<ClientID> unlisted;
        for (const ClientRecord& record : mRecords)
            unlisted.insert(record.clientID);
        for (const zarn::ClientRosterEntry& entry : entries)
            unlisted.erase(entry.clientID);
        for (const ClientID client : unlisted)
            RemoveClient([client](const ClientRecord& record) { return record.clientID == client; }, false);
    }
    for (const zarn::ClientRosterEntry& entry : entries)
    {
        // The limit stops new ids only. Known ones still go through AddClient, which replaces a
        // record whose endpoint changed.
        if (!HasClient(entry.clientID) && mRecords.size() >= mMaxClients)
            continue;
        // The host is where the lobby says, whatever its roster claims.
        const IPEndpoint endpoint = entry.clientID == HostClientID ? Lobby().GetHostEndpoint() : entry.endpoint;
        AddClient(entry.clientID, endpoint);
    }
}

void ClientManagerClient::Update()
{
    ConnectToClients();
    ClientManager::Update();
}
