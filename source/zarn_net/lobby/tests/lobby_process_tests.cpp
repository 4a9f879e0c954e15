// Lobbies of machines that are processes, each with its own HOME and Steam user, through the test's broker and,
// for join codes, the test's HTTP server standing in for the join-code service: a host and two guests with the
// host's text, kick messages that count and those that do not, the banned list after a kick; a guest of another
// version; a host that goes; join codes the service resolves, or does not.

#include "support/broker_thread.h"
#include "support/local_http_server.h"
#include "support/peer_process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace
{

using namespace std::chrono_literals;

constexpr uint64_t kHostUser = 76561197960287930ull;
constexpr uint64_t kGuestUser = 76561197960287931ull;
constexpr uint64_t kOtherGuestUser = 76561197960287932ull;
constexpr const char* kLobbyVersion = "quorlan 1.0.3";

class LobbyMachine : public zarntest::PeerProcess
{
public:
    LobbyMachine(const std::string& broker, uint64_t user, const std::string& version = kLobbyVersion,
                 std::map<std::string, std::string> environment = {})
        : PeerProcess(std::string(ZARN_BINARY_DIR) + "/test_programs/zarn_lobby_peer", {"--version", version}, broker,
                      user, std::move(environment))
    {
    }
    // Hosts a lobby of the game type and tells its id.
    uint64_t Host(int gameType = 0)
    {
        Say("start " + std::to_string(gameType));
        EXPECT_TRUE(Expect("event LobbyConnected")) << Output();
        const std::string line = Ask("lobby", "lobby ");
        return std::strtoull(line.c_str() + 6, nullptr, 10);
    }
    void JoinByInvite(uint64_t lobby) { Say("start 1 " + std::to_string(lobby)); }
};

std::string KickMessageHex(uint64_t recipient)
{
    const std::string text = "steamid:" + std::to_string(recipient);
    char hex[8];
    std::string message = "4D55524500";
    std::snprintf(hex, sizeof(hex), "%02X", unsigned(text.size()));
    message += hex;
    for (const char c : text)
    {
        std::snprintf(hex, sizeof(hex), "%02X", unsigned(uint8_t(c)));
        message += hex;
    }
    return message;
}

std::string HostText(uint64_t id)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%" PRIx64, id);
    return text;
}

TEST(LobbyProcesses, AHostItsGuestsAndWhatAKickDoes)
{
    zarntest::BrokerThread broker;
    LobbyMachine host(broker.Address(), kHostUser);
    LobbyMachine guest(broker.Address(), kGuestUser);
    LobbyMachine other(broker.Address(), kOtherGuestUser);
    host.Say("preload 250");
    const uint64_t lobby = host.Host();
    ASSERT_NE(lobby, 0u);
    guest.JoinByInvite(lobby);
    other.JoinByInvite(lobby);
    ASSERT_TRUE(guest.Expect("event LobbyConnected")) << guest.Output();
    ASSERT_TRUE(other.Expect("event LobbyConnected")) << other.Output();
    EXPECT_EQ(guest.Ask("getvar host", "var host"), "var host " + HostText(kHostUser)) << "lower-case hexadecimal";

    // A kick from a member that is not the host, and a message of five bytes from the host, change nothing.
    guest.Say("chat " + KickMessageHex(kOtherGuestUser));
    EXPECT_TRUE(other.Expect("log [zarn_net] Lobby Chat Message is not from the host. Ignoring.")) << other.Output();
    host.Say("chat 4D55524500");
    EXPECT_TRUE(other.Expect("log [zarn_net] Lobby Chat Message is too small to be valid. Ignoring."))
        << other.Output();
    EXPECT_TRUE(guest.Expect("log [zarn_net] Lobby Chat Message is too small to be valid. Ignoring."));

    host.Say("kick " + std::to_string(kOtherGuestUser));
    ASSERT_TRUE(other.Expect("log [zarn_net] The host kicked us out of the game.")) << other.Output();
    EXPECT_TRUE(other.Expect("event Error 14"));
    EXPECT_TRUE(guest.Expect("log [zarn_net] Lobby Chat Message: Kick message is not for me. Ignoring."));
    EXPECT_TRUE(host.Expect("log [zarn_net] Lobby Chat Message: Ignoring kick message, as this is the host."));
    EXPECT_TRUE(host.ExpectPrefix("event LobbyMemberDisconnected")) << host.Output();
    host.Say("kick " + std::to_string(kOtherGuestUser));
    EXPECT_EQ(host.Ask("banned", "banned "), "banned 200 200 steamid:" + std::to_string(kOtherGuestUser));
}

TEST(LobbyProcesses, AGuestOfAnotherVersionLeavesAndAHostThatGoesEndsTheGame)
{
    zarntest::BrokerThread broker;
    LobbyMachine host(broker.Address(), kHostUser);
    LobbyMachine stranger(broker.Address(), kGuestUser, "quorlan 1.0.4");
    LobbyMachine guest(broker.Address(), kOtherGuestUser);
    const uint64_t lobby = host.Host();
    stranger.JoinByInvite(lobby);
    // Events are told after the update that logged the way out.
    ASSERT_TRUE(stranger.Expect("log [zarn_net] Different game version! Leaving lobby.")) << stranger.Output();
    EXPECT_TRUE(stranger.Expect("log [zarn_net] Quorlan: State = Offline")) << stranger.Output();
    EXPECT_TRUE(stranger.Expect("event Error 4")) << stranger.Output();

    guest.JoinByInvite(lobby);
    ASSERT_TRUE(guest.Expect("event LobbyConnected")) << guest.Output();
    // The host's process dies without a word.
    host.Process().Signal(SIGKILL);
    EXPECT_EQ(host.Process().Wait(zarntest::PeerProcess::kBound), 128 + SIGKILL);
    ASSERT_TRUE(guest.Expect("event Error 8")) << guest.Output();
    EXPECT_TRUE(guest.Expect("event LobbyDisconnected"));
}

TEST(LobbyProcesses, JoinCodesAsTheServiceResolvesThem)
{
    zarntest::BrokerThread broker;
    zarntest::LocalHttpServer service;
    service.Reply("/login/LoginViaSteam", 200, R"({"Error":false,"UserID":"u","Token":"secret-token","AnalyticsJWT":"j"})");
    service.Reply("/create", 200, R"({"Code":"AB12C"})");
    const std::map<std::string, std::string> online = {{"ZARN_TEST_ONLINE_URL", service.BaseUrl()}};
    LobbyMachine host(broker.Address(), kHostUser, kLobbyVersion, online);
    LobbyMachine guest(broker.Address(), kGuestUser, kLobbyVersion, online);
    for (LobbyMachine* machine : {&host, &guest})
        ASSERT_TRUE(zarntest::WaitUntil([&] { return machine->Ask("online", "online ") == "online 1"; }, 10s));
    // The service's answer may come before or after the lobby's events are told.
    host.Say("start 4");
    ASSERT_TRUE(host.Expect("log RequestJoinCode SUCCESS. JoinCode = <hidden>")) << host.Output();
    const uint64_t lobby = std::strtoull(host.Ask("lobby", "lobby ").c_str() + 6, nullptr, 10);
    ASSERT_NE(lobby, 0u);

    const struct
    {
        const char* answer;
        const char* error;
    } refusals[] = {
        {R"({"ErrorCode":"E_NOT_FOUND"})", "event Error 5"},
        {R"({"SteamID":"no identity"})", "event Error 5"},
        {R"({"SteamID":"steamid:109775240918253569","PlayerSlotsRemaining":0})", "event Error 20"},
    };
    for (const auto& refusal : refusals)
    {
        service.Reply("/lookup/code", 200, refusal.answer);
        guest.Say("start 5 AB12C");
        EXPECT_TRUE(guest.Expect(refusal.error)) << refusal.answer << "\n" << guest.Output();
    }
    service.Reply("/lookup/code", 200, "{\"SteamID\":\"steamid:" + std::to_string(lobby) + "\",\"PlayerSlotsRemaining\":3}");
    guest.Say("start 5 AB12C");
    ASSERT_TRUE(guest.Expect("event LobbyConnected")) << guest.Output();
    EXPECT_TRUE(host.Expect("event LobbyMemberConnected"));

    // The host keeps its code alive: the first keep-alive once a minute has passed.
    EXPECT_TRUE(service.Requests("/keepalive").empty());
    host.Say("advance 61");
    EXPECT_TRUE(zarntest::WaitUntil([&] { return !service.Requests("/keepalive").empty(); }, 10s));
}

} // namespace
