// The Steam client's language, beta branch, user and persona, and the controller families, as the
// standalone Steam layer reports them.

#include "platform/steam/steam_client.h"
#include "zarn/steam_queries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace
{

// The Steam layer reads its environment when it starts: each test starts it with the variables it needs and
// leaves the environment as it found it.
class SteamQueriesTest : public ::testing::Test
{
protected:
    // Steam is stopped before the environment is put back. Variables that were unset before are
    // removed again, not left as empty strings.
    void TearDown() override
    {
        steam::Shutdown();
        for (const auto& [name, previous] : mSaved)
        {
            if (previous.has_value())
                setenv(name.c_str(), previous->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    // Can be called repeatedly in one test: the running client is stopped first, because a new
    // value is read only at the next start. Values set by an earlier call stay set until
    // TearDown().
    void StartSteam(const std::map<std::string, std::string>& environment)
    {
        steam::Shutdown();
        for (const auto& [name, value] : environment)
        {
            // Only the first change of a variable saves its value. On a second call the
            // environment already holds the test's own value, which must not replace the saved
            // one.
            if (mSaved.find(name) == mSaved.end())
            {
                const char* previous = std::getenv(name.c_str());
                mSaved[name] = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
            }
            setenv(name.c_str(), value.c_str(), 1);
        }
        ASSERT_TRUE(steam::Init());
    }

    // The value of each changed variable from before the test; an empty optional means that it was
    // not set.
    std::map<std::string, std::optional<std::string>> mSaved;
};

TEST_F(SteamQueriesTest, TheUiLanguageGivesThePreferredLanguageCode)
{
    // Steam's name for a language and the code expected for it, with null where no code may be
    // returned. The match is exact: another case or a trailing space makes a name unknown.
    const std::pair<const char*, const char*> cases[] = {
        {"arabic", "ar"},
        {"bulgarian", "bg"},
        {"schinese", "zh-CN"},
        {"tchinese", "zh-Hant"},
        {"czech", "cs"},
        {"danish", "da"},
        {"dutch", "nl"},
        {"english", "en"},
        {"finnish", "fi"},
        {"french", "fr"},
        {"german", "de"},
        {"greek", "el"},
        {"hungarian", "hu"},
        {"indonesian", "id"},
        {"italian", "it"},
        {"japanese", "ja"},
        {"koreana", "ko"},
        {"norwegian", "no"},
        {"polish", "pl"},
        {"portuguese", "pt"},
        {"brazilian", "pt-BR"},
        {"romanian", "ro"},
        {"russian", "ru"},
        {"spanish", "es"},
        {"latam", "es-419"},
        {"swedish", "sv"},
        {"thai", "th"},
        {"turkish", "tr"},
        {"ukrainian", "uk"},
        {"vietnamese", "vn"},
        // Names the table does not have, or has only in another form.
        {"lithuanian", nullptr},
        {"korean", nullptr},
        {"English", nullptr},
        {"", nullptr},
        {"spanish ", nullptr},
    };
    for (const auto& [language, code] : cases)
    {
        StartSteam({{"ZARN_STEAM_LANGUAGE", language}});
        const char* result = GetSteamLanguageCode();
        // A null code asks for a null result; the others are compared by their characters, not by
        // address.
        if (code == nullptr)
            EXPECT_EQ(result, nullptr) << language;
        else
            EXPECT_STREQ(result, code) << language;
    }

    // Stopping the client leaves the last language in the environment, so a null result shows that
    // the running client is asked.
    steam::Shutdown();
    EXPECT_EQ(GetSteamLanguageCode(), nullptr) << "no client, no language";
    EXPECT_EQ(zarninternal::LanguageCodeForSteamLanguage(nullptr), nullptr);
    // Compared over 128 characters at most: a longer name never matches by its start.
    EXPECT_EQ(zarninternal::LanguageCodeForSteamLanguage((std::string("latam") + std::string(200, 'x')).c_str()),
              nullptr);
}

TEST_F(SteamQueriesTest, ThePublicBranchIsCalledDefault)
{
    // An empty branch name stands for the public branch.
    StartSteam({{"ZARN_STEAM_BETA", ""}});
    EXPECT_EQ(GetSteamBetaName(), "default");
    StartSteam({{"ZARN_STEAM_BETA", "nightly_tests"}});
    EXPECT_EQ(GetSteamBetaName(), "nightly_tests");
    // Of 300 characters 127 remain, which together with the terminator makes 128.
    StartSteam({{"ZARN_STEAM_BETA", std::string(300, 'b')}});
    EXPECT_EQ(GetSteamBetaName(), std::string(127, 'b')) << "cut to its buffer";
}

TEST_F(SteamQueriesTest, TheUserIdIsTheUnsignedAccountNumber)
{
    // The account number is the low 32 bits of the id: 76561197960287930 - 76561197960265728 =
    // 22202. Read as a signed number, 3000000000 would come out as -1294967296.
    const std::pair<const char*, const char*> cases[] = {
        {"76561197960287930", "22202@steam"},
        {"76561202255233023", "4294967295@steam"}, // account number 0xFFFFFFFF
        {"76561200960265728", "3000000000@steam"}, // above 2147483647
        {"0", "0@steam"},
    };
    for (const auto& [steamId, text] : cases)
    {
        StartSteam({{"ZARN_STEAM_USER_ID", steamId}});
        EXPECT_EQ(GetSteamUserIdString(), text) << steamId;
    }
}

TEST_F(SteamQueriesTest, ThePersonaIsUnknownWithoutTheFriendsInterface)
{
    StartSteam({{"ZARN_STEAM_PERSONA", "Wanderer"}});
    EXPECT_EQ(GetSteamPersonaName(), "Wanderer");
    // The name is still in the environment here, so the placeholder comes from the stopped client.
    steam::Shutdown();
    EXPECT_EQ(GetSteamPersonaName(), "<Unknown>");
}

TEST_F(SteamQueriesTest, SteamInputTypesGiveTheControllerFamily)
{
    // Several input types share one family. Numbers between known ones (4, 7, 11), past them (15)
    // and below zero give null.
    const std::pair<int32_t, const char*> cases[] = {
        {1, "xbox"},  {2, "xbox"},     {3, "xbox"},     {6, "xbox"},   {14, "xbox"},  {5, "ps4"},
        {12, "ps4"},  {8, "nxjoycon"}, {9, "nxjoycon"}, {10, "nxpro"}, {13, "ps5"},   {0, nullptr},
        {4, nullptr}, {7, nullptr},    {11, nullptr},   {15, nullptr}, {-1, nullptr},
    };
    for (const auto& [type, family] : cases)
    {
        const char* result = zarninternal::ControllerFamilyForInputType(type);
        if (family == nullptr)
            EXPECT_EQ(result, nullptr) << "input type " << type;
        else
            EXPECT_STREQ(result, family) << "input type " << type;
    }

    // Steam knows no controller in standalone mode, and no controller is open here.
    StartSteam({});
    EXPECT_EQ(GetControllerTypeName(1), nullptr);
}

} // namespace
