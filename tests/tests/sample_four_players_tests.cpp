// Four players of the sample scene on one machine: a host of a game for friends and three friends who join it
// from the first friend's game of their menus ("-sample_menu"), each its own process with its own HOME and
// Steam user, all friends of each other, over the test's broker and real UDP sockets. Each walks its
// character along the sample's fixed path ("-sample_walk") and logs its own track and the others', tick by
// tick: every remote track follows its owner's within six ticks and 0.1 units. Each says hello in the chat as
// its walk starts, and every other machine shows that line exactly once, with its sender's name. A machine
// killed mid-game gives each other one "OnPlayerLeave" and loses its character there, and they play on; a
// fifth finds no game with room; a killed host ends the game once on each other machine, which plays on alone.
// Every machine that is not killed ends with status 0, and none writes a failed check, sanitizer report or
// script error.

#include "game_machine.h"
#include "sample_walk_tracks.h"
#include "support/broker_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace programtest
{
namespace
{

using namespace std::chrono_literals;

constexpr uint64_t kFirstFourPlayersUser = 76561197960289301ull;
constexpr size_t kFourPlayersTrackTicks = 360;
constexpr int kFourPlayersPathTicks = 240;

// Every user of the test, the fifth too, is a friend of every other.
std::vector<uint64_t> FourPlayersFriends()
{
    std::vector<uint64_t> users;
    for (uint64_t n = 0; n < 5; ++n)
        users.push_back(kFirstFourPlayersUser + n);
    return users;
}

std::unique_ptr<GameMachine> FourPlayersMachine(const std::string& broker, uint64_t n,
                                                const std::vector<std::string>& args)
{
    return std::make_unique<GameMachine>(broker, kFirstFourPlayersUser + n, args, std::string(),
                                         std::vector<std::pair<std::string, std::string>>{},
                                         std::map<std::string, std::string>{}, FourPlayersFriends());
}

// The machine's own character: the EntityID of the last "Sample: player <id> spawned" (the room's), else -1.
int OwnCharacter(GameMachine& machine)
{
    int entity = -1;
    for (const std::string& line : machine.Lines())
    {
        const size_t at = line.find("Sample: player ");
        int id = 0;
        if (at != std::string::npos && line.find(" spawned", at) != std::string::npos &&
            std::sscanf(line.c_str() + at, "Sample: player %d spawned", &id) == 1)
            entity = id;
    }
    return entity;
}


TEST(SampleFourPlayersTest, FourPlayersWalkTogetherChatAndPlayOnWhenOneIsKilled)
{
    const auto started = std::chrono::steady_clock::now();
    zarntest::BrokerThread broker;
    std::vector<std::unique_ptr<GameMachine>> machines;
    machines.push_back(FourPlayersMachine(broker.Address(), 0, {"-sample_menu", "host", "-sample_walk"}));
    GameMachine& host = *machines.front();
    ASSERT_TRUE(host.WaitFor("waiting for a second player", 30s)) << host.Output();
    for (uint64_t n = 1; n < 4; ++n)
        machines.push_back(FourPlayersMachine(broker.Address(), n, {"-sample_menu", "join", "-sample_walk"}));

    for (auto& machine : machines)
        ASSERT_TRUE(machine->WaitFor("Sample: track own", 40s, kFourPlayersTrackTicks)) << machine->Output();
    std::vector<int> characters;
    for (auto& machine : machines)
    {
        EXPECT_EQ(machine->Count("Sample: walk done"), 1u) << machine->Output();
        EXPECT_NE(machine->LineWith("Sample: 4 players"), "") << machine->Output();
        characters.push_back(OwnCharacter(*machine));
        EXPECT_GE(characters.back(), 0) << machine->Output();
    }

    // Every character's walk on every other machine.
    for (size_t owner = 0; owner < machines.size(); ++owner)
    {
        const std::map<int, WalkTrackPoint> own = OwnWalkTrack(*machines[owner]);
        ASSERT_GE(own.size(), size_t(kFourPlayersPathTicks)) << owner;
        for (size_t viewer = 0; viewer < machines.size(); ++viewer)
        {
            if (viewer == owner)
                continue;
            size_t checked = 0;
            size_t withinSix = 0;
            const size_t misfits = WalkTrackMisfits(own, RemoteWalkTrack(*machines[viewer], characters[owner]),
                                                    kFourPlayersPathTicks, checked, withinSix)
                                       .size();
            const std::string what = "machine " + std::to_string(owner) + "'s walk on machine " + std::to_string(viewer);
            EXPECT_GE(checked, size_t(kFourPlayersPathTicks / 2)) << what;
            EXPECT_EQ(misfits, 0u) << what << " of " << checked;
            EXPECT_GE(withinSix * 2, checked) << what << ": " << withinSix << " of " << checked;
        }
    }

    // Each hello, once on each other machine, with its sender's name ("player" and the user's last two digits).
    for (size_t sender = 0; sender < machines.size(); ++sender)
    {
        const std::string persona = "player" + std::to_string((kFirstFourPlayersUser + sender) % 100);
        for (size_t viewer = 0; viewer < machines.size(); ++viewer)
        {
            if (viewer == sender)
                continue;
            EXPECT_EQ(machines[viewer]->Count(": " + persona + ": hello from machine "), 1u)
                << sender << " on " << viewer << "\n"
                << machines[viewer]->Output();
        }
    }

    // A fifth friend joins the game of its menu and is refused (the lobby takes four): it plays alone.
    {
        const std::unique_ptr<GameMachine> fifth = FourPlayersMachine(broker.Address(), 4, {"-sample_menu", "join"});
        EXPECT_TRUE(fifth->WaitFor("Sample: the interface shows 1 player, playing alone", 30s)) << fifth->Output();
        EXPECT_EQ(fifth->Count("Sample: joining player1's game"), 1u) << fifth->Output();
        EXPECT_EQ(fifth->Count(" arrived"), 0u) << fifth->Output();
        EXPECT_EQ(fifth->Close(), 0) << fifth->Output();
        EXPECT_EQ(TroubleLines(fifth->Output()), std::vector<std::string>()) << fifth->Output();
    }
    EXPECT_EQ(host.Count("Sample: 5 players"), 0u);

    // The last to join is killed: each other machine hears one player leave, loses that character and plays on.
    machines.back()->Process().Signal(SIGKILL);
    EXPECT_EQ(machines.back()->Process().Wait(10s), 128 + SIGKILL);
    for (size_t n = 0; n + 1 < machines.size(); ++n)
    {
        GameMachine& machine = *machines[n];
        EXPECT_TRUE(machine.WaitFor("Sample: 3 players", 10s)) << machine.Output();
        EXPECT_TRUE(machine.WaitFor("left the game", 10s)) << machine.Output();
    }
    for (size_t n = 0; n + 1 < machines.size(); ++n)
    {
        GameMachine& machine = *machines[n];
        EXPECT_EQ(machine.Count("left the game"), 1u) << machine.Output();
        EXPECT_EQ(machine.Count(" " + std::to_string(characters.back()) + " left"), 1u) << machine.Output();
    }
    // The host is killed: the game ends once on each other machine, which plays on alone.
    host.Process().Signal(SIGKILL);
    EXPECT_EQ(host.Process().Wait(10s), 128 + SIGKILL);
    for (size_t n = 1; n + 1 < machines.size(); ++n)
    {
        GameMachine& machine = *machines[n];
        EXPECT_TRUE(machine.WaitFor("Sample: the interface shows 1 player, playing alone", 20s)) << machine.Output();
        EXPECT_EQ(machine.Count("Sample: the network game ended"), 1u) << machine.Output();
        EXPECT_EQ(machine.Close(), 0) << machine.Output();
        EXPECT_EQ(TroubleLines(machine.Output()), std::vector<std::string>()) << machine.Output();
    }
    EXPECT_EQ(TroubleLines(host.Output()), std::vector<std::string>()) << host.Output();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 90s);
}

} // namespace
} // namespace programtest
