#pragma once
// TheNet's rows for the social screens and the host's moderation: friends playing the game and the user's groups
// with their avatars, kicks and the ban list, the town-prop edit privileges with the town's saved form of them,
// and the Discord sharing setting. The rows themselves are kNetworkProxySocialRows (network_lua_proxy_rows.cpp).
//
// Arguments are read only once a row knows it acts (a host-only row on a client reads none), and no row raises
// a Lua error while a C++ object of its own is alive.

#include <lua.hpp>

class NetClock;

extern const luaL_Reg kNetworkProxySocialRows[];

// The clock of GetFriendsPlayingThisGame's refresh timer (the system's by default); null restores the system's.
// The timer starts again at the next call.
void SetSocialRowsClockForTesting(const NetClock* clock);
