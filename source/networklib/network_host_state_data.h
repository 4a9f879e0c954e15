#pragma once
// The records, game modes and wire formats of the host state: the run requested and started, the loaded room
// and its completion, the channel-1 requests of the clients, and the widths every field takes on the wire.
// Readers report the first field that ran short with "%s, %d: %s OnLoad Error" and change nothing of their
// output unless the whole record or message was read.

#include "networklib/network_lua_table.h"
#include "zarn_net/common/blob_id.h"
#include "zarn_net/common/network_ids.h"
#include "zarn_net/entity/entity_id.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class NetLogger;

namespace zarn
{
class BitStreamReader;
class BitStreamWriter;
} // namespace zarn

enum NetworkHostStateGameMode : uint32_t
{
    NetworkHostStateGameMode_Game = 0,
    NetworkHostStateGameMode_GameOver = 1,
    NetworkHostStateGameMode_Victory = 2,
    NetworkHostStateGameMode_Abandon = 3,
    NetworkHostStateGameMode_SkillSelect = 4,
    NetworkHostStateGameMode_RelicSelect = 5,
    NetworkHostStateGameMode_PowerFabledSelect = 6,
    NetworkHostStateGameMode_Count = 7,
};

// "Unknown GameMode" for a value outside the modes.
const char* GameModeToString(uint32_t mode);
// GameOver, Victory and Abandon: every player must be done.
bool IsParallelGameMode(uint32_t mode);
// SkillSelect, RelicSelect and PowerFabledSelect: one player at a time.
bool IsSelectionGameMode(uint32_t mode);

namespace NetworkHostStateWire
{

constexpr uint8_t Channel = 1;
constexpr BlobID DungeonBlobID{2};
constexpr BlobID GameModeBlobID{3};
constexpr BlobID ActiveDropsBlobID{4};
constexpr BlobID ClientUIDataBlobID{8};
constexpr BlobID ClientBlobID{9};

constexpr int32_t GameModeBits = 3;
constexpr int32_t MessageTypeBits = 3;
constexpr int32_t MaxNrPlayerBits = 4;
constexpr int32_t CountBits = 3;
constexpr int32_t FocalPointCountBits = 2;
constexpr uint32_t MaxPlayersOnRoomChange = (1u << MaxNrPlayerBits) - 1;
// Selecting players, active drops, remaining players of a drop, run-player statuses.
constexpr uint32_t MaxCount = (1u << CountBits) - 1;
constexpr uint32_t MaxFocalPoints = 3;
constexpr uint32_t MaxStringLength = 48;

} // namespace NetworkHostStateWire

// A run: the one a player requested, or the one the host started.
struct NetworkRunData
{
    // 0 a run, 1 an arena; one bit on the wire.
    uint8_t m_mode = 0;
    uint16_t m_seqNr = 0;
    std::unique_ptr<NetworkLuaTable> m_runParams;
    std::unique_ptr<NetworkLuaTable> m_questParams;

    // Into a stored slot: the mode is copied, the tables move in and the slot's own number grows by one (the
    // source's number is not looked at).
    void Assign(NetworkRunData&& source);
    void Clear();
    // The mode travels in one bit: anything but a run is taken as an arena, with a warning.
    void ClampMode(NetLogger& logger);
};

struct NetworkRoomData
{
    uint16_t m_simSeqNr = 0;
    uint8_t m_actionID = 0;
    std::string m_worldPrefab;
    std::string m_sceneGenPrefab;
    uint16_t m_roomID = 0;
    std::vector<PlayerID> m_playersOnRoomChange;
    bool m_forceReset = false;

    // Everything but the simulation sequence number.
    bool IsSameRoom(const NetworkRoomData& other) const;
};

struct NetworkRoomCompleteState
{
    bool m_isRoomComplete = false;
    uint8_t m_enemyHighWater = 0;
    EntityID m_lastEnemy;
    uint16_t m_lastRoomCompleteSeqNr = 0;

    void Reset() { *this = NetworkRoomCompleteState(); }
};

// The records on the wire. A reader fills its output only when the whole record was read.
void WriteRunData(zarn::BitStreamWriter& writer, const NetworkRunData& run);
bool ReadRunData(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger, NetworkRunData& out);
void WriteRoomData(zarn::BitStreamWriter& writer, const NetworkRoomData& room);
bool ReadRoomData(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger, NetworkRoomData& out);
void WriteRoomCompleteState(zarn::BitStreamWriter& writer, const NetworkRoomCompleteState& state);
bool ReadRoomCompleteState(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger,
                           NetworkRoomCompleteState& out);

enum HostStateMessageType : uint32_t
{
    HostStateMessageType_PlayerDone = 0,
    HostStateMessageType_PowerDropActivate = 1,
    HostStateMessageType_RunPlayerStatus = 2,
    HostStateMessageType_RequestRun = 3,
    HostStateMessageType_CancelRun = 4,
    HostStateMessageType_PickupDrop = 5,
    HostStateMessageType_Count = 6,
};

// "Unknown" outside the six.
const char* HostStateMessageTypeToString(uint32_t type);

// One request of a client to the host, as read; the fields its type does not carry keep their defaults.
struct HostStateMessage
{
    uint32_t type = HostStateMessageType_Count;
    PlayerID player = InvalidPlayerID;
    int32_t result = 0;
    EntityID entity;
    std::vector<std::pair<PlayerID, int32_t>> statuses;
    NetworkRunData run;
};

void WritePlayerDoneMessage(std::vector<uint8_t>& out, PlayerID player, int32_t result);
void WritePowerDropActivateMessage(std::vector<uint8_t>& out, EntityID drop, PlayerID player);
// At most 7 entries of status 0 or 1; the caller keeps within.
void WriteRunPlayerStatusMessage(std::vector<uint8_t>& out, const std::vector<std::pair<PlayerID, int32_t>>& statuses);
void WriteRequestRunMessage(std::vector<uint8_t>& out, PlayerID player, const NetworkRunData& run);
void WriteCancelRunMessage(std::vector<uint8_t>& out, PlayerID player);
void WritePickupDropMessage(std::vector<uint8_t>& out, PlayerID player, EntityID drop);

enum class HostStateMessageRead
{
    Ok,
    // The type is 6 or 7.
    Unrecognized,
    // A field ran short (logged).
    Failed,
};

// The whole message or nothing: out is only filled on Ok (and its type on Unrecognized).
HostStateMessageRead ReadHostStateMessage(const std::vector<uint8_t>& bytes, const std::shared_ptr<NetLogger>& logger,
                                          HostStateMessage& out);
// The same from a reader, which is left after the message's last field.
HostStateMessageRead ReadHostStateMessage(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger,
                                          HostStateMessage& out);
