#pragma once
// One player's completed ascension levels: per location, per weapon, the level. Flags and rules as for
// UnlockManager. Network form: locations in 8 bits; per location its name, weapons in 5 bits; per weapon its
// name and the level in 5 signed bits (-16 to 15). Lua save form: { location = { weapon = level } }.

#include "networklib/progression_record.h"

#include <map>
#include <memory>
#include <string>

class NetLogger;
class NetworkStringRegistry;

namespace zarn
{
class BitStreamReader;
class BitStreamWriter;
} // namespace zarn

class AscensionLevelManager : public ProgressionRecord
{
public:
    using Locations = std::map<std::string, std::map<std::string, int32_t>>;

    explicit AscensionLevelManager(bool isRemote) : ProgressionRecord(isRemote) {}

    // Local only; replaces any earlier level, lower or higher.
    void SetAscensionLevelCompleted(const std::string& location, const std::string& weapon, int32_t level);
    // -1 when the location or the weapon is missing.
    int32_t GetCompletedAscensionLevel(const std::string& location, const std::string& weapon) const;
    void Reset();
    const Locations& GetLocations() const { return m_locations; }

    int PushAllToLua(lua_State* L) const;
    // Raises for a key that is no string or number and for a level that is no number; false when a location
    // value is not a table.
    static bool CheckLuaForm(lua_State* L, int index);
    // Levels truncated toward zero; valid, not dirty.
    void SetFromLua(lua_State* L, int index);

    // Local only. At most 255 locations and 31 weapons each are written, levels clamped to -16..15.
    void OnSave(zarn::BitStreamWriter& writer, const NetworkStringRegistry* registry);
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger,
                const NetworkStringRegistry* registry);

private:
    Locations m_locations;
};
