#pragma once
// The client of the maker's online services. Requests, login and metrics are not here yet: the client holds
// its identity, is never logged in and finishes nothing, so the game's per-frame online step runs and finds
// no work.

#include "gameservicelib/online_event.h"

#include <cstdint>
#include <string>
#include <vector>

class DistributionPlatform;

// Runs the callbacks of finished HTTP requests on the calling thread.
class HttpClient
{
public:
    void DispatchCompleted() {}
};

class MureOnline
{
public:
    using LogCallback = void (*)(const char* text);

    MureOnline(const char* gameName, int32_t buildNumber, const char* operatingSystem, const char* store,
               const char* branch, DistributionPlatform* platform, LogCallback logCallback)
        : mGameName(gameName != nullptr ? gameName : ""), mBuildNumber(buildNumber),
          mOperatingSystem(operatingSystem != nullptr ? operatingSystem : ""), mStore(store != nullptr ? store : ""),
          mBranch(branch != nullptr ? branch : ""), mPlatform(platform), mLogCallback(logCallback)
    {
    }

    // Hands over the events finished since the last call, oldest first, then runs the finished requests'
    // callbacks; the caller deletes each event.
    void Update(std::vector<OnlineEvent*>& events)
    {
        events.clear();
        mHttpClient.DispatchCompleted();
    }

    bool IsLoggedIn() const { return false; }
    const std::string& GetUserID() const { return mEmpty; }
    const std::string& GetToken() const { return mEmpty; }
    bool HasAnalyticsJWT() const { return false; }
    const std::string& GetAnalyticsJWT() const { return mEmpty; }
    void EnsureLoggedIn() {}
    HttpClient* GetHttpClient() { return &mHttpClient; }
    DistributionPlatform* GetPlatform() const { return mPlatform; }
    const std::string& GetStore() const { return mStore; }

private:
    std::string mGameName;
    int32_t mBuildNumber;
    std::string mOperatingSystem;
    std::string mStore;
    std::string mBranch;
    DistributionPlatform* mPlatform;
    LogCallback mLogCallback;
    HttpClient mHttpClient;
    std::string mEmpty;
};
