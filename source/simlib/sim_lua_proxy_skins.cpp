// TheSim's prefab spawning and reskinning rows.

#include "simlib/sim_lua_proxy.h"

#include "simlib/entity.h"
#include "simlib/entity_lua_proxy.h"
#include "simlib/entity_manager.h"
#include "simlib/entity_skins.h"
#include "simlib/lua_args.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"

namespace
{

// The low 32 bits of a script number's whole part; 0 for NaN and for numbers off the 64-bit range.
uint32_t LowBits(lua_Number value)
{
    const int64_t whole = value > -9.2e18 && value < 9.2e18 ? int64_t(value) : 0;
    return uint32_t(uint64_t(whole));
}

// A Lua skin id: -1 means none; other values keep their low 32 bits.
bool ReadSkinId(lua_State* L, int index, uint32_t& out)
{
    const lua_Number value = luaL_optnumber(L, index, -1);
    if (value == -1)
        return false;
    out = LowBits(value);
    return true;
}

bool IsPaused(cSimulation* simulation)
{
    const cSimulationGame* game = simulation->GetSimulationGame();
    return game != nullptr && game->GetState() == 2;
}

} // namespace

int SimLuaProxy::SpawnPrefab(lua_State* L)
{
    const char* name = luaL_checklstring(L, 1, nullptr);
    const char* skin = luaL_optlstring(L, 2, nullptr, nullptr);
    uint32_t skinId = 0;
    const bool hasSkinId = ReadSkinId(L, 3, skinId);
    luaL_optnumber(L, 4, 255);
    const bool flag = LuaOptBoolean(L, 5, false);
    if (IsPaused(mSimulation))
    {
        lua_pushnil(L);
        return 1;
    }
    cEntity* entity = mSimulation->SpawnPrefab(name, flag, L);
    if (entity == nullptr)
    {
        lua_pushnil(L);
        return 1;
    }
    const uint32_t guid = entity->GetGUID();
    if (skin != nullptr && hasSkinId)
        ApplyEntitySkin(L, skin, guid, skinId);
    lua_pushinteger(L, lua_Integer(guid));
    return 1;
}

int SimLuaProxy::ReskinEntity(lua_State* L)
{
    const uint32_t guid = LowBits(luaL_checknumber(L, 1));
    const char* oldSkin = luaL_optlstring(L, 2, nullptr, nullptr);
    const char* newSkin = luaL_optlstring(L, 3, nullptr, nullptr);
    uint32_t skinId = 0;
    // An absent id is stored as 0xFFFFFFFF, the unsigned form of the -1 that stands for it.
    if (!ReadSkinId(L, 4, skinId))
        skinId = 0xFFFFFFFFu;
    luaL_optlstring(L, 5, nullptr, nullptr);
    const cEntityManager* manager = mSimulation->GetEntityManager();
    if (IsPaused(mSimulation) || manager == nullptr || manager->FindEntity(guid) == nullptr)
        return 0;
    ClearEntitySkin(L, oldSkin, guid);
    if (newSkin != nullptr)
        ApplyEntitySkin(L, newSkin, guid, skinId);
    return 0;
}
