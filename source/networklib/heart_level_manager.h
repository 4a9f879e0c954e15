#pragma once
// One player's heart levels: per region, per small index, a level. Flags and rules as for UnlockManager.
// Network form: regions in 8 bits; per region its name, entries in 4 bits; per entry the index in 2 bits and
// the level in 4 bits. Lua save form: { region = { [index] = level } } with integer keys.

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

class HeartLevelManager : public ProgressionRecord
{
public:
    using Regions = std::map<std::string, std::map<int32_t, int32_t>>;

    explicit HeartLevelManager(bool isRemote) : ProgressionRecord(isRemote) {}

    void SetHeartLevel(const std::string& region, int32_t index, int32_t level);
    // 0 when the region or the index is missing.
    int32_t GetHeartLevel(const std::string& region, int32_t index) const;
    void Reset();
    const Regions& GetRegions() const { return m_regions; }

    int PushAllToLua(lua_State* L) const;
    // Raises for a region key that is no string or number and for an entry whose level or index is no number;
    // false when a region value is not a table.
    static bool CheckLuaForm(lua_State* L, int index);
    // Indices and levels truncated toward zero; valid, not dirty.
    void SetFromLua(lua_State* L, int index);

    // Local only. Entries whose index lies outside 0..3 stay on this machine (no index field holds them);
    // levels are clamped to 0..15.
    void OnSave(zarn::BitStreamWriter& writer, const NetworkStringRegistry* registry);
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger,
                const NetworkStringRegistry* registry);

private:
    Regions m_regions;
};
