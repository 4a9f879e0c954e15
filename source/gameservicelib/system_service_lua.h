#pragma once
// The Lua class "SystemService" and its one object, the global "TheSystemService", over the game's system
// service. Scripts cannot make further objects; the object goes with the Lua state, the service stays.

#include "simlib/lunar.h"

#include <lua.hpp>

class DuskHollowSystemService;

class SystemServiceLuaProxy
{
public:
    static const char sClassName[];
    static const Lunar<SystemServiceLuaProxy>::RegType sMethods[];

    explicit SystemServiceLuaProxy(DuskHollowSystemService* service) : mService(service) {}

    int AdjustDisplaySafeArea(lua_State* L);
    int GotoStorePageHVL(lua_State* L);
    int IsDisplaySafeAreaAdjusted(lua_State* L);
    int SetStalling(lua_State* L);
    int IsStorageAvailable(lua_State* L);
    // PrepareStorage(callback) and OverwriteStorage(callback): a function hears the outcome; anything else
    // drops the callback kept before.
    int PrepareStorage(lua_State* L);
    int OverwriteStorage(lua_State* L);
    int EnableStorage(lua_State* L);
    int IsStorageEnabled(lua_State* L);
    int EnableAutosave(lua_State* L);
    int IsAutosaveEnabled(lua_State* L);
    // RetryOperation(operation, name): 2 saves the next file out of sync, 3 erases the named file.
    int RetryOperation(lua_State* L);
    int HasFocus(lua_State* L);
    int GetLastOperation(lua_State* L);
    int ClearLastOperation(lua_State* L);

private:
    // The service, after the check every method starts with; null fails it.
    DuskHollowSystemService* Service() const;

    DuskHollowSystemService* mService;
};

// Registers the class and sets "TheSystemService"; the service must exist.
void RegisterSystemServiceLua(DuskHollowSystemService* service, lua_State* L);
