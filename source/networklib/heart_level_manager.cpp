/*
 * Keeps levels in a map of maps, by region and then by index, and converts it to and from Lua
 * tables and a bit stream. Changes, Lua loads and OnSave act only on a local record, and OnLoad
 * only on a remote one. Both loading paths build a separate map and move it in at the end, so a
 * failed load leaves the old levels. OnSave and OnLoad must agree on the field order and widths.
 */
#include "networklib/heart_level_manager.h"

#include "networklib/network_serialization_helper.h"
#include "simlib/lua_args.h"
#include "zarn_sys/bit_stream.h"

#include <algorithm>

namespace
{

constexpr uint32_t kMaxNameLength = 48;
constexpr int32_t kRegionCountBits = 8;
constexpr int32_t kEntryCountBits = 4;
constexpr int32_t kIndexBits = 2;
constexpr int32_t kLevelBits = 4;

// With 2 bits, indices 0 to 3 pass and -1 or 4 do not. OnSave uses this test both for counting and
// for writing, which keeps the count equal to the entries that follow it.
bool Sendable(int32_t index) { return index >= 0 && uint32_t(index) <= ProgressionWire::MaxCount(kIndexBits); }

} // namespace

void HeartLevelManager::SetHeartLevel(const std::string& region, int32_t index, int32_t level)
{
    if (m_isRemote)
        return;
    // Creates the region and the index when they are missing. The record is marked changed even
    // when the level is the same as before.
    m_regions[region][index] = level;
    MarkChanged();
}

// The lookup uses find, so asking for an unknown region adds nothing. A stored level of 0 and a
// missing one give the same answer.
int32_t HeartLevelManager::GetHeartLevel(const std::string& region, int32_t index) const
{
    auto found = m_regions.find(region);
    if (found == m_regions.end())
        return 0;
    auto level = found->second.find(index);
    return level != found->second.end() ? level->second : 0;
}

void HeartLevelManager::Reset()
{
    if (m_isRemote)
        return;
    m_regions.clear();
    MarkChanged();
}

int HeartLevelManager::PushAllToLua(lua_State* L) const
{
    lua_createtable(L, 0, int(m_regions.size()));
    for (const auto& [region, entries] : m_regions)
    {
        lua_pushlstring(L, region.data(), region.size());
        lua_createtable(L, 0, int(entries.size()));
        for (const auto& [index, level] : entries)
        {
            lua_pushinteger(L, index);
            lua_pushinteger(L, level);
            lua_rawset(L, -3);
        }
        // The region name and its finished table are on top of the outer table here; lua_rawset
        // takes both and leaves the outer table for the next region.
        lua_rawset(L, -3);
    }
    return 1;
}

bool HeartLevelManager::CheckLuaForm(lua_State* L, int index)
{
    return ProgressionLua::CheckNestedForm(L, index, "A heart-level region",
                                           [](lua_State* state)
                                           {
                                               // luaL_checknumber also takes a string that reads as
                                               // a number, while the index test looks at the type
                                               // itself: a level "3" passes, an index "1" raises.
                                               luaL_checknumber(state, -1);
                                               if (lua_type(state, -2) != LUA_TNUMBER)
                                                   luaL_error(state, "A heart-level index must be a number, not %s",
                                                              luaL_typename(state, -2));
                                           });
}

void HeartLevelManager::SetFromLua(lua_State* L, int index)
{
    // CheckLuaForm may leave by a Lua error, so it runs before the new map is built and before the
    // record changes.
    if (m_isRemote || !lua_istable(L, index) || !CheckLuaForm(L, index))
        return;
    Regions loaded;
    ProgressionLua::ForEachNestedEntry(L, index,
                                       [&](const std::string& region)
                                       {
                                           // Indices that truncate to the same integer share one
                                           // entry: 1.2 and 1.7 both become 1, and the one visited
                                           // last stays.
                                           loaded[region][LuaNumberToInt32(lua_tonumber(L, -2))] =
                                               LuaNumberToInt32(lua_tonumber(L, -1));
                                       });
    m_regions = std::move(loaded);
    m_isValid = true;
}

void HeartLevelManager::OnSave(zarn::BitStreamWriter& writer, const NetworkStringRegistry* registry)
{
    if (m_isRemote)
        return;
    // Of 300 regions, 255 are written, in the map's sort order.
    const uint32_t regionCount =
        std::min<uint32_t>(uint32_t(m_regions.size()), ProgressionWire::MaxCount(kRegionCountBits));
    writer.WriteUInt32(regionCount, kRegionCountBits);
    auto region = m_regions.begin();
    for (uint32_t r = 0; r < regionCount; ++r, ++region)
    {
        NetworkSerializationHelper::SerializeStdString(writer, region->first, registry, kMaxNameLength);
        // The count precedes the entries in the stream, so it is taken in a pass of its own. Keys
        // are unique and only 0 to 3 count, so it is at most 4 and fits its 4 bits.
        const auto sendable = std::count_if(region->second.begin(), region->second.end(),
                                            [](const auto& entry) { return Sendable(entry.first); });
        writer.WriteUInt32(uint32_t(sendable), kEntryCountBits);
        for (const auto& [index, level] : region->second)
        {
            if (!Sendable(index))
                continue;
            writer.WriteUInt32(uint32_t(index), kIndexBits);
            // Clamped so that the level fits its field: 20 is sent as 15 and -2 as 0. The stored
            // level is not altered.
            writer.WriteUInt32(uint32_t(std::clamp<int32_t>(level, 0, ProgressionWire::MaxCount(kLevelBits))),
                               kLevelBits);
        }
    }
    m_isDirty = false;
}

bool HeartLevelManager::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger,
                               const NetworkStringRegistry* registry)
{
    if (!m_isRemote)
        return false;
    NetLogger* log = logger.get();
    uint32_t regionCount = 0;
    // The smallest region is one bit of name and its entry count, 1 + 4 = 5 bits.
    if (!ProgressionWire::ReadCount(reader, kRegionCountBits, 1 + kEntryCountBits, regionCount, log, __FILE__,
                                    __LINE__, "nrregions"))
        return false;
    Regions loaded;
    for (uint32_t r = 0; r < regionCount; ++r)
    {
        std::string region;
        if (!NetworkSerializationHelper::DeserializeString(reader, region, registry, false))
            return ProgressionWire::Fail(log, __FILE__, __LINE__, "regname");
        uint32_t entryCount = 0;
        if (!ProgressionWire::ReadCount(reader, kEntryCountBits, kIndexBits + kLevelBits, entryCount, log, __FILE__,
                                        __LINE__, "nrindices"))
            return false;
        for (uint32_t e = 0; e < entryCount; ++e)
        {
            uint32_t index = 0;
            if (!reader.ReadUInt32(index, kIndexBits))
                return ProgressionWire::Fail(log, __FILE__, __LINE__, "index");
            uint32_t level = 0;
            if (!reader.ReadUInt32(level, kLevelBits))
                return ProgressionWire::Fail(log, __FILE__, __LINE__, "level");
            // The region is created only here, so one sent with no entries does not appear in the
            // loaded map. If a region and index come twice, the later level wins.
            loaded[region][int32_t(index)] = int32_t(level);
        }
    }
    m_regions = std::move(loaded);
    m_isValid = true;
    return true;
}
