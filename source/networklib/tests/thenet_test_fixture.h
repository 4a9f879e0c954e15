#pragma once
// TheNet in a bare Lua state over a network manager whose games run on recording clients (the latest in
// mClient), the manager being the process's one while the test runs.

#include "networklib/network_lua_proxy.h"
#include "networklib/network_manager.h"
#include "support/lua_run.h"
#include "support/recording_game_client.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>

namespace thenettest
{

class TheNetTest : public ::testing::Test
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

    cNetworkManager mNetwork;
    std::shared_ptr<zarntest::RecordingGameClient> mClient;
    lua_State* mLua = luaL_newstate();
};

} // namespace thenettest
