#include "gameservicelib/system_service.h"

#include "simlib/simulation.h"
#include "util/logger.h"

namespace
{

// Looked up raw: this runs outside any protected call, where a metamethod's error would end the process.
int32_t ReferenceRawGlobal(lua_State* L, const char* name)
{
    lua_pushglobaltable(L);
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

} // namespace

DuskHollowSystemService::~DuskHollowSystemService()
{
    // The simulation goes before the service; anything still bound belongs to a state that is closed by now.
    mSaveLoadErrorFunction = LUA_NOREF;
    mPauseFunction = LUA_NOREF;
    mSimulation = nullptr;
    mLuaState = nullptr;
}

void DuskHollowSystemService::SetSimulation(cSimulation* simulation)
{
    if (!ZARN_ASSERT(NULL != simulation) || !ZARN_ASSERT(NULL != simulation->GetLuaState()))
        return;
    ReleaseReferences();
    mSimulation = simulation;
    mLuaState = simulation->GetLuaState();
    // Whatever the globals hold, nil included: a reference of nil calls nothing.
    mSaveLoadErrorFunction = ReferenceRawGlobal(mLuaState, "OnSaveLoadError");
    mPauseFunction = ReferenceRawGlobal(mLuaState, "SetPauseFromCode");
}

void DuskHollowSystemService::ClearSimulation()
{
    ReleaseReferences();
    mSimulation = nullptr;
    mLuaState = nullptr;
}

void DuskHollowSystemService::ReleaseReferences()
{
    if (mLuaState != nullptr)
    {
        luaL_unref(mLuaState, LUA_REGISTRYINDEX, mSaveLoadErrorFunction);
        luaL_unref(mLuaState, LUA_REGISTRYINDEX, mPauseFunction);
    }
    mSaveLoadErrorFunction = LUA_NOREF;
    mPauseFunction = LUA_NOREF;
}
