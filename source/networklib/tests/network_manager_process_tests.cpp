// Network games of the network manager as processes, each with its own HOME and Steam user, the broker the
// test's own on a free port: a client that ends its game tells its scripts nothing, a client whose host is
// killed tells them exactly once; a player's progression changed on one machine is seen, and heard by the
// scripts, on the other; a client's town prop goes through the host; a kicked client is told so and its ban
// outlives the host's restart.

#include "support/broker_thread.h"
#include "support/peer_process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace
{

using namespace std::chrono_literals;

constexpr uint64_t kFirstManagerUser = 76561197960288930ull;

class ManagerMachine : public zarntest::PeerProcess
{
public:
    ManagerMachine(const std::string& broker, uint64_t user, std::map<std::string, std::string> environment = {})
        : PeerProcess(std::string(ZARN_BINARY_DIR) + "/test_programs/zarn_network_manager_peer", {}, broker, user,
                      std::move(environment))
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
    std::string Me()
    {
        const std::string line = Ask("me", "me ");
        return line.size() > 3 ? line.substr(3) : std::string();
    }
    // Runs the code in the machine's scripts and waits until it ran.
    void Lua(const std::string& code)
    {
        Say("lua " + code);
        EXPECT_TRUE(Expect("done lua")) << Output();
    }
    // The first line the code prints.
    std::string LuaAnswer(const std::string& code)
    {
        std::string line;
        Say("lua print('answer', " + code + ")");
        EXPECT_TRUE(ExpectPrefix("answer", kBound, &line)) << Output();
        return line;
    }
    bool WaitForCount(const std::string& text, size_t count)
    {
        return zarntest::WaitUntil([&] { return Count(text) >= count; }, kBound);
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

TEST(NetworkManagerProcesses, AHostUnlockReachesTheClientAndACosmeticStaysHome)
{
    zarntest::BrokerThread broker;
    ManagerMachine host(broker.Address(), kFirstManagerUser + 10);
    ManagerMachine client(broker.Address(), kFirstManagerUser + 11);
    const uint64_t lobby = host.Host();
    ASSERT_NE(lobby, 0u);
    host.Say("addplayer 0");
    client.Join(lobby);
    // The client asks the host for its player once it reaches the host.
    ASSERT_TRUE(client.WaitForCount("event ClientAdded", 2)) << client.Output();
    client.Say("addplayer 0");
    ASSERT_TRUE(host.WaitForCount("event PlayerAdded", 2)) << host.Output();
    ASSERT_TRUE(client.WaitForCount("event PlayerAdded", 2)) << client.Output();
    const std::string hostPlayer = host.Me();
    const std::string clientPlayer = client.Me();
    ASSERT_NE(hostPlayer, "none");
    ASSERT_NE(clientPlayer, "none");
    ASSERT_NE(hostPlayer, clientPlayer);

    // The unlocks flag (1) on both machines, from the network only on the client.
    host.Lua("ThePlayerData:SetIsUnlocked(" + hostPlayer + ", 'POWER', 'dash', true)");
    ASSERT_TRUE(client.WaitForCount("playerdata " + hostPlayer + " true 1", 1)) << client.Output();
    EXPECT_EQ(host.Count("playerdata " + hostPlayer + " false 1"), 1u) << host.Output();
    EXPECT_EQ(client.LuaAnswer("ThePlayerData:IsUnlocked(" + hostPlayer + ", 'POWER', 'dash'),"
                               " ThePlayerData:IsValid(" + hostPlayer + ")"),
              "answer\ttrue\ttrue");

    // A cosmetic alone sends nothing and calls nothing; the world unlock after it marks when it would have
    // arrived.
    host.Lua("ThePlayerData:SetCosmeticIsUnlocked(" + hostPlayer + ", 'HAT', 'crown', true)"
             " TheWorldData:SetIsUnlocked('FLAG', 'gate', true)");
    ASSERT_TRUE(client.WaitForCount("worlddata true", 1)) << client.Output();
    EXPECT_EQ(client.LuaAnswer("TheWorldData:IsUnlocked('FLAG', 'gate'),"
                               " ThePlayerData:IsCosmeticUnlocked(" + hostPlayer + ", 'HAT', 'crown')"),
              "answer\ttrue\tfalse");
    EXPECT_EQ(host.LuaAnswer("ThePlayerData:IsCosmeticUnlocked(" + hostPlayer + ", 'HAT', 'crown')"), "answer\ttrue");

    // The client's own player goes the other way; the host's copy cannot be changed there.
    client.Lua("ThePlayerData:SetHeartLevel(" + clientPlayer + ", 'bog', 2, 7)"
               " ThePlayerData:SetIsUnlocked(" + hostPlayer + ", 'POWER', 'blink', true)");
    ASSERT_TRUE(host.WaitForCount("playerdata " + clientPlayer + " true 8", 1)) << host.Output();
    EXPECT_EQ(host.LuaAnswer("ThePlayerData:GetHeartLevel(" + clientPlayer + ", 'bog', 2),"
                             " ThePlayerData:IsUnlocked(" + hostPlayer + ", 'POWER', 'blink')"),
              "answer\t7\tfalse");

    // One send, one receive. Before the owner sent anything the player's data is empty, which reads as a
    // failure (flags 0) when it arrives.
    EXPECT_EQ(host.Count("playerdata " + hostPlayer), 1u) << host.Output();
    EXPECT_EQ(client.Count("playerdata " + hostPlayer + " true ") - client.Count("playerdata " + hostPlayer + " true 0"),
              1u)
        << client.Output();
    EXPECT_EQ(host.Count("luaerror") + client.Count("luaerror"), 0u) << host.Output();
}

TEST(NetworkManagerProcesses, AKickedClientIsToldAndItsBanOutlivesTheHostsRestart)
{
    zarntest::BrokerThread broker;
    zarntest::TempDir hostHome;
    const std::map<std::string, std::string> hostEnvironment{{"HOME", hostHome.Str()}};
    auto host = std::make_unique<ManagerMachine>(broker.Address(), kFirstManagerUser + 20, hostEnvironment);
    ManagerMachine client(broker.Address(), kFirstManagerUser + 21);
    uint64_t lobby = host->Host();
    ASSERT_NE(lobby, 0u);
    client.Join(lobby);
    ASSERT_TRUE(client.WaitForCount("event ClientAdded", 2)) << client.Output();

    // A prop through the host: refused without the privilege, and without asking the host's scripts; placed
    // with it.
    client.Say("addplayer 0");
    ASSERT_TRUE(client.WaitForCount("event PlayerAdded", 1)) << client.Output();
    const std::string player = client.Me();
    client.Lua("TheNet:RequestPlaceTownProp(" + player + ", 'bench', 1, 2, false, 1)");
    ASSERT_TRUE(client.ExpectPrefix("placed bench 0")) << client.Output();
    host->Lua("TheNet:SetTownPropEditPrivilegeByClientID(1, 1)");
    ASSERT_TRUE(zarntest::WaitUntil([&] { return client.LuaAnswer("TheNet:CanPlaceTownProp()") == "answer\ttrue"; },
                                    zarntest::PeerProcess::kBound))
        << client.Output();
    client.Lua("TheNet:RequestPlaceTownProp(" + player + ", 'bench', 1, 2, false, 1)");
    ASSERT_TRUE(client.ExpectPrefix("placed bench 5")) << client.Output();
    EXPECT_EQ(host->Count("place? bench"), 1u) << host->Output();

    // The host cannot kick itself; the client cannot kick anyone.
    client.Lua("TheNet:KickClient(0)");
    host->Lua("TheNet:KickClient(0)");
    EXPECT_EQ(host->Count("Kicking Client"), 0u);
    host->Lua("TheNet:KickClient(1)");
    EXPECT_EQ(host->Count("Kicking Client 1 out of the game."), 1u) << host->Output();
    ASSERT_TRUE(client.ExpectPrefix("disconnect ", 25s)) << client.Output();
    EXPECT_EQ(client.Count("disconnect Kicked"), 1u) << client.Output();
    EXPECT_EQ(host->LuaAnswer("#TheNet:GetBlackList()"), "answer\t1");

    // The host starts again from its HOME: the stored ban list keeps the client out of the new lobby.
    host->Say("quit");
    EXPECT_EQ(host->Process().Wait(zarntest::PeerProcess::kBound), 0);
    EXPECT_TRUE(std::filesystem::exists(hostHome.Path() / "saves" / "network_banlist"));
    host = std::make_unique<ManagerMachine>(broker.Address(), kFirstManagerUser + 20, hostEnvironment);
    lobby = host->Host();
    ASSERT_NE(lobby, 0u);
    EXPECT_EQ(host->LuaAnswer("#TheNet:GetBlackList()"), "answer\t1");
    client.Say("start 1 " + std::to_string(lobby));
    // The banned machine is sent away as kicked, and the host never counts it in.
    ASSERT_TRUE(client.WaitForCount("disconnect ", 2)) << client.Output();
    EXPECT_EQ(client.Count("disconnect Kicked"), 2u) << client.Output();
    EXPECT_EQ(host->Count("event ClientAdded"), 1u) << host->Output();
}

} // namespace
