// The agreements file: the consent it holds decides whether the game goes online, every start-up writes
// it back, a file the game cannot read whole is neither consent nor rewritten, and the cached login token
// is never kept in the clear.

#include "online_test_support.h"

#include "gamelib/agreements_document.h"
#include "gameservicelib/protected_token.h"
#include "mureonline/stub_distribution_platform.h"
#include "systemlib/standard_paths.h"

#include <string>

namespace gametest
{
namespace
{

const std::string kToken = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJwbGF5ZXItNDIifQ.dG9wLXNlY3JldC1zaWduYXR1cmU";

std::string ConsentFile(const std::string& value)
{
    return "[DATA COLLECTION]\nenabled = " + value + "\n";
}

TEST(AgreementsConsentTest, ValuesReadAsYesNoOrNeither)
{
    using agreements::Consent;
    const struct
    {
        const char* value;
        Consent consent;
    } cases[] = {
        {"true", Consent::Given},
        {"True", Consent::Given},
        {"1", Consent::Given},
        {"yes", Consent::Given},
        {"on", Consent::Given},
        {"ON", Consent::Given},
        {"false", Consent::Refused},
        {"FALSE", Consent::Refused},
        {"0", Consent::Refused},
        {"no", Consent::Refused},
        {"off", Consent::Refused},
        {"Off", Consent::Refused},
        {"", Consent::Unrecognised},
        {"banana", Consent::Unrecognised},
        {"o", Consent::Unrecognised},
        {"2", Consent::Unrecognised},
        {" true", Consent::Unrecognised},
    };
    for (const auto& c : cases)
        EXPECT_EQ(agreements::ReadConsent(c.value), c.consent) << "'" << c.value << "'";
    EXPECT_EQ(agreements::ReadConsent(nullptr), Consent::Unrecognised);
}

TEST_F(OnlineGameTest, ConsentInTheFileDecidesWhetherTheGameGoesOnline)
{
    const struct
    {
        const char* what;
        const char* file; // null: no file
        bool online;
    } cases[] = {
        {"no file", nullptr, true},  {"consent given", "true", true},        {"seeded off", "off", false},
        {"refused", "false", false}, {"neither yes nor no", "maybe", false}, {"empty value", "", false},
    };
    for (const auto& c : cases)
    {
        std::filesystem::remove(AgreementsFile());
        if (c.file != nullptr)
            WriteAgreements(ConsentFile(c.file));
        TestGame& game = MakeGame();
        EXPECT_EQ(game.GetOnlineEnabled(), c.online) << c.what;
        ASSERT_NE(game.GetMureOnline(), nullptr) << c.what;
        EXPECT_EQ(game.GetMureOnline()->GetPlatform()->GetName(), c.online ? "Steam" : "STUB") << c.what;
        EXPECT_EQ(game.GetMureOnline()->GetStore(), c.online ? "Steam" : "Dev") << c.what;
        EXPECT_EQ(game.GetMureOnline()->HasMetrics(), c.online) << c.what;
        // Start-up writes the decision back.
        EXPECT_NE(ReadAgreements().find(c.online ? "enabled = true" : "enabled = false"), std::string::npos) << c.what;
        DestroyGame();
    }
}

TEST_F(OnlineGameTest, DisableOnlineOptionRewritesTheConsentAsRefused)
{
    WriteAgreements(ConsentFile("true") + "[OTHER]\nkept = 1\n");
    SetLaunchOptions({"--disableonline"});
    TestGame& game = MakeGame();
    EXPECT_FALSE(game.GetOnlineEnabled());
    EXPECT_FALSE(Client().HasMetrics());
    const std::string file = ReadAgreements();
    EXPECT_NE(file.find("[DATA COLLECTION]\nenabled = false\n"), std::string::npos) << file;
    EXPECT_NE(file.find("kept = 1"), std::string::npos) << file;
    const std::vector<long> found =
        FindInOrder({"MureOnline disabled", "Creating StubDistributionPlatform", "MureOnline Init done."});
    for (long at : found)
        EXPECT_GE(at, 0);
    EXPECT_EQ(CountLogLines("Registering MureOnline Login event"), 0u);

    // The player's later choice is stored at once.
    game.SetOnlineEnabled(true);
    EXPECT_NE(ReadAgreements().find("enabled = true"), std::string::npos);
}

TEST_F(OnlineGameTest, FileThatCannotBeReadWholeIsNoConsentAndIsLeftAsItWas)
{
    static const char kWithZero[] = "[DATA COLLECTION]\nenabled = true\n\0[METRICS]\ncached_jwt = abc\n";
    const std::string cases[] = {
        std::string(kWithZero, sizeof(kWithZero) - 1),
        "[DATA COLLECTION]\nenabled: true\n",
    };
    for (const std::string& damaged : cases)
    {
        WriteAgreements(damaged);
        TestGame& game = MakeGame();
        EXPECT_FALSE(game.GetOnlineEnabled());
        EXPECT_GE(CountLogLines("Unable to load agreements ini,"), 1u);
        game.SetOnlineEnabled(true);
        EXPECT_EQ(ReadAgreements(), damaged);
        DestroyGame();
    }
}

TEST_F(OnlineGameTest, LoginTokenIsSealedAtRestAndNeverWrittenInTheClear)
{
    AnswerLogins(200, R"({"Error":false,"UserID":"player-42","Token":"login-token-value","AnalyticsJWT":")" + kToken +
                          "\"}");
    MakeGame();
    ASSERT_TRUE(FramesUntil([this] { return Client().IsLoggedIn(); }));

    const std::string file = ReadAgreements();
    EXPECT_NE(file.find("cached_jwt = zpt1:"), std::string::npos) << file;
    DestroyGame();

    EXPECT_TRUE(FilesHolding(kToken).empty());
    EXPECT_TRUE(FilesHolding(kToken.substr(kToken.size() - 16)).empty());
    for (const std::string& line : LogLines())
        EXPECT_EQ(line.find(kToken.substr(20, 16)), std::string::npos) << line;

    // The next start-up hands the token back to the client for its metrics.
    MakeGame();
    EXPECT_EQ(Client().GetAnalyticsJWT(), kToken);
}

TEST_F(OnlineGameTest, PlainTokenOfAnOlderFileIsUsedAndSealedByStartUp)
{
    WriteAgreements(ConsentFile("true") + "[METRICS]\ncached_jwt = " + kToken + "\n");
    MakeGame();
    EXPECT_EQ(Client().GetAnalyticsJWT(), kToken);
    EXPECT_TRUE(FilesHolding(kToken).empty());
    EXPECT_NE(ReadAgreements().find("cached_jwt = zpt1:"), std::string::npos);
}

TEST_F(OnlineGameTest, TokenThatNoLongerOpensIsDroppedFromTheFile)
{
    AnswerLogins(200, R"({"Error":false,"UserID":"player-42","Token":"","AnalyticsJWT":")" + kToken + "\"}");
    MakeGame();
    ASSERT_TRUE(FramesUntil([this] { return Client().IsLoggedIn(); }));
    DestroyGame();
    std::filesystem::remove(mRoot.Path() / "agreements" / "login_token.key");

    MakeGame();
    EXPECT_FALSE(Client().HasAnalyticsJWT());
    EXPECT_EQ(ReadAgreements().find("cached_jwt"), std::string::npos);
}

TEST_F(OnlineGameTest, DeveloperTokenFileFeedsTheStubPlatformTrimmed)
{
    WriteAgreements(ConsentFile("false"));
    mRoot.Write("data_dev/metrics_dev_jwt.txt", "  \n" + kToken + "\r\n\n");
    TestGame& game = MakeGame();
    const auto* stub = dynamic_cast<const StubDistributionPlatform*>(Client().GetPlatform());
    ASSERT_NE(stub, nullptr);
    ASSERT_NE(stub->GetAuthTicket(), nullptr);
    EXPECT_EQ(*stub->GetAuthTicket(), kToken);
    EXPECT_EQ(stub->GetUserName(), StandardPaths::GetComputerName());
    EXPECT_FALSE(game.GetOnlineEnabled());
    for (const std::string& line : LogLines())
        EXPECT_EQ(line.find(kToken.substr(20, 16)), std::string::npos) << line;
}

// The player's own data-collection choice lives in the same file under their Steam id: it is written at
// once, in one step, and a "no" there keeps metrics off at the next start while the game still goes online.
TEST_F(OnlineGameTest, ThePlayersDataCollectionChoiceHoldsAtTheNextStart)
{
    StartGame();
    EXPECT_EQ(Run("return TheSim:GetDataCollectionSetting()"), "true");
    EXPECT_EQ(Run("return TheSim:SetDataCollectionSetting(false)"), "true") << "written, and so reported";
    const std::string file = ReadAgreements();
    EXPECT_NE(file.find("[DATA_COLLECTION]\n76561197960287930 = false"), std::string::npos) << file;
    EXPECT_NE(file.find("enabled = true"), std::string::npos) << "the game-wide record stays: " << file;
    for (const auto& entry : std::filesystem::directory_iterator(mRoot.Path() / "agreements"))
        EXPECT_NE(entry.path().extension(), ".tmp") << "no temporary file is left: " << entry.path();
    DestroyGame();

    TestGame& game = MakeGame();
    EXPECT_TRUE(game.GetOnlineEnabled());
    EXPECT_FALSE(game.GetMureOnline()->HasMetrics());
    ASSERT_TRUE(game.Initialize(0, 1280, 720));
    ASSERT_TRUE(game.StartPlaying());
    EXPECT_EQ(Run("return TheSim:GetDataCollectionSetting()"), "false");

    // Saying yes again brings metrics back at the start after.
    EXPECT_EQ(Run("return TheSim:SetDataCollectionSetting(true)"), "true");
    DestroyGame();
    EXPECT_TRUE(MakeGame().GetMureOnline()->HasMetrics());
}

// A file this run could not read is not rewritten, so the choice is not stored and the answer says so.
TEST_F(OnlineGameTest, AChoiceIsNotReportedStoredWhenTheFileCannotBeWritten)
{
    WriteAgreements(ConsentFile("true") + std::string(1, '\0') + "broken");
    StartGame();
    EXPECT_EQ(Run("return TheSim:SetDataCollectionSetting(false)"), "false");
    EXPECT_EQ(ReadAgreements().find("DATA_COLLECTION"), std::string::npos);
}

} // namespace
} // namespace gametest
