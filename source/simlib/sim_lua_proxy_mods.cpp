// TheSim rows for mods from the platform's workshop: subscriptions, temporary mods a server requires,
// version checks, the mod-folder lock and the workshop queries, with their completions back into Lua.

#include "simlib/sim_lua_proxy.h"

#include "gameservicelib/mod_workshop.h"
#include "simlib/sim_log.h"
#include "simlib/simulation.h"
#include "util/logger.h"
#include "util/parse_number.h"

#include <string>
#include <utility>
#include <vector>

namespace
{

// Set at start-up, cleared by the first read.
bool sWarnModsLoaded = true;

// The Steam layer of this build has no remote-storage interface (it runs standalone, without
// user-generated content), so the rows that need it stop here.
bool HasRemoteStorage()
{
    SimLogText(LogLevel_Error, LogChannel_General, "SteamRemoteStorage returned NULL.");
    return false;
}

void PushModList(lua_State* L, const std::vector<ModListEntry>& mods)
{
    lua_createtable(L, int(mods.size()), 0);
    lua_Integer i = 1;
    for (const ModListEntry& mod : mods)
    {
        lua_createtable(L, 0, 2);
        lua_pushlstring(L, mod.modName.data(), mod.modName.size());
        lua_setfield(L, -2, "modname");
        lua_pushlstring(L, mod.fancyName.data(), mod.fancyName.size());
        lua_setfield(L, -2, "fancy_name");
        lua_rawseti(L, -2, i++);
    }
}

// The non-empty string (or number) argument, else null.
const char* OptModName(lua_State* L, int index)
{
    if (!lua_isstring(L, index))
        return nullptr;
    const char* name = lua_tostring(L, index);
    return name[0] != '\0' ? name : nullptr;
}

} // namespace

void SimLuaProxy::OnDownloadTempModsComplete(void* context, bool ok, const char* message, bool cancelled)
{
    SimLuaProxy* proxy = static_cast<SimLuaProxy*>(context);
    SimLog(LogLevel_Normal, LogChannel_General, "SimLuaProxy::OnDownloadTempModsComplete(%s, %s)",
           ok ? "ok." : "failed", message != nullptr ? message : "");
    const int32_t reference = proxy->mDownloadTempModsCompleteIdx;
    proxy->mDownloadTempModsCompleteIdx = LUA_NOREF;
    lua_State* L = proxy->mSimulation->GetLuaState();
    if (reference == LUA_NOREF || L == nullptr)
        return;
    if (cancelled)
    {
        luaL_unref(L, LUA_REGISTRYINDEX, reference);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    lua_pushboolean(L, ok);
    lua_pushstring(L, message != nullptr ? message : "");
    luaL_unref(L, LUA_REGISTRYINDEX, reference);
    proxy->mSimulation->CallLua(2, 0);
}

void SimLuaProxy::OnQueryTopModsComplete(void* context, bool ok, const char* text)
{
    SimLuaProxy* proxy = static_cast<SimLuaProxy*>(context);
    const int32_t reference = proxy->mQueryTopModsCompleteIdx;
    proxy->mQueryTopModsCompleteIdx = LUA_NOREF;
    lua_State* L = proxy->mSimulation->GetLuaState();
    if (reference == LUA_NOREF || L == nullptr)
        return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    lua_pushboolean(L, ok);
    lua_pushstring(L, text != nullptr ? text : "");
    luaL_unref(L, LUA_REGISTRYINDEX, reference);
    proxy->mSimulation->CallLua(2, 0);
}

void SimLuaProxy::OnQueryWorkshopModNameComplete(void* context, bool ok, uint64_t itemId, const char* name)
{
    SimLuaProxy* proxy = static_cast<SimLuaProxy*>(context);
    auto found = proxy->mModNameQueryCallbacks.find(itemId);
    // A repeated query for an item shares the first one's callback, which has already been answered.
    if (found == proxy->mModNameQueryCallbacks.end())
        return;
    const int32_t reference = found->second;
    proxy->mModNameQueryCallbacks.erase(found);
    lua_State* L = proxy->mSimulation->GetLuaState();
    if (L == nullptr)
        return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    lua_pushboolean(L, ok);
    lua_pushstring(L, name != nullptr ? name : "");
    luaL_unref(L, LUA_REGISTRYINDEX, reference);
    proxy->mSimulation->CallLua(2, 0);
}

void SimLuaProxy::GetModFancyName(void* context, const char* modName)
{
    SimLuaProxy* proxy = static_cast<SimLuaProxy*>(context);
    lua_State* L = proxy->mSimulation->GetLuaState();
    if (L == nullptr)
        return;
    lua_getglobal(L, "GetModFancyName");
    if (lua_isfunction(L, -1))
    {
        lua_pushstring(L, modName);
        lua_call(L, 1, 1);
    }
    lua_pop(L, 1);
}

int SimLuaProxy::ShouldWarnModsLoaded(lua_State* L)
{
    lua_pushboolean(L, sWarnModsLoaded);
    sWarnModsLoaded = false;
    return 1;
}

int SimLuaProxy::StartWorkshopQuery(lua_State*)
{
    ModWorkshop::Get().StartWorkshopQuery();
    return 0;
}

int SimLuaProxy::GetWorkshopVersion(lua_State* L)
{
    const char* mod = OptModName(L, 1);
    if (mod == nullptr)
        return 0;
    const std::string version = ModWorkshop::Get().GetWorkshopVersion(mod);
    lua_pushlstring(L, version.data(), version.size());
    return 1;
}

int SimLuaProxy::UpdateWorkshopMod(lua_State* L)
{
    if (const char* mod = OptModName(L, 1))
        ModWorkshop::Get().UpdateWorkshopMod(mod);
    return 0;
}

int SimLuaProxy::SubscribeToMod(lua_State* L)
{
    if (const char* item = OptModName(L, 1))
        ModWorkshop::Get().SubscribeToMod(item);
    return 0;
}

int SimLuaProxy::CleanAllMods(lua_State*)
{
    ModWorkshop::Get().CleanAllMods();
    return 0;
}

int SimLuaProxy::GetClientModsDownloading(lua_State* L)
{
    PushModList(L, ModWorkshop::Get().GetClientModsDownloading());
    return 1;
}

int SimLuaProxy::GetServerModsDownloading(lua_State* L)
{
    PushModList(L, ModWorkshop::Get().GetServerModsDownloading());
    return 1;
}

int SimLuaProxy::TryLockModDir(lua_State* L)
{
    lua_pushboolean(L, ModWorkshop::Get().TryLockModDir());
    return 1;
}

int SimLuaProxy::LockModDir(lua_State*)
{
    ModWorkshop::Get().LockModDir();
    return 0;
}

int SimLuaProxy::UnlockModDir(lua_State*)
{
    ModWorkshop::Get().UnlockModDir();
    return 0;
}

int SimLuaProxy::QueueDownloadTempMod(lua_State* L)
{
    const char* mod = luaL_optstring(L, 1, "");
    const char* version = luaL_optstring(L, 2, "");
    if (!HasRemoteStorage())
        return 0;
    lua_pushboolean(L, ModWorkshop::Get().QueueDownloadTempMod(mod, version));
    return 1;
}

int SimLuaProxy::StartDownloadTempMods(lua_State* L)
{
    if (!HasRemoteStorage())
        return 0;
    if (mDownloadTempModsCompleteIdx != LUA_NOREF)
    {
        SimLogText(LogLevel_Error, LogChannel_General,
                   "SimLuaProxy::StartDownloadTempMods called again before completing.");
        lua_pushboolean(L, false);
        return 1;
    }
    ZARN_ASSERT(lua_isfunction(L, 1));
    lua_pushvalue(L, 1);
    mDownloadTempModsCompleteIdx = luaL_ref(L, LUA_REGISTRYINDEX);
    ZARN_ASSERT(mDownloadTempModsCompleteIdx != LUA_NOREF);
    const ModWorkshop::DownloadCompletion completion{&SimLuaProxy::OnDownloadTempModsComplete, this};
    lua_pushboolean(L, ModWorkshop::Get().StartDownloadTempMods(completion));
    return 1;
}

int SimLuaProxy::VerifyModVersions(lua_State* L)
{
    if (lua_istable(L, 1))
    {
        // Every entry is checked first: a bad one raises before anything is built.
        lua_pushnil(L);
        while (lua_next(L, 1) != 0)
        {
            luaL_checktype(L, -1, LUA_TTABLE);
            lua_getfield(L, -1, "name");
            if (!lua_isstring(L, -1))
                luaL_error(L, "VerifyModVersions: entry without a string name");
            lua_pop(L, 2);
        }
    }
    if (!HasRemoteStorage())
        return 0;
    std::vector<std::pair<std::string, std::string>> mods;
    if (lua_istable(L, 1))
    {
        lua_pushnil(L);
        while (lua_next(L, 1) != 0)
        {
            lua_getfield(L, -1, "name");
            lua_getfield(L, -2, "version");
            const char* name = lua_tostring(L, -2);
            const char* version = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
            if (ModWorkshop::IsWorkshopModName(name))
                mods.emplace_back(name, version);
            lua_pop(L, 3);
        }
    }
    ModWorkshop::Get().VerifyModVersions(mods, ModWorkshop::NameProvider{&SimLuaProxy::GetModFancyName, this});
    return 0;
}

int SimLuaProxy::QueryTopMods(lua_State* L)
{
    if (mQueryTopModsCompleteIdx != LUA_NOREF)
    {
        SimLogText(LogLevel_Error, LogChannel_General, "SimLuaProxy::QueryTopMods called again before completing.");
        return 0;
    }
    if (!lua_isfunction(L, 1))
    {
        ZARN_ASSERT(lua_isfunction(L, 1));
        return 0;
    }
    lua_pushvalue(L, 1);
    mQueryTopModsCompleteIdx = luaL_ref(L, LUA_REGISTRYINDEX);
    ZARN_ASSERT(mQueryTopModsCompleteIdx != LUA_NOREF);
    ModWorkshop::Get().QueryTopMods(ModWorkshop::QueryCompletion{&SimLuaProxy::OnQueryTopModsComplete, this});
    return 0;
}

int SimLuaProxy::QueryWorkshopModName(lua_State* L)
{
    if (!lua_isstring(L, 1) || !lua_isfunction(L, 2))
    {
        ZARN_ASSERT(lua_isstring(L, 1));
        ZARN_ASSERT(lua_isfunction(L, 2));
        return 0;
    }
    const uint64_t item = ParseUInt64OrZero(lua_tostring(L, 1));
    lua_pushvalue(L, 2);
    const int32_t reference = luaL_ref(L, LUA_REGISTRYINDEX);
    ZARN_ASSERT(reference != LUA_NOREF);
    if (!mModNameQueryCallbacks.emplace(item, reference).second)
        luaL_unref(L, LUA_REGISTRYINDEX, reference);
    ModWorkshop::Get().QueryWorkshopModName(
        item, ModWorkshop::NameQueryCompletion{&SimLuaProxy::OnQueryWorkshopModNameComplete, this});
    return 0;
}
