#pragma once
// The workshop over Steam's user-generated content: subscribed mods kept in step with the folders
// "workshop-<id>" under "../mods" (subscriptions listed a page at a time, each item's details fetched, folders
// of unsubscribed items deleted, missing items downloaded and unpacked on their own threads), the mods of a
// host fetched on request as temporary mods, version checks, the top-mods and item-name queries. Every
// downloaded archive is kept under "../cached_mods/<id>_<n>" so that each version downloads once.
//
// Steam answers arrive inside the platform's callback pump on the main thread; only the unpacking threads
// run elsewhere, and they hold the mod-folder lock while they write, as every install does.

#include "mureonline/mod_workshop.h"
#include "platform/steam/steam_callbacks.h"
#include "platform/steam/steam_records.h"

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class cUnpackModThread;

struct WorkshopModInfo
{
    std::string title;
    // The version tag; empty when the tags hold none.
    std::string version;
    steam::UGCHandle_t fileHandle = 0;
    bool clientOnly = false;
};

struct TempModRecord
{
    steam::RemoteStorageGetPublishedFileDetailsResult_t details{};
    // Zero until the download finished.
    steam::RemoteStorageDownloadUGCResult_t download{};
};

class SteamModWorkshop final : public ModWorkshopImpl
{
public:
    SteamModWorkshop();
    ~SteamModWorkshop() override;

    void Update() override;
    void CancelDownloads() override;
    void SubscribeToMod(const char* folderName) override;
    void VerifyModVersions(std::vector<ModVersionPair> pairs, ModVersionCallback callback) override;
    void CleanAllMods() override;
    void StartWorkshopQuery() override;
    void UpdateWorkshopMod(const char* folderName) override;
    bool QueueDownloadTempMod(const char* folderName, const char* version) override;
    bool StartDownloadTempMods(ModDownloadCallback callback) override;
    std::string GetWorkshopVersion(const char* folderName) override;
    std::vector<ModDownloadInfo> GetClientModsDownloading() override;
    std::vector<ModDownloadInfo> GetServerModsDownloading() override;
    bool TryLockModDir() override;
    void LockModDir() override;
    void UnlockModDir() override;
    void QueryTopMods(TopModsCallback callback) override;
    void QueryWorkshopModName(uint64_t itemId, ModNameCallback callback) override;
    void Reset() override;

    // Reads the downloaded file from Steam, writes it to a new cache folder of the item and installs it into its
    // mod folder. The caller holds the mod-folder lock, so only its holder has an archive in memory.
    void StoreDownloadAndInstall(const std::string& idText, const std::string& folderName, const std::string& version,
                                 const steam::RemoteStorageDownloadUGCResult_t& download);
    // Installs the cached archive of that version; false when the cache holds none, or when the mod folder
    // stayed locked and nothing was installed.
    bool InstallModFromCache(const char* folderName, const std::string& version);
    void DeleteUnsubscribedFiles(bool deleteAll);

    bool IsUpdating() const { return mUpdating; }
    size_t GetUnpackingThreadCount() const { return mUnpackThreads.size(); }
    // How long a main-thread install waits for the mod-folder lock before it gives up (5000 ms).
    static void SetModDirLockWait(uint32_t milliseconds);

private:
    void CompleteCallback(const char* message);
    void OnError(const char* message);
    void ClearPendingWork();

    void Enumerate(uint32_t start);
    void OnEnumerated(steam::RemoteStorageEnumerateUserSubscribedFilesResult_t* result, bool ioFailure);
    void OnAllSubscriptionsKnown();
    void Details(uint64_t index);
    void OnDetails(steam::RemoteStorageGetPublishedFileDetailsResult_t* result, bool ioFailure);
    void DeleteUnsubscribedFolders();
    void DownloadPublishedFileV2();
    void OnDownloadPublishedFileResultV2(steam::RemoteStorageDownloadUGCResult_t* result, bool ioFailure);

    void TempDetails(uint64_t index);
    void OnTempDetails(steam::RemoteStorageGetPublishedFileDetailsResult_t* result, bool ioFailure);
    void TempDownload(uint64_t index);
    void OnTempDownload(steam::RemoteStorageDownloadUGCResult_t* result, bool ioFailure);

    void VersionDetails(uint64_t index);
    void OnVersionDetails(steam::RemoteStorageGetPublishedFileDetailsResult_t* result, bool ioFailure);

    void OnTopMods(steam::SteamUGCQueryCompleted_t* result, bool ioFailure);
    void OnModName(steam::SteamUGCQueryCompleted_t* result, bool ioFailure);

    // The downloaded file, read from Steam; false (after a log line) when it cannot be.
    bool ReadDownload(const steam::RemoteStorageDownloadUGCResult_t& download, std::vector<uint8_t>& archive);
    // A main-thread install takes the lock too, but never waits without end for a holder that will not let go.
    bool LockModDirForMainThread();
    // The lock is a flag anyone may clear; the holder is kept only to tell a wait that could never end.
    bool IsModDirHeldByThisThread();
    void StopUnpackingThreads();

    ModDownloadCallback mCallback;
    TopModsCallback mQueryTopCallback;
    ModNameCallback mNameCallback;
    ModVersionCallback mVersionCallback;
    std::vector<uint64_t> mTempModIds;
    uint64_t mTempDetailsIndex = 0;
    std::vector<TempModRecord> mTempModRecords;
    uint64_t mTempDownloadIndex = 0;
    std::vector<ModVersionPair> mVersionPairs;
    uint64_t mVersionIndex = 0;
    steam::CallResult<SteamModWorkshop, steam::RemoteStorageGetPublishedFileDetailsResult_t> mTempDetailsResult;
    steam::CallResult<SteamModWorkshop, steam::RemoteStorageDownloadUGCResult_t> mTempDownloadResult;
    steam::CallResult<SteamModWorkshop, steam::RemoteStorageGetPublishedFileDetailsResult_t> mVersionDetailsResult;
    steam::CallResult<SteamModWorkshop, steam::RemoteStorageEnumerateUserSubscribedFilesResult_t> mEnumerateResult;
    steam::CallResult<SteamModWorkshop, steam::SteamUGCQueryCompleted_t> mTopModsResult;
    steam::CallResult<SteamModWorkshop, steam::SteamUGCQueryCompleted_t> mModNameResult;
    bool mUpdating = false;
    std::vector<uint64_t> mInstalledIds;
    std::vector<uint64_t> mSubscribedIds;
    std::vector<uint64_t> mIdsToDelete;
    std::vector<uint64_t> mIdsToDetail;
    std::deque<uint64_t> mPendingDownloads;
    uint32_t mEnumerateStart = 0;
    uint64_t mDetailsIndex = 0;
    steam::CallResult<SteamModWorkshop, steam::RemoteStorageGetPublishedFileDetailsResult_t> mDetailsResult;
    steam::CallResult<SteamModWorkshop, steam::RemoteStorageDownloadUGCResult_t> mDownloadResult;
    std::list<std::unique_ptr<cUnpackModThread>> mUnpackThreads;
    std::mutex mModDirMutex;
    bool mModDirLocked = false;
    std::thread::id mModDirHolder;
    std::map<uint64_t, WorkshopModInfo> mKnownItems;
    // The first error is logged at error level, and failures are reported until a run first completes.
    bool mErrorLogged = false;
    bool mCompletedOnce = false;
};
