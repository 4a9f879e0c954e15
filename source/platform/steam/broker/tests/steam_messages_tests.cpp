// Messages between users of the broker: the sender is whom the broker files for the address a datagram came
// from, a first message opens a session that waits for acceptance, sizes and parameters are checked, injected
// results replace the answer, and users that are unknown or leave fail their sessions. The broker refuses a
// second sign-in of one user and drops clients that break its protocol; killed, it leaves the users it named
// talking to each other.

#include "platform/steam/broker/broker.h"
#include "platform/steam/broker_link.h"
#include "platform/steam/steam_client.h"
#include "platform/steam/steam_interfaces.h"
#include "platform/steam/steam_standalone.h"
#include "support/broker_thread.h"
#include "raw_user.h"
#include "support/child_process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;

constexpr uint64_t kUserA = 76561197960287930ull;
constexpr uint64_t kUserB = 76561197960287931ull;

steam::SteamNetworkingIdentity Identity(uint64_t user)
{
    steam::SteamNetworkingIdentity identity{};
    identity.type = steam::k_ESteamNetworkingIdentityType_SteamID;
    identity.size = 8;
    std::memcpy(identity.address, &user, 8);
    return identity;
}

uint64_t UserOf(const steam::SteamNetworkingIdentity& identity)
{
    uint64_t user = 0;
    std::memcpy(&user, identity.address, 8);
    return user;
}

struct Received
{
    uint64_t from = 0;
    int32_t channel = -1;
    std::string bytes;
};

struct SessionListener
{
    std::vector<uint64_t> requests;
    std::vector<std::pair<uint64_t, int32_t>> failures;
    steam::Callback<SessionListener, steam::SteamNetworkingMessagesSessionRequest_t> request{this,
                                                                                             &SessionListener::OnRequest};
    steam::Callback<SessionListener, steam::SteamNetworkingMessagesSessionFailed_t> failed{this,
                                                                                           &SessionListener::OnFailed};
    void OnRequest(steam::SteamNetworkingMessagesSessionRequest_t* record)
    {
        requests.push_back(UserOf(record->identityRemote));
    }
    void OnFailed(steam::SteamNetworkingMessagesSessionFailed_t* record)
    {
        failures.emplace_back(UserOf(record->identityRemote), record->endReason);
    }
};

// The game's client signed in as user A through the broker; user B is a second link in this process.
class SteamMessagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("ZARN_STEAM_BROKER", mBroker.Address().c_str(), 1);
        setenv("ZARN_STEAM_USER_ID", std::to_string(kUserA).c_str(), 1);
        setenv("ZARN_STEAM_PERSONA", "Alda", 1);
        ASSERT_TRUE(steam::Init());
        ASSERT_NE(steam::internal::NetworkLink(), nullptr);
        std::string error;
        mB = steam::internal::BrokerLink::Open(mBroker.Address(), kUserB, "Brann", error);
        ASSERT_NE(mB, nullptr) << error;
        ASSERT_TRUE(zarntest::WaitUntil([] { return steam::internal::NetworkLink()->IsKnown(kUserB); }, 2s));
    }
    void TearDown() override
    {
        steam::Shutdown();
        unsetenv("ZARN_STEAM_BROKER");
        unsetenv("ZARN_STEAM_USER_ID");
        unsetenv("ZARN_STEAM_PERSONA");
    }

    static std::vector<Received> ReceiveAll(int32_t channel)
    {
        std::vector<Received> out;
        steam::SteamNetworkingMessage_t* messages[16];
        int32_t count;
        while ((count = steam::SteamNetworkingMessages()->ReceiveMessagesOnChannel(channel, messages, 16)) > 0)
            for (int32_t i = 0; i < count; ++i)
            {
                out.push_back({UserOf(messages[i]->identityPeer), messages[i]->channel,
                               std::string(static_cast<const char*>(messages[i]->data), messages[i]->size)});
                messages[i]->Release();
            }
        return out;
    }
    // Waits until the channel has as many messages as expected (or the bound passes).
    static std::vector<Received> ReceiveAtLeast(int32_t channel, size_t count)
    {
        std::vector<Received> out;
        zarntest::WaitUntil(
            [&] {
                std::vector<Received> more = ReceiveAll(channel);
                out.insert(out.end(), more.begin(), more.end());
                return out.size() >= count;
            },
            2s);
        return out;
    }
    // B takes every session A opens, as a game that accepts its lobby's members would.
    std::vector<Received> ReceiveAtB(int32_t channel, size_t count)
    {
        std::vector<Received> out;
        zarntest::WaitUntil(
            [&] {
                mB->AcceptSession(kUserA);
                steam::SteamNetworkingMessage_t* message = nullptr;
                while (mB->ReceiveMessages(channel, &message, 1) == 1)
                {
                    out.push_back({UserOf(message->identityPeer), message->channel,
                                   std::string(static_cast<const char*>(message->data), message->size)});
                    message->Release();
                }
                return out.size() >= count;
            },
            2s);
        return out;
    }
    static int32_t SendFromA(uint64_t to, const std::string& bytes, int32_t channel = 0)
    {
        return steam::SteamNetworkingMessages()->SendMessageToUser(Identity(to), bytes.data(), uint32_t(bytes.size()),
                                                                  steam::k_nSteamNetworkingSend_AutoRestartBrokenSession,
                                                                  channel);
    }

    zarntest::BrokerThread mBroker;
    std::unique_ptr<steam::internal::BrokerLink> mB;
};

TEST_F(SteamMessagesTest, AFirstMessageOpensASessionWhoseMessagesWaitForAcceptance)
{
    SessionListener listener;
    ASSERT_EQ(mB->SendMessage(kUserA, 3, "first", 5), steam::k_EResultOK);
    ASSERT_EQ(mB->SendMessage(kUserA, 4, "other channel", 13), steam::k_EResultOK);
    ASSERT_TRUE(zarntest::WaitUntil(
        [&] {
            steam::RunCallbacks();
            return !listener.requests.empty();
        },
        2s));
    EXPECT_EQ(listener.requests, std::vector<uint64_t>{kUserB});
    // Held until accepted, and a second message asks no second time.
    EXPECT_TRUE(ReceiveAll(3).empty());
    ASSERT_EQ(mB->SendMessage(kUserA, 3, "second", 6), steam::k_EResultOK);
    std::this_thread::sleep_for(20ms);
    steam::RunCallbacks();
    EXPECT_EQ(listener.requests.size(), 1u);

    EXPECT_FALSE(steam::SteamNetworkingMessages()->AcceptSessionWithUser(Identity(12345)));
    ASSERT_TRUE(steam::SteamNetworkingMessages()->AcceptSessionWithUser(Identity(kUserB)));
    const std::vector<Received> three = ReceiveAtLeast(3, 2);
    ASSERT_EQ(three.size(), 2u);
    EXPECT_EQ(three[0].from, kUserB);
    EXPECT_EQ(three[0].channel, 3);
    EXPECT_EQ(three[0].bytes, "first");
    EXPECT_EQ(three[1].bytes, "second");
    const std::vector<Received> four = ReceiveAll(4);
    ASSERT_EQ(four.size(), 1u);
    EXPECT_EQ(four[0].bytes, "other channel");

    // B sent first, so its side of the session stands: A's answer is delivered at once.
    ASSERT_EQ(SendFromA(kUserB, "answer", 3), steam::k_EResultOK);
    const std::vector<Received> atB = ReceiveAtB(3, 1);
    ASSERT_EQ(atB.size(), 1u);
    EXPECT_EQ(atB[0].from, kUserA);
    EXPECT_EQ(atB[0].bytes, "answer");
    EXPECT_STREQ(steam::SteamFriends()->GetFriendPersonaName(kUserB), "Brann");
    EXPECT_STREQ(steam::SteamFriends()->GetFriendPersonaName(kUserA), "Alda");
    EXPECT_STREQ(steam::SteamFriends()->GetFriendPersonaName(99), "");
}

TEST_F(SteamMessagesTest, SizesChannelsAndIdentitiesAreChecked)
{
    // Sending accepts the session with B, so what B sends back arrives without a request.
    ASSERT_EQ(SendFromA(kUserB, "hello"), steam::k_EResultOK);
    const struct
    {
        size_t size;
        int32_t channel;
        int32_t result;
    } rows[] = {
        {0, 0, steam::k_EResultOK},           {1199, 0, steam::k_EResultOK},
        {1200, 1, steam::k_EResultOK},        {4096, 2, steam::k_EResultOK},
        {4097, 0, steam::k_EResultInvalidParam}, {10, -1, steam::k_EResultInvalidParam},
        {10, 1000000, steam::k_EResultOK},
    };
    size_t delivered = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.size);
        const std::string bytes(row.size, char('a' + row.size % 26));
        EXPECT_EQ(mB->SendMessage(kUserA, row.channel, bytes.data(), uint32_t(bytes.size())), row.result);
        if (row.result != steam::k_EResultOK)
            continue;
        ++delivered;
        const std::vector<Received> got = ReceiveAtLeast(row.channel, 1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].bytes, bytes);
        EXPECT_EQ(got[0].channel, row.channel);
    }
    EXPECT_EQ(delivered, 5u);
    steam::SteamNetworkingIdentity text{};
    ASSERT_TRUE(steam::SteamNetworkingUtils()->SteamNetworkingIdentity_ParseString(&text, "str:somebody"));
    EXPECT_EQ(steam::SteamNetworkingMessages()->SendMessageToUser(text, "x", 1, 0, 0), steam::k_EResultInvalidParam);
    EXPECT_EQ(steam::SteamNetworkingMessages()->SendMessageToUser(Identity(0), "x", 1, 0, 0),
              steam::k_EResultInvalidParam);
}

std::vector<uint8_t> MessageDatagram(uint32_t channel, const std::string& bytes)
{
    std::vector<uint8_t> datagram(steam::broker::kMaxMessageHeader + bytes.size());
    const size_t header = steam::broker::WriteMessageHeader(datagram.data(), channel);
    std::memcpy(datagram.data() + header, bytes.data(), bytes.size());
    datagram.resize(header + bytes.size());
    return datagram;
}

TEST_F(SteamMessagesTest, DatagramsAreNamedOnlyByTheAddressTheyCameFrom)
{
    constexpr uint64_t kUserC = 76561197960287932ull;
    brokertest::RawUser raw(mBroker.Address(), kUserC);
    ASSERT_TRUE(zarntest::WaitUntil([] { return steam::internal::NetworkLink()->IsKnown(kUserC); }, 2s));
    ASSERT_EQ(SendFromA(kUserC, "hello"), steam::k_EResultOK);
    const uint16_t portA = steam::internal::NetworkLink()->DatagramPort();

    // A socket the broker never filed sends a well-formed message: it is nobody's, so never delivered.
    const int stranger = socket(AF_INET, SOCK_DGRAM, 0);
    const std::vector<uint8_t> orphan = MessageDatagram(0, "from nobody");
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target.sin_port = htons(portA);
    ASSERT_GT(sendto(stranger, orphan.data(), orphan.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                     sizeof(target)),
              0);
    close(stranger);

    // From C's registered socket, what is no message is dropped; the good one behind it arrives as C's.
    const std::vector<std::vector<uint8_t>> garbage = {
        {},
        {steam::broker::kMessageDatagram},
        {0x00, 0x00, 'x'},
        {steam::broker::kRegisterDatagram, 1, 2, 3, 4, 5, 6, 7, 8},
        {steam::broker::kMessageDatagram, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01},
        {steam::broker::kMessageDatagram, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 'x'},
        MessageDatagram(0, std::string(steam::broker::kMaxMessageSize + 1, 'x')),
    };
    for (const std::vector<uint8_t>& datagram : garbage)
        raw.SendTo(portA, datagram);
    raw.SendTo(portA, MessageDatagram(0, "good"));
    const std::vector<Received> got = ReceiveAtLeast(0, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].from, kUserC);
    EXPECT_EQ(got[0].bytes, "good");
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(ReceiveAll(0).empty());
    EXPECT_TRUE(ReceiveAll(INT32_MAX).empty());
}

// A peer that sends on channels the game never reads fills the link's whole share of waiting messages; what
// arrives on the channel that is read must still get through, at the cost of the oldest unread backlog.
TEST_F(SteamMessagesTest, MessagesNobodyReadsLeaveRoomForTheChannelThatIsRead)
{
    using Link = steam::internal::BrokerLink;
    ASSERT_EQ(SendFromA(kUserB, "hello"), steam::k_EResultOK);
    constexpr int32_t kUnread[] = {5, 6};
    // In small batches, each read off A's socket before the next, so that none is lost on the way.
    for (size_t sent = 0; sent < Link::kMaxQueued;)
    {
        for (size_t i = 0; i < 64 && sent < Link::kMaxQueued; ++i, ++sent)
        {
            const std::string bytes = "backlog " + std::to_string(sent);
            ASSERT_EQ(mB->SendMessage(kUserA, kUnread[sent % 2], bytes.data(), uint32_t(bytes.size())),
                      steam::k_EResultOK);
        }
        EXPECT_TRUE(ReceiveAll(0).empty());
    }

    ASSERT_EQ(mB->SendMessage(kUserA, 0, "game", 4), steam::k_EResultOK);
    const std::vector<Received> game = ReceiveAtLeast(0, 1);
    ASSERT_EQ(game.size(), 1u) << "the read channel was cut off by the backlog of the others";
    EXPECT_EQ(game[0].bytes, "game");

    // The backlog kept its newest messages within the link's share.
    const std::vector<Received> five = ReceiveAll(kUnread[0]);
    const std::vector<Received> six = ReceiveAll(kUnread[1]);
    EXPECT_EQ(five.size() + six.size(), Link::kMaxQueued - 1);
    ASSERT_FALSE(five.empty());
    ASSERT_FALSE(six.empty());
    EXPECT_EQ(five.back().bytes, "backlog " + std::to_string(Link::kMaxQueued - 2));
    EXPECT_EQ(six.back().bytes, "backlog " + std::to_string(Link::kMaxQueued - 1));
}

TEST_F(SteamMessagesTest, InjectedResultsReplaceTheAnswer)
{
    for (const int32_t result : {steam::k_EResultFail, steam::k_EResultLimitExceeded, steam::k_EResultIgnored})
    {
        steam::standalone::SetResult("SendMessageToUser", result);
        EXPECT_EQ(SendFromA(kUserB, "x"), result);
    }
    steam::standalone::SetResult("SendMessageToUser", steam::k_EResultOK);
    EXPECT_EQ(SendFromA(kUserB, "x"), steam::k_EResultOK);
    EXPECT_EQ(ReceiveAtB(0, 1).size(), 1u);
}

TEST_F(SteamMessagesTest, UnknownAndDepartedUsersFailTheirSessions)
{
    SessionListener listener;
    ASSERT_EQ(SendFromA(kUserB, "hello"), steam::k_EResultOK);
    EXPECT_EQ(SendFromA(424242, "anyone?"), steam::k_EResultOK);
    EXPECT_EQ(SendFromA(424242, "still?"), steam::k_EResultOK);
    mB.reset();
    ASSERT_TRUE(zarntest::WaitUntil(
        [&] {
            steam::RunCallbacks();
            return listener.failures.size() >= 2;
        },
        2s));
    EXPECT_EQ(listener.failures,
              (std::vector<std::pair<uint64_t, int32_t>>{{424242, steam::k_ESessionEndPeerUnknown},
                                                         {kUserB, steam::k_ESessionEndPeerLeft}}));
    EXPECT_FALSE(steam::internal::NetworkLink()->IsKnown(kUserB));
}

TEST_F(SteamMessagesTest, OneUserSignsInOnceAndProtocolBreakersAreDropped)
{
    std::string error;
    EXPECT_EQ(steam::internal::BrokerLink::Open(mBroker.Address(), kUserB, "again", error), nullptr);
    EXPECT_NE(error.find("user-signed-in-elsewhere"), std::string::npos) << error;
    EXPECT_EQ(steam::internal::BrokerLink::Open("127.0.0.1", 7, "x", error), nullptr);
    EXPECT_NE(error.find("not host:port"), std::string::npos) << error;

    uint16_t port = 0;
    std::string host;
    ASSERT_TRUE(steam::broker::ParseAddress(mBroker.Address(), host, port));
    for (const std::string& breach : {std::string("hello 5 %zz\n"), std::string(steam::broker::kMaxLineLength + 16, 'x')})
    {
        const int stream = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        ASSERT_EQ(connect(stream, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(send(stream, breach.data(), breach.size(), MSG_NOSIGNAL), ssize_t(breach.size()));
        timeval bound{2, 0};
        setsockopt(stream, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
        char answer[64];
        EXPECT_EQ(recv(stream, answer, sizeof(answer), 0), 0) << "the broker closes the connection";
        close(stream);
    }
    // The users it served before go on.
    ASSERT_EQ(SendFromA(kUserB, "still here"), steam::k_EResultOK);
    EXPECT_EQ(ReceiveAtB(0, 1).size(), 1u);
}

TEST(SteamBrokerProgram, ItListensOnAFreePortAndItsUsersOutliveIt)
{
    zarntest::ChildProcess broker;
    ASSERT_TRUE(broker.Start(std::string(ZARN_BIN_DIR) + "/zarn_steam_broker", {"--port", "0"}));
    std::string line;
    ASSERT_TRUE(broker.WaitForPrefix("zarn_steam_broker listening on 127.0.0.1:", 10s, &line)) << broker.Output();
    const std::string address = line.substr(line.rfind(' ') + 1);
    std::string error;
    std::unique_ptr<steam::internal::BrokerLink> a = steam::internal::BrokerLink::Open(address, kUserA, "Alda", error);
    ASSERT_NE(a, nullptr) << error;
    std::unique_ptr<steam::internal::BrokerLink> b = steam::internal::BrokerLink::Open(address, kUserB, "Brann", error);
    ASSERT_NE(b, nullptr) << error;
    ASSERT_TRUE(zarntest::WaitUntil([&] { return a->IsKnown(kUserB); }, 2s));
    ASSERT_TRUE(a->SharePlaying(480, {kUserB}));
    ASSERT_TRUE(b->SharePlaying(480, {kUserA}));
    uint32_t app = 0;
    uint64_t lobby = 0;
    ASSERT_TRUE(zarntest::WaitUntil([&] { return a->FriendGame(kUserB, app, lobby); }, 2s));
    EXPECT_TRUE(a->IsConnected());

    // The users are signed out and see no friend's game, which nobody can keep true now, but their messages
    // still pass.
    broker.Signal(SIGKILL);
    EXPECT_EQ(broker.Wait(5s), 128 + SIGKILL);
    EXPECT_TRUE(zarntest::WaitUntil([&] { return !a->IsConnected(); }, 2s));
    EXPECT_FALSE(a->FriendGame(kUserB, app, lobby));
    EXPECT_EQ(steam::internal::BrokerLink::Open(address, 5, "late", error), nullptr);
    ASSERT_EQ(a->SendMessage(kUserB, 0, "after", 5), steam::k_EResultOK);
    steam::SteamNetworkingMessage_t* message = nullptr;
    ASSERT_TRUE(zarntest::WaitUntil(
        [&] {
            b->AcceptSession(kUserA);
            return b->ReceiveMessages(0, &message, 1) == 1;
        },
        2s));
    EXPECT_EQ(UserOf(message->identityPeer), kUserA);
    EXPECT_EQ(std::string(static_cast<const char*>(message->data), message->size), "after");
    message->Release();

    EXPECT_FALSE(broker.Start(std::string(ZARN_BIN_DIR) + "/zarn_steam_broker", {"--port", "x"}) &&
                 broker.Wait(5s) == 0);
}

// A client that writes request after request is read a share at a time: the broker answers the others between
// the shares (a client writing without pause once kept it reading that client alone, holding all it wrote), and
// every request is still answered, in order.
TEST(SteamBrokerServe, ABurstOfRequestsIsReadAShareAServeAndAllOfItIsAnswered)
{
    steam::broker::Broker broker;
    std::string error;
    ASSERT_TRUE(broker.Open("127.0.0.1", 0, error)) << error;
    const std::string address = "127.0.0.1:" + std::to_string(broker.Port());
    std::unique_ptr<brokertest::RawUser> burster;
    std::unique_ptr<brokertest::RawUser> other;
    std::atomic<bool> signedIn{false};
    std::thread signIn(
        [&]
        {
            burster = std::make_unique<brokertest::RawUser>(address, kUserA);
            other = std::make_unique<brokertest::RawUser>(address, kUserB);
            signedIn = true;
        });
    for (int i = 0; i < 1000 && !signedIn; ++i)
        broker.Serve(5);
    signIn.join();
    ASSERT_TRUE(signedIn);
    burster->ReadAvailable();

    // Three shares' worth of requests, all waiting at the broker before it serves again.
    constexpr int kRequests = 3000;
    std::string burst;
    for (int i = 0; i < kRequests; ++i)
        burst += steam::broker::MakeLine({"lobby-list", std::to_string(i)});
    ASSERT_GT(burst.size(), 2 * steam::broker::Broker::kMaxReadPerServe);
    burster->SendRaw(burst);
    other->Say({"lobby-list", "other"});

    broker.Serve(0);
    const std::vector<std::string> first = other->ReadAvailable();
    EXPECT_EQ(first, std::vector<std::string>{"lobby-list other"});
    std::vector<std::string> answers = burster->ReadAvailable();
    EXPECT_GT(answers.size(), 0u);
    EXPECT_LT(answers.size(), size_t(kRequests));

    for (int i = 0; i < 100 && answers.size() < size_t(kRequests); ++i)
    {
        broker.Serve(0);
        for (const std::string& line : burster->ReadAvailable())
            answers.push_back(line);
    }
    ASSERT_EQ(answers.size(), size_t(kRequests));
    for (int i = 0; i < kRequests; ++i)
        EXPECT_EQ(answers[size_t(i)], "lobby-list " + std::to_string(i));
}

} // namespace
