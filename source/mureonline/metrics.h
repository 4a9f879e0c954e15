#pragma once
// Gameplay metrics for the maker's metrics service. Events belong to a session named by its start time in
// milliseconds; the "QO-HEARTBEAT-metrics" thread adds a "HEARTBEAT" every interval and starts a fresh
// session after a long gap; the "QO-QueuedDataThread" posts the events one by one as JSON, authorised with
// the analytics token, and keeps at most 25 while there is no token to send them with.

#include "mureonline/online_thread.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct MetricsEvent
{
    std::string GameplaySessionID;
    uint32_t Build = 0;
    std::string OperatingSystem;
    std::string Store;
    std::string Branch;
    std::string EventType;
    std::string GameData; // a JSON document, or empty
    std::string DevUser;  // empty unless a developer is logged in
};

// The event as the service reads it: compact, members in byte order of their names, "GameData" embedded as
// a document. A GameData text that is no JSON document is left out (gameDataValid tells).
std::string BuildMetricsDocument(const MetricsEvent& event, bool* gameDataValid = nullptr);

class MureOnline::QueuedDataThread final : public MureOnline::Thread
{
public:
    static constexpr size_t kCapacity = 25;

    QueuedDataThread(MureOnline* client, std::string url);
    ~QueuedDataThread() override;

    // Drops the oldest event when the queue is full, then wakes the thread.
    void Push(MetricsEvent event);
    // The JSON content type and, while there is an analytics token, its Authorization line; wakes the
    // thread so that events held for want of a token go now.
    void RefreshHeaders();
    const std::string& GetUrl() const { return mUrl; }
    std::vector<MetricsEvent> GetQueuedEvents() const;
    std::vector<std::string> GetHeaders() const;

    static void OnSendResult(const std::string& response, bool success, int32_t code, void* client);

protected:
    void Run() override;
    void OnStopRequested() override;

private:
    void Send(const MetricsEvent& event, const std::vector<std::string>& headers);

    MureOnline* mClient;
    std::string mUrl;
    mutable std::mutex mLock;
    std::condition_variable mWake;
    // Set under mLock by every wake, so that one coming before the wait is not lost.
    bool mWakeRequested = false;
    std::deque<MetricsEvent> mQueue;
    std::vector<std::string> mHeaders;
};

class Metrics;

class MureOnline::MetricsHeartBeat final : public MureOnline::HeartBeatThread
{
public:
    MetricsHeartBeat(Metrics* metrics, float intervalSeconds);
    ~MetricsHeartBeat() override;

protected:
    // A gap of more than three intervals (the machine slept, say) replaces the session; otherwise a
    // "HEARTBEAT" event.
    void Action(float elapsedSeconds, float intervalSeconds) override;

private:
    Metrics* mMetrics;
};

class Metrics
{
public:
    // Starts the queue thread (url empty: the metrics collector's "/write"), listens for logins and
    // begins a session.
    Metrics(MureOnline* client, float heartbeatInterval, const std::string& url);
    // Ends the session and stops both threads.
    ~Metrics();
    Metrics(const Metrics&) = delete;
    Metrics& operator=(const Metrics&) = delete;

    bool BeginSession();
    void EndSession();
    void QueueEvent(const std::string& eventType, const std::string& gameData);
    void SessionTimedOut();
    // The heartbeat's action, taken only from the session's current heartbeat.
    void OnHeartbeat(MureOnline::MetricsHeartBeat* from, float elapsedSeconds, float intervalSeconds);

    std::string GetSessionID() const;
    MureOnline::MetricsHeartBeat* GetHeartbeat() const;
    MureOnline::QueuedDataThread* GetQueue() const { return mQueue.get(); }

    static void OnLoginEvent(void* metrics, const MureOnline::Event& event);

private:
    // Takes the heartbeat out under the lock; the caller stops it after letting go, since its action may be
    // waiting for the lock.
    std::unique_ptr<MureOnline::MetricsHeartBeat> TakeHeartbeat();

    MureOnline* mClient;
    float mHeartbeatInterval;
    mutable std::recursive_mutex mLock;
    std::unique_ptr<MureOnline::MetricsHeartBeat> mHeartbeat;
    std::string mSessionID;
    std::unique_ptr<MureOnline::QueuedDataThread> mQueue;
};
