// The replication codecs against what they stand in for, each pair measured in one benchmark so that both
// figures come from the same run:
//   Save and Load of a 20-key Lua table within 4 times reading the same table with lua_next (counter "ratio");
//   a position on the ground at most half the 96 bits of three floats (counters "bits" and "float_bits").
// Times are the thread's processor time, so that waits for a processor on a shared machine are not counted.

#include "networklib/network_lua_table.h"
#include "networklib/network_serialization_helper.h"
#include "thread_clock.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/memory_stream.h"

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstring>
#include <memory>

namespace
{

constexpr int kBatch = 200;

// Twenty keys of the kinds event parameters carry: names, counts, flags, amounts and a few integer slots.
const char kTwentyKeys[] = R"(
return {
  name = 'goblin_archer', target = 'player', damage = 12, critical = true, speed = 3.25,
  x = 104.5, z = -20.75, heading = 90, team = 2, kind = 'ranged', loot = 'arrow_bundle',
  rare = false, level = 7, health = 0.5, room = 'cave_03', seed = 918273,
  [1] = 4, [2] = 8, [3] = 15, [10] = 'bonus',
}
)";

// What a reader of the table touches: every key and every value, with nothing kept.
size_t ReadWithLuaNext(lua_State* L, int index)
{
    size_t touched = 0;
    lua_pushnil(L);
    while (lua_next(L, index) != 0)
    {
        size_t length = 0;
        if (lua_type(L, -2) == LUA_TSTRING)
            touched += std::strlen(lua_tolstring(L, -2, &length));
        else
            touched += size_t(lua_tointeger(L, -2));
        switch (lua_type(L, -1))
        {
        case LUA_TSTRING:
            touched += std::strlen(lua_tolstring(L, -1, &length));
            break;
        case LUA_TNUMBER:
            touched += lua_isinteger(L, -1) ? size_t(lua_tointeger(L, -1)) : size_t(lua_tonumber(L, -1) != 0.0);
            break;
        case LUA_TBOOLEAN:
            touched += size_t(lua_toboolean(L, -1));
            break;
        default:
            break;
        }
        lua_pop(L, 1);
    }
    return touched;
}

void BM_LuaTableSaveAndLoadAgainstLuaNext(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_dostring(L, kTwentyKeys);
    const int index = lua_gettop(L);
    std::unique_ptr<NetworkLuaTable> table = NetworkLuaTable::CreateFromLua(L, index);
    // A blob's stream, as the event and host-state writers fill it.
    zarn::MemoryStream stream;
    stream.Reserve(512);
    double codecSeconds = 0.0;
    double luaSeconds = 0.0;
    for (auto _ : state)
    {
        const double start = ThreadSeconds();
        for (int i = 0; i < kBatch; ++i)
        {
            stream.SetLength(0);
            stream.SetPosition(0);
            {
                zarn::BitStreamWriter writer(stream);
                table->Save(writer);
            }
            stream.SetPosition(0);
            zarn::BitStreamReader reader(stream);
            std::unique_ptr<NetworkLuaTable> loaded = NetworkLuaTable::Load(reader, nullptr);
            benchmark::DoNotOptimize(loaded.get());
        }
        const double middle = ThreadSeconds();
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(ReadWithLuaNext(L, index));
        const double end = ThreadSeconds();
        codecSeconds += middle - start;
        luaSeconds += end - middle;
        state.SetIterationTime(middle - start);
    }
    const double rounds = double(state.iterations()) * kBatch;
    state.counters["saveload_ns"] = codecSeconds / rounds * 1e9;
    state.counters["luanext_ns"] = luaSeconds / rounds * 1e9;
    state.counters["ratio"] = luaSeconds > 0 ? codecSeconds / luaSeconds : 0.0;
    state.counters["bytes"] = double(stream.GetLength());
    lua_close(L);
}
BENCHMARK(BM_LuaTableSaveAndLoadAgainstLuaNext)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_GroundPositionAgainstThreeFloats(benchmark::State& state)
{
    zarn::MemoryStream stream;
    stream.Reserve(4096);
    const zarn::Vector3 position(104.5f, 0.0f, -20.75f);
    double positionSeconds = 0.0;
    double floatSeconds = 0.0;
    size_t positionBytes = 0;
    size_t floatBytes = 0;
    for (auto _ : state)
    {
        stream.SetLength(0);
        stream.SetPosition(0);
        const double start = ThreadSeconds();
        {
            zarn::BitStreamWriter writer(stream);
            for (int i = 0; i < kBatch; ++i)
                NetworkSerializationHelper::SerializePosition(writer, position);
        }
        positionBytes = size_t(stream.GetLength());
        stream.SetLength(0);
        stream.SetPosition(0);
        const double middle = ThreadSeconds();
        {
            zarn::BitStreamWriter writer(stream);
            for (int i = 0; i < kBatch; ++i)
            {
                writer.WriteFloat(position.x);
                writer.WriteFloat(position.y);
                writer.WriteFloat(position.z);
            }
        }
        floatBytes = size_t(stream.GetLength());
        const double end = ThreadSeconds();
        positionSeconds += middle - start;
        floatSeconds += end - middle;
        state.SetIterationTime(middle - start);
    }
    const double rounds = double(state.iterations()) * kBatch;
    state.counters["bits"] = double(positionBytes) * 8.0 / kBatch;
    state.counters["float_bits"] = double(floatBytes) * 8.0 / kBatch;
    state.counters["position_ns"] = positionSeconds / rounds * 1e9;
    state.counters["floats_ns"] = floatSeconds / rounds * 1e9;
}
BENCHMARK(BM_GroundPositionAgainstThreeFloats)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
