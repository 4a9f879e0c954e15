/*
 * Ties the game to the Steam client: it starts and stops the client, pumps its callbacks and keeps
 * workshop records, submissions and achievements up to date. InitSteam has to start the client
 * before Update does anything, and mStarted records that. A request is sent with a call result
 * bound to an On... method, which Steam's answer reaches later through RunCallbacks. Item answers
 * end in RefreshItem, the one place that appends to mItems, while submission outcomes go to
 * mLastItemResult. A new item takes two round trips, create and then submit, with its contents
 * parked in mPendingSubmission between them.
 */
#include "duskhollow/steam_platform.h"

#include "platform/steam/steam_client.h"
#include "platform/steam/steam_interfaces.h"
#include "util/logger.h"
#include "zarn/steam_queries.h"
#include "zarn/window_state.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/log_print.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <thread>

cSteamPlatform* gSteamPlatform = nullptr;

namespace
{

// Submissions come only from the mods folder beside the data folder, reached through its own mount.
constexpr const char* kModsFolder = "../mods";
// More subscriptions than this are not asked about in one query.
constexpr uint32_t kMaxQueriedItems = 4096;

void SteamWarningHook(int severity, const char* message)
{
    // A null message is printed as empty text, because passing null to %s is undefined.
    zarn::LogPrint("[Steam] Severity=%d. Message=%s\n", severity, message != nullptr ? message : "");
}

// The separator test keeps similarly named folders out: "../modsextra/a" matches the first 7
// characters, but the next one is 'e', so it is refused. The bare "../mods" is refused too, since
// a terminator stands there. Because the comparison must succeed first, path[7] is read only when
// the text reaches that far.
bool IsInModsFolder(const char* path)
{
    const size_t length = std::strlen(kModsFolder);
    return std::strncmp(path, kModsFolder, length) == 0 && (path[length] == '/' || path[length] == '\\');
}

// The array reference accepts only buffers of exactly 255 characters. Zeroing first and copying at
// most 254 keeps the result terminated; longer text is cut.
void CopyFolder(char (&folder)[255], const char* text)
{
    std::memset(folder, 0, sizeof(folder));
    std::strncpy(folder, text, sizeof(folder) - 1);
}

} // namespace

// Callbacks that Steam sends unasked are bound once here. Answers to a particular request (create,
// delete, submit, query) are bound with Set when that request is made.
cSteamPlatform::cSteamPlatform()
{
    gSteamPlatform = nullptr;
    mDownloadItemCallback.Register(this, &cSteamPlatform::OnDownloadItem);
    mSubscribedCallback.Register(this, &cSteamPlatform::OnRemoteStorageSubsubscribed);
    mUnsubscribedCallback.Register(this, &cSteamPlatform::OnRemoteStorageUnsubscribed);
    mItemInstalledCallback.Register(this, &cSteamPlatform::OnItemInstalled);
    mAchievementStoredCallback.Register(this, &cSteamPlatform::OnAchievementStored);
}

cSteamPlatform::~cSteamPlatform()
{
    ShutdownSteam();
}

int32_t cSteamPlatform::InitSteam()
{
    if (!steam::Init())
    {
        zarn::LogPrint("SteamAPI_Init() failed\n");
        zarn::ShowErrorBox("Fatal Error", "Steam must be running to play this game (SteamAPI_Init() failed).");
        return 1;
    }
    // Set before the remaining checks, because ShutdownSteam does nothing while this is false and
    // the failure paths below depend on it.
    mStarted = true;
    if (steam::ISteamClient* client = steam::SteamClient())
        client->SetWarningMessageHook(&SteamWarningHook);
    steam::ISteamUser* user = steam::SteamUser();
    if (user == nullptr)
    {
        zarn::LogPrint("Failed to get a valid user from Steam. Try updating your Steam Client.\n");
        // Started all the same, so it is shut down again.
        ShutdownSteam();
        return 1;
    }
    mUserID = user->GetSteamID();
    steam::ISteamUtils* utils = steam::SteamUtils();
    const uint32_t actual_appid = utils != nullptr ? utils->GetAppID() : 0;
    // The longest id, 18446744073709551615, has 20 digits, so the text and its terminator fit the
    // 24 characters.
    std::snprintf(mUserIDText, sizeof(mUserIDText), "%" PRIu64, mUserID);
    zarn::LogPrint("InitSteam() : appid=%d, userid=%s\n", static_cast<int>(actual_appid), mUserIDText);
    // A missing statistics interface is let through; only a refused request counts as a failure,
    // and it undoes the start.
    if (steam::ISteamUserStats* stats = steam::SteamUserStats(); stats != nullptr && !stats->RequestCurrentStats())
    {
        ShutdownSteam();
        return 1;
    }
    // A mismatch is logged and asserted but does not alter the result: where ZARN_ASSERT lets
    // execution continue, InitSteam still returns 0.
    if (actual_appid != STEAM_APP_ID)
    {
        LogPrintf(LogLevel_Error, LogChannel_General,
                  "Running with Steam application id %u where %u was expected: verify the project's list of "
                  "application ids\n",
                  actual_appid, uint32_t(STEAM_APP_ID));
        ZARN_ASSERT(actual_appid == STEAM_APP_ID);
    }
    return 0;
}

int32_t cSteamPlatform::ShutdownSteam()
{
    // This makes a second call do nothing, which matters because the destructor calls it again
    // after a failed InitSteam or an earlier shutdown.
    if (!mStarted)
        return 0;
    // Statistics have to be stored while the client is still up; its interfaces cannot be used
    // after Shutdown.
    if (steam::ISteamUserStats* stats = steam::SteamUserStats())
        stats->StoreStats();
    steam::Shutdown();
    mStarted = false;
    return 0;
}

void cSteamPlatform::Update()
{
    if (!mStarted)
        return;
    // The pump goes first, so that the progress refresh works on the state left by the answers
    // that just arrived.
    steam::RunCallbacks();
    RefreshUploadingItems();
}

// Upload progress has to be polled, as Steam sends no callback for it. The uploads are the records
// whose handle SubmitItem filled in, and without a submission in flight the list is not even
// walked.
void cSteamPlatform::RefreshUploadingItems()
{
    if (!IsSubmitting())
        return;
    // By id: a refresh may append to the list.
    std::vector<uint64_t> uploading;
    for (const WorkshopItem& item : mItems)
        if (item.updateHandle != WorkshopItem::kNoUpdate)
            uploading.push_back(item.id);
    for (uint64_t id : uploading)
        RefreshItem(id);
}

bool cSteamPlatform::IsThisApplication(uint32_t appId) const
{
    return appId == STEAM_APP_ID;
}

// The step is at least 1 because the wait loop advances by it: with a step of 0 the waited time
// would stay at 0 and never reach a positive limit. A limit of 0 gives up before the first sleep.
// With a step of 30 and a limit of 100 the loop sleeps four times and gives up at 120.
void cSteamPlatform::SetWorkshopQueryWait(int32_t stepMs, int32_t limitMs)
{
    mQueryWaitStepMs = std::max(stepMs, 1);
    mQueryWaitLimitMs = std::max(limitMs, 0);
}

WorkshopItem* cSteamPlatform::RefreshItem(uint64_t id, const steam::SteamUGCDetails_t* details)
{
    if (id == 0)
        return nullptr;
    // Searching by id before appending keeps one record per item, whichever callback or script
    // call mentions it first.
    auto found = std::find_if(mItems.begin(), mItems.end(), [id](const WorkshopItem& item) { return item.id == id; });
    if (found == mItems.end())
    {
        WorkshopItem item;
        item.id = id;
        mItems.push_back(item);
        found = mItems.end() - 1;
    }
    WorkshopItem& item = *found;
    steam::ISteamUGC* ugc = steam::SteamUGC();
    // Without the workshop interface the caller still gets the record, either newly appended with
    // its defaults or with its earlier data.
    if (ugc == nullptr)
        return &item;
    item.state = ugc->GetItemState(id);
    // Refreshes without details leave the texts alone, so a download or subscription callback does
    // not wipe the title that a query brought in.
    if (details != nullptr)
    {
        // Steam's texts are fixed arrays: read no further than they reach, terminated or not.
        item.title.assign(details->title, strnlen(details->title, sizeof(details->title)));
        item.description.assign(details->description, strnlen(details->description, sizeof(details->description)));
    }
    // The two byte counters serve uploads and downloads alike, and a running upload has
    // precedence. Once Steam reports the handle's status as invalid, the upload is over; dropping
    // the handle here lets the install test below run in the same pass.
    if (item.updateHandle != WorkshopItem::kNoUpdate)
    {
        item.updateStatus = ugc->GetItemUpdateProgress(item.updateHandle, &item.bytesProcessed, &item.bytesTotal);
        if (item.updateStatus == steam::k_EItemUpdateStatusInvalid)
            item.updateHandle = WorkshopItem::kNoUpdate;
    }
    else if (ugc->GetItemDownloadInfo(id, &item.bytesProcessed, &item.bytesTotal))
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "Downloading %" PRIu64 " %" PRIu64 "/%" PRIu64 "\n", id,
                  item.bytesProcessed, item.bytesTotal);
    }
    if (item.updateHandle == WorkshopItem::kNoUpdate && (item.state & WorkshopItem::kStateInstalled) != 0)
    {
        // Read into a local buffer first, so that a failed call leaves the folder already recorded
        // as it was.
        char folder[sizeof(item.folder)] = {};
        if (ugc->GetItemInstallInfo(id, &item.sizeOnDisk, folder, sizeof(folder), &item.installTimestamp))
            CopyFolder(item.folder, folder);
    }
    return &item;
}

void cSteamPlatform::EnumerateWorkshopItems()
{
    steam::ISteamUGC* ugc = steam::SteamUGC();
    if (ugc == nullptr)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General,
                  "cSteamPlatform::EnumerateWorkshopItems -- no workshop available.\n");
        return;
    }
    const uint32_t subscribed = ugc->GetNumSubscribedItems();
    if (subscribed > 0)
    {
        // With 5000 subscriptions, 4096 ids are requested. Steam may fill in fewer than asked, so
        // the query uses the returned count, itself capped to the size of the array.
        std::vector<steam::PublishedFileId_t> ids(std::min(subscribed, kMaxQueriedItems));
        const uint32_t count = std::min(ugc->GetSubscribedItems(ids.data(), uint32_t(ids.size())), uint32_t(ids.size()));
        // A query left over from an earlier call still owns its handle; it has to be released
        // before the member is overwritten, or nothing could release it any more.
        if (mPendingQuery != steam::k_UGCQueryHandleInvalid)
            ugc->ReleaseQueryUGCRequest(mPendingQuery);
        mPendingQuery = count > 0 ? ugc->CreateQueryUGCDetailsRequest(ids.data(), count) : steam::k_UGCQueryHandleInvalid;
        const steam::SteamAPICall_t call = mPendingQuery != steam::k_UGCQueryHandleInvalid
                                               ? ugc->SendQueryUGCRequest(mPendingQuery)
                                               : steam::k_uAPICallInvalid;
        // Binding after sending loses no answer, because answers are delivered only when callbacks
        // are pumped, which happens further down.
        mQueryResult.Set(call, this, &cSteamPlatform::OnQueryItems);
        if (call == steam::k_uAPICallInvalid)
        {
            LogPrintf(LogLevel_Normal, LogChannel_General,
                      "cSteamPlatform::EnumerateWorkshopItems failed to query additional info on %d items\n",
                      int(subscribed));
            // Two failures meet here: the request could not be created, which leaves no handle, or
            // it was created but not sent, and then its handle must be released.
            if (mPendingQuery != steam::k_UGCQueryHandleInvalid)
                ugc->ReleaseQueryUGCRequest(mPendingQuery);
            mPendingQuery = steam::k_UGCQueryHandleInvalid;
        }
    }
    // Steam answers only inside the pump, so the wait pumps it; a Steam that never answers must not hold the
    // main thread for good.
    int32_t waited = 0;
    // When no query is active the loop is skipped. With the default step of 100 and limit of 10000
    // it sleeps 100 times before giving up. Only the requested sleep time is counted, so time
    // spent in callbacks comes on top.
    while (mQueryResult.IsActive())
    {
        if (waited >= mQueryWaitLimitMs || !steam::IsRunning())
        {
            LogPrintf(LogLevel_Normal, LogChannel_General,
                      "cSteamPlatform::EnumerateWorkshopItems gave up waiting for the item query after %d ms\n",
                      waited);
            // Cancelled before the handle is released, so that a late answer cannot bring
            // OnQueryItems a query that is already gone.
            mQueryResult.Cancel();
            // The interface is fetched again instead of reusing ugc, because Steam may have
            // stopped during the wait.
            if (steam::ISteamUGC* still = steam::SteamUGC(); still != nullptr && mPendingQuery != steam::k_UGCQueryHandleInvalid)
                still->ReleaseQueryUGCRequest(mPendingQuery);
            mPendingQuery = steam::k_UGCQueryHandleInvalid;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(mQueryWaitStepMs));
        waited += mQueryWaitStepMs;
        steam::RunCallbacks();
        // This wait blocks the frame's own Update, so a running upload has its progress refreshed
        // here instead.
        RefreshUploadingItems();
    }
}

void cSteamPlatform::OnQueryItems(steam::SteamUGCQueryCompleted_t* result, bool ioFailure)
{
    steam::ISteamUGC* ugc = steam::SteamUGC();
    if (ioFailure)
        LogPrintf(LogLevel_Normal, LogChannel_General, "cSteamPlatform::OnQueryItems failed!\n");
    else if (result->result != steam::k_EResultOK)
        LogPrintf(LogLevel_Normal, LogChannel_General, "cSteamPlatform::OnQueryItems failed with result %d!\n",
                  result->result);
    else if (ugc != nullptr)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "cSteamPlatform::OnQueryItems returned %d results\n",
                  int(result->numResultsReturned));
        for (uint32_t i = 0; i < result->numResultsReturned; ++i)
        {
            // The details record is large; one for the whole loop.
            static steam::SteamUGCDetails_t sDetails;
            // The first result that cannot be read ends the loop; the results after it are not
            // recorded.
            if (!ugc->GetQueryUGCResult(result->queryHandle, i, &sDetails))
                break;
            const uint32_t previews = ugc->GetQueryUGCNumAdditionalPreviews(result->queryHandle, i);
            // The title is printed with %s below and so needs a terminator. RefreshItem limits its
            // own reads and does not depend on this.
            sDetails.title[sizeof(sDetails.title) - 1] = '\0';
            LogPrintf(LogLevel_Normal, LogChannel_General,
                      "\t%u) workshop item %" PRIu64 " '%s' file_size=%u, numPreviews=%u\n", i,
                      sDetails.publishedFileId, sDetails.title, uint32_t(sDetails.fileSize), previews);
            RefreshItem(sDetails.publishedFileId, &sDetails);
        }
    }
    // Placed after all the branches, so that a query answered with an error is released as well as
    // a successful one.
    if (ugc != nullptr)
        ugc->ReleaseQueryUGCRequest(result->queryHandle);
    // Forgetting the handle keeps EnumerateWorkshopItems from releasing it a second time. The
    // comparison leaves a different, newer query untouched.
    if (result->queryHandle == mPendingQuery)
        mPendingQuery = steam::k_UGCQueryHandleInvalid;
}

void cSteamPlatform::ResetPendingSubmission()
{
    mPendingSubmission = WorkshopItem{};
}

void cSteamPlatform::OpenItemPage(uint64_t id)
{
    // The fixed prefix has 30 characters and an id at most 20 digits, so the text is never cut.
    char url[256];
    std::snprintf(url, sizeof(url), "steam://url/CommunityFilePage/%" PRIu64, id);
    ViewURL(url);
}

void cSteamPlatform::ViewURL(const char* url)
{
    if (steam::ISteamFriends* friends = steam::SteamFriends())
        friends->ActivateGameOverlayToWebPage(url, 0);
}

void cSteamPlatform::OnCreateItem(steam::CreateItemResult_t* result, bool ioFailure)
{
    if (ioFailure)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "cSteamPlatform::OnCreateItem failed!\n");
        // Id 0 is reported because no item came into being that the outcome could be attached to.
        SetItemResult(0, "Submit skipped because creating the workshop item failed", 2);
        return;
    }
    if (result->result != steam::k_EResultOK)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "cSteamPlatform::OnCreateItem failed with result %d!\n",
                  result->result);
        SetItemResult(0, "Submit ignored because OnCreateItem returned failure", result->result);
        return;
    }
    LogPrintf(LogLevel_Normal, LogChannel_General, "cSteamPlatform::OnCreateItem succeeded for item %" PRIu64 "\n",
              result->publishedFileId);
    // The item's page is opened for the user to accept the agreement; the submission goes on
    // without waiting for that.
    if (result->userNeedsToAcceptWorkshopLegalAgreement)
        OpenItemPage(result->publishedFileId);
    // The new id is the piece L_SubmitItem could not supply; with it the parked submission can
    // take the same path as an update of an existing item.
    mPendingSubmission.id = result->publishedFileId;
    SubmitItem(mPendingSubmission);
    ResetPendingSubmission();
}

// Title, description, preview and content are staged on one update handle, and nothing is sent
// until SubmitItemUpdate. A refused step records an outcome with code 2 and returns before
// sending. The passed item is modified on the way, gaining a handle and perhaps shorter texts, so
// the callers reset it afterwards.
void cSteamPlatform::SubmitItem(WorkshopItem& item)
{
    // Checked before an update is started, because mSubmitResult can follow only one call; binding
    // it again would lose track of the upload in progress.
    if (IsSubmitting())
    {
        LogPrintf(LogLevel_Normal, LogChannel_General,
                  "cSteamPlatform::SubmitItem failed because the callback is already active\n");
        SetItemResult(item.id, "Submit failed because the callback is busy.", 2);
        return;
    }
    steam::ISteamUGC* ugc = steam::SteamUGC();
    if (ugc == nullptr)
    {
        SetItemResult(item.id, "Submit failed because the call result is invalid", 2);
        return;
    }
    item.updateHandle = ugc->StartItemUpdate(STEAM_APP_ID, item.id);
    // An empty title or description is not sent, so updating an item by id leaves the texts it
    // already has on Steam.
    if (!item.title.empty())
    {
        // A title of 200 characters is cut to 128, while one of 127 or fewer passes unchanged.
        if (item.title.size() > 127)
            item.title.resize(128);
        if (!ugc->SetItemTitle(item.updateHandle, item.title.c_str()))
        {
            LogPrintf(LogLevel_Normal, LogChannel_General, "cSteamPlatform::SubmitItem failed to SetItemTitle to %s\n",
                      item.title.c_str());
            SetItemResult(item.id, "Submit ignored because SetItemTitle failed.", 2);
            return;
        }
    }
    if (!item.description.empty())
    {
        // A description of 9000 characters is cut to 7999, while one of 7998 or fewer passes
        // unchanged.
        if (item.description.size() > 7998)
            item.description.resize(7999);
        if (!ugc->SetItemDescription(item.updateHandle, item.description.c_str()))
        {
            LogPrintf(LogLevel_Normal, LogChannel_General,
                      "cSteamPlatform::SubmitItem failed to SetItemDescription to %s\n", item.description.c_str());
            SetItemResult(item.id, "Submit ignored because SetItemDescription failed.", 2);
            return;
        }
    }
    // The preview is optional, unlike the content folder below. Its existence is tested separately
    // so that a missing image gets its own message instead of the general path failure.
    if (!item.previewImagePath.empty())
    {
        if (!zarn::FileExists(item.previewImagePath.c_str()))
        {
            LogPrintf(LogLevel_Normal, LogChannel_General,
                      "cSteamPlatform::SubmitItem failed because the preview image does not exist '%s'\n",
                      item.previewImagePath.c_str());
            SetItemResult(item.id, "Submit failed because the preview image does not exist", 2);
            return;
        }
        const std::string preview = ResolveAbsolutePath(item.previewImagePath.c_str());
        if (preview.empty())
        {
            SetItemResult(item.id, "Submit ignored because an absolute previewImagePath could not be found", 2);
            return;
        }
        if (!ugc->SetItemPreview(item.updateHandle, preview.c_str()))
        {
            LogPrintf(LogLevel_Normal, LogChannel_General, "cSteamPlatform::SubmitItem failed to SetItemPreview '%s'\n",
                      preview.c_str());
            SetItemResult(item.id, "Submit ignored because SetItemPreview failed (is the preview image invalid?)", 2);
            return;
        }
    }
    // An item without a folder stops here, since an empty path does not begin with the mods
    // folder.
    const std::string content = ResolveAbsolutePath(item.folder);
    if (content.empty())
    {
        SetItemResult(item.id, "Submit ignored because an absolute installPath could not be found", 2);
        return;
    }
    if (!ugc->SetItemContent(item.updateHandle, content.c_str()))
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "cSteamPlatform::SubmitItem failed to SetItemContent '%s'\n",
                  content.c_str());
        SetItemResult(item.id, "Submit ignored because SetItemContent failed (is the installPath invalid?)", 2);
        return;
    }
    const steam::SteamAPICall_t call = ugc->SubmitItemUpdate(item.updateHandle, nullptr);
    if (call == steam::k_uAPICallInvalid)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General,
                  "cSteamPlatform::SubmitItem failed to call SubmitItemUpdate: invalid handle\n");
        SetItemResult(item.id, "Submit failed because the call result is invalid", 2);
        return;
    }
    mSubmitResult.Set(call, this, &cSteamPlatform::OnSubmitItem);
    // The handle is copied before the refresh, which may clear the one in the record. It is stored
    // in the record afterwards, and from then on RefreshUploadingItems finds the item and polls
    // its progress.
    const uint64_t handle = item.updateHandle;
    if (WorkshopItem* known = RefreshItem(item.id))
        known->updateHandle = handle;
}

void cSteamPlatform::OnSubmitItem(steam::SubmitItemUpdateResult_t* result, bool ioFailure)
{
    if (ioFailure)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "cSteamPlatform::OnSubmitItem failed!\n");
        SetItemResult(result->publishedFileId, "Submit returned generic failure", 2);
        return;
    }
    if (result->result == steam::k_EResultOK)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "cSteamPlatform::OnSubmitItem succeeded for item %" PRIu64 "\n",
                  result->publishedFileId);
        // The outcome is recorded first; the refresh then reads the item's new state and drops the
        // upload handle if Steam no longer recognises it.
        SetItemResult(result->publishedFileId, "Submit succeeded!", 1);
        RefreshItem(result->publishedFileId);
        return;
    }
    LogPrintf(LogLevel_Normal, LogChannel_General, "cSteamPlatform::OnSubmitItem failed with result %d!\n",
              result->result);
    SetItemResult(result->publishedFileId, "Submit returned failure", result->result);
}

// The codes passed in this code are 1 for a successful submission, 2 for a refusal or transport
// failure, and otherwise Steam's own result value. Each call replaces the previous outcome, and
// the message must not be null because it is stored as a string.
void cSteamPlatform::SetItemResult(uint64_t id, const char* message, int32_t code)
{
    // No script state is ever handed to the platform, so the outcome is only kept.
    mLastItemResult = ItemResult{id, message, code};
}

// A path is accepted when it lies under the mods folder, GetFullPath succeeds and the result is
// not empty. Anything else yields an empty string, which SubmitItem takes as the signal to stop.
std::string cSteamPlatform::ResolveAbsolutePath(const char* path)
{
    std::string absolute;
    // The mods folder's mount holds every path to the folder, links included.
    if (path != nullptr && IsInModsFolder(path) && zarn::GetFullPath(path, absolute) && !absolute.empty())
        return absolute;
    LogPrintf(LogLevel_Normal, LogChannel_General,
              "cSteamPlatform::ResolveAbsolutePath failed to derive absolute path from installpath '%s'\n",
              path != nullptr ? path : "");
    return std::string();
}

void cSteamPlatform::DeleteItem(uint64_t id)
{
    steam::ISteamUGC* ugc = steam::SteamUGC();
    // Without the interface an invalid call is bound, so no answer is awaited.
    mDeleteItemResult.Set(ugc != nullptr ? ugc->DeleteItem(id) : steam::k_uAPICallInvalid, this,
                          &cSteamPlatform::OnDeleteItem);
}

void cSteamPlatform::OnDeleteItem(steam::DeleteItemResult_t* result, bool ioFailure)
{
    if (ioFailure)
        LogPrintf(LogLevel_Normal, LogChannel_General, "cSteamPlatform::OnDeleteItem failed!\n");
    else if (result->result == steam::k_EResultOK)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "cSteamPlatform::OnDeleteItem: deleted %" PRIu64 "\n",
                  result->publishedFileId);
        // The record is refreshed, not erased: nothing here removes entries from mItems, so a
        // deleted item remains listed with whatever state Steam now reports.
        RefreshItem(result->publishedFileId);
    }
    else
        LogPrintf(LogLevel_Normal, LogChannel_General, "cSteamPlatform::OnDeleteItem failed with result %d!\n",
                  result->result);
}

void cSteamPlatform::OnDownloadItem(steam::DownloadItemResult_t* result)
{
    if (result->result != steam::k_EResultOK)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "cSteamPlatform::OnDownloadItem failed with result %d!\n",
                  result->result);
        return;
    }
    // Steam also reports downloads belonging to other applications; those must not add records to
    // this game's list.
    if (!IsThisApplication(result->appId))
        return;
    LogPrintf(LogLevel_Normal, LogChannel_General, "cSteamPlatform::OnDownloadItem: downloaded %" PRIu64 "\n",
              result->publishedFileId);
    RefreshItem(result->publishedFileId);
}

void cSteamPlatform::OnItemInstalled(steam::ItemInstalled_t* result)
{
    if (!IsThisApplication(result->appId))
        return;
    LogPrintf(LogLevel_Normal, LogChannel_General, "cSteamPlatform::OnItemInstalled: downloaded %" PRIu64 "\n",
              result->publishedFileId);
    RefreshItem(result->publishedFileId);
}

void cSteamPlatform::OnRemoteStorageSubsubscribed(steam::RemoteStoragePublishedFileSubscribed_t* result)
{
    if (!IsThisApplication(result->appId))
        return;
    LogPrintf(LogLevel_Normal, LogChannel_General, "cSteamPlatform::OnRemoteStorageSubsubscribed(%" PRIu64 ")\n",
              result->publishedFileId);
    RefreshItem(result->publishedFileId);
}

void cSteamPlatform::OnRemoteStorageUnsubscribed(steam::RemoteStoragePublishedFileUnsubscribed_t* result)
{
    if (!IsThisApplication(result->appId))
        return;
    LogPrintf(LogLevel_Normal, LogChannel_General, "cSteamPlatform::OnRemoteStorageUnsubscribed(%" PRIu64 ")\n",
              result->publishedFileId);
    // Unsubscribing keeps the record too; only its state changes.
    RefreshItem(result->publishedFileId);
}

void cSteamPlatform::OnAchievementStored(steam::UserAchievementStored_t* result)
{
    // Steam's name is a fixed array, so its last byte is forced to a terminator before %s reads
    // it.
    result->achievementName[sizeof(result->achievementName) - 1] = '\0';
    LogPrintf(LogLevel_Normal, LogChannel_General, "cSteamPlatform::OnAchievementStored: '%s'",
              result->achievementName);
}

void cSteamPlatform::UnlockAchievement(const char* name)
{
    steam::ISteamUserStats* stats = steam::SteamUserStats();
    if (stats == nullptr || !stats->SetAchievement(name))
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "Failed to SetAchievement( '%s' )\n", name);
        return;
    }
    // SetAchievement only changes the local copy, and StoreStats sends it to Steam. If that fails,
    // the unlock stays set locally and ShutdownSteam tries to store it once more.
    if (!stats->StoreStats())
        LogPrintf(LogLevel_Normal, LogChannel_General, "Failed to StoreStats after SetAchievement( '%s' )\n", name);
}
