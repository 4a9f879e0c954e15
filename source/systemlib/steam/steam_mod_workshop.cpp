/*
 * Downloads and installs Steam Workshop mods, in two chains where each Steam answer starts the
 * next step. Subscribed mods go from StartWorkshopQuery through listing, details and folder
 * removal to downloads, with mUpdating set meanwhile. Temporary mods are queued with
 * QueueDownloadTempMod, then StartDownloadTempMods runs their details and downloads and reports
 * through mCallback. Both chains try the download cache before they fetch an archive. Subscribed
 * archives are unpacked on threads, temporary ones on the calling thread, so installs take the mod
 * folder lock. Update removes finished threads.
 */
#include "systemlib/steam/steam_mod_workshop.h"

#include "mureonline/mod_folder_names.h"
#include "mureonline/workshop_mod.h"
#include "platform/steam/steam_interfaces.h"
#include "systemlib/persistent_storage.h"
#include "systemlib/settings.h"
#include "systemlib/steam/top_mods_answer.h"
#include "systemlib/steam/unpack_mod_thread.h"
#include "util/logger.h"
#include "zarn_sys/atomic_file.h"
#include "zarn_sys/file_system.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <strings.h>
#include <thread>

namespace
{

constexpr const char* kCacheRoot = "../cached_mods";
constexpr const char* kSourceName = "source\\systemlib\\steam\\SteamModWorkshop";
// Cache folders of one item are numbered from 0; a machine never holds this many versions of one item.
constexpr uint32_t kMaxCacheFolders = 10000;
constexpr size_t kMaxVersionBytes = 255;

// Milliseconds, shared by all objects of the class. It is atomic, so it may be changed while
// another thread starts a wait.
std::atomic<uint32_t> sModDirLockWaitMs{5000};

// Texts of Steam's records are fixed arrays; they are read no further than the array, terminated or not.
template <size_t N> std::string RecordText(const char (&text)[N])
{
    return std::string(text, strnlen(text, N));
}

std::string CacheFolder(const std::string& idText, uint32_t n)
{
    // Id text "123" with n = 2 gives "../cached_mods/123_2".
    return std::string(kCacheRoot) + "/" + idText + "_" + std::to_string(n);
}

// The archive, then its version: a folder without a version is never taken for a cached copy, and each file is
// whole on disk before the next is written.
bool StoreCachedDownload(const std::string& folder, const std::vector<uint8_t>& archive, const std::string& version)
{
    std::string disk;
    // The folder is created through the mounts, but the durable write needs a disk path, so the
    // virtual one is resolved once the folder exists.
    if (!zarn::CreateDir(folder.c_str()) || !zarn::GetFullPath(folder.c_str(), disk) || disk.empty())
        return false;
    zarn::DurableReplacement replacement;
    return zarn::ReplaceDiskFileDurably((disk + "/download.cache").c_str(), archive.data(), archive.size(),
                                        replacement) &&
           zarn::ReplaceDiskFileDurably((disk + "/version.txt").c_str(), version.data(), version.size(), replacement);
}

bool Contains(const std::vector<uint64_t>& ids, uint64_t id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The first line of a small text file of the cache, at most 255 bytes; "" when it cannot be read.
std::string ReadFirstLine(const std::string& path)
{
    zarn::StreamPtr stream = zarn::OpenReadStream(path.c_str());
    if (!stream)
        return std::string();
    char text[kMaxVersionBytes];
    const int64_t count = stream->Read(text, sizeof(text));
    if (count <= 0)
        return std::string();
    std::string line(text, size_t(count));
    const size_t end = line.find_first_of("\r\n");
    // Cutting at either line-end character makes "1.2\r\n" compare equal to "1.2", so a version
    // file that ends in a line break still matches.
    return end == std::string::npos ? line : line.substr(0, end);
}

// Settings of the top-mods query; the application ids default to the running game's.
uint32_t TopModsAppId(const char* key)
{
    // A non-empty setting wins over the running game's id. strtoul reads the leading digits, so
    // text that does not start with a number gives 0, not the running game's id.
    const char* value = gSettings != nullptr ? gSettings->GetDocument().GetValue("WORKSHOP", key, nullptr) : nullptr;
    if (value != nullptr && value[0] != '\0')
        return uint32_t(std::strtoul(value, nullptr, 10));
    steam::ISteamUtils* utils = steam::SteamUtils();
    return utils != nullptr ? utils->GetAppID() : 0;
}

std::string CommunitySite()
{
    const char* value =
        gSettings != nullptr ? gSettings->GetDocument().GetValue("WORKSHOP", "community_site", nullptr) : nullptr;
    std::string site = value != nullptr && value[0] != '\0' ? value : "https://steamcommunity.com";
    // Trailing slashes are removed one by one, so the site reaches BuildTopModsAnswer in one form
    // however it was written in the settings.
    while (!site.empty() && site.back() == '/')
        site.pop_back();
    return site;
}

void LogDetails(const steam::RemoteStorageGetPublishedFileDetailsResult_t& d)
{
    // The strings made by RecordText are temporaries. They live until the end of this whole call,
    // which is why their c_str() pointers may be passed directly but must not be stored in
    // variables first.
    LogPrintf(LogLevel_Normal, LogChannel_General,
              "   %u, %u, [%s], %" PRIu64 ", %" PRIu64 ", %" PRIu64 ", %u, %u, %d, %d, [%s], %d, [%s], %d, %d, [%s], %d",
              d.creatorAppId, d.consumerAppId, RecordText(d.title).c_str(), d.file, d.previewFile, d.steamIDOwner,
              d.timeCreated, d.timeUpdated, int(d.visibility), int(d.banned), RecordText(d.tags).c_str(),
              int(d.tagsTruncated), RecordText(d.fileName).c_str(), d.fileSize, d.previewFileSize,
              RecordText(d.url).c_str(), d.fileType);
}

void LogDownload(const steam::RemoteStorageDownloadUGCResult_t& d)
{
    LogPrintf(LogLevel_Normal, LogChannel_General, "   %u, %d, [%s], %" PRIu64, d.appId, d.sizeInBytes,
              RecordText(d.fileName).c_str(), d.steamIDOwner);
}

} // namespace

SteamModWorkshop::SteamModWorkshop() = default;

SteamModWorkshop::~SteamModWorkshop()
{
    // Threads first: each deletion waits for its thread, which may still be using this object.
    StopUnpackingThreads();
    // An answer delivered after this point would call a member function of a destroyed object, so
    // each call result that this class sets is cancelled here. A newly added one has to join the
    // list.
    mTempDetailsResult.Cancel();
    mTempDownloadResult.Cancel();
    mVersionDetailsResult.Cancel();
    mEnumerateResult.Cancel();
    mTopModsResult.Cancel();
    mModNameResult.Cancel();
    mDetailsResult.Cancel();
    mDownloadResult.Cancel();
}

void SteamModWorkshop::SetModDirLockWait(uint32_t milliseconds)
{
    // LockModDirForMainThread reads this once when it begins to wait, so a change applies to the
    // next wait and not to one already running.
    sModDirLockWaitMs.store(milliseconds);
}

void SteamModWorkshop::StopUnpackingThreads()
{
    // All threads are asked to stop before the first is deleted. Deleting waits for the thread, so
    // asking and deleting one at a time would add the waits up instead of letting them overlap.
    for (std::unique_ptr<cUnpackModThread>& thread : mUnpackThreads)
        thread->RequestStop();
    mUnpackThreads.clear();
}

void SteamModWorkshop::Update()
{
    // Only threads that have finished are deleted, so this does not wait for an unpacking in
    // progress. Without regular calls the finished objects stay in the list until the next
    // StopUnpackingThreads.
    mUnpackThreads.remove_if([](const std::unique_ptr<cUnpackModThread>& thread) { return !thread->IsRunning(); });
}

// Empties the lists of both chains but keeps mKnownItems, so titles, versions and file handles
// already fetched still serve GetWorkshopVersion and UpdateWorkshopMod. It leaves mUpdating and
// the outstanding Steam calls alone; the callers deal with those.
void SteamModWorkshop::ClearPendingWork()
{
    mTempModIds.clear();
    mTempModRecords.clear();
    mInstalledIds.clear();
    mSubscribedIds.clear();
    mIdsToDelete.clear();
    mIdsToDetail.clear();
    mPendingDownloads.clear();
}

// Drops both chains and the top-mods query, while version checks and mod name queries go on. It
// can take a while, because it waits for the unpacking threads. The waiting callback is told last,
// when the object is ready for new work, and only here is its fourth argument true, which tells a
// cancellation from a failure.
void SteamModWorkshop::CancelDownloads()
{
    LogPrintf(LogLevel_Normal, LogChannel_General, "ModWorkshop::CancelDownloads clearing all unfinished downloads");
    ClearPendingWork();
    StopUnpackingThreads();
    // Answers still on their way belong to the work just dropped.
    mTempDetailsResult.Cancel();
    mTempDownloadResult.Cancel();
    mEnumerateResult.Cancel();
    mDetailsResult.Cancel();
    mDownloadResult.Cancel();
    mTopModsResult.Cancel();
    const ModDownloadCallback callback = mCallback;
    mCallback = ModDownloadCallback();
    mQueryTopCallback = TopModsCallback();
    mUpdating = false;
    if (!callback.IsEmpty() && callback.function != nullptr)
        callback.function(callback.context, false, "Just clear callback", true);
}

void SteamModWorkshop::CompleteCallback(const char* message)
{
    LogPrintf(LogLevel_Normal, LogChannel_General, "ModWorkshop::CompleteCallback (%s, %s) %s", "success", message,
              mCallback.IsEmpty() ? "empty" : "set");
    // Once a run has succeeded, OnError no longer writes its "failure" line.
    mCompletedOnce = true;
    // The callback is copied and cleared before it is called, because it may start the next
    // download from inside: StartDownloadTempMods asserts that none is set, and clearing
    // afterwards would wipe out the new one.
    const ModDownloadCallback callback = mCallback;
    mCallback = ModDownloadCallback();
    if (callback.function != nullptr)
        callback.function(callback.context, true, message, false);
}

// The common way out for a failed step. It empties the work lists of both chains and clears
// mUpdating, so an answer of the subscription chain that still arrives is ignored and a new query
// may start.
void SteamModWorkshop::OnError(const char* message)
{
    // Only the first error of this object is logged at error level. Later ones show up through the
    // "failure" line below, as long as no run has completed.
    if (!mErrorLogged)
    {
        mErrorLogged = true;
        LogPrintf(LogLevel_Error, LogChannel_General, "ModWorkshop::OnError: %s", message);
    }
    ClearPendingWork();
    mUpdating = false;
    if (!mCompletedOnce)
        LogPrintf(LogLevel_Normal, LogChannel_General, "ModWorkshop::CompleteCallback (%s, %s) %s", "failure", message,
                  mCallback.IsEmpty() ? "empty" : "set");
    // Cleared before the call for the same reason as in CompleteCallback: the receiver may start a
    // new run at once.
    const ModDownloadCallback callback = mCallback;
    mCallback = ModDownloadCallback();
    if (callback.function != nullptr)
        callback.function(callback.context, false, message, false);
}

// ---- subscribed mods

void SteamModWorkshop::StartWorkshopQuery()
{
    // One run at a time: the lists, the page start and the details index are members, and a second
    // run would overwrite them under the first.
    if (mUpdating)
        return;
    mUpdating = true;
    mIdsToDetail.clear();
    mInstalledIds.clear();
    std::vector<zarn::FileSearchEntry> folders;
    zarn::FindFilesMatching(zarn::kModsFolder, "workshop-*", zarn::FileSearch_Directories, false, folders);
    // The folders on disk decide what counts as installed. A name without a readable number adds
    // the id 0, which DeleteUnsubscribedFolders later skips.
    for (const zarn::FileSearchEntry& folder : folders)
        mInstalledIds.push_back(zarn::ParseWorkshopFolderId(folder.name.c_str()));
    Enumerate(0);
}

// Asks for one page of subscriptions beginning at the given position. OnEnumerated calls this
// again with the next position until the whole list is known.
void SteamModWorkshop::Enumerate(uint32_t start)
{
    mEnumerateStart = start;
    // Only the first page clears the lists; later pages add to what the earlier ones brought.
    if (start == 0)
    {
        mIdsToDelete.clear();
        mSubscribedIds.clear();
    }
    steam::ISteamUser* user = steam::SteamUser();
    steam::ISteamRemoteStorage* storage = steam::SteamRemoteStorage();
    if (user == nullptr || storage == nullptr || !user->BLoggedOn())
    {
        OnError("Steam user not online. Can't enumerate Workshop files!");
        return;
    }
    const steam::SteamAPICall_t call = storage->EnumerateUserSubscribedFiles(start);
    if (call == steam::k_uAPICallInvalid)
    {
        OnError("Error updating mod list!");
        return;
    }
    mEnumerateResult.Set(call, this, &SteamModWorkshop::OnEnumerated);
}

void SteamModWorkshop::OnEnumerated(steam::RemoteStorageEnumerateUserSubscribedFilesResult_t* result, bool ioFailure)
{
    // The run was cancelled or ended by an error while the answer was on its way, and its lists
    // are already empty.
    if (!mUpdating)
        return;
    if (ioFailure)
    {
        OnError("Steam IO Error");
        return;
    }
    if (result->result != steam::k_EResultOK)
    {
        OnError("Could not update mod list");
        return;
    }
    // This only reports the odd answer and goes on. The case of an empty page while more remain is
    // ended further down.
    if (!(result->totalResultCount == 0 || result->resultsReturned > 0))
        ReportAssertFailure("result->m_nTotalResultCount == 0 || result->m_nResultsReturned > 0", __LINE__,
                            kSourceName);
    // The count comes from the answer and the ids sit in a fixed array, so the loop is held to the
    // array's size and a negative count becomes 0.
    const int32_t returned = std::clamp(result->resultsReturned, 0, steam::kEnumeratedFilesPerPage);
    for (int32_t i = 0; i < returned; ++i)
        mSubscribedIds.push_back(result->publishedFileId[i]);
    // Computed in 64 bits so that the sum cannot wrap. With 120 subscriptions and 50 ids per page,
    // next is 50, then 100, and each starts another page; the last page brings 20, next reaches
    // 120 and the listing is complete.
    const uint64_t next = uint64_t(mEnumerateStart) + uint64_t(returned);
    if (result->totalResultCount > 0 && next < uint64_t(result->totalResultCount))
    {
        // A page without ids while more remain would ask for the same page without end. The listing stops, and
        // as the subscriptions are not all known, no folder is taken for unsubscribed and nothing downloads.
        if (returned == 0 || next > UINT32_MAX)
        {
            LogPrintf(LogLevel_Error, LogChannel_General, "Workshop listing stopped at %" PRIu64 " of %d subscriptions.",
                      next, result->totalResultCount);
            mUpdating = false;
            return;
        }
        Enumerate(uint32_t(next));
        return;
    }
    OnAllSubscriptionsKnown();
}

// Compares the folders on disk with the full subscription list. With 1 and 2 installed and 2 and 3
// subscribed, 1 is to be deleted, 3 to be downloaded, and details are fetched for 1, 2 and 3. A
// mod that is both installed and subscribed is not downloaded here, even when its version differs;
// UpdateWorkshopMod does that on request.
void SteamModWorkshop::OnAllSubscriptionsKnown()
{
    for (uint64_t id : mInstalledIds)
    {
        if (!Contains(mSubscribedIds, id))
        {
            mIdsToDelete.push_back(id);
            mIdsToDetail.push_back(id);
        }
    }
    for (uint64_t id : mSubscribedIds)
    {
        mIdsToDetail.push_back(id);
        if (!Contains(mInstalledIds, id))
            mPendingDownloads.push_back(id);
    }
    // Nothing installed and nothing subscribed. Details(0) would report an error for the empty
    // list, so it is passed by. Downloads can still be waiting, because UpdateWorkshopMod adds to
    // the queue while a run is going on.
    if (mIdsToDetail.empty())
    {
        DeleteUnsubscribedFolders();
        if (!mPendingDownloads.empty())
            DownloadPublishedFileV2();
        else
            mUpdating = false;
        return;
    }
    Details(0);
}

// Asks for the details of one item. The index is kept in a member because OnDetails needs it to
// know which id the answer is for, so only one such request may be under way at a time.
void SteamModWorkshop::Details(uint64_t index)
{
    mDetailsIndex = index;
    if (index >= mIdsToDetail.size())
    {
        OnError("GetPublishedFileDetails attempted to get details of non-existent mod.");
        return;
    }
    steam::ISteamRemoteStorage* storage = steam::SteamRemoteStorage();
    const steam::SteamAPICall_t call =
        storage != nullptr ? storage->GetPublishedFileDetails(mIdsToDetail[index], 0) : steam::k_uAPICallInvalid;
    if (call == steam::k_uAPICallInvalid)
    {
        OnError("Error getting mod details.");
        return;
    }
    mDetailsResult.Set(call, this, &SteamModWorkshop::OnDetails);
}

void SteamModWorkshop::OnDetails(steam::RemoteStorageGetPublishedFileDetailsResult_t* result, bool ioFailure)
{
    if (!mUpdating)
        return;
    if (ioFailure)
    {
        OnError("Steam IO error getting mod details.");
        return;
    }
    // A refused item does not end the run: it is logged and the next one is asked for. If nothing
    // was known about it before, DownloadPublishedFileV2 finds no entry for it and passes over it.
    if (result->result == steam::k_EResultOK && mDetailsIndex < mIdsToDetail.size())
    {
        // Filed under the id that was asked for. An entry from an earlier run is updated in place.
        WorkshopModInfo& info = mKnownItems[mIdsToDetail[mDetailsIndex]];
        const std::string tags = RecordText(result->tags);
        info.title = RecordText(result->title);
        zarn::ParseVersionTag(tags.c_str(), info.version);
        info.fileHandle = result->file;
        info.clientOnly = zarn::IsClientOnlyMod(tags.c_str());
    }
    else
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "   EResult %u, %" PRIu64, unsigned(result->result),
                  result->publishedFileId);
        LogPrintf(LogLevel_Error, LogChannel_General, "Failed getting mod details.");
    }
    if (mDetailsIndex + 1 < mIdsToDetail.size())
    {
        Details(mDetailsIndex + 1);
        return;
    }
    // Folders go only after the last details answer, so a run that breaks off earlier has deleted
    // nothing.
    DeleteUnsubscribedFolders();
    if (!mPendingDownloads.empty())
        DownloadPublishedFileV2();
    else
        mUpdating = false;
}

void SteamModWorkshop::DeleteUnsubscribedFolders()
{
    for (uint64_t id : mIdsToDelete)
    {
        // An id of 0 names no folder: "workshop-" with other text after it parses as 0.
        if (id != 0)
            zarn::RemoveDir(zarn::WorkshopModFolderPath(id).c_str(), true);
    }
    mIdsToDelete.clear();
}

// Works through the queue until one download is under way or nothing is left. Items that are
// unknown, come from the cache or cannot be requested are finished on the spot, and the loop takes
// the next one without a deeper call for each.
void SteamModWorkshop::DownloadPublishedFileV2()
{
    while (true)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "DownloadPublishedFileV2()");
        if (mPendingDownloads.empty())
        {
            LogPrintf(LogLevel_Normal, LogChannel_General,
                      "DownloadPublishedFileV2 attempted to download non-existent mod.");
            mUpdating = false;
            return;
        }
        // The id stays at the front while its download runs. OnDownloadPublishedFileResultV2 reads
        // it there to learn which mod has arrived, and the lists of mods being downloaded still
        // include it.
        const uint64_t id = mPendingDownloads.front();
        const auto known = mKnownItems.find(id);
        if (known == mKnownItems.end())
        {
            LogPrintf(LogLevel_Normal, LogChannel_General,
                      "Did not find the ugc handle in the cache. This is likely because you're subscribed to a "
                      "non-existent file %" PRIu64,
                      id);
        }
        else if (InstallModFromCache(zarn::WorkshopFolderName(id).c_str(), known->second.version))
        {
            LogPrintf(LogLevel_Normal, LogChannel_General,
                      "Already had this file in your cache, no need to download it again.");
        }
        else
        {
            steam::ISteamRemoteStorage* storage = steam::SteamRemoteStorage();
            const steam::SteamAPICall_t call =
                storage != nullptr ? storage->UGCDownload(known->second.fileHandle, 0) : steam::k_uAPICallInvalid;
            if (call != steam::k_uAPICallInvalid)
            {
                // The answer takes the front id off and goes on.
                mDownloadResult.Set(call, this, &SteamModWorkshop::OnDownloadPublishedFileResultV2);
                return;
            }
            LogPrintf(LogLevel_Normal, LogChannel_General, "Error downloading mod.");
        }
        mPendingDownloads.pop_front();
        if (mPendingDownloads.empty())
        {
            mUpdating = false;
            return;
        }
    }
}

void SteamModWorkshop::OnDownloadPublishedFileResultV2(steam::RemoteStorageDownloadUGCResult_t* result,
                                                       bool ioFailure)
{
    LogPrintf(LogLevel_Normal, LogChannel_General, "OnDownloadPublishedFileResultV2 %s", ioFailure ? "io error!" : "");
    // After a cancelled or failed run the queue is empty and front() would not be valid.
    if (!mUpdating || mPendingDownloads.empty())
        return;
    if (ioFailure)
        LogPrintf(LogLevel_Error, LogChannel_General, "Steam IO error downloading mod.");
    else
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "   EResult %u, %" PRIu64, unsigned(result->result),
                  result->file);
        if (result->result == steam::k_EResultOK)
        {
            LogDownload(*result);
            const uint64_t id = mPendingDownloads.front();
            const auto known = mKnownItems.find(id);
            // The thread reads the file once it holds the lock: threads that wait hold no archive.
            auto thread = std::make_unique<cUnpackModThread>(
                this, zarn::WorkshopIdText(id), zarn::WorkshopFolderName(id),
                known != mKnownItems.end() ? known->second.version : std::string(), *result);
            // Moving the pointer into the list after the start leaves the thread object where it
            // is in memory. A thread that does not start is dropped here, and its mod is not
            // installed in this run.
            if (thread->Start())
                mUnpackThreads.push_back(std::move(thread));
        }
        else
            LogPrintf(LogLevel_Error, LogChannel_General, "Failed downloading mod!");
    }
    // The id leaves the queue after failures too, so one bad item does not block the rest. The
    // unpacking may still be running at this point: mUpdating turning false means that no download
    // is left, not that all mods are installed.
    mPendingDownloads.pop_front();
    if (mPendingDownloads.empty())
        mUpdating = false;
    else
        DownloadPublishedFileV2();
}

// Queues a single mod for a fresh install. If a run is going on, that run takes the id when it
// reaches it; otherwise a new one starts with the download step and skips listing and details. The
// id therefore needs an entry in mKnownItems from an earlier details answer, or it is logged and
// skipped.
void SteamModWorkshop::UpdateWorkshopMod(const char* folderName)
{
    const uint64_t id = zarn::StrictWorkshopFolderId(folderName);
    if (id == 0)
        return;
    mPendingDownloads.push_back(id);
    if (!mUpdating)
    {
        mUpdating = true;
        DownloadPublishedFileV2();
    }
}

// ---- the cache and installs

bool SteamModWorkshop::ReadDownload(const steam::RemoteStorageDownloadUGCResult_t& download,
                                    std::vector<uint8_t>& archive)
{
    const int32_t size = download.sizeInBytes;
    // The size comes from Steam's answer, so it is checked before memory is reserved: zero,
    // negative and larger than kMaxModArchiveBytes are refused.
    if (size <= 0 || uint64_t(size) > zarn::kMaxModArchiveBytes)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Failed to allocate %d bytes", size);
        return false;
    }
    archive.resize(size_t(size));
    steam::ISteamRemoteStorage* storage = steam::SteamRemoteStorage();
    const int32_t got = storage != nullptr ? storage->UGCRead(download.file, archive.data(), size, 0,
                                                              steam::k_EUGCRead_ContinueReadingUntilFinished)
                                           : 0;
    // A partial archive is no use to the installer or the cache, so anything but the full size
    // counts as failed and the buffer is emptied.
    if (got != size)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Failed reading %d bytes from mod data file, got %d", size, got);
        archive.clear();
        return false;
    }
    return true;
}

// Reads the archive, keeps a copy in the cache and installs it from memory. The caller must hold
// the mod folder lock for the whole call, as OnTempDownload does, since neither the choice of a
// cache folder nor the install locks anything itself.
void SteamModWorkshop::StoreDownloadAndInstall(const std::string& idText, const std::string& folderName,
                                               const std::string& version,
                                               const steam::RemoteStorageDownloadUGCResult_t& download)
{
    std::vector<uint8_t> archive;
    if (!ReadDownload(download, archive))
        return;
    uint32_t n = 0;
    // Takes the first free number: with 123_0 and 123_1 present, n becomes 2. InstallModFromCache
    // stops at the first missing number, so the numbering must not leave gaps.
    while (n < kMaxCacheFolders && zarn::DirectoryExists(CacheFolder(idText, n).c_str()))
        ++n;
    if (n < kMaxCacheFolders && (zarn::DirectoryExists(kCacheRoot) || zarn::CreateDir(kCacheRoot)))
    {
        const std::string folder = CacheFolder(idText, n);
        if (!StoreCachedDownload(folder, archive, version))
        {
            LogPrintf(LogLevel_Error, LogChannel_General, "The download of %s v:%s cannot be kept in %s",
                      folderName.c_str(), version.c_str(), folder.c_str());
            // A folder left half filled would take up a number, so it is removed again.
            zarn::RemoveDir(folder.c_str(), true);
        }
    }
    // The cache is only a help for later: when no number is free or the copy could not be stored,
    // the mod is still installed from memory.
    zarn::InstallModFromZipData(folderName.c_str(), archive.data(), int32_t(archive.size()));
}

// Takes the mod folder lock but gives up after the set wait, so a long unpacking cannot freeze the
// caller for good. It returns true only when the lock is held, and then the caller must call
// UnlockModDir.
bool SteamModWorkshop::LockModDirForMainThread()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(sModDirLockWaitMs.load());
    // The lock is tried before the clock is looked at, so even a wait of 0 gets one attempt.
    while (!TryLockModDir())
    {
        // If this thread already holds the lock, nobody else will release it, so waiting out the
        // time would be pointless.
        if (IsModDirHeldByThisThread() || std::chrono::steady_clock::now() >= deadline)
        {
            LogPrintf(LogLevel_Error, LogChannel_General, "The mod folder stayed locked; the mod is not installed.");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Looks through the numbered cache folders of the item for one with the wanted version and
// installs it. A folder with another version, an unusable size or a short read is passed over; the
// first missing number ends the search. False means that the mod still has to be downloaded. The
// lock is taken inside, so the caller must not hold it already.
bool SteamModWorkshop::InstallModFromCache(const char* folderName, const std::string& version)
{
    const uint64_t id = zarn::StrictWorkshopFolderId(folderName);
    if (id == 0)
        return false;
    const std::string idText = zarn::WorkshopIdText(id);
    for (uint32_t n = 0; n < kMaxCacheFolders; ++n)
    {
        const std::string folder = CacheFolder(idText, n);
        if (!zarn::DirectoryExists(folder.c_str()))
            return false;
        if (ReadFirstLine(folder + "/version.txt") != version)
            continue;
        std::unique_ptr<zarn::MemoryStream> cache = zarn::OpenReadStreamToMemory((folder + "/download.cache").c_str());
        const int64_t length = cache ? cache->GetLength() : 0;
        if (length <= 0 || uint64_t(length) > zarn::kMaxModArchiveBytes)
            continue;
        std::vector<uint8_t> archive(static_cast<size_t>(length));
        if (cache->Read(archive.data(), archive.size()) != length)
            continue;
        // Not installed is not done: the caller downloads the mod instead, or reports the run failed.
        if (!LockModDirForMainThread())
            return false;
        const bool installed =
            zarn::InstallModFromZipData(zarn::WorkshopFolderName(id).c_str(), archive.data(), int32_t(length));
        // Released before the result is looked at, so both outcomes free the folder and the search
        // can lock it again for the next copy.
        UnlockModDir();
        if (installed)
        {
            LogPrintf(LogLevel_Normal, LogChannel_General, "Installed mod from cache %s v:%s", folderName,
                      version.c_str());
            return true;
        }
        // A copy cut short by a full disk or a crash: a later copy of the same version, or a fresh download,
        // serves instead.
        LogPrintf(LogLevel_Error, LogChannel_General, "Cached download of %s v:%s in %s cannot be installed",
                  folderName, version.c_str(), folder.c_str());
    }
    return false;
}

// Removes the "workshop-*" folders that are not in mSubscribedIds, or all of them with deleteAll.
// The list is used as it stands, and errors and cancelled runs empty it, so without deleteAll this
// should follow a completed listing.
void SteamModWorkshop::DeleteUnsubscribedFiles(bool deleteAll)
{
    LogPrintf(LogLevel_Normal, LogChannel_General, "DeleteUnsubscribedFiles [%s,%s]", zarn::kModsFolder,
              deleteAll ? "true" : "false");
    std::vector<std::string> kept;
    if (!deleteAll)
        for (uint64_t id : mSubscribedIds)
            kept.push_back(zarn::WorkshopFolderName(id));
    std::vector<zarn::FileSearchEntry> folders;
    zarn::FindFilesMatching(zarn::kModsFolder, "workshop-*", zarn::FileSearch_Directories, false, folders);
    for (const zarn::FileSearchEntry& folder : folders)
    {
        // Compared without regard to case, so a folder whose name differs from the generated one
        // only in upper and lower case is kept.
        const bool keep = std::any_of(kept.begin(), kept.end(),
                                      [&](const std::string& name) { return strcasecmp(name.c_str(), folder.name.c_str()) == 0; });
        // Only plain names: a listing never yields separators, but the folder removed must be the one listed.
        if (!keep && folder.name.find_first_of("/\\") == std::string::npos && folder.name != "..")
            zarn::RemoveDir((std::string(zarn::kModsFolder) + "/" + folder.name).c_str(), true);
    }
}

void SteamModWorkshop::CleanAllMods()
{
    DeleteUnsubscribedFiles(true);
    // The cache folder is a mount of its own, which keeps itself: everything in it goes.
    std::vector<zarn::FileSearchEntry> entries;
    zarn::FindFilesMatching(kCacheRoot, "*", zarn::FileSearch_All, false, entries);
    for (const zarn::FileSearchEntry& entry : entries)
    {
        const std::string path = std::string(kCacheRoot) + "/" + entry.name;
        if (entry.kind == zarn::FileSearchKind_Directory)
            zarn::RemoveDir(path.c_str(), true);
        else
            zarn::RemoveFile(path.c_str());
    }
    // The stored mod configuration is reset together with the mods; without a storage instance
    // this step is left out.
    if (PersistentStorage* storage = PersistentStorage::GetInstance())
        storage->ResetModConfigData();
}

// ---- temporary mods

bool SteamModWorkshop::QueueDownloadTempMod(const char* folderName, const char* version)
{
    const uint64_t id = zarn::StrictWorkshopFolderId(folderName);
    if (id == 0)
        return false;
    // A cached copy is installed right here and needs no place in the queue. The result is true in
    // both cases and says only that the folder name held a usable id. The downloads begin with
    // StartDownloadTempMods.
    if (!InstallModFromCache(folderName, version != nullptr ? version : ""))
        mTempModIds.push_back(id);
    return true;
}

// Starts on the mods that QueueDownloadTempMod put in the queue. The outcome comes through the
// callback and not through the return value. The callback can run before this returns: at once
// when the queue is empty, or when the first request cannot be sent.
bool SteamModWorkshop::StartDownloadTempMods(ModDownloadCallback callback)
{
    ZARN_ASSERT(!mCallback.function);
    mCallback = callback;
    if (mTempModIds.empty())
    {
        CompleteCallback("Temp mods were updated from the cache.");
        return true;
    }
    LogPrintf(LogLevel_Normal, LogChannel_General, "DownloadTempMods(%" PRIu64 ")", uint64_t(mTempModIds.size()));
    TempDetails(0);
    return true;
}

// Asks for the details of one queued mod; OnTempDetails moves on to the next. All details are
// collected before the first download starts.
void SteamModWorkshop::TempDetails(uint64_t index)
{
    LogPrintf(LogLevel_Normal, LogChannel_General, "GetPublishedFileDetailsForTempMod(%" PRIu64 ")", index);
    mTempDetailsIndex = index;
    // The records of an earlier run are dropped only at the first item, since the later items add
    // to the list.
    if (index == 0)
        mTempModRecords.clear();
    if (index >= mTempModIds.size())
    {
        OnError("GetPublishedFileDetailsForTempMod attempted to get details of non-existent mod.");
        return;
    }
    steam::ISteamRemoteStorage* storage = steam::SteamRemoteStorage();
    const steam::SteamAPICall_t call =
        storage != nullptr ? storage->GetPublishedFileDetails(mTempModIds[index], 0) : steam::k_uAPICallInvalid;
    if (call == steam::k_uAPICallInvalid)
    {
        OnError("Error getting temp mod details.");
        return;
    }
    LogPrintf(LogLevel_Normal, LogChannel_General, "Getting temp mod details...");
    mTempDetailsResult.Set(call, this, &SteamModWorkshop::OnTempDetails);
}

void SteamModWorkshop::OnTempDetails(steam::RemoteStorageGetPublishedFileDetailsResult_t* result, bool ioFailure)
{
    LogPrintf(LogLevel_Normal, LogChannel_General, "OnPublishedFileDetailsResultForTempMod %s",
              ioFailure ? "io error!" : "");
    // Unlike the subscription chain, which skips a bad item, this one ends as a whole on the first
    // failed answer, and the callback is told.
    if (ioFailure)
    {
        OnError("Steam IO error getting temp mod details.");
        return;
    }
    LogPrintf(LogLevel_Normal, LogChannel_General, "   EResult %u, %" PRIu64, unsigned(result->result),
              result->publishedFileId);
    if (result->result == steam::k_EResultAccessDenied)
    {
        OnError("Access to mod denied");
        return;
    }
    if (result->result != steam::k_EResultOK)
    {
        OnError("Failed getting temp mod details");
        return;
    }
    LogDetails(*result);
    if (result->banned)
        LogPrintf(LogLevel_Error, LogChannel_General, "Attempted to download a banned mod. Ignoring mod.");
    else
    {
        std::string version;
        const std::string tags = RecordText(result->tags);
        const bool hasVersion = zarn::ParseVersionTag(tags.c_str(), version);
        const uint64_t id = mTempDetailsIndex < mTempModIds.size() ? mTempModIds[mTempDetailsIndex] : 0;
        // The version from Steam's tags is now known, so the cache is tried once more with it;
        // QueueDownloadTempMod had only the version it was given. A record is made only for what
        // still has to be downloaded.
        if (!(hasVersion && InstallModFromCache(zarn::WorkshopFolderName(id).c_str(), version)))
        {
            TempModRecord record;
            record.details = *result;
            // The record is this id's, whatever the answer names.
            record.details.publishedFileId = id;
            mTempModRecords.push_back(record);
        }
    }
    if (mTempDetailsIndex + 1 < mTempModIds.size())
    {
        TempDetails(mTempDetailsIndex + 1);
        return;
    }
    LogPrintf(LogLevel_Normal, LogChannel_General, "Temp mod listing complete.");
    TempDownload(0);
}

// Requests the file of one record. When the queued mods were all banned or found in the cache,
// there are no records, and index 0 already ends the chain with a success.
void SteamModWorkshop::TempDownload(uint64_t index)
{
    LogPrintf(LogLevel_Normal, LogChannel_General, "DownloadPublishedFileForTempMod(%" PRIu64 ")", index);
    mTempDownloadIndex = index;
    if (index >= mTempModRecords.size())
    {
        CompleteCallback("Temp mods were updated.");
        return;
    }
    const steam::RemoteStorageGetPublishedFileDetailsResult_t& details = mTempModRecords[index].details;
    LogPrintf(LogLevel_Normal, LogChannel_General, "Downloading temp mod file %" PRIu64 " [%s] [%s]...", details.file,
              RecordText(details.fileName).c_str(), RecordText(details.title).c_str());
    steam::ISteamRemoteStorage* storage = steam::SteamRemoteStorage();
    const steam::SteamAPICall_t call =
        storage != nullptr ? storage->UGCDownload(details.file, 0) : steam::k_uAPICallInvalid;
    if (call == steam::k_uAPICallInvalid)
    {
        OnError("Error downloading temp mod.");
        return;
    }
    mTempDownloadResult.Set(call, this, &SteamModWorkshop::OnTempDownload);
}

void SteamModWorkshop::OnTempDownload(steam::RemoteStorageDownloadUGCResult_t* result, bool ioFailure)
{
    LogPrintf(LogLevel_Normal, LogChannel_General, "OnDownloadPublishedFileResultForTempMod %s",
              ioFailure ? "io error!" : "");
    if (ioFailure)
    {
        OnError("Steam IO error downloading temp mod.");
        return;
    }
    LogPrintf(LogLevel_Normal, LogChannel_General, "   EResult %u, %" PRIu64, unsigned(result->result), result->file);
    if (result->result != steam::k_EResultOK)
    {
        OnError("Failed downloading mod!");
        return;
    }
    if (mTempDownloadIndex >= mTempModRecords.size())
        return;
    LogDownload(*result);
    // Details and download answer are kept together, because the folder name and version come from
    // the first and the archive is read through the second.
    TempModRecord& record = mTempModRecords[mTempDownloadIndex];
    record.download = *result;
    std::string version;
    zarn::ParseVersionTag(RecordText(record.details.tags).c_str(), version);
    const uint64_t id = record.details.publishedFileId;
    // Unpacking threads of subscribed mods may be writing to the mod folder, so the install waits
    // for the lock. If it stays taken, the rest of the chain is given up as well; mods installed
    // before stay in place.
    if (!LockModDirForMainThread())
    {
        OnError("The mod folder stayed locked; the mod is not installed.");
        return;
    }
    StoreDownloadAndInstall(zarn::WorkshopIdText(id), zarn::WorkshopFolderName(id), version, *result);
    UnlockModDir();
    if (mTempDownloadIndex + 1 < mTempModRecords.size())
    {
        TempDownload(mTempDownloadIndex + 1);
        return;
    }
    LogPrintf(LogLevel_Normal, LogChannel_General, "Temp mod downloads complete.");
    // Cleared before the callback runs, so it may queue new mods without the finished ones being
    // fetched again.
    mTempModIds.clear();
    CompleteCallback("Temp mods were updated.");
}

// ---- versions, subscriptions, queries

void SteamModWorkshop::VerifyModVersions(std::vector<ModVersionPair> pairs, ModVersionCallback callback)
{
    // Replaces the list and callback of an earlier check. The pairs are looked up one after
    // another, and the callback runs once for each pair whose version differs. Matching pairs and
    // an empty list give no call, and nothing marks the end of the check.
    mVersionPairs = std::move(pairs);
    mVersionCallback = callback;
    if (!mVersionPairs.empty())
        VersionDetails(0);
}

void SteamModWorkshop::VersionDetails(uint64_t index)
{
    mVersionIndex = index;
    if (index >= mVersionPairs.size())
    {
        OnError("GetPublishedFileDetailsForTempMod attempted to get details of non-existent mod.");
        return;
    }
    steam::ISteamRemoteStorage* storage = steam::SteamRemoteStorage();
    const uint64_t id = zarn::ParseWorkshopFolderId(mVersionPairs[index].folderName.c_str());
    const steam::SteamAPICall_t call =
        storage != nullptr ? storage->GetPublishedFileDetails(id, 0) : steam::k_uAPICallInvalid;
    if (call == steam::k_uAPICallInvalid)
    {
        OnError("Error getting temp mod details.");
        return;
    }
    mVersionDetailsResult.Set(call, this, &SteamModWorkshop::OnVersionDetails);
}

void SteamModWorkshop::OnVersionDetails(steam::RemoteStorageGetPublishedFileDetailsResult_t* result, bool ioFailure)
{
    if (ioFailure)
    {
        OnError("Steam IO error getting version check details.");
        return;
    }
    if (result->result != steam::k_EResultOK)
    {
        OnError("Failed getting version check details");
        return;
    }
    if (mVersionIndex >= mVersionPairs.size())
        return;
    std::string version;
    // Banned items and items without a version tag are passed over in silence, since there is no
    // version to compare with.
    if (!result->banned && zarn::ParseVersionTag(RecordText(result->tags).c_str(), version) &&
        version != mVersionPairs[mVersionIndex].version && mVersionCallback.function != nullptr)
        mVersionCallback.function(mVersionCallback.context, true, mVersionPairs[mVersionIndex]);
    if (mVersionIndex + 1 < mVersionPairs.size())
        VersionDetails(mVersionIndex + 1);
}

void SteamModWorkshop::SubscribeToMod(const char* folderName)
{
    const uint64_t id = zarn::StrictWorkshopFolderId(folderName);
    steam::ISteamRemoteStorage* storage = steam::SteamRemoteStorage();
    // A name without a usable id is ignored. The request is sent and its answer is not waited for;
    // the mod itself comes with a later StartWorkshopQuery.
    if (id == 0 || storage == nullptr)
        return;
    LogPrintf(LogLevel_Normal, LogChannel_General, "SubscribePublishedFile [%llu]", static_cast<unsigned long long>(id));
    storage->SubscribePublishedFile(id);
}

// Gives the version last fetched from Steam, not the one on disk. It is empty for a mod whose
// details have not been fetched yet.
std::string SteamModWorkshop::GetWorkshopVersion(const char* folderName)
{
    const auto known = mKnownItems.find(zarn::ParseWorkshopFolderId(folderName));
    return known != mKnownItems.end() ? known->second.version : std::string();
}

// Lists the waiting downloads marked as client-only, including the one under way. An id without
// fetched details appears neither here nor in GetServerModsDownloading, because its kind is not
// known.
std::vector<ModDownloadInfo> SteamModWorkshop::GetClientModsDownloading()
{
    std::vector<ModDownloadInfo> list;
    for (uint64_t id : mPendingDownloads)
        if (const auto known = mKnownItems.find(id); known != mKnownItems.end() && known->second.clientOnly)
            list.push_back(ModDownloadInfo{zarn::WorkshopFolderName(id), known->second.title});
    return list;
}

std::vector<ModDownloadInfo> SteamModWorkshop::GetServerModsDownloading()
{
    std::vector<ModDownloadInfo> list;
    for (uint64_t id : mPendingDownloads)
        if (const auto known = mKnownItems.find(id); known != mKnownItems.end() && !known->second.clientOnly)
            list.push_back(ModDownloadInfo{zarn::WorkshopFolderName(id), known->second.title});
    return list;
}

bool SteamModWorkshop::TryLockModDir()
{
    // The mutex guards only the flag and the holder and is let go at once. The folder itself is
    // locked by the flag, so others can ask without being blocked during a long unpacking.
    std::lock_guard<std::mutex> lock(mModDirMutex);
    if (mModDirLocked)
        return false;
    mModDirLocked = true;
    mModDirHolder = std::this_thread::get_id();
    return true;
}

bool SteamModWorkshop::IsModDirHeldByThisThread()
{
    std::lock_guard<std::mutex> lock(mModDirMutex);
    // The holder is not reset on unlocking, so it means something only while the flag is set; both
    // are read under the same mutex.
    return mModDirLocked && mModDirHolder == std::this_thread::get_id();
}

// Waits without a time limit, trying every 10 ms, whereas LockModDirForMainThread gives up after a
// while.
void SteamModWorkshop::LockModDir()
{
    while (!TryLockModDir())
    {
        // Only this thread could let go of a lock it took itself: waiting would never end.
        if (IsModDirHeldByThisThread())
        {
            LogPrintf(LogLevel_Error, LogChannel_General, "LockModDir: the mod folder is already locked by this thread.");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void SteamModWorkshop::UnlockModDir()
{
    // The flag is cleared whichever thread calls, so this belongs only after a successful lock; a
    // stray call would free the folder while another thread works in it.
    std::lock_guard<std::mutex> lock(mModDirMutex);
    mModDirLocked = false;
}

void SteamModWorkshop::QueryTopMods(TopModsCallback callback)
{
    // One query at a time, as there is a single place for the callback. It is free again after the
    // answer, CancelDownloads or Reset.
    ZARN_ASSERT(!mQueryTopCallback.function);
    mQueryTopCallback = callback;
    steam::ISteamUGC* ugc = steam::SteamUGC();
    if (ugc == nullptr)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "ERROR: SteamUGC() returned NULL. Steam client needs updating???");
        // Cleared before the call, so the receiver may ask again from inside the callback.
        mQueryTopCallback = TopModsCallback();
        if (callback.function != nullptr)
            callback.function(callback.context, false, "");
        return;
    }
    const steam::UGCQueryHandle_t query =
        ugc->CreateQueryAllUGCRequest(steam::k_EUGCQuery_RankedByVote, steam::k_EUGCMatchingUGCType_ItemsReadyToUse,
                                      TopModsAppId("top_mods_creator_app_id"), TopModsAppId("top_mods_consumer_app_id"), 1);
    if (query == steam::k_UGCQueryHandleInvalid)
        return;
    LogPrintf(LogLevel_Normal, LogChannel_General, "Getting top mod details...");
    const steam::SteamAPICall_t call = ugc->SendQueryUGCRequest(query);
    if (call == steam::k_uAPICallInvalid)
    {
        // A query handle stays allocated until it is released. When the request cannot be sent, no
        // answer will come to do that in OnTopMods.
        ugc->ReleaseQueryUGCRequest(query);
        return;
    }
    mTopModsResult.Set(call, this, &SteamModWorkshop::OnTopMods);
}

void SteamModWorkshop::OnTopMods(steam::SteamUGCQueryCompleted_t* result, bool ioFailure)
{
    steam::ISteamUGC* ugc = steam::SteamUGC();
    // Reset dropped the callback while the query was running. Nobody wants the answer, but its
    // handle still has to be released.
    if (mQueryTopCallback.IsEmpty())
    {
        if (ugc != nullptr)
            ugc->ReleaseQueryUGCRequest(result->queryHandle);
        return;
    }
    LogPrintf(LogLevel_Normal, LogChannel_General, "GOT top mod details...%d", int(result->numResultsReturned));
    std::string text;
    if (!ioFailure && ugc != nullptr)
    {
        std::vector<std::pair<uint64_t, std::string>> items;
        // A page holds at most 50 results, whatever the count says; results that cannot be read are left out.
        const uint32_t returned = std::min<uint32_t>(result->numResultsReturned, 50);
        for (uint32_t i = 0; i < returned; ++i)
        {
            steam::SteamUGCDetails_t details;
            if (ugc->GetQueryUGCResult(result->queryHandle, i, &details))
                items.emplace_back(details.publishedFileId, RecordText(details.title));
        }
        text = zarn::BuildTopModsAnswer(items, CommunitySite());
    }
    // Released only now, because the results are read through the handle; the titles and ids are
    // already in the text.
    if (ugc != nullptr)
        ugc->ReleaseQueryUGCRequest(result->queryHandle);
    const TopModsCallback callback = mQueryTopCallback;
    mQueryTopCallback = TopModsCallback();
    // After an IO failure the text is empty and the flag is false. The text belongs to this
    // function, so a receiver that needs it longer has to copy it.
    if (callback.function != nullptr)
        callback.function(callback.context, !ioFailure, text.c_str());
}

// Looks up the title of one item through a details query with a single id. A second call replaces
// the callback of the first.
void SteamModWorkshop::QueryWorkshopModName(uint64_t itemId, ModNameCallback callback)
{
    mNameCallback = callback;
    LogPrintf(LogLevel_Normal, LogChannel_General, "QueryWorkshopModName(%llu)", static_cast<unsigned long long>(itemId));
    steam::ISteamUGC* ugc = steam::SteamUGC();
    if (ugc == nullptr)
        return;
    const steam::UGCQueryHandle_t query = ugc->CreateQueryUGCDetailsRequest(&itemId, 1);
    if (query == steam::k_UGCQueryHandleInvalid)
        return;
    const steam::SteamAPICall_t call = ugc->SendQueryUGCRequest(query);
    if (call == steam::k_uAPICallInvalid)
    {
        ugc->ReleaseQueryUGCRequest(query);
        return;
    }
    mModNameResult.Set(call, this, &SteamModWorkshop::OnModName);
}

void SteamModWorkshop::OnModName(steam::SteamUGCQueryCompleted_t* result, bool ioFailure)
{
    steam::ISteamUGC* ugc = steam::SteamUGC();
    uint64_t id = 0;
    std::string title;
    steam::SteamUGCDetails_t details;
    // The details are copied out before the handle is released below, because the query's results
    // are not available afterwards.
    const bool read = !ioFailure && ugc != nullptr && ugc->GetQueryUGCResult(result->queryHandle, 0, &details);
    if (ugc != nullptr)
        ugc->ReleaseQueryUGCRequest(result->queryHandle);
    if (mNameCallback.IsEmpty())
        return;
    if (read)
    {
        id = details.publishedFileId;
        title = RecordText(details.title);
    }
    // The flag reports only whether the call itself went through. An item that could not be read
    // comes as id 0 with an empty title, so receivers should check the id too.
    if (mNameCallback.function != nullptr)
        mNameCallback.function(mNameCallback.context, !ioFailure, id, title.c_str());
}

void SteamModWorkshop::Reset()
{
    // Only the receiver is dropped and the Steam query keeps running. Its answer then finds no
    // callback in OnTopMods, which releases the handle and returns.
    mQueryTopCallback = TopModsCallback();
}
