// The peer-to-peer client in one process: a Local game, whose lobby of one this machine hosts. What it answers
// outside a lobby, how the lobby's parts come and go with the lobby, and which events reach the game.

#include "mureonline/lobby_service.h"
#include "platform/steam/steam_client.h"
#include "support/memory_network_storage.h"
#include "support/recording_net_logger.h"
#include "support/wait_until.h"
#include "zarn_net/clients/client_messages.h"
#include "zarn_net/clients/host_message_handler.h"
#include "zarn_net/common/net_event_dispatcher.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/peer_to_peer_network_client.h"
#include "zarn_sys/log_print.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

// Each test gets a fresh Local client on a clock that moves only by hand. SetUp runs no frame, so
// a test starts outside the lobby and enters it by calling Frames.
class LocalGameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(steam::Init());
        // TearDown switches this off again, so the option does not carry over into the next test.
        zarn::EnableLoggingOption(zarn::LoggingOption_VerboseNetwork);
        NetworkGameSettings settings;
        settings.gameType = NetworkGameType_Local;
        settings.gameName = "Quorlan";
        settings.networkVersion = "quorlan 1.0.3";
        settings.maxPlayersPerClient = 2;
        settings.localInputIDs = {0};
        client = std::make_unique<PeerToPeerNetworkClient>(settings, logger, std::make_shared<LobbyService>(logger),
                                                           nullptr, std::make_shared<zarntest::MemoryNetworkStorage>(),
                                                           clock);
    }
    void TearDown() override
    {
        // The fixture's members are destroyed only after TearDown returns, so without this reset
        // the client would still be alive when Steam shuts down.
        client.reset();
        zarn::DisableLoggingOption(zarn::LoggingOption_VerboseNetwork);
        steam::Shutdown();
    }
    // The events of a few frames, until the predicate holds of the client (at most 60 frames).
    std::vector<NetEvent> Frames(int count)
    {
        // Exactly count frames run, with no early exit, and their events are returned in the order
        // they came. A test that expects an event must therefore ask for enough frames.
        std::vector<NetEvent> all;
        std::vector<NetEvent> frame;
        for (int i = 0; i < count; ++i)
        {
            // The clock moves before the update, so each Update already sees the new frame's time.
            clock.Advance(1.0 / 60.0);
            client->Update(frame);
            all.insert(all.end(), frame.begin(), frame.end());
        }
        return all;
    }
    static size_t CountOf(const std::vector<NetEvent>& events, uint32_t type)
    {
        size_t count = 0;
        for (const NetEvent& event : events)
            count += event.mType == type ? 1 : 0;
        return count;
    }
    // Runs both before the first frame and after LeaveGame, which holds a client that has left a
    // lobby to the same answers as one that never had one.
    void ExpectOutsideALobby()
    {
        EXPECT_EQ(client->GetLocalClientID(), InvalidClientID);
        // The list starts with an entry, so the check passes only if the call clears it, not if it
        // merely adds nothing.
        std::vector<ClientID> ids{7};
        client->GetClientIDs(ids);
        EXPECT_TRUE(ids.empty());
        EXPECT_EQ(client->GetNumPlayers(), 0);
        EXPECT_FALSE(client->CanAddLocalPlayer());
        // These seeds differ from the expected fallbacks, which proves that a failed GetPlayerInfo
        // still overwrites its outputs.
        std::string name = "x";
        ClientID owner = 0;
        InputID input = 0;
        EXPECT_FALSE(client->GetPlayerInfo(0, name, owner, input));
        EXPECT_EQ(name, "");
        EXPECT_EQ(owner, InvalidClientID);
        EXPECT_EQ(input, InvalidInputID);
        EXPECT_FALSE(client->IsPlayerValid(0));
        // An absent player's owner reads as InvalidClientID, so simply comparing owners would
        // answer true here. The expected answer is false.
        EXPECT_FALSE(client->IsPlayerOfClient(0, InvalidClientID));
        EXPECT_FALSE(client->IsClientConnected(0));
        EXPECT_EQ(client->GetP2PMeshInfo().GetClientCount(), 0u);
        const ConnectionStats stats = client->GetConnectionStats(0);
        EXPECT_EQ(stats.sendRate, 0.0f);
        EXPECT_EQ(stats.bytesSent, 0u);
        std::vector<BlobID> blobs{BlobID(5)};
        client->GetLocalBlobIDs(blobs);
        EXPECT_TRUE(blobs.empty());
        // Nothing to send with, and nothing happens.
        client->SendReliable(0, 40, "x", 1);
        client->SendUnreliable(0, 40, "x", 1, 0);
        client->CreateBlob(BlobID(500), true, 0.1f, zarn::BlobDeltaType::CopyLiteral, "Blob");
        client->SetBlobData(BlobID(500), {1}, nullptr);
        client->AddLocalPlayer(0);
    }

    std::shared_ptr<zarntest::RecordingNetLogger> logger = std::make_shared<zarntest::RecordingNetLogger>();
    ManualNetClock clock;
    std::unique_ptr<PeerToPeerNetworkClient> client;
};

// No frame has run yet, so the settings and the host role must be answered without a lobby.
TEST_F(LocalGameTest, OutsideALobbyEveryQueryAnswersItsFallback)
{
    ExpectOutsideALobby();
    EXPECT_EQ(client->GetLastError(), 0);
    EXPECT_EQ(client->GetGameType(), uint32_t(NetworkGameType_Local));
    EXPECT_EQ(client->GetLocalInputIDs(), (std::vector<InputID>{0}));
    EXPECT_TRUE(client->IsHost());
}

// Follows one lobby from joining to leaving. The ASSERT lines guard steps the later checks build
// on, such as having a local client ID before players are added.
TEST_F(LocalGameTest, TheLobbyBringsTheRostersAndLeavingTakesThemAway)
{
    const std::vector<NetEvent> joined = Frames(4);
    ASSERT_EQ(CountOf(joined, NetEventType_LobbyConnected), 1u);
    ASSERT_EQ(client->GetLocalClientID(), HostClientID);
    std::vector<ClientID> ids;
    client->GetClientIDs(ids);
    EXPECT_EQ(ids, (std::vector<ClientID>{0}));
    EXPECT_TRUE(client->IsClientConnected(0));
    // The mesh counts four clients although the ID list above holds one, so its size is not the
    // number of machines present.
    EXPECT_EQ(client->GetP2PMeshInfo().GetClientCount(), 4u);

    ASSERT_TRUE(client->CanAddLocalPlayer());
    client->AddLocalPlayer(0);
    client->AddLocalPlayer(1);
    // Both additions were made before this frame, and both events are expected from this single
    // update.
    std::vector<NetEvent> events = Frames(1);
    EXPECT_EQ(CountOf(events, NetEventType_PlayerAdded), 2u);
    EXPECT_EQ(client->GetNumPlayers(), 2);
    EXPECT_TRUE(client->IsLocalPlayer(1));
    EXPECT_TRUE(client->IsPlayerOfClient(1, HostClientID));
    // The roster has four slots, 0 to 3, so player 4 lies just past its end.
    EXPECT_FALSE(client->IsPlayerOfClient(4, HostClientID));

    client->HostRequestFeedbackForAllClients();
    events = Frames(1);
    ASSERT_EQ(CountOf(events, NetEventType_HostMessage), 1u);
    for (const NetEvent& event : events)
        if (event.mType == NetEventType_HostMessage)
        {
            EXPECT_EQ(event.mHostMessage, HostMessageCode_FeedbackRequest);
            // The request goes to whole clients, so the event names no player.
            EXPECT_EQ(event.mPlayerID, InvalidPlayerID);
        }

    // Two errors are queued before leaving, so the check of GetLastError below can tell which one
    // is kept: the first, LobbyError, not the later Kicked.
    client->GetDispatcherForTesting().PostEvent(NetEvent::CreateError(NetworkError_LobbyError));
    client->GetDispatcherForTesting().PostEvent(NetEvent::CreateError(NetworkError_Kicked));
    client->LeaveGame();
    events = Frames(4);
    EXPECT_EQ(CountOf(events, NetEventType_LobbyDisconnected), 1u);
    // Leaving must announce the removal of both players added above, not just the loss of the
    // lobby.
    EXPECT_EQ(CountOf(events, NetEventType_PlayerRemoved), 2u);
    ExpectOutsideALobby();
    EXPECT_EQ(client->GetLastError(), NetworkError_LobbyError);
    EXPECT_TRUE(client->IsLobbyOffline());
    EXPECT_EQ(client->GetGameSettings().networkVersion, "quorlan 1.0.3");
}

TEST_F(LocalGameTest, TheRostersPublishTheirBlobsFromThisMachine)
{
    Frames(4);
    client->AddLocalPlayer(0);
    // The wait compares the whole vector, so the order of the IDs counts as well. One player was
    // added, hence a single player data blob.
    const std::vector<BlobID> expected = {zarn::P2PMeshInfoBlobID, zarn::PlayerDataBlobIDFirst, zarn::PlayerRosterBlobID,
                                          zarn::ClientDataBlobID, zarn::ClientRosterBlobID};
    std::vector<BlobID> blobs;
    std::vector<uint8_t> roster;
    // Starts as Raw, so the CopyLiteral check below shows that GetLocalBlobData filled it in.
    zarn::BlobDeltaType type = zarn::BlobDeltaType::Raw;
    // The network thread takes the blobs in on its next ticks. The player's own blob is made as the player is
    // added, the roster that names it is set later in the frame, and a tick may come between the two: the wait
    // is for the roster whose first slot is this machine's.
    const auto firstSlotIsThisMachines = [&] { return roster.size() >= 2 && (roster[1] & 0x80) == 0x80; };
    // The five seconds are real time, which the network thread needs, while each try also moves
    // the manual clock by one frame.
    ASSERT_TRUE(zarntest::WaitUntil(
        [&] {
            Frames(1);
            client->GetLocalBlobIDs(blobs);
            return blobs == expected && client->GetLocalBlobData(zarn::PlayerRosterBlobID, roster, type) &&
                   firstSlotIsThisMachines();
        },
        std::chrono::seconds(5)))
        << "the roster's first slot is not this machine's";
    EXPECT_EQ(type, zarn::BlobDeltaType::CopyLiteral);
    // Four slots.
    EXPECT_EQ(roster[0], 0x04);
}

// Events are posted straight into the dispatcher, so a connection can be tested without a second
// machine.
TEST_F(LocalGameTest, ConnectionsAreLoggedAndKeptFromTheGame)
{
    Frames(4);
    client->GetDispatcherForTesting().PostEvent(NetEvent::CreateConnected(5, IPEndpoint::FromSteamID(1)));
    // Channel-57 data of no host is the game's.
    client->GetDispatcherForTesting().PostEvent(NetEvent::CreateDataReceived(5, zarn::HostMessageChannel, "\xC0", 1));
    // One update delivers both posted events: the connection must be swallowed, and the data must
    // come through as plain data rather than as a host message.
    const std::vector<NetEvent> events = Frames(1);
    EXPECT_EQ(CountOf(events, NetEventType_Connected), 0u);
    EXPECT_EQ(CountOf(events, NetEventType_HostMessage), 0u);
    EXPECT_EQ(CountOf(events, NetEventType_DataReceived), 1u);
    // The log line keeps the connection ID but shows a placeholder instead of the address.
    EXPECT_EQ(logger->Count("[zarn_net] Connected to <Redacted - GDPR>, connection ID: 5\n"), 1u);
}

} // namespace
