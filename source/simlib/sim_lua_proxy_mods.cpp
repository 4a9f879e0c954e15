// TheSim rows for mods from the platform's workshop: subscriptions, temporary mods a server requires,
// version checks, the mod-folder lock and the workshop queries, with their completions back into Lua.

#include "simlib/sim_lua_proxy.h"

#include "mureonline/mod_folder_names.h"
#include "mureonline/mod_workshop.h"
#include "platform/steam/steam_interfaces.h"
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

// Temporary mods and version checks need the user's remote storage; without it the rows stop here.
bool HasRemoteStorage()
{
    // Nothing is kept between calls: the pointer is asked for again every time, and a missing one
    // is logged every time. Rows that stop here return no values, which a script sees as nil
    // rather than false.
    if (steam::SteamRemoteStorage() != nullptr)
        return true;
    SimLogText(LogLevel_Error, LogChannel_General, "SteamRemoteStorage returned NULL.");
    return false;
}

// The workshop exists from the application's set-up on; a simulation without one has no mods to manage.
ModWorkshop* Workshop()
{
    // May be null, so each row tests the pointer before using it and has its own fallback: no
    // action, false, an empty string or an empty table.
    return gModWorkshop;
}

// Leaves exactly one table on the stack, an array of {modname, fancy_name} entries in the vector's
// order. An empty vector gives an empty table, not nil, so the calling row can return 1 in either
// case.
void PushModList(lua_State* L, const std::vector<ModDownloadInfo>& mods)
{
    lua_createtable(L, int(mods.size()), 0);
    lua_Integer i = 1;
    for (const ModDownloadInfo& mod : mods)
    {
        lua_createtable(L, 0, 2);
        lua_pushlstring(L, mod.folderName.data(), mod.folderName.size());
        lua_setfield(L, -2, "modname");
        lua_pushlstring(L, mod.title.data(), mod.title.size());
        lua_setfield(L, -2, "fancy_name");
        // Lua arrays start at 1, hence the start value of i. The call pops the entry table, which
        // leaves the outer table on top for the next round.
        lua_rawseti(L, -2, i++);
    }
}

// The non-empty string (or number) argument, else null.
const char* OptModName(lua_State* L, int index)
{
    // lua_isstring also accepts numbers, and lua_tostring then converts the argument in place on
    // the stack. The returned pointer belongs to that Lua string, so it is good only while the
    // argument stays on the stack.
    if (!lua_isstring(L, index))
        return nullptr;
    const char* name = lua_tostring(L, index);
    return name[0] != '\0' ? name : nullptr;
}

} // namespace

// Completion for StartDownloadTempMods, which passed the proxy as the context. It takes the stored
// function out of the registry and calls it with the outcome and a message.
void SimLuaProxy::OnDownloadTempModsComplete(void* context, bool ok, const char* message, bool cancelled)
{
    SimLuaProxy* proxy = static_cast<SimLuaProxy*>(context);
    SimLog(LogLevel_Normal, LogChannel_General, "SimLuaProxy::OnDownloadTempModsComplete(%s, %s)",
           ok ? "ok." : "failed", message != nullptr ? message : "");
    const int32_t reference = proxy->mDownloadTempModsCompleteIdx;
    // The slot is emptied before the script function runs. StartDownloadTempMods refuses to start
    // while the slot is taken, so a function that starts the next download from inside its own
    // callback depends on this order.
    proxy->mDownloadTempModsCompleteIdx = LUA_NOREF;
    lua_State* L = proxy->mSimulation->GetLuaState();
    if (reference == LUA_NOREF || L == nullptr)
        return;
    // A cancelled download releases the function without calling it, so the script hears nothing
    // about it. The slot is already free, and a new download can start.
    if (cancelled)
    {
        luaL_unref(L, LUA_REGISTRYINDEX, reference);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    lua_pushboolean(L, ok);
    lua_pushstring(L, message != nullptr ? message : "");
    // The function is already on the stack, which keeps it from being collected, so its registry
    // entry can go before the call. Released here, the entry does not depend on how the call ends.
    luaL_unref(L, LUA_REGISTRYINDEX, reference);
    proxy->mSimulation->CallLua(2, 0);
}

void SimLuaProxy::OnQueryTopModsComplete(void* context, bool ok, const char* text)
{
    SimLuaProxy* proxy = static_cast<SimLuaProxy*>(context);
    const int32_t reference = proxy->mQueryTopModsCompleteIdx;
    // Freed before the call for the same reason as the download slot: QueryTopMods turns a request
    // away while this holds a reference, and the callback may want to ask again.
    proxy->mQueryTopModsCompleteIdx = LUA_NOREF;
    lua_State* L = proxy->mSimulation->GetLuaState();
    if (reference == LUA_NOREF || L == nullptr)
        return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    lua_pushboolean(L, ok);
    // lua_pushstring turns a null pointer into nil; the fallback keeps the second argument a
    // string.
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
    // Erased before the function is called, so a callback that asks for the same item again
    // registers a fresh entry. It also means the iterator is not used after script code may have
    // changed the map.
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

// Version-check callback handed out by VerifyModVersions. It passes the mod's folder name to the
// Lua global of the same name, if that is a function, and does not use the mismatch flag.
void SimLuaProxy::GetModFancyName(void* context, bool /*mismatch*/, const ModVersionPair& pair)
{
    const char* modName = pair.folderName.c_str();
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
    // Balances the stack on both paths: it removes the call's one result, or the global itself
    // when that was not a function.
    lua_pop(L, 1);
}

int SimLuaProxy::ShouldWarnModsLoaded(lua_State* L)
{
    // True for the first call in the process and false from then on. The flag is a file static, so
    // a later simulation with a new proxy does not get the warning again.
    lua_pushboolean(L, sWarnModsLoaded);
    sWarnModsLoaded = false;
    return 1;
}

int SimLuaProxy::StartWorkshopQuery(lua_State*)
{
    if (ModWorkshop* workshop = Workshop())
        workshop->StartWorkshopQuery();
    return 0;
}

int SimLuaProxy::GetWorkshopVersion(lua_State* L)
{
    // Two failures look different to a script: without a usable name the row returns nothing,
    // while a valid name without a workshop gives an empty string.
    const char* mod = OptModName(L, 1);
    if (mod == nullptr)
        return 0;
    const std::string version = Workshop() != nullptr ? Workshop()->GetWorkshopVersion(mod) : std::string();
    lua_pushlstring(L, version.data(), version.size());
    return 1;
}

int SimLuaProxy::UpdateWorkshopMod(lua_State* L)
{
    const char* mod = OptModName(L, 1);
    if (mod != nullptr && Workshop() != nullptr)
        Workshop()->UpdateWorkshopMod(mod);
    return 0;
}

int SimLuaProxy::SubscribeToMod(lua_State* L)
{
    const char* item = OptModName(L, 1);
    if (item != nullptr && Workshop() != nullptr)
        Workshop()->SubscribeToMod(item);
    return 0;
}

int SimLuaProxy::CleanAllMods(lua_State*)
{
    if (ModWorkshop* workshop = Workshop())
        workshop->CleanAllMods();
    return 0;
}

int SimLuaProxy::GetClientModsDownloading(lua_State* L)
{
    PushModList(L, Workshop() != nullptr ? Workshop()->GetClientModsDownloading() : std::vector<ModDownloadInfo>());
    return 1;
}

int SimLuaProxy::GetServerModsDownloading(lua_State* L)
{
    PushModList(L, Workshop() != nullptr ? Workshop()->GetServerModsDownloading() : std::vector<ModDownloadInfo>());
    return 1;
}

int SimLuaProxy::TryLockModDir(lua_State* L)
{
    lua_pushboolean(L, Workshop() != nullptr && Workshop()->TryLockModDir());
    return 1;
}

int SimLuaProxy::LockModDir(lua_State*)
{
    if (ModWorkshop* workshop = Workshop())
        workshop->LockModDir();
    return 0;
}

int SimLuaProxy::UnlockModDir(lua_State*)
{
    if (ModWorkshop* workshop = Workshop())
        workshop->UnlockModDir();
    return 0;
}

// The arguments are read before the storage test, so one of the wrong type raises an error even
// without remote storage. Missing ones are passed on as empty strings.
int SimLuaProxy::QueueDownloadTempMod(lua_State* L)
{
    const char* mod = luaL_optstring(L, 1, "");
    const char* version = luaL_optstring(L, 2, "");
    if (!HasRemoteStorage())
        return 0;
    lua_pushboolean(L, Workshop() != nullptr && Workshop()->QueueDownloadTempMod(mod, version));
    return 1;
}

int SimLuaProxy::StartDownloadTempMods(lua_State* L)
{
    if (!HasRemoteStorage())
        return 0;
    // There is one slot for the completion, so only one download can be pending. A second call
    // gets false and leaves the first call's function in place.
    if (mDownloadTempModsCompleteIdx != LUA_NOREF)
    {
        SimLogText(LogLevel_Error, LogChannel_General,
                   "SimLuaProxy::StartDownloadTempMods called again before completing.");
        lua_pushboolean(L, false);
        return 1;
    }
    ZARN_ASSERT(lua_isfunction(L, 1));
    // luaL_ref pops the value it stores, so a copy is pushed and the argument itself stays where
    // it was.
    lua_pushvalue(L, 1);
    mDownloadTempModsCompleteIdx = luaL_ref(L, LUA_REGISTRYINDEX);
    ZARN_ASSERT(mDownloadTempModsCompleteIdx != LUA_NOREF);
    ModWorkshop* workshop = Workshop();
    // The reference was taken before this test and has to be undone here. Left in the slot, it
    // would make every later call fail as if a download were still running.
    if (workshop == nullptr)
    {
        luaL_unref(L, LUA_REGISTRYINDEX, mDownloadTempModsCompleteIdx);
        mDownloadTempModsCompleteIdx = LUA_NOREF;
        lua_pushboolean(L, false);
        return 1;
    }
    // The proxy travels as a bare pointer and is cast back in the completion, so it must still
    // exist when that fires. The slot is filled before the start, so even a completion that came
    // during the call would find its function.
    const ModDownloadCallback completion{this, &SimLuaProxy::OnDownloadTempModsComplete};
    lua_pushboolean(L, workshop->StartDownloadTempMods(completion));
    return 1;
}

int SimLuaProxy::VerifyModVersions(lua_State* L)
{
    if (lua_istable(L, 1))
    {
        // Every entry is checked first: a bad one raises before anything is built.
        lua_pushnil(L);
        // This pass only validates. A Lua error can leave by longjmp, which skips C++ destructors,
        // so the vector is created only after the last check that raises.
        while (lua_next(L, 1) != 0)
        {
            luaL_checktype(L, -1, LUA_TTABLE);
            lua_getfield(L, -1, "name");
            if (!lua_isstring(L, -1))
                luaL_error(L, "VerifyModVersions: entry without a string name");
            // Pops the name and the entry but keeps the key, which lua_next needs to find the
            // following pair.
            lua_pop(L, 2);
        }
    }
    if (!HasRemoteStorage())
        return 0;
    std::vector<ModVersionPair> mods;
    if (lua_istable(L, 1))
    {
        lua_pushnil(L);
        while (lua_next(L, 1) != 0)
        {
            lua_getfield(L, -1, "name");
            lua_getfield(L, -2, "version");
            // With both fields pushed, the version is at -1, the name at -2, the entry at -3 and
            // the key at -4. Popping three at the end of the round leaves the key for lua_next.
            const char* name = lua_tostring(L, -2);
            const char* version = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
            // Names that are not workshop names are left out without a message. If none remain, or
            // the argument was no table, the workshop is still called with an empty list.
            if (zarn::IsWorkshopModName(name))
                mods.push_back(ModVersionPair{name, version});
            lua_pop(L, 3);
        }
    }
    if (ModWorkshop* workshop = Workshop())
        workshop->VerifyModVersions(mods, ModVersionCallback{this, &SimLuaProxy::GetModFancyName});
    return 0;
}

int SimLuaProxy::QueryTopMods(lua_State* L)
{
    // One query at a time, as with the temporary downloads, but the refusal returns nothing
    // instead of false.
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
    if (ModWorkshop* workshop = Workshop())
        workshop->QueryTopMods(TopModsCallback{this, &SimLuaProxy::OnQueryTopModsComplete});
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
    // emplace keeps an existing entry. If item 42 is asked for twice before an answer, the second
    // function is released at once, the first answer calls the first function, and a second answer
    // finds no entry.
    if (!mModNameQueryCallbacks.emplace(item, reference).second)
        luaL_unref(L, LUA_REGISTRYINDEX, reference);
    if (ModWorkshop* workshop = Workshop())
        workshop->QueryWorkshopModName(item, ModNameCallback{this, &SimLuaProxy::OnQueryWorkshopModNameComplete});
    return 0;
}
