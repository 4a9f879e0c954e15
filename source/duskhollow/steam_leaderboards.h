#pragma once
// The daily leaderboards: the player's score goes to the leaderboard of the current local day, and the
// friends' scores on it come down, one operation at a time; the day's leaderboard is created on Steam when it
// does not exist yet. Main thread only; the answers arrive inside the Steam callback pump.

#include "platform/steam/steam_callbacks.h"
#include "platform/steam/steam_records.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// "daily-<year>-<day of the year from 0>" for the local calendar day of the given time.
std::string GetDailyLeaderboardName(time_t now);
// The same for the time the daily clock gives (the system time unless a test set another clock).
std::string GetDailyLeaderboardName();
using DailyClock = time_t (*)();
// Null restores the system time.
void SetDailyLeaderboardClock(DailyClock clock);

struct LeaderboardRecord
{
    static constexpr int32_t kMaxEntries = 10;
    uint64_t handle = 0;
    char name[128] = {};
    int32_t entryCount = 0;
    steam::LeaderboardEntry_t entries[kMaxEntries] = {};
};

class LeaderboardState
{
public:
    enum Operation : int32_t
    {
        Operation_None = 0,
        Operation_Upload = 1,
        Operation_Download = 2,
    };

    LeaderboardState() = default;
    LeaderboardState(const LeaderboardState&) = delete;
    LeaderboardState& operator=(const LeaderboardState&) = delete;

    // True while a find, upload or download call is pending.
    bool IsProcessing() const;
    // True, after the refusal's log line, while an operation runs: one operation at a time.
    bool RefuseWhileProcessing() const;
    // Start an operation on today's leaderboard; the caller has checked RefuseWhileProcessing.
    void UploadDailyScore(int32_t score);
    void DownloadDailyLeaderboard(int32_t scriptReference);
    // Performs the recorded operation on the named leaderboard, finding or creating it first.
    void RunLeaderboardOperation();

    const std::vector<LeaderboardRecord>& GetKnownLeaderboards() const { return mKnown; }
    int32_t GetScriptReference() const { return mScriptReference; }

private:
    void SetOperationName(const std::string& name);
    void OnFindLeaderboard(steam::LeaderboardFindResult_t* result, bool ioFailure);
    void OnScoreUploaded(steam::LeaderboardScoreUploaded_t* result, bool ioFailure);
    void OnScoresDownloaded(steam::LeaderboardScoresDownloaded_t* result, bool ioFailure);

    std::vector<LeaderboardRecord> mKnown;
    char mOperationName[128] = {};
    int32_t mScore = 0;
    int32_t mOperation = Operation_None;
    int32_t mScriptReference = -2;
    steam::CallResult<LeaderboardState, steam::LeaderboardFindResult_t> mFindResult;
    steam::CallResult<LeaderboardState, steam::LeaderboardScoreUploaded_t> mUploadResult;
    steam::CallResult<LeaderboardState, steam::LeaderboardScoresDownloaded_t> mDownloadResult;
};
