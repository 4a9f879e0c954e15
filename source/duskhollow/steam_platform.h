#pragma once
// The game's Steam platform: starts the Steam client at pre-initialisation, pumps its callbacks every frame,
// keeps the workshop items the player has met with their install, download and upload state, creates,
// submits, deletes, subscribes and downloads items, opens pages in the overlay, unlocks achievements and runs
// the daily leaderboards. Reached through gSteamPlatform between AppPreInit and AppShutdown; main thread
// only, and every Steam answer arrives inside Update (or the wait of EnumerateWorkshopItems).

#include "duskhollow/steam_leaderboards.h"
#include "duskhollow/workshop_item.h"
#include "platform/steam/steam_callbacks.h"
#include "platform/steam/steam_records.h"

#include <cstdint>
#include <string>
#include <vector>

struct lua_State;

class cSteamPlatform
{
public:
    // Registers the platform's Steam callbacks; no Steam call yet.
    cSteamPlatform();
    // Shuts Steam down when it is still running.
    virtual ~cSteamPlatform();
    cSteamPlatform(const cSteamPlatform&) = delete;
    cSteamPlatform& operator=(const cSteamPlatform&) = delete;

    // 0 when Steam runs and a signed-in user was found; 1 otherwise, after logging why (and a box when the
    // client is not running).
    int32_t InitSteam();
    // Stores the user's statistics and shuts the client down; nothing when InitSteam did not start it.
    int32_t ShutdownSteam();
    // Once per frame: the callbacks, then the progress of a running upload.
    void Update();

    bool IsStarted() const { return mStarted; }
    uint64_t GetUserID() const { return mUserID; }
    // The user's 64-bit id in unsigned decimal.
    const char* GetUserIDString() const { return mUserIDText; }

    // Queries the subscribed items and waits, pumping the callbacks, until Steam answers or the wait runs out.
    void EnumerateWorkshopItems();
    // Refreshes (appending when new) the record of an item from Steam, and from query details when given;
    // null for id 0. The pointer holds until the next refresh of a new item.
    WorkshopItem* RefreshItem(uint64_t id, const steam::SteamUGCDetails_t* details = nullptr);
    // Starts an update of the item with what the submission holds; one at a time.
    void SubmitItem(WorkshopItem& item);
    void DeleteItem(uint64_t id);
    // The absolute disk path of a file or folder in the mods folder ("../mods/..."); empty, after a log
    // line, for anything else or what does not exist.
    std::string ResolveAbsolutePath(const char* path);
    void SetItemResult(uint64_t id, const char* message, int32_t code);
    void UnlockAchievement(const char* name);
    // Opens a web page in the Steam overlay.
    void ViewURL(const char* url);
    bool IsProcessing() const { return mLeaderboards.IsProcessing(); }
    bool IsSubmitting() const { return mSubmitResult.IsActive(); }

    const std::vector<WorkshopItem>& GetItems() const { return mItems; }
    LeaderboardState& GetLeaderboards() { return mLeaderboards; }

    // The last submission outcome, kept because no script can be called back with it.
    struct ItemResult
    {
        uint64_t id = 0;
        std::string message;
        int32_t code = 0;
    };
    const ItemResult& GetLastItemResult() const { return mLastItemResult; }

    // How long EnumerateWorkshopItems waits for Steam: a pass every stepMs, giving up after limitMs.
    void SetWorkshopQueryWait(int32_t stepMs, int32_t limitMs);

    // The platform's script methods: each reads its arguments from stack index 2 on and returns 0 results.
    // No Lua class is registered with them.
    struct ScriptMethod
    {
        const char* name;
        int (cSteamPlatform::*method)(lua_State* L);
    };
    static const ScriptMethod sScriptMethods[12];

    int L_EnumerateWorkshopItems(lua_State* L);
    int L_SubmitItem(lua_State* L);
    int L_DeleteItem(lua_State* L);
    int L_RefreshItem(lua_State* L);
    int L_DownloadItem(lua_State* L);
    int L_SubscribeItem(lua_State* L);
    int L_UnsubscribeItem(lua_State* L);
    int L_ViewItem(lua_State* L);
    int L_ViewURL(lua_State* L);
    int L_UploadDailyScore(lua_State* L);
    int L_DownloadDailyLeaderboard(lua_State* L);
    int L_UnlockAchievement(lua_State* L);

    const WorkshopItem& GetPendingSubmission() const { return mPendingSubmission; }
    int32_t GetItemChangedRef() const { return mItemChangedRef; }
    int32_t GetSubmitCallbackRef() const { return mSubmitCallbackRef; }

private:
    void RefreshUploadingItems();
    void OpenItemPage(uint64_t id);
    bool IsThisApplication(uint32_t appId) const;
    void ResetPendingSubmission();

    void OnCreateItem(steam::CreateItemResult_t* result, bool ioFailure);
    void OnDeleteItem(steam::DeleteItemResult_t* result, bool ioFailure);
    void OnSubmitItem(steam::SubmitItemUpdateResult_t* result, bool ioFailure);
    void OnQueryItems(steam::SteamUGCQueryCompleted_t* result, bool ioFailure);
    void OnDownloadItem(steam::DownloadItemResult_t* result);
    void OnRemoteStorageSubsubscribed(steam::RemoteStoragePublishedFileSubscribed_t* result);
    void OnRemoteStorageUnsubscribed(steam::RemoteStoragePublishedFileUnsubscribed_t* result);
    void OnItemInstalled(steam::ItemInstalled_t* result);
    void OnAchievementStored(steam::UserAchievementStored_t* result);

    steam::CallResult<cSteamPlatform, steam::CreateItemResult_t> mCreateItemResult;
    steam::CallResult<cSteamPlatform, steam::DeleteItemResult_t> mDeleteItemResult;
    steam::CallResult<cSteamPlatform, steam::SubmitItemUpdateResult_t> mSubmitResult;
    steam::CallResult<cSteamPlatform, steam::SteamUGCQueryCompleted_t> mQueryResult;
    steam::Callback<cSteamPlatform, steam::DownloadItemResult_t> mDownloadItemCallback;
    steam::Callback<cSteamPlatform, steam::RemoteStoragePublishedFileSubscribed_t> mSubscribedCallback;
    steam::Callback<cSteamPlatform, steam::RemoteStoragePublishedFileUnsubscribed_t> mUnsubscribedCallback;
    steam::Callback<cSteamPlatform, steam::ItemInstalled_t> mItemInstalledCallback;
    steam::Callback<cSteamPlatform, steam::UserAchievementStored_t> mAchievementStoredCallback;
    std::vector<WorkshopItem> mItems;
    WorkshopItem mPendingSubmission;
    uint64_t mUserID = 0;
    int32_t mItemChangedRef = -2;
    int32_t mSubmitCallbackRef = -2;
    LeaderboardState mLeaderboards;

    bool mStarted = false;
    char mUserIDText[24] = "0";
    steam::UGCQueryHandle_t mPendingQuery = steam::k_UGCQueryHandleInvalid;
    int32_t mQueryWaitStepMs = 100;
    int32_t mQueryWaitLimitMs = 10000;
    ItemResult mLastItemResult;
};

extern cSteamPlatform* gSteamPlatform;
