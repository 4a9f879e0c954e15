/*
 * Lets scripts drive the game's system service through one Lua object. RegisterSystemServiceLua
 * registers the class with Lunar, then pushes a single proxy that holds the service pointer and
 * gives it its global name. From then on a script call is looked up in sMethods and lands in a
 * proxy method, which gets the pointer through Service(), reads any arguments from the Lua stack
 * and returns how many results it pushed. The proxy keeps no state besides that pointer, so the
 * service has to stay alive for as long as scripts can call.
 */
#include "gameservicelib/system_service_lua.h"

#include "gameservicelib/game_service_library.h"
#include "gameservicelib/system_service.h"
#include "simlib/lua_args.h"
#include "util/logger.h"

const char SystemServiceLuaProxy::sClassName[] = "SystemService";

// A method is reachable from scripts only through a row here. The row of nulls ends the table,
// because Lunar walks it until it meets a null name, so new rows go above it.
const Lunar<SystemServiceLuaProxy>::RegType SystemServiceLuaProxy::sMethods[] = {
    {"AdjustDisplaySafeArea", &SystemServiceLuaProxy::AdjustDisplaySafeArea, nullptr},
    {"GotoStorePageHVL", &SystemServiceLuaProxy::GotoStorePageHVL, nullptr},
    {"IsDisplaySafeAreaAdjusted", &SystemServiceLuaProxy::IsDisplaySafeAreaAdjusted, nullptr},
    {"SetStalling", &SystemServiceLuaProxy::SetStalling, nullptr},
    {"IsStorageAvailable", &SystemServiceLuaProxy::IsStorageAvailable, nullptr},
    {"PrepareStorage", &SystemServiceLuaProxy::PrepareStorage, nullptr},
    {"OverwriteStorage", &SystemServiceLuaProxy::OverwriteStorage, nullptr},
    {"EnableStorage", &SystemServiceLuaProxy::EnableStorage, nullptr},
    {"IsStorageEnabled", &SystemServiceLuaProxy::IsStorageEnabled, nullptr},
    {"EnableAutosave", &SystemServiceLuaProxy::EnableAutosave, nullptr},
    {"IsAutosaveEnabled", &SystemServiceLuaProxy::IsAutosaveEnabled, nullptr},
    {"RetryOperation", &SystemServiceLuaProxy::RetryOperation, nullptr},
    {"HasFocus", &SystemServiceLuaProxy::HasFocus, nullptr},
    {"GetLastOperation", &SystemServiceLuaProxy::GetLastOperation, nullptr},
    {"ClearLastOperation", &SystemServiceLuaProxy::ClearLastOperation, nullptr},
    {nullptr, nullptr, nullptr},
};

void RegisterSystemServiceLua(DuskHollowSystemService* service, lua_State* L)
{
    ZARN_ASSERT(NULL != service);
    Lunar<SystemServiceLuaProxy>::Register(L);
    Lunar<SystemServiceLuaProxy>::Push(L, new SystemServiceLuaProxy(service));
    lua_setglobal(L, "TheSystemService");
}

// The methods that use the pointer test it for null again, so they fall back to false, the "none"
// values or no action if the assert lets execution go on.
DuskHollowSystemService* SystemServiceLuaProxy::Service() const
{
    ZARN_ASSERT(NULL != mService);
    return mService;
}

int SystemServiceLuaProxy::AdjustDisplaySafeArea(lua_State*)
{
    Service();
    return 0;
}

int SystemServiceLuaProxy::GotoStorePageHVL(lua_State*)
{
    Service();
    return 0;
}

// Answers true without asking the service, whose pointer is merely checked.
int SystemServiceLuaProxy::IsDisplaySafeAreaAdjusted(lua_State* L)
{
    Service();
    lua_pushboolean(L, 1);
    return 1;
}

// The flag goes to a free function, not to the service object. Index 1 is the script's first
// argument, since Lunar takes the object itself off the stack before the call.
int SystemServiceLuaProxy::SetStalling(lua_State* L)
{
    Service();
    SystemServiceSetStalling(LuaCheckBoolean(L, 1));
    return 0;
}

int SystemServiceLuaProxy::PrepareStorage(lua_State* L)
{
    if (DuskHollowSystemService* service = Service())
        service->PrepareStorage(L, 1);
    return 0;
}

int SystemServiceLuaProxy::OverwriteStorage(lua_State* L)
{
    if (DuskHollowSystemService* service = Service())
        service->OverwriteStorage(L, 1);
    return 0;
}

// Both arguments are checked before either operation is chosen, so a script must pass a name even
// for 2, which does not use it: RetryOperation(2) raises a Lua error, RetryOperation(2, "") saves.
// Any operation other than 2 or 3 does nothing.
int SystemServiceLuaProxy::RetryOperation(lua_State* L)
{
    DuskHollowSystemService* service = Service();
    const int32_t operation = LuaCheckInt32(L, 1);
    const char* name = luaL_checkstring(L, 2);
    if (service == nullptr)
        return 0;
    if (operation == DuskHollowSystemService::kRetrySaveNext)
        service->SaveNext();
    else if (operation == DuskHollowSystemService::kRetryErase)
        service->EraseFile(name);
    return 0;
}

int SystemServiceLuaProxy::IsStorageAvailable(lua_State* L)
{
    const DuskHollowSystemService* service = Service();
    lua_pushboolean(L, service != nullptr && service->IsStorageAvailable());
    return 1;
}

int SystemServiceLuaProxy::EnableStorage(lua_State* L)
{
    DuskHollowSystemService* service = Service();
    const bool enabled = LuaCheckBoolean(L, 1);
    if (service != nullptr)
        service->EnableStorage(enabled);
    return 0;
}

int SystemServiceLuaProxy::IsStorageEnabled(lua_State* L)
{
    const DuskHollowSystemService* service = Service();
    lua_pushboolean(L, service != nullptr && service->IsStorageEnabled());
    return 1;
}

int SystemServiceLuaProxy::EnableAutosave(lua_State* L)
{
    DuskHollowSystemService* service = Service();
    const bool enabled = LuaCheckBoolean(L, 1);
    if (service != nullptr)
        service->EnableAutosave(enabled);
    return 0;
}

int SystemServiceLuaProxy::IsAutosaveEnabled(lua_State* L)
{
    const DuskHollowSystemService* service = Service();
    lua_pushboolean(L, service != nullptr && service->IsAutosaveEnabled());
    return 1;
}

int SystemServiceLuaProxy::HasFocus(lua_State* L)
{
    const DuskHollowSystemService* service = Service();
    lua_pushboolean(L, service != nullptr && service->HasFocus());
    return 1;
}

// Returns two values, operation then result; after ClearLastOperation they are 4 and 7.
int SystemServiceLuaProxy::GetLastOperation(lua_State* L)
{
    const DuskHollowSystemService* service = Service();
    lua_pushinteger(L, service != nullptr ? service->GetLastOperation() : DuskHollowSystemService::kNoOperation);
    lua_pushinteger(L, service != nullptr ? service->GetLastResult() : DuskHollowSystemService::kNoResult);
    return 2;
}

int SystemServiceLuaProxy::ClearLastOperation(lua_State*)
{
    if (DuskHollowSystemService* service = Service())
        service->ClearLastOperation();
    return 0;
}
