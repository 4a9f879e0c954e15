#pragma once
// The one object through which the program manages workshop mods: subscribed mods kept in step with their
// folders under "../mods", the mods a host uses fetched as temporary mods, version checks, the mod-folder
// lock and the top-mods and item-name queries. It forwards everything to its implementation (the Steam
// workshop). Main thread only; callbacks are called on it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ModDownloadCallback
{
    void* context = nullptr;
    // cancelled is true only when the downloads were cancelled: the receiver then only releases its state.
    void (*function)(void* context, bool success, const char* message, bool cancelled) = nullptr;
    bool IsEmpty() const { return context == nullptr && function == nullptr; }
};

struct TopModsCallback
{
    void* context = nullptr;
    void (*function)(void* context, bool success, const char* json) = nullptr;
    bool IsEmpty() const { return context == nullptr && function == nullptr; }
};

struct ModNameCallback
{
    void* context = nullptr;
    void (*function)(void* context, bool success, uint64_t itemId, const char* title) = nullptr;
    bool IsEmpty() const { return context == nullptr && function == nullptr; }
};

struct ModVersionPair
{
    std::string folderName;
    std::string version;
};

struct ModVersionCallback
{
    void* context = nullptr;
    // mismatch is always true: only differing versions are reported.
    void (*function)(void* context, bool mismatch, const ModVersionPair& pair) = nullptr;
    bool IsEmpty() const { return context == nullptr && function == nullptr; }
};

struct ModDownloadInfo
{
    std::string folderName;
    std::string title;
};

class ModWorkshopImpl
{
public:
    virtual ~ModWorkshopImpl() = default;
    virtual void Update() = 0;
    virtual void CancelDownloads() = 0;
    virtual void SubscribeToMod(const char* folderName) = 0;
    virtual void VerifyModVersions(std::vector<ModVersionPair> pairs, ModVersionCallback callback) = 0;
    virtual void CleanAllMods() = 0;
    virtual void StartWorkshopQuery() = 0;
    virtual void UpdateWorkshopMod(const char* folderName) = 0;
    virtual bool QueueDownloadTempMod(const char* folderName, const char* version) = 0;
    virtual bool StartDownloadTempMods(ModDownloadCallback callback) = 0;
    virtual std::string GetWorkshopVersion(const char* folderName) = 0;
    virtual std::vector<ModDownloadInfo> GetClientModsDownloading() = 0;
    virtual std::vector<ModDownloadInfo> GetServerModsDownloading() = 0;
    virtual bool TryLockModDir() = 0;
    virtual void LockModDir() = 0;
    virtual void UnlockModDir() = 0;
    virtual void QueryTopMods(TopModsCallback callback) = 0;
    virtual void QueryWorkshopModName(uint64_t itemId, ModNameCallback callback) = 0;
    virtual void Reset() = 0;
};

class ModWorkshop
{
public:
    // The implementation is made by the application's set-up (the Steam workshop), so this library does not
    // depend on the platform's.
    explicit ModWorkshop(std::unique_ptr<ModWorkshopImpl> impl);
    virtual ~ModWorkshop();
    ModWorkshop(const ModWorkshop&) = delete;
    ModWorkshop& operator=(const ModWorkshop&) = delete;

    // Once per frame: reaps finished unpacking threads.
    void Update() { mImpl->Update(); }
    // Drops all pending work; a pending download callback is told it was cancelled.
    void CancelDownloads() { mImpl->CancelDownloads(); }
    void SubscribeToMod(const char* folderName) { mImpl->SubscribeToMod(folderName); }
    // Calls back for each pair whose workshop item carries another version.
    void VerifyModVersions(std::vector<ModVersionPair> pairs, ModVersionCallback callback)
    {
        mImpl->VerifyModVersions(std::move(pairs), callback);
    }
    // Deletes every workshop mod folder, the download cache and the mods' saved configuration.
    void CleanAllMods() { mImpl->CleanAllMods(); }
    // Lists the subscriptions, downloads missing mods and deletes unsubscribed ones.
    void StartWorkshopQuery() { mImpl->StartWorkshopQuery(); }
    void UpdateWorkshopMod(const char* folderName) { mImpl->UpdateWorkshopMod(folderName); }
    // False unless the name is "workshop-" and a non-zero decimal id; installs from the download cache when it
    // holds the version, else queues the item for StartDownloadTempMods.
    virtual bool QueueDownloadTempMod(const char* folderName, const char* version)
    {
        return mImpl->QueueDownloadTempMod(folderName, version);
    }
    // Fetches every queued temporary mod; the callback is called once, when all are installed or at the first
    // error.
    bool StartDownloadTempMods(ModDownloadCallback callback) { return mImpl->StartDownloadTempMods(callback); }
    // The version known for the mod, or "".
    std::string GetWorkshopVersion(const char* folderName) { return mImpl->GetWorkshopVersion(folderName); }
    // Mods waiting to download whose tags mark them client-only, respectively not.
    std::vector<ModDownloadInfo> GetClientModsDownloading() { return mImpl->GetClientModsDownloading(); }
    std::vector<ModDownloadInfo> GetServerModsDownloading() { return mImpl->GetServerModsDownloading(); }
    // The mod-folder lock is a flag, not owned by a thread: whoever holds it releases it.
    bool TryLockModDir() { return mImpl->TryLockModDir(); }
    void LockModDir() { mImpl->LockModDir(); }
    void UnlockModDir() { mImpl->UnlockModDir(); }
    void QueryTopMods(TopModsCallback callback) { mImpl->QueryTopMods(callback); }
    void QueryWorkshopModName(uint64_t itemId, ModNameCallback callback)
    {
        mImpl->QueryWorkshopModName(itemId, callback);
    }
    // Forgets the top-mods callback without calling it (its simulation is going away).
    void Reset() { mImpl->Reset(); }

private:
    std::unique_ptr<ModWorkshopImpl> mImpl;
};

// The workshop from the application's main set-up to its shutdown; null outside it.
extern ModWorkshop* gModWorkshop;
