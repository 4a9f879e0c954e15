// The progression data's script callbacks in a running game: the world data a host sends and the player data
// a peer's machine sends reach the functions of the game's own main script.

#include "game_test_support.h"

#include "networklib/progression_data_makers.h"
#include "networklib/network_player_data_manager.h"
#include "networklib/network_world_data_manager.h"
#include "support/recording_net_logger.h"
#include "zarn_net/common/net_event.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using gametest::GameTest;
using gametest::kCountingScript;
using gametest::TestGame;

// Stands in for the network client of both managers: it answers as the host, with player 0 as the
// one local player, and records what is sent instead of transmitting it.
class HostProgressionClient final : public ProgressionDataClient
{
public:
    bool IsHost() const override { return true; }
    bool IsLocalPlayer(PlayerID player) const override { return player == 0; }
    void SetLocalPlayerData(PlayerID, const std::vector<uint8_t>& bytes, const zarn::BitStreamMarkerList*) override
    {
        sent.push_back(bytes);
    }
    void SetLocalClientData(const std::vector<uint8_t>& bytes, const zarn::BitStreamMarkerList*) override
    {
        sent.push_back(bytes);
    }
    // Both setters append here, so the size counts world and player sends together and an entry
    // doesn't tell which manager sent it.
    std::vector<std::vector<uint8_t>> sent;
};

// Both callbacks append to one string, so a single comparison checks their arguments, their order
// and that no extra call came. The booleans go through tostring, because Lua's .. operator raises
// an error on them.
const char* kProgressionScript = R"(
heardData = ''
function OnNetworkWorldDataChanged(fromNetwork) heardData = heardData .. 'world ' .. tostring(fromNetwork) .. ';' end
function OnNetworkPlayerDataChanged(id, fromNetwork, flags)
  heardData = heardData .. string.format('player %d %s %d;', id, tostring(fromNetwork), flags)
end
)";

TEST_F(GameTest, ProgressionCallbacksReachTheGamesMainScript)
{
    WriteScript(std::string(kCountingScript) + kProgressionScript);
    TestGame& game = StartGame();
    // Takes the game's address without owning it.
    auto scripts = std::make_shared<SimulationNetworkScripts>(&game);
    auto client = std::make_shared<HostProgressionClient>();
    auto logger = std::make_shared<zarntest::RecordingNetLogger>();
    NetworkWorldDataManager world(client, logger, scripts, nullptr);
    NetworkPlayerDataManager players(client, logger, scripts, nullptr);
    world.HandleNetEvent(NetEvent::CreateLobbyConnected());
    players.HandleNetEvent(NetEvent::CreatePlayerAdded(0, 0, 0));
    world.SetIsUnlocked("FLAG", "door", true);
    players.SetIsUnlocked(0, "FLAG", "door", true);
    world.Update();
    players.Update();
    EXPECT_EQ(client->sent.size(), 2u);
    // World comes first because its manager is changed and updated before the players' one. The
    // player entry reads as id 0, fromNetwork false, flags 1.
    EXPECT_EQ(Run("return heardData"), "world false;player 0 false 1;");

    // Without a game object the managers go on sending, and nothing is called.
    NetworkWorldDataManager quiet(client, logger, std::make_shared<SimulationNetworkScripts>(nullptr), nullptr);
    quiet.HandleNetEvent(NetEvent::CreateLobbyConnected());
    quiet.SetIsUnlocked("FLAG", "gate", true);
    quiet.Update();
    // Two sends from the first part plus one from the quiet manager, which shares the same client.
    EXPECT_EQ(client->sent.size(), 3u);
}

} // namespace
