#pragma once
// The Lua class "Random": seeded generators the scripts create for reproducible sequences (one per world
// seed, say), whose whole state can be saved as text and rebuilt later. Unlike the other bound classes it
// can be constructed from Lua:
//
//     Random(state text)       -- rebuilt from GetState's text; "input stream corrupted" when unreadable
//     Random(seed, seed2)      -- seed2 not 0: seeded from the sequence (seed, seed2), each modulo 2^32
//     Random(seed)             -- scalar seeding with seed modulo 2^32
//     Random() or Random(0)    -- scalar seeding from the operating system's random device
//
// Random.new works as well, called with method syntax (its first argument, the class, is dropped).

#include "simlib/lunar.h"
#include "simlib/mersenne_twister.h"

#include <lua.hpp>

#include <string>

class RandomLuaProxy
{
public:
    static const char sClassName[];
    static const Lunar<RandomLuaProxy>::RegType sMethods[];

    // The class table "Random" with its methods, "new" and "__call".
    static void RegisterLuaClass(lua_State* L);

    explicit RandomLuaProxy(const cMersenneTwister& engine) : mEngine(engine) {}
    RandomLuaProxy(const RandomLuaProxy&) = delete;
    RandomLuaProxy& operator=(const RandomLuaProxy&) = delete;

    // GetState() -> the state text.
    int GetState(lua_State* L);
    // SetDebug(enabled, name = "RandomLuaProxy"): with debug on every draw is logged under the name.
    int SetDebug(lua_State* L);
    // Random() -> double in [0, 1]; Random(n) -> integer in [1, n]; Random(lo, hi) -> integer in [lo, hi].
    int Random(lua_State* L);

    const cMersenneTwister& GetEngine() const { return mEngine; }

private:
    static int Construct(lua_State* L);

    cMersenneTwister mEngine;
    bool mDebug = false;
    std::string mDebugName;
};
