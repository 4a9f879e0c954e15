/*
 * Sends one leaderboard request at a time to Steam and handles the answers. The public starters
 * store the board name and the operation in members, then call RunLeaderboardOperation, which uses
 * a known handle or first asks Steam to find or create the board. OnFindLeaderboard adds the found
 * board to mKnown and runs the stored operation again, which now gets past the lookup. The
 * callbacks read the same members, so a new operation must not overwrite them while a call is
 * pending; callers check RefuseWhileProcessing first.
 */
#include "duskhollow/steam_leaderboards.h"

#include "platform/steam/steam_interfaces.h"
#include "util/logger.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

DailyClock sDailyClock = nullptr;

void CopyName(char (&target)[128], const char* name)
{
    // Byte 127 stays 0 whatever the source holds.
    std::memset(target, 0, sizeof(target));
    // A longer name is cut to its first 127 bytes. The operation name and the stored record are
    // cut alike, so they still match.
    std::strncpy(target, name, sizeof(target) - 1);
}

// Names compare byte for byte within the record's 128 bytes.
LeaderboardRecord* FindRecord(std::vector<LeaderboardRecord>& known, const char* name)
{
    // The result points into the vector and holds only until the next push_back.
    for (LeaderboardRecord& record : known)
        if (std::strncmp(record.name, name, sizeof(record.name)) == 0)
            return &record;
    return nullptr;
}

} // namespace

std::string GetDailyLeaderboardName(time_t now)
{
    struct tm local = {};
    localtime_r(&now, &local);
    char name[64];
    // tm_year counts from 1900 and tm_yday from 0, so 1 February 2024 (124 and 31) gives
    // "daily-2024-31".
    std::snprintf(name, sizeof(name), "daily-%d-%d", local.tm_year + 1900, local.tm_yday);
    return name;
}

std::string GetDailyLeaderboardName()
{
    return GetDailyLeaderboardName(sDailyClock != nullptr ? sDailyClock() : std::time(nullptr));
}

void SetDailyLeaderboardClock(DailyClock clock)
{
    sDailyClock = clock;
}

bool LeaderboardState::IsProcessing() const
{
    return mFindResult.IsActive() || mUploadResult.IsActive() || mDownloadResult.IsActive();
}

bool LeaderboardState::RefuseWhileProcessing() const
{
    if (!IsProcessing())
        return false;
    // Downloads share the upload's text: players' logs have always shown it for both.
    LogPrintf(LogLevel_Normal, LogChannel_General, "L_UploadDailyScore: already processing query\n");
    return true;
}

void LeaderboardState::SetOperationName(const std::string& name)
{
    CopyName(mOperationName, name.c_str());
}

void LeaderboardState::UploadDailyScore(int32_t score)
{
    // The name is fixed here, so an operation started just before midnight stays on that day's
    // board, even if the answer comes after it.
    SetOperationName(GetDailyLeaderboardName());
    mScore = score;
    mOperation = Operation_Upload;
    RunLeaderboardOperation();
}

void LeaderboardState::DownloadDailyLeaderboard(int32_t scriptReference)
{
    SetOperationName(GetDailyLeaderboardName());
    mOperation = Operation_Download;
    mScriptReference = scriptReference;
    RunLeaderboardOperation();
}

void LeaderboardState::RunLeaderboardOperation()
{
    if (!ZARN_ASSERT(!IsProcessing()))
        return;
    steam::ISteamUserStats* stats = steam::SteamUserStats();
    // Without the Steam interface nothing is started and no callback will follow.
    if (stats == nullptr)
        return;
    const auto known = FindRecord(mKnown, mOperationName);
    if (known == nullptr)
    {
        // Descending order puts the highest score first. The operation itself waits in the members
        // until OnFindLeaderboard runs it.
        mFindResult.Set(stats->FindOrCreateLeaderboard(mOperationName, steam::k_ELeaderboardSortMethodDescending,
                                                       steam::k_ELeaderboardDisplayTypeNumeric),
                        this, &LeaderboardState::OnFindLeaderboard);
        return;
    }
    switch (mOperation)
    {
    case Operation_Upload:
        LogPrintf(LogLevel_Normal, LogChannel_General, "Initiating upload for leaderboard '%s' : %d\n", mOperationName,
                  mScore);
        // With KeepBest, Steam leaves a better earlier score in place, so a lower one can be sent
        // without harm.
        mUploadResult.Set(stats->UploadLeaderboardScore(known->handle, steam::k_ELeaderboardUploadScoreMethodKeepBest,
                                                        mScore, nullptr, 0),
                          this, &LeaderboardState::OnScoreUploaded);
        break;
    case Operation_Download:
        LogPrintf(LogLevel_Normal, LogChannel_General, "Initiating download for leaderboard '%s'\n", mOperationName);
        // Steam ignores the range for a friends request, so both ends are 0.
        mDownloadResult.Set(stats->DownloadLeaderboardEntries(known->handle, steam::k_ELeaderboardDataRequestFriends, 0, 0),
                            this, &LeaderboardState::OnScoresDownloaded);
        break;
    default:
        LogPrintf(LogLevel_Normal, LogChannel_General, "Invalid operation for leaderboard '%d'", mOperation);
        break;
    }
}

void LeaderboardState::OnFindLeaderboard(steam::LeaderboardFindResult_t* result, bool /*ioFailure*/)
{
    // The operation ends here with nothing stored, so the next one for this name asks Steam again.
    if (result->leaderboardFound == 0)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "Unable to find leaderboard '%s'\n", mOperationName);
        return;
    }
    LeaderboardRecord record;
    record.handle = result->leaderboard;
    CopyName(record.name, mOperationName);
    // This may move the records in memory. The call below looks the record up afresh, so no old
    // pointer is used.
    mKnown.push_back(record);
    // Runs inside the find callback, so the find result must already be inactive, or the assert
    // there would stop the second pass.
    RunLeaderboardOperation();
}

void LeaderboardState::OnScoreUploaded(steam::LeaderboardScoreUploaded_t* result, bool ioFailure)
{
    if (result->success == 0 || ioFailure)
    {
        LogPrintf(LogLevel_Normal, LogChannel_General, "Score could not be uploaded to Steam\n");
        return;
    }
    LogPrintf(LogLevel_Normal, LogChannel_General, "Finished uploading leaderboard score '%s' : %d", mOperationName,
              mScore);
}

void LeaderboardState::OnScoresDownloaded(steam::LeaderboardScoresDownloaded_t* result, bool ioFailure)
{
    // The entries of an earlier download stay as they were.
    if (ioFailure)
        return;
    LogPrintf(LogLevel_Normal, LogChannel_General, "Finished downloading %d leaderboard scores '%s'\n",
              result->entryCount, mOperationName);
    const auto known = FindRecord(mKnown, mOperationName);
    steam::ISteamUserStats* stats = steam::SteamUserStats();
    if (known == nullptr || stats == nullptr)
        return;
    // The count comes from Steam: a negative one keeps nothing, a large one no more than the record holds.
    const int32_t count = std::clamp(result->entryCount, 0, LeaderboardRecord::kMaxEntries);
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
        if (stats->GetDownloadedLeaderboardEntry(result->entries, i, &known->entries[kept], nullptr, 0))
            ++kept;
    // Slots from this count on may still hold older entries, so readers have to stop at
    // entryCount.
    known->entryCount = kept;
}
