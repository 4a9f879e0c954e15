#pragma once
// Shared set-up of the online client's tests: the machine settings point the login service at a local
// HTTP server, the Steam stand-in runs with a ticket of the test's choosing, the client's log lines are
// kept, and frames are pumped until a condition holds (bounded).

#include "mureonline/http_client.h"
#include "mureonline/login.h"
#include "mureonline/login_heartbeat.h"
#include "mureonline/mure_online.h"
#include "mureonline/online_events.h"
#include "mureonline/steam_distribution_platform.h"
#include "mureonline/stub_distribution_platform.h"
#include "platform/steam/steam_client.h"
#include "support/local_http_server.h"
#include "systemlib/settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace onlinetest
{

// The heartbeats' clock in the tests, in nanoseconds: it moves only when a test moves it, standing in for
// long waits.
inline std::atomic<int64_t> sFakeNow{0};
inline int64_t FakeNow()
{
    return sFakeNow;
}
inline constexpr int64_t kSecond = 1000000000;

// The client's log lines, from any thread.
class OnlineLog
{
public:
    static void Write(const char* text)
    {
        std::lock_guard<std::mutex> lock(sLock);
        sLines.push_back(text);
    }
    static void Clear()
    {
        std::lock_guard<std::mutex> lock(sLock);
        sLines.clear();
    }
    static std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(sLock);
        return sLines;
    }
    static bool Has(const std::string& line)
    {
        for (const std::string& logged : Lines())
            if (logged == line)
                return true;
        return false;
    }
    // Every line that holds the text anywhere.
    static std::vector<std::string> Holding(const std::string& text)
    {
        std::vector<std::string> found;
        for (const std::string& logged : Lines())
            if (logged.find(text) != std::string::npos)
                found.push_back(logged);
        return found;
    }

private:
    static inline std::mutex sLock;
    static inline std::vector<std::string> sLines;
};

class OnlineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OnlineLog::Clear();
        gSettings = &mSettings;
        SetService("login_service", mServer.BaseUrl());
    }

    void TearDown() override
    {
        mClient.reset();
        mPlatform.reset();
        gSettings = nullptr;
        steam::Shutdown();
        unsetenv("ZARN_STEAM_AUTH_TICKET");
        MureOnline::HeartBeatThread::SetClockForTesting(nullptr);
    }

    void SetService(const char* key, const std::string& value)
    {
        mSettings.GetDocument().SetValue("ONLINE", key, value.c_str());
    }

    // Steam runs with this ticket (hexadecimal; empty gives none).
    void StartSteam(const char* ticketHex)
    {
        setenv("ZARN_STEAM_AUTH_TICKET", ticketHex, 1);
        ASSERT_TRUE(steam::Init());
    }

    MureOnline& MakeClient(std::unique_ptr<DistributionPlatform> platform)
    {
        mClient.reset();
        mPlatform = std::move(platform);
        mClient =
            std::make_unique<MureOnline>("Quorlan", 7, "Linux", "Steam", "release", mPlatform.get(), &OnlineLog::Write);
        return *mClient;
    }

    // One frame of the game's online update; the events are kept, newest last.
    void Frame()
    {
        std::vector<MureOnline::Event*> events;
        mClient->Update(events);
        for (MureOnline::Event* event : events)
            mEvents.emplace_back(event);
    }

    // Frames until the condition holds, at most about five seconds.
    bool PumpUntil(const std::function<bool()>& condition)
    {
        for (int i = 0; i < 500; ++i)
        {
            Frame();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return condition();
    }

    // The login events the game has been handed.
    std::vector<const MureOnline::Event_Login*> LoginEvents() const
    {
        std::vector<const MureOnline::Event_Login*> found;
        for (const auto& event : mEvents)
            if (event->mType == MureOnline::EventType_Login)
                found.push_back(static_cast<const MureOnline::Event_Login*>(event.get()));
        return found;
    }

    zarntest::LocalHttpServer mServer;
    cSettings mSettings;
    std::unique_ptr<DistributionPlatform> mPlatform;
    std::unique_ptr<MureOnline> mClient;
    std::vector<std::unique_ptr<MureOnline::Event>> mEvents;
};

} // namespace onlinetest
