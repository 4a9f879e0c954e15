/*
 * Turns the host-state records and the clients' requests into bit streams and back. Each writer
 * has a matching reader, and the two must agree on field order and widths, because nothing on the
 * wire names a field. Readers work on a local object and hand it over after the last field.
 * Requests start with a type that ReadHostStateMessage switches on, and a run request embeds the
 * same run record that the client also reads from the dungeon blob, so a change to that record
 * affects both paths.
 */
#include "networklib/network_host_state_data.h"

#include "networklib/network_serialization_helper.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <algorithm>

using namespace NetworkHostStateWire;
using NetworkSerializationHelper::LogLoadError;

// It needs a variable named logger in scope and expands __LINE__ where it is used, so the log
// names the failing read. It only logs; the caller must return by itself.
#define HOSTSTATE_LOAD_ERROR(field) LogLoadError(logger.get(), __FILE__, __LINE__, field)

const char* GameModeToString(uint32_t mode)
{
    // The names are found by position and must follow the enum's order. If Count grew without a
    // new name, the last entry would be a null pointer.
    static const char* const sNames[NetworkHostStateGameMode_Count] = {
        "Game", "GameOver", "Victory", "Abandon", "SkillSelect", "RelicSelect", "PowerFabledSelect",
    };
    return mode < NetworkHostStateGameMode_Count ? sNames[mode] : "Unknown GameMode";
}

bool IsParallelGameMode(uint32_t mode)
{
    // The range test relies on GameOver, Victory and Abandon having the adjacent values 1 to 3; a
    // mode inserted between them would count as parallel too.
    return mode >= NetworkHostStateGameMode_GameOver && mode <= NetworkHostStateGameMode_Abandon;
}

bool IsSelectionGameMode(uint32_t mode)
{
    // This covers 4 to 6, so Game, value 0, is neither parallel nor a selection.
    return mode >= NetworkHostStateGameMode_SkillSelect && mode <= NetworkHostStateGameMode_PowerFabledSelect;
}

void NetworkRunData::Assign(NetworkRunData&& source)
{
    m_mode = source.m_mode;
    m_runParams = std::move(source.m_runParams);
    m_questParams = std::move(source.m_questParams);
    // A slot at 4 that receives a run numbered 9 becomes 5. Clients recognize a new run by this
    // step, so storing a run without it would not reach their scripts. The 16-bit number goes from
    // 65535 to 0.
    ++m_seqNr;
}

void NetworkRunData::ClampMode(NetLogger& logger)
{
    if (m_mode <= 1)
        return;
    // The warning comes before the assignment so that it shows the mode as it was given: a 5 is
    // logged as 5 and then stored as 1.
    logger.Log("[NetworkHostState] Warning: run mode %d is neither a run nor an arena; taken as an arena.", int(m_mode));
    m_mode = 1;
}

void NetworkRunData::Clear()
{
    m_mode = 0;
    // The number starts over as well, so the first Assign after a Clear gives 1.
    m_seqNr = 0;
    m_runParams.reset();
    m_questParams.reset();
}

bool NetworkRoomData::IsSameRoom(const NetworkRoomData& other) const
{
    // The player lists are compared in order, so {1, 2} and {2, 1} count as different rooms. A
    // changed reset flag alone is enough to make a difference as well.
    return m_actionID == other.m_actionID && m_worldPrefab == other.m_worldPrefab &&
           m_sceneGenPrefab == other.m_sceneGenPrefab && m_roomID == other.m_roomID &&
           m_forceReset == other.m_forceReset && m_playersOnRoomChange == other.m_playersOnRoomChange;
}

namespace
{

void WriteOptionalTable(zarn::BitStreamWriter& writer, const std::unique_ptr<NetworkLuaTable>& table)
{
    // The presence bit comes first, since the reader must know whether a table follows before it
    // reads on.
    writer.WriteBool(table != nullptr);
    if (table != nullptr)
        table->Save(writer);
}

// False when the flag ran short (logged under the field's name) or the table failed to load.
bool ReadOptionalTable(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger, const char* field,
                       std::unique_ptr<NetworkLuaTable>& out)
{
    bool present = false;
    if (!reader.ReadBool(present))
    {
        LogLoadError(logger.get(), __FILE__, __LINE__, field);
        return false;
    }
    // An absent table is a success and leaves out as it was. ReadRunData passes the empty pointers
    // of a new record, so absent ends up as null there.
    if (!present)
        return true;
    out = NetworkLuaTable::Load(reader, logger);
    return out != nullptr;
}

} // namespace

void WriteRunData(zarn::BitStreamWriter& writer, const NetworkRunData& run)
{
    // Any nonzero mode is sent as 1, even when ClampMode was not called: a 2 arrives as 1.
    writer.WriteBits(run.m_mode != 0 ? 1 : 0, 1);
    WriteOptionalTable(writer, run.m_runParams);
    WriteOptionalTable(writer, run.m_questParams);
    writer.WriteUInt16(run.m_seqNr);
}

bool ReadRunData(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger, NetworkRunData& out)
{
    NetworkRunData run;
    if (!reader.ReadUInt8(run.m_mode, 1))
    {
        HOSTSTATE_LOAD_ERROR("m_mode");
        return false;
    }
    // The || keeps the stream order: the quest table is read only after the run table was read or
    // found absent, and a failure of the first skips the second.
    if (!ReadOptionalTable(reader, logger, "hasRunParams", run.m_runParams) ||
        !ReadOptionalTable(reader, logger, "hasQuestParams", run.m_questParams))
        return false;
    if (!reader.ReadUInt16(run.m_seqNr))
    {
        HOSTSTATE_LOAD_ERROR("m_seqNr");
        return false;
    }
    // The tables are held by unique_ptr, so the record is moved. This replaces everything in out,
    // including a sequence number the caller may want to compare, which it has to save beforehand.
    out = std::move(run);
    return true;
}

void WriteRoomData(zarn::BitStreamWriter& writer, const NetworkRoomData& room)
{
    writer.WriteUInt16(room.m_simSeqNr);
    NetworkSerializationHelper::SerializeStdString(writer, room.m_worldPrefab, nullptr, MaxStringLength);
    NetworkSerializationHelper::SerializeStdString(writer, room.m_sceneGenPrefab, nullptr, MaxStringLength);
    writer.WriteUInt16(room.m_roomID);
    writer.WriteUInt8(room.m_actionID);
    // The callers keep the list within the field; a longer one would not read back.
    const size_t count = std::min<size_t>(room.m_playersOnRoomChange.size(), MaxPlayersOnRoomChange);
    // The count written is the limited one and the loop below uses the same value, so the reader
    // finds exactly as many ids as announced. Four bits hold at most 15, so of 16 players the
    // first 15 are written.
    writer.WriteBits(count, MaxNrPlayerBits);
    for (size_t i = 0; i < count; ++i)
        zarn::SerializeID8(room.m_playersOnRoomChange[i], writer);
    writer.WriteBool(room.m_forceReset);
}

bool ReadRoomData(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger, NetworkRoomData& out)
{
    NetworkRoomData room;
    if (!reader.ReadUInt16(room.m_simSeqNr))
    {
        HOSTSTATE_LOAD_ERROR("m_simSeqNr");
        return false;
    }
    if (!NetworkSerializationHelper::DeserializeString(reader, room.m_worldPrefab, nullptr, false))
    {
        HOSTSTATE_LOAD_ERROR("m_worldPrefab");
        return false;
    }
    if (!NetworkSerializationHelper::DeserializeString(reader, room.m_sceneGenPrefab, nullptr, false))
    {
        HOSTSTATE_LOAD_ERROR("m_sceneGenPrefab");
        return false;
    }
    if (!reader.ReadUInt16(room.m_roomID))
    {
        HOSTSTATE_LOAD_ERROR("m_roomID");
        return false;
    }
    if (!reader.ReadUInt8(room.m_actionID))
    {
        HOSTSTATE_LOAD_ERROR("m_actionID");
        return false;
    }
    uint8_t count = 0;
    if (!reader.ReadUInt8(count, MaxNrPlayerBits))
    {
        HOSTSTATE_LOAD_ERROR("numPlayerIDs");
        return false;
    }
    // The count came from four bits, so at most 15 entries are allocated, whatever the stream
    // holds. A count of 3 creates three invalid ids, which the loop then overwrites one by one.
    room.m_playersOnRoomChange.assign(count, InvalidPlayerID);
    for (PlayerID& player : room.m_playersOnRoomChange)
        if (!zarn::DeserializeID8(reader, player))
        {
            HOSTSTATE_LOAD_ERROR("m_playersOnRoomChange[i]");
            return false;
        }
    if (!reader.ReadBool(room.m_forceReset))
    {
        HOSTSTATE_LOAD_ERROR("m_forceReset");
        return false;
    }
    out = std::move(room);
    return true;
}

void WriteRoomCompleteState(zarn::BitStreamWriter& writer, const NetworkRoomCompleteState& state)
{
    writer.WriteBool(state.m_isRoomComplete);
    writer.WriteUInt8(state.m_enemyHighWater);
    zarn::SerializeEntityID(state.m_lastEnemy, writer);
    // The client compares this number with the one it held before to notice a newly completed
    // room.
    writer.WriteUInt16(state.m_lastRoomCompleteSeqNr);
}

bool ReadRoomCompleteState(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger,
                           NetworkRoomCompleteState& out)
{
    NetworkRoomCompleteState state;
    if (!reader.ReadBool(state.m_isRoomComplete))
    {
        HOSTSTATE_LOAD_ERROR("m_isRoomComplete");
        return false;
    }
    if (!reader.ReadUInt8(state.m_enemyHighWater))
    {
        HOSTSTATE_LOAD_ERROR("m_enemyHighWater");
        return false;
    }
    if (!zarn::DeserializeEntityID(reader, state.m_lastEnemy))
    {
        HOSTSTATE_LOAD_ERROR("m_lastEnemy");
        return false;
    }
    if (!reader.ReadUInt16(state.m_lastRoomCompleteSeqNr))
    {
        HOSTSTATE_LOAD_ERROR("m_lastRoomCompleteSeqNr");
        return false;
    }
    // The copy also replaces the sequence number, so a caller that wants to see it advance must
    // keep the old one.
    out = state;
    return true;
}

const char* HostStateMessageTypeToString(uint32_t type)
{
    // Three bits can carry eight types but there are six names, so 6 and 7 get the fallback text.
    // The order must match the enum.
    static const char* const sNames[HostStateMessageType_Count] = {
        "PlayerDone", "PowerDropActivate", "RunPlayerStatus", "RequestRun", "CancelRun", "PickupDrop",
    };
    return type < HostStateMessageType_Count ? sNames[type] : "Unknown";
}

namespace
{

// Shared frame of the six requests: the type, the fields written by the callback, then one Flush.
// The type takes three bits, so the fields do not start on a byte boundary and Flush has to wait
// until the last of them is written.
template <typename Fields>
void WriteMessage(std::vector<uint8_t>& out, uint32_t type, const Fields& fields)
{
    zarn::StdVectorStream stream(out);
    zarn::BitStreamWriter writer(stream);
    writer.WriteBits(type, MessageTypeBits);
    fields(writer);
    writer.Flush();
}

} // namespace

void WritePlayerDoneMessage(std::vector<uint8_t>& out, PlayerID player, int32_t result)
{
    WriteMessage(out, HostStateMessageType_PlayerDone, [&](zarn::BitStreamWriter& writer) {
        zarn::SerializeID8(player, writer);
        // The result goes out as a full 32-bit integer, so negative values fit too.
        writer.WriteInt32(result);
    });
}

void WritePowerDropActivateMessage(std::vector<uint8_t>& out, EntityID drop, PlayerID player)
{
    WriteMessage(out, HostStateMessageType_PowerDropActivate, [&](zarn::BitStreamWriter& writer) {
        // The drop comes before the player here, the reverse of the pickup message; the reader's
        // two cases keep the same difference.
        zarn::SerializeEntityID(drop, writer);
        zarn::SerializeID8(player, writer);
    });
}

void WriteRunPlayerStatusMessage(std::vector<uint8_t>& out, const std::vector<std::pair<PlayerID, int32_t>>& statuses)
{
    WriteMessage(out, HostStateMessageType_RunPlayerStatus, [&](zarn::BitStreamWriter& writer) {
        // Count and loop use the same limited number, so the announced entries are all there. Two
        // players give a count of 2, followed by id, bit, id, bit.
        const size_t count = std::min<size_t>(statuses.size(), MaxCount);
        writer.WriteBits(count, CountBits);
        for (size_t i = 0; i < count; ++i)
        {
            zarn::SerializeID8(statuses[i].first, writer);
            writer.WriteBits(statuses[i].second != 0 ? 1 : 0, 1);
        }
    });
}

void WriteRequestRunMessage(std::vector<uint8_t>& out, PlayerID player, const NetworkRunData& run)
{
    WriteMessage(out, HostStateMessageType_RequestRun, [&](zarn::BitStreamWriter& writer) {
        zarn::SerializeID8(player, writer);
        // The run record is embedded unchanged, including its sequence number and optional tables.
        WriteRunData(writer, run);
    });
}

void WriteCancelRunMessage(std::vector<uint8_t>& out, PlayerID player)
{
    WriteMessage(out, HostStateMessageType_CancelRun,
                 [&](zarn::BitStreamWriter& writer) { zarn::SerializeID8(player, writer); });
}

void WritePickupDropMessage(std::vector<uint8_t>& out, PlayerID player, EntityID drop)
{
    WriteMessage(out, HostStateMessageType_PickupDrop, [&](zarn::BitStreamWriter& writer) {
        // Player first, then the drop, as the PickupDrop case reads them.
        zarn::SerializeID8(player, writer);
        zarn::SerializeEntityID(drop, writer);
    });
}

HostStateMessageRead ReadHostStateMessage(const std::vector<uint8_t>& bytes, const std::shared_ptr<NetLogger>& logger,
                                          HostStateMessage& out)
{
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    // Bits left over after the last field are not examined, so padding at the end of the bytes
    // does no harm.
    return ReadHostStateMessage(reader, logger, out);
}

HostStateMessageRead ReadHostStateMessage(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger,
                                          HostStateMessage& out)
{
    // Fields are collected here and reach out in one step at the end, so the early returns below
    // need no cleanup.
    HostStateMessage message;
    if (!reader.ReadUInt32(message.type, MessageTypeBits))
    {
        HOSTSTATE_LOAD_ERROR("type");
        return HostStateMessageRead::Failed;
    }
    switch (message.type)
    {
    case HostStateMessageType_PlayerDone:
        if (!zarn::DeserializeID8(reader, message.player))
        {
            HOSTSTATE_LOAD_ERROR("outPlayer");
            return HostStateMessageRead::Failed;
        }
        if (!reader.ReadInt32(message.result))
        {
            HOSTSTATE_LOAD_ERROR("outResult");
            return HostStateMessageRead::Failed;
        }
        break;
    case HostStateMessageType_PowerDropActivate:
        if (!zarn::DeserializeEntityID(reader, message.entity))
        {
            HOSTSTATE_LOAD_ERROR("powerDropEntity");
            return HostStateMessageRead::Failed;
        }
        if (!zarn::DeserializeID8(reader, message.player))
        {
            HOSTSTATE_LOAD_ERROR("activatingPlayer");
            return HostStateMessageRead::Failed;
        }
        break;
    case HostStateMessageType_RunPlayerStatus:
    {
        uint8_t count = 0;
        // Three bits limit the loop to seven entries.
        if (!reader.ReadUInt8(count, CountBits))
        {
            HOSTSTATE_LOAD_ERROR("count");
            return HostStateMessageRead::Failed;
        }
        // A short player fails the message like a short status: a cut message changes nothing.
        for (uint8_t i = 0; i < count; ++i)
        {
            PlayerID player = InvalidPlayerID;
            if (!zarn::DeserializeID8(reader, player))
            {
                HOSTSTATE_LOAD_ERROR("player");
                return HostStateMessageRead::Failed;
            }
            uint8_t status = 0;
            if (!reader.ReadUInt8(status, 1))
            {
                HOSTSTATE_LOAD_ERROR("status");
                return HostStateMessageRead::Failed;
            }
            // Entries are kept in the order received, and a player listed twice appears twice; the
            // caller decides what that means.
            message.statuses.emplace_back(player, int32_t(status));
        }
        break;
    }
    case HostStateMessageType_RequestRun:
        if (!zarn::DeserializeID8(reader, message.player))
        {
            HOSTSTATE_LOAD_ERROR("outPlayer");
            return HostStateMessageRead::Failed;
        }
        // No log line is needed here for a short field, since ReadRunData has already reported it
        // by name.
        if (!ReadRunData(reader, logger, message.run))
            return HostStateMessageRead::Failed;
        break;
    case HostStateMessageType_CancelRun:
        if (!zarn::DeserializeID8(reader, message.player))
        {
            HOSTSTATE_LOAD_ERROR("outPlayer");
            return HostStateMessageRead::Failed;
        }
        break;
    case HostStateMessageType_PickupDrop:
        if (!zarn::DeserializeID8(reader, message.player))
        {
            HOSTSTATE_LOAD_ERROR("outPlayerID");
            return HostStateMessageRead::Failed;
        }
        if (!zarn::DeserializeEntityID(reader, message.entity))
        {
            HOSTSTATE_LOAD_ERROR("outDropEntityID");
            return HostStateMessageRead::Failed;
        }
        break;
    default:
        // The length of an unknown type cannot be known, so the reader stays right behind the type
        // and the other fields of out keep what they held.
        out.type = message.type;
        return HostStateMessageRead::Unrecognized;
    }
    // The whole message is replaced, so an out that is used again keeps no statuses or tables from
    // an earlier message.
    out = std::move(message);
    return HostStateMessageRead::Ok;
}
