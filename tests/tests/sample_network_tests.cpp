// Two players on one machine: the bundled sample scene hosting a game for friends and a friend joining it from
// its menu ("-sample_menu host" and "join"), later one more with the host's lobby at launch ("+connect_lobby"),
// each with its own HOME and Steam user, over the test's broker and real UDP sockets.
// Each walks its character along the sample's fixed path ("-sample_walk") and logs its own track and the other's
// tick by tick: each remote track follows its owner's within six ticks and 0.1 units. The host's creatures
// reach the joining machine with their EntityIDs; garbage datagrams stop nothing; a machine that quits, and one
// killed with SIGKILL, lose their character on the host within 2 s; the logs name no other user by Steam ID nor
// the game's lobby, and hold no failed check, sanitizer report or script error. A machine that finds no game, or one of another
// version, plays alone and says so. A player in a window joins a friend's game with the menu's keys and, once
// that game's host is gone, hosts one of its own from the menu. The datagrams the host received (recorded by the Steam layer) are checked
// under the game's network version and left as seeds of the datagram routing fuzz target under the build
// folder (tests/datagram_seeds; fuzz/corpus/datagram_routing_fuzz holds some of one run).

#include "game_machine.h"
#include "players_view.h"
#include "sample_walk_tracks.h"
#include "platform/steam/broker_link.h"
#include "support/broker_thread.h"
#include "support/wait_until.h"
#include "zarn_net/util/datagram.h"
#include "zarn_net/util/encryption.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace programtest
{
namespace
{

using namespace std::chrono_literals;

constexpr uint64_t kSampleHost = 76561197960289201ull;
constexpr uint64_t kSampleJoiner = 76561197960289202ull;
constexpr uint64_t kSampleLateJoiner = 76561197960289203ull;
// A friend of the host that the test signs in as, to read the host's lobby as the friends' list has it.
constexpr uint64_t kSampleWatcher = 76561197960289204ull;
const std::vector<uint64_t> kSampleFriends = {kSampleHost, kSampleJoiner, kSampleLateJoiner, kSampleWatcher};

std::unique_ptr<GameMachine> SampleMachine(const std::string& broker, uint64_t user,
                                           const std::vector<std::string>& args,
                                           const std::vector<std::pair<std::string, std::string>>& extraFiles = {},
                                           const std::map<std::string, std::string>& extraEnvironment = {})
{
    return std::make_unique<GameMachine>(broker, user, args, std::string(), extraFiles, extraEnvironment,
                                         kSampleFriends);
}

// The lobby of the host's game as its friend the watcher sees it; 0 when none shows within the bound.
uint64_t HostLobby(steam::internal::BrokerLink& link)
{
    uint64_t lobby = 0;
    zarntest::WaitUntil(
        [&] {
            uint32_t app = 0;
            return link.FriendGame(kSampleHost, app, lobby) && lobby != 0;
        },
        std::chrono::seconds(10));
    return lobby;
}
// The sample's path and the ticks of track it logs.
constexpr size_t kTrackTicks = 360;
constexpr int kPathTicks = 240;

// Random datagrams of a garbage-sending peer to each of the machine's UDP ports.
void SendGarbage(GameMachine& machine, int count)
{
    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sender, 0);
    std::mt19937 random(7);
    const std::vector<uint16_t> ports = machine.UdpPorts();
    EXPECT_FALSE(ports.empty());
    for (const uint16_t port : ports)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < count; ++i)
        {
            std::vector<uint8_t> bytes(1 + random() % 600);
            for (uint8_t& byte : bytes)
                byte = uint8_t(random());
            // Now and then the broker's own datagram kinds lead, so that the garbage reaches past the first byte.
            if (i % 3 == 0)
                bytes[0] = i % 2 == 0 ? 0xD1 : 0xB1;
            sendto(sender, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        }
    }
    close(sender);
}

// The datagrams the host received, unscrambled with the game's network version, as seeds of the datagram
// routing fuzz target (records of a head byte, a 16-bit big-endian length and a packet, every packet wrapped
// again by the target): eight packets a seed, written under the build folder. The count of valid packets.
size_t WriteDatagramSeeds(const std::filesystem::path& recorded, const std::string& version)
{
    namespace fs = std::filesystem;
    const std::unique_ptr<Keystream> keystream = BuildKeystream(version.c_str());
    const fs::path out = fs::path(ZARN_BINARY_DIR) / "tests" / "datagram_seeds";
    fs::create_directories(out);
    std::vector<std::vector<uint8_t>> packets;
    for (int n = 0;; ++n)
    {
        std::ifstream file(recorded / ("message_" + std::to_string(n)), std::ios::binary);
        if (!file)
            break;
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const UnwrappedDatagram datagram = UnwrapDatagram(*keystream, bytes.data(), uint32_t(bytes.size()));
        if (datagram.valid)
            packets.emplace_back(bytes.begin() + kDatagramChecksumLength,
                                 bytes.begin() + kDatagramChecksumLength + datagram.packetLength);
    }
    for (size_t first = 0; first < packets.size(); first += 8)
    {
        std::ofstream seed(out / ("sample_" + std::to_string(first / 8)), std::ios::binary);
        for (size_t i = first; i < std::min(packets.size(), first + 8); ++i)
        {
            // From the first connection's endpoint, wrapped, a tick after every other packet.
            seed.put(char(0x04 | (i % 2 == 1 ? 0x08 : 0)));
            seed.put(char(packets[i].size() >> 8));
            seed.put(char(packets[i].size() & 0xFF));
            seed.write(reinterpret_cast<const char*>(packets[i].data()), std::streamsize(packets[i].size()));
        }
    }
    return packets.size();
}

std::string Hex(uint64_t value, bool upper)
{
    char text[24];
    std::snprintf(text, sizeof(text), upper ? "%016llX" : "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Neither the decimal nor the hexadecimal form of the user's Steam ID.
void ExpectNoSteamID(const std::string& text, uint64_t user, const char* where)
{
    EXPECT_EQ(text.find(std::to_string(user)), std::string::npos) << where;
    EXPECT_EQ(text.find(Hex(user, false)), std::string::npos) << where;
    EXPECT_EQ(text.find(Hex(user, true)), std::string::npos) << where;
}

TEST(SampleNetworkTest, TwoPlayersSeeEachOtherWalkAndEitherCanLeave)
{
    const auto started = std::chrono::steady_clock::now();
    zarntest::BrokerThread broker;
    const zarntest::TempDir recorded;
    const std::unique_ptr<GameMachine> hostMachine = SampleMachine(
        broker.Address(), kSampleHost, {"-sample_menu", "host", "-sample_walk"}, {},
        {{"ZARN_STEAM_RECORD_MESSAGES", recorded.Str()}});
    GameMachine& host = *hostMachine;
    ASSERT_TRUE(host.WaitFor("Sample: the interface shows 1 player, waiting for a second player", 30s))
        << host.Output();
    // A peer sending garbage to the host before anyone joins.
    SendGarbage(host, 200);
    const std::unique_ptr<GameMachine> joinerMachine =
        SampleMachine(broker.Address(), kSampleJoiner, {"-sample_menu", "join", "-sample_walk"});
    GameMachine& joiner = *joinerMachine;

    // Both walk and both log the whole of both tracks.
    ASSERT_TRUE(host.WaitFor("Sample: track own", 40s, kTrackTicks)) << host.Output();
    ASSERT_TRUE(joiner.WaitFor("Sample: track own", 20s, kTrackTicks)) << joiner.Output();
    EXPECT_EQ(host.Count("Sample: walk done"), 1u);
    EXPECT_EQ(joiner.Count("Sample: walk done"), 1u);
    for (auto [owner, viewer, what] : {std::make_tuple(&host, &joiner, "the host's walk on the joining machine"),
                                       std::make_tuple(&joiner, &host, "the joiner's walk on the host")})
    {
        const std::map<int, WalkTrackPoint> own = OwnWalkTrack(*owner);
        ASSERT_GE(own.size(), size_t(kPathTicks)) << what;
        size_t checked = 0;
        size_t withinSix = 0;
        const std::vector<WalkTrackPoint> remote = RemoteWalkTrack(*viewer);
        const std::vector<std::string> misfits = WalkTrackMisfits(own, remote, kPathTicks, checked, withinSix);
        EXPECT_GE(checked, size_t(kPathTicks / 2)) << what;
        EXPECT_TRUE(misfits.empty()) << what << ": " << misfits.size() << " of " << checked << ", first "
                                     << misfits.front();
        EXPECT_GE(withinSix * 2, checked) << what << ": " << withinSix << " of " << checked;
        // The other machine's character walks as it goes there too (once the playback has caught up with the
        // start of the walk, until it stops; an update that comes late may hold it a tick or two).
        size_t walking = 0;
        size_t midWalk = 0;
        for (const WalkTrackPoint& point : remote)
            if (point.step >= 20 && point.step < kPathTicks)
            {
                ++midWalk;
                walking += point.walking ? 1 : 0;
            }
        EXPECT_GE(walking * 20, midWalk * 19) << what << ": " << walking << " of " << midWalk;
    }

    // The host's creatures, by EntityID.
    size_t creatures = 0;
    for (const std::string& line : host.Lines())
    {
        const size_t at = line.find("Sample: wanderer ");
        if (at == std::string::npos || line.find(" spawned") == std::string::npos)
            continue;
        std::istringstream words(line.substr(at + 17));
        int entity = 0;
        words >> entity;
        ++creatures;
        EXPECT_EQ(joiner.Count("Sample: remote wanderer " + std::to_string(entity) + " arrived"), 1u) << entity;
    }
    EXPECT_EQ(creatures, 3u) << host.Output();
    EXPECT_EQ(joiner.Count("Sample: wanderer "), 0u) << "the joining machine makes no creatures of its own";
    EXPECT_NE(host.LineWith("Sample: the interface shows 2 players, playing together"), "");
    EXPECT_NE(joiner.LineWith("Sample: the interface shows 2 players, playing together"), "");

    // More garbage while both play; the joiner quits and its character leaves the host within 2 s.
    SendGarbage(host, 200);
    SendGarbage(joiner, 200);
    // (Only characters arrive on the host from elsewhere.)
    EXPECT_EQ(joiner.Close(), 0) << joiner.Output();
    const auto quit = std::chrono::steady_clock::now();
    EXPECT_TRUE(host.WaitFor(" left", 2s)) << host.Output();
    EXPECT_LE(std::chrono::steady_clock::now() - quit, 2s);

    // A second one, started with the host's lobby as its friend has it, joins and is killed.
    std::string error;
    const std::unique_ptr<steam::internal::BrokerLink> watcher =
        steam::internal::BrokerLink::Open(broker.Address(), kSampleWatcher, "watcher", error);
    ASSERT_NE(watcher, nullptr) << error;
    ASSERT_TRUE(watcher->SharePlaying(0, {kSampleHost}));
    const uint64_t lobby = HostLobby(*watcher);
    ASSERT_NE(lobby, 0u);
    GameMachine late(broker.Address(), kSampleLateJoiner, {"+connect_lobby", std::to_string(lobby)});
    ASSERT_TRUE(host.WaitFor(" arrived", 30s, 2)) << host.Output();
    ASSERT_TRUE(host.WaitFor("Sample: 2 players", 10s, 2)) << host.Output();
    EXPECT_EQ(late.Count("Sample: joining a friend's game from an invitation"), 1u) << late.Output();
    late.Process().Signal(SIGKILL);
    EXPECT_EQ(late.Process().Wait(10s), 128 + SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    EXPECT_TRUE(host.WaitFor(" left", 2s, 2)) << host.Output();
    EXPECT_LE(std::chrono::steady_clock::now() - killed, 2s);
    EXPECT_EQ(host.Close(), 0) << host.Output();

    for (GameMachine* machine : {&host, &joiner})
        EXPECT_EQ(TroubleLines(machine->Output()), std::vector<std::string>()) << machine->Output();
    ExpectNoSteamID(host.Output() + host.ReadClientLog(), kSampleJoiner, "the host's log");
    ExpectNoSteamID(host.Output() + host.ReadClientLog(), kSampleLateJoiner, "the host's log");
    ExpectNoSteamID(joiner.Output() + joiner.ReadClientLog(), kSampleHost, "the joiner's log");
    // Nor the game's lobby, by which anyone could join it: not even the one whose command line named it.
    for (GameMachine* machine : {&host, &joiner, &late})
        ExpectNoSteamID(machine->Output() + machine->ReadClientLog(), lobby, "a machine's log");

    // What the host received is the transport's datagrams, each one checked under the game's network version.
    const std::string versionLine = host.LineWith("Network Version: ");
    const size_t from = versionLine.find("Network Version: ") + 17;
    const size_t to = versionLine.rfind(" (hash:");
    ASSERT_NE(to, std::string::npos) << versionLine;
    EXPECT_GE(WriteDatagramSeeds(recorded.Path(), versionLine.substr(from, to - from)), 50u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
}

TEST(SampleNetworkTest, AMachineThatFindsNoGameOrAnotherVersionPlaysAloneAndSaysSo)
{
    zarntest::BrokerThread broker;
    const std::unique_ptr<GameMachine> aloneMachine =
        SampleMachine(broker.Address(), kSampleJoiner, {"-sample_menu", "join"});
    GameMachine& alone = *aloneMachine;
    ASSERT_TRUE(alone.WaitFor("Sample: the interface shows 1 player, playing alone: no game found", 30s))
        << alone.Output();
    ASSERT_TRUE(alone.WaitFor("Sample: the readout shows", 10s)) << alone.Output();
    EXPECT_EQ(alone.Count("Sample: wanderer "), 0u) << "outside a game nothing is numbered";
    EXPECT_EQ(alone.Close(), 0) << alone.Output();
    EXPECT_EQ(TroubleLines(alone.Output()), std::vector<std::string>()) << alone.Output();

    // Other data (one more package) makes another network version: the host's game is not joined.
    const std::unique_ptr<GameMachine> hostMachine =
        SampleMachine(broker.Address(), kSampleHost, {"-sample_menu", "host"});
    GameMachine& host = *hostMachine;
    ASSERT_TRUE(host.WaitFor("waiting for a second player", 30s)) << host.Output();
    const std::unique_ptr<GameMachine> otherMachine =
        SampleMachine(broker.Address(), kSampleLateJoiner, {"-sample_menu", "join"},
                      {{"data.zip", MakeStoredZip({{"notes/readme.txt", "another build's data"}})}});
    GameMachine& other = *otherMachine;
    EXPECT_TRUE(other.WaitFor("Sample: the interface shows 1 player, playing alone: UnableToJoinLobbyInvalidVersion",
                              30s))
        << other.Output();
    EXPECT_EQ(host.Count(" arrived"), 0u);
    EXPECT_EQ(other.Close(), 0) << other.Output();
    EXPECT_EQ(TroubleLines(other.Output()), std::vector<std::string>()) << other.Output();
}

TEST(SampleNetworkTest, APlayerJoinsAFriendsGameWithTheMenusKeysAndHostsOneWhenItEnds)
{
    zarntest::BrokerThread broker;
    ProgramFolder folder;
    std::filesystem::copy(std::filesystem::path(ZARN_SOURCE_DIR) / "data", folder.DataDir(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    PlayersView view(folder, "1280x800");
    if (!view.Unavailable().empty())
        GTEST_SKIP() << view.Unavailable();
    const std::unique_ptr<GameMachine> host = SampleMachine(broker.Address(), kSampleHost, {"-sample_menu", "host"});
    ASSERT_TRUE(host->WaitFor("waiting for a second player", 30s)) << host->Output();

    RunOptions options;
    options.environment = {{"ZARN_STEAM_BROKER", broker.Address()},
                           {"ZARN_STEAM_USER_ID", std::to_string(kSampleJoiner)},
                           {"ZARN_STEAM_PERSONA", "player02"},
                           {"ZARN_STEAM_FIXTURE", folder.Write("steam_friends.json",
                                                               zarntest::SteamFriendsFixture(kSampleJoiner, {kSampleHost}))}};
    options.timeout = std::chrono::seconds(80);
    view.Start(options);
    ASSERT_TRUE(view.WaitForWindow(std::chrono::seconds(60))) << "the window never appeared";
    ASSERT_TRUE(view.WaitForLog("Sample: the menu shows H: host a game for friends | 1: join player1's game", 30s))
        << folder.ReadClientLog();
    // A number the menu does not list does nothing; the one it lists joins.
    EXPECT_TRUE(view.Key({"key", "2"}));
    EXPECT_TRUE(view.Key({"key", "1"}));
    EXPECT_TRUE(view.WaitForLog("Sample: the interface shows 2 players, playing together", 30s)) << folder.ReadClientLog();
    EXPECT_TRUE(host->WaitFor("Sample: 2 players", 10s)) << host->Output();
    EXPECT_EQ(CountOccurrences(folder.ReadClientLog(), "Sample: joining player1's game"), 1u);

    // The host goes: the scene starts again alone, with the menu, whose H hosts a game of this player's own.
    EXPECT_EQ(host->Close(), 0) << host->Output();
    EXPECT_TRUE(view.WaitForLog("Sample: the interface shows 1 player, playing alone: DisconnectedFromHost", 20s))
        << folder.ReadClientLog();
    EXPECT_TRUE(view.WaitForLog("Sample: the menu shows H: host a game for friends | no friend's game to join", 20s, 2))
        << folder.ReadClientLog();
    EXPECT_TRUE(view.Key({"key", "h"}));
    EXPECT_TRUE(view.WaitForLog("Sample: the interface shows 1 player, waiting for a second player", 20s))
        << folder.ReadClientLog();
    EXPECT_TRUE(view.Key({"key", "Escape"}));
    const zarntest::ProcessResult result = view.Finish();
    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::string log = folder.ReadClientLog();
    EXPECT_EQ(CountOccurrences(log, "Sample: hosting a game for friends"), 1u) << log;
    EXPECT_EQ(TroubleLines(log), std::vector<std::string>()) << log;
    EXPECT_EQ(TroubleLines(host->Output()), std::vector<std::string>()) << host->Output();
}

} // namespace
} // namespace programtest
