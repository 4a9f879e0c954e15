#pragma once
// The process-wide client of the maker's online services. It owns the HTTP worker and its front end, the
// login object and the metrics sender; relays online events to listeners at once and to the game once a
// frame; runs the callbacks of finished requests on the main thread; and prefixes and routes its own log
// lines. The nested classes are defined in headers of their own (online_events.h, online_thread.h,
// login_heartbeat.h).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class DistributionPlatform;
class HttpClient;
class HttpClientThread;
class Login;
class Metrics;
struct FeedbackReport;

class MureOnline
{
public:
    class Event;
    class Event_PlatformLogin;
    class Event_Login;
    class Thread;
    class HeartBeatThread;
    class LoginHeartBeat;
    class MetricsHeartBeat;
    class QueuedDataThread;

    enum EventType : int32_t
    {
        EventType_PlatformLogin = 0,
        EventType_Login = 1,
    };

    using LogCallback = void (*)(const char* text);
    // Runs on the posting thread while the listener lock is held; must not delete the event.
    using Listener = void (*)(void* userData, const Event& event);

    // Starts the HTTP worker and creates the login object, which starts the platform's login at once, so
    // the first login request may be queued before the constructor returns.
    MureOnline(const char* gameName, uint32_t buildNumber, const char* operatingSystem, const char* store,
               const char* branch, DistributionPlatform* platform, LogCallback logCallback);
    // Stops every online thread; a request in flight is abandoned, so this returns within about a second.
    ~MureOnline();
    MureOnline(const MureOnline&) = delete;
    MureOnline& operator=(const MureOnline&) = delete;

    void AddListener(int32_t type, Listener listener, void* userData);
    // Removes one registration of the pair; the order of the others may change.
    void RemoveListener(int32_t type, Listener listener, void* userData);
    // Takes ownership: the listeners of its type see it now, the game at the next Update.
    void PostEvent(Event* event);
    // Main thread, once a frame: the events posted since the last call, oldest first (the caller deletes
    // them), then the callbacks of finished requests. An event a callback posts waits for the next frame.
    void Update(std::vector<Event*>& events);

    // "[MUREONLINE] " and the formatted message, cut to 4095 characters; any thread.
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    std::string GetUserID() const;
    std::string GetToken() const;
    std::string GetAnalyticsJWT() const;
    bool HasAnalyticsJWT() const;
    bool IsLoggedIn() const;
    bool IsDeveloperLogin() const;
    // Starts a login attempt unless logged in.
    void EnsureLoggedIn();
    // An empty token keeps the one stored before.
    void SetCachedJWT(const std::string& jwt);
    // The token-purpose request that keeps the session token alive.
    void SendLoginHeartbeat(const std::string& token);
    static void OnTokenPurposeResponse(const std::string& response, bool success, int32_t code, void* client);

    // The metrics sender, while the player allows data collection; the calls below do nothing without it.
    void CreateMetrics(const std::string& url);
    void DestroyMetrics();
    bool HasMetrics() const;
    Metrics* GetMetrics() const;
    void BeginMetricsSession();
    void EndMetricsSession();
    void SendMetricsData(const std::string& eventType, const std::string& json);
    void SendSystemInfo(const std::string& json);

    // Uploads one report when it has an archive; the metadata document in every case.
    std::string SubmitFeedback(const FeedbackReport& report);

    HttpClient* GetHttpClient() { return mRequestClient.get(); }
    DistributionPlatform* GetPlatform() const { return mPlatform; }
    Login* GetLogin() const { return mLogin.get(); }
    const std::string& GetGameName() const { return mGameName; }
    uint32_t GetBuildNumber() const { return mBuildNumber; }
    const std::string& GetOperatingSystem() const { return mOperatingSystem; }
    const std::string& GetStore() const { return mStore; }
    const std::string& GetBranch() const { return mBranch; }
    // The login service's base address, read from the settings at construction; empty when unset.
    const std::string& GetLoginServiceUrl() const { return mLoginServiceUrl; }
    float GetHeartbeatInterval() const { return mHeartbeatInterval; }

private:
    struct Registration
    {
        Listener listener;
        void* userData;
    };

    std::string mGameName;
    uint32_t mBuildNumber;
    std::string mOperatingSystem;
    std::string mStore;
    std::string mBranch;
    DistributionPlatform* mPlatform;
    std::string mLoginServiceUrl;

    std::mutex mPendingLock;
    std::recursive_mutex mListenersLock;
    std::map<int32_t, std::vector<Registration>> mListeners;
    std::mutex mLogLock;
    char mLogBuffer[4096];
    mutable std::recursive_mutex mMetricsLock;

    std::unique_ptr<HttpClientThread> mWorker;
    std::unique_ptr<HttpClient> mRequestClient;
    std::vector<Event*> mPendingEvents;
    LogCallback mLogCallback;
    float mHeartbeatInterval = 300.0f;
    std::unique_ptr<Login> mLogin;
    std::unique_ptr<Metrics> mMetrics;
};
