/*
 * Turns gameplay events into JSON posts and keeps the session they belong to. QueueEvent stamps an
 * event with the session ID and the client's build data and pushes it to a bounded queue, whose
 * thread posts it once there is an address and a token. A login refreshes the headers and begins a
 * session if none runs, while the heartbeat adds events or replaces the session after a long gap.
 * Session state and queue have separate locks, and the threads are stopped with neither held.
 */
#include "mureonline/metrics.h"

#include "mureonline/http_client.h"
#include "mureonline/online_events.h"
#include "mureonline/online_service_settings.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace
{

constexpr int32_t kSendTimeoutSeconds = 5;
// Deeper documents than any metrics event needs are refused rather than walked.
constexpr int kMaxGameDataDepth = 64;

std::string MillisecondsSinceEpoch()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

} // namespace

std::string BuildMetricsDocument(const MetricsEvent& event, bool* gameDataValid)
{
    nlohmann::json document = nlohmann::json::object();
    document["Branch"] = event.Branch;
    document["Build"] = event.Build;
    if (!event.DevUser.empty())
        document["DevUser"] = event.DevUser;
    document["EventType"] = event.EventType;
    bool valid = true;
    if (!event.GameData.empty())
    {
        bool tooDeep = false;
        // Parsed with exceptions off, so broken text gives a discarded value instead of a throw. A
        // step reported at depth 64 is kept, while one at 65 sets tooDeep, which stays set and
        // makes the callback refuse all that follows.
        nlohmann::json gameData = nlohmann::json::parse(
            event.GameData,
            [&tooDeep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
                tooDeep |= depth > kMaxGameDataDepth;
                return !tooDeep;
            },
            false);
        valid = !tooDeep && !gameData.is_discarded();
        if (valid)
            document["GameData"] = std::move(gameData);
    }
    document["GameplaySessionID"] = event.GameplaySessionID;
    document["OperatingSystem"] = event.OperatingSystem;
    document["Store"] = event.Store;
    if (gameDataValid != nullptr)
        *gameDataValid = valid;
    // Bytes in a field that are not valid UTF-8 are replaced, where the default handler would
    // throw.
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

MureOnline::QueuedDataThread::QueuedDataThread(MureOnline* client, std::string url)
    : Thread("QO-QueuedDataThread"), mClient(client), mUrl(std::move(url))
{
}

MureOnline::QueuedDataThread::~QueuedDataThread()
{
    // Stopped here and not left to the base destructor, since the thread uses Run, mLock, mWake
    // and mQueue, which are gone once this destructor has ended.
    Stop();
}

void MureOnline::QueuedDataThread::Push(MetricsEvent event)
{
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Room is made before the push, so the queue never exceeds kCapacity: with 25 events held,
        // the first goes and the new one becomes the 25th.
        while (mQueue.size() >= kCapacity)
            mQueue.pop_front();
        mQueue.push_back(std::move(event));
        mWakeRequested = true;
    }
    mWake.notify_all();
}

void MureOnline::QueuedDataThread::RefreshHeaders()
{
    const std::string jwt = mClient->GetAnalyticsJWT();
    {
        std::lock_guard<std::mutex> lock(mLock);
        mHeaders = {"Content-Type: application/json"};
        if (!jwt.empty())
            mHeaders.push_back("Authorization: Bearer " + jwt);
        mWakeRequested = true;
    }
    mWake.notify_all();
}

std::vector<MetricsEvent> MureOnline::QueuedDataThread::GetQueuedEvents() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return std::vector<MetricsEvent>(mQueue.begin(), mQueue.end());
}

std::vector<std::string> MureOnline::QueuedDataThread::GetHeaders() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mHeaders;
}

void MureOnline::QueuedDataThread::OnStopRequested()
{
    {
        std::lock_guard<std::mutex> lock(mLock);
        // The wait in Run looks only at this flag, so a stop that did not set it would leave a
        // sleeping thread asleep.
        mWakeRequested = true;
    }
    mWake.notify_all();
}

void MureOnline::QueuedDataThread::Run()
{
    while (IsRunning())
    {
        {
            std::unique_lock<std::mutex> lock(mLock);
            mWake.wait(lock, [this] { return mWakeRequested; });
            // Cleared before the queue is read: an event pushed from here on sets it again, so the
            // next wait returns at once, at worst to an empty batch.
            mWakeRequested = false;
        }
        // Without a token or an address the events wait (the oldest go beyond the capacity).
        if (mUrl.empty() || !mClient->HasAnalyticsJWT())
            continue;
        std::deque<MetricsEvent> batch;
        std::vector<std::string> headers;
        {
            std::lock_guard<std::mutex> lock(mLock);
            // The whole queue is taken in one step and posted without the lock, so Push does not
            // wait for the sending. A failed post does not put its event back.
            batch.swap(mQueue);
            headers = mHeaders;
        }
        for (const MetricsEvent& event : batch)
            Send(event, headers);
    }
}

void MureOnline::QueuedDataThread::Send(const MetricsEvent& event, const std::vector<std::string>& headers)
{
    bool gameDataValid = true;
    const std::string document = BuildMetricsDocument(event, &gameDataValid);
    if (!gameDataValid)
        mClient->Log("Metrics event %s: its GameData is not a JSON document; sent without it", event.EventType.c_str());
    // The answer goes to the client, which outlives every request; this thread may be gone by then.
    mClient->GetHttpClient()->SendRequest(&QueuedDataThread::OnSendResult, mClient, mUrl, document, headers,
                                          kSendTimeoutSeconds);
}

void MureOnline::QueuedDataThread::OnSendResult(const std::string& response, bool success, int32_t code,
                                                void* client)
{
    if (success && code == 200)
        return;
    if (client != nullptr)
        static_cast<MureOnline*>(client)->Log("Metrics send failed:\n%s", response.c_str());
}

MureOnline::MetricsHeartBeat::MetricsHeartBeat(Metrics* metrics, float intervalSeconds)
    : HeartBeatThread("QO-HEARTBEAT-metrics", intervalSeconds), mMetrics(metrics)
{
}

MureOnline::MetricsHeartBeat::~MetricsHeartBeat()
{
    Stop();
}

void MureOnline::MetricsHeartBeat::Action(float elapsedSeconds, float intervalSeconds)
{
    mMetrics->OnHeartbeat(this, elapsedSeconds, intervalSeconds);
}

Metrics::Metrics(MureOnline* client, float heartbeatInterval, const std::string& url)
    : mClient(client), mHeartbeatInterval(heartbeatInterval)
{
    std::string sendTo = url;
    if (sendTo.empty())
    {
        const std::string collector = GetOnlineServiceAddress(OnlineService::MetricsCollector);
        if (!collector.empty())
            sendTo = collector + "/write";
    }
    if (sendTo.empty())
        mClient->Log("No metrics address is set (ONLINE/metrics_collector); events are kept, not sent");
    // Made before the listener is added, since OnLoginEvent goes straight to mQueue, and before
    // BeginSession, which queues the first event.
    mQueue = std::make_unique<MureOnline::QueuedDataThread>(client, sendTo);
    mQueue->Start();
    mClient->AddListener(MureOnline::EventType_Login, &Metrics::OnLoginEvent, this);
    BeginSession();
}

Metrics::~Metrics()
{
    // Taken out first, so that an action still to come finds it is no longer the current heartbeat
    // and adds nothing. A login arriving before the listener is removed may begin a session with a
    // new heartbeat, which EndSession then stops. The queue stops last because EndSession still
    // pushes to it.
    std::unique_ptr<MureOnline::MetricsHeartBeat> heartbeat = TakeHeartbeat();
    mClient->RemoveListener(MureOnline::EventType_Login, &Metrics::OnLoginEvent, this);
    heartbeat.reset();
    EndSession();
    mQueue->Stop();
}

std::unique_ptr<MureOnline::MetricsHeartBeat> Metrics::TakeHeartbeat()
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return std::move(mHeartbeat);
}

bool Metrics::BeginSession()
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (!mSessionID.empty())
        return true;
    // The order matters: QueueEvent reads the ID, and the headers must be in place before the push
    // wakes the queue thread.
    mSessionID = MillisecondsSinceEpoch();
    mQueue->RefreshHeaders();
    QueueEvent("SESSION_BEGIN", std::string());
    mClient->Log("Started Metrics Session: %s", mSessionID.c_str());
    // After a timeout this runs inside the heartbeat's own action, so the heartbeat is restarted
    // rather than destroyed.
    if (mHeartbeat != nullptr)
        mHeartbeat->Restart();
    else
    {
        mHeartbeat = std::make_unique<MureOnline::MetricsHeartBeat>(this, mHeartbeatInterval);
        mHeartbeat->Start();
    }
    return true;
}

void Metrics::EndSession()
{
    std::unique_ptr<MureOnline::MetricsHeartBeat> heartbeat;
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        if (mSessionID.empty())
            return;
        heartbeat = std::move(mHeartbeat);
        // Queued before the ID is cleared, so that the event still carries it.
        QueueEvent("SESSION_END", std::string());
        mClient->Log("Stopped Metrics Session: %s", mSessionID.c_str());
        mSessionID.clear();
    }
    // Stopped without the lock: its action may be waiting for it.
    heartbeat.reset();
}

// Callable with or without mLock held, as the lock is recursive. Outside a session the event is
// queued with an empty ID.
void Metrics::QueueEvent(const std::string& eventType, const std::string& gameData)
{
    MetricsEvent event;
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        event.GameplaySessionID = mSessionID;
    }
    event.Build = mClient->GetBuildNumber();
    event.OperatingSystem = mClient->GetOperatingSystem();
    event.Store = mClient->GetStore();
    event.Branch = mClient->GetBranch();
    event.EventType = eventType;
    event.GameData = gameData;
    if (mClient->IsDeveloperLogin())
        event.DevUser = mClient->GetUserID();
    mQueue->Push(std::move(event));
}

void Metrics::SessionTimedOut()
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mClient->Log("Timed Out Metrics Session: %s", mSessionID.c_str());
    // With the ID empty, BeginSession goes past its early return. No SESSION_END is queued for the
    // old session.
    mSessionID.clear();
    BeginSession();
}

void Metrics::OnHeartbeat(MureOnline::MetricsHeartBeat* from, float elapsedSeconds, float intervalSeconds)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // A heartbeat already taken out by the end of its session adds nothing more.
    if (mHeartbeat.get() != from)
        return;
    // With an interval of 60 seconds, a gap of 180 still adds a heartbeat and one of 181 replaces
    // the session.
    if (elapsedSeconds > 3.0f * intervalSeconds)
        SessionTimedOut();
    else
        QueueEvent("HEARTBEAT", std::string());
}

std::string Metrics::GetSessionID() const
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mSessionID;
}

MureOnline::MetricsHeartBeat* Metrics::GetHeartbeat() const
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mHeartbeat.get();
}

void Metrics::OnLoginEvent(void* metrics, const MureOnline::Event& event)
{
    if (event.mType != MureOnline::EventType_Login || !static_cast<const MureOnline::Event_Login&>(event).mSuccess)
        return;
    auto* self = static_cast<Metrics*>(metrics);
    self->mClient->Log("Updating JWT.");
    // Done apart from BeginSession, which returns early while a session runs and would leave the
    // old token in the headers.
    self->mQueue->RefreshHeaders();
    self->BeginSession();
}
