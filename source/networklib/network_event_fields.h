#pragma once
// What the effect and combat events and their attack record share on both ends: reading a peer's strings,
// floats and tables with the limits a script's values were held to, holding a script's numbers to the width of
// their fields with a warning, and finding the entity an EntityID names on this machine.

#include "zarn_net/entity/entity_id.h"

#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <string>

class cEntity;
class cSimulation;
class NetLogger;
class NetworkLuaTable;

namespace zarn
{
class BitStreamReader;
} // namespace zarn

namespace NetworkEventFields
{

// Event strings travel with at most this many characters.
constexpr uint32_t kMaxStringLength = 48;
// A table from a peer nests at most this deep; a deeper one is refused as a whole.
constexpr int kMaxPeerTableDepth = 8;

// A string as the string codec wrote it; false when it cannot be read or its text is longer than a sender may
// send.
bool ReadString(zarn::BitStreamReader& reader, std::string& out);
// A 32-bit float; false when it cannot be read or is not finite.
bool ReadFiniteFloat(zarn::BitStreamReader& reader, float& out);
// A parameter table; none when it cannot be read or nests deeper than kMaxPeerTableDepth.
std::unique_ptr<NetworkLuaTable> ReadTable(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger);
// The levels of a table: 1 for one without tables inside.
int TableDepth(const NetworkLuaTable& table);

// A script's number toward zero into [min, max]; NaN gives 0 clamped.
int64_t TruncateNumber(lua_Number value, int64_t min, int64_t max);
// A float held to [min, max]; NaN becomes min.
float ClampFloat(float value, float min, float max);

// The GUID of the entity that the simulation's replicated-entity manager knows by the EntityID; 0 for the
// invalid id, without a manager, or when no live entity carries it.
uint32_t FindNetworkGUID(const cSimulation& simulation, EntityID id);
// Pushes the entity's table from the Lua global "Ents" by GUID (nil when it has none).
void PushEntityTable(lua_State* L, uint32_t guid);
// The simulation's tick count that handlers' warnings begin with; 0 without a simulation.
uint32_t TickOf(const cSimulation* simulation);

// Fields of the table on the stack top.
inline void SetNumberField(lua_State* L, const char* key, double value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}
inline void SetIntegerField(lua_State* L, const char* key, lua_Integer value)
{
    lua_pushinteger(L, value);
    lua_setfield(L, -2, key);
}
inline void SetBoolField(lua_State* L, const char* key, bool value)
{
    lua_pushboolean(L, value ? 1 : 0);
    lua_setfield(L, -2, key);
}
inline void SetStringField(lua_State* L, const char* key, const std::string& value)
{
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, key);
}

} // namespace NetworkEventFields
