/*
 * Keeps a joined machine's copy of the host's state current and turns local calls into requests to
 * the host. Incoming data passes through HandleNetEvent, which filters by sender and blob, and on
 * to a reader such as ReadDungeonBlob, which updates the members and calls the scripts when the
 * run number has advanced. Run requests and cancels are sent within the call itself, while done
 * results, activations, statuses and pickups are stored until Update lets SendBatch write them.
 * Update therefore has to be called regularly, or the stored requests stay here.
 */
#include "networklib/network_host_state_client.h"

#include "networklib/network_host_state_scripts.h"
#include "networklib/network_serialization_helper.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/network_client.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

using namespace NetworkHostStateWire;
using NetworkSerializationHelper::LogLoadError;

namespace
{

// Update tests for strictly more than this, so a batch goes out on the first call past the
// interval: with calls every 0.04 s that is the third one, at 0.12 s.
constexpr double kBatchIntervalSeconds = 0.1;

} // namespace

cNetworkHostStateClientImplementation::cNetworkHostStateClientImplementation(std::weak_ptr<NetworkClient> client,
                                                                             std::shared_ptr<NetLogger> logger,
                                                                             NetworkHostStateScripts* scripts,
                                                                             const NetClock& clock)
    : NetworkHostStateImplementation(std::move(client), std::move(logger), scripts), m_batchTimer(clock)
{
    // The client parameter has been moved into the base class by now, so the client is reached
    // through LockClient. The blob created here is the one ConfirmRoomLoadReady fills and the
    // destructor removes.
    if (std::shared_ptr<NetworkClient> locked = LockClient())
        locked->CreateBlob(ClientBlobID, true, 0.2f, zarn::BlobDeltaType::CopyLiteral, "HostState Client");
}

cNetworkHostStateClientImplementation::~cNetworkHostStateClientImplementation()
{
    // The client is only held weakly and may be gone before this object; in that case the
    // destructor does nothing.
    if (std::shared_ptr<NetworkClient> locked = LockClient())
        locked->DestroyBlob(ClientBlobID);
}

// Both the immediate run requests and the batched messages leave through here, so they share one
// channel and reliable delivery. The room confirmation does not, as it is published as a blob.
void cNetworkHostStateClientImplementation::SendToHost(NetworkClient& client, const std::vector<uint8_t>& bytes)
{
    client.SendReliable(HostClientID, Channel, bytes.data(), bytes.size());
}

void cNetworkHostStateClientImplementation::RequestRun(PlayerID player, NetworkRunData&& run)
{
    // The shared pointer is kept until the send is done, so the client cannot be destroyed
    // halfway. A request for a player who is not local is dropped without a log line.
    std::shared_ptr<NetworkClient> locked = LockClient();
    if (locked == nullptr || !locked->IsLocalPlayer(player))
        return;
    // WriteRunData would reduce any nonzero mode to 1 anyway; clamping first adds the warning and
    // makes the record agree with what is sent.
    run.ClampMode(*m_logger);
    std::vector<uint8_t>& bytes = BeginWrite();
    WriteRequestRunMessage(bytes, player, run);
    m_logger->LogSuperVerbose("[NetworkHostState] Sending Request Run (player %d)", int(player));
    SendToHost(*locked, bytes);
}

void cNetworkHostStateClientImplementation::CancelRunRequest(PlayerID player)
{
    // Like the request, the cancel does not wait for the batch, and it names only the player, not
    // a particular run.
    std::shared_ptr<NetworkClient> locked = LockClient();
    if (locked == nullptr || !locked->IsLocalPlayer(player))
        return;
    std::vector<uint8_t>& bytes = BeginWrite();
    WriteCancelRunMessage(bytes, player);
    m_logger->LogSuperVerbose("[NetworkHostState] Sending Cancel Run (player %d)", int(player));
    SendToHost(*locked, bytes);
}

// The run is neither read nor moved from, so the caller still owns its tables after this call.
void cNetworkHostStateClientImplementation::SetMapData(NetworkRunData&&)
{
    m_logger->Log("[NetworkHostState] cNetworkHostStateClientImplementation::SetMapData should only be called on the "
                  "host.\n");
}

void cNetworkHostStateClientImplementation::SetRoomData(uint8_t, const std::string&, const std::string&, uint16_t,
                                                        const std::vector<PlayerID>&, bool)
{
    m_logger->Log("[NetworkHostState] cNetworkHostStateClientImplementation::SetRoomData should only be called on "
                  "the host.\n");
}

void cNetworkHostStateClientImplementation::ConfirmRoomLoadReady(uint16_t simSeqNr)
{
    std::shared_ptr<NetworkClient> locked = LockClient();
    // Without a client, scripts or an entity manager nothing is published and nothing is
    // remembered, so a confirmation skipped here only happens if the caller calls again.
    if (locked == nullptr || GetScripts() == nullptr || !GetScripts()->HasNetworkEntityManager())
        return;
    std::vector<uint8_t>& bytes = BeginWrite();
    {
        // The braces end the writer and its stream before the bytes are handed to the client. The
        // blob holds nothing but the 16-bit number of the loaded room.
        zarn::StdVectorStream stream(bytes);
        zarn::BitStreamWriter writer(stream);
        writer.WriteUInt16(simSeqNr);
        writer.Flush();
    }
    m_logger->LogSuperVerbose("[NetworkHostState] Client %d confirms room load for Sim Sequence Number %d is complete.\n",
                              int(locked->GetLocalClientID()), int(simSeqNr));
    locked->SetBlobData(ClientBlobID, bytes, nullptr);
}

void cNetworkHostStateClientImplementation::ResetRoomState(bool)
{
    // The flag is dropped at once instead of waiting for the host, so a value left from the former
    // room cannot start the next one. The requested blobs come back through HandleNetEvent, where
    // ReadDungeonBlob sets the flag to the host's value.
    m_readyToStartRoom = false;
    if (std::shared_ptr<NetworkClient> locked = LockClient())
        locked->RequestBlobUpdates(DungeonBlobID, ActiveDropsBlobID);
}

void cNetworkHostStateClientImplementation::ActivatePowerDrop(EntityID drop, PlayerID player)
{
    // There is one slot, not a queue: of several activations between two batches, the last one is
    // sent.
    m_pendingActivationDrop = drop;
    m_pendingActivationPlayer = player;
    m_activationPending = true;
}

void cNetworkHostStateClientImplementation::SetRunPlayerStatus(PlayerID player, int32_t status)
{
    // The message carries one bit a status and at most seven of them.
    if (status != 0 && status != 1)
    {
        m_logger->Log("[NetworkHostState] Warning: run-player status %d of player %d cannot be sent; ignored.",
                      int(status), int(player));
        return;
    }
    // The limit applies to new players only. With seven stored, one of those seven can still
    // change status, while an eighth player is refused.
    if (m_runPlayerStatuses.find(player) == m_runPlayerStatuses.end() && m_runPlayerStatuses.size() >= MaxCount)
    {
        m_logger->Log("[NetworkHostState] Warning: %d run-player statuses are set already; player %d ignored.",
                      int(MaxCount), int(player));
        return;
    }
    m_runPlayerStatuses[player] = status;
    // The flag is raised even when the value is the same as before. The map itself is kept after
    // sending, so the next message again carries the status of every stored player.
    m_runPlayerStatusesChanged = true;
}

void cNetworkHostStateClientImplementation::HandleNetEvent(const NetEvent& event)
{
    // The base class sees the event first, and does so even when the client is already gone.
    NetworkHostStateImplementation::HandleNetEvent(event);
    std::shared_ptr<NetworkClient> locked = LockClient();
    if (locked == nullptr)
        return;
    switch (event.mType)
    {
    case NetEventType_ClientAdded:
    case NetEventType_PlayerAdded:
        // A newcomer's UI data is asked for directly from that client, not from the host.
        locked->RequestBlobUpdatesFromClient(event.GetClientID(), ClientUIDataBlobID, ClientUIDataBlobID);
        break;
    case NetEventType_BlobDataUpdated:
        // Host state is taken from the host alone; a blob with the same id from another client
        // must not overwrite the mirror.
        if (event.GetClientID() != HostClientID)
            break;
        if (event.GetBlobID() == DungeonBlobID)
            ReadDungeonBlob(event.GetData());
        else if (event.GetBlobID() == GameModeBlobID)
        {
            m_logger->LogSuperVerbose("[NetworkHostState] Receiving HostState GameMode of size %d.\n",
                                      int(event.GetData().size()));
            ReadGameModeBlob(event.GetData());
        }
        else if (event.GetBlobID() == ActiveDropsBlobID)
        {
            m_logger->LogSuperVerbose("[NetworkHostState] Receiving HostState Active Drops of size %d.\n",
                                      int(event.GetData().size()));
            ReadActiveDropsBlob(event.GetData());
        }
        break;
    default:
        break;
    }
}

void cNetworkHostStateClientImplementation::ReadDungeonBlob(const std::vector<uint8_t>& bytes)
{
    // HOSTSTATE_CLIENT_FAIL uses the plain name logger, so this alias has to be in scope wherever
    // the macro is.
    const std::shared_ptr<NetLogger>& logger = m_logger;
    m_logger->LogSuperVerbose("[NetworkHostState] Receiving HostState Dungeon of size %d.\n", int(bytes.size()));
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
// The do-while makes the macro a single statement, usable after an if without braces. Its return
// leaves ReadDungeonBlob, and __LINE__ expands at the place of use, so the log points at the read
// that failed.
#define HOSTSTATE_CLIENT_FAIL(field)                                                                                   \
    do                                                                                                                 \
    {                                                                                                                  \
        LogLoadError(logger.get(), __FILE__, __LINE__, field);                                                         \
        return;                                                                                                        \
    } while (false)

    // The reads below must follow the order in which the host writes the blob, as no field is
    // tagged. Parts are stored as they are read, so a blob that runs short leaves the earlier
    // parts updated and the later ones as they were.
    bool requestPresent = false;
    if (!reader.ReadBool(requestPresent))
        HOSTSTATE_CLIENT_FAIL("requestRunPresent");
    if (requestPresent)
    {
        PlayerID requesting = InvalidPlayerID;
        if (!zarn::DeserializeID8(reader, requesting))
            HOSTSTATE_CLIENT_FAIL("m_requestingPlayer");
        m_requestingPlayer = requesting;
        if (!ReadRunData(reader, logger, m_requestedRun))
        {
            m_logger->Log("[NetworkHostState] Error reading requested run data.\n");
            return;
        }
    }
    else
    {
        // An absent request is information too: it wipes the previous one, so a cancelled or
        // consumed request does not linger here.
        m_requestingPlayer = InvalidPlayerID;
        m_requestedRun.Clear();
    }
    // The old number has to be saved first, because ReadRunData replaces the whole record, number
    // included.
    const uint16_t previousSeqNr = m_runData.m_seqNr;
    const bool runRead = ReadRunData(reader, logger, m_runData);
    if (!runRead)
        return;
    bool startRunImminent = false;
    if (!reader.ReadBool(startRunImminent))
        HOSTSTATE_CLIENT_FAIL("m_startRunImminent");
    m_startRunImminent = startRunImminent;
    // The host's number grows by one a run; a run that wraps it round is still a new one.
    if (zarn::CompareSeqNr16(m_runData.m_seqNr, previousSeqNr) > 0)
    {
        m_logger->LogSuperVerbose(
            "[NetworkHostState] Client received updated Start Run data (current seqnr=%d, received seqnr=%d).",
            int(previousSeqNr), int(m_runData.m_seqNr));
        // The scripts are called in the middle of the read: the run and the imminent flag are
        // already new, while room, lock and threat level still hold the values of the previous
        // blob.
        if (GetScripts() != nullptr)
            GetScripts()->CallStartRun(m_runData.m_mode, m_runData.m_runParams.get(), m_runData.m_questParams.get());
    }
    if (!ReadRoomData(reader, logger, m_roomData))
        return;
    bool hasTravelHistory = false;
    if (!reader.ReadBool(hasTravelHistory))
        HOSTSTATE_CLIENT_FAIL("hasTravelHistory");
    // When the host sends no history, the one stored earlier stays in place.
    if (hasTravelHistory)
    {
        std::unique_ptr<NetworkLuaTable> history = NetworkLuaTable::Load(reader, logger);
        if (history == nullptr)
            return;
        m_roomTravelHistory = std::move(history);
    }
    // This comparison only decides whether a line is logged; the state itself is replaced on each
    // successful read.
    const uint16_t previousCompleteSeqNr = m_roomCompleteState.m_lastRoomCompleteSeqNr;
    if (!ReadRoomCompleteState(reader, logger, m_roomCompleteState))
        return;
    if (zarn::CompareSeqNr16(m_roomCompleteState.m_lastRoomCompleteSeqNr, previousCompleteSeqNr) > 0)
        m_logger->LogSuperVerbose(
            "[NetworkHostState] Client Room Complete State needs updating with room sequence %d.\n",
            int(m_roomCompleteState.m_lastRoomCompleteSeqNr));
    bool flag = false;
    if (!reader.ReadBool(flag))
        HOSTSTATE_CLIENT_FAIL("m_isRoomLocked");
    m_isRoomLocked = flag;
    if (!reader.ReadBool(flag))
        HOSTSTATE_CLIENT_FAIL("m_readyToStartRoom");
    m_readyToStartRoom = flag;
    uint8_t threatLevel = 0;
    // The threat level travels in one bit, so it is 0 or 1 here.
    if (!reader.ReadUInt8(threatLevel, 1))
        HOSTSTATE_CLIENT_FAIL("m_threatlevel");
    m_threatlevel = threatLevel;
    std::string roomChange;
    if (!NetworkSerializationHelper::DeserializeString(reader, roomChange, nullptr, false))
        HOSTSTATE_CLIENT_FAIL("m_roomChangeImminent");
    m_roomChangeImminent = std::move(roomChange);
    uint8_t focalCount = 0;
    if (!reader.ReadUInt8(focalCount, FocalPointCountBits))
        HOSTSTATE_CLIENT_FAIL("focalPointEntityCount");
    // Two bits limit the count to three. The list is built aside and moved in after the last id,
    // so a short blob leaves the old focal points whole.
    std::vector<EntityID> focal(focalCount);
    for (EntityID& entity : focal)
        if (!zarn::DeserializeEntityID(reader, entity))
            HOSTSTATE_CLIENT_FAIL("entID");
    m_focalPointEntities = std::move(focal);
#undef HOSTSTATE_CLIENT_FAIL
}

void cNetworkHostStateClientImplementation::SendBatch(NetworkClient& client)
{
    // The map holds one result per player, the latest set. Entries of players who are not local
    // are skipped, and the clear after the loop discards them too, so they are not tried again.
    for (const auto& [player, result] : m_doneQueue)
    {
        if (!client.IsLocalPlayer(player))
        {
            m_logger->LogSuperVerbose("[NetworkHostState] NOT Sending Player Done (player %d), because it is not local "
                                      "or it is not the current player.",
                                      int(player));
            continue;
        }
        std::vector<uint8_t>& bytes = BeginWrite();
        WritePlayerDoneMessage(bytes, player, result);
        m_logger->LogSuperVerbose("[NetworkHostState] Sending Player Done (player %d, result %d)", int(player),
                                  int(result));
        SendToHost(client, bytes);
    }
    m_doneQueue.clear();
    if (m_activationPending)
    {
        std::vector<uint8_t>& bytes = BeginWrite();
        WritePowerDropActivateMessage(bytes, m_pendingActivationDrop, m_pendingActivationPlayer);
        SendToHost(client, bytes);
        m_activationPending = false;
    }
    if (m_runPlayerStatusesChanged)
    {
        // The writer takes a vector, so the map is copied; its entries go out in ascending player
        // order.
        std::vector<std::pair<PlayerID, int32_t>> statuses(m_runPlayerStatuses.begin(), m_runPlayerStatuses.end());
        std::vector<uint8_t>& bytes = BeginWrite();
        WriteRunPlayerStatusMessage(bytes, statuses);
        SendToHost(client, bytes);
        m_runPlayerStatusesChanged = false;
    }
    for (const auto& [player, drop] : m_pickupQueue)
    {
        // An entry lacking a player or a drop is passed over, and it disappears with the others
        // when the queue is cleared.
        if (player == InvalidPlayerID || !drop.IsValid())
            continue;
        std::vector<uint8_t>& bytes = BeginWrite();
        WritePickupDropMessage(bytes, player, drop);
        SendToHost(client, bytes);
    }
    m_pickupQueue.clear();
}

void cNetworkHostStateClientImplementation::Update()
{
    // Local UI data is published on each call and does not depend on the batch timer.
    PublishLocalUIData();
    std::shared_ptr<NetworkClient> locked = LockClient();
    // Returning here leaves the queues untouched, so what was stored waits for a later call.
    if (locked == nullptr || m_batchTimer.GetElapsedSeconds() <= kBatchIntervalSeconds)
        return;
    m_batchTimer.Reset();
    SendBatch(*locked);
}
