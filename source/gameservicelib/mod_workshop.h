#pragma once
// The process-wide workshop facade: subscribed mods, temporary mods a server requires, the mod-folder lock
// and the workshop queries. This build has no workshop behind it (the Steam layer runs standalone, without
// user-generated content): nothing is subscribed or downloading, and queries complete at once as failed.
// Main thread only; completions are called on it.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ModListEntry
{
    std::string modName;
    std::string fancyName;
};

class ModWorkshop
{
public:
    struct DownloadCompletion
    {
        void (*function)(void* context, bool ok, const char* message, bool cancelled) = nullptr;
        void* context = nullptr;
    };
    struct QueryCompletion
    {
        void (*function)(void* context, bool ok, const char* text) = nullptr;
        void* context = nullptr;
    };
    struct NameQueryCompletion
    {
        void (*function)(void* context, bool ok, uint64_t itemId, const char* name) = nullptr;
        void* context = nullptr;
    };
    struct NameProvider
    {
        void (*function)(void* context, const char* modName) = nullptr;
        void* context = nullptr;
    };

    static ModWorkshop& Get();

    void Reset();
    void StartWorkshopQuery() {}
    void SubscribeToMod(const char* itemId) { (void)itemId; }
    void UpdateWorkshopMod(const char* modName) { (void)modName; }
    std::string GetWorkshopVersion(const char* modName) const;
    void QueryTopMods(const QueryCompletion& completion);
    void QueryWorkshopModName(uint64_t itemId, const NameQueryCompletion& completion);
    bool QueueDownloadTempMod(const char* modName, const char* version);
    bool StartDownloadTempMods(const DownloadCompletion& completion);
    const std::vector<ModListEntry>& GetClientModsDownloading() const { return mNone; }
    const std::vector<ModListEntry>& GetServerModsDownloading() const { return mNone; }
    void VerifyModVersions(const std::vector<std::pair<std::string, std::string>>& mods, const NameProvider& names);
    void CleanAllMods() {}
    bool TryLockModDir();
    void LockModDir() { mModDirLocked = true; }
    void UnlockModDir() { mModDirLocked = false; }
    // Cancels pending downloads, telling their completion so.
    void CancelDownloads();

    // "workshop-" followed by digits.
    static bool IsWorkshopModName(const char* name);

private:
    std::vector<ModListEntry> mNone;
    std::vector<std::pair<std::string, std::string>> mQueuedTempMods;
    bool mModDirLocked = false;
};
