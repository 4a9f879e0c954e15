// The Entity class's network side: control queries answered by the Network component, and the field writers
// and readers scripts use between a pass's start and end to replicate their own state.

#include "simlib/entity_lua_proxy.h"

#include "game/components/network_component.h"
#include "networklib/network_manager.h"
#include "networklib/network_serialization_helper.h"
#include "networklib/network_string_registry.h"
#include "simlib/entity.h"
#include "simlib/lua_args.h"
#include "simlib/lua_script_loading.h"
#include "simlib/network_entity_manager.h"
#include "simlib/simulation.h"
#include "util/logger.h"
#include "zarn_sys/bit_stream.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{

// Width of the entity ID field, used by both SerializeEntityID and DeserializeEntityID. Changing
// it alters the stream layout, so the writing and the reading build must agree on it; 24 bits
// carry 0 to 16777215.
constexpr int32_t kEntityIDBits = 24;
// The highest value of the 8-bit player field, kept for "no player". SerializePlayerID writes it
// for a negative ID and DeserializePlayerID turns it back into nil.
constexpr uint64_t kNoPlayer = 255;
// Given to the helper on the write side only; DeserializeString passes no such limit.
constexpr size_t kMaxSerializedString = 48;

// An integer as it is, or a number converted to an unsigned 64-bit value (from 2^63 up into the upper half).
uint64_t CheckUnsigned(lua_State* L, int index)
{
    // An integer keeps its bit pattern, so -1 becomes 2^64 - 1. Values from 2^63 up, which the
    // readers push as negative Lua integers, therefore survive being written again.
    if (lua_isinteger(L, index))
        return uint64_t(lua_tointeger(L, index));
    // A numeric string also lands here, since lua_isinteger is false for strings, and it is
    // limited to the precision of a double. Anything that is not convertible raises a Lua error.
    const lua_Number value = luaL_checknumber(L, index);
    // Written as a negated test so that NaN enters this branch too; it then fails the second
    // comparison and gives 0. A negative number is truncated and wrapped: -1.5 becomes -1, then
    // 2^64 - 1. The lower bound keeps the conversion to int64_t in range, where it would otherwise
    // be undefined, so -1e19 gives 0.
    if (!(value >= 0.0))
        return value > -9.2e18 ? uint64_t(int64_t(value)) : 0;
    // From 2^64 up, infinity included, the cast would be undefined, so the result saturates at the
    // largest value.
    if (value >= 18446744073709551616.0)
        return ~uint64_t(0);
    // The upper half is moved down by 2^63 so that it fits the signed conversion, and the offset
    // is added back as an integer. 2^63 + 2048 becomes 2048 and then 2^63 + 2048 again, with no
    // rounding.
    if (value >= 9223372036854775808.0)
        return uint64_t(int64_t(value - 9223372036854775808.0)) + (uint64_t(1) << 63);
    return uint64_t(value);
}

// A bit count the streams can carry; larger ones fail the same check as a count of 0.
int32_t CheckBits(lua_State* L, int index)
{
    const lua_Integer bits = luaL_checkinteger(L, index);
    // Clamping happens at full lua_Integer width, before the narrowing cast: 2^32 + 8 becomes 64,
    // where a cast alone would leave 8. Negative counts become 0, which the callers that assert
    // nrBits > 0 reject.
    return bits < 0 ? 0 : int32_t(std::min<lua_Integer>(bits, 64));
}

// The network manager's registry of the named type, null without a manager.
const NetworkStringRegistry* NamedStringRegistry(const char* name)
{
    // Callers hand a null registry on to the string helper as it is.
    if (gNetworkManager == nullptr)
        return nullptr;
    // The name is null when the script left the optional argument out, so the lookup has to cope
    // with that.
    return &gNetworkManager->GetStringRegistry(StringRegistryTypeFromName(name));
}

// Accepts null so that a method can pass Live(L) straight in and cover a stale entity and a
// missing component with one test.
cNetworkComponent* NetworkOf(const cEntity* entity)
{
    return entity != nullptr ? entity->GetNetworkComponent() : nullptr;
}

// The writer of the current pass; fails the assertion without a Network component.
zarn::BitStreamWriter* Writer(const cEntity* entity)
{
    cNetworkComponent* network = NetworkOf(entity);
    // ZARN_ASSERT yields its condition, so the null return is still taken when the assertion does
    // not stop the program. Callers test the result and skip the write when it is null.
    if (!ZARN_ASSERT(network != nullptr))
        return nullptr;
    return network->GetSerializer();
}

// Reading counterpart of Writer. A null result makes the script method return no value at all,
// whereas nil is pushed when a read fails.
zarn::BitStreamReader* Reader(const cEntity* entity)
{
    cNetworkComponent* network = NetworkOf(entity);
    if (!ZARN_ASSERT(network != nullptr))
        return nullptr;
    return network->GetDeserializer();
}

// Returns the result count, so a method can end with this call.
int PushBoolean(lua_State* L, bool value)
{
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

// A field of the bit count at argument 1, read by the reader's signed or unsigned form: the value, or nil when
// the data ran out; nothing for a stale entity or one that is not deserialising.
template <typename T>
int DeserializeIntegerField(lua_State* L, const cEntity* entity, bool (zarn::BitStreamReader::*read)(T&, int32_t))
{
    // Callers pass Live(L) directly, so the stale report has already been logged by the time null
    // arrives here.
    if (entity == nullptr)
        return 0;
    // Arguments are checked before the reader is fetched, so a bad bit count raises its Lua error
    // outside a pass as well.
    const int32_t nrBits = CheckBits(L, 1);
    zarn::BitStreamReader* reader = Reader(entity);
    if (reader == nullptr || !ZARN_ASSERT(nrBits > 0))
        return 0;
    T value = 0;
    // T follows from the member pointer passed in. An unsigned value from 2^63 up is pushed as a
    // negative Lua integer with the same bits: 2^64 - 1 arrives in the script as -1, and
    // CheckUnsigned maps it back when it is written again.
    if (!(reader->*read)(value, nrBits))
        lua_pushnil(L);
    else
        lua_pushinteger(L, lua_Integer(value));
    return 1;
}

// The replicated-entity manager of the entity's simulation and the entity's EntityID, when both exist.
cNetworkEntityManager* ReplicationOf(const cSimulation* simulation, const cEntity* entity, EntityID& out)
{
    const cNetworkComponent* network = NetworkOf(entity);
    cNetworkEntityManager* manager = simulation != nullptr ? simulation->GetNetworkEntityManager() : nullptr;
    // Covers a null simulation, a stale entity, a missing component and an ID not yet valid. On
    // null, out is left untouched, so callers may use their id only after a non-null result.
    if (network == nullptr || manager == nullptr || !network->GetEntityID().IsValid())
        return nullptr;
    out = network->GetEntityID();
    return manager;
}

} // namespace

// Without a Network component the answer is false. A stale entity gives no value instead of false,
// which is why the entity is tested apart from the component; the queries below do the same.
int EntityLuaProxy::IsNetworked(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    const cNetworkComponent* network = NetworkOf(entity);
    return PushBoolean(L, network != nullptr && network->IsNetworked());
}

// An entity without a Network component counts as local, the opposite default to IsNetworked and
// IsTransferable.
int EntityLuaProxy::IsLocal(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    const cNetworkComponent* network = NetworkOf(entity);
    return PushBoolean(L, network == nullptr || network->IsLocal());
}

// True as well for an entity without a Network component.
int EntityLuaProxy::IsMinimal(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    const cNetworkComponent* network = NetworkOf(entity);
    return PushBoolean(L, network == nullptr || network->IsMinimal());
}

// Asks the entity itself, not the component, so the default for a missing component is decided
// there.
int EntityLuaProxy::IsLocalOrMinimal(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    return PushBoolean(L, entity->IsLocalOrMinimal());
}

int EntityLuaProxy::IsTransferable(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    const cNetworkComponent* network = NetworkOf(entity);
    return PushBoolean(L, network != nullptr && network->IsTransferable());
}

// Needs a component that is local and not minimal. For an entity without one this is false,
// although IsLocal and IsMinimal both answer true.
int EntityLuaProxy::NeedsSerializing(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    const cNetworkComponent* network = NetworkOf(entity);
    return PushBoolean(L, network != nullptr && network->IsLocal() && !network->IsMinimal());
}

int EntityLuaProxy::TakeControl(lua_State* L)
{
    EntityID id;
    // The lookup fills id before the body runs. When it fails the call does nothing, and the
    // script gets no result to tell the two cases apart.
    if (cNetworkEntityManager* manager = ReplicationOf(mSimulation, Live(L), id))
        manager->TakeControl(id);
    return 0;
}

int EntityLuaProxy::PushControlToHost(lua_State* L)
{
    EntityID id;
    if (cNetworkEntityManager* manager = ReplicationOf(mSimulation, Live(L), id))
        manager->PushControlToHost(HostClientID, id);
    return 0;
}

int EntityLuaProxy::GetPermanentFlags(lua_State* L)
{
    EntityID id;
    cNetworkEntityManager* manager = ReplicationOf(mSimulation, Live(L), id);
    // No value is returned when the entity is not replicated, which a script can tell from flags
    // of 0.
    if (manager == nullptr)
        return 0;
    lua_pushinteger(L, lua_Integer(manager->GetPermanentFlags(id)));
    return 1;
}

int EntityLuaProxy::SetPermanentFlags(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    // Read before the manager lookup, so a wrong argument raises its error even on an entity that
    // is not replicated.
    const lua_Integer flags = luaL_checkinteger(L, 1);
    EntityID id;
    // Only the low eight bits are kept: 0x1FF and -1 are both stored as 0xFF.
    if (cNetworkEntityManager* manager = ReplicationOf(mSimulation, entity, id))
        manager->SetPermanentFlags(id, uint8_t(flags & 0xFF));
    return 0;
}

int EntityLuaProxy::HasNewDeserializationData(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    const cNetworkComponent* network = NetworkOf(entity);
    return PushBoolean(L, network != nullptr && network->HasDeserializationData());
}

int EntityLuaProxy::StartSerialization(lua_State* L)
{
    cNetworkComponent* network = NetworkOf(Live(L));
    if (network == nullptr)
        return 0;
    network->StartSerialization();
    // Starting may not open a pass, and the serializer is used only once the component confirms
    // that it did.
    if (!network->IsSerializing())
        return 0;
    // A write that fails points at the script that made it.
    lua_State* state = L;
    // The callback keeps a plain copy of the state pointer, so it must not run after that state is
    // gone. Each pass that starts here sets it anew, with the state that made this call.
    network->GetSerializer()->SetErrorCallback([state] { LogLuaCallstack(state); });
    return 0;
}

int EntityLuaProxy::EndSerialization(lua_State* L)
{
    if (cNetworkComponent* network = NetworkOf(Live(L)))
        network->EndSerialization();
    return 0;
}

int EntityLuaProxy::StartDeserialization(lua_State* L)
{
    if (cNetworkComponent* network = NetworkOf(Live(L)))
        network->StartDeserialization();
    return 0;
}

int EntityLuaProxy::EndDeserialization(lua_State* L)
{
    if (cNetworkComponent* network = NetworkOf(Live(L)))
        network->EndDeserialization();
    return 0;
}

// The component does the work for whichever pass is open. Scripts have to align at the same points
// when writing and reading, or the fields after it no longer line up.
int EntityLuaProxy::AlignToByte(lua_State* L)
{
    if (cNetworkComponent* network = NetworkOf(Live(L)))
        network->AlignToByte();
    return 0;
}

int EntityLuaProxy::PushSerializationMarker(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    // The marker name is required: leaving it out raises a Lua error on a live entity, with or
    // without a Network component.
    luaL_checklstring(L, 1, nullptr);
    if (cNetworkComponent* network = NetworkOf(entity))
        network->GetSerializer();
    return 0;
}

int EntityLuaProxy::PopSerializationMarker(lua_State* L)
{
    if (cNetworkComponent* network = NetworkOf(Live(L)))
        network->GetSerializer();
    return 0;
}

int EntityLuaProxy::SerializeDouble(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    // All four arguments are read before the writer is touched, so a Lua error cannot leave a
    // half-written field behind.
    const double value = luaL_checknumber(L, 1);
    const int32_t nrBits = CheckBits(L, 2);
    const double minf = luaL_checknumber(L, 3);
    const double maxf = luaL_checknumber(L, 4);
    zarn::BitStreamWriter* writer = Writer(entity);
    // The range must not be empty, and the comparison also turns away NaN bounds. On failure
    // nothing is written, so the field is missing from the stream altogether.
    if (writer == nullptr || !ZARN_ASSERT(nrBits > 0) || !ZARN_ASSERT(minf < maxf))
        return 0;
    writer->WriteQuantizedDouble(value, nrBits, minf, maxf);
    return 0;
}

// The bit count and both bounds are not part of what the script reads back; it must repeat the
// values given to SerializeDouble, or the number decodes wrongly and later fields shift.
int EntityLuaProxy::DeserializeDouble(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    const int32_t nrBits = CheckBits(L, 1);
    const double minf = luaL_checknumber(L, 2);
    const double maxf = luaL_checknumber(L, 3);
    if (!ZARN_ASSERT(nrBits > 0) || !ZARN_ASSERT(minf < maxf))
        return 0;
    zarn::BitStreamReader* reader = Reader(entity);
    if (reader == nullptr)
        return 0;
    double value = 0.0;
    // Running out of data gives nil, so a script can tell it from a real 0.
    if (!reader->ReadQuantizedDouble(value, nrBits, minf, maxf))
    {
        lua_pushnil(L);
        return 1;
    }
    lua_pushnumber(L, value);
    return 1;
}

int EntityLuaProxy::SerializeDoubleAs16Bit(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    // Narrowed to float before the writer sees it, so digits beyond float precision are lost
    // already at this step.
    const float value = float(luaL_checknumber(L, 1));
    if (zarn::BitStreamWriter* writer = Writer(entity))
        writer->WriteHalfFloat(value);
    return 0;
}

int EntityLuaProxy::DeserializeDoubleAs16Bit(lua_State* L)
{
    // Reader is called only for a live entity: a stale one is merely logged by Live and does not
    // also trip the assertion for a missing component. Both then leave through the same null test.
    // The other readers written this way follow the same order.
    zarn::BitStreamReader* reader = nullptr;
    if (const cEntity* entity = Live(L))
        reader = Reader(entity);
    if (reader == nullptr)
        return 0;
    float value = 0.0f;
    if (!reader->ReadHalfFloat(value))
        lua_pushnil(L);
    else
        lua_pushnumber(L, lua_Number(value));
    return 1;
}

int EntityLuaProxy::SerializeInt(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    const lua_Integer value = luaL_checkinteger(L, 1);
    const int32_t nrBits = CheckBits(L, 2);
    // A negative value is passed as its 64-bit two's complement pattern, -3 as 0xFFFFFFFFFFFFFFFD,
    // next to the field width. The reading script must name the same width.
    if (zarn::BitStreamWriter* writer = Writer(entity))
        writer->WriteBits(uint64_t(value), nrBits);
    return 0;
}

int EntityLuaProxy::DeserializeInt(lua_State* L)
{
    return DeserializeIntegerField(L, Live(L), &zarn::BitStreamReader::ReadInt64);
}

int EntityLuaProxy::SerializeUInt(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    // Unlike SerializeInt, this takes floating-point numbers too: 2.7 is written as 2, where
    // luaL_checkinteger would raise an error.
    const uint64_t value = CheckUnsigned(L, 1);
    const int32_t nrBits = CheckBits(L, 2);
    if (zarn::BitStreamWriter* writer = Writer(entity))
        writer->WriteBits(value, nrBits);
    return 0;
}

int EntityLuaProxy::DeserializeUInt(lua_State* L)
{
    return DeserializeIntegerField(L, Live(L), &zarn::BitStreamReader::ReadUInt64);
}

int EntityLuaProxy::Serialize7BitEncodedUInt(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    // There is no bit count, on this side or in the reader. An integer -1 goes out as 2^64 - 1,
    // not as a small value.
    const uint64_t value = CheckUnsigned(L, 1);
    if (zarn::BitStreamWriter* writer = Writer(entity))
        writer->WriteVarUInt(value);
    return 0;
}

int EntityLuaProxy::Deserialize7BitEncodedUInt(lua_State* L)
{
    zarn::BitStreamReader* reader = nullptr;
    if (const cEntity* entity = Live(L))
        reader = Reader(entity);
    if (reader == nullptr)
        return 0;
    uint64_t value = 0;
    if (!reader->ReadVarUInt(value))
        lua_pushnil(L);
    else
        lua_pushinteger(L, lua_Integer(value));
    return 1;
}

int EntityLuaProxy::SerializeBoolean(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    // False is the default handed over for a missing argument. A field is written either way,
    // which keeps the stream layout the same.
    const bool value = LuaOptBoolean(L, 1, false);
    if (zarn::BitStreamWriter* writer = Writer(entity))
        writer->WriteBool(value);
    return 0;
}

int EntityLuaProxy::DeserializeBoolean(lua_State* L)
{
    zarn::BitStreamReader* reader = nullptr;
    if (const cEntity* entity = Live(L))
        reader = Reader(entity);
    if (reader == nullptr)
        return 0;
    bool value = false;
    // Scripts should compare with nil explicitly: both a failed read and a stored false count as
    // false in a Lua condition.
    if (!reader->ReadBool(value))
        lua_pushnil(L);
    else
        lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

int EntityLuaProxy::SerializeString(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    // The length is not taken, so the text ends at its first zero byte. The pointer belongs to Lua
    // and stays valid here because the argument remains on the stack.
    const char* text = luaL_checklstring(L, 1, nullptr);
    // The registry name is the optional second argument here but the first in DeserializeString;
    // both sides should name the same registry.
    const NetworkStringRegistry* registry = NamedStringRegistry(luaL_optlstring(L, 2, nullptr, nullptr));
    if (zarn::BitStreamWriter* writer = Writer(entity))
        NetworkSerializationHelper::SerializeString(*writer, text, registry, kMaxSerializedString);
    return 0;
}

int EntityLuaProxy::DeserializeString(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    const NetworkStringRegistry* registry = NamedStringRegistry(luaL_optlstring(L, 1, nullptr, nullptr));
    zarn::BitStreamReader* reader = Reader(entity);
    if (reader == nullptr)
        return 0;
    std::string text;
    // lua_pushlstring copies the bytes, so the local string may go out of scope on return.
    if (NetworkSerializationHelper::DeserializeString(*reader, text, registry, false))
        lua_pushlstring(L, text.data(), text.size());
    else
        lua_pushnil(L);
    return 1;
}

int EntityLuaProxy::SerializeEntityID(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    const lua_Integer value = luaL_checkinteger(L, 1);
    // The mask drops whatever does not fit the field: 16777217 is written as 1, and -1 as
    // 16777215. The 64-bit 1 keeps the shift at the width of the value.
    if (zarn::BitStreamWriter* writer = Writer(entity))
        writer->WriteBits(uint64_t(value) & ((uint64_t(1) << kEntityIDBits) - 1), kEntityIDBits);
    return 0;
}

int EntityLuaProxy::DeserializeEntityID(lua_State* L)
{
    zarn::BitStreamReader* reader = nullptr;
    if (const cEntity* entity = Live(L))
        reader = Reader(entity);
    if (reader == nullptr)
        return 0;
    uint64_t value = 0;
    // No value is reserved here, so an ID written as -1 comes back as 16777215 and not as nil.
    if (!reader->ReadUInt64(value, kEntityIDBits))
        lua_pushnil(L);
    else
        lua_pushinteger(L, lua_Integer(value));
    return 1;
}

int EntityLuaProxy::SerializePlayerID(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    const lua_Integer value = luaL_checkinteger(L, 1);
    // A negative ID means no player and becomes 255; other values keep their low eight bits, so
    // 256 turns into 0. A player ID of 255 cannot be told from no player.
    const uint64_t id = value < 0 ? kNoPlayer : uint64_t(value) & 0xFF;
    if (zarn::BitStreamWriter* writer = Writer(entity))
        writer->WriteBits(id, 8);
    return 0;
}

int EntityLuaProxy::DeserializePlayerID(lua_State* L)
{
    zarn::BitStreamReader* reader = nullptr;
    if (const cEntity* entity = Live(L))
        reader = Reader(entity);
    if (reader == nullptr)
        return 0;
    uint64_t value = 0;
    // Nil stands for both a failed read and "no player", so a script cannot distinguish the two.
    if (!reader->ReadUInt64(value, 8) || value == kNoPlayer)
        lua_pushnil(L);
    else
        lua_pushinteger(L, lua_Integer(value));
    return 1;
}

int EntityLuaProxy::SerializePosition(lua_State* L)
{
    const cEntity* entity = Live(L);
    if (entity == nullptr)
        return 0;
    zarn::Vector3 position;
    // Two call forms are accepted: one table with x, y and z, or three numbers. The table form is
    // lenient, the number form raises a Lua error for a missing or wrong argument.
    if (lua_istable(L, 1))
    {
        float* fields[3] = {&position.x, &position.y, &position.z};
        const char* keys[3] = {"x", "y", "z"};
        for (int i = 0; i < 3; ++i)
        {
            // lua_getfield honours __index, so a vector object with a metatable works too. A field
            // that is absent or not a number, numeric strings included, becomes 0: {x=1, z=2} is
            // sent as (1, 0, 2). The pop restores the stack for the next key.
            lua_getfield(L, 1, keys[i]);
            *fields[i] = lua_type(L, -1) == LUA_TNUMBER ? float(lua_tonumber(L, -1)) : 0.0f;
            lua_pop(L, 1);
        }
    }
    else
    {
        position = zarn::Vector3(float(luaL_checknumber(L, 1)), float(luaL_checknumber(L, 2)),
                                 float(luaL_checknumber(L, 3)));
    }
    if (zarn::BitStreamWriter* writer = Writer(entity))
        NetworkSerializationHelper::SerializePosition(*writer, position);
    return 0;
}

int EntityLuaProxy::DeserializePosition(lua_State* L)
{
    zarn::BitStreamReader* reader = nullptr;
    if (const cEntity* entity = Live(L))
        reader = Reader(entity);
    if (reader == nullptr)
        return 0;
    zarn::Vector3 position;
    // A failed read returns no value here, where the other readers push nil; assigned to a
    // variable, both give nil.
    if (!NetworkSerializationHelper::DeserializePosition(*reader, position))
        return 0;
    // A plain table without a metatable, presized for its three named fields. A script that wants
    // vector methods has to wrap it itself.
    lua_createtable(L, 0, 3);
    const float values[3] = {position.x, position.y, position.z};
    const char* keys[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i)
    {
        lua_pushnumber(L, lua_Number(values[i]));
        // The value is on top and the table just below it, hence -2. lua_setfield pops the value,
        // so after the loop the table is on top as the single result.
        lua_setfield(L, -2, keys[i]);
    }
    return 1;
}
