// Four players of the sample scene on one machine: a host of a game for friends and three friends who join it
// from the first friend's game of their menus ("-sample_menu"), each its own process with its own HOME and
// Steam user, all friends of each other, over the test's broker and real UDP sockets. A machine of another
// network version tries first: it is refused, says so and plays alone, and the game goes on without it. Each
// of the four walks its character along the sample's fixed path ("-sample_walk") and logs its own track and
// the others', tick by tick: every remote track follows its owner's within six ticks and 0.1 units, up to the
// path's end. Each says hello in the chat as its walk starts, and every other machine shows that line exactly
// once, with its sender's name. A machine
// killed mid-game gives each other one "OnPlayerLeave" and loses its character there, and they play on; a
// fifth finds no game with room; a killed host ends the game once on each other machine, which plays on alone.
// Every machine that is not killed ends with status 0, and none writes a failed check, sanitizer report or
// script error, nor any form of a lobby's ID, a token the Steam layer handed out, its auth ticket or a join code.

#include "game_machine.h"
#include "log_secrets.h"
#include "sample_walk_tracks.h"
#include "support/broker_thread.h"
#include "support/sample_game_start.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The users of the test: the four players, the fifth and the one of another version.
constexpr uint64_t kFourPlayersUsers = 6;

// Every user of the test is a friend of every other.
std::vector<uint64_t> FourPlayersFriends()
{
    std::vector<uint64_t> users;
    for (uint64_t n = 0; n < kFourPlayersUsers; ++n)
        users.push_back(kFirstFourPlayersUser + n);
    return users;
}

// Each machine's auth ticket, of its own bytes, so that a ticket written out anywhere is found.
std::map<std::string, std::string> FourPlayersTicket(uint64_t user)
{
    char text[40];
    std::snprintf(text, sizeof(text), "5ec7e7%016llx0a", static_cast<unsigned long long>(user));
    return {{"ZARN_STEAM_AUTH_TICKET", text}};
}

std::vector<uint8_t> FourPlayersTicketBytes(uint64_t user)
{
    std::vector<uint8_t> bytes = {0x5e, 0xc7, 0xe7};
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes.push_back(uint8_t(user >> shift));
    bytes.push_back(0x0a);
    return bytes;
}

std::unique_ptr<GameMachine> FourPlayersMachine(const std::string& broker, uint64_t n,
                                                const std::vector<std::string>& args,
                                                const std::vector<std::pair<std::string, std::string>>& extraFiles)
{
    return std::make_unique<GameMachine>(broker, kFirstFourPlayersUser + n, args, std::string(), extraFiles,
                                         FourPlayersTicket(kFirstFourPlayersUser + n), FourPlayersFriends());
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
    const auto start = [&](uint64_t n, zarntest::SampleRole role, bool walk,
                           const std::vector<std::pair<std::string, std::string>>& extraFiles = {}) {
        return FourPlayersMachine(broker.Address(), n, zarntest::SampleGameOptions(role, walk), extraFiles);
    };
    machines.push_back(start(0, zarntest::SampleRole::Host, true));
    GameMachine& host = *machines.front();
    ASSERT_TRUE(host.WaitFor(zarntest::kSampleHostReady, 30s)) << host.Output();

    // Other data (one more package) makes another network version: that machine is refused, plays alone and
    // says why, and the host's game stays open for the others.
    const uint64_t otherVersion = 5;
    std::unique_ptr<GameMachine> other =
        start(otherVersion, zarntest::SampleRole::Joiner, false,
              {{"data.zip", MakeStoredZip({{"notes/readme.txt", "another build's data"}})}});
    EXPECT_TRUE(other->WaitFor("Sample: the interface shows 1 player, playing alone: UnableToJoinLobbyInvalidVersion",
                               30s))
        << other->Output();
    EXPECT_EQ(host.Count(" arrived"), 0u) << host.Output();
    for (uint64_t n = 1; n < 4; ++n)
        machines.push_back(start(n, zarntest::SampleRole::Joiner, true));
    EXPECT_EQ(other->Close(), 0) << other->Output();
    EXPECT_EQ(other->Count(" arrived"), 0u) << other->Output();
    EXPECT_EQ(other->Count("playing together"), 0u) << other->Output();
    EXPECT_EQ(TroubleLines(other->Output()), std::vector<std::string>()) << other->Output();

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
            const std::vector<WalkTrackPoint> remote = RemoteWalkTrack(*machines[viewer], characters[owner]);
            const size_t misfits = WalkTrackMisfits(own, remote, kFourPlayersPathTicks, checked, withinSix).size();
            const std::string what = "machine " + std::to_string(owner) + "'s walk on machine " + std::to_string(viewer);
            // A track that stops partway matches its owner's at every point it has: it must follow the walk
            // to the path's end.
            int last = 0;
            for (const WalkTrackPoint& point : remote)
                last = std::max(last, point.step);
            EXPECT_GE(last, kFourPlayersPathTicks) << what << " stops at step " << last;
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

    std::vector<std::string> logs = {other->Output() + other->ReadClientLog()};
    // A fifth friend joins the game of its menu and is refused (the lobby takes four): it plays alone.
    {
        const std::unique_ptr<GameMachine> fifth = start(4, zarntest::SampleRole::Joiner, false);
        EXPECT_TRUE(fifth->WaitFor("Sample: the interface shows 1 player, playing alone", 30s)) << fifth->Output();
        EXPECT_EQ(fifth->Count("Sample: joining player1's game"), 1u) << fifth->Output();
        EXPECT_EQ(fifth->Count(" arrived"), 0u) << fifth->Output();
        EXPECT_EQ(fifth->Close(), 0) << fifth->Output();
        EXPECT_EQ(TroubleLines(fifth->Output()), std::vector<std::string>()) << fifth->Output();
        logs.push_back(fifth->Output() + fifth->ReadClientLog());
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

    // No log of any machine, its output or its log file, holds a lobby's ID, a token the broker handed out, the
    // machine's auth ticket or a join code (a friends' game has none, nor a line that would show one).
    for (auto& machine : machines)
        logs.push_back(machine->Output() + machine->ReadClientLog());
    const steam::broker::Broker& served = broker.Stop();
    EXPECT_EQ(served.CreatedLobbies().size(), 1u);
    EXPECT_EQ(served.IssuedTokens().size(), 6u);
    for (size_t n = 0; n < logs.size(); ++n)
    {
        std::vector<std::string> found;
        for (const uint64_t lobby : served.CreatedLobbies())
            for (const std::string& secret : SecretsIn(logs[n], NumberTextForms(lobby), "a lobby's ID"))
                found.push_back(secret);
        for (const uint64_t token : served.IssuedTokens())
            for (const std::string& secret : SecretsIn(logs[n], NumberTextForms(token), "a token"))
                found.push_back(secret);
        for (uint64_t user = 0; user < kFourPlayersUsers; ++user)
            for (const std::string& secret :
                 SecretsIn(logs[n], ByteTextForms(FourPlayersTicketBytes(kFirstFourPlayersUser + user)), "a ticket"))
                found.push_back(secret);
        for (const std::string& secret : SecretsIn(logs[n], {"JoinCode =", "Joincode ", "lobby code "}, "a join code"))
            found.push_back(secret);
        EXPECT_EQ(found, std::vector<std::string>()) << "log " << n << "\n" << logs[n];
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 90s);
}

} // namespace
} // namespace programtest
