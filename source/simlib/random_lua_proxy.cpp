#include "simlib/random_lua_proxy.h"

#include "simlib/lua_args.h"
#include "simlib/random_draw.h"
#include "simlib/sim_log.h"
#include "util/logger.h"

#include <chrono>
#include <cinttypes>
#include <new>
#include <random>

const char RandomLuaProxy::sClassName[] = "Random";

const Lunar<RandomLuaProxy>::RegType RandomLuaProxy::sMethods[] = {
    {"GetState", &RandomLuaProxy::GetState, nullptr},
    {"SetDebug", &RandomLuaProxy::SetDebug, nullptr},
    {"Random", &RandomLuaProxy::Random, nullptr},
    {nullptr, nullptr, nullptr},
};

namespace
{

uint32_t DeviceSeed()
{
    // Runs inside a Lua call, where no exception may pass: a device that cannot be opened still seeds.
    try
    {
        std::random_device device;
        return device();
    }
    catch (...)
    {
        SimLog(LogLevel_Warning, LogChannel_General, "Random: no random device, seeding from the clock");
        return uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
    }
}

// Kept out of the constructor's frame: the seed sequence owns memory, and a Lua error must not skip its
// destructor.
void SeedFromPair(cMersenneTwister& engine, uint32_t seed, uint32_t seed2)
{
    std::seed_seq sequence{seed, seed2};
    engine.Seed(sequence);
}

} // namespace

void RandomLuaProxy::RegisterLuaClass(lua_State* L)
{
    Lunar<RandomLuaProxy>::Register(L);
    lua_getglobal(L, sClassName);
    lua_pushcfunction(L, &Construct);
    lua_setfield(L, -2, "new");
    // The class table's own metatable, which makes Random(...) construct.
    lua_getmetatable(L, -1);
    lua_pushcfunction(L, &Construct);
    lua_setfield(L, -2, "__call");
    lua_pop(L, 2);
}

int RandomLuaProxy::Construct(lua_State* L)
{
    // The first argument is the class table, for both Random(...) and Random:new(...).
    if (lua_gettop(L) > 0)
        lua_remove(L, 1);

    cMersenneTwister engine;
    if (lua_type(L, 1) == LUA_TSTRING)
    {
        size_t length = 0;
        const char* text = lua_tolstring(L, 1, &length);
        if (!engine.ReadState(text, length))
            return luaL_error(L, "input stream corrupted");
    }
    else
    {
        const uint32_t seed = uint32_t(luaL_optinteger(L, 1, 0));
        const lua_Integer seed2 = luaL_optinteger(L, 2, 0);
        if (seed == 0)
            engine.Seed(DeviceSeed());
        else if (seed2 != 0)
            SeedFromPair(engine, seed, uint32_t(seed2));
        else
            engine.Seed(seed);
    }

    // The userdata comes first, empty, so that nothing is left unowned if Lua cannot make it.
    Lunar<RandomLuaProxy>::Push(L, nullptr);
    RandomLuaProxy** box = Lunar<RandomLuaProxy>::ToBox(L, -1);
    *box = new (std::nothrow) RandomLuaProxy(engine);
    if (*box == nullptr)
        return luaL_error(L, "not enough memory");
    return 1;
}

int RandomLuaProxy::GetState(lua_State* L)
{
    char text[cMersenneTwister::kStateTextCapacity];
    const size_t length = mEngine.WriteState(text, sizeof(text));
    lua_pushlstring(L, text, length);
    return 1;
}

int RandomLuaProxy::SetDebug(lua_State* L)
{
    const bool enabled = LuaCheckBoolean(L, 1);
    const char* name = luaL_optstring(L, 2, "RandomLuaProxy");
    mDebug = enabled;
    if (enabled)
        mDebugName = name;
    return 0;
}

int RandomLuaProxy::Random(lua_State* L)
{
    if (!lua_isnumber(L, 1))
    {
        const double value = zarn::RandomUnitDouble(mEngine);
        if (mDebug)
            SimLog(LogLevel_Normal, LogChannel_General, "%s: %f", mDebugName.c_str(), value);
        lua_pushnumber(L, value);
        return 1;
    }

    lua_Integer lo = 1;
    lua_Integer hi = 0;
    if (lua_isnumber(L, 2))
    {
        lo = luaL_checkinteger(L, 1);
        hi = luaL_checkinteger(L, 2);
    }
    else
    {
        hi = luaL_checkinteger(L, 1);
    }
    if (hi < lo)
        return luaL_error(L, "invalid random range %I", hi);

    // hi - lo + 1 wraps to 0 for the whole 64-bit range, which the draw takes as 2^64.
    const uint64_t count = uint64_t(hi) - uint64_t(lo) + 1;
    const lua_Integer result = lua_Integer(uint64_t(lo) + zarn::RandomBelow(mEngine, count));
    if (mDebug)
        SimLog(LogLevel_Normal, LogChannel_General, "%s: %" PRId64, mDebugName.c_str(), int64_t(result));
    lua_pushinteger(L, result);
    return 1;
}
