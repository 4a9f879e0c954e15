/*
 * Turns the players' interface tables, the game-mode state and the active drops into blob bytes
 * and back. Interface data travels both ways: SetPlayerUIData fills the local map and marks it
 * dirty, PublishLocalUIData sends that map whole, and HandleNetEvent passes other machines' blobs
 * to ReadUIDataBlob, which fills the remote map. Entries carry the game-mode number they were made
 * under, and GetPlayerUIData gives out only those that match the current one. The bytes hold no
 * field names or lengths, so each writer and its reader must keep the same field order and widths.
 */
#include "networklib/network_host_state_implementation.h"

#include "networklib/network_serialization_helper.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/network_client.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <algorithm>

using namespace NetworkHostStateWire;
using NetworkSerializationHelper::LogLoadError;

NetworkHostStateImplementation::NetworkHostStateImplementation(std::weak_ptr<NetworkClient> client,
                                                               std::shared_ptr<NetLogger> logger,
                                                               NetworkHostStateScripts* scripts)
    : m_logger(std::move(logger)), m_client(std::move(client)), m_scripts(scripts)
{
    // A logger always exists after this, which is why the other methods use m_logger without a
    // null test.
    if (m_logger == nullptr)
        m_logger = std::make_shared<NetLogger>();
    // The client is held weakly: if it is already gone, no blob is created and the object still
    // works as plain state.
    if (std::shared_ptr<NetworkClient> locked = LockClient())
        locked->CreateBlob(ClientUIDataBlobID, true, 0.1f, zarn::BlobDeltaType::CopyLiteral,
                           "HostState Client UI Data");
}

NetworkHostStateImplementation::~NetworkHostStateImplementation()
{
    // Pairs with the CreateBlob of the constructor; a client that has gone needs no call.
    if (std::shared_ptr<NetworkClient> locked = LockClient())
        locked->DestroyBlob(ClientUIDataBlobID);
}

// The remote map is keyed by player and does not record the owner, so the owner's entries are
// found through the client's player list. An entry whose player is no longer listed is not reached
// here; the PlayerRemoved case erases by ID instead.
void NetworkHostStateImplementation::RemoveRemoteUIDataOfClient(const NetworkClient& client, ClientID owner)
{
    std::vector<PlayerID> players;
    client.GetPlayerIDs(players);
    for (PlayerID player : players)
        if (client.IsPlayerOfClient(player, owner))
            m_remoteUIData.erase(player);
}

void NetworkHostStateImplementation::HandleNetEvent(const NetEvent& event)
{
    std::shared_ptr<NetworkClient> client = LockClient();
    if (client == nullptr)
        return;
    switch (event.mType)
    {
    case NetEventType_ClientRemoved:
        RemoveRemoteUIDataOfClient(*client, event.GetClientID());
        break;
    case NetEventType_PlayerRemoved:
        m_remoteUIData.erase(event.GetPlayerID());
        // Only the local map is published from this machine, so only a removal there calls for a
        // new blob.
        if (m_localUIData.erase(event.GetPlayerID()) != 0)
            m_localUIDataDirty = true;
        break;
    case NetEventType_BlobDataUpdated:
        if (event.GetBlobID() != ClientUIDataBlobID || event.GetClientID() == InvalidClientID)
            break;
        // An empty local map is published as the count byte 0 alone, so one byte or none means
        // that the sender has no tables left. This machine's own blob is not read back:
        // GetPlayerUIData looks in the remote map first, and an echoed copy would hide a newer
        // local table.
        if (event.GetData().size() <= 1)
            RemoveRemoteUIDataOfClient(*client, event.GetClientID());
        else if (event.GetClientID() != client->GetLocalClientID())
            ReadUIDataBlob(event.GetClientID(), event.GetData());
        break;
    default:
        break;
    }
}

// Adds or replaces entries one by one and removes none. Nothing marks where an entry ends, so the
// first field that fails to read ends the whole read; the entries stored before it stay.
void NetworkHostStateImplementation::ReadUIDataBlob(ClientID sender, const std::vector<uint8_t>& bytes)
{
    std::shared_ptr<NetworkClient> client = LockClient();
    if (client == nullptr)
        return;
    const std::shared_ptr<NetLogger>& logger = m_logger;
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    uint8_t count = 0;
    if (!reader.ReadUInt8(count))
    {
        LogLoadError(logger.get(), __FILE__, __LINE__, "nr");
        return;
    }
    for (uint8_t i = 0; i < count; ++i)
    {
        PlayerID player = InvalidPlayerID;
        if (!zarn::DeserializeID8(reader, player))
        {
            LogLoadError(logger.get(), __FILE__, __LINE__, "player");
            return;
        }
        NetworkPlayerUIData entry;
        if (!reader.ReadUInt8(entry.m_gameModeSeqNr))
        {
            LogLoadError(logger.get(), __FILE__, __LINE__, "seqnr");
            return;
        }
        // The table is read before the ownership test because its bytes must be consumed to reach
        // the next entry.
        entry.m_table = NetworkLuaTable::Load(reader, logger);
        if (entry.m_table == nullptr)
            return;
        // A client may only supply data for its own players; an entry naming someone else's is
        // read and dropped.
        if (client->IsPlayerOfClient(player, sender))
            m_remoteUIData[player] = std::move(entry);
    }
}

// Setting the mode already in force changes nothing, so the tables set under it survive. The
// remote entries are not cleared here, and m_gameModeSeqNr is left alone; the remote entries lapse
// once that number moves on.
void NetworkHostStateImplementation::SetGameMode(NetworkHostStateGameMode mode)
{
    if (mode == m_gameMode)
        return;
    m_logger->LogVerbose("[NetworkHostState] Changing GameMode to %s.\n", GameModeToString(mode));
    m_gameMode = mode;
    m_localUIData.clear();
    // The next publish then sends the emptied map, which tells the other machines to drop their
    // copies.
    m_localUIDataDirty = true;
}

bool NetworkHostStateImplementation::AreAllPlayersDone() const
{
    // With two players still selecting this is false, and it turns true only when the list has
    // emptied; m_currentSelectingPlayer plays no part in a parallel mode.
    if (IsParallelGameMode(m_gameMode))
        return m_selectingPlayers.empty();
    if (IsSelectionGameMode(m_gameMode))
        return m_currentSelectingPlayer == InvalidPlayerID;
    return true;
}

void NetworkHostStateImplementation::SetPlayerUIData(PlayerID player, std::unique_ptr<NetworkLuaTable> table)
{
    std::shared_ptr<NetworkClient> client = LockClient();
    // Refusing a null table here is what lets PublishLocalUIData call Save on each local entry
    // without a test.
    if (client == nullptr || table == nullptr || !client->IsLocalPlayer(player))
        return;
    NetworkPlayerUIData& entry = m_localUIData[player];
    entry.m_table = std::move(table);
    entry.m_gameModeSeqNr = m_gameModeSeqNr;
    m_localUIDataDirty = true;
}

bool NetworkHostStateImplementation::GetPlayerUIData(PlayerID player, lua_State* L) const
{
    // A stale remote entry does not end the search. With the current number at 5, a remote table
    // stamped 4 is passed over and a local one stamped 5 is pushed.
    for (const std::map<PlayerID, NetworkPlayerUIData>* map : {&m_remoteUIData, &m_localUIData})
    {
        auto found = map->find(player);
        if (found != map->end() && found->second.m_table != nullptr &&
            found->second.m_gameModeSeqNr == m_gameModeSeqNr)
        {
            found->second.m_table->PushToLua(L);
            return true;
        }
    }
    return false;
}

// On false, out keeps what it held. A known drop with nobody remaining still returns true, with an
// empty list.
bool NetworkHostStateImplementation::GetRemainingPlayersForDrop(EntityID drop, std::vector<PlayerID>& out) const
{
    auto found = m_activeDrops.find(drop);
    if (found == m_activeDrops.end())
        return false;
    out = found->second;
    return true;
}

void NetworkHostStateImplementation::PublishLocalUIData()
{
    if (!m_localUIDataDirty)
        return;
    std::shared_ptr<NetworkClient> client = LockClient();
    // The dirty flag stays set on this path, so the data is not lost to a later call.
    if (client == nullptr)
        return;
    // This is the shared buffer: its contents last only until the next BeginWrite. The inner block
    // ends the writer and the stream before the bytes are handed on.
    std::vector<uint8_t>& bytes = BeginWrite();
    {
        zarn::StdVectorStream stream(bytes);
        zarn::BitStreamWriter writer(stream);
        // The count has to fit one byte. With 300 entries it says 255, and the loop below stops on
        // reaching the 256th, so count and entries agree.
        writer.WriteUInt8(uint8_t(std::min<size_t>(m_localUIData.size(), 255)));
        size_t written = 0;
        for (const auto& [player, entry] : m_localUIData)
        {
            if (written++ == 255)
                break;
            zarn::SerializeID8(player, writer);
            writer.WriteUInt8(entry.m_gameModeSeqNr);
            entry.m_table->Save(writer);
        }
        writer.Flush();
    }
    client->SetBlobData(ClientUIDataBlobID, bytes, nullptr);
    m_localUIDataDirty = false;
}

void NetworkHostStateImplementation::WriteGameModeBlob(std::vector<uint8_t>& out) const
{
    zarn::StdVectorStream stream(out);
    zarn::BitStreamWriter writer(stream);
    // The mask keeps the low three bits, so only modes 0 to 7 survive the trip.
    writer.WriteBits(uint32_t(m_gameMode) & 7u, GameModeBits);
    writer.WriteUInt8(m_gameModeSeqNr);
    // The count is capped at MaxCount, and the loop uses the same capped value, so the reader
    // finds as many IDs as announced.
    const size_t count = std::min<size_t>(m_selectingPlayers.size(), MaxCount);
    writer.WriteBits(count, CountBits);
    for (size_t i = 0; i < count; ++i)
        zarn::SerializeID8(m_selectingPlayers[i], writer);
    zarn::SerializeID8(m_currentSelectingPlayer, writer);
    zarn::SerializeEntityID(m_currentlySelectingPowerDrop, writer);
    writer.Flush();
}

void NetworkHostStateImplementation::WriteActiveDropsBlob(std::vector<uint8_t>& out) const
{
    zarn::StdVectorStream stream(out);
    zarn::BitStreamWriter writer(stream);
    // No drops are sent as no bytes at all, which ReadActiveDropsBlob takes as the order to clear
    // its map.
    if (m_activeDrops.empty())
        return;
    const size_t count = std::min<size_t>(m_activeDrops.size(), MaxCount);
    writer.WriteBits(count, CountBits);
    size_t written = 0;
    for (const auto& [drop, players] : m_activeDrops)
    {
        if (written++ == count)
            break;
        zarn::SerializeEntityID(drop, writer);
        const size_t remaining = std::min<size_t>(players.size(), MaxCount);
        writer.WriteBits(remaining, CountBits);
        for (size_t i = 0; i < remaining; ++i)
            zarn::SerializeID8(players[i], writer);
    }
    writer.Flush();
}

void NetworkHostStateImplementation::ReadGameModeBlob(const std::vector<uint8_t>& bytes)
{
    // The blob layer hands over no bytes for a blob the host has not written yet (its mode never changed, so
    // both sides still hold the first one) and for a blob that is gone; neither is a short blob.
    if (bytes.empty())
        return;
    const std::shared_ptr<NetLogger>& logger = m_logger;
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    uint32_t mode = 0;
    if (!reader.ReadUInt32(mode, GameModeBits))
    {
        LogLoadError(logger.get(), __FILE__, __LINE__, "gm");
        return;
    }
    // This runs while m_gameModeSeqNr still holds the old number. If only the number changed, the
    // base SetGameMode returns early and the local tables stay, but their old stamp keeps
    // GetPlayerUIData from using them.
    SetGameMode(NetworkHostStateGameMode(mode));
    uint8_t seqNr = 0;
    if (!reader.ReadUInt8(seqNr))
    {
        LogLoadError(logger.get(), __FILE__, __LINE__, "m_gameModeSeqNr");
        return;
    }
    m_gameModeSeqNr = seqNr;
    uint8_t count = 0;
    if (!reader.ReadUInt8(count, CountBits))
    {
        LogLoadError(logger.get(), __FILE__, __LINE__, "nr");
        return;
    }
    // Read aside and moved in whole, so a list cut short leaves the previous one in place.
    std::vector<PlayerID> selecting(count, InvalidPlayerID);
    for (PlayerID& player : selecting)
        if (!zarn::DeserializeID8(reader, player))
        {
            LogLoadError(logger.get(), __FILE__, __LINE__, "player");
            return;
        }
    m_selectingPlayers = std::move(selecting);
    PlayerID current = InvalidPlayerID;
    if (!zarn::DeserializeID8(reader, current))
    {
        LogLoadError(logger.get(), __FILE__, __LINE__, "player");
        return;
    }
    m_currentSelectingPlayer = current;
    EntityID drop;
    if (!zarn::DeserializeEntityID(reader, drop))
    {
        LogLoadError(logger.get(), __FILE__, __LINE__, "m_currentlySelectingPowerDrop");
        return;
    }
    m_currentlySelectingPowerDrop = drop;
}

void NetworkHostStateImplementation::ReadActiveDropsBlob(const std::vector<uint8_t>& bytes)
{
    if (bytes.empty())
    {
        m_activeDrops.clear();
        LogActiveDrops();
        return;
    }
    const std::shared_ptr<NetLogger>& logger = m_logger;
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    // Filled aside and swapped in at the end, so a failed read leaves the earlier drops untouched.
    std::map<EntityID, std::vector<PlayerID>> drops;
    // The line is passed in by the caller so that the log points at the read that failed and not
    // at this lambda.
    const auto fail = [&](int line, const char* field) {
        LogLoadError(logger.get(), __FILE__, line, field);
        m_logger->Log("[NetworkHostState] ERROR Receiving HostState Active Drops");
    };
    uint8_t count = 0;
    if (!reader.ReadUInt8(count, CountBits))
        return fail(__LINE__, "nr");
    for (uint8_t i = 0; i < count; ++i)
    {
        EntityID drop;
        if (!zarn::DeserializeEntityID(reader, drop))
            return fail(__LINE__, "dropEntityID");
        uint8_t remaining = 0;
        if (!reader.ReadUInt8(remaining, CountBits))
            return fail(__LINE__, "nrplayers");
        std::vector<PlayerID> players(remaining, InvalidPlayerID);
        for (PlayerID& player : players)
            if (!zarn::DeserializeID8(reader, player))
                return fail(__LINE__, "playerID");
        // If a drop is listed twice, the later list replaces the earlier one.
        drops[drop] = std::move(players);
    }
    m_activeDrops = std::move(drops);
    LogActiveDrops();
}

void NetworkHostStateImplementation::LogActiveDrops() const
{
    m_logger->LogVerbose("[NetworkHostState] Active Drops: %d", int(m_activeDrops.size()));
    for (const auto& [drop, players] : m_activeDrops)
        m_logger->LogVerbose("[NetworkHostState]\t\tDrop (%d): %d player(s) remaining.", int(drop.Value()),
                             int(players.size()));
}
