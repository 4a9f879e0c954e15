/*
 * Keeps one progression record for each player and moves it between the scripts, the save tables
 * and the peers. HandleNetEvent makes a record when a player is added and drops it when the player
 * is removed, so the other methods find one only in between. Update collects the dirty parts of
 * local records, writes the record with WriteRecord, hands the bytes to the client and tells the
 * scripts. Data arriving for a remote player goes through ReadRecord, which must take the parts in
 * exactly the order WriteRecord puts them. SetLoadData and GetSaveData are the Lua side and share
 * their part names.
 */
#include "networklib/network_player_data_manager.h"

#include "networklib/network_serialization_helper.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_event.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <cstring>

namespace
{

// Width of the changed-parts flags for both writer and reader. It holds the whole uint8_t mask,
// and changing it on one side alone would break the format.
constexpr int32_t kFlagsBits = 8;

// The parts of a save table, by key.
enum class Part
{
    None,
    Unlocks,
    Ascension,
    Cosmetics,
    HeartLevels,
    CharacterCreator,
};

// Maps a save-table key to its part; an unknown key gives None, which the callers skip.
Part PartOfKey(lua_State* L, int index)
{
    // The type is tested with lua_type because lua_tostring turns a number key into a string in
    // place, which would confuse the lua_next traversal the key belongs to. A number key is
    // therefore None.
    if (lua_type(L, index) != LUA_TSTRING)
        return Part::None;
    const char* key = lua_tostring(L, index);
    // The names must stay equal to the fields GetSaveData writes, or a saved part would no longer
    // be found on loading. The comparison is exact, including upper and lower case.
    static const struct
    {
        const char* name;
        Part part;
    } kParts[] = {{"Unlocks", Part::Unlocks},
                  {"Ascension", Part::Ascension},
                  {"Cosmetics", Part::Cosmetics},
                  {"HeartLevels", Part::HeartLevels},
                  {"CharacterCreator", Part::CharacterCreator}};
    for (const auto& entry : kParts)
        if (std::strcmp(key, entry.name) == 0)
            return entry.part;
    return Part::None;
}

// Raises for what a load would raise for, before anything is changed; builds nothing in C++.
void CheckSaveTable(lua_State* L, int index)
{
    // The nil key starts the traversal. From here on each push shifts relative indices, so the
    // caller must pass an absolute index.
    lua_pushnil(L);
    while (lua_next(L, index) != 0)
    {
        ProgressionLua::CheckStringKey(L, -2, "A player-data key");
        // A value that is no table is passed over, just as SetLoadData passes over it later.
        if (lua_istable(L, -1))
        {
            switch (PartOfKey(L, -2))
            {
            // Unlocks and cosmetics are both held by an UnlockManager, so one check serves both.
            case Part::Unlocks:
            case Part::Cosmetics:
                UnlockManager::CheckLuaForm(L, -1);
                break;
            case Part::Ascension:
                AscensionLevelManager::CheckLuaForm(L, -1);
                break;
            case Part::HeartLevels:
                HeartLevelManager::CheckLuaForm(L, -1);
                break;
            case Part::CharacterCreator:
            case Part::None:
                break;
            }
        }
        // Takes off the value only; the key stays on the stack because lua_next needs it to find
        // the next pair.
        lua_pop(L, 1);
    }
}

} // namespace

// Each part is built with true for a remote player, the same value ReadRecord gives the fresh
// parts it later moves into such a record.
NetworkPlayerDataManager::PlayerData::PlayerData(bool isLocal, ClientID owner)
    : m_unlocks(!isLocal), m_cosmetics(!isLocal), m_ascension(!isLocal), m_heartLevels(!isLocal),
      m_characterCreator(!isLocal), m_isLocal(isLocal), m_owner(owner)
{
}

bool NetworkPlayerDataManager::PlayerData::IsValid() const
{
    // A remote record never receives the cosmetics: its four sent parts are all there is to wait for.
    return m_unlocks.IsValid() && m_ascension.IsValid() && m_heartLevels.IsValid() && m_characterCreator.IsValid() &&
           (!m_isLocal || m_cosmetics.IsValid());
}

// The pointers lead into this record and end with it. Cosmetics are left out, so code that marks
// everything returned here as dirty never causes them to be sent.
std::array<ProgressionRecord*, 4> NetworkPlayerDataManager::PlayerData::SentParts()
{
    return {&m_unlocks, &m_ascension, &m_heartLevels, &m_characterCreator};
}

// Collects the flags without clearing anything. With unlocks and heart levels dirty the result is
// 0x01 | 0x08 = 0x09. Cosmetics have no bit, so a change to them alone leaves the mask at 0 and
// sends nothing.
uint8_t NetworkPlayerDataManager::PlayerData::DirtyMask() const
{
    uint8_t mask = 0;
    if (m_unlocks.IsDirty())
        mask |= kUnlocksChanged;
    if (m_ascension.IsDirty())
        mask |= kAscensionChanged;
    if (m_heartLevels.IsDirty())
        mask |= kHeartLevelsChanged;
    if (m_characterCreator.IsDirty())
        mask |= kCharacterCreatorChanged;
    return mask;
}

// The registry is held as a plain pointer and not owned, so it must outlive this manager. The
// synced categories are the filter WriteRecord passes when it saves the unlocks.
NetworkPlayerDataManager::NetworkPlayerDataManager(std::weak_ptr<ProgressionDataClient> client,
                                                   std::shared_ptr<NetLogger> logger,
                                                   std::shared_ptr<NetworkScripts> scripts,
                                                   const NetworkStringRegistry* registry)
    : m_client(std::move(client)), m_logger(std::move(logger)), m_scripts(std::move(scripts)), m_registry(registry),
      m_syncedCategories{"FLAG", "LOCATION", "POWER", "REGION", "WEAPON_TYPE"}
{
}

// Uses find rather than the subscript operator, which would insert a null record for an unknown
// player. The records sit behind unique_ptr, so a pointer returned here stays good until that
// player's record is erased.
NetworkPlayerDataManager::PlayerData* NetworkPlayerDataManager::Find(PlayerID id)
{
    auto found = m_playerData.find(id);
    return found != m_playerData.end() ? found->second.get() : nullptr;
}

const NetworkPlayerDataManager::PlayerData* NetworkPlayerDataManager::Find(PlayerID id) const
{
    auto found = m_playerData.find(id);
    return found != m_playerData.end() ? found->second.get() : nullptr;
}

const NetworkPlayerDataManager::PlayerData* NetworkPlayerDataManager::GetPlayerData(PlayerID id) const
{
    return Find(id);
}

// The callback pushes the script's arguments in order and returns how many there are: player,
// fromNetwork and flags.
void NetworkPlayerDataManager::CallChanged(PlayerID id, bool fromNetwork, uint8_t flags)
{
    CallNetworkScript(m_scripts.get(), "OnNetworkPlayerDataChanged",
                      [&](lua_State* L)
                      {
                          lua_pushinteger(L, lua_Integer(id));
                          lua_pushboolean(L, fromNetwork);
                          lua_pushinteger(L, flags);
                          return 3;
                      });
}

void NetworkPlayerDataManager::HandleNetEvent(const NetEvent& event)
{
    // The client is held for the whole event. Once it is gone no event is handled and the records
    // stay as they are.
    std::shared_ptr<ProgressionDataClient> client = m_client.lock();
    if (client == nullptr)
        return;
    switch (event.mType)
    {
    case NetEventType_PlayerAdded:
    {
        const PlayerID id = event.GetPlayerID();
        // A second add for the same player is refused and the record already held is kept.
        if (!ZARN_NET_ASSERT_MSG(m_playerData.find(id) == m_playerData.end(),
                                 "m_playerData.find(ev.GetPlayerID()) == m_playerData.end()"))
            return;
        // Whether the player is local and which client owns it are settled here for good: both are
        // const in the record.
        m_playerData.emplace(id, std::make_unique<PlayerData>(client->IsLocalPlayer(id), event.GetClientID()));
        break;
    }
    case NetEventType_ClientAdded:
        // The machine that joined has none of this machine's data yet: what is known is sent again.
        for (auto& [id, record] : m_playerData)
            if (record->m_isLocal && record->IsValid())
                for (ProgressionRecord* part : record->SentParts())
                    part->MarkDirty();
        break;
    case NetEventType_PlayerDataUpdated:
    {
        const PlayerID id = event.GetPlayerID();
        PlayerData* record = Find(id);
        // A local record is the source of its own data, so an update that comes back for it must
        // not overwrite it.
        if (record == nullptr || record->m_isLocal)
            return;
        // Only the machine the player belongs to speaks for its data.
        if (event.GetClientID() != record->m_owner)
        {
            m_logger->Log("[PlayerData] Ignoring data of player %u from client %u, which does not own it.",
                          unsigned(id), unsigned(event.GetClientID()));
            return;
        }
        const std::vector<uint8_t>& data = event.GetData();
        // The blob layer hands over no bytes for a player whose machine has sent nothing yet and for a blob that
        // is gone: no record to read, the one held stays.
        uint8_t flags = 0;
        // The flags stay 0 when there is nothing to read.
        if (!data.empty())
        {
            zarn::StdVectorStream stream(data);
            zarn::BitStreamReader reader(stream);
            flags = ReadRecord(*record, reader, data.size());
        }
        // The scripts are called even when nothing was replaced: flags of 0 with fromNetwork true
        // are what they get after empty data or a failed read.
        CallChanged(id, true, flags);
        break;
    }
    case NetEventType_PlayerRemoved:
        // Pointers obtained earlier from GetPlayerData or GetCharacterCreatorData for this player
        // end here.
        m_playerData.erase(event.GetPlayerID());
        break;
    default:
        break;
    }
}

// Writes all four parts whatever the flags say; the flags only tell the receiver which of them
// changed. Nothing is put between the parts here to mark where one ends, so a part added or moved
// must be added or moved in ReadRecord too.
void NetworkPlayerDataManager::WriteRecord(PlayerData& record, zarn::BitStreamWriter& writer, uint8_t flags) const
{
    record.m_unlocks.OnSave(writer, m_registry, &m_syncedCategories);
    record.m_ascension.OnSave(writer, m_registry);
    record.m_heartLevels.OnSave(writer, m_registry);
    record.m_characterCreator.OnSave(writer);
    writer.WriteUInt32(flags, kFlagsBits);
    // Pushes out the last, partly filled byte; without it the end of the flags could be missing
    // from the buffer.
    writer.Flush();
}

uint8_t NetworkPlayerDataManager::ReadRecord(PlayerData& record, zarn::BitStreamReader& reader, size_t dataSize) const
{
    UnlockManager unlocks(true);
    AscensionLevelManager ascension(true);
    HeartLevelManager heartLevels(true);
    CharacterCreatorData characterCreator(true);
    // Each OnLoad continues at the bit where the one before it stopped, so the order is fixed, and
    // the || chain stops at the first part that fails.
    if (!unlocks.OnLoad(reader, m_logger, m_registry) || !ascension.OnLoad(reader, m_logger, m_registry) ||
        !heartLevels.OnLoad(reader, m_logger, m_registry) || !characterCreator.OnLoad(reader, m_logger))
        return 0;
    uint32_t flags = 0;
    // The flags are read before anything is moved, so data cut off just before them still leaves
    // the old record whole.
    if (!reader.ReadUInt32(flags, kFlagsBits))
    {
        ProgressionWire::Fail(m_logger.get(), __FILE__, __LINE__, "dataChangedFlags");
        return 0;
    }
    record.m_unlocks = std::move(unlocks);
    record.m_ascension = std::move(ascension);
    record.m_heartLevels = std::move(heartLevels);
    record.m_characterCreator = std::move(characterCreator);
    record.m_dataSize = int32_t(dataSize);
    // Only 8 bits were read, so the narrowing loses nothing.
    return uint8_t(flags);
}

void NetworkPlayerDataManager::Update()
{
    std::shared_ptr<ProgressionDataClient> client = m_client.lock();
    if (client == nullptr)
        return;
    for (auto& [id, record] : m_playerData)
    {
        if (!record->m_isLocal)
            continue;
        // The mask is taken before WriteRecord, which clears the dirty flags it is built from. If
        // only heart levels changed, the mask is 0x08, yet all four parts go out.
        const uint8_t mask = record->DirtyMask();
        if (mask == 0)
            continue;
        // The buffer is a member so that its storage serves again for the next record and the next
        // frame.
        m_sendBuffer.clear();
        {
            // The block ends the writer and the stream before the finished buffer is measured and
            // handed on.
            zarn::StdVectorStream stream(m_sendBuffer);
            zarn::BitStreamWriter writer(stream);
            WriteRecord(*record, writer, mask);
        }
        record->m_dataSize = int32_t(m_sendBuffer.size());
        client->SetLocalPlayerData(id, m_sendBuffer, nullptr);
        // The script runs after the send. A part it dirties again on this record waits for the
        // next Update, because this record's mask has already been used.
        CallChanged(id, false, mask);
    }
}

void NetworkPlayerDataManager::SetLoadData(PlayerID id, lua_State* L, int index)
{
    PlayerData* record = Find(id);
    if (record == nullptr)
    {
        m_logger->Log("Trying to Load PlayerData for a player that wasn't added yet.");
        return;
    }
    // Made absolute before anything is pushed: with the save table on top at position 3, -1
    // becomes 3, whereas after the lua_pushnil below -1 would name the nil.
    index = lua_absindex(L, index);
    if (lua_istable(L, index))
    {
        // A separate first pass over the whole table, so that an error raised for a late entry
        // cannot leave the earlier parts already replaced.
        CheckSaveTable(L, index);
        lua_pushnil(L);
        while (lua_next(L, index) != 0)
        {
            if (lua_istable(L, -1))
            {
                switch (PartOfKey(L, -2))
                {
                case Part::Unlocks:
                    // The value lies on top of the stack, so -1 names the part's own table.
                    record->m_unlocks.SetFromLua(L, -1);
                    break;
                case Part::Ascension:
                    record->m_ascension.SetFromLua(L, -1);
                    break;
                case Part::Cosmetics:
                    record->m_cosmetics.SetFromLua(L, -1);
                    break;
                case Part::HeartLevels:
                    record->m_heartLevels.SetFromLua(L, -1);
                    break;
                case Part::CharacterCreator:
                    record->m_characterCreator.SetFromLua(L, -1);
                    break;
                case Part::None:
                    break;
                }
            }
            lua_pop(L, 1);
        }
    }
    // Cosmetics are marked apart because SentParts leaves them out: they need to be valid for a
    // local record to count as valid, but have nothing to send. This also runs when the argument
    // is no table, so a player without a save becomes valid with what the parts hold.
    record->m_cosmetics.MarkValid();
    // Loaded data is new to the peers: the next update sends it.
    for (ProgressionRecord* part : record->SentParts())
    {
        part->MarkValid();
        part->MarkDirty();
    }
    // The scripts hear 0xFF now. For a local record the next Update reports again, with the four
    // sent parts' flags: 0x01 | 0x02 | 0x08 | 0x10 = 0x1B.
    CallChanged(id, false, kEverythingLoaded);
}

int NetworkPlayerDataManager::GetSaveData(PlayerID id, lua_State* L) const
{
    const PlayerData* record = Find(id);
    if (record == nullptr)
        return 0;
    // Room for the five named fields. Each PushAllToLua below leaves its table on top, and
    // lua_setfield pops it into the save table, which is then at -2.
    lua_createtable(L, 0, 5);
    record->m_unlocks.PushAllToLua(L);
    lua_setfield(L, -2, "Unlocks");
    record->m_ascension.PushAllToLua(L);
    lua_setfield(L, -2, "Ascension");
    record->m_cosmetics.PushAllToLua(L);
    lua_setfield(L, -2, "Cosmetics");
    record->m_heartLevels.PushAllToLua(L);
    lua_setfield(L, -2, "HeartLevels");
    record->m_characterCreator.PushAllToLua(L);
    lua_setfield(L, -2, "CharacterCreator");
    return 1;
}

// An unknown player counts as not valid.
bool NetworkPlayerDataManager::IsValid(PlayerID id) const
{
    const PlayerData* record = Find(id);
    return record != nullptr && record->IsValid();
}

// True as well when there are no records at all, since only a record that is not valid makes it
// false.
bool NetworkPlayerDataManager::IsValidForAllPlayers() const
{
    for (const auto& [id, record] : m_playerData)
        if (!record->IsValid())
            return false;
    return true;
}

// Bytes of the record last sent or last read successfully; 0 for an unknown player or one with no
// data yet.
int32_t NetworkPlayerDataManager::GetSize(PlayerID id) const
{
    const PlayerData* record = Find(id);
    return record != nullptr ? record->m_dataSize : 0;
}

// Gives direct access to the part inside the record, or null for an unknown player. The pointer
// must not be kept beyond the player's removal.
CharacterCreatorData* NetworkPlayerDataManager::GetCharacterCreatorData(PlayerID id)
{
    PlayerData* record = Find(id);
    return record != nullptr ? &record->m_characterCreator : nullptr;
}

void NetworkPlayerDataManager::ResetUnlocks(PlayerID id, const std::string* category)
{
    if (PlayerData* record = Find(id))
        record->m_unlocks.Reset(category);
}

// Does nothing for an unknown player and does not ask whether the record is local. Update sends
// local records only; what is set on a remote one lasts until the owner's next data replaces it.
void NetworkPlayerDataManager::SetIsUnlocked(PlayerID id, const std::string& category, const std::string& item,
                                             bool unlocked)
{
    if (PlayerData* record = Find(id))
        record->m_unlocks.SetIsUnlocked(category, item, unlocked);
}

bool NetworkPlayerDataManager::IsUnlocked(PlayerID id, const std::string& category, const std::string& item) const
{
    const PlayerData* record = Find(id);
    return record != nullptr && record->m_unlocks.IsUnlocked(category, item);
}

// Returns the number of Lua results, so an unknown player gives 0 with nothing pushed.
int NetworkPlayerDataManager::GetAllUnlocked(PlayerID id, const std::string& category, lua_State* L) const
{
    const PlayerData* record = Find(id);
    return record != nullptr ? record->m_unlocks.GetAllUnlocked(L, category) : 0;
}

void NetworkPlayerDataManager::ResetCosmetics(PlayerID id)
{
    // Passes a null category, which is to say that no single category is named.
    if (PlayerData* record = Find(id))
        record->m_cosmetics.Reset(nullptr);
}

// The change stays on this machine: cosmetics are neither in the dirty mask nor in the written
// record.
void NetworkPlayerDataManager::SetCosmeticIsUnlocked(PlayerID id, const std::string& category, const std::string& item,
                                                     bool unlocked)
{
    if (PlayerData* record = Find(id))
        record->m_cosmetics.SetIsUnlocked(category, item, unlocked);
}

bool NetworkPlayerDataManager::IsCosmeticUnlocked(PlayerID id, const std::string& category,
                                                  const std::string& item) const
{
    const PlayerData* record = Find(id);
    return record != nullptr && record->m_cosmetics.IsUnlocked(category, item);
}

int NetworkPlayerDataManager::GetAllUnlockedCosmetics(PlayerID id, const std::string& category, lua_State* L) const
{
    const PlayerData* record = Find(id);
    return record != nullptr ? record->m_cosmetics.GetAllUnlocked(L, category) : 0;
}

void NetworkPlayerDataManager::ResetAscension(PlayerID id)
{
    if (PlayerData* record = Find(id))
        record->m_ascension.Reset();
}

void NetworkPlayerDataManager::SetAscensionLevelCompleted(PlayerID id, const std::string& location,
                                                          const std::string& weapon, int32_t level)
{
    if (PlayerData* record = Find(id))
        record->m_ascension.SetAscensionLevelCompleted(location, weapon, level);
}

// The 0 for an unknown player is an ordinary number to the caller; IsValid tells whether a record
// with data stands behind it.
int32_t NetworkPlayerDataManager::GetCompletedAscensionLevel(PlayerID id, const std::string& location,
                                                             const std::string& weapon) const
{
    const PlayerData* record = Find(id);
    return record != nullptr ? record->m_ascension.GetCompletedAscensionLevel(location, weapon) : 0;
}

// Pushes the same table that GetSaveData stores under "Ascension", or nothing for an unknown
// player.
int NetworkPlayerDataManager::GetAllAscensionData(PlayerID id, lua_State* L) const
{
    const PlayerData* record = Find(id);
    return record != nullptr ? record->m_ascension.PushAllToLua(L) : 0;
}

void NetworkPlayerDataManager::ResetHeartLevels(PlayerID id)
{
    if (PlayerData* record = Find(id))
        record->m_heartLevels.Reset();
}

void NetworkPlayerDataManager::SetHeartLevel(PlayerID id, const std::string& region, int32_t index, int32_t level)
{
    if (PlayerData* record = Find(id))
        record->m_heartLevels.SetHeartLevel(region, index, level);
}

// Gives 0 for an unknown player.
int32_t NetworkPlayerDataManager::GetHeartLevel(PlayerID id, const std::string& region, int32_t index) const
{
    const PlayerData* record = Find(id);
    return record != nullptr ? record->m_heartLevels.GetHeartLevel(region, index) : 0;
}

// Pushes the same table that GetSaveData stores under "HeartLevels", or nothing for an unknown
// player.
int NetworkPlayerDataManager::GetAllHeartLevelData(PlayerID id, lua_State* L) const
{
    const PlayerData* record = Find(id);
    return record != nullptr ? record->m_heartLevels.PushAllToLua(L) : 0;
}
