// Machines of one network game as processes, each with its own HOME and Steam user, the broker the test's own
// on a free port: four machines form the full mesh, a player added on one is seen on all, and a machine killed
// mid-game is dropped by the host with its players.

#include "support/broker_thread.h"
#include "support/peer_process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace std::chrono_literals;

constexpr uint64_t kFirstUser = 76561197960287930ull;
constexpr const char* kVersion = "quorlan 1.0.3";

struct MachineState
{
    int localID = -1;
    std::string ids;
    std::string players;
    int linked = 0;
};

class P2PMachine : public zarntest::PeerProcess
{
public:
    P2PMachine(const std::string& broker, uint64_t user)
        : PeerProcess(std::string(ZARN_BINARY_DIR) + "/test_programs/zarn_p2p_peer", {"--version", kVersion}, broker,
                      user)
    {
    }
    uint64_t Host()
    {
        Say("start 0");
        EXPECT_TRUE(Expect("event LobbyConnected 255 255 0 0")) << Output();
        const std::string line = Ask("lobby", "lobby ");
        return std::strtoull(line.c_str() + 6, nullptr, 10);
    }
    void Join(uint64_t lobby) { Say("start 1 " + std::to_string(lobby)); }
    MachineState State()
    {
        std::istringstream words(Ask("state", "state ").substr(6));
        MachineState state;
        words >> state.localID >> state.ids >> state.players >> state.linked;
        return state;
    }
};

TEST(P2PProcesses, FourMachinesMeshShareTheirPlayersAndLoseAKilledOne)
{
    zarntest::BrokerThread broker;
    std::vector<std::unique_ptr<P2PMachine>> machines;
    for (uint64_t i = 0; i < 4; ++i)
        machines.push_back(std::make_unique<P2PMachine>(broker.Address(), kFirstUser + i));
    P2PMachine& host = *machines[0];
    const uint64_t lobby = host.Host();
    ASSERT_NE(lobby, 0u);
    for (size_t i = 1; i < 4; ++i)
        machines[i]->Join(lobby);

    // Every machine knows all four and each has a link to every other: 12 linked cells.
    const auto meshed = [&] {
        for (auto& machine : machines)
        {
            const MachineState state = machine->State();
            if (state.localID == 255 || state.ids != "0,1,2,3" || state.linked != 12)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(zarntest::WaitUntil(meshed, 3s)) << host.Output();

    // A player added on a client, through the host, is seen everywhere.
    P2PMachine& second = *machines[2];
    const int secondID = second.State().localID;
    second.Say("add 7");
    const std::string player = "0:" + std::to_string(secondID) + ":7";
    const auto everywhere = [&] {
        for (auto& machine : machines)
            if (machine->State().players != player)
                return false;
        return true;
    };
    ASSERT_TRUE(zarntest::WaitUntil(everywhere, 5s)) << second.Output();

    // Killed without a word: the host drops the machine and its player.
    second.Process().Signal(SIGKILL);
    EXPECT_EQ(second.Process().Wait(zarntest::PeerProcess::kBound), 128 + SIGKILL);
    const auto dropped = [&] {
        const MachineState state = host.State();
        return state.players == "-" && state.ids.find(std::to_string(secondID)) == std::string::npos;
    };
    EXPECT_TRUE(zarntest::WaitUntil(dropped, 15s)) << host.Output();
    // The machine goes first, then its players; the players' events reach the game a frame later.
    const std::string machineLine = "event ClientRemoved " + std::to_string(secondID) + " ";
    const std::string playerLine = "event PlayerRemoved " + std::to_string(secondID) + " 0 ";
    ASSERT_TRUE(zarntest::WaitUntil(
        [&] {
            host.Process().Poll();
            return host.Output().find(playerLine) != std::string::npos;
        },
        5s))
        << host.Output();
    const std::string output = host.Output();
    const size_t machineGone = output.find(machineLine);
    const size_t playerGone = output.find(playerLine);
    ASSERT_NE(machineGone, std::string::npos);
    EXPECT_LT(machineGone, playerGone);
}

} // namespace
