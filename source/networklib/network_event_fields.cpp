/*
 * Reads a peer's values under limits, forces script numbers into a given range, and leads from an
 * EntityID to its Lua table in two steps: FindNetworkGUID gives the GUID, by which PushEntityTable
 * then indexes Ents. The functions keep no state between calls; bad input shows in the result.
 */
#include "networklib/network_event_fields.h"

#include "networklib/network_lua_table.h"
#include "networklib/network_serialization_helper.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/network_entity_manager.h"
#include "simlib/sim_log.h"
#include "simlib/simulation.h"
#include "util/logger.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_sys/bit_stream.h"

#include <algorithm>
#include <cmath>

namespace NetworkEventFields
{

bool ReadString(zarn::BitStreamReader& reader, std::string& out)
{
    return NetworkSerializationHelper::DeserializeString(reader, out, nullptr, false, kMaxStringLength);
}

bool ReadFiniteFloat(zarn::BitStreamReader& reader, float& out)
{
    // On a refused NaN or infinity, out already holds that value, so callers may use it only after
    // true.
    return reader.ReadFloat(out) && std::isfinite(out);
}

int TableDepth(const NetworkLuaTable& table)
{
    int deepest = 0;
    const auto visit = [&deepest](const NetworkLuaTableValue* value)
    {
        if (value != nullptr && value->GetType() == NetworkLuaTableValueType_Table)
        {
            const auto* inner = static_cast<const NetworkLuaTableTableValue*>(value);
            if (inner->m_value != nullptr)
                deepest = std::max(deepest, TableDepth(*inner->m_value));
        }
    };
    for (const auto& [key, value] : table.GetStringValues())
        visit(value.get());
    for (const auto& [key, value] : table.GetIntValues())
        visit(value.get());
    visit(table.GetTopLevelValue());
    // A table without inner ones gives 0 + 1 = 1; one holding a table that holds another gives 3.
    // ReadTable thus keeps depth 8 and drops depth 9.
    return deepest + 1;
}

std::unique_ptr<NetworkLuaTable> ReadTable(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    // Read to the end under the table's own limits first, so that the reader stands after the table either way.
    std::unique_ptr<NetworkLuaTable> table = NetworkLuaTable::Load(reader, logger);
    if (table != nullptr && TableDepth(*table) > kMaxPeerTableDepth)
    {
        if (logger != nullptr)
            logger->Log("A peer's table nests deeper than %d levels and is dropped", kMaxPeerTableDepth);
        table.reset();
    }
    return table;
}

int64_t TruncateNumber(lua_Number value, int64_t min, int64_t max)
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value))
        return std::clamp<int64_t>(0, min, max);
    // The bounds are tested before the cast because converting a double outside int64_t's range is
    // undefined. With bounds 0 and 255, 300.7 gives 255, -3 gives 0 and 41.9 is cast to 41.
    if (value <= lua_Number(min))
        return min;
    if (value >= lua_Number(max))
        return max;
    return int64_t(value);
}

float ClampFloat(float value, float min, float max)
{
    // std::clamp would hand NaN back unchanged, as it compares false with both bounds.
    if (std::isnan(value))
        return min;
    return std::clamp(value, min, max);
}

uint32_t FindNetworkGUID(const cSimulation& simulation, EntityID id)
{
    const cNetworkEntityManager* network = simulation.GetNetworkEntityManager();
    const cEntity* entity = network != nullptr && id.IsValid() ? network->GetEntity(id) : nullptr;
    return entity != nullptr ? entity->GetGUID() : 0;
}

void PushEntityTable(lua_State* L, uint32_t guid)
{
    // Read raw: a handler's arguments are pushed where an error would unwind C++ frames.
    lua_pushglobaltable(L);
    lua_pushliteral(L, "Ents");
    const bool table = lua_rawget(L, -2) == LUA_TTABLE;
    lua_remove(L, -2);
    if (!table)
    {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, -1, lua_Integer(guid));
    // Takes Ents out from under the fetched value, so that either path leaves exactly one new
    // value on the stack.
    lua_remove(L, -2);
}

uint32_t TickOf(const cSimulation* simulation)
{
    return simulation != nullptr ? simulation->GetTick() : 0;
}

} // namespace NetworkEventFields
