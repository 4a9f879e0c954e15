// TheNet's StartGame and EndGame: the game-type names a script starts games by, the InputID list as it is
// read, and the argument errors that are raised before anything is logged or started.

#include "networklib/network_lua_proxy.h"
#include "networklib/network_manager.h"
#include "support/lua_run.h"
#include "support/recording_game_client.h"
#include "systemlib/tests/main_log_capture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

namespace
{

class TheNetStartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        luaL_openlibs(mLua);
        RegisterNetworkProxyLua(mLua);
        zarntest::UseRecordingClients(mNetwork, &mClient);
        gNetworkManager = &mNetwork;
    }
    void TearDown() override
    {
        mNetwork.EndGame();
        gNetworkManager = nullptr;
        lua_close(mLua);
    }
    std::string Run(const std::string& code) { return zarntest::RunLua(mLua, code); }

    std::unique_ptr<systemlibtest::MainLogCapture> mLog;
    cNetworkManager mNetwork;
    std::shared_ptr<zarntest::RecordingGameClient> mClient;
    lua_State* mLua = luaL_newstate();
};

TEST_F(TheNetStartTest, GamesStartByTheirTypesNameAndBadArgumentsRaiseBeforeAnyLine)
{
    struct Case
    {
        const char* call;
        const char* line;         // a line the call logs
        int gameType;             // -1: no game starts
        std::vector<InputID> ids; // of the game started
        const char* error;        // raised, nothing logged or started
    };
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
        mNetwork.EndGame();
        mClient.reset();
        mLog.reset();
        mLog = std::make_unique<systemlibtest::MainLogCapture>();
        const std::string result = Run(row.call);
        if (row.error != nullptr)
        {
            EXPECT_NE(result.find(row.error), std::string::npos) << row.call << ": " << result;
            EXPECT_EQ(mLog->CountContaining("StartGame called"), 0u) << row.call;
        }
        else
        {
            EXPECT_EQ(result, "") << row.call;
            EXPECT_EQ(mLog->CountContaining(row.line), 1u) << row.call;
        }
        EXPECT_EQ(mNetwork.IsInGame(), row.gameType >= 0) << row.call;
        if (row.gameType >= 0 && mClient != nullptr)
        {
            EXPECT_EQ(mClient->settings.gameType, uint32_t(row.gameType)) << row.call;
            EXPECT_EQ(mClient->settings.localInputIDs, row.ids) << row.call;
            if (row.gameType == NetworkGameType_InviteWithJoinCode)
                EXPECT_EQ(mClient->settings.joinCode, "AB12C");
        }
    }

    Run("TheNet:StartGame({0}, 'joincode', {'g1', 'g2'})");
    ASSERT_TRUE(mNetwork.IsInGame());
    EXPECT_EQ(mClient->settings.steamGroupIDs, (std::vector<std::string>{"g1", "g2"}));
    EXPECT_EQ(Run("TheNet:EndGame() return TheNet:IsInGame()"), "false");
    EXPECT_TRUE(mClient->left);
}

} // namespace
