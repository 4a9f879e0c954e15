// The lobby join-code service against the local HTTP server: request bodies, answers read defensively, one
// pending request of a kind, refused requests, cleared callbacks.

#include "mureonline/lobby_service.h"
#include "online_test_support.h"
#include "zarn_net/common/net_logger.h"

#include <jansson.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace
{

using onlinetest::OnlineTest;

// Exercises the lobby service with a logged-in online client and a scripted local server. The
// fixture logs in first, with the answer below, because the service sends nothing without the
// token it supplies. A request then goes out through the client, and its callback runs while
// frames are pumped, so the tests wait in PumpUntil and keep what arrives in local variables. The
// logger gathers every line the service writes, which lets the tests also prove that tokens, join
// codes and the host of a failed answer stay out of the log. Several tests count the owners of a
// shared pointer to show that refused callbacks are destroyed.
const std::string kLoginAnswer = R"({"Error":false,"UserID":"u","Token":"secret-token","AnalyticsJWT":"j"})";

// Puts "v:" before super-verbose lines and "l:" before those of other levels, so that an expected
// text can also state how the line was logged.
class LobbyLogger : public NetLogger
{
protected:
    void Write(NetLogLevel level, const char* text) override
    {
        lines.push_back((level == NetLogLevel::SuperVerbose ? std::string("v:") : std::string("l:")) + text);
    }

public:
    // Searches for a part of a line. The list is never emptied during a test, so a negative check
    // covers everything logged so far.
    bool Mentions(const std::string& text) const
    {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> lines;
};

struct JoinAnswer
{
    JoinCodeResult result = JoinCodeResult::Success;
    IPEndpoint host;
    std::string code;
};

class LobbyServiceTest : public OnlineTest
{
protected:
    // The order matters: the addresses and the login answer have to be in place before the client
    // is made, since its login uses them, and the service gets the client only once the token is
    // there.
    void SetUp() override
    {
        OnlineTest::SetUp();
        SetService("lobby_service", mServer.BaseUrl());
        mServer.Reply("/login/LoginViaSteam", 200, kLoginAnswer);
        StartSteam("0AFF");
        MakeClient(std::make_unique<SteamDistributionPlatform>());
        ASSERT_TRUE(PumpUntil([this] { return mClient->IsLoggedIn(); }));
        mLogger = std::make_shared<LobbyLogger>();
        mService = std::make_unique<LobbyService>(mLogger);
        mService->SetOnlineClient(mClient.get());
        // The service's request lines are super-verbose ones.
        zarn::EnableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork);
    }
    // The service holds a plain pointer to the client, so it goes first, while the client still
    // exists.
    void TearDown() override
    {
        zarn::DisableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork);
        mService.reset();
        OnlineTest::TearDown();
    }

    // Parses the newest request sent to path. The caller owns the result and must release it with
    // json_decref; null means that no request came or that its body is not JSON.
    json_t* LastBody(const std::string& path)
    {
        const auto requests = mServer.Requests(path);
        if (requests.empty())
            return nullptr;
        json_error_t error;
        return json_loads(requests.back().body.c_str(), 0, &error);
    }

    // Performs one whole create request against the given reply. The callback writes into a local
    // variable, so the pumping has to come before the return; an empty result means that no
    // callback came in time.
    std::optional<JoinAnswer> Create(const std::string& reply, int status = 200)
    {
        mServer.Reply("/create", status, reply);
        std::optional<JoinAnswer> answer;
        mService->RequestJoinCode(IPEndpoint::FromSteamID(76561197960287930ull), "Lobby", 3, 2, 0x1234, {"g1"},
                                  [&](JoinCodeResult result, const IPEndpoint& host, const std::string& code) {
                                      answer = JoinAnswer{result, host, code};
                                  });
        PumpUntil([&] { return answer.has_value(); });
        return answer;
    }
    // The counterpart of Create for looking up a code, which is always AB12C here.
    std::optional<JoinAnswer> Resolve(const std::string& reply, int status = 200)
    {
        mServer.Reply("/lookup/code", status, reply);
        std::optional<JoinAnswer> answer;
        mService->RequestResolveJoinCode("AB12C", [&](JoinCodeResult result, const IPEndpoint& host,
                                                      const std::string& code) { answer = JoinAnswer{result, host, code}; });
        PumpUntil([&] { return answer.has_value(); });
        return answer;
    }

    std::shared_ptr<LobbyLogger> mLogger;
    std::unique_ptr<LobbyService> mService;
};

TEST_F(LobbyServiceTest, CreateSendsTheLobbyAndFiftyGroupIds)
{
    std::vector<std::string> groups;
    // One more than the 50 ids a request may carry, so the last one, g50, has to be cut off.
    for (int i = 0; i < 51; ++i)
        groups.push_back("g" + std::to_string(i));
    mServer.Reply("/create", 200, R"({"Code":"AB12C"})");
    std::optional<JoinAnswer> answer;
    mService->RequestJoinCode(IPEndpoint::FromSteamID(76561197960287930ull), "My lobby", 3, 2, 0xab, groups,
                              [&](JoinCodeResult result, const IPEndpoint& host, const std::string& code) {
                                  answer = JoinAnswer{result, host, code};
                              });
    ASSERT_TRUE(PumpUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->result, JoinCodeResult::Success);
    EXPECT_EQ(answer->code, "AB12C");
    // The callback gets back the host that was passed in; the reply contains only the code.
    EXPECT_EQ(answer->host.ToString(), "steamid:76561197960287930");

    const auto requests = mServer.Requests("/create");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
    json_t* body = LastBody("/create");
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(json_string_value(json_object_get(body, "Token")), "secret-token");
    EXPECT_STREQ(json_string_value(json_object_get(body, "SteamIdentity")), "steamid:76561197960287930");
    EXPECT_STREQ(json_string_value(json_object_get(body, "LobbyName")), "My lobby");
    EXPECT_EQ(json_integer_value(json_object_get(body, "PlayerSlotsRemaining")), 3);
    EXPECT_EQ(json_integer_value(json_object_get(body, "Progression")), 2);
    json_t* ids = json_object_get(body, "SteamGroupIDs");
    ASSERT_EQ(json_array_size(ids), 50u);
    // Each group id goes out behind the number 0xab written as eight hexadecimal digits, so g0
    // becomes 000000abg0.
    EXPECT_STREQ(json_string_value(json_array_get(ids, 0)), "000000abg0");
    EXPECT_STREQ(json_string_value(json_array_get(ids, 49)), "000000abg49");
    json_decref(body);
    EXPECT_TRUE(mLogger->Mentions("v:[zarn_net] Sending RequestJoinCode message."));
    EXPECT_FALSE(mLogger->Mentions("secret-token"));
}

TEST_F(LobbyServiceTest, CreateAnswers)
{
    // A known ErrorCode decides the result and discards the code, while an unknown or non-text one
    // is ignored and the code is still used. A code in lower case or of another type leaves the
    // result at Success with an empty code. A reply that is not an object, not JSON or not valid
    // UTF-8 fails the request.
    const struct
    {
        int status;
        const char* reply;
        JoinCodeResult result;
        const char* code;
    } cases[] = {
        {200, R"({"Code":"AB12C"})", JoinCodeResult::Success, "AB12C"},
        {200, R"({"Code":"ab12c"})", JoinCodeResult::Success, ""},
        {200, R"({"Code":5})", JoinCodeResult::Success, ""},
        {200, R"({"ErrorCode":"E_NOT_FOUND","Code":"AB12C"})", JoinCodeResult::NotFound, ""},
        {200, R"({"ErrorCode":"E_MISSING_FIELD"})", JoinCodeResult::MissingField, ""},
        {200, R"({"ErrorCode":"E_INVALID_TOKENTYPE"})", JoinCodeResult::InvalidTokenType, ""},
        {200, R"({"ErrorCode":"E_INVALID_STEAMID"})", JoinCodeResult::InvalidSteamID, ""},
        {200, R"({"ErrorCode":"E_SOMETHING","Code":"ZZ999"})", JoinCodeResult::Success, "ZZ999"},
        {200, R"({"ErrorCode":7,"Code":"ZZ999"})", JoinCodeResult::Success, "ZZ999"},
        {200, R"(["AB12C"])", JoinCodeResult::RequestFailed, ""},
        {200, "not json", JoinCodeResult::RequestFailed, ""},
        {200, "{\"Code\":\"\xff\xfe\"}", JoinCodeResult::RequestFailed, ""},
        // Only a 200 answer counts.
        {201, R"({"Code":"AB12C"})", JoinCodeResult::RequestFailed, ""},
        {500, R"({"Code":"AB12C"})", JoinCodeResult::RequestFailed, ""},
    };
    for (const auto& c : cases)
    {
        // All rows use the same service, so each answer also shows that the row before it freed
        // the slot for pending requests.
        const auto answer = Create(c.reply, c.status);
        ASSERT_TRUE(answer.has_value()) << c.reply;
        EXPECT_EQ(answer->result, c.result) << c.status << " " << c.reply;
        EXPECT_EQ(answer->code, c.code) << c.reply;
    }
    EXPECT_TRUE(mLogger->Mentions("l:RequestJoinCodeComplete FAILED. ResponseCode: 500."));
    // The answers are logged with their codes masked: whoever reads a code can join its game.
    EXPECT_TRUE(mLogger->Mentions(R"(Response: {"Code":"*****"})"));
    EXPECT_FALSE(mLogger->Mentions(R"("Code":"AB12C")"));
    EXPECT_FALSE(mLogger->Mentions("ZZ999"));
}

TEST_F(LobbyServiceTest, ResolveAnswers)
{
    // The host may come under either of two names. Zero free slots means a full lobby and
    // withholds the host, a missing count is accepted, and a count of the wrong type fails the
    // request. A reply without any identity is still a Success, but with an invalid host, so a
    // caller has to check the host as well as the result.
    const struct
    {
        const char* reply;
        JoinCodeResult result;
        // The host's identity text; "invalid" is that of no host.
        const char* host;
    } cases[] = {
        {R"({"SteamIdentity":"steamid:76561197960287931","PlayerSlotsRemaining":2})", JoinCodeResult::Success,
         "steamid:76561197960287931"},
        {R"({"SteamID":"steamid:76561197960287932"})", JoinCodeResult::Success, "steamid:76561197960287932"},
        {R"({"SteamIdentity":"steamid:76561197960287931","PlayerSlotsRemaining":0})", JoinCodeResult::LobbyFull,
         "invalid"},
        {R"({"SteamIdentity":"nobody"})", JoinCodeResult::InvalidIdentity, "invalid"},
        {R"({"SteamIdentity":17})", JoinCodeResult::InvalidIdentity, "invalid"},
        {R"({"SteamIdentity":"steamid:76561197960287931","PlayerSlotsRemaining":"2"})", JoinCodeResult::RequestFailed,
         "invalid"},
        {R"({})", JoinCodeResult::Success, "invalid"},
        {R"({"ErrorCode":"E_NOT_FOUND"})", JoinCodeResult::NotFound, "invalid"},
        {"17", JoinCodeResult::RequestFailed, "invalid"},
    };
    for (const auto& c : cases)
    {
        const auto answer = Resolve(c.reply);
        ASSERT_TRUE(answer.has_value()) << c.reply;
        EXPECT_EQ(answer->result, c.result) << c.reply;
        EXPECT_EQ(answer->host.ToString(), c.host) << c.reply;
        // None of these replies contains a code: the callback gets the one that was asked for, on
        // failures too.
        EXPECT_EQ(answer->code, "AB12C") << c.reply;
    }
    json_t* body = LastBody("/lookup/code");
    // The last row's request is still the newest one, so its body is read here.
    EXPECT_STREQ(json_string_value(json_object_get(body, "Code")), "AB12C");
    json_decref(body);

    // A failed answer is logged without the lobby's host or the code it names.
    const auto failed = Resolve(R"({"SteamID":"steamid:76561197960287933","Code":"AB12C","ErrorCode":"E_BUSY"})", 503);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->result, JoinCodeResult::RequestFailed);
    // The error code stays readable in the log, while the identity and the join code of the same
    // reply are hidden.
    EXPECT_TRUE(mLogger->Mentions(R"("ErrorCode":"E_BUSY")"));
    EXPECT_FALSE(mLogger->Mentions("76561197960287933"));
    // Also covers the request lines of all the lookups above, as the log still holds them.
    EXPECT_FALSE(mLogger->Mentions("AB12C"));
}

TEST_F(LobbyServiceTest, AClosedPortFailsTheRequest)
{
    // Takes effect although the client and the service already exist. Nothing is expected to
    // listen on port 1, so the connection itself fails.
    SetService("lobby_service", "http://127.0.0.1:1");
    std::optional<JoinAnswer> answer;
    mService->RequestResolveJoinCode("AB12C", [&](JoinCodeResult result, const IPEndpoint& host,
                                                  const std::string& code) { answer = JoinAnswer{result, host, code}; });
    ASSERT_TRUE(PumpUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->result, JoinCodeResult::RequestFailed);
}

TEST_F(LobbyServiceTest, KeepAlivesGoOneAtATimeAndSayWhenProgressionChanged)
{
    mServer.Reply("/keepalive", 200, "{}");
    std::vector<std::string> flags;
    // The first keep-alive has nothing to compare with and counts as changed, the second repeats 2
    // and does not, and the third goes from 2 to 3 and does.
    for (int progression : {2, 2, 3})
    {
        int answered = 0;
        mService->SendKeepAlive("AB12C", 2, progression, [&](JoinCodeResult result) {
            EXPECT_EQ(result, JoinCodeResult::Success);
            ++answered;
        });
        // Refused while the first is pending: its callback is destroyed, never called.
        auto refused = std::make_shared<int>(0);
        // The 99 of a refused call must not be remembered: otherwise the 2 of the second round
        // would look like a change and its flag would be true.
        mService->SendKeepAlive("AB12C", 2, 99, [refused](JoinCodeResult) { ++*refused; });
        // One owner left means the callback and its copy of the pointer were destroyed within the
        // call, not kept for later.
        EXPECT_EQ(refused.use_count(), 1);
        ASSERT_TRUE(PumpUntil([&] { return answered == 1; }));
        json_t* body = LastBody("/keepalive");
        flags.push_back(json_is_true(json_object_get(body, "UpdateMatchmaking")) ? "true" : "false");
        json_decref(body);
    }
    EXPECT_EQ(flags, (std::vector<std::string>{"true", "false", "true"}));
    // Six calls were made, two in each round, and only the accepted one of each round was sent.
    EXPECT_EQ(mServer.RequestCount("/keepalive"), 3u);
    // Whoever reads a join code can join its game: the log says only that there is one.
    EXPECT_TRUE(
        mLogger->Mentions("v:[zarn_net] Sending KeepAlive message for Joincode <hidden>. Player Slots remaining = 2"));
    EXPECT_FALSE(mLogger->Mentions("AB12C"));

    mServer.Reply("/keepalive", 503, "busy");
    std::optional<JoinCodeResult> failed;
    mService->SendKeepAlive("AB12C", 1, 3, [&](JoinCodeResult result) { failed = result; });
    ASSERT_TRUE(PumpUntil([&] { return failed.has_value(); }));
    // The body is no JSON, but the status already fails the request; the text only ends up in the
    // log.
    EXPECT_EQ(*failed, JoinCodeResult::RequestFailed);
    EXPECT_TRUE(mLogger->Mentions("l:SendKeepAlive FAILED. ResponseCode: 503. Response: busy"));
}

TEST_F(LobbyServiceTest, GroupGames)
{
    // Two of the seven entries survive, the first and the last. The others repeat a host already
    // listed, belong to another game, have an unreadable identity, have a Progression of the wrong
    // type, or are no object. One bad entry costs only itself, not the whole list.
    mServer.Reply("/lookup/groups", 200, R"({"PlayerRegion":"EU","Lobbies":[
        {"Game":"Quorlan","PlatformID":"steamid:109775240000000001","PlayerSlotsRemaining":2,"LobbyName":"A",
         "Region":"EU","Progression":4,"SteamIdentity":"steamid:76561197960287931",
         "SteamGroupIDs":["000000ab123","short12","000000abX"]},
        {"Game":"Quorlan","SteamIdentity":"steamid:76561197960287931","LobbyName":"Same host"},
        {"Game":"Other","SteamIdentity":"steamid:76561197960287932"},
        {"Game":"Quorlan","SteamIdentity":"bad"},
        {"Game":"Quorlan","SteamIdentity":"steamid:76561197960287933","Progression":"x"},
        "not an object",
        {"Game":"Quorlan","SteamIdentity":"steamid:76561197960287934"}]})");
    std::optional<JoinCodeResult> result;
    std::string region;
    std::vector<GroupGame> games;
    // 0xab gives the prefix 000000ab, which is put before the ids sent and taken off the ids
    // received.
    mService->RequestUserGroupGames({"1", "2"}, 4, 0xab,
                                    [&](JoinCodeResult r, const std::string& playerRegion, const std::vector<GroupGame>& g) {
                                        result = r;
                                        region = playerRegion;
                                        games = g;
                                    });
    ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, JoinCodeResult::Success);
    EXPECT_EQ(region, "EU");
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].lobbyName, "A");
    EXPECT_EQ(games[0].hostIdentity.ToString(), "steamid:76561197960287931");
    EXPECT_EQ(games[0].platformId.ToString(), "steamid:109775240000000001");
    // 000000ab123 becomes 123 and 000000abX becomes X; short12 lacks the prefix and is dropped.
    EXPECT_EQ(games[0].steamGroupIds, (std::vector<std::string>{"123", "X"}));
    EXPECT_EQ(games[0].playerSlotsRemaining, 2);
    EXPECT_EQ(games[0].progression, 4);
    // The last entry names no region, so the placeholder text is used.
    EXPECT_EQ(games[1].region, "??");
    EXPECT_EQ(games[1].hostIdentity.ToString(), "steamid:76561197960287934");

    json_t* body = LastBody("/lookup/groups");
    EXPECT_EQ(json_integer_value(json_object_get(body, "MaxResultsPerGroup")), 50);
    EXPECT_EQ(json_integer_value(json_object_get(body, "MinEmptyPlayerSlots")), 0);
    // The second id passed in was "2", and the prefix is added to it here.
    EXPECT_STREQ(json_string_value(json_array_get(json_object_get(body, "SteamGroupIDs"), 1)), "000000ab2");
    json_decref(body);

    // A list that is not an array fails the request.
    mServer.Reply("/lookup/groups", 200, R"({"Lobbies":{}})");
    // Without the reset, PumpUntil would return at once on the answer of the first request.
    result.reset();
    mService->RequestUserGroupGames({}, 4, 0, [&](JoinCodeResult r, const std::string& playerRegion,
                                                 const std::vector<GroupGame>&) {
        result = r;
        region = playerRegion;
    });
    ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, JoinCodeResult::RequestFailed);
    // The failure replaces the "EU" from before with the placeholder, so no old region is left
    // standing.
    EXPECT_EQ(region, "??");
}

TEST_F(LobbyServiceTest, NothingIsSentWithoutATokenOrAValidRequest)
{
    // Counts calls through its value and living callbacks through its owners: each callback holds
    // a copy of the pointer, so one owner means that none is left.
    auto held = std::make_shared<int>(0);
    // Each request gets its own copy holding the count; a refused request must destroy it.
    auto never = [&held] { return [held](auto...) { ++*held; }; };
    // Without an online client, with an invalid host, an empty code.
    LobbyService detached(mLogger);
    // This service was never given an online client, so it has no token to send.
    detached.RequestResolveJoinCode("AB12C", never());
    mService->RequestJoinCode(IPEndpoint(), "x", 1, 1, 0, {}, never());
    mService->RequestResolveJoinCode("", never());
    mService->SendKeepAlive("", 1, 1, never());
    // All four refused callbacks are already gone, without a frame having run.
    EXPECT_EQ(held.use_count(), 1);

    // An online client whose login failed has no token.
    mServer.Reply("/login/LoginViaSteam", 503, "down");
    MakeClient(std::make_unique<SteamDistributionPlatform>());
    // Waits for the failed login to be reported, since until then a missing token could just mean
    // that the login is still under way.
    ASSERT_TRUE(PumpUntil([this] { return !LoginEvents().empty(); }));
    mEvents.clear();
    // The service was pointing to the client made in SetUp, so it has to be given the new one
    // before its next request.
    mService->SetOnlineClient(mClient.get());
    ASSERT_TRUE(mClient->GetToken().empty());
    mService->RequestJoinCode(IPEndpoint::FromSteamID(5), "x", 1, 1, 0, {}, never());
    mService->RequestUserGroupGames({"1"}, 1, 0, never());
    mService->SendKeepAlive("AB12C", 1, 1, never());
    mService->Unregister("AB12C");
    // Leaves time for a request sent by mistake to go out before the counts are read.
    for (int i = 0; i < 20; ++i)
        Frame();
    EXPECT_EQ(held.use_count(), 1);
    // Refusal is silent: the callbacks were dropped and not called with an error, so a caller
    // cannot wait for an answer here.
    EXPECT_EQ(*held, 0);
    for (const char* path : {"/create", "/lookup/groups", "/keepalive", "/unregister"})
        EXPECT_EQ(mServer.RequestCount(path), 0u) << path;
}

TEST_F(LobbyServiceTest, AnswersAfterCancelRequestsAreDropped)
{
    // The first reply is held back by 200 ms, so it is still on its way when the requests are
    // cancelled and the second one is made.
    mServer.Script("/lookup/code", {zarntest::HttpReply{200, R"({"SteamIdentity":"steamid:1"})", {},
                                                        std::chrono::milliseconds(200)},
                                    zarntest::HttpReply{200, R"({"SteamIdentity":"steamid:2"})", {}}});
    int cleared = 0;
    mService->RequestResolveJoinCode("AB12C", [&](JoinCodeResult, const IPEndpoint&, const std::string&) { ++cleared; });
    // Frees the slot at once, though the transfer itself goes on and its answer will still come.
    mService->CancelRequests();
    // The next request takes the slot; the first answer must not reach it.
    std::vector<std::string> hosts;
    mService->RequestResolveJoinCode("CD34E", [&](JoinCodeResult, const IPEndpoint& host, const std::string& code) {
        hosts.push_back(host.ToString() + " " + code);
    });
    ASSERT_TRUE(PumpUntil([&] { return mServer.RequestCount("/lookup/code") == 2 && !hosts.empty(); }));
    // Further frames give the cancelled request's answer every chance to be delivered wrongly.
    for (int i = 0; i < 30; ++i)
        Frame();
    EXPECT_EQ(cleared, 0);
    // One entry, with the second reply's host beside the second code: the first answer was not
    // taken for that of the new request.
    EXPECT_EQ(hosts, (std::vector<std::string>{"steamid:2 CD34E"}));

    mService->Unregister("AB12C");
    // Unregister has no callback, so the test waits for the request to reach the server.
    ASSERT_TRUE(mServer.WaitForRequests(1, std::chrono::seconds(5), "/unregister"));
    EXPECT_TRUE(mLogger->Mentions("v:[zarn_net] Sending Unregister message for Joincode <hidden>"));
    EXPECT_FALSE(mLogger->Mentions("AB12C"));
}

// A service may go (the network manager is rebuilt) while its requests are on the wire: their answers reach
// neither the dead service nor the one created in its place, and nothing of theirs is left behind.
TEST_F(LobbyServiceTest, AnswersToADestroyedServiceAreDropped)
{
    mServer.Script("/lookup/code", {zarntest::HttpReply{200, R"({"SteamIdentity":"steamid:1"})", {},
                                                        std::chrono::milliseconds(200)},
                                    zarntest::HttpReply{200, R"({"SteamIdentity":"steamid:2"})", {}}});
    int stale = 0;
    mService->RequestResolveJoinCode("AB12C", [&](JoinCodeResult, const IPEndpoint&, const std::string&) { ++stale; });
    // Queued just before the service goes; it must still be sent, as the wait further down checks.
    mService->Unregister("AB12C");
    // The new service is built before the assignment destroys the old one, so for a moment both
    // exist, with the lookup of the old one still pending.
    mService = std::make_unique<LobbyService>(mLogger);
    mService->SetOnlineClient(mClient.get());
    std::vector<std::string> hosts;
    mService->RequestResolveJoinCode("CD34E", [&](JoinCodeResult, const IPEndpoint& host, const std::string& code) {
        hosts.push_back(host.ToString() + " " + code);
    });
    ASSERT_TRUE(PumpUntil([&] { return mServer.RequestCount("/lookup/code") == 2 && !hosts.empty(); }));
    // The request outlives the service that made it, because the online client performs it.
    ASSERT_TRUE(mServer.WaitForRequests(1, std::chrono::seconds(5), "/unregister"));
    for (int i = 0; i < 30; ++i)
        Frame();
    // The callback of the dead service refers to this counter; it must not run, not even when its
    // answer arrives.
    EXPECT_EQ(stale, 0);
    EXPECT_EQ(hosts, (std::vector<std::string>{"steamid:2 CD34E"}));
}

} // namespace
