// Machines of one network game as processes on this machine, each with its own HOME and Steam user, the
// broker the test's own on a free port: a thousand reliable messages each way on three channels arrive once and
// in order; a peer of another version and one that sends garbage change nothing for the others; a peer killed
// mid-game is timed out while the rest play on; machines running the network thread share blobs, and one that
// leaves tells the others.

#include "platform/steam/broker_protocol.h"
#include "support/broker_thread.h"
#include "support/peer_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace std::chrono_literals;

constexpr auto kBound = zarntest::PeerProcess::kBound;
constexpr const char* kGameVersion = "quorlan 1.0.3";

class Machine : public zarntest::PeerProcess
{
public:
    // The peer runs the connections on the test's clock from its main loop; the node runs the network thread.
    Machine(const std::string& broker, uint64_t user, const std::string& version = kGameVersion,
            const char* programName = "zarn_net_peer")
        : PeerProcess(std::string(ZARN_BINARY_DIR) + "/test_programs/" + programName, {"--version", version}, broker,
                      user)
    {
    }

    // The texts of the DataReceived lines of the connection, by channel, once there are at least count of them.
    std::map<int, std::vector<std::string>> Received(int connection, size_t count)
    {
        const std::string prefix = "event DataReceived " + std::to_string(connection) + " ";
        std::map<int, std::vector<std::string>> byChannel;
        size_t seen = 0;
        Process().WaitForLine(
            [&](const std::string& line) {
                if (line.compare(0, prefix.size(), prefix) != 0)
                    return false;
                std::istringstream words(line.substr(prefix.size()));
                int channel = -1;
                std::string text;
                words >> channel >> text;
                std::string plain;
                steam::broker::Unescape(text, plain);
                byChannel[channel].push_back(plain);
                return ++seen >= count;
            },
            kBound);
        return byChannel;
    }
};

void Join(Machine& a, int idAtA, Machine& b, int idAtB)
{
    a.Say("connect " + std::to_string(idAtA) + " " + std::to_string(b.User()));
    b.Say("connect " + std::to_string(idAtB) + " " + std::to_string(a.User()));
    ASSERT_TRUE(a.Expect("event Connected " + std::to_string(idAtA))) << a.Process().Output();
    ASSERT_TRUE(b.Expect("event Connected " + std::to_string(idAtB))) << b.Process().Output();
}

std::vector<std::string> Expected(int channel, int count, int channels, int index)
{
    std::vector<std::string> texts;
    for (int i = index; i < count; i += channels)
        texts.push_back(std::to_string(channel) + ":" + std::to_string(i));
    return texts;
}

TEST(NetworkProcesses, AThousandReliableMessagesEachWayArriveOnceAndInOrder)
{
    zarntest::BrokerThread broker;
    Machine a(broker.Address(), 76561197960287930ull);
    Machine b(broker.Address(), 76561197960287931ull);
    Join(a, 1, b, 4);
    a.Say("burst 1 1000 2,5,9");
    b.Say("burst 4 1000 2,5,9");
    for (auto [machine, connection] : {std::pair{&b, 4}, std::pair{&a, 1}})
    {
        const std::map<int, std::vector<std::string>> got = machine->Received(connection, 1000);
        ASSERT_EQ(got.size(), 3u) << machine->Process().Output();
        EXPECT_EQ(got.at(2), Expected(2, 1000, 3, 0));
        EXPECT_EQ(got.at(5), Expected(5, 1000, 3, 1));
        EXPECT_EQ(got.at(9), Expected(9, 1000, 3, 2));
    }
}

TEST(NetworkProcesses, StrangersAndGarbageChangeNothingAndAKilledPeerIsTimedOut)
{
    zarntest::BrokerThread broker;
    Machine a(broker.Address(), 76561197960287930ull);
    Machine b(broker.Address(), 76561197960287931ull);
    Machine other(broker.Address(), 76561197960287932ull, "quorlan 1.0.4");
    Join(a, 1, b, 1);

    // A peer of another version is refused before any connection sees it.
    other.Say("connect 1 " + std::to_string(a.User()));
    ASSERT_TRUE(a.ExpectPrefix("log [zarn_net] Packet CRC Failed. Expected CRC:")) << a.Process().Output();
    // Raw bytes of every length that matters, from a peer A accepts messages from: the short ones and the one
    // too big for the buffer are dropped silently, the others fail the check.
    for (const std::string& hex : {std::string("00"), std::string("01020304"), std::string("0102030405"),
                                   std::string(2 * 1199, 'e'), std::string(2 * 1200, 'f')})
        other.Say("garbage " + std::to_string(a.User()) + " " + hex);
    const auto crcFailed = [&](const std::string& length) {
        return a.Process().WaitForLine(
            [&](const std::string& line) {
                return line.rfind("log [zarn_net] Packet CRC Failed.", 0) == 0 &&
                       line.find("Message Length:" + length + " ") != std::string::npos;
            },
            kBound);
    };
    EXPECT_TRUE(crcFailed("1")) << a.Process().Output();
    EXPECT_TRUE(crcFailed("1195")) << a.Process().Output();
    other.Say("quit");
    ASSERT_EQ(other.Process().Wait(kBound), 0) << other.Process().Output();
    b.Say("reliable 1 3 still playing");
    ASSERT_TRUE(a.Expect("event DataReceived 1 3 still%20playing")) << a.Process().Output();

    // B dies without a word: A hears of it from the platform and times the connection out.
    b.Process().Signal(SIGKILL);
    EXPECT_EQ(b.Process().Wait(kBound), 128 + SIGKILL);
    ASSERT_TRUE(a.Expect("log [zarn_net] OnP2PSessionConnectFail called")) << a.Process().Output();
    a.Say("advance 21");
    ASSERT_TRUE(a.Expect("event Error 29 1")) << a.Process().Output();
    ASSERT_TRUE(a.Expect("event Disconnected 1")) << a.Process().Output();
    for (const std::string& line : a.Process().Lines())
        EXPECT_EQ(line.find("Connected 2"), std::string::npos) << "the stranger never connected";
    // A finished connection is gone after its next update.
    a.Say("advance 2");
    ASSERT_TRUE(a.Expect("done advance"));
    a.Say("stats");
    EXPECT_TRUE(a.Expect("stats 00000000")) << a.Process().Output();
}

// Two machines as the game runs them, each with its network thread on the real clock.
TEST(NetworkProcesses, BlobsFollowTheirOwnerAndALeavingMachineTellsThePeer)
{
    zarntest::BrokerThread broker;
    Machine a(broker.Address(), 76561197960287930ull, kGameVersion, "zarn_net_node");
    Machine b(broker.Address(), 76561197960287931ull, kGameVersion, "zarn_net_node");
    a.Say("createblob 8189 0.05 ClientData");
    a.Say("setblob 8189 hello");
    a.Say("createblob 8182 0.1 P2PMeshInfo");
    a.Say("setblob 8182 mesh");
    b.Say("createblob 8190 0.05 ClientRoster");
    b.Say("setblob 8190 roster");
    a.Say("connect " + std::to_string(b.User()));
    b.Say("connect " + std::to_string(a.User()));
    ASSERT_TRUE(a.Expect("id 0")) << a.Process().Output();
    ASSERT_TRUE(b.Expect("id 0")) << b.Process().Output();
    ASSERT_TRUE(a.Expect("event Connected 0")) << a.Process().Output();
    ASSERT_TRUE(b.Expect("event Connected 0")) << b.Process().Output();
    // Each blob keeps its own send interval: the two reach B in either order.
    ASSERT_TRUE(b.ExpectEach({"event BlobDataUpdated 0 8189 hello", "event BlobDataUpdated 0 8182 mesh"}))
        << b.Process().Output();
    ASSERT_TRUE(a.Expect("event BlobDataUpdated 0 8190 roster")) << a.Process().Output();

    // The blob channel is the network thread's own: a peer's bytes on it never show as a message.
    a.Say("unreliable 0 63 junk");
    a.Say("setblob 8189 hello again");
    a.Say("reliable 0 5 after");
    // The message and the blob's new version travel apart, in either order.
    ASSERT_TRUE(b.ExpectEach({"event BlobDataUpdated 0 8189 hello%20again", "event DataReceived 0 5 after"}))
        << b.Process().Output();
    b.Say("readblob 0 8189");
    ASSERT_TRUE(b.Expect("blob hello%20again")) << b.Process().Output();
    a.Say("destroyblob 8189");
    ASSERT_TRUE(b.Expect("event BlobDataUpdated 0 8189 (empty)")) << b.Process().Output();
    b.Say("readblob 0 8189");
    ASSERT_TRUE(b.Expect("blob (none)")) << b.Process().Output();

    // A leaves: its last tick tells B, long before a timeout could, and B lets go of A's blobs.
    a.Say("quit");
    ASSERT_EQ(a.Process().Wait(kBound), 0) << a.Process().Output();
    ASSERT_TRUE(b.Expect("event Disconnected 0", 5s)) << b.Process().Output();
    ASSERT_TRUE(b.Expect("event BlobDataUpdated 0 8182 (empty)")) << b.Process().Output();
    for (const std::string& line : b.Process().Lines())
        EXPECT_NE(line.rfind("event DataReceived 0 63", 0), 0u) << line;
}

} // namespace
