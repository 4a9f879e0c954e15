/*
 * Ties the online parts together: it owns the HTTP worker, the login and the metrics, passes
 * events on and formats the log. A posted event first goes to its type's listeners on the posting
 * thread, then waits in a list until Update hands it to the caller, who owns it from then on.
 * Listeners, pending events, the log buffer and the metrics each have their own lock.
 */
#include "mureonline/mure_online.h"

#include "mureonline/http_client.h"
#include "mureonline/login.h"
#include "mureonline/metrics.h"
#include "mureonline/online_events.h"
#include "mureonline/online_service_settings.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace
{

constexpr const char* kLogPrefix = "[MUREONLINE] ";

std::string Text(const char* text)
{
    return text != nullptr ? std::string(text) : std::string();
}

} // namespace

MureOnline::MureOnline(const char* gameName, uint32_t buildNumber, const char* operatingSystem, const char* store,
                       const char* branch, DistributionPlatform* platform, LogCallback logCallback)
    : mGameName(Text(gameName)), mBuildNumber(buildNumber), mOperatingSystem(Text(operatingSystem)),
      mStore(Text(store)), mBranch(Text(branch)), mPlatform(platform),
      mLoginServiceUrl(GetOnlineServiceAddress(OnlineService::Login)), mLogCallback(logCallback)
{
    char userAgent[512];
    std::snprintf(userAgent, sizeof(userAgent), "MURE_ONLINE_%s_%d", mGameName.c_str(),
                  static_cast<int32_t>(mBuildNumber));
    mWorker = std::make_unique<HttpClientThread>(userAgent);
    mWorker->Start();
    mRequestClient = std::make_unique<HttpClient>(mWorker.get());
    mLogin = std::make_unique<Login>(this);
}

MureOnline::~MureOnline()
{
    // Metrics go first, since their threads still ask the login for its token and post through the
    // HTTP client; the worker stops after both are gone. Events that no Update fetched are still
    // owned here and are deleted.
    DestroyMetrics();
    mLogin.reset();
    mWorker->Stop();
    for (Event* event : mPendingEvents)
        delete event;
}

void MureOnline::AddListener(int32_t type, Listener listener, void* userData)
{
    std::lock_guard<std::recursive_mutex> lock(mListenersLock);
    mListeners[type].push_back(Registration{listener, userData});
}

void MureOnline::RemoveListener(int32_t type, Listener listener, void* userData)
{
    std::lock_guard<std::recursive_mutex> lock(mListenersLock);
    const auto found = mListeners.find(type);
    if (found == mListeners.end())
        return;
    std::vector<Registration>& list = found->second;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].listener == listener && list[i].userData == userData)
        {
            // The last entry fills the gap, so the order of listeners is not kept; of a pair
            // registered twice only one entry goes.
            list[i] = list.back();
            list.pop_back();
            return;
        }
}

void MureOnline::PostEvent(Event* event)
{
    if (event == nullptr)
        return;
    {
        // Held while the listeners run, so RemoveListener on another thread returns only after
        // they are done, and its userData may then be destroyed. It is recursive, so that a
        // listener may itself call AddListener.
        std::lock_guard<std::recursive_mutex> lock(mListenersLock);
        const auto found = mListeners.find(event->mType);
        // By index: a listener may register another for the same type, which may move the list.
        for (size_t i = 0; found != mListeners.end() && i < found->second.size(); ++i)
        {
            const Registration registration = found->second[i];
            if (registration.listener != nullptr)
                registration.listener(registration.userData, *event);
        }
    }
    // Listed only after the listeners have seen it: once in the list, Update on another thread may
    // hand it out and the receiver may delete it.
    std::lock_guard<std::mutex> lock(mPendingLock);
    mPendingEvents.push_back(event);
}

void MureOnline::Update(std::vector<Event*>& events)
{
    // Empties the list without deleting the events, so the caller must be done with the earlier
    // ones.
    events.clear();
    {
        std::lock_guard<std::mutex> lock(mPendingLock);
        events.swap(mPendingEvents);
    }
    DispatchCompletedRequests(mWorker.get());
}

void MureOnline::Log(const char* format, ...)
{
    // The lock guards the shared buffer and is not recursive, so the callback must not call Log.
    // The next Log overwrites the text, and what does not fit the buffer is cut.
    std::lock_guard<std::mutex> lock(mLogLock);
    const int prefix = std::snprintf(mLogBuffer, sizeof(mLogBuffer), "%s", kLogPrefix);
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(mLogBuffer + prefix, sizeof(mLogBuffer) - size_t(prefix), format, arguments);
    va_end(arguments);
    if (mLogCallback != nullptr)
    {
        mLogCallback(mLogBuffer);
        return;
    }
    std::printf("%s\n", mLogBuffer);
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", mLogBuffer);
}

std::string MureOnline::GetUserID() const
{
    // mLogin is null until the end of the constructor and again during destruction; this and the
    // getters below then answer empty or false.
    return mLogin != nullptr ? mLogin->GetUserID() : std::string();
}

std::string MureOnline::GetToken() const
{
    return mLogin != nullptr ? mLogin->GetToken() : std::string();
}

std::string MureOnline::GetAnalyticsJWT() const
{
    return mLogin != nullptr ? mLogin->GetAnalyticsJWT() : std::string();
}

bool MureOnline::HasAnalyticsJWT() const
{
    return mLogin != nullptr && mLogin->HasAnalyticsJWT();
}

bool MureOnline::IsLoggedIn() const
{
    return mLogin != nullptr && mLogin->IsLoggedIn();
}

bool MureOnline::IsDeveloperLogin() const
{
    return mLogin != nullptr && mLogin->IsDeveloperLogin();
}

void MureOnline::EnsureLoggedIn()
{
    if (mLogin != nullptr && !mLogin->IsLoggedIn())
        mLogin->Start();
}

void MureOnline::SetCachedJWT(const std::string& jwt)
{
    if (!jwt.empty() && mLogin != nullptr)
        mLogin->SetCachedJWT(jwt);
}

void MureOnline::CreateMetrics(const std::string& url)
{
    std::lock_guard<std::recursive_mutex> lock(mMetricsLock);
    // A second call keeps the existing metrics and ignores its url.
    if (mMetrics == nullptr)
        mMetrics = std::make_unique<Metrics>(this, mHeartbeatInterval, url);
}

void MureOnline::DestroyMetrics()
{
    std::lock_guard<std::recursive_mutex> lock(mMetricsLock);
    mMetrics.reset();
}

bool MureOnline::HasMetrics() const
{
    std::lock_guard<std::recursive_mutex> lock(mMetricsLock);
    return mMetrics != nullptr;
}

Metrics* MureOnline::GetMetrics() const
{
    std::lock_guard<std::recursive_mutex> lock(mMetricsLock);
    // The pointer stays good after the lock is released, but only until DestroyMetrics.
    return mMetrics.get();
}

void MureOnline::BeginMetricsSession()
{
    std::lock_guard<std::recursive_mutex> lock(mMetricsLock);
    if (mMetrics != nullptr)
        mMetrics->BeginSession();
}

void MureOnline::EndMetricsSession()
{
    std::lock_guard<std::recursive_mutex> lock(mMetricsLock);
    if (mMetrics != nullptr)
        mMetrics->EndSession();
}

void MureOnline::SendMetricsData(const std::string& eventType, const std::string& json)
{
    // Held through the call, so DestroyMetrics on another thread cannot free the metrics halfway.
    std::lock_guard<std::recursive_mutex> lock(mMetricsLock);
    if (mMetrics != nullptr)
        mMetrics->QueueEvent(eventType, json);
}

void MureOnline::SendSystemInfo(const std::string& json)
{
    SendMetricsData("SystemInfo", json);
}
