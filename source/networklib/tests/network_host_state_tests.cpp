// The shared run, room and game-mode state over a recording client: what the host publishes in its blobs and
// what a client sends on channel 1, read back byte for byte, and what each side makes of the other's bytes.

#include "networklib/network_host_state.h"
#include "networklib/network_host_state_client.h"
#include "networklib/network_host_state_host.h"
#include "networklib/network_host_state_scripts.h"
#include "networklib/network_serialization_helper.h"
#include "networklib/tests/net_test_support.h"
#include "networklib/network_manager.h"
#include "support/recording_game_client.h"
#include "support/recording_net_logger.h"
#include "support/recording_network_client.h"
#include "zarn_net/common/net_event.h"
#include "zarn_sys/bit_stream.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hoststatetest
{

using Op = zarntest::RecordingNetworkClient::Op;
using namespace NetworkHostStateWire;

// 0x010005 is 65541 in decimal, the number the time-out test expects in its log line. Both IDs
// need more than 16 bits, so a field that is too narrow would show.
const EntityID kDrop = EntityID::FromValue(0x010005);
const EntityID kOtherDrop = EntityID::FromValue(0x010009);

// Stamps the sending machine on an event. The host and client code decide by this number whether a
// blob or message counts, so a test can play any machine by changing it.
NetEvent FromClient(NetEvent event, ClientID client)
{
    event.mClientID = client;
    return event;
}

NetEvent Blob(ClientID client, BlobID blob, std::vector<uint8_t> bytes)
{
    return FromClient(NetEvent::CreateBlobDataUpdated(1, blob, std::move(bytes)), client);
}

NetEvent Message(ClientID client, const std::vector<uint8_t>& bytes)
{
    return FromClient(NetEvent::CreateDataReceived(1, Channel, bytes.data(), bytes.size()), client);
}

// The confirmation a client puts in its blob is the 16-bit sequence number of the room it has
// loaded and nothing else.
std::vector<uint8_t> Confirmation(uint16_t simSeqNr)
{
    return nettest::BytesOf([&](zarn::BitStreamWriter& writer) { writer.WriteUInt16(simSeqNr); });
}

// The lines that report a short field, by field name.
std::vector<std::string> LoadErrors(const std::vector<std::string>& lines)
{
    // Takes the field name from between the last ": " and the closing " OnLoad Error"; lines of
    // another shape are passed over. From "F: player OnLoad Error" it takes "player": 22
    // characters less 13 for the tail, 1 for the colon's position and 2 for the separator leave 6.
    std::vector<std::string> fields;
    const std::string tail = " OnLoad Error";
    for (const std::string& line : lines)
    {
        const size_t colon = line.rfind(": ");
        // The length is tested before the comparison, because for a line shorter than the tail the
        // unsigned subtraction would wrap to a huge position.
        if (colon == std::string::npos || line.size() < tail.size() ||
            line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        fields.push_back(line.substr(colon + 2, line.size() - tail.size() - colon - 2));
    }
    return fields;
}

// Stands in for the script side and records the calls. It notes whether run parameters were
// passed, not the table itself, since the pointer is just lent for the call.
class Scripts final : public NetworkHostStateScripts
{
public:
    bool HasNetworkEntityManager() const override { return hasEntityManager; }
    void CallStartRun(uint8_t mode, const NetworkLuaTable* runParams, const NetworkLuaTable*) override
    {
        startRuns.push_back(mode);
        startRunHadParams.push_back(runParams != nullptr);
    }
    bool hasEntityManager = false;
    std::vector<uint8_t> startRuns;
    std::vector<bool> startRunHadParams;
};

// The host (machine 0, player 0) with machines 1 and 2 (players 1 and 2) in the game.
class HostStateHostTest : public ::testing::Test
{
protected:
    HostStateHostTest()
    {
        // The machines and players are in place before the host is built, and the players' numbers
        // equal their machines'. Many tests use that and pass one number for both.
        network->SetClientIDs({0, 1, 2});
        network->AddPlayer(0, 0);
        network->AddPlayer(1, 1);
        network->AddPlayer(2, 2);
        host = std::make_unique<NetworkHostStateHostImplementation>(network, logger, &scripts, clock);
    }

    // Gives the writes of one blob, oldest first, out of all the calls recorded. ClearCalls on the
    // network forgets them, so tests call it to look at the next write alone.
    std::vector<std::vector<uint8_t>> BlobWrites(BlobID blob) const
    {
        std::vector<std::vector<uint8_t>> writes;
        for (const auto& call : network->GetCalls(Op::SetBlobData))
            if (call.blob == blob)
                writes.push_back(call.bytes);
        return writes;
    }
    // The host counts a machine as a client to wait for when it gets this event; being in the
    // network's list of IDs is not enough.
    void AddClients()
    {
        host->HandleNetEvent(FromClient(NetEvent::CreateClientAdded(1), 1));
        host->HandleNetEvent(FromClient(NetEvent::CreateClientAdded(2), 2));
    }
    // A client's view of what the host published last.
    std::unique_ptr<cNetworkHostStateClientImplementation> MirrorOnClient()
    {
        auto clientNetwork = std::make_shared<zarntest::RecordingNetworkClient>(false);
        // The fixture keeps its own reference to the mirror's network, so the recorder lives on
        // whatever the mirror does with its pointer.
        mirrorNetworks.push_back(clientNetwork);
        auto mirror = std::make_unique<cNetworkHostStateClientImplementation>(clientNetwork, logger, &scripts, clock);
        // Each blob is replayed in its last written form, as for a machine that joins late. A blob
        // the host has not written is left out instead of being sent empty, so the mirror keeps
        // its starting values for it.
        for (BlobID blob : {DungeonBlobID, GameModeBlobID, ActiveDropsBlobID})
        {
            auto writes = BlobWrites(blob);
            if (!writes.empty())
                mirror->HandleNetEvent(Blob(HostClientID, blob, writes.back()));
        }
        return mirror;
    }

    std::shared_ptr<zarntest::RecordingNetworkClient> network = std::make_shared<zarntest::RecordingNetworkClient>();
    std::shared_ptr<zarntest::RecordingNetLogger> logger = std::make_shared<zarntest::RecordingNetLogger>();
    ManualNetClock clock;
    Scripts scripts;
    std::vector<std::shared_ptr<zarntest::RecordingNetworkClient>> mirrorNetworks;
    // Declared last and so destroyed first: the host was given the address of the scripts and
    // follows the clock above, and its destructor still calls the network to destroy the blobs.
    std::unique_ptr<NetworkHostStateHostImplementation> host;
};

TEST_F(HostStateHostTest, CreatesItsBlobsAndDestroysThem)
{
    std::vector<std::pair<uint16_t, std::string>> created;
    for (const auto& call : network->GetCalls(Op::CreateBlob))
    {
        created.emplace_back(uint16_t(call.blob), call.name);
        EXPECT_TRUE(call.autoSubscribe);
        EXPECT_EQ(call.deltaType, zarn::BlobDeltaType::CopyLiteral);
    }
    // The order counts here. The interface data blob, 8, is created before 2, 3 and 4, while the
    // destruction below runs 2, 3, 4, 8.
    const std::vector<std::pair<uint16_t, std::string>> expected = {
        {8, "HostState Client UI Data"}, {2, "HostState Dungeon"}, {3, "HostState GameMode"}, {4, "Active drops"}};
    EXPECT_EQ(created, expected);
    host.reset();
    std::vector<uint16_t> destroyed;
    for (const auto& call : network->GetCalls(Op::DestroyBlob))
        destroyed.push_back(uint16_t(call.blob));
    EXPECT_EQ(destroyed, (std::vector<uint16_t>{2, 3, 4, 8}));
}

TEST_F(HostStateHostTest, GameModeBlobAfterEndRunByteForByte)
{
    // With player 2 gone the list of selecting players is just 0 and 1, which keeps the expected
    // bytes short. The calls are cleared after the first update, so that one write is left to
    // compare.
    network->RemovePlayer(2);
    host->Update();
    network->ClearCalls();
    host->EndRun(NetworkHostStateGameMode_GameOver);
    host->Update();
    // The fields add up to 3 + 8 + 3 + 8 + 8 + 8 + 24 = 62 bits, or eight bytes. The first byte is
    // 001 and the upper five bits of the mode's number, 0x20; the second is its last three bits
    // 001, then 010 for two players and two zeros, 0x28.
    const auto expected = nettest::BytesOf([](zarn::BitStreamWriter& writer) {
        writer.WriteBits(1, 3);        // GameOver
        writer.WriteUInt8(1);          // the mode's number
        writer.WriteBits(2, 3);        // two players selecting
        writer.WriteUInt8(0);
        writer.WriteUInt8(1);
        writer.WriteUInt8(255);        // nobody current
        writer.WriteBits(0, 24);       // no power drop
    });
    ASSERT_EQ(BlobWrites(GameModeBlobID).size(), 1u);
    EXPECT_EQ(nettest::Hex(BlobWrites(GameModeBlobID)[0]), nettest::Hex(expected));
    EXPECT_EQ(nettest::Hex(expected), "20 28 00 07 FC 00 00 00");
    EXPECT_FALSE(host->AreAllPlayersDone());

    network->ClearCalls();
    // Asking for the mode the host is already in is no change: the number stays at 1 and the blob
    // is not written again.
    host->EndRun(NetworkHostStateGameMode_GameOver);
    host->Update();
    EXPECT_TRUE(BlobWrites(GameModeBlobID).empty());
    EXPECT_EQ(host->GetGameModeSeqNr(), 1);
}

// A host that has not changed its mode has written nothing in its mode blob, and a machine that joins gets the
// blob's empty bytes when it asks for the host's blobs again: that is the host's first mode, not a short blob.
// A blob the host did write still names the field it runs short at.
TEST_F(HostStateHostTest, AnUnwrittenModeBlobIsTheFirstModeAndACutOneNamesItsShortField)
{
    host->Update();
    ASSERT_TRUE(BlobWrites(GameModeBlobID).empty());
    auto mirror = MirrorOnClient();
    // Lines logged while the mirror was built are dropped, so that what follows comes from the
    // empty blob.
    logger->lines.clear();
    mirror->HandleNetEvent(Blob(HostClientID, GameModeBlobID, {}));
    // back() is evaluated when the check fails, and then there is at least one line, so it is not
    // called on an empty vector.
    EXPECT_TRUE(LoadErrors(logger->lines).empty()) << logger->lines.back();
    EXPECT_EQ(mirror->GetGameMode(), host->GetGameMode());
    EXPECT_EQ(mirror->GetGameModeSeqNr(), host->GetGameModeSeqNr());

    host->EndRun(NetworkHostStateGameMode_GameOver);
    host->Update();
    ASSERT_EQ(BlobWrites(GameModeBlobID).size(), 1u);
    const std::vector<uint8_t> whole = BlobWrites(GameModeBlobID)[0];
    // With three players the blob has 3 + 8 + 3 + 24 + 8 + 24 = 70 bits in nine bytes. Two bytes
    // end inside the first player. Five bytes are 40 bits: the list ends at 38, so the byte for
    // the current player is short, and it is reported as "player" as well. From six bytes on the
    // power drop is the short field.
    const struct
    {
        size_t length;
        const char* field;
    } cuts[] = {{1, "m_gameModeSeqNr"}, {2, "player"}, {5, "player"}, {6, "m_currentlySelectingPowerDrop"},
                {8, "m_currentlySelectingPowerDrop"}};
    for (const auto& cut : cuts)
    {
        logger->lines.clear();
        mirror->HandleNetEvent(Blob(HostClientID, GameModeBlobID, {whole.begin(), whole.begin() + long(cut.length)}));
        EXPECT_EQ(LoadErrors(logger->lines), (std::vector<std::string>{cut.field})) << cut.length;
    }
    // The whole blob is read by the same mirror after all the failed ones, which shows that a
    // failed read leaves nothing behind that disturbs the next.
    mirror->HandleNetEvent(Blob(HostClientID, GameModeBlobID, whole));
    EXPECT_EQ(mirror->GetGameMode(), NetworkHostStateGameMode_GameOver);
    EXPECT_EQ(mirror->GetSelectingPlayers(), (std::vector<PlayerID>{0, 1, 2}));

    // The host's blob gone (it left) empties it too: what the host said last stays.
    logger->lines.clear();
    mirror->HandleNetEvent(Blob(HostClientID, GameModeBlobID, {}));
    EXPECT_TRUE(LoadErrors(logger->lines).empty());
    EXPECT_EQ(mirror->GetGameMode(), NetworkHostStateGameMode_GameOver);
    EXPECT_EQ(mirror->GetGameModeSeqNr(), 1);
}

TEST_F(HostStateHostTest, TheModeNumberWrapsAfter256Changes)
{
    // The two modes alternate, starting from Game, so every call is a real change. The last one
    // has the odd index 255 and sets Game. The number is 8 bits wide, so after 256 changes it is
    // back at 0.
    for (int change = 0; change < 256; ++change)
        host->EndRun(change % 2 == 0 ? NetworkHostStateGameMode_Victory : NetworkHostStateGameMode_Game);
    EXPECT_EQ(host->GetGameModeSeqNr(), 0);
    EXPECT_EQ(host->GetGameMode(), NetworkHostStateGameMode_Game);
    // One more change gives number 1 again. The mirror reads it from the blob, so the wrapped
    // number is checked on the wire too.
    host->EndRun(NetworkHostStateGameMode_Abandon);
    host->Update();
    auto writes = BlobWrites(GameModeBlobID);
    ASSERT_FALSE(writes.empty());
    auto mirror = MirrorOnClient();
    EXPECT_EQ(mirror->GetGameModeSeqNr(), 1);
    EXPECT_EQ(mirror->GetGameMode(), NetworkHostStateGameMode_Abandon);
}

TEST_F(HostStateHostTest, TheRoomGateWaitsForEveryClientToConfirmTheNewRoom)
{
    AddClients();
    // The first room gets sequence number 1, and this is the number the clients have to confirm.
    // Machine 1 does so below, while machine 2 first sends 0.
    host->SetRoomData(1, "world", "scene", 7, {0, 1, 2}, false);
    host->Update();
    EXPECT_FALSE(host->IsReadyToStartRoom());
    EXPECT_EQ(host->GetRoomData().m_simSeqNr, 1);

    host->HandleNetEvent(Blob(1, ClientBlobID, Confirmation(1)));
    host->HandleNetEvent(Blob(2, ClientBlobID, Confirmation(0)));
    host->Update();
    EXPECT_FALSE(host->IsReadyToStartRoom()) << "client 2 confirmed an older room";

    host->HandleNetEvent(Blob(2, ClientBlobID, Confirmation(1)));
    host->Update();
    EXPECT_TRUE(host->IsReadyToStartRoom());
    EXPECT_TRUE(MirrorOnClient()->IsReadyToStartRoom());

    // A forced reset makes every client confirm again.
    host->ResetRoomState(true);
    host->Update();
    EXPECT_FALSE(host->IsReadyToStartRoom());
    EXPECT_EQ(host->GetRoomData().m_simSeqNr, 2);
}

TEST_F(HostStateHostTest, TheRoomIsReadyAtOnceWithoutClients)
{
    // The network still lists machines 1 and 2, but without their ClientAdded events the host has
    // nobody to wait for.
    host->SetRoomData(1, "world", "scene", 7, {0}, false);
    host->Update();
    EXPECT_TRUE(host->IsReadyToStartRoom());
}

TEST_F(HostStateHostTest, TheRoomIsReadyWhenTheUnconfirmedClientLeaves)
{
    AddClients();
    host->SetRoomData(1, "world", "scene", 7, {0, 1, 2}, false);
    host->HandleNetEvent(Blob(1, ClientBlobID, Confirmation(1)));
    host->Update();
    EXPECT_FALSE(host->IsReadyToStartRoom());
    // The network's list changes before the event is handled, as the host has to find the machine
    // gone already when its late confirmation comes in.
    network->SetClientIDs({0, 1});
    host->HandleNetEvent(FromClient(NetEvent::CreateClientRemoved(2), 2));
    // Its confirmation, arriving late, creates no entry for a machine that is gone.
    host->HandleNetEvent(Blob(2, ClientBlobID, Confirmation(0)));
    host->Update();
    EXPECT_TRUE(host->IsReadyToStartRoom());
    EXPECT_EQ(host->GetClientRegistry().count(2), 0u);
}

TEST_F(HostStateHostTest, AShortConfirmationIsLoggedAndChangesNothing)
{
    AddClients();
    // One byte of a two-byte number. The client stays unconfirmed, so a damaged blob cannot open
    // the room gate.
    host->HandleNetEvent(Blob(1, ClientBlobID, {0x01}));
    EXPECT_FALSE(host->GetClientRegistry().at(1).confirmed);
    EXPECT_EQ(logger->Count("[NetworkHostState] Error Receiving Sim Sequence Number from Client 1.\n"), 1u);
}

TEST_F(HostStateHostTest, EqualRoomsAreOneRoom)
{
    host->SetRoomData(1, "world", "scene", 7, {0, 1}, false);
    host->SetRoomData(1, "world", "scene", 7, {0, 1}, false);
    EXPECT_EQ(host->GetRoomData().m_simSeqNr, 1);
    // The same players in another order make a different room: the list is compared in order,
    // since a selection takes the players in that order. The repeated call above it did not raise
    // the number.
    host->SetRoomData(1, "world", "scene", 7, {1, 0}, false);
    EXPECT_EQ(host->GetRoomData().m_simSeqNr, 2);
}

TEST_F(HostStateHostTest, ASkillDropSelectsTheRoomsPlayersInTurn)
{
    host->SetRoomData(1, "world", "scene", 7, {1, 2}, false);
    host->SpawnPowerDrop(kDrop, NetworkHostStateHostImplementation::PowerDropType_Skill);
    std::vector<uint8_t> bytes;
    WritePowerDropActivateMessage(bytes, kDrop, 1);
    host->HandleNetEvent(Message(1, bytes));
    // The second activation, before the host handled the first, changes nothing.
    WritePowerDropActivateMessage(bytes, kDrop, 2);
    host->HandleNetEvent(Message(2, bytes));
    EXPECT_EQ(host->GetPowerDrops().at(kDrop).player, 1);
    host->Update();
    EXPECT_EQ(host->GetGameMode(), NetworkHostStateGameMode_SkillSelect);
    EXPECT_EQ(host->GetSelectingPlayers(), (std::vector<PlayerID>{1, 2}));
    EXPECT_EQ(host->GetCurrentSelectingPlayer(), 1);
    EXPECT_EQ(host->GetActivePowerDrop(), kDrop);

    // A done from a player whose turn it is not is dropped along with its result: player 2 sends
    // 20 here and 21 in its turn, and 21 is what the host reports at the end.
    WritePlayerDoneMessage(bytes, 2, 20);
    host->HandleNetEvent(Message(2, bytes));
    EXPECT_EQ(host->GetCurrentSelectingPlayer(), 1) << "player 2 is not the one selecting";

    WritePlayerDoneMessage(bytes, 1, 10);
    host->HandleNetEvent(Message(1, bytes));
    EXPECT_EQ(host->GetCurrentSelectingPlayer(), 2);
    EXPECT_EQ(host->GetPlayerDoneResult(1), 10);

    // The last player's done closes the selection within the message itself, without an Update:
    // the mode returns to Game, the drop is erased and the active drop is the invalid ID again.
    WritePlayerDoneMessage(bytes, 2, 21);
    host->HandleNetEvent(Message(2, bytes));
    EXPECT_EQ(host->GetGameMode(), NetworkHostStateGameMode_Game);
    EXPECT_EQ(host->GetPowerDrops().count(kDrop), 0u);
    EXPECT_EQ(host->GetActivePowerDrop(), zarn::InvalidEntityID);
    EXPECT_EQ(host->GetPlayerDoneResult(2), 21);
    EXPECT_TRUE(host->AreAllPlayersDone());
}

TEST_F(HostStateHostTest, ALootOnlyDropStaysAndCompletesWithTheLastPlayer)
{
    host->SetRoomData(1, "world", "scene", 7, {1, 2}, false);
    host->SpawnPowerDrop(kDrop, NetworkHostStateHostImplementation::PowerDropType_LootOnly);
    // The host's own player activates the drop though it is not in the room's list. The list alone
    // decides who selects, so the players are still 1 and 2.
    host->ActivatePowerDrop(kDrop, 0);
    host->Update();
    // Unlike a skill drop this one leaves the mode at Game and itself in the spawned state while
    // the players choose. It goes when the selecting list runs empty.
    EXPECT_EQ(host->GetGameMode(), NetworkHostStateGameMode_Game);
    EXPECT_EQ(host->GetSelectingPlayers(), (std::vector<PlayerID>{1, 2}));
    EXPECT_EQ(host->GetPowerDrops().at(kDrop).state, NetworkHostStateHostImplementation::PowerDropState_Spawned);
    std::vector<uint8_t> bytes;
    WritePlayerDoneMessage(bytes, 1, 0);
    host->HandleNetEvent(Message(1, bytes));
    WritePlayerDoneMessage(bytes, 2, 0);
    host->HandleNetEvent(Message(2, bytes));
    EXPECT_TRUE(host->GetSelectingPlayers().empty());
    EXPECT_EQ(host->GetPowerDrops().count(kDrop), 0u);
}

TEST_F(HostStateHostTest, InGameOverEveryPlayersDoneCountsAndTheModeStays)
{
    // The selecting players come from the network here and not from a room, as no room was set.
    // After the last done the mode remains GameOver, where a skill selection would have gone back
    // to Game.
    host->EndRun(NetworkHostStateGameMode_GameOver);
    for (PlayerID player : {0, 1, 2})
    {
        std::vector<uint8_t> bytes;
        WritePlayerDoneMessage(bytes, player, 0);
        host->HandleNetEvent(Message(player, bytes));
    }
    EXPECT_TRUE(host->AreAllPlayersDone());
    EXPECT_EQ(host->GetGameMode(), NetworkHostStateGameMode_GameOver);
}

TEST_F(HostStateHostTest, AnItemDropTimesOutFiveSecondsAfterItsFirstPickup)
{
    host->SetRoomData(1, "world", "scene", 7, {1, 2}, false);
    host->SpawnDropForAllPlayers(kDrop);
    std::vector<uint8_t> bytes;
    WritePickupDropMessage(bytes, 1, kDrop);
    host->HandleNetEvent(Message(1, bytes));
    std::vector<PlayerID> remaining;
    ASSERT_TRUE(host->GetRemainingPlayersForDrop(kDrop, remaining));
    EXPECT_EQ(remaining, (std::vector<PlayerID>{2}));

    // 4.9 seconds after the pickup are still within the limit of five, and the further 0.2 make
    // 5.1. The step over the limit takes effect in Update, so each advance is followed by one.
    clock.Advance(4.9);
    host->Update();
    host->GetRemainingPlayersForDrop(kDrop, remaining);
    EXPECT_EQ(remaining, (std::vector<PlayerID>{2}));

    network->ClearCalls();
    clock.Advance(0.2);
    host->Update();
    host->GetRemainingPlayersForDrop(kDrop, remaining);
    EXPECT_TRUE(remaining.empty());
    // The drop is still published after the time-out, now with nobody left to pick it up: one
    // drop, its ID and a count of 0, 30 bits in all.
    const auto expected = nettest::BytesOf([](zarn::BitStreamWriter& writer) {
        writer.WriteBits(1, 3);
        zarn::SerializeEntityID(kDrop, writer);
        writer.WriteBits(0, 3);
    });
    ASSERT_EQ(BlobWrites(ActiveDropsBlobID).size(), 1u);
    EXPECT_EQ(nettest::Hex(BlobWrites(ActiveDropsBlobID)[0]), nettest::Hex(expected));
    EXPECT_EQ(logger->Count("[NetworkHostState] \t\tPlayer 2 timed out and picked up dropEntityID 65541"), 1u);
}

TEST_F(HostStateHostTest, APlayerWhoLeavesIsTakenOffTheDrops)
{
    host->SetRoomData(1, "world", "scene", 7, {1, 2}, false);
    host->SpawnDropForAllPlayers(kDrop);
    // The player is taken from the network before the event tells the host, so the host can't find
    // it there any more while it handles the event.
    network->RemovePlayer(2);
    host->HandleNetEvent(NetEvent::CreatePlayerRemoved(2, 2, 0));
    std::vector<PlayerID> remaining;
    host->GetRemainingPlayersForDrop(kDrop, remaining);
    EXPECT_EQ(remaining, (std::vector<PlayerID>{1}));
}

TEST_F(HostStateHostTest, TwoDeadPlayersEndTheGameOnce)
{
    // Without player 0 the game consists of players 1 and 2, both on other machines. Status 1
    // stands for dead and 0 for alive, and the game ends when every remaining player has reported
    // 1.
    network->RemovePlayer(0);
    std::vector<uint8_t> bytes;
    WriteRunPlayerStatusMessage(bytes, {{1, 1}});
    host->HandleNetEvent(Message(1, bytes));
    WriteRunPlayerStatusMessage(bytes, {{2, 0}});
    host->HandleNetEvent(Message(2, bytes));
    host->Update();
    EXPECT_EQ(host->GetGameMode(), NetworkHostStateGameMode_Game) << "player 2 is alive";

    WriteRunPlayerStatusMessage(bytes, {{2, 1}});
    host->HandleNetEvent(Message(2, bytes));
    host->Update();
    EXPECT_EQ(host->GetGameMode(), NetworkHostStateGameMode_GameOver);
    EXPECT_EQ(host->GetGameModeSeqNr(), 1);
    // The players are still dead in the following updates. The mode's number staying at 1 shows
    // that the end of the run is not started anew each time.
    host->Update();
    host->Update();
    EXPECT_EQ(host->GetGameModeSeqNr(), 1);
}

TEST_F(HostStateHostTest, RequestsNamingAnotherMachinesPlayerAreIgnored)
{
    host->SetRoomData(1, "world", "scene", 7, {1, 2}, false);
    host->SpawnDropForAllPlayers(kDrop);
    std::vector<uint8_t> bytes;
    // All three requests are well formed and name player 1, but machine 2 sends them. The host
    // compares the player's machine with the sender and drops them without a trace in its state.
    WriteRunPlayerStatusMessage(bytes, {{1, 1}});
    host->HandleNetEvent(Message(2, bytes));
    WritePickupDropMessage(bytes, 1, kDrop);
    host->HandleNetEvent(Message(2, bytes));
    NetworkRunData run;
    WriteRequestRunMessage(bytes, 1, run);
    host->HandleNetEvent(Message(2, bytes));

    std::map<PlayerID, int32_t> statuses;
    host->GetRunPlayerStatuses(statuses);
    EXPECT_TRUE(statuses.empty());
    std::vector<PlayerID> remaining;
    host->GetRemainingPlayersForDrop(kDrop, remaining);
    EXPECT_EQ(remaining, (std::vector<PlayerID>{1, 2}));
    EXPECT_EQ(host->GetRequestingPlayer(), InvalidPlayerID);

    // From its own machine the same requests count; a cancel from another machine does not.
    WriteRequestRunMessage(bytes, 1, run);
    host->HandleNetEvent(Message(1, bytes));
    EXPECT_EQ(host->GetRequestingPlayer(), 1);
    WriteCancelRunMessage(bytes, 1);
    host->HandleNetEvent(Message(2, bytes));
    EXPECT_EQ(host->GetRequestingPlayer(), 1);
    host->HandleNetEvent(Message(1, bytes));
    EXPECT_EQ(host->GetRequestingPlayer(), InvalidPlayerID);
}

TEST_F(HostStateHostTest, ACutMessageChangesNothing)
{
    std::vector<uint8_t> bytes;
    // The message has 3 + 3 + 2 * 9 = 24 bits. Without its last byte 16 are left: the first entry
    // ends at bit 15 and is whole, the second is short in its player. Not even the whole entry is
    // applied, because the host acts on a message after all of it was read.
    WriteRunPlayerStatusMessage(bytes, {{1, 1}, {1, 0}});
    bytes.pop_back();
    host->HandleNetEvent(Message(1, bytes));
    std::map<PlayerID, int32_t> statuses;
    host->GetRunPlayerStatuses(statuses);
    EXPECT_TRUE(statuses.empty());
    EXPECT_EQ(LoadErrors(logger->lines), (std::vector<std::string>{"player"}));
}

TEST_F(HostStateHostTest, ValuesTheirFieldsCannotHoldAreClampedOrRefused)
{
    // The treatment differs from value to value. Threat level and run mode are clamped to 1, while
    // an unknown game mode and a status of 3 are refused and change nothing. Lists are cut at what
    // their count can hold: 15 players, 3 focal points and 7 drops.
    host->SetThreatLevel(5);
    EXPECT_EQ(host->GetThreatLevel(), 1);
    host->EndRun(NetworkHostStateGameMode(9));
    EXPECT_EQ(host->GetGameMode(), NetworkHostStateGameMode_Game);
    EXPECT_EQ(host->GetGameModeSeqNr(), 0);
    std::vector<PlayerID> many(16, 1);
    host->SetRoomData(1, "world", "scene", 7, many, false);
    EXPECT_EQ(host->GetNrPlayersOnRoomChange(), 15u);
    host->SetFocalPointEntities({kDrop, kDrop, kDrop, kOtherDrop});
    std::vector<EntityID> focal;
    host->GetFocalPointEntities(focal);
    EXPECT_EQ(focal.size(), 3u);
    for (uint32_t drop = 1; drop <= 8; ++drop)
        host->SpawnDropForAllPlayers(EntityID::FromValue(drop));
    EXPECT_EQ(host->GetActiveDrops().size(), 7u);
    NetworkRunData arena;
    arena.m_mode = 3;
    host->SetMapData(std::move(arena));
    EXPECT_EQ(host->GetRunData().m_mode, 1);
    host->SetRunPlayerStatus(0, 3);
    std::map<PlayerID, int32_t> statuses;
    host->GetRunPlayerStatuses(statuses);
    EXPECT_TRUE(statuses.empty());
    // What was published reads back whole.
    host->Update();
    // The mirror would report a short or shifted field if any value above had been written wider
    // than its field, so the round trip checks the clamping as a whole.
    auto mirror = MirrorOnClient();
    EXPECT_EQ(mirror->GetRoomData().m_playersOnRoomChange, many.size() > 15 ? std::vector<PlayerID>(15, 1) : many);
    EXPECT_EQ(mirror->GetActiveDrops().size(), 7u);
    EXPECT_EQ(mirror->GetThreatLevel(), 1);
    EXPECT_TRUE(LoadErrors(logger->lines).empty());
}

TEST_F(HostStateHostTest, TheRunRequestAndStartReachTheClients)
{
    NetworkRunData request;
    request.m_runParams = NetworkLuaTable::Create();
    request.m_runParams->SetValue("biome", std::make_unique<NetworkLuaTableIntValue>(3));
    host->RequestRun(0, std::move(request));
    // A second request while one is pending is dropped. The first stays until it is cancelled or a
    // run starts, as SetMapData shows below.
    NetworkRunData second;
    host->RequestRun(1, std::move(second));
    EXPECT_EQ(host->GetRequestingPlayer(), 0) << "the first request stands";
    host->SetStartRunImminent();
    host->SetRoomChangeImminent("next");
    host->Update();
    auto mirror = MirrorOnClient();
    EXPECT_EQ(mirror->GetRequestingPlayer(), 0);
    ASSERT_NE(mirror->GetRequestedRun().m_runParams, nullptr);
    EXPECT_TRUE(mirror->IsStartRunImminent());
    EXPECT_EQ(mirror->GetRoomChangeImminent(), "next");
    // The announcements alone start nothing. The scripts are called when a client reads a run with
    // a new number, which none of the blobs had so far.
    EXPECT_TRUE(scripts.startRuns.empty());

    NetworkRunData run;
    host->SetMapData(std::move(run));
    NetworkRunData again;
    // Two starts raise the run's number to 2 and clear the request and the announcement. The new
    // mirror sees just the last blob and so calls the scripts once, not once for each run it
    // missed.
    host->SetMapData(std::move(again));
    EXPECT_EQ(host->GetRunData().m_seqNr, 2);
    EXPECT_EQ(host->GetRequestingPlayer(), InvalidPlayerID);
    host->Update();
    mirror = MirrorOnClient();
    EXPECT_EQ(scripts.startRuns, (std::vector<uint8_t>{0}));
    EXPECT_FALSE(mirror->IsStartRunImminent());
    EXPECT_EQ(mirror->GetRequestingPlayer(), InvalidPlayerID);
}

// Every message, with the fields it holds in order; cut anywhere, the reader names the field that ran short.
struct MessageLayout
{
    std::vector<uint8_t> bytes;
    std::vector<std::pair<std::string, int>> fields;
};

std::vector<MessageLayout> AllMessages()
{
    std::vector<MessageLayout> messages(6);
    WritePlayerDoneMessage(messages[0].bytes, 1, -7);
    messages[0].fields = {{"type", 3}, {"outPlayer", 8}, {"outResult", 32}};
    WritePowerDropActivateMessage(messages[1].bytes, kDrop, 1);
    messages[1].fields = {{"type", 3}, {"powerDropEntity", 24}, {"activatingPlayer", 8}};
    WriteRunPlayerStatusMessage(messages[2].bytes, {{1, 1}, {2, 0}});
    // The two entries are spelled out one after the other, as the reader reports a field's name
    // without its index. This message is 24 bits long and has no padding.
    messages[2].fields = {{"type", 3}, {"count", 3}, {"player", 8}, {"status", 1}, {"player", 8}, {"status", 1}};
    NetworkRunData run;
    run.m_seqNr = 9;
    WriteRequestRunMessage(messages[3].bytes, 1, run);
    // The run has no parameter tables, so both flags are false and nothing follows them but the
    // number: 3 + 8 + 1 + 1 + 1 + 16 = 30 bits.
    messages[3].fields = {{"type", 3},         {"outPlayer", 8},      {"m_mode", 1},
                          {"hasRunParams", 1}, {"hasQuestParams", 1}, {"m_seqNr", 16}};
    WriteCancelRunMessage(messages[4].bytes, 1);
    messages[4].fields = {{"type", 3}, {"outPlayer", 8}};
    WritePickupDropMessage(messages[5].bytes, 1, kDrop);
    messages[5].fields = {{"type", 3}, {"outPlayerID", 8}, {"outDropEntityID", 24}};
    return messages;
}

TEST(HostStateMessages, EveryMessageCutAtEveryBitNamesTheShortField)
{
    for (const MessageLayout& message : AllMessages())
    {
        int total = 0;
        for (const auto& field : message.fields)
            total += field.second;
        ASSERT_EQ(message.bytes.size(), size_t(total + 7) / 8);
        // Taking the cancel message of 11 bits: cut 0 keeps no byte and fails in "type"; cuts 1 to
        // 8 keep one byte, in which the player's end at bit 11 does not fit; cuts 9 and 10 keep
        // both bytes and are skipped.
        for (int cut = 0; cut < total; ++cut)
        {
            // What arrives of a message cut after a bit is the bytes that bit lies in; a cut in the last byte
            // delivers the whole message.
            const size_t keptBytes = size_t(cut + 7) / 8;
            if (keptBytes == message.bytes.size())
                continue;
            std::vector<uint8_t> cutBytes(message.bytes.begin(), message.bytes.begin() + long(keptBytes));
            // The first field that does not fit in the kept bytes.
            std::string expected;
            int end = 0;
            for (const auto& field : message.fields)
            {
                end += field.second;
                if (size_t(end) > keptBytes * 8)
                {
                    expected = field.first;
                    break;
                }
            }
            auto logger = std::make_shared<zarntest::RecordingNetLogger>();
            HostStateMessage read;
            EXPECT_EQ(ReadHostStateMessage(cutBytes, logger, read), HostStateMessageRead::Failed)
                << message.fields[1].first << " cut at " << cut;
            EXPECT_EQ(LoadErrors(logger->lines), std::vector<std::string>{expected})
                << message.fields[1].first << " cut at " << cut;
            // The caller's message keeps the count of types as its type, a value no real message
            // has, so a failed read can't be taken for one of them.
            EXPECT_EQ(read.type, uint32_t(HostStateMessageType_Count)) << "a failed read fills nothing";
        }
        auto logger = std::make_shared<zarntest::RecordingNetLogger>();
        HostStateMessage read;
        EXPECT_EQ(ReadHostStateMessage(message.bytes, logger, read), HostStateMessageRead::Ok);
        EXPECT_TRUE(logger->lines.empty());
    }
}

TEST(HostStateMessages, UnknownTypesAreReportedByTheHost)
{
    auto network = std::make_shared<zarntest::RecordingNetworkClient>();
    auto logger = std::make_shared<zarntest::RecordingNetLogger>();
    NetworkHostStateHostImplementation host(network, logger, nullptr);
    // 0xE0 is 11100000 in binary, and its top three bits are the type 7. The message is otherwise
    // empty, so the type has to be judged before any field is read.
    host.HandleNetEvent(Message(1, {0xE0}));
    EXPECT_EQ(logger->Count("[NetworkHostState] HostState: Unrecognized message type 7!"), 1u);
}

TEST(HostStateMessages, AStatusMessageWithNoEntriesIsValid)
{
    std::vector<uint8_t> bytes;
    WriteRunPlayerStatusMessage(bytes, {});
    HostStateMessage read;
    EXPECT_EQ(ReadHostStateMessage(bytes, std::make_shared<zarntest::RecordingNetLogger>(), read),
              HostStateMessageRead::Ok);
    EXPECT_TRUE(read.statuses.empty());
}

// A client (machine 1, player 1) in a game of the host (machine 0, player 0).
class HostStateClientTest : public ::testing::Test
{
protected:
    // The network is a recorder built as a non-host. Player 1 is local to this machine and player
    // 0 is the host's, which the tests use to tell local from foreign requests.
    HostStateClientTest()
    {
        network->SetClientIDs({0, 1});
        network->AddPlayer(0, 0);
        network->AddPlayer(1, 1);
        client = std::make_unique<cNetworkHostStateClientImplementation>(network, logger, &scripts, clock);
    }
    // Besides collecting the bytes in sending order, it checks that every reliable message went to
    // the host on the state's channel, so each test that calls it covers that as well.
    std::vector<std::vector<uint8_t>> Sent() const
    {
        std::vector<std::vector<uint8_t>> sent;
        for (const auto& call : network->GetCalls(Op::SendReliable))
        {
            EXPECT_EQ(call.client, HostClientID);
            EXPECT_EQ(call.channel, Channel);
            sent.push_back(call.bytes);
        }
        return sent;
    }
    // Blob 2 from a host with the given start-run number.
    std::vector<uint8_t> DungeonWithRun(uint16_t seqNr)
    {
        // A real host writes the bytes, so the tests follow the blob's format without repeating
        // it. The run's number is raised by one call per step, and 0 means that no run was
        // started. This host gets no scripts, so its own starts do not show up in the recorded
        // ones.
        auto hostNetwork = std::make_shared<zarntest::RecordingNetworkClient>();
        NetworkHostStateHostImplementation host(hostNetwork, logger, nullptr, clock);
        host.SetRoomData(2, "world", "scene", 3, {0, 1}, false);
        for (uint32_t i = 0; i < seqNr; ++i)
            host.SetMapData(NetworkRunData());
        std::vector<uint8_t> bytes;
        host.WriteDungeonBlob(bytes);
        return bytes;
    }

    std::shared_ptr<zarntest::RecordingNetworkClient> network = std::make_shared<zarntest::RecordingNetworkClient>(false);
    std::shared_ptr<zarntest::RecordingNetLogger> logger = std::make_shared<zarntest::RecordingNetLogger>();
    ManualNetClock clock;
    Scripts scripts;
    // Declared after the network, the clock and the scripts, and so destroyed before them, as it
    // keeps using all three.
    std::unique_ptr<cNetworkHostStateClientImplementation> client;
};

TEST_F(HostStateClientTest, RequestsGoAtOnceAndOnlyForLocalPlayers)
{
    // Player 0 belongs to the host's machine, so neither call sends anything. For player 1 both
    // messages leave without an Update or a step of the clock, in the order of the calls.
    client->RequestRun(0, NetworkRunData());
    client->CancelRunRequest(0);
    EXPECT_TRUE(Sent().empty());
    client->RequestRun(1, NetworkRunData());
    client->CancelRunRequest(1);
    std::vector<uint8_t> request, cancel;
    WriteRequestRunMessage(request, 1, NetworkRunData());
    WriteCancelRunMessage(cancel, 1);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint8_t>>{request, cancel}));
    EXPECT_EQ(client->GetRequestingPlayer(), InvalidPlayerID) << "the host's blob shows the request";
}

TEST_F(HostStateClientTest, TheBatchGoesEveryTenthOfASecond)
{
    // For each kind the last valid call before the sending counts: result 5 replaces 4, and kDrop
    // replaces kOtherDrop. The done for player 0 is dropped because that player is not local,
    // while a status is kept for player 0 too.
    client->SetPlayerDone(1, 4);
    client->SetPlayerDone(1, 5);
    client->SetPlayerDone(0, 6);
    client->ActivatePowerDrop(kOtherDrop, 1);
    client->ActivatePowerDrop(kDrop, 1);
    client->SetRunPlayerStatus(1, 1);
    client->SetRunPlayerStatus(0, 0);
    client->PickupDrop(kDrop, 1);
    // This call must not replace the pickup stored just before; the batch below still carries
    // kDrop for player 1.
    client->PickupDrop(zarn::InvalidEntityID, 0);
    client->Update();
    EXPECT_TRUE(Sent().empty());

    clock.Advance(0.11);
    client->Update();
    // The batch has a fixed order: done, activation, statuses, pickup. The statuses are sorted by
    // player, so 0 comes before 1 although it was set later.
    std::vector<std::vector<uint8_t>> expected(4);
    WritePlayerDoneMessage(expected[0], 1, 5);
    WritePowerDropActivateMessage(expected[1], kDrop, 1);
    WriteRunPlayerStatusMessage(expected[2], {{0, 0}, {1, 1}});
    WritePickupDropMessage(expected[3], 1, kDrop);
    EXPECT_EQ(Sent(), expected);

    // The next change sends every status again.
    network->ClearCalls();
    // Changing one status is enough to send the whole list, player 0's unchanged entry included.
    // The done, the activation and the pickup were used up by the last batch and do not appear
    // again.
    client->SetRunPlayerStatus(1, 0);
    clock.Advance(0.11);
    client->Update();
    std::vector<uint8_t> statuses;
    WriteRunPlayerStatusMessage(statuses, {{0, 0}, {1, 0}});
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint8_t>>{statuses}));
}

TEST_F(HostStateClientTest, StatusesTheMessageCannotCarryAreRefused)
{
    // Status 2 does not fit the message's single bit and is refused; had it been stored, player 1
    // would be at the front of the list instead of player 10.
    client->SetRunPlayerStatus(1, 2);
    // These are eight players, 10 to 17, but the count has 3 bits and ends at 7. The eighth is
    // refused and the earlier ones stay, so the message remains readable.
    for (PlayerID player = 10; player < 18; ++player)
        client->SetRunPlayerStatus(player, 1);
    clock.Advance(0.11);
    client->Update();
    ASSERT_EQ(Sent().size(), 1u);
    HostStateMessage read;
    ASSERT_EQ(ReadHostStateMessage(Sent()[0], logger, read), HostStateMessageRead::Ok);
    EXPECT_EQ(read.statuses.size(), 7u);
    EXPECT_EQ(read.statuses.front().first, 10);
}

TEST_F(HostStateClientTest, TheStartRunReachesTheScriptsOncePerNewRun)
{
    client->HandleNetEvent(Blob(HostClientID, DungeonBlobID, DungeonWithRun(1)));
    EXPECT_EQ(scripts.startRuns, (std::vector<uint8_t>{0}));
    EXPECT_EQ(scripts.startRunHadParams, (std::vector<bool>{false}));
    // The same run number arrives a second time, as it does whenever another part of the blob
    // changes. The scripts must not start the run again.
    client->HandleNetEvent(Blob(HostClientID, DungeonBlobID, DungeonWithRun(1)));
    EXPECT_EQ(scripts.startRuns.size(), 1u);
    EXPECT_EQ(client->GetRoomData().m_worldPrefab, "world");
    EXPECT_EQ(client->GetRoomData().m_playersOnRoomChange, (std::vector<PlayerID>{0, 1}));
}

TEST_F(HostStateClientTest, TheStartRunNumberComparesOverTheWrap)
{
    // A record at 65535, then the host's next run at 0.
    auto bytes = DungeonWithRun(0);
    // The record with number 65535 is written field by field through the shared writers, in the
    // order the client reads them. It must stay in step with the dungeon blob's layout, or the
    // assertion after the read fails.
    std::vector<uint8_t> at65535 = nettest::BytesOf([](zarn::BitStreamWriter& writer) {
        writer.WriteBool(false);
        NetworkRunData run;
        run.m_seqNr = 65535;
        WriteRunData(writer, run);
        writer.WriteBool(false);
        WriteRoomData(writer, NetworkRoomData());
        writer.WriteBool(false);
        WriteRoomCompleteState(writer, NetworkRoomCompleteState());
        writer.WriteBits(0b100, 3);
        NetworkSerializationHelper::SerializeStdString(writer, "", nullptr, 48);
        writer.WriteBits(0, 2);
    });
    client->HandleNetEvent(Blob(HostClientID, DungeonBlobID, at65535));
    ASSERT_EQ(client->GetRunData().m_seqNr, 65535);
    // Reading the first blob may have started a run itself, so the list is emptied to count just
    // the start after the wrap.
    scripts.startRuns.clear();
    // As a plain number 0 is smaller than 65535, but in 16 bits it is the next one: 65535 + 1
    // wraps to 0. The client has to take it as newer, or no run would start after the wrap.
    client->HandleNetEvent(Blob(HostClientID, DungeonBlobID, bytes));
    EXPECT_EQ(client->GetRunData().m_seqNr, 0);
    EXPECT_EQ(scripts.startRuns.size(), 1u);
}

TEST_F(HostStateClientTest, ACutDungeonBlobLeavesTheRecordsWhole)
{
    const auto whole = DungeonWithRun(1);
    client->HandleNetEvent(Blob(HostClientID, DungeonBlobID, whole));
    ASSERT_EQ(client->GetRoomData().m_roomID, 3);
    // The lengths start at 0, so an empty dungeon blob is a short one as well and gives its error,
    // unlike the mode blob. Each failed read has to leave run and room together as they were,
    // which works if they are read completely before being stored.
    for (size_t length = 0; length < whole.size(); ++length)
    {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(length));
        logger->lines.clear();
        client->HandleNetEvent(Blob(HostClientID, DungeonBlobID, cut));
        EXPECT_EQ(client->GetRoomData().m_roomID, 3) << length;
        EXPECT_EQ(client->GetRoomData().m_worldPrefab, "world") << length;
        EXPECT_EQ(client->GetRunData().m_seqNr, 1) << length;
        EXPECT_EQ(LoadErrors(logger->lines).size(), 1u) << length;
    }
}

TEST_F(HostStateClientTest, OnlyTheHostsBlobsCount)
{
    auto bytes = nettest::BytesOf([](zarn::BitStreamWriter& writer) {
        writer.WriteBits(NetworkHostStateGameMode_Victory, 3);
        writer.WriteUInt8(4);
        writer.WriteBits(0, 3);
        writer.WriteUInt8(255);
        writer.WriteBits(0, 24);
    });
    // The bytes are valid, and the sender alone is wrong. When the host sends the same bytes, the
    // client takes them over, with the number jumping from 0 to 4.
    client->HandleNetEvent(Blob(2, GameModeBlobID, bytes));
    EXPECT_EQ(client->GetGameMode(), NetworkHostStateGameMode_Game);
    client->HandleNetEvent(Blob(HostClientID, GameModeBlobID, bytes));
    EXPECT_EQ(client->GetGameMode(), NetworkHostStateGameMode_Victory);
    EXPECT_EQ(client->GetGameModeSeqNr(), 4);
}

TEST_F(HostStateClientTest, AFailedDropsReadKeepsTheOldDrops)
{
    // Two drops, one with player 1 remaining and one with nobody: 3 + 24 + 3 + 8 + 24 + 3 = 65
    // bits in nine bytes.
    auto two = nettest::BytesOf([](zarn::BitStreamWriter& writer) {
        writer.WriteBits(2, 3);
        zarn::SerializeEntityID(kDrop, writer);
        writer.WriteBits(1, 3);
        writer.WriteUInt8(1);
        zarn::SerializeEntityID(kOtherDrop, writer);
        writer.WriteBits(0, 3);
    });
    client->HandleNetEvent(Blob(HostClientID, ActiveDropsBlobID, two));
    ASSERT_EQ(client->GetActiveDrops().size(), 2u);
    // Seven bytes are 56 bits. The first drop ends at bit 38 and is whole, while the second one's
    // ID would need 62. Both old drops stay, so the first is not stored on its own.
    std::vector<uint8_t> cut(two.begin(), two.end() - 2);
    client->HandleNetEvent(Blob(HostClientID, ActiveDropsBlobID, cut));
    EXPECT_EQ(client->GetActiveDrops().size(), 2u);
    EXPECT_EQ(logger->Count("[NetworkHostState] ERROR Receiving HostState Active Drops"), 1u);
    // An empty blob means no drops and clears the list without counting as a failed read; the mode
    // blob, when empty, keeps the old values instead.
    client->HandleNetEvent(Blob(HostClientID, ActiveDropsBlobID, {}));
    EXPECT_TRUE(client->GetActiveDrops().empty());
}

TEST_F(HostStateClientTest, ConfirmingARoomNeedsTheSimulation)
{
    // A client without an entity manager has no room it could have loaded, so the confirmation is
    // dropped and not kept for later: after the manager exists the call has to be repeated.
    client->ConfirmRoomLoadReady(5);
    EXPECT_TRUE(network->GetCalls(Op::SetBlobData).empty());
    scripts.hasEntityManager = true;
    client->ConfirmRoomLoadReady(5);
    auto writes = network->GetCalls(Op::SetBlobData);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(uint16_t(writes[0].blob), 9);
    EXPECT_EQ(writes[0].bytes, Confirmation(5));
}

TEST_F(HostStateClientTest, AResetAsksForTheHostsBlobsAgain)
{
    // The host raises its room number on a reset; the client has none of its own to raise and
    // fetches blobs 2 to 4, the dungeon, the mode and the drops, in one request.
    client->ResetRoomState(false);
    auto requests = network->GetCalls(Op::RequestBlobUpdates);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(uint16_t(requests[0].blob), 2);
    EXPECT_EQ(uint16_t(requests[0].lastBlob), 4);
}

TEST_F(HostStateClientTest, HostOnlyCallsAreRefused)
{
    // These calls share an interface with the host's side. On a client they log a line and change
    // nothing, so the room's number is still 0 afterwards.
    client->SetMapData(NetworkRunData());
    client->SetRoomData(1, "a", "b", 1, {}, false);
    EXPECT_EQ(logger->Count("[NetworkHostState] cNetworkHostStateClientImplementation::SetMapData should only be "
                            "called on the host.\n"),
              1u);
    EXPECT_EQ(client->GetRoomData().m_simSeqNr, 0);
}

TEST_F(HostStateClientTest, InterfaceDataTravelsForTheCurrentModeOnly)
{
    lua_State* L = luaL_newstate();
    auto table = NetworkLuaTable::Create();
    table->SetValue("hp", std::make_unique<NetworkLuaTableIntValue>(30));
    // Player 0 is the host's, so this table is dropped, and the blob written in Update starts with
    // a count of one.
    client->SetPlayerUIData(0, NetworkLuaTable::Create());
    client->SetPlayerUIData(1, std::move(table));
    client->Update();
    auto writes = network->GetCalls(Op::SetBlobData);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(uint16_t(writes[0].blob), 8);
    EXPECT_EQ(writes[0].bytes[0], 1) << "one entry: player 0 is not this machine's";

    // The host's machine reads it for player 1.
    auto hostNetwork = std::make_shared<zarntest::RecordingNetworkClient>();
    hostNetwork->AddPlayer(0, 0);
    hostNetwork->AddPlayer(1, 1);
    NetworkHostStateHostImplementation host(hostNetwork, logger, nullptr, clock);
    host.HandleNetEvent(Blob(1, ClientUIDataBlobID, writes[0].bytes));
    // On success the table is left on top of the Lua stack, which is why the field is fetched from
    // index -1 and the stack emptied afterwards.
    ASSERT_TRUE(host.GetPlayerUIData(1, L));
    lua_getfield(L, -1, "hp");
    EXPECT_EQ(lua_tointeger(L, -1), 30);
    lua_settop(L, 0);
    // A blob of one byte takes the machine's entries away.
    host.HandleNetEvent(Blob(1, ClientUIDataBlobID, {0}));
    EXPECT_FALSE(host.GetPlayerUIData(1, L));

    // After a change of mode the local entry no longer counts.
    EXPECT_TRUE(client->GetPlayerUIData(1, L));
    lua_settop(L, 0);
    // The blob moves the client to Victory with mode number 1. The table set above belongs to the
    // mode before it, so the client's own entry is refused from here on.
    client->HandleNetEvent(Blob(HostClientID, GameModeBlobID, nettest::BytesOf([](zarn::BitStreamWriter& writer) {
                                    writer.WriteBits(NetworkHostStateGameMode_Victory, 3);
                                    writer.WriteUInt8(1);
                                    writer.WriteBits(0, 3);
                                    writer.WriteUInt8(255);
                                    writer.WriteBits(0, 24);
                                })));
    EXPECT_FALSE(client->GetPlayerUIData(1, L));
    lua_close(L);
}

// Until a lobby connects the facade has no implementation and answers with values that block
// nobody: the players are done, the room is ready, and there is one player. Calls that set
// something reach no blob, and a table passed in is still taken over.
TEST(HostStateFacade, NeutralAnswersWithoutALobby)
{
    auto network = std::make_shared<zarntest::RecordingNetworkClient>();
    NetworkHostState facade(network, std::make_shared<zarntest::RecordingNetLogger>(), nullptr);
    EXPECT_TRUE(facade.AreAllPlayersDone());
    EXPECT_TRUE(facade.GetRoomLockState());
    EXPECT_EQ(facade.GetNrPlayersOnRoomChange(), 1u);
    EXPECT_TRUE(facade.IsReadyToStartRoom());
    EXPECT_EQ(facade.GetCurrentSelectingPlayer(), InvalidPlayerID);
    EXPECT_EQ(facade.GetRoomChangeImminent(), nullptr);
    EXPECT_EQ(facade.GetRoomData(), nullptr);
    EXPECT_EQ(facade.PushRoomTravelHistory(nullptr), 0);
    // Owned tables handed in without an implementation are freed (the leak check would see them).
    facade.SetPlayerUIData(0, NetworkLuaTable::Create());
    facade.SetRoomTravelHistory(NetworkLuaTable::Create());
    facade.SetRoomData(1, "w", "s", 1, {0}, false);
    EXPECT_TRUE(network->GetCalls().empty());

    // Connecting makes the implementation, and the network's role at that moment picks the side.
    // The room set before is not remembered, so it is set again here and gives two players instead
    // of the neutral one.
    facade.OnNetEvent(NetEvent::CreateLobbyConnected());
    ASSERT_NE(dynamic_cast<NetworkHostStateHostImplementation*>(facade.GetImplementation()), nullptr);
    facade.SetRoomData(1, "w", "s", 1, {0, 1}, false);
    facade.SetRoomChangeImminent("");
    EXPECT_EQ(facade.GetNrPlayersOnRoomChange(), 2u);
    EXPECT_EQ(facade.GetRoomChangeImminent(), nullptr);
    facade.Update();
    EXPECT_TRUE(facade.IsReadyToStartRoom());

    // Disconnecting destroys the implementation with all its state, and the neutral answers are
    // back at once.
    facade.OnNetEvent(NetEvent::CreateLobbyDisconnected());
    EXPECT_EQ(facade.GetImplementation(), nullptr);
    EXPECT_EQ(facade.GetNrPlayersOnRoomChange(), 1u);

    // The role has to change before the lobby connects, since the choice between host and client
    // is made in that event.
    network->SetHost(false);
    facade.OnNetEvent(NetEvent::CreateLobbyConnected());
    EXPECT_NE(dynamic_cast<cNetworkHostStateClientImplementation*>(facade.GetImplementation()), nullptr);
}

TEST(HostStateFacade, TheNetworkManagersGameHasOneAndTheLobbyPicksItsSide)
{
    cNetworkManager manager(std::make_shared<zarntest::RecordingNetLogger>());
    EXPECT_EQ(manager.GetHostState(), nullptr) << "outside a game";
    std::shared_ptr<zarntest::RecordingGameClient> client = zarntest::EnterRecordedGame(manager);
    ASSERT_NE(manager.GetHostState(), nullptr);
    EXPECT_EQ(manager.GetHostState()->GetImplementation(), nullptr) << "until the lobby connects";
    // The event goes through the manager's own path: it waits as a frame of the recorded client,
    // and Update hands it to the host state. Entering the game creates the facade, but its side
    // stays open until then.
    client->frames.push_back({NetEvent::CreateLobbyConnected()});
    manager.Update();
    ASSERT_NE(manager.GetHostState(), nullptr);
    EXPECT_NE(dynamic_cast<NetworkHostStateHostImplementation*>(manager.GetHostState()->GetImplementation()), nullptr);
    manager.EndGame();
}

} // namespace hoststatetest
