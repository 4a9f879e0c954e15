// Two machines as processes, each with its own HOME, Steam user and scripts, the broker the test's own on a free
// port: a player started with "+connect_lobby <lobby>" lands in that lobby's game once the scripts are ready for
// the invitation, and both machines' statistics texts show the game.

#include "support/broker_thread.h"
#include "support/peer_process.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// The tests add 0, 1, 10 and 11 to this base so that each machine has its own user. The second
// test's expected names follow the last two digits: base + 10 ends in 40 and is looked for as
// player40, base + 11 as player41. Changing the base or those offsets means changing the expected
// texts too.
constexpr uint64_t kFirstInvitedUser = 76561197960290930ull;

// ready and asked are globals so that a test can read and set them from outside with a lua
// command. The invitation is refused as long as ready is false, and each refusal still raises
// asked. DisplayError turns a script failure into an output line that the first test searches for
// at its end.
const char* kInvitedScripts = R"lua(
Updaters = { WallUpdate = function() end, Update = function() end }
function Start() end
function PostPhysicsWallUpdate() end
function PostUpdate() end
function CameraUpdate() end
function NetworkSerialize() end
function NetworkDeserialize() end
function DisplayError(text) say("script error " .. text) end
ready = false
asked = 0
function IsReadyForInvite() asked = asked + 1 return ready end
function JoiningInvite() say("joining") end
)lua";

class InvitedMachine : public zarntest::PeerProcess
{
public:
    InvitedMachine(const std::string& broker, uint64_t user, const std::string& data,
                   const std::vector<std::string>& extra = {})
        : PeerProcess(std::string(ZARN_BINARY_DIR) + "/test_programs/zarn_room_peer", Args(data, extra), broker, user)
    {
    }
    // The reply keeps its "lua " prefix, so expected values are written as "lua true", and
    // substr(4) is needed to get the bare value.
    std::string Lua(const std::string& chunk) { return Ask("lua " + chunk, "lua "); }

private:
    // Static because it runs while the base class is still being constructed, before this object
    // exists.
    static std::vector<std::string> Args(const std::string& data, const std::vector<std::string>& extra)
    {
        std::vector<std::string> args{"--data", data};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
};

TEST(NetworkInviteProcesses, ALaunchInvitationWaitsForTheScriptsAndThenJoinsTheLobby)
{
    zarntest::TempDir data;
    data.Write("scripts/main.lua", kInvitedScripts);
    zarntest::BrokerThread broker;
    InvitedMachine host(broker.Address(), kFirstInvitedUser, data.Str());
    host.Say("start 0");
    ASSERT_TRUE(host.ExpectPrefix("event LobbyConnected")) << host.Output();
    const std::string lobbyLine = host.Ask("lobby", "lobby ");
    // The offset 6 skips "lobby ". strtoull returns 0 when no digits follow, which the next
    // assertion rejects.
    const uint64_t lobby = std::strtoull(lobbyLine.c_str() + 6, nullptr, 10);
    ASSERT_NE(lobby, 0u) << host.Output();

    InvitedMachine invited(broker.Address(), kFirstInvitedUser + 1, data.Str(),
                           {"--launch", "+connect_lobby " + std::to_string(lobby)});
    // Three refused questions prove that the invitation has arrived and is being held back.
    // Without this wait, the check that the machine is not in a game could pass merely because it
    // was asked too early.
    ASSERT_TRUE(zarntest::WaitUntil([&] { return invited.Lua("return asked > 2") == "lua true"; },
                                    zarntest::PeerProcess::kBound))
        << invited.Output();
    EXPECT_EQ(invited.Lua("return TheNet:IsInGame()"), "lua false") << "the invitation waits for the scripts";

    invited.Say("lua ready = true");
    ASSERT_TRUE(invited.Expect("joining")) << invited.Output();
    ASSERT_TRUE(invited.ExpectPrefix("event ClientAdded")) << invited.Output();
    // Several Lua results come back in one line joined by "|": in a game, not its host, and not a
    // local game.
    EXPECT_EQ(invited.Lua("return TheNet:IsInGame(), TheNet:IsHost(), TheNet:IsGameTypeLocal()"),
              "lua true|false|false");
    EXPECT_TRUE(host.ExpectPrefix("event ClientAdded")) << host.Output();
    EXPECT_EQ(invited.Output().find("script error"), std::string::npos) << invited.Output();
    EXPECT_EQ(host.Output().find("script error"), std::string::npos) << host.Output();
}

TEST(NetworkInviteProcesses, TheStatisticsTextOfBothMachinesShowsTheGame)
{
    zarntest::TempDir data;
    data.Write("scripts/main.lua", kInvitedScripts);
    zarntest::BrokerThread broker;
    InvitedMachine host(broker.Address(), kFirstInvitedUser + 10, data.Str());
    InvitedMachine client(broker.Address(), kFirstInvitedUser + 11, data.Str());
    // gsub returns the text and a replacement count; the outer parentheses keep only the text.
    // Newlines become "/", so the whole text fits one reply line.
    const char* text = "return (TheNet:GetNetworkDebugInfo():gsub('\\n', '/'))";
    EXPECT_EQ(host.Lua(text), "lua Net Stats: OFFLINE/Last Error: OK/Network Version String: " +
                                  host.Lua("return TheNet:GetNetworkVersionString()").substr(4) + "/");
    host.Say("start 0");
    ASSERT_TRUE(host.ExpectPrefix("event LobbyConnected")) << host.Output();
    const std::string lobbyLine = host.Ask("lobby", "lobby ");
    client.Say("start 1 " + lobbyLine.substr(6));
    ASSERT_TRUE(client.ExpectPrefix("event ClientAdded")) << client.Output();

    std::string hostText;
    // The text is polled because the second client and its RTT appear some time after the join.
    // hostText lives outside the lambda so that the checks below examine the very text that ended
    // the wait.
    ASSERT_TRUE(zarntest::WaitUntil(
        [&] {
            hostText = host.Lua(text);
            return hostText.find(" 2 clients/") != std::string::npos && hostText.find("| RTT:") != std::string::npos;
        },
        zarntest::PeerProcess::kBound))
        << hostText;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(hostText.rfind("lua Net Stats: ONLINE (PlayWithFriends) 2 clients/Last Error: OK/", 0), 0u) << hostText;
    EXPECT_NE(hostText.find("/CLIENTS/0: player40 | LOCAL/1: player41 | RTT:"), std::string::npos) << hostText;
    EXPECT_NE(hostText.find("/PLAYERS/"), std::string::npos) << hostText;
    std::string clientText;
    // The client's view is the mirror image: here entry 1, player41, is the LOCAL one.
    ASSERT_TRUE(zarntest::WaitUntil(
        [&] {
            clientText = client.Lua(text);
            return clientText.find("1: player41 | LOCAL/") != std::string::npos;
        },
        zarntest::PeerProcess::kBound))
        << clientText;
    EXPECT_NE(clientText.find("lua Net Stats: ONLINE (Invite) 2 clients/"), std::string::npos) << clientText;
}

} // namespace
