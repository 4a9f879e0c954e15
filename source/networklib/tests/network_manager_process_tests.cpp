// Network games of the network manager as processes, each with its own HOME and Steam user, the broker the
// test's own on a free port: a client that ends its game tells its scripts nothing, a client whose host is
// killed tells them exactly once.

#include "support/broker_thread.h"
#include "support/peer_process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

namespace
{

using namespace std::chrono_literals;

constexpr uint64_t kFirstManagerUser = 76561197960288930ull;

class ManagerMachine : public zarntest::PeerProcess
{
public:
    ManagerMachine(const std::string& broker, uint64_t user)
        : PeerProcess(std::string(ZARN_BINARY_DIR) + "/test_programs/zarn_network_manager_peer", {}, broker, user)
    {
    }
    uint64_t Host()
    {
        Say("start 0");
        EXPECT_TRUE(ExpectPrefix("event LobbyConnected")) << Output();
        const std::string line = Ask("lobby", "lobby ");
        return std::strtoull(line.c_str() + 6, nullptr, 10);
    }
    void Join(uint64_t lobby)
    {
        Say("start 1 " + std::to_string(lobby));
        EXPECT_TRUE(ExpectPrefix("event LobbyConnected")) << Output();
        EXPECT_TRUE(ExpectPrefix("event ClientAdded")) << Output();
    }
    size_t Count(const std::string& text)
    {
        Process().Poll();
        const std::string output = Output();
        size_t count = 0;
        for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
            ++count;
        return count;
    }
};

TEST(NetworkManagerProcesses, OnlyAKilledHostTellsTheClientsScriptsAndOnlyOnce)
{
    zarntest::BrokerThread broker;
    ManagerMachine host(broker.Address(), kFirstManagerUser);
    ManagerMachine first(broker.Address(), kFirstManagerUser + 1);
    const uint64_t lobby = host.Host();
    ASSERT_NE(lobby, 0u);

    first.Join(lobby);
    first.Say("end");
    ASSERT_TRUE(first.Expect("done end")) << first.Output();
    EXPECT_EQ(first.Count("disconnect"), 0u) << "an error-free end tells the scripts nothing";

    ManagerMachine second(broker.Address(), kFirstManagerUser + 2);
    second.Join(lobby);
    host.Process().Signal(SIGKILL);
    EXPECT_EQ(host.Process().Wait(zarntest::PeerProcess::kBound), 128 + SIGKILL);
    ASSERT_TRUE(second.ExpectPrefix("disconnect ", 25s)) << second.Output();
    // Whatever else the lost host brings in the frames after, the scripts heard it once.
    second.Say("lobby");
    ASSERT_TRUE(second.Expect("done lobby")) << second.Output();
    EXPECT_EQ(second.Count("disconnect "), 1u) << second.Output();
    EXPECT_EQ(second.Count("disconnect DisconnectedFromHost"), 1u) << second.Output();
    EXPECT_EQ(first.Count("disconnect"), 0u);
}

} // namespace
