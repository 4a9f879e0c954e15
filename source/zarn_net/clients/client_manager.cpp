/*
 * Keeps the table of clients that the host and client variants share, and translates between
 * client ids, endpoints and connections. AddClient and RemoveClient change the table and post an
 * event for the change. Incoming connection events then set a record's connected flag and this
 * machine's links, while blob events fill in client data and the other machines' link rows. The
 * derived classes see each event first and pass on to HandleNetEvent what they do not consume.
 * Update publishes this machine's own link row, and needs a local client id before it does
 * anything.
 */
#include "zarn_net/clients/client_manager.h"

#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_sys/vector_stream.h"

#include <algorithm>
#include <cmath>

namespace
{
// A link figure truncated to a whole number; what no int holds (a figure gone wild) counts as the most.
int32_t WholeFigure(float value)
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    // As a float this constant rounds up to 2147483648, the first value too large for the cast.
    // The next float below it, 2147483520, still converts exactly.
    if (value >= 2147483647.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(value);
}
} // namespace

std::shared_ptr<ClientManager> ClientManager::Create(std::shared_ptr<RosterLobby> lobby,
                                                     std::shared_ptr<RosterConnections> connections,
                                                     std::shared_ptr<NetEventDispatcher> dispatcher,
                                                     std::shared_ptr<NetLogger> logger, uint32_t maxClients,
                                                     const NetClock& clock)
{
    // The role is settled here for the manager's whole life: each variant answers IsHost with a
    // constant, so a later change of lobby host needs a new manager.
    if (lobby->IsHost())
        return std::make_shared<ClientManagerHost>(std::move(lobby), std::move(connections), std::move(dispatcher),
                                                   std::move(logger), maxClients, clock);
    return std::make_shared<ClientManagerClient>(std::move(lobby), std::move(connections), std::move(dispatcher),
                                                 std::move(logger), maxClients, clock);
}

// The limit is computed twice on purpose: members are initialised in declaration order, and
// mMeshInfo comes before mMaxClients, so it cannot read that member yet. A maxClients of 8 gives 4
// in both.
ClientManager::ClientManager(std::shared_ptr<RosterLobby> lobby, std::shared_ptr<RosterConnections> connections,
                             std::shared_ptr<NetEventDispatcher> dispatcher, std::shared_ptr<NetLogger> logger,
                             uint32_t maxClients, const NetClock& clock)
    : RegisteredNetEventHandler(kPriority, std::move(dispatcher)),
      mMeshInfo(std::min(maxClients, kMaxClients)),
      mMaxClients(std::min(maxClients, kMaxClients)),
      mLobby(std::move(lobby)),
      mConnections(std::move(connections)),
      mLogger(std::move(logger)),
      mMeshRowTimer(clock)
{
    // Both blobs exist before a derived constructor's body runs, which matters because the client
    // variant already calls AddClient there and that requests updates of them.
    mConnections->CreateBlob(zarn::ClientDataBlobID, true, kBlobSendInterval, zarn::BlobDeltaType::CopyLiteral,
                             "ClientData");
    mConnections->CreateBlob(zarn::P2PMeshInfoBlobID, true, kBlobSendInterval, zarn::BlobDeltaType::CopyLiteral,
                             "P2PMeshInfo");
}

ClientManager::~ClientManager()
{
    mConnections->DestroyBlob(zarn::ClientDataBlobID);
    mConnections->DestroyBlob(zarn::P2PMeshInfoBlobID);
}

// The pointer leads into mRecords, so it holds only until a record is added or removed.
ClientRecord* ClientManager::FindRecord(ClientID client)
{
    for (ClientRecord& record : mRecords)
    {
        if (record.clientID == client)
            return &record;
    }
    return nullptr;
}

const ClientRecord* ClientManager::FindRecord(ClientID client) const
{
    return const_cast<ClientManager*>(this)->FindRecord(client);
}

ClientRecord* ClientManager::FindRecordByConnection(ConnectionID connection)
{
    // The local record and every record whose connection was lost hold InvalidConnectionID, so
    // without this check an event with no connection would be credited to the first of them.
    if (connection == InvalidConnectionID)
        return nullptr;
    for (ClientRecord& record : mRecords)
    {
        if (record.connectionID == connection)
            return &record;
    }
    return nullptr;
}

void ClientManager::GetClientIDs(std::vector<ClientID>& out) const
{
    out.clear();
    for (const ClientRecord& record : mRecords)
        out.push_back(record.clientID);
}

ClientID ClientManager::GetClientIDFromEndpoint(const IPEndpoint& endpoint) const
{
    for (const ClientRecord& record : mRecords)
    {
        if (record.endpoint == endpoint)
            return record.clientID;
    }
    return InvalidClientID;
}

ClientID ClientManager::GetClientIDFromConnection(ConnectionID connection) const
{
    const ClientRecord* record = const_cast<ClientManager*>(this)->FindRecordByConnection(connection);
    return record != nullptr ? record->clientID : InvalidClientID;
}

ConnectionID ClientManager::GetConnectionID(ClientID client) const
{
    const ClientRecord* record = FindRecord(client);
    return record != nullptr ? record->connectionID : InvalidConnectionID;
}

IPEndpoint ClientManager::GetClientEndpoint(ClientID client) const
{
    const ClientRecord* record = FindRecord(client);
    return record != nullptr ? record->endpoint : IPEndpoint();
}

bool ClientManager::GetClientName(ClientID client, std::string& out) const
{
    const ClientRecord* record = FindRecord(client);
    return record != nullptr && mConnections->GetEndpointName(record->endpoint, out);
}

bool ClientManager::GetClientDisplayName(ClientID client, int32_t joinOrder, std::string& out) const
{
    std::string name;
    if (!GetClientName(client, name))
        return false;
    // A joinOrder of 2 gives "Name (2)"; 1, 0 and negative values leave the name bare.
    if (joinOrder >= 2)
        name += " (" + std::to_string(joinOrder) + ")";
    out = std::move(name);
    return true;
}

// A message for a client that is not connected to, this machine included, is dropped without a log
// line and not kept for later.
void ClientManager::SendReliable(ClientID client, uint8_t channel, const std::vector<uint8_t>& bytes)
{
    const ConnectionID connection = GetConnectionID(client);
    if (connection != InvalidConnectionID)
        mConnections->SendReliable(connection, channel, bytes);
}

void ClientManager::SendUnreliable(ClientID client, uint8_t channel, const std::vector<uint8_t>& bytes,
                                   int32_t replaceKey)
{
    const ConnectionID connection = GetConnectionID(client);
    if (connection != InvalidConnectionID)
        mConnections->SendUnreliable(connection, channel, bytes, replaceKey);
}

void ClientManager::SetLocalClientData(const std::vector<uint8_t>& bytes, const zarn::BitStreamMarkerList* annotation)
{
    for (ClientRecord& record : mRecords)
    {
        if (!record.isLocal)
            continue;
        // Equal bytes end the call before the blob is touched, so repeated calls cost only the
        // comparison. A new annotation alone is therefore not passed on, nor are empty bytes on a
        // record that never had data.
        if (record.clientData != bytes)
        {
            record.clientData = bytes;
            mConnections->SetBlobData(zarn::ClientDataBlobID, bytes, annotation);
        }
        return;
    }
}

void ClientManager::KickClient(ClientID client)
{
    (void)client;
}

// Repeating a call with the same id and endpoint changes nothing and posts nothing, which lets the
// client variant feed whole rosters through here each time.
ConnectionID ClientManager::AddClient(ClientID client, const IPEndpoint& endpoint)
{
    mLogger->LogSuperVerbose("[zarn_net] Adding client with ID %d and IP %s.\n", client, IPEndpoint::ToLogString());
    if (const ClientRecord* existing = FindRecord(client))
    {
        if (existing->isLocal || existing->endpoint == endpoint)
            return existing->connectionID;
        // This invalidates the existing pointer. Later handlers get a ClientRemoved and then a
        // ClientAdded for the same id.
        RemoveClient([client](const ClientRecord& record) { return record.clientID == client; }, true);
    }
    ClientRecord record;
    record.isLocal = mConnections->IsLocalEndpoint(endpoint);
    record.clientID = client;
    record.endpoint = endpoint;
    // Leaving the local record without a connection is what keeps it out of connection lookups and
    // sends.
    record.connectionID = record.isLocal ? InvalidConnectionID : mConnections->Connect(endpoint);
    const ConnectionID connection = record.connectionID;
    const bool isLocal = record.isLocal;
    mRecords.push_back(std::move(record));
    Post(NetEvent::CreateClientAdded(client));
    if (!isLocal)
    {
        // Client data and a link row that came before the record existed were dropped: have them posted again.
        mConnections->RequestBlobUpdates(connection, zarn::ClientDataBlobID, zarn::ClientDataBlobID);
        mConnections->RequestBlobUpdates(connection, zarn::P2PMeshInfoBlobID, zarn::P2PMeshInfoBlobID);
    }
    return connection;
}

void ClientManager::RemoveClient(const std::function<bool(const ClientRecord&)>& predicate, bool graceful)
{
    const auto found = std::find_if(mRecords.begin(), mRecords.end(), predicate);
    if (found == mRecords.end())
        return;
    // Both ids are copied out because the record is overwritten or popped further down.
    const ClientID client = found->clientID;
    const ConnectionID connection = found->connectionID;
    mLogger->LogSuperVerbose("[zarn_net] Removing client with ID %d and IP %s.\n", client, IPEndpoint::ToLogString());
    mMeshInfo.ClearLink(GetLocalClientID(), client);
    Post(NetEvent::CreateClientRemoved(client));
    if (connection != InvalidConnectionID)
    {
        if (graceful)
            mConnections->Disconnect(connection);
        else
            mConnections->DisconnectNow(connection);
    }
    // The last record takes the freed place: the host's roster keeps that order.
    if (&*found != &mRecords.back())
        *found = std::move(mRecords.back());
    // Removing client 1 from records 0, 1, 2, 3 leaves 0, 3, 2. Indexes and pointers into mRecords
    // must not be kept across this call.
    mRecords.pop_back();
}

bool ClientManager::FillClientID(const NetEvent& event) const
{
    const ClientID client = GetClientIDFromConnection(event.mConnectionID);
    // The dispatcher hands its own copy of each event to the handlers in turn; the sender's id is stamped on
    // that copy for the handlers that come after this one.
    const_cast<NetEvent&>(event).mClientID = client;
    return client != InvalidClientID;
}

// Returning true ends the event's way here; false lets the later handlers see it, with the client
// id stamped where one was filled in.
bool ClientManager::HandleNetEvent(const NetEvent& event)
{
    switch (event.mType)
    {
    case NetEventType_Connected:
        if (ClientRecord* record = FindRecordByConnection(event.mConnectionID))
        {
            // On a client the connection to the host can come up before its own id is known. The
            // link is then skipped here and set later by ReceiveAssignedClientID.
            record->connected = true;
            if (GetLocalClientID() != InvalidClientID)
                mMeshInfo.SetLinked(GetLocalClientID(), record->clientID);
        }
        return false;
    case NetEventType_Disconnected:
        if (ClientRecord* record = FindRecordByConnection(event.mConnectionID))
        {
            if (GetLocalClientID() != InvalidClientID)
                mMeshInfo.ClearLink(GetLocalClientID(), record->clientID);
            // The record itself stays. Clearing both fields makes it eligible for
            // ConnectToClients, which the client variant runs on every update.
            record->connected = false;
            record->connectionID = InvalidConnectionID;
        }
        return false;
    case NetEventType_DataReceived:
        // The result is ignored: data from an unmatched connection still goes on, stamped with
        // InvalidClientID.
        FillClientID(event);
        return false;
    case NetEventType_BlobDataUpdated:
    {
        // Blob data from a connection of no client goes no further.
        if (!FillClientID(event))
            return true;
        const uint16_t blob = event.mBlobID;
        if (blob == zarn::ClientDataBlobID)
        {
            if (ClientRecord* record = FindRecord(event.mClientID))
            {
                // Stored before the event is posted, so a handler of ClientDataUpdated that looks
                // up the record finds the new bytes. The raw blob event stops here.
                record->clientData = event.mData;
                Post(NetEvent::CreateClientDataUpdated(event.mClientID, event.mData));
            }
            return true;
        }
        if (blob == zarn::P2PMeshInfoBlobID)
        {
            // A short row keeps the last good one until the sender's next version.
            if (HasClient(event.mClientID) && !event.mData.empty())
                mMeshInfo.ReadRow(event.mClientID, event.mData);
            return true;
        }
        return false;
    }
    case NetEventType_BlobStats:
        // Statistics of a connection that belongs to no client are swallowed; the others go on
        // with the id filled in.
        return !FillClientID(event);
    default:
        return false;
    }
}

void ClientManager::ConnectToClients()
{
    for (ClientRecord& record : mRecords)
    {
        // A record with a connection that is not yet connected is still being set up and must not
        // be dialled twice.
        if (record.isLocal || record.connected || record.connectionID != InvalidConnectionID)
            continue;
        mLogger->LogVerbose("[zarn_net] Trying to connect to clientID %d .\n", record.clientID);
        record.connectionID = mConnections->Connect(record.endpoint);
    }
}

void ClientManager::Update()
{
    const ClientID self = GetLocalClientID();
    if (self == InvalidClientID)
        return;
    // The check comes after the id check and leaves the timer alone until a row is really due.
    // Resetting it from the present moment means a long stall yields one row, not a burst.
    if (mMeshRowTimer.GetElapsedSeconds() <= kMeshRowInterval)
        return;
    mMeshRowTimer.Reset();
    for (const ClientRecord& record : mRecords)
    {
        if (!record.connected)
            continue;
        const ConnectionStats stats = mConnections->GetStats(record.connectionID);
        // The round trip goes from seconds to whole milliseconds, cut and not rounded: 0.0625 s
        // becomes 62.5 and is stored as 62.
        mMeshInfo.SetLinkStats(self, record.clientID, WholeFigure(stats.sendRate),
                               WholeFigure(stats.roundTripTime * 1000.0f), WholeFigure(stats.packetLoss));
    }
    zarn::StdVectorStream stream(mMeshRowBuffer);
    {
        // The inner scope ends the writer before its buffer is handed to the blob; keep
        // SetBlobData outside it.
        zarn::BitStreamWriter writer(stream);
        mMeshInfo.WriteRow(self, writer);
    }
    mConnections->SetBlobData(zarn::P2PMeshInfoBlobID, mMeshRowBuffer, nullptr);
}
