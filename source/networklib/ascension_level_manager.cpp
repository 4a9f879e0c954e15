/*
 * Keeps a two-level map of completed levels and carries it between the game, Lua saves and the
 * network. A local record is changed by the setters or a Lua save and written to the bit stream; a
 * remote one ignores those calls and takes its contents only from the stream. Both loaders build a
 * separate map and replace the current one only at the end, so rejected input leaves the earlier
 * levels and flags alone. The writer and reader must handle the same fields in the same order and
 * widths, since the stream is not self-describing.
 */
#include "networklib/ascension_level_manager.h"

#include "networklib/network_serialization_helper.h"
#include "simlib/lua_args.h"
#include "zarn_sys/bit_stream.h"

#include <algorithm>

namespace
{

constexpr uint32_t kMaxNameLength = 48;
// These widths are shared by OnSave and OnLoad; changing one alters the wire format for both ends.
constexpr int32_t kLocationCountBits = 8;
constexpr int32_t kWeaponCountBits = 5;
constexpr int32_t kLevelBits = 5;
// Follows from kLevelBits: 5 signed bits span -16 to 15. Widening the field to 6 bits would make
// this pair -32 and 31.
constexpr int32_t kMinLevel = -16;
constexpr int32_t kMaxLevel = 15;

} // namespace

void AscensionLevelManager::SetAscensionLevelCompleted(const std::string& location, const std::string& weapon,
                                                       int32_t level)
{
    if (m_isRemote)
        return;
    // Creates the location and weapon entries as needed. The level is kept unclamped: a level of
    // 20 stays 20 here and in the Lua form, but is sent as 15.
    m_locations[location][weapon] = level;
    MarkChanged();
}

// Uses find rather than the index operator, which would insert missing names. A stored level of -1
// cannot be told apart from a missing one.
int32_t AscensionLevelManager::GetCompletedAscensionLevel(const std::string& location, const std::string& weapon) const
{
    auto found = m_locations.find(location);
    if (found == m_locations.end())
        return -1;
    auto level = found->second.find(weapon);
    return level != found->second.end() ? level->second : -1;
}

void AscensionLevelManager::Reset()
{
    if (m_isRemote)
        return;
    m_locations.clear();
    MarkChanged();
}

// Leaves one new table on the Lua stack. Names are pushed with their length, so embedded NULs
// survive.
int AscensionLevelManager::PushAllToLua(lua_State* L) const
{
    lua_createtable(L, 0, int(m_locations.size()));
    for (const auto& [location, weapons] : m_locations)
    {
        lua_pushlstring(L, location.data(), location.size());
        lua_createtable(L, 0, int(weapons.size()));
        for (const auto& [weapon, level] : weapons)
        {
            lua_pushlstring(L, weapon.data(), weapon.size());
            lua_pushinteger(L, level);
            lua_rawset(L, -3);
        }
        // The stack holds the outer table, the location name and its finished weapon table, so the
        // outer table is at -3. The call pops name and table, leaving the outer table on top for
        // the next location.
        lua_rawset(L, -3);
    }
    return 1;
}

bool AscensionLevelManager::CheckLuaForm(lua_State* L, int index)
{
    return ProgressionLua::CheckNestedForm(L, index, "An ascension location",
                                           [](lua_State* state)
                                           {
                                               // The callback finds the level at -1 and the weapon
                                               // key at -2. Lua's number check also accepts a
                                               // string that converts to a number.
                                               luaL_checknumber(state, -1);
                                               ProgressionLua::CheckStringKey(state, -2, "An ascension weapon");
                                           });
}

void AscensionLevelManager::SetFromLua(lua_State* L, int index)
{
    // The form check can raise a Lua error, which may jump out without running destructors, so it
    // comes before the map is built.
    if (m_isRemote || !lua_istable(L, index) || !CheckLuaForm(L, index))
        return;
    Locations loaded;
    ProgressionLua::ForEachNestedEntry(L, index,
                                       [&](const std::string& location)
                                       {
                                           // A location comes into being with its first weapon, so
                                           // one with an empty table is dropped. If two keys
                                           // convert to the same text, the last one visited wins.
                                           loaded[location][ProgressionLua::ToString(L, -2)] =
                                               LuaNumberToInt32(lua_tonumber(L, -1));
                                       });
    // MarkChanged is not called, unlike in the setters.
    m_locations = std::move(loaded);
    m_isValid = true;
}

void AscensionLevelManager::OnSave(zarn::BitStreamWriter& writer, const NetworkStringRegistry* registry)
{
    if (m_isRemote)
        return;
    // The count is capped before it is written because the reader expects exactly that many
    // entries. Maps iterate in key order, so of 300 locations the last 45 by name are left out.
    const uint32_t locationCount =
        std::min<uint32_t>(uint32_t(m_locations.size()), ProgressionWire::MaxCount(kLocationCountBits));
    writer.WriteUInt32(locationCount, kLocationCountBits);
    auto location = m_locations.begin();
    for (uint32_t l = 0; l < locationCount; ++l, ++location)
    {
        NetworkSerializationHelper::SerializeStdString(writer, location->first, registry, kMaxNameLength);
        const uint32_t weaponCount =
            std::min<uint32_t>(uint32_t(location->second.size()), ProgressionWire::MaxCount(kWeaponCountBits));
        writer.WriteUInt32(weaponCount, kWeaponCountBits);
        auto weapon = location->second.begin();
        for (uint32_t w = 0; w < weaponCount; ++w, ++weapon)
        {
            NetworkSerializationHelper::SerializeStdString(writer, weapon->first, registry, kMaxNameLength);
            writer.WriteInt32(std::clamp(weapon->second, kMinLevel, kMaxLevel), kLevelBits);
        }
    }
    // Cleared even when entries were left out or levels clamped, so what did not fit is not marked
    // as pending.
    m_isDirty = false;
}

bool AscensionLevelManager::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger,
                                   const NetworkStringRegistry* registry)
{
    // A local record returns before reading, so the stream position does not move.
    if (!m_isRemote)
        return false;
    NetLogger* log = logger.get();
    uint32_t locationCount = 0;
    if (!ProgressionWire::ReadCount(reader, kLocationCountBits, 1 + kWeaponCountBits, locationCount, log, __FILE__,
                                    __LINE__, "nrlocs"))
        return false;
    // A failure below drops this map, but the bits already read stay consumed.
    Locations loaded;
    for (uint32_t l = 0; l < locationCount; ++l)
    {
        std::string location;
        if (!NetworkSerializationHelper::DeserializeString(reader, location, registry, false))
            return ProgressionWire::Fail(log, __FILE__, __LINE__, "locname");
        uint32_t weaponCount = 0;
        if (!ProgressionWire::ReadCount(reader, kWeaponCountBits, 1 + kLevelBits, weaponCount, log, __FILE__, __LINE__,
                                        "nrweapons"))
            return false;
        for (uint32_t w = 0; w < weaponCount; ++w)
        {
            std::string weapon;
            if (!NetworkSerializationHelper::DeserializeString(reader, weapon, registry, false))
                return ProgressionWire::Fail(log, __FILE__, __LINE__, "weaponname");
            int32_t level = 0;
            if (!reader.ReadInt32(level, kLevelBits))
                return ProgressionWire::Fail(log, __FILE__, __LINE__, "level");
            // Repeated location names merge and a repeated weapon keeps the last level. A location
            // sent with no weapons leaves no entry.
            loaded[location][weapon] = level;
        }
    }
    m_locations = std::move(loaded);
    m_isValid = true;
    return true;
}
