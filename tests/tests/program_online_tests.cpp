// The program logs in to the online services named by its settings: with the login service a local
// server, the Steam ticket goes out as the login request, the session comes back, and no token reaches the
// log; the run still ends promptly when the service never answers.

#include "program_run.h"
#include "support/local_http_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace programtest
{
namespace
{

namespace fs = std::filesystem;

constexpr const char* kLoginPath = "/login/LoginViaSteam";

RunOptions OnlineRun(const ProgramFolder& folder, const zarntest::LocalHttpServer& server)
{
    const fs::path userFolder = folder.UserDataDir() / "Mure" / "Quorlan" / (std::string("steam-") + kSteamUser);
    folder.Write(fs::relative(userFolder / "settings.ini", folder.Root()).string(),
                 "[ONLINE]\nlogin_service = " + server.BaseUrl() + "\n");
    RunOptions options;
    options.environment["ZARN_STEAM_USER_ID"] = kSteamUser;
    options.environment["ZARN_STEAM_AUTH_TICKET"] = "0AFF";
    // The tests end the run once it has done what they look at; this is the latest, for a machine so loaded that
    // it never gets there.
    options.terminateAfter = std::chrono::milliseconds(20000);
    return options;
}

TEST(ProgramOnlineTest, LogsInWithTheSteamTicketAndKeepsTheTokensOutOfTheLog)
{
    zarntest::LocalHttpServer server;
    server.Reply(kLoginPath, 200,
                 R"({"Error":false,"UserID":"player-42","Token":"session-secret","AnalyticsJWT":"analytics-secret"})");
    ProgramFolder folder;
    RunOptions options = OnlineRun(folder, server);
    options.terminateWhen = [&folder] { return folder.ReadClientLog().find("Login complete.") != std::string::npos; };
    const zarntest::ProcessResult result = folder.Run(options);
    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;

    const auto requests = server.Requests(kLoginPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, R"({"Game":"Quorlan","NoEmail":true,"SteamTicket":"0AFF"})");
    EXPECT_EQ(requests[0].Header("User-Agent").rfind("MURE_ONLINE_Quorlan_", 0), 0u);

    const std::string log = folder.ReadClientLog();
    EXPECT_EQ(CountOccurrences(log, "[MUREONLINE] Attempting to login to /login/LoginViaSteam"), 1u) << log;
    EXPECT_EQ(CountOccurrences(log, "[MUREONLINE] Login Succeeded"), 1u) << log;
    EXPECT_EQ(CountOccurrences(log, "Login complete."), 1u) << log;
    EXPECT_EQ(CountOccurrences(log, "session-secret"), 0u);
    EXPECT_EQ(CountOccurrences(log, "analytics-secret"), 0u);
    EXPECT_EQ(CountOccurrences(log, "0AFF"), 0u);
}

TEST(ProgramOnlineTest, AServiceThatNeverAnswersDoesNotHoldUpTheExit)
{
    zarntest::LocalHttpServer server;
    zarntest::HttpReply hang;
    hang.fault = zarntest::HttpReply::Fault::Hang;
    server.Script(kLoginPath, {hang});
    ProgramFolder folder;
    RunOptions options = OnlineRun(folder, server);
    options.terminateWhen = [&server] { return server.RequestCount(kLoginPath) > 0; };
    options.timeout = std::chrono::milliseconds(30000);
    const zarntest::ProcessResult result = folder.Run(options);
    ASSERT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(server.RequestCount(kLoginPath), 1u);
}

} // namespace
} // namespace programtest
