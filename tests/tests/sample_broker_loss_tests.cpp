// Three players of the sample scene on one machine, a host of a game for friends and two friends who join it
// from their menus, each its own process with its own HOME and Steam user, over a broker program of the test's
// own. The broker is killed while they play: each machine is then signed out of Steam, as a client that lost its
// servers is, and the game that nobody can join or leave any more ends on every machine, which plays on alone
// and says why; no menu offers a friend's game that is gone. Once a broker answers at that address again, each
// signs in anew and its menu shows the game a friend hosts there. No machine writes a failed check, sanitizer
// report or script error, and each ends with status 0.

#include "game_machine.h"
#include "support/child_process.h"
#include "support/sample_game_start.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace programtest
{
namespace
{

using namespace std::chrono_literals;

constexpr uint64_t kFirstBrokerLossUser = 76561197960289401ull;
constexpr uint64_t kBrokerLossPlayers = 3;
// The friend who hosts a game once the broker is back.
constexpr uint64_t kBrokerLossNewcomer = kFirstBrokerLossUser + kBrokerLossPlayers;

std::vector<uint64_t> BrokerLossFriends()
{
    std::vector<uint64_t> users;
    for (uint64_t n = 0; n <= kBrokerLossPlayers; ++n)
        users.push_back(kFirstBrokerLossUser + n);
    return users;
}

std::unique_ptr<GameMachine> BrokerLossMachine(const std::string& broker, uint64_t user, zarntest::SampleRole role)
{
    return std::make_unique<GameMachine>(broker, user, zarntest::SampleGameOptions(role, false), std::string(),
                                         std::vector<std::pair<std::string, std::string>>(),
                                         std::map<std::string, std::string>(), BrokerLossFriends());
}

// The broker program on the port ("0" for a free one); its address, or "" when it does not start.
std::string StartBrokerProgram(zarntest::ChildProcess& broker, const std::string& port)
{
    std::string listening;
    if (!broker.Start(std::string(ZARN_BIN_DIR) + "/zarn_steam_broker", {"--port", port}) ||
        !broker.WaitForPrefix("zarn_steam_broker listening on 127.0.0.1:", 10s, &listening))
        return std::string();
    return listening.substr(listening.rfind(' ') + 1);
}

// The last menu line the machine wrote, or "".
std::string LastMenuLine(GameMachine& machine)
{
    std::string last;
    for (const std::string& line : machine.Lines())
        if (line.find("Sample: the menu shows ") != std::string::npos)
            last = line.substr(line.find("Sample: the menu shows "));
    return last;
}

// When the broker comes back: at once, while the game still runs, or once the game has ended.
struct BrokerLossCase
{
    const char* name;
    bool backAtOnce;
};

void PrintTo(const BrokerLossCase& brokerLoss, std::ostream* out)
{
    *out << brokerLoss.name;
}

class SampleBrokerLossTest : public ::testing::TestWithParam<BrokerLossCase>
{
};

TEST_P(SampleBrokerLossTest, TheGameEndsEverywhereWhichSaysWhyAndEachSignsInOnceABrokerIsBack)
{
    zarntest::ChildProcess broker;
    const std::string address = StartBrokerProgram(broker, "0");
    ASSERT_NE(address, "") << broker.Output();
    const std::string port = address.substr(address.rfind(':') + 1);

    std::vector<std::unique_ptr<GameMachine>> machines;
    for (uint64_t n = 0; n < kBrokerLossPlayers; ++n)
    {
        machines.push_back(BrokerLossMachine(address, kFirstBrokerLossUser + n,
                                             n == 0 ? zarntest::SampleRole::Host : zarntest::SampleRole::Joiner));
        if (n == 0)
            ASSERT_TRUE(machines[0]->WaitFor(zarntest::kSampleHostReady, 30s)) << machines[0]->Output();
    }
    for (auto& machine : machines)
        ASSERT_TRUE(machine->WaitFor("Sample: the interface shows 3 players, playing together", 40s))
            << machine->Output();

    broker.Signal(SIGKILL);
    EXPECT_EQ(broker.Wait(10s), 128 + SIGKILL);
    // The broker that comes back knows nothing of the game: its lobby is gone there as well.
    zarntest::ChildProcess restarted;
    if (GetParam().backAtOnce)
        ASSERT_EQ(StartBrokerProgram(restarted, port), address) << restarted.Output();
    for (auto& machine : machines)
        EXPECT_TRUE(machine->WaitFor("Sample: the interface shows 1 player, playing alone: LobbyError", 30s))
            << machine->Output();
    // The menu has had time to read the friends' games again after the scene restarted.
    std::this_thread::sleep_for(1s);
    for (auto& machine : machines)
    {
        EXPECT_EQ(machine->Count("Sample: the network game ended: LobbyError"), 1u) << machine->Output();
        EXPECT_EQ(LastMenuLine(*machine),
                  "Sample: the menu shows H: host a game for friends | no friend's game to join")
            << machine->Output();
    }

    // With a broker on the same address again, each machine signs in anew and sees the game a friend hosts there.
    if (!GetParam().backAtOnce)
        ASSERT_EQ(StartBrokerProgram(restarted, port), address) << restarted.Output();
    machines.push_back(BrokerLossMachine(address, kBrokerLossNewcomer, zarntest::SampleRole::Host));
    ASSERT_TRUE(machines.back()->WaitFor(zarntest::kSampleHostReady, 30s)) << machines.back()->Output();
    const std::string newcomersGame = "Sample: the menu shows H: host a game for friends | 1: join player" +
                                      std::to_string(kBrokerLossNewcomer % 100) + "'s game";
    for (uint64_t n = 0; n < kBrokerLossPlayers; ++n)
        EXPECT_TRUE(machines[n]->WaitFor(newcomersGame, 20s)) << machines[n]->Output();
    for (auto& machine : machines)
    {
        EXPECT_EQ(machine->Close(), 0) << machine->Output();
        EXPECT_EQ(TroubleLines(machine->Output()), std::vector<std::string>()) << machine->Output();
    }
}

INSTANTIATE_TEST_SUITE_P(WhenTheBrokerIsBack, SampleBrokerLossTest,
                         ::testing::Values(BrokerLossCase{"AfterTheGameEnded", false}, BrokerLossCase{"AtOnce", true}),
                         [](const ::testing::TestParamInfo<BrokerLossCase>& info) { return info.param.name; });

} // namespace
} // namespace programtest
