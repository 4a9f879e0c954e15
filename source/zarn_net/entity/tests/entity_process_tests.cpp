// The replication core over the real peer-to-peer client: a host and a client as processes, each with its own
// HOME and Steam user, the broker the test's own on a free port. An entity made on the client appears on the
// host with its state; when the client is killed, the host destroys its entity and takes its transferable one.

#include "support/broker_thread.h"
#include "support/peer_process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <string>

namespace
{

using namespace std::chrono_literals;

constexpr uint64_t kEntityFirstUser = 76561197960288930ull;

struct Shown
{
    int owner = -1;
    int bound = 0;
    int seqNr = 0;
    std::string loaded;
};

class EntityMachine : public zarntest::PeerProcess
{
public:
    EntityMachine(const std::string& broker, uint64_t user)
        : PeerProcess(std::string(ZARN_BINARY_DIR) + "/test_programs/zarn_entity_peer", {"--version", "quorlan 1.0.3"},
                      broker, user)
    {
    }
    Shown Show(uint32_t entity)
    {
        // A machine that does not answer shows nothing, so the wait fails with its output.
        const std::string line = Ask("show " + std::to_string(entity), "show ");
        std::istringstream words(line.size() > 5 ? line.substr(5) : std::string());
        uint32_t value = 0;
        Shown shown;
        words >> value >> shown.owner >> shown.bound >> shown.seqNr >> shown.loaded;
        return shown;
    }
    uint32_t Create(int type, const std::string& prefab)
    {
        const std::string line = Ask("create " + std::to_string(type) + " " + prefab, "created ");
        return uint32_t(std::strtoul(line.c_str() + 8, nullptr, 10));
    }
};

// The client joins the host's game; its ClientID, or -1 when it got none.
int JoinGame(EntityMachine& host, EntityMachine& client)
{
    const std::string lobbyLine = host.Ask("lobby", "lobby ");
    client.Say("start 1 " + lobbyLine.substr(6));
    std::string idLine;
    if (!client.ExpectPrefix("id ", zarntest::PeerProcess::kBound, &idLine))
        return -1;
    return std::atoi(idLine.c_str() + 3);
}

TEST(EntityProcesses, AClientsEntitiesReachTheHostAndGoOrPassToItWhenTheClientIsKilled)
{
    zarntest::BrokerThread broker;
    EntityMachine host(broker.Address(), kEntityFirstUser);
    EntityMachine client(broker.Address(), kEntityFirstUser + 1);
    host.Say("start 0");
    ASSERT_TRUE(host.ExpectPrefix("id 0")) << host.Output();
    const int clientID = JoinGame(host, client);
    ASSERT_GT(clientID, 0) << client.Output();

    const uint32_t hero = client.Create(1, "hero");
    const uint32_t crate = client.Create(5, "crate");
    ASSERT_NE(hero, 0u);
    ASSERT_NE(crate, 0u);
    client.Say("set " + std::to_string(hero) + " 1 2 3");
    client.Say("set " + std::to_string(crate) + " 9");
    ASSERT_TRUE(zarntest::WaitUntil(
        [&] {
            const Shown shown = host.Show(hero);
            return shown.owner == clientID && shown.bound == 1 && shown.loaded == "010203";
        },
        10s))
        << host.Output();
    ASSERT_TRUE(zarntest::WaitUntil([&] { return host.Show(crate).loaded == "09"; }, 10s)) << host.Output();

    // Killed without a word: the host destroys the entity that cannot change hands and takes the other.
    client.Process().Signal(SIGKILL);
    EXPECT_EQ(client.Process().Wait(zarntest::PeerProcess::kBound), 128 + SIGKILL);
    EXPECT_TRUE(zarntest::WaitUntil(
        [&] {
            const Shown gone = host.Show(hero);
            const Shown taken = host.Show(crate);
            return gone.owner == 255 && gone.bound == 0 && taken.owner == 0 && taken.bound == 1 && taken.seqNr == 1;
        },
        20s))
        << host.Output();
}

struct KilledClient
{
    int id = -1;
    uint32_t crate = 0;
};

// The host starts a game; a client (the first user after the host's) joins, makes a hero and a crate set to 9,
// and is killed; the host takes the crate over.
void StartAndKillAClientWithACrate(const std::string& broker, EntityMachine& host, KilledClient& killed)
{
    host.Say("start 0");
    ASSERT_TRUE(host.ExpectPrefix("id 0")) << host.Output();
    EntityMachine first(broker, kEntityFirstUser + 1);
    killed.id = JoinGame(host, first);
    ASSERT_GT(killed.id, 0) << first.Output();
    ASSERT_NE(first.Create(1, "hero"), 0u);
    const uint32_t crate = first.Create(5, "crate");
    killed.crate = crate;
    first.Say("set " + std::to_string(crate) + " 9");
    ASSERT_TRUE(zarntest::WaitUntil([&] { return host.Show(crate).loaded == "09"; }, 10s)) << host.Output();
    first.Process().Signal(SIGKILL);
    EXPECT_EQ(first.Process().Wait(zarntest::PeerProcess::kBound), 128 + SIGKILL);
    ASSERT_TRUE(zarntest::WaitUntil([&] { return host.Show(crate).owner == 0; }, 20s)) << host.Output();
}

// A client is killed and the next player to join gets its ClientID while the host still holds the crate it took
// over: what the new process makes, which counts its indexes afresh, is its own on the host too, not the old crate.
TEST(EntityProcesses, ANewClientUnderAFreedClientIDMakesNewEntitiesBesideTheOnesTheHostTookOver)
{
    zarntest::BrokerThread broker;
    EntityMachine host(broker.Address(), kEntityFirstUser);
    KilledClient killed;
    ASSERT_NO_FATAL_FAILURE(StartAndKillAClientWithACrate(broker.Address(), host, killed));
    const int oldID = killed.id;
    const uint32_t oldCrate = killed.crate;

    EntityMachine again(broker.Address(), kEntityFirstUser + 2);
    ASSERT_EQ(JoinGame(host, again), oldID) << again.Output();
    ASSERT_NE(again.Create(1, "hero"), 0u);
    const uint32_t crate = again.Create(5, "crate");
    ASSERT_NE(crate, 0u);
    EXPECT_NE(crate, oldCrate);
    again.Say("set " + std::to_string(crate) + " 7");
    EXPECT_TRUE(zarntest::WaitUntil(
        [&] {
            const Shown mine = again.Show(crate);
            const Shown seen = host.Show(crate);
            return mine.owner == oldID && seen.owner == oldID && seen.bound == 1 && seen.loaded == "07";
        },
        10s))
        << host.Output() << again.Output();
    const Shown kept = host.Show(oldCrate);
    EXPECT_EQ(kept.owner, 0);
    EXPECT_EQ(kept.loaded, "09");
}

// A player whose game was killed starts it again under their own Steam user: the host has let the dead process go,
// so the new one joins as that player at once, rather than being kept out by what was left of the old one.
TEST(EntityProcesses, AKilledClientStartedAgainUnderItsOwnUserRejoinsTheHost)
{
    zarntest::BrokerThread broker;
    EntityMachine host(broker.Address(), kEntityFirstUser);
    KilledClient killed;
    ASSERT_NO_FATAL_FAILURE(StartAndKillAClientWithACrate(broker.Address(), host, killed));

    EntityMachine again(broker.Address(), kEntityFirstUser + 1);
    const int id = JoinGame(host, again);
    ASSERT_GT(id, 0) << again.Output() << host.Output();
    const uint32_t hero = again.Create(1, "hero");
    again.Say("set " + std::to_string(hero) + " 4");
    EXPECT_TRUE(zarntest::WaitUntil([&] { return host.Show(hero).owner == id && host.Show(hero).loaded == "04"; }, 10s))
        << host.Output() << again.Output();
}

} // namespace
