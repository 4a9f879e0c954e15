// TheNet's own rows: the game-type names a script starts games by, the InputID list as it is read, and the
// argument errors that are raised before anything is logged or started; the answers outside a game and in one,
// the join code, the version text and the registries the peers must share.

#include "systemlib/tests/main_log_capture.h"
#include "thenet_test_fixture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

namespace
{

// Runs Lua snippets through Run and checks both the text that comes back and the state they leave
// in mNetwork and mClient. Run joins several results with '|' and gives the message when a snippet
// raises, so one string carries answers as well as errors. Starting a game fills mClient, whose
// fields the tests then read, or write to play the part of the service. State lasts from one Run
// to the next within a test, so the order of the calls matters. Log lines are counted by a capture
// made shortly before the calls in question.
class TheNetStartTest : public thenettest::TheNetTest
{
protected:
    // Empty until a test makes a capture, so lines logged earlier are not in its counts.
    std::unique_ptr<systemlibtest::MainLogCapture> mLog;
};

TEST_F(TheNetStartTest, GamesStartByTheirTypesNameAndBadArgumentsRaiseBeforeAnyLine)
{
    struct Case
    {
        const char* call;
        // Compared only when error is null, so the raising rows leave it null.
        const char* line;         // a line the call logs
        // Also gives the expected IsInGame: a value of 0 or more means a running game.
        int gameType;             // -1: no game starts
        // Compared in order, so {3, 1} must not come out sorted.
        std::vector<InputID> ids; // of the game started
        const char* error;        // raised, nothing logged or started
    };
    // A lone 2.9 is cut to 2, while 2.5 inside a table raises. Lua turns the number 12 into a
    // string, so it gets past the argument check and the InputID is logged, but it names no game
    // type and nothing starts; nil cannot be converted and raises. The function in {1, print, 2}
    // is logged and skipped, leaving {1, 2}.
    const Case cases[] = {
        {"TheNet:StartGame(3, 'local')", "InputID: 3", NetworkGameType_Local, {3}, nullptr},
        {"TheNet:StartGame({3, 1}, 'local')", "StartGame called with inputIDs:", NetworkGameType_Local, {3, 1},
         nullptr},
        {"TheNet:StartGame(0, 'Local')", "Can't start network game: Unknown game type 'Local'", -1, {}, nullptr},
        {"TheNet:StartGame({0, 2.5}, 'local')", nullptr, -1, {}, "number has no integer representation"},
        {"TheNet:StartGame({0}, 12)", "InputID: 0", -1, {}, nullptr},
        {"TheNet:StartGame({0}, nil)", nullptr, -1, {}, "string expected"},
        {"TheNet:StartGame({1, print, 2}, 'friends')", "NetworkLuaTable unsupported type: function",
         NetworkGameType_PlayWithFriends, {1, 2}, nullptr},
        {"TheNet:StartGame(2.9, 'local')", "InputID: 2", NetworkGameType_Local, {2}, nullptr},
        {"TheNet:StartGame({0}, 'joincode', {'g1', 'g2'})", "InputID: 0", NetworkGameType_PlayWithJoinCode, {0},
         nullptr},
        {"TheNet:StartGame({0}, 'joincode', {'g1', {}})", nullptr, -1, {}, "string expected"},
        {"TheNet:StartGame({0}, 'invitejoincode', 'AB12C')", "Join Code: AB12C",
         NetworkGameType_InviteWithJoinCode, {0}, nullptr},
        {"TheNet:StartGame({0}, 'invitejoincode', 'ab12c')", "Can't start network game: Invalid join code ab12c", -1,
         {}, nullptr},
        {"TheNet:StartGame({0}, 'invite', '')", "InputID: 0", -1, {}, nullptr},
    };
    for (const Case& row : cases)
    {
        // Ends the game of the row before, or IsInGame would answer for that one.
        mNetwork.EndGame();
        mClient.reset();
        // The old capture has to go first: the assignment below builds the new one before it
        // destroys the old, so two would exist at once.
        mLog.reset();
        mLog = std::make_unique<systemlibtest::MainLogCapture>();
        const std::string result = Run(row.call);
        if (row.error != nullptr)
        {
            EXPECT_NE(result.find(row.error), std::string::npos) << row.call << ": " << result;
            // The error must come before the start is announced, hence a count of zero.
            EXPECT_EQ(mLog->CountContaining("StartGame called"), 0u) << row.call;
        }
        else
        {
            EXPECT_EQ(result, "") << row.call;
            EXPECT_EQ(mLog->CountContaining(row.line), 1u) << row.call;
        }
        EXPECT_EQ(mNetwork.IsInGame(), row.gameType >= 0) << row.call;
        // The null test lets the loop go on to the other rows when no client was made.
        if (row.gameType >= 0 && mClient != nullptr)
        {
            EXPECT_EQ(mClient->settings.gameType, uint32_t(row.gameType)) << row.call;
            EXPECT_EQ(mClient->settings.localInputIDs, row.ids) << row.call;
            if (row.gameType == NetworkGameType_InviteWithJoinCode)
                EXPECT_EQ(mClient->settings.joinCode, "AB12C");
        }
    }

    // The table has no column for the group IDs, so this start is repeated to look at them.
    Run("TheNet:StartGame({0}, 'joincode', {'g1', 'g2'})");
    ASSERT_TRUE(mNetwork.IsInGame());
    EXPECT_EQ(mClient->settings.steamGroupIDs, (std::vector<std::string>{"g1", "g2"}));
    // Both statements run in one chunk, so the game must be over by the time EndGame returns.
    EXPECT_EQ(Run("TheNet:EndGame() return TheNet:IsInGame()"), "false");
    EXPECT_TRUE(mClient->left);
}

TEST_F(TheNetStartTest, OutsideAGameTheAnswersAreThoseOfALocalHost)
{
    struct Case
    {
        const char* code;
        const char* answer;
    };
    // select('#', ...) counts the returned values: "0" means nothing at all was returned, where a
    // returned nil would read "nil". Of the three join codes only 'AB12C' passes; 'AB12c' differs
    // by its small letter and 'AB12' is one character short.
    const Case cases[] = {
        {"return TheNet:IsHost()", "true"},
        {"return TheNet:IsInGame()", "false"},
        {"return TheNet:IsGameTypeLocal()", "true"},
        {"return TheNet:IsLobbyStatusOffline()", "true"},
        {"return TheNet:IsGameReady()", "false"},
        {"return TheNet:GetJoinCode()", ""},
        {"return TheNet:HasJoinCode()", "false"},
        {"return TheNet:GetItemsBranch()", "prod"},
        {"return TheNet:GetItemsBranch('beta')", "beta"},
        {"return select('#', TheNet:GetLuaCrashReconnectSettings())", "0"},
        {"return NetworkProxy.new", "nil"},
        {"return TheNet:GetProgression()", "0"},
        {"return TheNet:IsValidJoinCode('AB12C'), TheNet:IsValidJoinCode('AB12c'), TheNet:IsValidJoinCode('AB12')",
         "true|false|false"},
        {"return select('#', TheNet:EndGame())", "0"},
        {"return tostring(TheNet):match('^NetworkProxy %(0x%x+%)$') ~= nil", "true"},
        {"return #TheNet:GetNetworkVersionString() > 0", "true"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(Run(row.code), row.answer) << row.code;
    // The dot passes no self, so argument 1 is missing and the type check has to raise.
    const std::string dotted = Run("return TheNet.IsHost()");
    EXPECT_NE(dotted.find("bad argument #1"), std::string::npos) << dotted;
    EXPECT_NE(dotted.find("NetworkProxy expected"), std::string::npos) << dotted;

    mLog = std::make_unique<systemlibtest::MainLogCapture>();
    EXPECT_EQ(Run("return TheNet:CopyJoinCodeToClipboard()"), "nil");
    EXPECT_EQ(mLog->CountContaining("No Join Code to copy"), 1u);
}

TEST_F(TheNetStartTest, AGameShowsItsJoinCodeAndTheHostAloneSetsTheProgression)
{
    Run("TheNet:StartGame({0}, 'joincode', {})");
    ASSERT_NE(mClient, nullptr);
    // The code is an empty string here, so nothing stands before the '|'.
    EXPECT_EQ(Run("return TheNet:GetJoinCode(), TheNet:HasJoinCode()"), "|false") << "no code yet";
    // Written straight into the client, as no service hands out a code in this test.
    mClient->joinCode = "QX7Z2";
    mClient->recorder.AddPlayer(0, HostClientID);
    mLog = std::make_unique<systemlibtest::MainLogCapture>();
    EXPECT_EQ(Run("return TheNet:GetJoinCode(), TheNet:HasJoinCode(), TheNet:IsGameTypeLocal()"), "QX7Z2|true|false");
    EXPECT_EQ(Run("return TheNet:CopyJoinCodeToClipboard()"), "true");
    EXPECT_EQ(mLog->CountContaining("Join Code QX7Z2 copied to clipboard"), 1u);

    // The fraction is dropped: 7.9 is kept as 7, in the client as well.
    EXPECT_EQ(Run("TheNet:SetProgression(7.9) return TheNet:GetProgression()"), "7");
    EXPECT_EQ(mClient->progression, 7);
    // Without the host role the 9 is ignored without an error, and 7 is still answered.
    mClient->recorder.SetHost(false);
    EXPECT_EQ(Run("TheNet:SetProgression(9) return TheNet:GetProgression()"), "7") << "a client's is the host's";
    EXPECT_EQ(Run("return TheNet:IsHost()"), "false");

    // Only the join-code types show their code.
    mClient->recorder.SetHost(true);
    Run("TheNet:StartGame({0}, 'friends')");
    mClient->joinCode = "QX7Z2";
    // The game type decides HasJoinCode, although GetJoinCode still returns the client's text.
    EXPECT_EQ(Run("return TheNet:HasJoinCode(), TheNet:GetJoinCode()"), "false|QX7Z2");
    Run("TheNet:EndGame()");
    EXPECT_EQ(Run("TheNet:SetProgression(3) return TheNet:GetProgression()"), "3") << "outside a game it is kept";
}

TEST_F(TheNetStartTest, TheVersionTextAndTheJoinCodePopupFlag)
{
    const std::string before = Run("return TheNet:GetNetworkVersionString()");
    // An empty text changes nothing; the default is read first because its value is not fixed
    // here.
    EXPECT_EQ(Run("TheNet:SetNetworkVersionString('') return TheNet:GetNetworkVersionString()"), before);
    EXPECT_EQ(Run("TheNet:SetNetworkVersionString('1.2.3') return TheNet:GetNetworkVersionString()"), "1.2.3");
    std::string version;
    uint32_t hash = 0;
    mNetwork.GetNetworkVersionString(version, hash);
    // rfind from position 0 is a prefix test: the full version goes on after the base text and a
    // space.
    EXPECT_EQ(version.rfind("1.2.3 ", 0), 0u) << version;
    EXPECT_NE(Run("TheNet:SetNetworkVersionString({})").find("string expected"), std::string::npos);

    EXPECT_EQ(Run("TheNet:SetShownJoinCodePopup() return TheNet:HasShownJoinCodePopup()"), "true");
    Run("TheNet:StartGame(0, 'local')");
    EXPECT_EQ(Run("return TheNet:HasShownJoinCodePopup()"), "false") << "every start clears it";
}

TEST_F(TheNetStartTest, KnownStringsAndTagsFillTheRegistriesOutsideAGameOnly)
{
    // Finalizes the registry before it is read, and returns the manager's own object rather than a
    // copy.
    const auto finalized = [this](StringRegistryType type) -> NetworkStringRegistry& {
        mNetwork.GetStringRegistry(type).Finalize();
        return mNetwork.GetStringRegistry(type);
    };
    mLog = std::make_unique<systemlibtest::MainLogCapture>();
    // The number and the boolean are taken as text, which is why "true" can be found below.
    EXPECT_EQ(Run("TheNet:AddKnownStrings({'a', 7, true})"), "");
    EXPECT_EQ(mLog->CountContaining("[Sim] Loaded 3 known strings."), 1u);
    EXPECT_EQ(finalized(StringRegistryType::General).GetCount(), 3u);
    EXPECT_GE(mNetwork.GetStringRegistry(StringRegistryType::General).FindString("true"), 0);
    // Reading stops at the first nil, so 'y' is not reached and one string is loaded.
    Run("TheNet:AddKnownStrings({'x', nil, 'y'}, 'worlddata')");
    EXPECT_EQ(mLog->CountContaining("[Sim] Loaded 1 known strings."), 1u);
    EXPECT_EQ(finalized(StringRegistryType::WorldData).GetCount(), 1u);
    // The table itself is empty; __index answers 's1' and 's2' and then nil, so a raw read would
    // load none.
    Run("TheNet:AddKnownStrings(setmetatable({}, {__index = function(_, i) if i < 3 then return 's' .. i end end}), "
        "'PlayerData')");
    EXPECT_EQ(finalized(StringRegistryType::PlayerData).GetCount(), 2u) << "metamethods are honoured";
    EXPECT_NE(Run("TheNet:AddKnownStrings('a')").find("table expected"), std::string::npos);
    EXPECT_NE(Run("TheNet:SetKnownTagNames(5)").find("table expected"), std::string::npos);

    EXPECT_EQ(Run("TheNet:SetKnownTagNames({'hero', 'foe'})"), "");
    EXPECT_EQ(mLog->CountContaining("[Sim] Loaded 2 known tag names."), 1u);
    EXPECT_EQ(mNetwork.GetTagRegistry().GetCount(), 2u);
    // 'b' joins the three strings loaded first, making four. FinalizeStrings does here what the
    // lambda did above.
    Run("TheNet:AddKnownStrings({'b'}) TheNet:FinalizeStrings()");
    EXPECT_EQ(mLog->CountContaining("[Sim] Finalized strings."), 1u);
    EXPECT_EQ(mNetwork.GetStringRegistry(StringRegistryType::General).GetCount(), 4u);

    // The peers of a running game agreed on the registries' CRCs: nothing may change them now.
    Run("TheNet:StartGame(0, 'local')");
    // Taken once the game runs, so that it can be compared after the refused calls.
    const uint32_t tags = mNetwork.GetTagRegistry().GetCRC();
    // A refusal raises no error: all three calls run, and each logs its own line.
    EXPECT_EQ(Run("TheNet:AddKnownStrings({'late'}) TheNet:SetKnownTagNames({'late'}) TheNet:FinalizeStrings()"), "");
    EXPECT_EQ(mNetwork.GetTagRegistry().GetCRC(), tags);
    EXPECT_EQ(mLog->CountContaining("refused: the registries cannot change during a network game"), 3u);
    EXPECT_NE(Run("TheNet:AddKnownStrings(1)").find("table expected"), std::string::npos)
        << "the arguments are checked all the same";
    Run("TheNet:EndGame()");
    // The refused string was not put aside for later: it is still missing after the game, and the
    // count stays at four.
    EXPECT_EQ(finalized(StringRegistryType::General).FindString("late"), -1);
    EXPECT_EQ(mNetwork.GetStringRegistry(StringRegistryType::General).GetCount(), 4u);
}

} // namespace
