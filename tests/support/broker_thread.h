#pragma once
// A matchmaking broker of the test's own on a free port of 127.0.0.1, served by a thread for as long as the
// object lives. Tests that use it link steam_broker.

#include "platform/steam/broker/broker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace zarntest
{

class BrokerThread
{
public:
    BrokerThread()
    {
        std::string error;
        EXPECT_TRUE(mBroker.Open("127.0.0.1", 0, error)) << error;
        mThread = std::thread([this] { mBroker.Run(mStop); });
    }
    ~BrokerThread() { Stop(); }
    BrokerThread(const BrokerThread&) = delete;
    BrokerThread& operator=(const BrokerThread&) = delete;

    // "127.0.0.1:<port>", as ZARN_STEAM_BROKER takes it.
    std::string Address() const { return "127.0.0.1:" + std::to_string(mBroker.Port()); }

    // Ends the serving (once the clients are done with it): the broker can then be read.
    const steam::broker::Broker& Stop()
    {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
        return mBroker;
    }

private:
    steam::broker::Broker mBroker;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

} // namespace zarntest
