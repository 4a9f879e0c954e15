// Rooms as the network manager numbers them, a host and a client manager over recording clients in one
// process: the host loads a room into its host state and takes its number, the client takes the room it
// receives in the host's blob once, and a world reset on the host gives the room a number both sides share.

#include "networklib/network_host_state.h"
#include "networklib/network_host_state_data.h"
#include "networklib/network_manager.h"
#include "networklib/network_player_makers.h"
#include "networklib/network_player_manager.h"
#include "simlib/simulation_game.h"
#include "support/recording_game_client.h"
#include "support/recording_net_logger.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using RoomOp = zarntest::RecordingNetworkClient::Op;

// One machine: its manager in a Local game over a recording client whose lobby has connected, so that the
// host state has its side.
struct RoomMachine
{
    explicit RoomMachine(bool host)
    {
        manager.SetGame(&game);
        RegisterPlayerMakers(manager);
        client = zarntest::EnterRecordedGame(manager, host);
        client->recorder.SetClientIDs({0, 1});
        client->recorder.AddPlayer(1, 1);
        client->recorder.AddPlayer(0, 0);
    }
    void Frame(std::vector<NetEvent> events = {})
    {
        client->frames.push_back(std::move(events));
        manager.Update();
    }
    // The lobby connects with the host's player 0 and the client's player 1.
    void Connect()
    {
        Frame({NetEvent::CreateLobbyConnected(), NetEvent::CreatePlayerAdded(1, 1, 0),
               NetEvent::CreatePlayerAdded(0, 0, 0)});
    }
    NetworkHostState& HostState() { return *manager.GetHostState(); }
    // The last bytes this machine published in a blob; empty when none.
    std::vector<uint8_t> LastBlob(BlobID blob) const
    {
        std::vector<uint8_t> last;
        for (const auto& call : client->recorder.GetCalls(RoomOp::SetBlobData))
            if (call.blob == blob)
                last = call.bytes;
        return last;
    }

    cSimulationGame game;
    cNetworkManager manager{std::make_shared<zarntest::RecordingNetLogger>()};
    std::shared_ptr<zarntest::RecordingGameClient> client;
};

NetEvent HostDungeon(const RoomMachine& host)
{
    NetEvent event = NetEvent::CreateBlobDataUpdated(1, NetworkHostStateWire::DungeonBlobID,
                                                     host.LastBlob(NetworkHostStateWire::DungeonBlobID));
    event.mClientID = HostClientID;
    return event;
}

TEST(NetworkManagerRooms, TheHostLoadsARoomWithItsPlayersAndTakesItsNumber)
{
    RoomMachine host(true);
    host.manager.HostLoadRoom(3, "w", "s", 7, false);
    EXPECT_FALSE(host.manager.HasSimSeqNr()) << "before the lobby connects there is no room to load";

    EXPECT_FALSE(host.manager.IsGameReady()) << "no player of this machine yet";
    host.Connect();
    EXPECT_TRUE(host.manager.IsGameReady());
    NetworkPlayerManager& players = *GetNetworkPlayerManager(&host.manager);
    players.SpawnLocalPlayers();
    host.manager.HostLoadRoom(3, "w", "s", 7, false);
    EXPECT_FALSE(players.IsSpawningEnabled()) << "a room change stops the spawning until the scripts ask again";
    const NetworkRoomData* room = host.HostState().GetRoomData();
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->m_actionID, 3);
    EXPECT_EQ(room->m_worldPrefab, "w");
    EXPECT_EQ(room->m_sceneGenPrefab, "s");
    EXPECT_EQ(room->m_roomID, 7);
    EXPECT_EQ(room->m_playersOnRoomChange, (std::vector<PlayerID>{0, 1})) << "every player, ascending";
    ASSERT_TRUE(host.manager.HasSimSeqNr());
    EXPECT_EQ(host.manager.GetSimSeqNr(), room->m_simSeqNr);
    const uint16_t first = room->m_simSeqNr;

    // A new room resets the room's state: the run's end mode goes back to regular play.
    host.HostState().EndRun(NetworkHostStateGameMode_Victory);
    host.manager.HostLoadRoom(3, "w", "s", 7, false);
    EXPECT_EQ(host.HostState().GetGameMode(), int32_t(NetworkHostStateGameMode_Victory)) << "the same room again";
    host.manager.HostLoadRoom(4, "w", "s", 8, true);
    EXPECT_EQ(host.HostState().GetGameMode(), int32_t(NetworkHostStateGameMode_Game));
    EXPECT_EQ(host.manager.GetSimSeqNr(), uint16_t(first + 1));
    EXPECT_TRUE(host.HostState().GetRoomData()->m_forceReset);
    EXPECT_FALSE(host.manager.AcceptRoomChange()) << "the host does not take rooms";
    host.manager.EndGame();
    EXPECT_FALSE(host.manager.IsGameReady());
}

TEST(NetworkManagerRooms, AClientTakesEachRoomOfTheHostOnce)
{
    RoomMachine host(true);
    RoomMachine client(false);
    host.Connect();
    client.Connect();
    client.manager.HostLoadRoom(1, "x", "y", 1, false);
    EXPECT_EQ(client.HostState().GetRoomData()->m_roomID, 0) << "a client loads no room of its own";
    EXPECT_FALSE(client.manager.AcceptRoomChange()) << "no room from the host yet";
    host.Frame();
    client.Frame({HostDungeon(host)});
    EXPECT_FALSE(client.manager.AcceptRoomChange()) << "the host's record before it loads a room";

    host.manager.HostLoadRoom(3, "w", "s", 7, false);
    host.Frame();
    client.Frame({HostDungeon(host)});
    ASSERT_EQ(client.HostState().GetRoomData()->m_roomID, 7);
    EXPECT_TRUE(client.manager.AcceptRoomChange());
    EXPECT_EQ(client.manager.GetSimSeqNr(), host.manager.GetSimSeqNr());
    EXPECT_FALSE(client.manager.AcceptRoomChange()) << "the same room twice";

    host.manager.HostLoadRoom(3, "w", "s", 9, false);
    host.Frame();
    client.Frame({HostDungeon(host)});
    EXPECT_TRUE(client.manager.AcceptRoomChange());
    EXPECT_EQ(client.manager.GetSimSeqNr(), host.manager.GetSimSeqNr());

    // The numbers count from where the client stands, across the wrap and back.
    for (uint16_t taken : {uint16_t(0xFFFF), uint16_t(0), uint16_t(0xFFFE)})
    {
        client.manager.AdoptRoomSimSeqNr(taken);
        EXPECT_TRUE(client.manager.AcceptRoomChange()) << taken;
    }

    client.manager.EndGame();
    EXPECT_FALSE(client.manager.AcceptRoomChange()) << "outside a game";
}

TEST(NetworkManagerRooms, AWorldResetOnTheHostNumbersTheRoomAlikeOnBothSides)
{
    RoomMachine host(true);
    RoomMachine client(false);
    host.Connect();
    client.Connect();
    host.manager.ResetForRoomChange(true);
    EXPECT_FALSE(host.manager.HasSimSeqNr()) << "a reset before the first room takes no number";

    host.manager.HostLoadRoom(3, "w", "s", 7, false);
    const uint16_t loaded = host.manager.GetSimSeqNr();
    host.manager.ResetForRoomChange(false);
    EXPECT_EQ(host.manager.GetSimSeqNr(), loaded) << "a reset action keeps the room";

    host.manager.ResetForRoomChange(true);
    EXPECT_EQ(host.HostState().GetRoomData()->m_simSeqNr, uint16_t(loaded + 1));
    EXPECT_EQ(host.manager.GetSimSeqNr(), uint16_t(loaded + 1));
    host.Frame();
    client.Frame({HostDungeon(host)});
    EXPECT_TRUE(client.manager.AcceptRoomChange());
    EXPECT_EQ(client.manager.GetSimSeqNr(), host.manager.GetSimSeqNr());

    // On a client a reset changes no number: the host's blob brings the next one.
    client.manager.ResetForRoomChange(true);
    EXPECT_EQ(client.manager.GetSimSeqNr(), host.manager.GetSimSeqNr());
}

} // namespace
