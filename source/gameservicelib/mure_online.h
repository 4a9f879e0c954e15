#pragma once
// The client of the maker's online services. Requests over HTTP are not here yet: the client holds its
// identity, its login state, the cached analytics token and its metrics sender, and finishes what its
// owner queues with CompleteLogin (the start-up and tests script logins that way), so that everything the
// game does with login results, retries and metrics already runs. Main thread only.

#include "gameservicelib/online_event.h"

#include <cstdint>
#include <deque>
#include <mutex>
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
    // Called from Update for each finished event of the type it was registered for, before the event is
    // handed to Update's caller.
    using ListenerCallback = void (*)(const OnlineEvent& event, void* userData);

    MureOnline(const char* gameName, int32_t buildNumber, const char* operatingSystem, const char* store,
               const char* branch, DistributionPlatform* platform, LogCallback logCallback);
    ~MureOnline();
    MureOnline(const MureOnline&) = delete;
    MureOnline& operator=(const MureOnline&) = delete;

    // Hands over the events finished since the last call, oldest first, after the listeners saw them,
    // then runs the finished requests' callbacks; the caller deletes each event.
    void Update(std::vector<OnlineEvent*>& events);
    void AddListener(int32_t eventType, ListenerCallback callback, void* userData);

    bool IsLoggedIn() const { return mLoggedIn; }
    const std::string& GetUserID() const { return mUserID; }
    // The login token of the current login; empty without one.
    const std::string& GetToken() const { return mToken; }
    bool HasAnalyticsJWT() const { return !mAnalyticsJWT.empty(); }
    const std::string& GetAnalyticsJWT() const { return mAnalyticsJWT; }
    // An empty token is ignored.
    void SetCachedJWT(const std::string& token);
    // Starts a login unless one is running or done.
    void EnsureLoggedIn();

    void CreateMetrics(const std::string& collectorEndpoint);
    void DestroyMetrics();
    bool HasMetrics() const { return mMetricsCreated; }
    const std::string& GetMetricsEndpoint() const { return mMetricsEndpoint; }
    void SendSystemInfo(const std::string& json);
    // The scripts' metrics session and events, under the metrics lock; nothing happens while metrics are
    // off. Events wait in the queue for the sender, which is not here yet.
    struct MetricsEvent
    {
        std::string type;
        std::string json;
    };
    void BeginMetricsSession();
    void EndMetricsSession();
    void SendMetricsData(const std::string& eventType, const std::string& json);
    bool IsMetricsSessionOpen() const;
    std::vector<MetricsEvent> GetQueuedMetrics() const;

    // Finishes the running (or next) login. A success takes over the user id, the login token and the
    // analytics token; a failure leaves the client logged out with the error text for the event.
    void CompleteLogin(bool success, const std::string& error, const std::string& userID = std::string(),
                       const std::string& token = std::string(), const std::string& analyticsJWT = std::string());

    HttpClient* GetHttpClient() { return &mHttpClient; }
    DistributionPlatform* GetPlatform() const { return mPlatform; }
    const std::string& GetStore() const { return mStore; }
    const std::string& GetGameName() const { return mGameName; }
    int32_t GetBuildNumber() const { return mBuildNumber; }
    const std::string& GetOperatingSystem() const { return mOperatingSystem; }
    const std::string& GetBranch() const { return mBranch; }
    int32_t GetLoginAttempts() const { return mLoginAttempts; }
    const std::vector<std::string>& GetSentSystemInfo() const { return mSentSystemInfo; }

private:
    struct Listener
    {
        int32_t eventType;
        ListenerCallback callback;
        void* userData;
    };

    void Log(const char* text) const;

    std::string mGameName;
    int32_t mBuildNumber;
    std::string mOperatingSystem;
    std::string mStore;
    std::string mBranch;
    DistributionPlatform* mPlatform;
    LogCallback mLogCallback;
    HttpClient mHttpClient;

    bool mLoggedIn = false;
    bool mLoginRunning = false;
    int32_t mLoginAttempts = 0;
    std::string mUserID;
    std::string mToken;
    std::string mAnalyticsJWT;
    bool mMetricsCreated = false;
    mutable std::mutex mMetricsLock;
    bool mMetricsSessionOpen = false;
    std::vector<MetricsEvent> mQueuedMetrics;
    std::string mMetricsEndpoint;
    std::vector<std::string> mSentSystemInfo;
    std::vector<Listener> mListeners;
    std::deque<OnlineEvent*> mFinished;
};
