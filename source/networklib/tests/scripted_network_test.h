#pragma once
// The fixture of tests that drive a network game from one machine's scripts: a simulation with TheNet over
// a network manager (gNetworkManager while the test runs, with the player manager in its games) whose games
// run over a recording client. The test writes the scripts; the blobs this machine publishes are read back
// from the recording client.

#include "networklib/network_manager.h"
#include "networklib/network_player_makers.h"
#include "networklib/network_player_manager.h"
#include "networklib/tests/scripted_network_game.h"
#include "simlib/tests/lua_test_support.h"
#include "support/recording_game_client.h"
#include "support/recording_net_logger.h"
#include "support/recording_network_client.h"

#include <memory>
#include <string>
#include <vector>

namespace nettest
{

class ScriptedNetworkTest : public luatest::DataFolderTest
{
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        gNetworkManager = &mManager;
        mGame.manager = &mManager;
        mManager.SetGame(&mGame);
        RegisterPlayerMakers(mManager);
    }
    void TearDown() override
    {
        mManager.EndGame();
        mGame.simulation = nullptr;
        mSimulation.reset();
        cSimulation::ClearLuaError();
        gNetworkManager = nullptr;
        DataFolderTest::TearDown();
    }

    // The scripts follow the entry points every network game's simulation calls.
    bool StartScripts(const std::string& scripts)
    {
        mData.Write("scripts/main.lua", std::string(kNetworkGameEntryPoints) + scripts);
        mSimulation = std::make_unique<ScriptedNetworkSimulation>(&mGame);
        mGame.simulation = mSimulation.get();
        return mSimulation->Reset();
    }
    // A game of this machine, the host's or a client's, over a recording client.
    void EnterGame(bool host) { mClient = zarntest::EnterRecordedGame(mManager, host); }
    void Frame(std::vector<NetEvent> events = {})
    {
        mClient->frames.push_back(std::move(events));
        mManager.Update();
    }
    std::string Run(const std::string& code) { return luatest::Run(mSimulation->GetLuaState(), code); }
    std::vector<std::vector<uint8_t>> Published(BlobID blob) const
    {
        std::vector<std::vector<uint8_t>> writes;
        for (const auto& call : mClient->recorder.GetCalls(zarntest::RecordingNetworkClient::Op::SetBlobData))
            if (call.blob == blob)
                writes.push_back(call.bytes);
        return writes;
    }

    std::shared_ptr<zarntest::RecordingNetLogger> mLogger = std::make_shared<zarntest::RecordingNetLogger>();
    cNetworkManager mManager{mLogger};
    ScriptedNetworkGame mGame;
    std::unique_ptr<ScriptedNetworkSimulation> mSimulation;
    std::shared_ptr<zarntest::RecordingGameClient> mClient;
};

} // namespace nettest
