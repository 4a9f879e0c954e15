// The Steam platform's script methods. Each reads its arguments before any C++ object with a destructor is
// alive, since a failed Lua argument check longjmps out of the frame.

#include "duskhollow/steam_platform.h"

#include "platform/steam/steam_interfaces.h"
#include "util/logger.h"

#include <cinttypes>
#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace
{

// A missing or nil argument gives id 0, which RefreshItem ignores; a value that is not a number
// raises a Lua error. Lua integers are signed, and the cast keeps all 64 bits, so an id above the
// signed range arrives from Lua as a negative number and is restored here.
uint64_t ItemIdArgument(lua_State* L)
{
    return static_cast<uint64_t>(luaL_optinteger(L, 2, 0));
}

// Raw reads: a table with an "__index" that raises must not longjmp past the submission being filled.
int RawField(lua_State* L, int table, const char* key)
{
    // The key is pushed and then replaced by the value, so each call leaves one slot for the
    // caller to pop, even when the field is nil. The push shifts relative positions, so table has
    // to be a positive index.
    lua_pushstring(L, key);
    return lua_rawget(L, table);
}

} // namespace

// The entries are member pointers and need a platform object to be called on. The size is fixed at
// 12 here and in the class, so adding a method means changing both.
const cSteamPlatform::ScriptMethod cSteamPlatform::sScriptMethods[12] = {
    {"EnumerateWorkshopItems", &cSteamPlatform::L_EnumerateWorkshopItems},
    {"SubmitItem", &cSteamPlatform::L_SubmitItem},
    {"DeleteItem", &cSteamPlatform::L_DeleteItem},
    {"RefreshItem", &cSteamPlatform::L_RefreshItem},
    {"DownloadItem", &cSteamPlatform::L_DownloadItem},
    {"SubscribeItem", &cSteamPlatform::L_SubscribeItem},
    {"UnsubscribeItem", &cSteamPlatform::L_UnsubscribeItem},
    {"ViewItem", &cSteamPlatform::L_ViewItem},
    {"ViewURL", &cSteamPlatform::L_ViewURL},
    {"UploadDailyScore", &cSteamPlatform::L_UploadDailyScore},
    {"DownloadDailyLeaderboard", &cSteamPlatform::L_DownloadDailyLeaderboard},
    {"UnlockAchievement", &cSteamPlatform::L_UnlockAchievement},
};

int cSteamPlatform::L_EnumerateWorkshopItems(lua_State* L)
{
    luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_pushvalue(L, 2);
    mItemChangedRef = luaL_ref(L, LUA_REGISTRYINDEX);
    // luaL_ref returns LUA_REFNIL only for nil, which the type check above has already ruled out.
    ZARN_ASSERT(mItemChangedRef != LUA_REFNIL);
    EnumerateWorkshopItems();
    return 0;
}

// Fills mPendingSubmission from the table, then takes one of two paths. With a workshop_id the
// item is submitted at once; without one an item is created first and OnCreateItem submits it
// later. A wrong argument type is logged instead of raised.
int cSteamPlatform::L_SubmitItem(lua_State* L)
{
    if (!lua_istable(L, 2))
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "cSteamPlatform::L_SubmitItem expects a table value\n");
        return 0;
    }
    if (lua_isfunction(L, 3))
    {
        lua_pushvalue(L, 3);
        mSubmitCallbackRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    // Cleared before reading, since a field absent from the table would otherwise keep its value
    // from an earlier submission.
    ResetPendingSubmission();
    WorkshopItem& pending = mPendingSubmission;
    // The type must match exactly: an id given as the string "123" is not converted and counts as
    // absent.
    if (RawField(L, 2, "workshop_id") == LUA_TNUMBER)
    {
        lua_Integer id = 0;
        if (lua_isinteger(L, -1))
            id = lua_tointeger(L, -1);
        else
            // A fractional or huge number names no item.
            lua_numbertointeger(lua_tonumber(L, -1), &id);
        pending.id = static_cast<uint64_t>(id);
    }
    lua_pop(L, 1);
    // Title and description are read only for a new item, so updating an existing one does not
    // touch its texts.
    if (pending.id == 0)
    {
        if (RawField(L, 2, "title") == LUA_TSTRING)
        {
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            // Copied before the pop, because Lua guarantees the text only while the value is on
            // the stack.
            pending.title.assign(text, length);
        }
        lua_pop(L, 1);
        if (RawField(L, 2, "description") == LUA_TSTRING)
        {
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            pending.description.assign(text, length);
        }
        lua_pop(L, 1);
    }
    if (RawField(L, 2, "installPath") == LUA_TSTRING)
    {
        const char* path = lua_tostring(L, -1);
        std::strncpy(pending.folder, path, sizeof(pending.folder) - 1);
        pending.folder[sizeof(pending.folder) - 1] = '\0';
    }
    lua_pop(L, 1);
    // The image name is relative to the folder, so installPath has to be read first: "../mods/a"
    // and "icon.png" give "../mods/a/icon.png".
    if (RawField(L, 2, "previewImagePath") == LUA_TSTRING)
        pending.previewImagePath = std::string(pending.folder) + "/" + lua_tostring(L, -1);
    lua_pop(L, 1);

    if (pending.id != 0)
    {
        SubmitItem(pending);
        ResetPendingSubmission();
        return 0;
    }
    LogPrintf(LogLevel_Normal, LogChannel_General, "cSteamPlatform::L_SubmitItem creating non-existent workshop item\n");
    steam::ISteamUGC* ugc = steam::SteamUGC();
    // The submission is not reset on this path, because OnCreateItem still needs its contents when
    // the answer arrives.
    mCreateItemResult.Set(ugc != nullptr ? ugc->CreateItem(STEAM_APP_ID, steam::k_EWorkshopFileTypeCommunity)
                                         : steam::k_uAPICallInvalid,
                          this, &cSteamPlatform::OnCreateItem);
    if (!mCreateItemResult.IsActive())
        LogPrintf(LogLevel_Normal, LogChannel_General,
                  "cSteamPlatform::L_SubmitItem failed calling CreateItem, invalid call result\n");
    return 0;
}

int cSteamPlatform::L_DeleteItem(lua_State* L)
{
    DeleteItem(ItemIdArgument(L));
    return 0;
}

int cSteamPlatform::L_RefreshItem(lua_State* L)
{
    RefreshItem(ItemIdArgument(L));
    return 0;
}

int cSteamPlatform::L_DownloadItem(lua_State* L)
{
    const uint64_t id = ItemIdArgument(L);
    steam::ISteamUGC* ugc = steam::SteamUGC();
    if (ugc == nullptr || !ugc->DownloadItem(id, false))
        LogPrintf(LogLevel_Normal, LogChannel_General, "cSteamPlatform::DownloadItem( %" PRIu64 " ) failed\n", id);
    // Refreshed even when the request failed, so the item has a record whose download state can be
    // followed.
    RefreshItem(id);
    return 0;
}

int cSteamPlatform::L_SubscribeItem(lua_State* L)
{
    const uint64_t id = ItemIdArgument(L);
    steam::ISteamUGC* ugc = steam::SteamUGC();
    // Only a request that could not be sent is noticed here. The call's own answer is not awaited;
    // a completed subscription arrives through OnRemoteStorageSubsubscribed, which refreshes the
    // record.
    if (ugc == nullptr || ugc->SubscribeItem(id) == steam::k_uAPICallInvalid)
        LogPrintf(LogLevel_Normal, LogChannel_General,
                  "cSteamPlatform::L_SubscribeItem failed calling SubscribeItem, invalid call result\n");
    return 0;
}

int cSteamPlatform::L_UnsubscribeItem(lua_State* L)
{
    const uint64_t id = ItemIdArgument(L);
    steam::ISteamUGC* ugc = steam::SteamUGC();
    if (ugc == nullptr || ugc->UnsubscribeItem(id) == steam::k_uAPICallInvalid)
        LogPrintf(LogLevel_Normal, LogChannel_General,
                  "cSteamPlatform::L_UnsubscribeItem failed calling UnsubscribeItem, invalid call result\n");
    return 0;
}

int cSteamPlatform::L_ViewItem(lua_State* L)
{
    OpenItemPage(ItemIdArgument(L));
    return 0;
}

int cSteamPlatform::L_ViewURL(lua_State* L)
{
    ViewURL(luaL_checkstring(L, 2));
    return 0;
}

int cSteamPlatform::L_UploadDailyScore(lua_State* L)
{
    // The argument is checked before the busy test, so a bad score raises a Lua error even while
    // another request is running.
    const int32_t score = static_cast<int32_t>(luaL_checkinteger(L, 2));
    if (mLeaderboards.RefuseWhileProcessing())
        return 0;
    mLeaderboards.UploadDailyScore(score);
    return 0;
}

int cSteamPlatform::L_DownloadDailyLeaderboard(lua_State* L)
{
    luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_pushvalue(L, 2);
    if (mLeaderboards.RefuseWhileProcessing())
        return 0;
    // The registry reference is taken only once the request is accepted, so a refused one leaves
    // nothing behind in the registry.
    const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
    ZARN_ASSERT(reference != LUA_REFNIL);
    mLeaderboards.DownloadDailyLeaderboard(reference);
    return 0;
}

int cSteamPlatform::L_UnlockAchievement(lua_State* L)
{
    // The text belongs to Lua and stays valid during the call because the argument remains on the
    // stack.
    UnlockAchievement(luaL_checkstring(L, 2));
    return 0;
}
