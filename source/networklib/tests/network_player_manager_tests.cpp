// The players of a network game on one machine: the "Player Manager" blob as it is written and read, whose
// bindings count, the local players asked for when the lobby lets this machine in, the spawning of the local
// characters through the scripts, "OnPlayerEntered" and "ThePlayer".

#include "networklib/network_manager.h"
#include "networklib/network_player_makers.h"
#include "networklib/network_player_manager.h"
#include "networklib/tests/net_test_support.h"
#include "simlib/tests/lua_test_support.h"
#include "simlib/tests/network_simulation_fixture.h"
#include "support/recording_game_client.h"
#include "support/recording_net_logger.h"
#include "systemlib/tests/main_log_capture.h"

#include "game/components/network_component.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "zarn_net/common/net_event.h"
#include "zarn_sys/log_print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

using Op = zarntest::RecordingNetworkClient::Op;

// The game's side of the players: each callback appends what it was given to "heard".
const char* kPlayerScripts = R"lua(
heard = {}
local function hear(text) heard[#heard + 1] = text end
function PushEntityEvent(guid, name) hear(string.format("event %s %d", name, guid)) end
function RemoveEntity() end
function OnEntityWake() end
function OnEntityBecameLocal() end
function OnEntityBecameRemote() end
function OnEntityPermanentFlagsChanged() end
function OnEntitySleep() end
spawnKind = "networked"
function SpawnPrefabFromSim(name, isHost, flag)
    hear("spawn " .. name)
    if spawnKind == "nothing" then return nil end
    local e = TheSim:CreateEntity()
    if spawnKind == "networked" then e:AddNetwork():SetTypeClientAuth() end
    return e
end
function SpawnLocalPlayerFromSim(guid, player) hear(string.format("spawned %d %d", guid, player)) end
function RemoveLocalPlayerFromSim(guid, player) hear(string.format("removed %d %d", guid, player)) end
function OnPlayerEntered(guid) hear(string.format("entered %d", guid)) end
function LocalPlayerChangedInputID(guid) hear(string.format("input %d", guid)) end
function Heard() local text = table.concat(heard, "; ") heard = {} return text end
function ThePlayerGUID() return ThePlayer and ThePlayer.Entity:GetGUID() or -1 end
)lua";

// Takes plain ints so that a test can mix literals with computed values without casting them to
// bytes. Values keep their low eight bits: 0x109 would become 9.
std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int value : values)
        out.push_back(uint8_t(value));
    return out;
}

// One machine (the host, or client 1) in a game with a room, its simulation running the scripts above and a
// player manager over the game's recording client.
class PlayerManagerTest : public luatest::DataFolderTest
{
protected:
    // Tests run on the host unless they call Start(false) themselves, which replaces everything
    // built here.
    void SetUp() override { Start(true); }
    void TearDown() override
    {
        // Taken down in the reverse of the order in Start: the player manager uses the simulation
        // and the simulation uses the network manager. The game's pointer is cleared once the
        // simulation is gone, so that it never points to a freed one.
        mPlayers.reset();
        mSimulation.reset();
        mGame.simulation = nullptr;
        mNetwork.reset();
        // The error state belongs to the class and not to one simulation, so it is cleared for the
        // test that follows.
        cSimulation::ClearLuaError();
        DataFolderTest::TearDown();
    }

    // Builds a whole machine and may be called again within a test for a fresh one. The entity
    // bindings, the client and the Lua state start anew, but mLog and mReady carry over, so counts
    // of log lines run on across restarts.
    void Start(bool host)
    {
        DataFolderTest::SetUp();
        // On a second call the old player manager and simulation must go before the network
        // manager they work with is replaced below.
        mPlayers.reset();
        mSimulation.reset();
        mNetwork = std::make_unique<cNetworkManager>(mLog);
        mGame.manager = mNetwork.get();
        mNetwork->SetGame(&mGame);
        mClient = zarntest::EnterRecordedGame(*mNetwork, host);
        mNetwork->AdoptRoomSimSeqNr(1);
        // A Local game quietens the network log; these tests read its lines.
        zarn::EnableLoggingOption(zarn::LoggingOption_VerboseNetwork | zarn::LoggingOption_SuperVerboseNetwork);
        // The player scripts come second in the file, so where both parts define the same global
        // function, theirs is the one that stays.
        mData.Write("scripts/main.lua", std::string(luatest::kRecordingEntryPoints) + kPlayerScripts);
        mSimulation = std::make_unique<luatest::NetworkedSimulation>(&mGame);
        // The game has to know its simulation before Reset loads the scripts and StartNetwork sets
        // up the entity manager checked below.
        mGame.simulation = mSimulation.get();
        ASSERT_TRUE(mSimulation->Reset());
        mSimulation->StartNetwork();
        ASSERT_NE(mSimulation->GetNetworkEntityManager(), nullptr);
        // This manager is driven directly through HandleNetEvent and Update, without frames of the
        // network manager. The last argument is asked when needed and reads mReady at that moment,
        // so a player inserted later counts from then on.
        mPlayers = std::make_unique<NetworkPlayerManager>(std::static_pointer_cast<NetworkGameClient>(mClient), mLog,
                                                          &mGame, [this](PlayerID id) { return mReady.count(id) != 0; });
    }

    zarntest::RecordingNetworkClient& Recorder() { return mClient->recorder; }
    // Client 0 for the host and client 1 after Start(false). It reads mClient, so it cannot be
    // used once a test has dropped the client.
    ClientID Me() const { return mClient->recorder.GetLocalClientID(); }
    // A player of the machine: in the client's roster and announced to the manager.
    void Add(PlayerID player, ClientID owner, InputID input = 0)
    {
        // The roster is filled first, so the client already knows the player and its owner while
        // the manager handles the event.
        Recorder().AddPlayer(player, owner);
        mPlayers->HandleNetEvent(NetEvent::CreatePlayerAdded(player, owner, input));
    }
    void Blob(ClientID sender, std::vector<uint8_t> bytes)
    {
        NetEvent event = NetEvent::CreateBlobDataUpdated(0, BlobID(10), std::move(bytes));
        // The factory takes no sender, so it is set afterwards. The manager judges by this field
        // whose players the blob may bind.
        event.mClientID = sender;
        mPlayers->HandleNetEvent(event);
    }
    std::vector<std::vector<uint8_t>> SentBlobs()
    {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& call : Recorder().GetCalls(Op::SetBlobData))
            if (call.blob == 10)
                out.push_back(call.bytes);
        return out;
    }
    // Returns the callbacks since the last call and empties the list. A call whose result is
    // ignored serves to drop lines that the next check should not see.
    std::string Heard() { return luatest::Run(mSimulation->GetLuaState(), "return Heard()"); }
    std::string Lua(const std::string& code) { return luatest::Run(mSimulation->GetLuaState(), code); }
    int ThePlayer() { return std::stoi(Lua("return ThePlayerGUID()")); }
    size_t Logged(const std::string& line) const { return mLog->Count(line); }
    // cEntity::INVALID when the player has no character.
    uint32_t GuidOf(PlayerID player)
    {
        const cEntity* entity = FindReplicatedEntity(mSimulation.get(), mPlayers->GetEntityID(player));
        return entity != nullptr ? entity->GetGUID() : cEntity::INVALID;
    }

    std::shared_ptr<zarntest::RecordingNetLogger> mLog = std::make_shared<zarntest::RecordingNetLogger>();
    std::unique_ptr<cNetworkManager> mNetwork;
    std::shared_ptr<zarntest::RecordingGameClient> mClient;
    luatest::NetworkGame mGame;
    std::unique_ptr<luatest::NetworkedSimulation> mSimulation;
    std::unique_ptr<NetworkPlayerManager> mPlayers;
    // The players whose character-creator data counts as known. It starts empty, so no "entered"
    // callback comes until a test puts a player in.
    std::set<PlayerID> mReady;
};

TEST_F(PlayerManagerTest, TheBlobComesAndGoesWithTheLobbyAndCarriesTheLocalBindings)
{
    mPlayers->HandleNetEvent(NetEvent::CreateLobbyConnected());
    // The other per-game managers make blobs of their own on the same event.
    auto created = Recorder().GetCalls(Op::CreateBlob);
    std::erase_if(created, [](const auto& call) { return call.blob != 10; });
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].blob, 10);
    EXPECT_EQ(created[0].name, "Player Manager");
    EXPECT_TRUE(created[0].autoSubscribe);
    EXPECT_FLOAT_EQ(created[0].sendInterval, 1.0f / 30.0f);
    EXPECT_EQ(created[0].deltaType, zarn::BlobDeltaType::CopyLiteral);

    Add(0, Me());
    Add(1, 1);
    mPlayers->UpdatePlayerBinding(Me(), 0, 5);
    // Accepted, since client 1 owns player 1, but it must not show in the blob: a machine
    // publishes the bindings of its own players.
    mPlayers->UpdatePlayerBinding(1, 1, 7);
    mPlayers->Update();
    // Player 0 with entity 5, and nothing of the other machine's player.
    ASSERT_EQ(SentBlobs().size(), 1u);
    // The first four bits are the count and the next four the PlayerID, followed by the EntityID
    // in 32 bits with the highest byte first: 1, 0, then 00 00 00 05. One entry thus fills 4 + 4 +
    // 32 bits, exactly five bytes.
    EXPECT_EQ(nettest::Hex(SentBlobs()[0]), "10 00 00 00 05");
    EXPECT_EQ(Logged("NetworkPlayerManager: Sending PlayerState Blob size=5\n"), 1u);

    // A binding that does not change sends nothing.
    mPlayers->UpdatePlayerBinding(Me(), 0, 5);
    mPlayers->Update();
    EXPECT_EQ(SentBlobs().size(), 1u);

    mPlayers->HandleNetEvent(NetEvent::CreateLobbyDisconnected());
    ASSERT_EQ(Recorder().GetCalls(Op::DestroyBlob).size(), 1u);
    EXPECT_EQ(Recorder().GetCalls(Op::DestroyBlob)[0].blob, 10);
}

TEST_F(PlayerManagerTest, APeersBlobBindsOnlyItsOwnPlayersAndWhatItHoldsBeforeAShortField)
{
    // Player 0 belongs to this machine, players 1 and 2 to client 1, and player 3 to client 2. The
    // rows below vary the sender against these owners.
    Add(0, Me());
    Add(1, 1);
    Add(2, 1);
    Add(3, 2);
    struct Case
    {
        const char* what;
        ClientID sender;
        std::vector<uint8_t> bytes;
        uint32_t entity1, entity2, entity3; // the bindings after the blob
        const char* line;                   // logged, or null
    };
    const Case cases[] = {
        {"empty: ignored", 1, {}, 0, 0, 0, nullptr},
        {"one entry", 1, Bytes({0x11, 0x00, 0x00, 0x00, 0x09}), 9, 0, 0, nullptr},
        // count 3, entries (1, 9) and (2, 4): the third runs out in its EntityID.
        {"a count larger than its entries", 1, Bytes({0x31, 0x00, 0x00, 0x00, 0x09, 0x20, 0x00, 0x00, 0x00, 0x40}), 9,
         4, 0, "NetworkPlayerManager: Error parsing remote PlayerState entityID.\n"},
        // count 2 and one entry exactly: the second runs out in its PlayerID.
        {"a count one past a whole entry", 1, Bytes({0x21, 0x00, 0x00, 0x00, 0x05}), 5, 0, 0,
         "NetworkPlayerManager: Error parsing remote PlayerState playerID.\n"},
        {"another machine's player", 2, Bytes({0x11, 0x00, 0x00, 0x00, 0x09}), 0, 0, 0,
         "NetworkPlayerManager: UpdatePlayerBinding ignored, playerID 1 is not owned by clientID 2"},
        {"this machine's player", 1, Bytes({0x10, 0x00, 0x00, 0x00, 0x09}), 0, 0, 0,
         "NetworkPlayerManager: UpdatePlayerBinding ignored, playerID 0 is not owned by clientID 1"},
    };
    for (const Case& row : cases)
    {
        // Puts the bindings back to 0 in the name of their owner, client 1, so that a row cannot
        // pass on what the row before it bound.
        for (PlayerID player : {1, 2})
            mPlayers->UpdatePlayerBinding(1, player, 0);
        // Emptied after the bindings are put back, so that the counts below cover the lines of
        // this blob alone.
        mLog->lines.clear();
        Blob(row.sender, row.bytes);
        EXPECT_EQ(mPlayers->GetEntityID(1), row.entity1) << row.what;
        EXPECT_EQ(mPlayers->GetEntityID(2), row.entity2) << row.what;
        EXPECT_EQ(mPlayers->GetEntityID(0), 0u) << row.what;
        EXPECT_EQ(mPlayers->GetEntityID(3), row.entity3) << row.what;
        if (row.line != nullptr)
            EXPECT_EQ(Logged(row.line), 1u) << row.what;
    }
    // A peer's bindings are never published again by this machine.
    mPlayers->Update();
    EXPECT_TRUE(SentBlobs().empty());
}

TEST_F(PlayerManagerTest, AdmittedMachinesAskForTheirPlayersAndLeaveWithoutAny)
{
    struct Case
    {
        const char* what;
        std::vector<InputID> inputs;
        int freeSlots;
        std::vector<InputID> asked;
        bool leaves;
    };
    const Case cases[] = {
        {"no InputIDs", {}, 4, {}, true},
        {"all admitted", {0, 1}, 4, {0, 1}, false},
        {"one of two admitted", {0, 1}, 1, {0}, false},
        {"none admitted", {2}, 0, {}, true},
    };
    for (const Case& row : cases)
    {
        // A new machine per row, since a client that has left stays marked as left. It is a
        // joining client here, so Me() is 1 and the event for client 2 concerns somebody else.
        Start(false);
        Recorder().SetLocalInputIDs(row.inputs);
        Recorder().SetFreeLocalSlots(row.freeSlots);
        // Another machine's admission changes nothing here.
        mPlayers->HandleNetEvent(NetEvent::CreateClientAdded(2));
        EXPECT_TRUE(Recorder().GetCalls(Op::AddLocalPlayer).empty()) << row.what;
        mPlayers->HandleNetEvent(NetEvent::CreateClientAdded(Me()));
        std::vector<InputID> asked;
        // The recorder lists the requests it granted, not the refused ones: with one free slot for
        // the inputs 0 and 1 the list is {0}.
        for (const auto& call : Recorder().GetCalls(Op::AddLocalPlayer))
            asked.push_back(call.input);
        EXPECT_EQ(asked, row.asked) << row.what;
        // The machine leaves when it ends up without a single player, whether it had no inputs to
        // ask for or was refused all of them. One granted player is enough to stay.
        EXPECT_EQ(mClient->left, row.leaves) << row.what;
        for (InputID input : row.inputs)
            if (std::find(row.asked.begin(), row.asked.end(), input) == row.asked.end())
                EXPECT_EQ(Logged("Unable to add player with inputID " + std::to_string(input) + "\n"), 1u) << row.what;
    }
}

TEST_F(PlayerManagerTest, APeersNewPlayerHasItsOwnersBlobReplayedAndASecondAddReplacesTheRecord)
{
    Add(0, Me(), 0);
    Add(1, 1, 3);
    const auto asked = Recorder().GetCalls(Op::RequestBlobUpdatesFromClient);
    // One request for two added players: this machine's own player needs no replay, since its
    // binding is made here.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].client, 1);
    EXPECT_EQ(asked[0].blob, 10);
    // The first and last blob of the request are the same, so it asks for the player blob alone.
    EXPECT_EQ(asked[0].lastBlob, 10);
    // Gives the old record a binding, so that the 0 found after the second add proves a fresh
    // record and not one that was never bound.
    mPlayers->UpdatePlayerBinding(1, 1, 9);

    // The slot announced again, now of machine 2: the record starts afresh.
    Add(1, 2, 4);
    // Still two players: the second add for PlayerID 1 takes over the existing place, with a new
    // owner and input.
    EXPECT_EQ(mPlayers->GetNrPlayers(), 2);
    EXPECT_EQ(mPlayers->GetClientID(1), 2);
    EXPECT_EQ(mPlayers->GetInputID(1), 4);
    EXPECT_EQ(mPlayers->GetEntityID(1), 0u);

    // Removal of an unknown player changes nothing; of a known one drops its record.
    mPlayers->HandleNetEvent(NetEvent::CreatePlayerRemoved(7, 1, 0));
    EXPECT_EQ(mPlayers->GetNrPlayers(), 2);
    mPlayers->HandleNetEvent(NetEvent::CreatePlayerRemoved(1, 2, 4));
    EXPECT_FALSE(mPlayers->IsValidPlayer(1));
    EXPECT_EQ(mPlayers->GetClientID(1), InvalidClientID);
    EXPECT_EQ(mPlayers->GetInputID(1), InvalidInputID);
}

TEST_F(PlayerManagerTest, LocalCharactersSpawnOnceSpawningIsOnAndArePublishedAndEnteredOnce)
{
    Add(0, Me(), 0);
    Add(1, 1, 0);
    // Spawning is off until the scripts turn it on.
    EXPECT_EQ(Heard(), "");
    EXPECT_EQ(mPlayers->GetEntityID(0), 0u);

    mPlayers->SpawnLocalPlayers();
    const uint32_t entity = mPlayers->GetEntityID(0);
    ASSERT_NE(entity, 0u);
    const uint32_t guid = GuidOf(0);
    ASSERT_NE(guid, cEntity::INVALID);
    const cEntity* character = mSimulation->GetEntityManager()->FindEntity(guid);
    EXPECT_EQ(character->GetNetworkComponent()->GetPlayerID(), 0);
    // The order matters to the scripts: the prefab is made, the entity gets its owner, and the
    // game is told of the local player last, when the entity is ready for use.
    EXPECT_EQ(Heard(), "spawn player_side; event setowner " + std::to_string(guid) + "; spawned " +
                           std::to_string(guid) + " 0");
    EXPECT_EQ(ThePlayer(), int(guid));

    // Entered only once the character-creator data is known, and only once.
    mPlayers->Update();
    EXPECT_EQ(Heard(), "");
    // The binding is published although the player has not entered yet. Publishing follows the
    // binding, and entering waits for the creator data.
    ASSERT_EQ(SentBlobs().size(), 1u);
    mReady.insert(0);
    mPlayers->Update();
    mPlayers->Update();
    EXPECT_EQ(Heard(), "entered " + std::to_string(guid));
    EXPECT_EQ(SentBlobs().size(), 1u);

    // A new character is announced again; a player added while spawning is on spawns at once.
    mPlayers->SpawnLocalPlayers();
    const uint32_t second = GuidOf(0);
    EXPECT_NE(second, guid);
    Heard();
    mPlayers->Update();
    EXPECT_EQ(Heard(), "entered " + std::to_string(second));
    EXPECT_EQ(SentBlobs().size(), 2u);
    Add(2, Me(), 1);
    EXPECT_NE(mPlayers->GetEntityID(2), 0u);

    // A room change stops the spawning.
    mPlayers->DisableLocalSpawning();
    // Drops the lines of player 2's spawn, so that the empty answer below speaks for player 3
    // alone.
    Heard();
    Add(3, Me(), 2);
    EXPECT_EQ(mPlayers->GetEntityID(3), 0u);
    EXPECT_EQ(Heard(), "");
}

TEST_F(PlayerManagerTest, ASpawnThatGivesNoNetworkedEntityLeavesThePlayerUnbound)
{
    struct Case
    {
        const char* kind;
        const char* line;
    };
    const Case cases[] = {
        {"nothing", "Problem spawing local player with playerID 0!"},
        {"plain", "Problem spawing local player with playerID 0: \"player_side\" has no Network component!"},
    };
    for (const Case& row : cases)
    {
        Start(true);
        // Set after Start, which loads the scripts anew and puts the kind back to "networked".
        Lua(std::string("spawnKind = '") + row.kind + "'");
        Add(0, Me(), 0);
        systemlibtest::MainLogCapture log;
        mPlayers->SpawnLocalPlayers();
        EXPECT_EQ(mPlayers->GetEntityID(0), 0u) << row.kind;
        // Neither "setowner" nor "spawned" follows: after a failed spawn the game's side must not
        // be told of a player character.
        EXPECT_EQ(Heard(), "spawn player_side") << row.kind;
        EXPECT_EQ(log.Count(row.line), 1u) << row.kind;
        // The failed spawn leaves the binding at 0 as it was, so there is no change to publish.
        mPlayers->Update();
        EXPECT_TRUE(SentBlobs().empty()) << row.kind;
        EXPECT_EQ(ThePlayer(), -1) << row.kind;
    }
}

TEST_F(PlayerManagerTest, ThePlayerIsTheCharacterOfInputZeroElseTheLastLocalOne)
{
    // Inputs and PlayerIDs are crossed on purpose: input 0 belongs to player 1, which is neither
    // the first nor the last of the three, so picking by position would give another character.
    Add(0, Me(), 1);
    Add(1, Me(), 0);
    Add(2, Me(), 2);
    mPlayers->SpawnLocalPlayers();
    EXPECT_EQ(ThePlayer(), int(GuidOf(1)));

    // Only the player on input 1 keeps a character: it is ThePlayer.
    Start(true);
    Add(0, Me(), 0);
    Add(1, Me(), 1);
    mPlayers->SpawnLocalPlayers();
    const uint32_t second = GuidOf(1);
    const uint32_t firstEntity = mPlayers->GetEntityID(0);
    // The first character leaves the network: the binding stays, ThePlayer moves on at the next update.
    mSimulation->GetEntityManager()->FindEntity(GuidOf(0))->GetNetworkComponent()->ReleaseEntityID();
    mPlayers->OnEntityIDReleased(firstEntity);
    mPlayers->Update();
    EXPECT_EQ(mPlayers->GetEntityID(0), firstEntity);
    // Player 0 still has input 0 and its binding but no character behind it, so the choice falls
    // to player 1 on input 1.
    EXPECT_EQ(ThePlayer(), int(second));
    mSimulation->GetEntityManager()->FindEntity(second)->GetNetworkComponent()->ReleaseEntityID();
    mPlayers->OnEntityIDReleased(mPlayers->GetEntityID(1));
    mPlayers->Update();
    // With no local character left the global is cleared, and does not keep pointing to the last
    // one.
    EXPECT_EQ(ThePlayer(), -1);
}

TEST_F(PlayerManagerTest, APeerBindingItsPlayerToAnEntityItDoesNotOwnIsNeverTakenForItsCharacter)
{
    Add(0, Me(), 0);
    Add(1, 1, 0);
    mPlayers->SpawnLocalPlayers();
    const uint32_t mine = mPlayers->GetEntityID(0);
    // Both players count as ready, so the creator data cannot be what keeps player 1 from
    // entering. The ownership of the entity is the one reason left.
    mReady = {0, 1};
    Heard();
    // Machine 1 claims this machine's character for its own player (the EntityID in 32 bits, the first first).
    Blob(1, Bytes({0x11, int(mine >> 24), int((mine >> 16) & 0xFF), int((mine >> 8) & 0xFF), int(mine & 0xFF)}));
    // The binding itself is taken as sent, because the sender owns player 1. Who owns the entity
    // is judged later, when the character is looked up.
    EXPECT_EQ(mPlayers->GetEntityID(1), mine);
    mPlayers->Update();
    // The second update and the lookup below meet the same false claim again, yet the log line
    // counted at the end must appear once and not on each look.
    mPlayers->Update();
    EXPECT_EQ(Heard(), "entered " + std::to_string(GuidOf(0)));
    EXPECT_EQ(mPlayers->FindCharacter(1), nullptr);
    EXPECT_NE(mPlayers->FindCharacter(0), nullptr);
    EXPECT_EQ(Logged("NetworkPlayerManager: entityID " + std::to_string(mine) +
                     " is no character of playerID 1, it is not owned by clientID 1"),
              1u);
    // Its removal does not take this machine's character with it.
    mPlayers->HandleNetEvent(NetEvent::CreatePlayerRemoved(1, 1, 0));
    // No "removed" line: the removal works on the character that FindCharacter accepts, and for
    // player 1 there is none.
    EXPECT_EQ(Heard(), "");
    EXPECT_EQ(ThePlayer(), int(GuidOf(0)));
}

TEST_F(PlayerManagerTest, RequestsGoToTheClientAndOnlyLocalPlayersAreRemoved)
{
    // Without a free slot the client refuses and the request answers false. With one slot input 3
    // is granted and uses it up, so input 4 is refused.
    EXPECT_FALSE(mPlayers->RequestAddPlayer(3));
    Recorder().SetFreeLocalSlots(1);
    EXPECT_TRUE(mPlayers->RequestAddPlayer(3));
    EXPECT_FALSE(mPlayers->RequestAddPlayer(4));
    ASSERT_EQ(Recorder().GetCalls(Op::AddLocalPlayer).size(), 1u);
    EXPECT_EQ(Recorder().GetCalls(Op::AddLocalPlayer)[0].input, 3);

    Add(0, Me(), 0);
    Add(1, 1, 0);
    mPlayers->SpawnLocalPlayers();
    const uint32_t guid = GuidOf(0);
    Heard();
    EXPECT_TRUE(mPlayers->RequestChangePlayerInputID(0, 2));
    ASSERT_EQ(Recorder().GetCalls(Op::ChangePlayerInputID).size(), 1u);
    // The change arrives as an event: the scripts hear of it for a local character.
    mPlayers->HandleNetEvent(NetEvent::CreatePlayerInputIDChanged(0, Me(), 2));
    EXPECT_EQ(mPlayers->GetInputID(0), 2);
    EXPECT_EQ(mPlayers->FindPlayerIDForLocalInputID(2), 0);
    EXPECT_EQ(mPlayers->FindEntityIDForLocalInputID(2), mPlayers->GetEntityID(0));
    // Player 1 also has input 0, but it belongs to another machine. The search covers local
    // players, so after the change nobody is found for input 0.
    EXPECT_EQ(mPlayers->FindPlayerIDForLocalInputID(0), InvalidPlayerID);
    EXPECT_EQ(Heard(), "input " + std::to_string(guid));
    // The event names client 2 while player 1 belongs to client 1. It is ignored on that mismatch,
    // and the input stays 0 instead of becoming 5.
    mPlayers->HandleNetEvent(NetEvent::CreatePlayerInputIDChanged(1, 2, 5));
    EXPECT_EQ(mPlayers->GetInputID(1), 0);

    EXPECT_EQ(mPlayers->GetNrPlayers(), 2);
    EXPECT_EQ(mPlayers->GetNrLocalPlayers(), 1);
    EXPECT_FALSE(mPlayers->RequestRemovePlayer(1, true));
    EXPECT_TRUE(mPlayers->IsValidPlayer(1));
    // With false the request goes to the client and the record stays until the removal comes back
    // as an event. With true the record and the character go at once, and the scripts hear of it.
    // Both forms reach the client, hence two calls below; the refused one for player 1 does not.
    EXPECT_TRUE(mPlayers->RequestRemovePlayer(0, false));
    EXPECT_TRUE(mPlayers->IsValidPlayer(0));
    EXPECT_TRUE(mPlayers->RequestRemovePlayer(0, true));
    EXPECT_FALSE(mPlayers->IsValidPlayer(0));
    EXPECT_EQ(Heard(), "removed " + std::to_string(guid) + " 0");
    ASSERT_EQ(Recorder().GetCalls(Op::RemoveLocalPlayer).size(), 2u);
}

TEST_F(PlayerManagerTest, WithoutAClientNothingIsAskedAndTheQueriesAnswerNeutrally)
{
    Add(0, Me(), 0);
    // The network manager gives up its client here and the next line drops the test's own pointer.
    // The player manager lives on without one, and the helpers that read mClient must not be used
    // from here on.
    mNetwork->EndGame();
    mClient.reset();
    EXPECT_FALSE(mPlayers->RequestAddPlayer(0));
    EXPECT_FALSE(mPlayers->RequestChangePlayerInputID(0, 1));
    EXPECT_FALSE(mPlayers->RequestRemovePlayer(0, true));
    // Still true while the count of local players is 0: the two queries differ once the client is
    // gone, so one cannot stand in for the other.
    EXPECT_TRUE(mPlayers->IsLocalPlayer(0));
    EXPECT_EQ(mPlayers->GetNrLocalPlayers(), 0);
    EXPECT_EQ(mPlayers->FindPlayerIDForLocalInputID(0), InvalidPlayerID);
    // The event is dropped without a client, so the count stays at the one player added before.
    mPlayers->HandleNetEvent(NetEvent::CreatePlayerAdded(1, 0, 0));
    EXPECT_EQ(mPlayers->GetNrPlayers(), 1);
    // These two have no result to check. They must simply get through without a client to ask.
    mPlayers->SpawnLocalPlayers();
    mPlayers->Update();
}

TEST(NetworkPlayerManagerSlot, TheNetworkManagersGamesHaveAPlayerManagerOverTheirClient)
{
    cNetworkManager network;
    // Registers the makers without starting a game, so the lookup below must still answer null.
    RegisterPlayerMakers(network);
    EXPECT_EQ(GetNetworkPlayerManager(&network), nullptr);
    std::shared_ptr<zarntest::RecordingGameClient> client = zarntest::EnterRecordedGame(network);
    // The pointer belongs to the running game and is good until EndGame, after which the lookup
    // answers null again.
    NetworkPlayerManager* players = GetNetworkPlayerManager(&network);
    ASSERT_NE(players, nullptr);
    client->recorder.AddPlayer(0, 0);
    // Here the events take the whole way, from the client's frame through the network manager's
    // Update to the player manager, and are not handed over directly as in the fixture.
    client->frames.push_back({NetEvent::CreateLobbyConnected(), NetEvent::CreatePlayerAdded(0, 0, 0)});
    network.Update();
    EXPECT_EQ(players->GetNrPlayers(), 1);
    EXPECT_EQ(players->GetNrLocalPlayers(), 1);
    const auto created = client->recorder.GetCalls(Op::CreateBlob);
    EXPECT_EQ(std::count_if(created.begin(), created.end(), [](const auto& call) { return call.blob == 10; }), 1);
    network.EndGame();
    EXPECT_EQ(GetNetworkPlayerManager(&network), nullptr);
    EXPECT_EQ(GetNetworkPlayerManager(nullptr), nullptr);
}

} // namespace
