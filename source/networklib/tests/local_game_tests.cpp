// A Local game over the game's own client: started by its game type, ticked until its lobby of one is up, the
// lobby's events handed to the managers, and ended without an error for the scripts.

#include "networklib/network_manager.h"
#include "networklib/peer_to_peer_game_client.h"
#include "platform/steam/steam_client.h"
#include "simlib/simulation_game.h"
#include "zarn/system_event.h"
#include "zarn/system_event_dispatcher.h"
#include "zarn_sys/log_print.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace
{

// Moves a frame's time on every reading, so that the game's farewell and the network thread's ticks cost no
// waiting.
class SteppingNetClock final : public NetClock
{
public:
    int64_t NowMicroseconds() const override { return mNow.fetch_add(16667, std::memory_order_acq_rel); }

private:
    mutable std::atomic<int64_t> mNow{1000000000};
};

class EventLog final : public NetworkGameManager
{
public:
    explicit EventLog(std::vector<uint32_t>& seen) : mSeen(seen) {}
    void OnNetEvent(const NetEvent& event) override { mSeen.push_back(event.mType); }

private:
    std::vector<uint32_t>& mSeen;
};

class LocalGameErrors final : public cSimulationGame, public SystemEventListener
{
public:
    LocalGameErrors() { dispatcher.RegisterListener(this, SystemEvent_NetworkGameError); }
    SystemEventDispatcher* GetSystemEventDispatcher() const override { return &dispatcher; }
    bool OnSystemEvent(const SystemEvent&) override
    {
        ++errors;
        return false;
    }
    mutable SystemEventDispatcher dispatcher;
    int errors = 0;
};

TEST(NetworkManagerLocalGameTest, ALocalGameStartsOverTheGamesClientAndEndsCleanly)
{
    ASSERT_TRUE(steam::Init());
    const uint32_t options = zarn::internal::sLoggingOptions.load();
    {
        SteppingNetClock clock;
        LocalGameErrors game;
        std::vector<uint32_t> seen;
        cNetworkManager manager;
        manager.SetGame(&game);
        manager.SetClientMaker(PeerToPeerGameClient::Maker(clock));
        manager.SetGameManagerMaker(NetworkGameManagerSlot::WorldData, [&seen](const NetworkGameManagerContext&) {
            return std::make_unique<EventLog>(seen);
        });
        manager.StartGame({0}, NetworkGameType_Local);
        ASSERT_TRUE(manager.IsInGame());
        EXPECT_EQ(manager.GetGameType(), uint32_t(NetworkGameType_Local));
        for (int frame = 0; frame < 60 && seen.empty(); ++frame)
            manager.Update();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), uint32_t(NetEventType_LobbyConnected));
        EXPECT_TRUE(manager.IsHost());
        EXPECT_EQ(manager.GetClient().lock()->GetLocalClientID(), HostClientID);

        manager.EndGame();
        EXPECT_FALSE(manager.IsInGame());
        EXPECT_EQ(manager.GetLastError(), 0);
        EXPECT_EQ(game.errors, 0) << "an error-free end tells the scripts nothing";
    }
    zarn::DisableLoggingOption(~0u);
    zarn::EnableLoggingOption(options);
    steam::Shutdown();
}

} // namespace
