// The account manager and its Steam login client: the player's identity and offline id, the per-user
// data-collection consent in the agreements document, the made-up development user, the checks of the
// account requests, the Steam tickets they ask for, and the completed requests and token refresh of Update.

#include "support/recording_game_client.h"
#include "gameservicelib/account_login_client.h"
#include "gameservicelib/account_manager.h"
#include "gameservicelib/identity_provider.h"
#include "networklib/network_manager.h"
#include "platform/steam/steam_client.h"
#include "systemlib/settings_registry.h"
#include "util/logger.h"
#include "zarn/system_event_dispatcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace
{

// The id the tests expect from the Steam client while ZARN_STEAM_USER_ID is unset, as SetUp leaves
// it. It is also the key of the player's entry in the agreements document.
constexpr const char* kUserId = "76561197960287930";

// The time in seconds that the login client sees through FakeClock. It moves only when a test
// changes it, so waits of half an hour take no real time and their limits can be hit exactly.
double sNow = 0.0;
double FakeClock()
{
    return sNow;
}

// Surrounds each test with its own logger, settings registry, agreements document and network
// manager, put in place of the globals the account code uses. SetUp remembers the previous
// registry and network manager and TearDown puts them back, so nothing of one test reaches the
// next. The account manager itself is not made here: a test calls MakeManager when the
// surroundings are as it wants them.
class AccountTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come before steam::Init: the user is settled there, which is why a test that
        // wants another user shuts Steam down, sets the variable and initializes again.
        unsetenv("ZARN_STEAM_USER_ID");
        ASSERT_TRUE(steam::Init());
        sNow = 1000.0;
        AccountLoginClient::SetClockForTesting(&FakeClock);
        gLogger = &mLogger;
        mPreviousRegistry = gSettingsRegistry;
        gSettingsRegistry = &mRegistry;
        // The save function stands in for the document's owner: it writes nothing, counts the call
        // and reports success. mSaves therefore tells how often a setting was really passed on to
        // be saved.
        mRegistry.AttachDocument("agreements", &mAgreements, [this] {
            ++mSaves;
            return true;
        });
        mPreviousNetwork = gNetworkManager;
        gNetworkManager = &mNetwork;
    }
    void TearDown() override
    {
        // The manager goes first, while the logger, the network manager and Steam are still there:
        // destroying it can cancel a held ticket and log that, as the Steam login test shows.
        mManager.reset();
        gNetworkManager = mPreviousNetwork;
        gSettingsRegistry = mPreviousRegistry;
        gLogger = nullptr;
        AccountLoginClient::SetClockForTesting(nullptr);
        steam::Shutdown();
        unsetenv("ZARN_STEAM_USER_ID");
    }

    // A second call builds the new manager before the old one is destroyed, since the assignment
    // happens last. A test that needs the old one gone beforehand resets mManager itself.
    cAccountManager& MakeManager()
    {
        mManager = std::make_unique<cAccountManager>();
        mManager->SetSystemEventDispatcher(&mDispatcher);
        return *mManager;
    }
    // Valid only after MakeManager, and only while the manager's login client is the Steam one:
    // the cast is not checked at run time.
    SteamAccountLoginClient& Client() { return static_cast<SteamAccountLoginClient&>(*mManager->GetLoginClient()); }

    // What the calls in between printed.
    void StartCapture() { testing::internal::CaptureStdout(); }
    // Must follow a StartCapture, and captures cannot be nested, as googletest allows one capture
    // of standard output at a time.
    std::string EndCapture() { return testing::internal::GetCapturedStdout(); }

    cLogger mLogger;
    cSettingsRegistry mRegistry;
    cSettingsRegistry* mPreviousRegistry = nullptr;
    CSimpleIniA mAgreements;
    int mSaves = 0;
    cNetworkManager mNetwork;
    cNetworkManager* mPreviousNetwork = nullptr;
    SystemEventDispatcher mDispatcher;
    // Declared after the objects it works with, so that it would also be destroyed before them by
    // the reverse order of member destruction.
    std::unique_ptr<cAccountManager> mManager;
};

// Covers the identity taken from Steam: the log lines of construction, the offline id made of
// "OU_" and the Steam id, and the switch to the online id inside a network game.
TEST_F(AccountTest, TheSteamUserNamesThePlayerAndTheirOfflineData)
{
    StartCapture();
    cAccountManager& manager = MakeManager();
    const std::string console = EndCapture();
    // The "]: " ties the match to the start of the message and the line break to its end, so
    // "Platform: 10" would not pass for "Platform: 1".
    EXPECT_NE(console.find("]: Platform: 1\n"), std::string::npos) << console;
    EXPECT_NE(console.find(std::string("]: Offline user ID: OU_") + kUserId + "\n"), std::string::npos) << console;
    EXPECT_EQ(Client().GetUserNetID().ToString(), kUserId);
    EXPECT_TRUE(manager.GetIdentityProvider()->IsPlatform(1));

    // Outside a network game the offline id; inside one the login result's online id (none stored: empty).
    EXPECT_EQ(manager.GetUserID(), std::string("OU_") + kUserId);
    zarntest::EnterRecordedGame(mNetwork);
    EXPECT_EQ(manager.GetUserID(), "");
    mNetwork.EndGame();

    // Without a Steam user there is no identity and no offline id.
    mManager.reset();
    // Steam is restarted only after the manager and its client are gone. With the variable at "0"
    // the new session has no user, so the id has type none, the offline id stays empty instead of
    // becoming a bare "OU_", and a login is refused.
    steam::Shutdown();
    setenv("ZARN_STEAM_USER_ID", "0", 1);
    ASSERT_TRUE(steam::Init());
    cAccountManager& anonymous = MakeManager();
    EXPECT_EQ(Client().GetUserNetID().mType, uint32_t(NetIDType_None));
    EXPECT_EQ(anonymous.GetUserID(), "");
    EXPECT_EQ(anonymous.Login("host"), "Invalid SteamUser");
}

TEST_F(AccountTest, DataCollectionConsentIsReadAndWrittenUnderThePlayersId)
{
    cAccountManager& manager = MakeManager();
    // Nothing is stored for the player yet, and a missing entry counts as consent.
    EXPECT_TRUE(manager.GetDataCollectionSetting()) << "absent";
    struct Case
    {
        const char* value;
        bool consent;
    };
    // Only the word "true", in the three spellings tried, counts as yes. Once an entry exists the
    // default no longer helps: "yes" is read as a refusal just like "0".
    for (const Case& c : {Case{"TRUE", true}, Case{"True", true}, Case{"true", true}, Case{"false", false},
                          Case{"0", false}, Case{"yes", false}})
    {
        mAgreements.SetValue(cAccountManager::kDataCollectionSection, kUserId, c.value);
        EXPECT_EQ(manager.GetDataCollectionSetting(), c.consent) << c.value;
    }

    // A choice goes into the document and is written through its owner.
    EXPECT_TRUE(manager.SetDataCollectionSetting(true));
    EXPECT_STREQ(mAgreements.GetValue("DATA_COLLECTION", kUserId, ""), "true");
    EXPECT_TRUE(manager.SetDataCollectionSetting(false));
    EXPECT_STREQ(mAgreements.GetValue("DATA_COLLECTION", kUserId, ""), "false");
    EXPECT_FALSE(manager.GetDataCollectionSetting());
    // One save for each of the two SetDataCollectionSetting calls. The values the loop put
    // straight into the document did not go through the manager and so do not count.
    EXPECT_EQ(mSaves, 2);

    // Without the document a "no" still holds for the run, and the answer says it was not saved.
    mRegistry.DetachDocument("agreements");
    // The last stored answer was "false", yet the setting reads true again: it came from the
    // document, and without one the default applies until a new choice is made.
    EXPECT_TRUE(manager.GetDataCollectionSetting());
    EXPECT_FALSE(manager.SetDataCollectionSetting(false));
    EXPECT_FALSE(manager.GetDataCollectionSetting());
    EXPECT_EQ(mSaves, 2);
}

// Both conditions are needed, a development build and the request for random data, so each is
// first tried without the other and must leave the offline id and the missing token as they were.
TEST_F(AccountTest, DevelopmentBuildsAskedForRandomDataGetAMadeUpUser)
{
    cAccountManager& manager = MakeManager();
    const std::string offline = manager.GetOfflineUserID();
    // A release build, or nobody asking, changes nothing.
    manager.ApplyDebugRandomData("release", true);
    manager.ApplyDebugRandomData("dev", false);
    EXPECT_EQ(manager.GetOfflineUserID(), offline);
    EXPECT_FALSE(manager.HasAuthToken());

    StartCapture();
    manager.ApplyDebugRandomData("dev", true);
    const std::string console = EndCapture();
    // The id and name are random, so the test checks their form. regex_match has to cover the
    // whole string: "FU_" and digits, with nothing after them.
    EXPECT_TRUE(std::regex_match(manager.GetOfflineUserID(), std::regex("FU_[0-9]+"))) << manager.GetOfflineUserID();
    const std::string words = "(Alfa|Bravo|Charlie|Delta|Echo|Foxtrot|Golf|Hotel|India|Juliet|Kilo|Lima|Mike|November|"
                              "Oscar|Papa|Quebec|Romeo|Sierra|Tango|Uniform|Victor|Whiskey|Xray|Yankee|Zulu|Dash)";
    // Three words run together without a separator, for example "AlfaDashZulu"; the same word may
    // come up more than once.
    EXPECT_TRUE(std::regex_match(manager.GetUsername(), std::regex(words + words + words))) << manager.GetUsername();
    EXPECT_EQ(manager.GetLoginResult().userName, manager.GetUsername());
    EXPECT_EQ(manager.GetToken(), "PlaceholderSampleAuthKey");
    EXPECT_EQ(manager.GetLoginResult().token, manager.GetToken());
    EXPECT_NE(console.find("[debug_random_data] Setting mOfflineUserID to: " + manager.GetOfflineUserID()),
              std::string::npos);
    EXPECT_NE(console.find("[debug_random_data] Setting username to: " + manager.GetUsername()), std::string::npos);
    EXPECT_EQ(console.find("PlaceholderSampleAuthKey"), std::string::npos) << "the token is not logged";

    // With a token a login refreshes it instead of asking Steam for a ticket.
    const int32_t tickets = steam::GetActiveAuthTicketCount();
    // An empty answer means the login was accepted. The unchanged ticket count and the pending
    // action of 0 show that it took the token path and left Steam alone.
    EXPECT_EQ(manager.Login("host"), "");
    EXPECT_EQ(steam::GetActiveAuthTicketCount(), tickets);
    EXPECT_EQ(Client().GetPendingSteamAction(), 0);
}

TEST_F(AccountTest, AccountRequestsAreCheckedInOrderAndTheLastFailureWins)
{
    cAccountManager& manager = MakeManager();
    struct Case
    {
        const char* name;
        const char* password;
        const char* email;
        const char* error;
    };
    // Each of the first three rows mends one fault of the row before. The first has all three
    // faults and reports the name, the second reports the password and the third the email, so
    // when several checks fail the name outranks the password, and the password the email. Eight
    // characters are just enough. The last two rows show that an address passes with either a dot
    // or an "@".
    const Case cases[] = {
        {"", "12345", "nomail", "Username too short"},
        {"Ann", "12345", "nomail", "Password too short, must be at least 8 characters"},
        {"Ann", "12345678", "nomail", "Invalid Email Format"},
        {"Ann", "12345678", "ann.example", ""},
        {"Ann", "12345678", "ann@example", ""},
    };
    for (const Case& c : cases)
    {
        StartCapture();
        EXPECT_EQ(manager.CreateAccount(c.name, c.password, c.email), c.error) << c.name << c.password << c.email;
        const std::string console = EndCapture();
        EXPECT_EQ(console.find(c.password), std::string::npos) << "the password is never logged";
        // The name is kept even when the request is refused, the empty one of the first row
        // included.
        EXPECT_EQ(manager.GetUsername(), c.name);
    }

    AccountLoginClient& client = *manager.GetLoginClient();
    // The calls differ only in the host, and the empty one is what gets refused. Below, an empty
    // string again means accepted; RecoverPassword and GameSessionToken accept empty fields too.
    EXPECT_EQ(client.Login("u", "p", "g", "", 0), "Missing Field");
    EXPECT_EQ(client.Login("u", "p", "g", "h", 0), "");
    EXPECT_EQ(client.LogoutAll("u", ""), "Missing Field");
    EXPECT_EQ(client.ChangePassword(), "Unimplemented");
    EXPECT_EQ(manager.RecoverPassword("", ""), "");
    EXPECT_EQ(client.GameSessionToken("", ""), "");
    EXPECT_FALSE(client.CancelLogin());

    // Logging out forgets the token whatever the client answers.
    manager.ApplyDebugRandomData("dev", true);
    // The random data has just supplied a token, so there is one to forget. The empty argument
    // makes the client refuse the request, and the manager still clears the token and the login
    // result.
    EXPECT_EQ(manager.Logout(""), "Missing Field");
    EXPECT_FALSE(manager.HasAuthToken());
    EXPECT_EQ(manager.GetLoginResult().token, "");
    EXPECT_EQ(manager.GetLoginResult().userName, "");
}

TEST_F(AccountTest, SteamLoginsAskForOneTicketAndRefuseAnotherWhileOneIsPending)
{
    cAccountManager& manager = MakeManager();
    // Ticket counts are compared with this starting value, so the test does not depend on how many
    // tickets were active before it.
    const int32_t tickets = steam::GetActiveAuthTicketCount();
    // The missing host is refused before a ticket is requested, so no request is left waiting that
    // would block the next login.
    EXPECT_EQ(manager.Login(""), "Missing Field");
    EXPECT_FALSE(manager.GetLoginClient()->IsWaitingForResponse());

    StartCapture();
    EXPECT_EQ(manager.Login("Host A"), "");
    EXPECT_EQ(manager.Login("Host B"), "Conflicting Steam State");
    EXPECT_EQ(Client().ServerLoginTokenViaSteam("g", "h"), "Conflicting Steam State");
    const std::string console = EndCapture();
    EXPECT_NE(console.find("]: [Steam] Auth Session Ticket requested...\n"), std::string::npos) << console;
    // Action 3 is the login through Steam, the one started for "Host A"; the refused calls leave
    // it pending.
    EXPECT_NE(console.find("]: SteamLogin - Conflicting with existing pending steam action 3\n"), std::string::npos)
        << console;
    EXPECT_EQ(Client().GetGame(), "Vantermoor");
    EXPECT_EQ(Client().GetHostDescriptor(), "Host A");
    EXPECT_EQ(manager.GetHostDescriptor(), "Host B") << "the manager keeps what it was asked";
    EXPECT_TRUE(manager.GetLoginClient()->IsWaitingForResponse());
    EXPECT_EQ(steam::GetActiveAuthTicketCount(), tickets + 1);

    // A ticket of its own replaces the held one instead of leaving it active.
    EXPECT_EQ(Client().RequestSteamTicket(), "");
    EXPECT_EQ(Client().GetPendingSteamAction(), int32_t(AccountAction_SteamTicketOnly));
    EXPECT_EQ(steam::GetActiveAuthTicketCount(), tickets + 1);

    // The URL parameters carry the (empty) ticket text and the Steam id.
    EXPECT_EQ(Client().GetAccountURLParameters(), std::string("&SteamTicket=&SteamID=") + kUserId);

    StartCapture();
    // Destroying the manager takes its client along, which cancels the ticket it still holds and
    // brings the count back to the starting value.
    mManager.reset();
    EXPECT_NE(EndCapture().find("]: [Steam] Auth ticket cancelled\n"), std::string::npos);
    EXPECT_EQ(steam::GetActiveAuthTicketCount(), tickets);
}

TEST_F(AccountTest, EndpointsNameTheServicePathOfEachAction)
{
    MakeManager();
    const AccountLoginClient& client = Client();
    struct Case
    {
        int32_t action;
        const char* steam;
        const char* base;
    };
    // The two columns differ for 3, 10 and 14 alone, the Steam requests the base client has no
    // path for. Numbers without a path, here 0, 8 and 11, give "/None" in both.
    const Case cases[] = {
        {1, "/login/CreateAccount", "/login/CreateAccount"},
        {2, "/login/Login", "/login/Login"},
        {3, "/login/LoginViaSteam", "/None"},
        {4, "/login/Logout", "/login/Logout"},
        {5, "/login/LogoutAll", "/login/LogoutAll"},
        {6, "/login/TokenPurpose", "/login/TokenPurpose"},
        {7, "/login/ChangePassword", "/login/ChangePassword"},
        {8, "/None", "/None"},
        {9, "/login/RecoverPassword", "/login/RecoverPassword"},
        {10, "/login/RegisterSteamAccount", "/None"},
        {11, "/None", "/None"},
        {12, "/login/ReportUser", "/login/ReportUser"},
        {13, "/login/GameSessionToken", "/login/GameSessionToken"},
        {14, "/login/ServerLoginTokenViaSteam", "/None"},
        {0, "/None", "/None"},
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(client.GetEndpoint(c.action), c.steam) << c.action;
        // Naming the class in the call bypasses the virtual dispatch, so the same object answers
        // with the base client's table.
        EXPECT_STREQ(client.AccountLoginClient::GetEndpoint(c.action), c.base) << c.action;
    }
}

// Records the account events it hears.
class AccountListener : public SystemEventListener
{
public:
    // Events of another type make the cast return null and are skipped. An account event with code
    // 2 and text "first" is kept as "2:first"; its other values are not recorded.
    bool OnSystemEvent(const SystemEvent& event) override
    {
        if (const auto* account = dynamic_cast<const AccountSystemEvent*>(&event))
            heard.push_back(std::to_string(account->mCode) + ":" + account->mText);
        return true;
    }
    std::vector<std::string> heard;
};

TEST_F(AccountTest, UpdateHandsCompletedRequestsToTheListenersOldestFirst)
{
    cAccountManager& manager = MakeManager();
    AccountListener listener;
    mDispatcher.RegisterListener(&listener, SystemEvent_Account);
    AccountLoginClient& client = *manager.GetLoginClient();
    client.QueueCompletedRequest(std::make_unique<AccountSystemEvent>(2, true, 0, "first"));
    client.QueueCompletedRequest(std::make_unique<AccountSystemEvent>(4, false, 1, "second"));
    EXPECT_TRUE(listener.heard.empty()) << "only Update delivers";
    manager.Update(0.016f);
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"2:first", "4:second"}));
    // The second Update finds the queue already emptied, so the listener's list stays at two
    // entries.
    manager.Update(0.016f);
    EXPECT_EQ(listener.heard.size(), 2u) << "each once";
}

// The base client with the Steam requests stubbed, counting the token requests Update makes.
class CountingClient final : public AccountLoginClient
{
public:
    using AccountLoginClient::AccountLoginClient;
    std::string LoginViaSteam(const std::string&, const std::string&, int32_t) override { return ""; }
    std::string ServerLoginTokenViaSteam(const std::string&, const std::string&) override { return ""; }
    std::string RequestSteamTicket() override { return ""; }
    std::string GetAccountURLParameters() const override { return ""; }
    // Counts the call and still runs the base version, so the client goes through its usual
    // request.
    std::string RequestToken(const std::string& token) override
    {
        ++requests;
        return AccountLoginClient::RequestToken(token);
    }
    int requests = 0;
};

TEST_F(AccountTest, TheTokenIsRefreshedAfterHalfAnHourOnlyWithATokenInANetworkGame)
{
    cAccountManager& manager = MakeManager();
    manager.ApplyDebugRandomData("dev", true);
    // A second client beside the manager's own. It takes the token from the manager, while the
    // manager's Update is never called here, so every counted request comes from this client.
    CountingClient client(&manager);
    // Moves the clock, runs one update and returns the total number of requests so far, not those
    // of this step.
    auto wait = [&](double seconds) {
        sNow += seconds;
        client.Update();
        return client.requests;
    };
    zarntest::EnterRecordedGame(mNetwork);
    // The clock goes from 1000 to 2800, exactly 1800 seconds, which is not yet enough. Half a
    // second more triggers the first request and restarts the wait at 2800.5; 1799 seconds later
    // it is still short, and the next 1.5 make it 1800.5 again.
    EXPECT_EQ(wait(1800.0), 0) << "not more than half an hour yet";
    EXPECT_EQ(wait(0.5), 1);
    EXPECT_EQ(wait(1799.0), 1) << "the refresh restarted the wait";
    EXPECT_EQ(wait(1.5), 2);

    // Outside a network game, or without a token, the wait only restarts.
    mNetwork.EndGame();
    EXPECT_EQ(wait(1801.0), 2);
    zarntest::EnterRecordedGame(mNetwork);
    // Had the update outside the game not restarted the wait, 3600 seconds would have passed by
    // now and a request would follow, as the token is still there.
    EXPECT_EQ(wait(1799.0), 2) << "restarted by the update outside the game";
    manager.Logout(manager.GetToken());
    EXPECT_EQ(wait(1801.0), 2);
    mNetwork.EndGame();
}

} // namespace
