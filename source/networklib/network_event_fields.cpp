#include "networklib/network_event_fields.h"

#include "networklib/network_lua_table.h"
#include "networklib/network_serialization_helper.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/network_entity_manager.h"
#include "simlib/sim_log.h"
#include "simlib/simulation.h"
#include "util/logger.h"
#include "zarn_sys/bit_stream.h"

#include <algorithm>
#include <cmath>

namespace NetworkEventFields
{

bool ReadString(zarn::BitStreamReader& reader, std::string& out)
{
    return NetworkSerializationHelper::DeserializeString(reader, out, nullptr, false) &&
           out.size() <= kMaxStringLength;
}

bool ReadFiniteFloat(zarn::BitStreamReader& reader, float& out)
{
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
    return deepest + 1;
}

std::unique_ptr<NetworkLuaTable> ReadTable(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    // The table loader counts levels up to its own limit; starting it that many levels down holds a peer's table
    // to the shallower limit without a second walk.
    return NetworkLuaTable::Load(reader, logger, NetworkLuaTable::kMaxDepth - kMaxPeerTableDepth + 1);
}

int64_t TruncateNumber(lua_Number value, int64_t min, int64_t max)
{
    if (std::isnan(value))
        return std::clamp<int64_t>(0, min, max);
    if (value <= lua_Number(min))
        return min;
    if (value >= lua_Number(max))
        return max;
    return int64_t(value);
}

int64_t ClampField(const char* what, int64_t value, int64_t min, int64_t max)
{
    if (value >= min && value <= max)
        return value;
    const int64_t held = std::clamp(value, min, max);
    SimLog(LogLevel_Warning, LogChannel_Network, "%s %lld limited to %lld", what, static_cast<long long>(value),
           static_cast<long long>(held));
    return held;
}

float ClampFloat(float value, float min, float max)
{
    if (std::isnan(value))
        return min;
    return std::clamp(value, min, max);
}

cEntity* FindNetworkEntity(const cSimulation& simulation, EntityID id)
{
    const cNetworkEntityManager* network = simulation.GetNetworkEntityManager();
    const cEntityManager* entities = simulation.GetEntityManager();
    if (!id.IsValid() || network == nullptr || entities == nullptr)
        return nullptr;
    const uint32_t guid = network->FindGUID(id.Value());
    return guid != 0xFFFFFFFFu ? entities->FindEntity(guid) : nullptr;
}

uint32_t FindNetworkGUID(const cSimulation& simulation, EntityID id)
{
    const cEntity* entity = FindNetworkEntity(simulation, id);
    return entity != nullptr ? entity->GetGUID() : 0;
}

void PushEntityTable(lua_State* L, uint32_t guid)
{
    if (lua_getglobal(L, "Ents") != LUA_TTABLE)
    {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, -1, lua_Integer(guid));
    lua_remove(L, -2);
}

} // namespace NetworkEventFields
