// The transport's platform boundary over the Steam client: sends that the lobby refuses never leave and the
// platform's result decides success; received datagrams come from lobby members only, must fit the buffer, and
// a dropped one is read past in the same call; members' sessions are accepted and strangers' left unanswered;
// the identity questions; a Local game's send and receive, which go nowhere.

#include "platform/steam/broker_link.h"
#include "platform/steam/steam_client.h"
#include "platform/steam/steam_standalone.h"
#include "support/broker_thread.h"
#include "support/recording_net_logger.h"
#include "support/wait_until.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/connectionmanager/platform/sendrecv_local.h"
#include "zarn_net/connectionmanager/platform/sendrecv_steam.h"
#include "zarn_sys/log_print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;

constexpr uint64_t kUserA = 76561197960287930ull;
constexpr uint64_t kUserB = 76561197960287931ull;
constexpr uint64_t kUserC = 76561197960287932ull;

using RecordingLogger = zarntest::RecordingNetLogger;

class SendRecvSteamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zarn::EnableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork);
        setenv("ZARN_STEAM_BROKER", mBroker.Address().c_str(), 1);
        setenv("ZARN_STEAM_USER_ID", std::to_string(kUserA).c_str(), 1);
        setenv("ZARN_STEAM_PERSONA", "Alda", 1);
        ASSERT_TRUE(steam::Init());
        std::string error;
        mB = steam::internal::BrokerLink::Open(mBroker.Address(), kUserB, "Brann", error);
        ASSERT_NE(mB, nullptr) << error;
        mC = steam::internal::BrokerLink::Open(mBroker.Address(), kUserC, "Cora", error);
        ASSERT_NE(mC, nullptr) << error;
        ASSERT_TRUE(zarntest::WaitUntil(
            [] { return steam::internal::NetworkLink()->IsKnown(kUserB) && steam::internal::NetworkLink()->IsKnown(kUserC); },
            2s));
        mSendRecv = std::make_unique<SendRecv_Steam>(mLogger, [this](const IPEndpoint& endpoint) {
            return mMembers.count(endpoint.GetSteamID()) != 0;
        });
    }
    void TearDown() override
    {
        mSendRecv.reset();
        steam::Shutdown();
        unsetenv("ZARN_STEAM_BROKER");
        unsetenv("ZARN_STEAM_USER_ID");
        unsetenv("ZARN_STEAM_PERSONA");
        zarn::DisableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork);
    }

    bool Send(uint64_t to, const std::string& bytes)
    {
        return mSendRecv->Send(0, reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()),
                               IPEndpoint::FromSteamID(to), false);
    }
    // What one Receive call hands out, waiting (bounded) for the platform to have something.
    std::string ReceiveOne(IPEndpoint* from = nullptr, std::chrono::milliseconds bound = 2s)
    {
        uint8_t buffer[1200];
        uint32_t length = 0;
        IPEndpoint sender;
        zarntest::WaitUntil(
            [&] {
                EXPECT_TRUE(mSendRecv->Receive(0, buffer, sizeof(buffer), length, sender));
                return length != 0;
            },
            bound);
        if (from != nullptr)
            *from = sender;
        return std::string(reinterpret_cast<const char*>(buffer), length);
    }
    // The peer link's messages from A that arrived within the bound.
    static std::vector<std::string> Drain(steam::internal::BrokerLink& link, std::chrono::milliseconds bound)
    {
        std::vector<std::string> got;
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline)
        {
            link.AcceptSession(kUserA);
            steam::SteamNetworkingMessage_t* message = nullptr;
            while (link.ReceiveMessages(0, &message, 1) == 1)
            {
                got.emplace_back(static_cast<const char*>(message->data), message->size);
                message->Release();
            }
            std::this_thread::sleep_for(2ms);
        }
        return got;
    }
    // Runs the pump until a line with the text is logged.
    bool PumpUntilLogged(const std::string& line)
    {
        return zarntest::WaitUntil(
            [&] {
                steam::RunCallbacks();
                return std::count(mLogger->lines.begin(), mLogger->lines.end(), line) != 0;
            },
            2s);
    }

    zarntest::BrokerThread mBroker;
    std::unique_ptr<steam::internal::BrokerLink> mB;
    std::unique_ptr<steam::internal::BrokerLink> mC;
    std::shared_ptr<RecordingLogger> mLogger = std::make_shared<RecordingLogger>();
    std::set<uint64_t> mMembers{kUserB};
    std::unique_ptr<SendRecv_Steam> mSendRecv;
};

TEST_F(SendRecvSteamTest, SendsGoToMembersOnlyAndThePlatformsResultDecides)
{
    const struct
    {
        int32_t result;
        bool sent;
        const char* line;
    } rows[] = {
        {steam::k_EResultOK, true, nullptr},
        {steam::k_EResultLimitExceeded, true, nullptr},
        {steam::k_EResultIgnored, true, nullptr},
        {steam::k_EResultFail, false, "[zarn_net] Failed sending message. EResult: 2."},
        {steam::k_EResultNoConnection, false, "[zarn_net] Failed sending message. EResult: 3."},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.result);
        mLogger->lines.clear();
        steam::standalone::SetResult("SendMessageToUser", row.result);
        EXPECT_EQ(Send(kUserB, "x"), row.sent);
        EXPECT_EQ(mLogger->lines, row.line != nullptr ? std::vector<std::string>{row.line} : std::vector<std::string>{});
    }
    steam::standalone::SetResult("SendMessageToUser", steam::k_EResultOK);
    mLogger->lines.clear();
    EXPECT_TRUE(Send(kUserB, "to a member"));
    // Outside the lobby: reported as sent, and nothing leaves.
    EXPECT_TRUE(Send(kUserC, "to a stranger"));
    // Only the row that reached the platform with OK left, and this one.
    EXPECT_EQ(Drain(*mB, 50ms), (std::vector<std::string>{"x", "to a member"}));
    EXPECT_TRUE(Drain(*mC, 20ms).empty());
    EXPECT_TRUE(mLogger->lines.empty());
}

TEST_F(SendRecvSteamTest, WhatArrivesFromMembersAndFitsIsDeliveredAndTheRestReadPast)
{
    // A sends first, so the sessions stand and nothing waits for acceptance.
    Send(kUserB, "hi");
    mMembers.insert(kUserC);
    Send(kUserC, "hi");
    mMembers.erase(kUserC);

    const std::string fits(1199, 'f');
    ASSERT_EQ(mB->SendMessage(kUserA, 0, fits.data(), uint32_t(fits.size())), steam::k_EResultOK);
    IPEndpoint from;
    EXPECT_EQ(ReceiveOne(&from), fits);
    EXPECT_EQ(from, IPEndpoint::FromSteamID(kUserB));
    EXPECT_TRUE(from.IsSteamID());

    // Too big for the buffer, and from outside the lobby: each dropped, and the good one behind them comes out of
    // the same call.
    const std::string tooBig(1200, 't');
    mB->SendMessage(kUserA, 0, tooBig.data(), uint32_t(tooBig.size()));
    mC->SendMessage(kUserA, 0, "stranger", 8);
    mB->SendMessage(kUserA, 0, "good", 4);
    std::this_thread::sleep_for(30ms);
    uint8_t buffer[1200];
    uint32_t length = 0;
    IPEndpoint sender;
    ASSERT_TRUE(mSendRecv->Receive(0, buffer, sizeof(buffer), length, sender));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), length), "good");
    EXPECT_EQ(sender, IPEndpoint::FromSteamID(kUserB));
    ASSERT_TRUE(mSendRecv->Receive(0, buffer, sizeof(buffer), length, sender));
    EXPECT_EQ(length, 0u);

    // A flood of refused datagrams is read past a bounded number at a time.
    for (int i = 0; i < SendRecv_Steam::kMaxDroppedPerReceive + 3; ++i)
        mC->SendMessage(kUserA, 0, "flood", 5);
    mB->SendMessage(kUserA, 0, "after the flood", 15);
    std::this_thread::sleep_for(30ms);
    ASSERT_TRUE(mSendRecv->Receive(0, buffer, sizeof(buffer), length, sender));
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(ReceiveOne(), "after the flood");
}

TEST_F(SendRecvSteamTest, MembersSessionsAreAcceptedAndStrangersLeftUnanswered)
{
    ASSERT_EQ(mB->SendMessage(kUserA, 0, "from a member", 13), steam::k_EResultOK);
    ASSERT_TRUE(PumpUntilLogged("[zarn_net] Accepting connection to <Redacted - GDPR>\n"));
    EXPECT_EQ(ReceiveOne(), "from a member");

    ASSERT_EQ(mC->SendMessage(kUserA, 0, "from a stranger", 15), steam::k_EResultOK);
    ASSERT_TRUE(PumpUntilLogged("[zarn_net] For now, NOT Accepting connection to <Redacted - GDPR>\n"));
    // Unanswered, the stranger's messages never come out, even once the stranger joins the lobby.
    mMembers.insert(kUserC);
    EXPECT_EQ(ReceiveOne(nullptr, 50ms), "");

    mB.reset();
    Send(kUserB, "are you there?");
    EXPECT_TRUE(PumpUntilLogged("[zarn_net] OnP2PSessionConnectFail called\n"));
}

TEST_F(SendRecvSteamTest, IdentityQuestionsAndAClientThatIsGone)
{
    const IPEndpoint local = IPEndpoint::FromSteamID(kUserA);
    const IPEndpoint member = IPEndpoint::FromSteamID(kUserB);
    IPEndpoint text;
    ASSERT_TRUE(IPEndpoint::FromString("str:somebody", text));
    EXPECT_TRUE(mSendRecv->IsLocalEndpoint(local));
    EXPECT_FALSE(mSendRecv->IsLocalEndpoint(member));
    EXPECT_FALSE(mSendRecv->IsLocalEndpoint(IPEndpoint()));
    EXPECT_STREQ(mSendRecv->GetPersonaName(local), "Alda");
    EXPECT_STREQ(mSendRecv->GetPersonaName(member), "Brann");
    EXPECT_EQ(mSendRecv->GetPersonaName(IPEndpoint()), nullptr);
    EXPECT_EQ(mSendRecv->GetPersonaName(text), nullptr);

    SendRecv_Local alone(mLogger, [](const IPEndpoint&) { return false; });
    EXPECT_TRUE(alone.Send(0, reinterpret_cast<const uint8_t*>("x"), 1, member, false));
    uint8_t buffer[16];
    uint32_t length = 9;
    IPEndpoint sender;
    EXPECT_TRUE(alone.Receive(0, buffer, sizeof(buffer), length, sender));
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(alone.IsLocalEndpoint(local));
    EXPECT_STREQ(alone.GetPersonaName(local), "Alda");
    EXPECT_EQ(alone.GetPersonaName(member), nullptr);
    EXPECT_EQ(alone.GetPersonaName(IPEndpoint()), nullptr);
    EXPECT_TRUE(Drain(*mB, 20ms).empty());

    // Without a running client there is no interface: sends report success, receives nothing.
    steam::Shutdown();
    EXPECT_TRUE(Send(kUserB, "x"));
    length = 9;
    EXPECT_TRUE(mSendRecv->Receive(0, buffer, sizeof(buffer), length, sender));
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(mSendRecv->IsLocalEndpoint(local));
    EXPECT_EQ(mSendRecv->GetPersonaName(local), nullptr);
}

} // namespace
