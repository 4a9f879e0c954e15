#pragma once
// What the progression-data managers ask of the peer-to-peer client: whether this machine hosts, which
// players are its own, and the per-player and per-machine data it carries to the peers (sent when it differs
// from the previous data, and delivered as PlayerDataUpdated and ClientDataUpdated events there). The game's
// client implements it; tests put a recorder in its place. Main thread only.

#include "zarn_net/common/network_ids.h"
#include "zarn_sys/bit_stream.h"

#include <lua.hpp>

#include <cstdint>
#include <vector>

class ProgressionDataClient
{
public:
    virtual ~ProgressionDataClient() = default;

    virtual bool IsHost() const = 0;
    virtual bool IsLocalPlayer(PlayerID player) const = 0;
    virtual void SetLocalPlayerData(PlayerID player, const std::vector<uint8_t>& bytes,
                                    const zarn::BitStreamMarkerList* annotation) = 0;
    virtual void SetLocalClientData(const std::vector<uint8_t>& bytes, const zarn::BitStreamMarkerList* annotation) = 0;
};

// The game's scripts as the network-game managers reach them: the current simulation's Lua state and its
// protected call, which reports a script error itself.
class NetworkScripts
{
public:
    virtual ~NetworkScripts() = default;

    // Null while the game has no simulation.
    virtual lua_State* GetLuaState() = 0;
    // Calls the function below the nargs arguments on the stack top; no results.
    virtual void CallLua(int nargs) = 0;
};

// Calls the script global with the arguments push leaves (it returns their count); nothing without a
// simulation or when the scripts define no such function.
template <typename PushArgs> void CallNetworkScript(NetworkScripts* scripts, const char* function, PushArgs push)
{
    lua_State* L = scripts != nullptr ? scripts->GetLuaState() : nullptr;
    if (L == nullptr)
        return;
    lua_getglobal(L, function);
    if (!lua_isfunction(L, -1))
    {
        lua_pop(L, 1);
        return;
    }
    scripts->CallLua(push(L));
}
