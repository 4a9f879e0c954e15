#pragma once
// A fixture of one machine's roster components on recorders and a dispatcher that the test drives by hand.

#include "support/recording_net_logger.h"
#include "zarn_net/clients/tests/roster_recorders.h"

#include <gtest/gtest.h>

namespace rosterfakes
{

// The steam layer gives endpoints their text; the logging options open every network line.
class RosterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(steam::Init());
        for (uint32_t bit = 1; bit != 0; bit <<= 1)
            if (zarn::IsLoggingOptionEnabled(bit))
                mPreviousOptions |= bit;
        zarn::EnableLoggingOption(zarn::LoggingOption_VerboseNetwork | zarn::LoggingOption_SuperVerboseNetwork);
    }
    void TearDown() override
    {
        zarn::DisableLoggingOption(~0u);
        zarn::EnableLoggingOption(mPreviousOptions);
        steam::Shutdown();
    }

    // Takes every event dispatched since the last call, in order.
    std::vector<NetEvent> Dispatch()
    {
        dispatcher->Dispatch();
        std::vector<NetEvent> events;
        events.swap(unconsumed->events);
        return events;
    }
    void Deliver(const NetEvent& event)
    {
        dispatcher->PostEvent(event);
        dispatcher->Dispatch();
    }
    static std::vector<NetEvent> OfType(const std::vector<NetEvent>& events, uint32_t type)
    {
        std::vector<NetEvent> out;
        for (const NetEvent& event : events)
            if (event.mType == type)
                out.push_back(event);
        return out;
    }

    std::shared_ptr<zarntest::RecordingNetLogger> logger = std::make_shared<zarntest::RecordingNetLogger>();
    std::shared_ptr<NetEventDispatcher> dispatcher = std::make_shared<NetEventDispatcher>(logger);
    std::shared_ptr<FakeLobby> lobby = std::make_shared<FakeLobby>();
    std::shared_ptr<FakeConnections> connections = std::make_shared<FakeConnections>();
    // Its priority sorts it after every roster component.
    std::unique_ptr<UnconsumedEvents> unconsumed = std::make_unique<UnconsumedEvents>(dispatcher);
    ManualNetClock clock;

private:
    uint32_t mPreviousOptions = 0;
};

} // namespace rosterfakes
