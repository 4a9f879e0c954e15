/*
 * Keeps a queue of workshop mods to download, but has no way to fetch them: queries and downloads
 * are answered at once through their completions. Names are checked when they are queued, and
 * starting the downloads empties the queue.
 */
#include "gameservicelib/mod_workshop.h"

#include <cstdlib>
#include <cstring>

namespace
{
constexpr const char kWorkshopPrefix[] = "workshop-";
// Without the terminator, 9 characters, so the digits of a name begin at index 9.
constexpr size_t kWorkshopPrefixLength = sizeof(kWorkshopPrefix) - 1;
} // namespace

ModWorkshop& ModWorkshop::Get()
{
    static ModWorkshop sWorkshop;
    return sWorkshop;
}

void ModWorkshop::Reset()
{
    // Only the queue is emptied; a mod directory lock that was taken stays taken.
    mQueuedTempMods.clear();
}

std::string ModWorkshop::GetWorkshopVersion(const char*) const
{
    return std::string();
}

void ModWorkshop::QueryTopMods(const QueryCompletion& completion)
{
    if (completion.function != nullptr)
        completion.function(completion.context, false, "");
}

void ModWorkshop::QueryWorkshopModName(uint64_t itemId, const NameQueryCompletion& completion)
{
    if (completion.function != nullptr)
        completion.function(completion.context, false, itemId, "");
}

bool ModWorkshop::IsWorkshopModName(const char* name)
{
    return name != nullptr && std::strncmp(name, kWorkshopPrefix, kWorkshopPrefixLength) == 0;
}

bool ModWorkshop::QueueDownloadTempMod(const char* modName, const char* version)
{
    if (!IsWorkshopModName(modName))
        return false;
    const char* digits = modName + kWorkshopPrefixLength;
    char* end = nullptr;
    const unsigned long long item = std::strtoull(digits, &end, 10);
    // "workshop-123" passes; "workshop-" has no digits, "workshop-12a" has text left over, and
    // "workshop-0" gives item 0, so these are refused.
    if (item == 0 || end == digits || *end != '\0')
        return false;
    mQueuedTempMods.emplace_back(modName, version != nullptr ? version : "");
    return true;
}

bool ModWorkshop::StartDownloadTempMods(const DownloadCompletion& completion)
{
    // Nothing can be fetched here: the queued mods are reported as failed.
    const bool anything = !mQueuedTempMods.empty();
    // Emptied before the callback runs, so mods queued from inside it are kept.
    mQueuedTempMods.clear();
    if (completion.function != nullptr)
        completion.function(completion.context, !anything, anything ? "workshop unavailable" : "", false);
    // True in both cases: the outcome is told only by the callback, where an empty queue counts as
    // success.
    return true;
}

void ModWorkshop::VerifyModVersions(const std::vector<std::pair<std::string, std::string>>&, const NameProvider&) {}

bool ModWorkshop::TryLockModDir()
{
    if (mModDirLocked)
        return false;
    mModDirLocked = true;
    return true;
}

void ModWorkshop::CancelDownloads()
{
    // The dropped mods are not reported to any completion.
    mQueuedTempMods.clear();
}
