#include "gameservicelib/system_service_lua.h"

#include "gameservicelib/system_service.h"
#include "util/logger.h"

namespace
{

// A boolean argument, nothing else ("Expected boolean").
bool CheckBoolean(lua_State* L, int index)
{
    if (!lua_isboolean(L, index))
        luaL_argerror(L, index, "Expected boolean");
    return lua_toboolean(L, index) != 0;
}

} // namespace

const char SystemServiceLuaProxy::sClassName[] = "SystemService";

const Lunar<SystemServiceLuaProxy>::RegType SystemServiceLuaProxy::sMethods[] = {
    {"AdjustDisplaySafeArea", &SystemServiceLuaProxy::AdjustDisplaySafeArea, nullptr},
    {"GotoStorePageHVL", &SystemServiceLuaProxy::GotoStorePageHVL, nullptr},
    {"IsDisplaySafeAreaAdjusted", &SystemServiceLuaProxy::IsDisplaySafeAreaAdjusted, nullptr},
    {"SetStalling", &SystemServiceLuaProxy::SetStalling, nullptr},
    {"IsStorageAvailable", &SystemServiceLuaProxy::IsStorageAvailable, nullptr},
    {"EnableStorage", &SystemServiceLuaProxy::EnableStorage, nullptr},
    {"IsStorageEnabled", &SystemServiceLuaProxy::IsStorageEnabled, nullptr},
    {"EnableAutosave", &SystemServiceLuaProxy::EnableAutosave, nullptr},
    {"IsAutosaveEnabled", &SystemServiceLuaProxy::IsAutosaveEnabled, nullptr},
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

int SystemServiceLuaProxy::IsDisplaySafeAreaAdjusted(lua_State* L)
{
    Service();
    lua_pushboolean(L, 1);
    return 1;
}

int SystemServiceLuaProxy::SetStalling(lua_State* L)
{
    Service();
    // The platform's system service would stall its saves; this platform has none to tell.
    CheckBoolean(L, 1);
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
    const bool enabled = CheckBoolean(L, 1);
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
    const bool enabled = CheckBoolean(L, 1);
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
