/*
 * Keeps the login state and a queue of finished events, and gathers metrics events. CompleteLogin
 * records an outcome and queues an event; the next Update shows it to the matching listeners and
 * then passes it to the caller. EnsureLoggedIn marks a login as running and CompleteLogin clears
 * the mark, which keeps repeated calls from starting a second one.
 */
#include "gameservicelib/mure_online.h"

MureOnline::MureOnline(const char* gameName, int32_t buildNumber, const char* operatingSystem, const char* store,
                       const char* branch, DistributionPlatform* platform, LogCallback logCallback)
    : mGameName(gameName != nullptr ? gameName : ""), mBuildNumber(buildNumber),
      mOperatingSystem(operatingSystem != nullptr ? operatingSystem : ""), mStore(store != nullptr ? store : ""),
      mBranch(branch != nullptr ? branch : ""), mPlatform(platform), mLogCallback(logCallback)
{
}

MureOnline::~MureOnline()
{
    // Only events Update has not handed out yet are still here; the others belong to its caller.
    for (OnlineEvent* event : mFinished)
        delete event;
}

void MureOnline::Log(const char* text) const
{
    if (mLogCallback != nullptr)
        mLogCallback(text);
}

void MureOnline::Update(std::vector<OnlineEvent*>& events)
{
    // Clears the pointers without deleting the events, so the caller must have dealt with the
    // previous batch.
    events.clear();
    while (!mFinished.empty())
    {
        OnlineEvent* event = mFinished.front();
        // Popped before the listeners run: an event that a listener queues goes to the back and is
        // delivered within this same call.
        mFinished.pop_front();
        // A listener may register another; the copy keeps this walk valid.
        const std::vector<Listener> listeners = mListeners;
        for (const Listener& listener : listeners)
            if (listener.eventType == event->mType && listener.callback != nullptr)
                listener.callback(*event, listener.userData);
        events.push_back(event);
    }
    mHttpClient.DispatchCompleted();
}

void MureOnline::AddListener(int32_t eventType, ListenerCallback callback, void* userData)
{
    mListeners.push_back(Listener{eventType, callback, userData});
}

void MureOnline::SetCachedJWT(const std::string& token)
{
    if (!token.empty())
        mAnalyticsJWT = token;
}

void MureOnline::EnsureLoggedIn()
{
    if (mLoggedIn || mLoginRunning)
        return;
    // Stays set until CompleteLogin, so calling this every frame counts and logs one attempt;
    // after a failure the next call starts another.
    mLoginRunning = true;
    ++mLoginAttempts;
    Log("[MUREONLINE] Logging in");
}

void MureOnline::CreateMetrics(const std::string& collectorEndpoint)
{
    std::lock_guard<std::mutex> lock(mMetricsLock);
    mMetricsCreated = true;
    mMetricsEndpoint = collectorEndpoint;
}

void MureOnline::DestroyMetrics()
{
    std::lock_guard<std::mutex> lock(mMetricsLock);
    // Events still queued are dropped, while the endpoint text stays until CreateMetrics replaces
    // it.
    mMetricsCreated = false;
    mMetricsSessionOpen = false;
    mQueuedMetrics.clear();
}

void MureOnline::BeginMetricsSession()
{
    std::lock_guard<std::mutex> lock(mMetricsLock);
    if (mMetricsCreated)
        mMetricsSessionOpen = true;
}

void MureOnline::EndMetricsSession()
{
    std::lock_guard<std::mutex> lock(mMetricsLock);
    mMetricsSessionOpen = false;
}

void MureOnline::SendMetricsData(const std::string& eventType, const std::string& json)
{
    std::lock_guard<std::mutex> lock(mMetricsLock);
    // Asks for created metrics, not for an open session: an event sent after EndMetricsSession is
    // still queued.
    if (mMetricsCreated)
        mQueuedMetrics.push_back(MetricsEvent{eventType, json});
}

bool MureOnline::IsMetricsSessionOpen() const
{
    std::lock_guard<std::mutex> lock(mMetricsLock);
    return mMetricsSessionOpen;
}

std::vector<MureOnline::MetricsEvent> MureOnline::GetQueuedMetrics() const
{
    std::lock_guard<std::mutex> lock(mMetricsLock);
    // The copy is made under the lock, so the caller can walk it while more events are queued.
    return mQueuedMetrics;
}

void MureOnline::SendSystemInfo(const std::string& json)
{
    if (mMetricsCreated)
        mSentSystemInfo.push_back(json);
}

void MureOnline::CompleteLogin(bool success, const std::string& error, const std::string& userID,
                               const std::string& token, const std::string& analyticsJWT)
{
    mLoginRunning = false;
    mLoggedIn = success;
    // A failure wipes the user id and token of an earlier login, but the analytics token survives
    // it, as it survives a success that brings none.
    mUserID = success ? userID : std::string();
    mToken = success ? token : std::string();
    if (success && !analyticsJWT.empty())
        mAnalyticsJWT = analyticsJWT;

    auto* event = new OnlineEvent();
    event->mType = OnlineEvent_Login;
    event->mSuccess = success;
    event->mError = success ? std::string() : error;
    mFinished.push_back(event);
}
