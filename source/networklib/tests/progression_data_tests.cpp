// The shared progression data of a network game between machines: what a local change sends and when, what a
// peer's data replaces and from whom it is taken, what the scripts hear, and the scripts' view through
// "ThePlayerData" and "TheWorldData" in and outside a game.

#include "networklib/network_data_lua_proxies.h"
#include "networklib/network_manager.h"
#include "networklib/network_player_data_manager.h"
#include "networklib/network_world_data_manager.h"
#include "networklib/tests/net_test_support.h"
#include "support/lua_run.h"
#include "support/recording_game_client.h"
#include "support/recording_net_logger.h"
#include "support/test_support.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_event.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

namespace
{

// Plays the network's part for the managers under test: it keeps what they send, and the tests
// carry those bytes to another machine as events. A change is made on a manager, its Update hands
// the bytes to this recorder, and a test passes them to the other side's HandleNetEvent together
// with the client they are said to come from. Script callbacks land in a Lua list that the tests
// read and empty between steps. The Lua fixture at the end drives the same managers through script
// globals, which look them up in the current network manager.
class ProgressionRecorder final : public ProgressionDataClient
{
public:
    // One call of a send method. World data belongs to no player, so its entries keep
    // InvalidPlayerID.
    struct Sent
    {
        PlayerID player = InvalidPlayerID;
        std::vector<uint8_t> bytes;
    };

    explicit ProgressionRecorder(bool isHost) : mIsHost(isHost) {}
    bool IsHost() const override { return mIsHost; }
    // Ownership comes only from the list a fixture fills. With the list left empty, as in the
    // world data tests, the machine has no player of its own.
    bool IsLocalPlayer(PlayerID player) const override
    {
        return std::find(localPlayers.begin(), localPlayers.end(), player) != localPlayers.end();
    }
    // Each call appends instead of replacing, so the size of the list is the number of sends. The
    // markers are not recorded.
    void SetLocalPlayerData(PlayerID player, const std::vector<uint8_t>& bytes,
                            const zarn::BitStreamMarkerList*) override
    {
        playerData.push_back({player, bytes});
    }
    void SetLocalClientData(const std::vector<uint8_t>& bytes, const zarn::BitStreamMarkerList*) override
    {
        clientData.push_back({InvalidPlayerID, bytes});
    }

    std::vector<PlayerID> localPlayers;
    std::vector<Sent> playerData;
    std::vector<Sent> clientData;

private:
    bool mIsHost;
};

// The scripts of one machine: a Lua state whose callbacks append what they were given to "heard".
class ScriptRecorder final : public NetworkScripts
{
public:
    // The callbacks are globals of this state, found by name. Each adds one line to "heard", such
    // as "player 0 false 1" for player 0, a local change and flags 1.
    ScriptRecorder()
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        zarntest::RunLua(L, R"(
heard = {}
function OnNetworkPlayerDataChanged(id, fromNetwork, flags)
  heard[#heard + 1] = string.format('player %d %s %d', id, tostring(fromNetwork), flags)
end
function OnNetworkWorldDataChanged(fromNetwork)
  heard[#heard + 1] = 'world ' .. tostring(fromNetwork)
end
)");
    }
    ~ScriptRecorder() override { lua_close(L); }
    lua_State* GetLuaState() override { return L; }
    // Expects the function and its arguments on the stack already. A failed call leaves one error
    // message in their place, which is popped so that the stack is balanced for the caller. The
    // error is not kept: a callback that fails before its append shows up only as a missing line
    // in Heard().
    bool CallLua(int nargs, int nresults) override
    {
        if (lua_pcall(L, nargs, nresults, 0) == LUA_OK)
            return true;
        lua_pop(L, 1);
        return false;
    }
    // What the scripts heard since the last question, joined by ";".
    std::string Heard()
    {
        // The same chunk reads and empties the list, so a second call at once gives "". Tests also
        // call this just to drop lines they don't check.
        return zarntest::RunLua(L, "local text = table.concat(heard, ';') heard = {} return text");
    }

    lua_State* L;
};

// One machine's side of a game: its client, scripts, log and both managers.
struct Machine
{
    // Members are built in the order they are declared, not in the order written here. The logger,
    // the scripts, both registries and the client must therefore stay declared above the two
    // managers that receive them. Destruction runs the other way, so the managers go before the
    // registries whose addresses they were given.
    explicit Machine(bool isHost)
        : client(std::make_shared<ProgressionRecorder>(isHost)),
          players(client, logger, scriptsOwner, &registry), world(client, logger, scriptsOwner, &worldRegistry)
    {
    }

    std::shared_ptr<zarntest::RecordingNetLogger> logger = std::make_shared<zarntest::RecordingNetLogger>();
    std::shared_ptr<ScriptRecorder> scriptsOwner = std::make_shared<ScriptRecorder>();
    // A shorthand for the recorder that scriptsOwner keeps alive; it must be declared after it.
    ScriptRecorder& scripts = *scriptsOwner;
    NetworkStringRegistry registry{StringRegistryType::PlayerData, logger};
    NetworkStringRegistry worldRegistry{StringRegistryType::WorldData, logger};
    std::shared_ptr<ProgressionRecorder> client;
    NetworkPlayerDataManager players;
    NetworkWorldDataManager world;
};

// Player 0 belongs to the host (client 0), player 1 to client 1; each machine knows both.
class PlayerDataTest : public ::testing::Test
{
protected:
    // The local players are set first, so that the client can already answer who owns a player
    // when the PlayerAdded events come in. In those events the first number is the player and the
    // second its client.
    void SetUp() override
    {
        host.client->localPlayers = {0};
        guest.client->localPlayers = {1};
        for (Machine* machine : {&host, &guest})
        {
            machine->players.HandleNetEvent(NetEvent::CreatePlayerAdded(0, 0, 0));
            machine->players.HandleNetEvent(NetEvent::CreatePlayerAdded(1, 1, 0));
        }
    }

    // The host's sends of this frame reach the guest as its owner's data.
    void DeliverHostData()
    {
        // The events name HostClientID as the sender because the guest takes a player's data only
        // from the client that owns the player.
        for (const ProgressionRecorder::Sent& sent : host.client->playerData)
            guest.players.HandleNetEvent(NetEvent::CreatePlayerDataUpdated(sent.player, HostClientID, sent.bytes));
        // Without this, the next delivery would replay older records before the new one, and the
        // guest's scripts would hear them again.
        host.client->playerData.clear();
    }

    Machine host{true};
    Machine guest{false};
};

// Shows that changes collect until Update: several in one frame give one send and one callback,
// and an Update with nothing new sends nothing.
TEST_F(PlayerDataTest, AnUnlockSendsTheRecordOnceWithItsFlagAndACosmeticAloneSendsNothing)
{
    host.players.SetCosmeticIsUnlocked(0, "HAT", "crown", true);
    host.players.Update();
    EXPECT_TRUE(host.client->playerData.empty());
    EXPECT_EQ(host.scripts.Heard(), "");

    // One category that is shared and one that is not. Both are set on the host, but only the
    // spear arrives at the guest below.
    host.players.SetIsUnlocked(0, "WEAPON_TYPE", "spear", true);
    host.players.SetIsUnlocked(0, "QUEST", "private", true);
    host.players.Update();
    host.players.Update();
    ASSERT_EQ(host.client->playerData.size(), 1u);
    // Two unlocks and two updates give a single line. "false" marks a local change, and 1 is the
    // flag for the unlocks.
    EXPECT_EQ(host.scripts.Heard(), "player 0 false 1");
    // The size is that of the record in its sent form, in bytes, not a count of entries.
    EXPECT_EQ(host.players.GetSize(0), int32_t(host.client->playerData[0].bytes.size()));
    DeliverHostData();
    EXPECT_EQ(guest.scripts.Heard(), "player 0 true 1");
    EXPECT_TRUE(guest.players.IsUnlocked(0, "WEAPON_TYPE", "spear"));
    EXPECT_FALSE(guest.players.IsUnlocked(0, "QUEST", "private"));
    EXPECT_FALSE(guest.players.IsCosmeticUnlocked(0, "HAT", "crown"));

    // Two parts in one frame: one send with both bits.
    host.players.SetAscensionLevelCompleted(0, "town", "sword", -1);
    host.players.SetHeartLevel(0, "bog", 3, 15);
    host.players.Update();
    DeliverHostData();
    // The flags add up as bits: 10 is 8 + 2, one bit for each of the two parts changed. Bit 1 is
    // missing since no unlock changed after the previous send.
    EXPECT_EQ(guest.scripts.Heard(), "player 0 true 10");
    EXPECT_EQ(guest.players.GetCompletedAscensionLevel(0, "town", "sword"), -1);
    EXPECT_EQ(guest.players.GetHeartLevel(0, "bog", 3), 15);
    // A remote record takes no local change.
    guest.players.SetIsUnlocked(0, "FLAG", "x", true);
    EXPECT_FALSE(guest.players.IsUnlocked(0, "FLAG", "x"));
}

// Player 0 belongs to client 0 here, so each event below breaks one condition at a time: the wrong
// sender, the guest's own player, an unknown player, and last a record that is one byte short.
TEST_F(PlayerDataTest, APlayersDataCountsOnlyFromItsOwnMachineAndOnlyWhenWhole)
{
    host.players.SetIsUnlocked(0, "FLAG", "first", true);
    host.players.Update();
    // Copied before the delivery, which empties the list. Its size is compared at the end.
    const std::vector<uint8_t> first = host.client->playerData.back().bytes;
    DeliverHostData();
    // Drops the line caused by the first delivery, so that the checks below start from silence.
    guest.scripts.Heard();

    host.players.SetIsUnlocked(0, "FLAG", "second", true);
    host.players.Update();
    // This record is never delivered whole, so "second" must stay unknown to the guest to the end.
    const std::vector<uint8_t> second = host.client->playerData.back().bytes;
    // Another client speaking for the host's player is not heard.
    guest.players.HandleNetEvent(NetEvent::CreatePlayerDataUpdated(0, 2, second));
    EXPECT_FALSE(guest.players.IsUnlocked(0, "FLAG", "second"));
    EXPECT_EQ(guest.scripts.Heard(), "");
    // Data for this machine's own player, or for a player never added, is ignored.
    guest.players.HandleNetEvent(NetEvent::CreatePlayerDataUpdated(1, 1, second));
    guest.players.HandleNetEvent(NetEvent::CreatePlayerDataUpdated(7, 0, second));
    EXPECT_EQ(guest.scripts.Heard(), "");

    // Cut short: the record keeps all it held, and the scripts hear flags 0.
    const std::vector<uint8_t> cut(second.begin(), second.end() - 1);
    // The sender is right this time, so the bytes are read and fail at the end. The callback still
    // comes, with flags 0 for no part changed.
    guest.players.HandleNetEvent(NetEvent::CreatePlayerDataUpdated(0, 0, cut));
    EXPECT_EQ(guest.scripts.Heard(), "player 0 true 0");
    EXPECT_TRUE(guest.players.IsUnlocked(0, "FLAG", "first"));
    EXPECT_FALSE(guest.players.IsUnlocked(0, "FLAG", "second"));
    // The size is still that of the last record taken whole, not of the cut one.
    EXPECT_EQ(guest.players.GetSize(0), int32_t(first.size()));
    EXPECT_NE(guest.logger->lines.back().find("OnLoad Error"), std::string::npos);
}

// A machine whose player has nothing to send has written nothing in the player's blob, and a machine that joins
// gets the blob's empty bytes when it asks for the player's data again: that is no data yet, not a short
// record. The same holds for the blob gone once data did arrive: the record keeps it.
TEST_F(PlayerDataTest, DataNotSentYetOrGoneIsNoShortRecord)
{
    host.players.Update();
    ASSERT_TRUE(host.client->playerData.empty());
    // Empty bytes from the rightful owner are heard with flags 0, but they neither make the record
    // valid nor count as a load error.
    guest.players.HandleNetEvent(NetEvent::CreatePlayerDataUpdated(0, HostClientID, {}));
    EXPECT_EQ(guest.logger->CountMentioning("OnLoad Error"), 0u);
    EXPECT_FALSE(guest.players.IsValid(0));
    EXPECT_EQ(guest.scripts.Heard(), "player 0 true 0");

    host.players.SetIsUnlocked(0, "FLAG", "first", true);
    host.players.Update();
    DeliverHostData();
    guest.scripts.Heard();
    const int32_t size = guest.players.GetSize(0);
    // The same event after real data: the unlock and the size must both survive it, so empty bytes
    // are not a way to clear a record.
    guest.players.HandleNetEvent(NetEvent::CreatePlayerDataUpdated(0, HostClientID, {}));
    EXPECT_EQ(guest.logger->CountMentioning("OnLoad Error"), 0u);
    EXPECT_TRUE(guest.players.IsUnlocked(0, "FLAG", "first"));
    EXPECT_EQ(guest.players.GetSize(0), size);
}

// Validity is held per player and per machine. The host's load makes player 0 valid there at once,
// and the guest follows only after the sent record arrives.
TEST_F(PlayerDataTest, ARemoteRecordIsValidOnceItsSentPartsArriveWithoutCosmetics)
{
    EXPECT_FALSE(guest.players.IsValid(0));
    EXPECT_TRUE(guest.players.IsValidForAllPlayers() == false);
    // Stack index 0 names no Lua value, so nothing is loaded from a table, yet the call counts as
    // a load and makes the record valid.
    host.players.SetLoadData(0, host.scripts.L, 0);
    EXPECT_TRUE(host.players.IsValid(0));
    host.players.Update();
    DeliverHostData();
    EXPECT_TRUE(guest.players.IsValid(0));
    // Player 1 is known but was never loaded on the guest, and player 9 was never added. Both
    // answer false.
    EXPECT_FALSE(guest.players.IsValid(1));
    EXPECT_FALSE(guest.players.IsValid(9));
}

// Follows one load from start to end: the refused table, the accepted one, the callbacks at load
// and at send, the repeat for a newcomer, and then the cases of an unknown, a repeated and a
// removed player.
TEST_F(PlayerDataTest, ALoadIsCheckedWholeSentToThePeersAndSentAgainWhenAMachineJoins)
{
    lua_State* L = host.scripts.L;
    // Kept to tell the two kinds of report apart: the load for an unknown player must leave this
    // count alone, while the repeated PlayerAdded raises it by one.
    const unsigned asserts = zarn::GetNetAssertCount();
    // A bad part after a good one raises and loads nothing.
    luaL_dostring(L, "return {Unlocks = {FLAG = {a = true}}, HeartLevels = {bog = {[0] = 'x'}}}");
    struct Call
    {
        // A bad table raises a Lua error, which needs a protected call around it; outside one, Lua
        // would end the process. This wrapper lets lua_pcall run the load, with the manager passed
        // as an upvalue and the table as argument 1.
        static int Load(lua_State* state)
        {
            static_cast<NetworkPlayerDataManager*>(lua_touserdata(state, lua_upvalueindex(1)))->SetLoadData(0, state, 1);
            return 0;
        }
    };
    lua_pushlightuserdata(L, &host.players);
    lua_pushcclosure(L, &Call::Load, 1);
    // The table was pushed before the closure, but lua_pcall wants the function below its
    // argument, so the two change places.
    lua_insert(L, -2);
    EXPECT_NE(lua_pcall(L, 1, 0, 0), LUA_OK);
    lua_settop(L, 0);
    // The unlock came from the good part of the table. That it is missing shows that the parts are
    // checked before any is stored.
    EXPECT_FALSE(host.players.IsUnlocked(0, "FLAG", "a"));
    EXPECT_FALSE(host.players.IsValid(0));
    EXPECT_EQ(host.scripts.Heard(), "");

    // "Other" is a key the record does not know. It is passed over and does not make the load
    // fail.
    luaL_dostring(L, "return {Unlocks = {FLAG = {a = true}}, Ascension = {town = {sword = 2}}, Other = 3}");
    host.players.SetLoadData(0, L, -1);
    lua_settop(L, 0);
    EXPECT_TRUE(host.players.IsUnlocked(0, "FLAG", "a"));
    // The load itself is heard at once, before any Update, with all eight low bits set.
    EXPECT_EQ(host.scripts.Heard(), "player 0 false 255");
    host.players.Update();
    ASSERT_EQ(host.client->playerData.size(), 1u);
    // The send that follows is heard a second time with narrower flags: 27 is 16 + 8 + 2 + 1.
    EXPECT_EQ(host.scripts.Heard(), "player 0 false 27");
    DeliverHostData();
    EXPECT_EQ(guest.players.GetCompletedAscensionLevel(0, "town", "sword"), 2);

    host.players.Update();
    EXPECT_TRUE(host.client->playerData.empty());
    // A newcomer has none of the earlier sends, so its arrival makes the next Update send the
    // record again although nothing changed.
    host.players.HandleNetEvent(NetEvent::CreateClientAdded(2));
    host.players.Update();
    EXPECT_EQ(host.client->playerData.size(), 1u);

    // A load for a player never added is only logged; a second PlayerAdded keeps the record.
    host.players.SetLoadData(5, L, 0);
    EXPECT_EQ(host.logger->Count("Trying to Load PlayerData for a player that wasn't added yet."), 1u);
    EXPECT_EQ(zarn::GetNetAssertCount(), asserts);
    host.players.HandleNetEvent(NetEvent::CreatePlayerAdded(0, 0, 0));
    EXPECT_EQ(zarn::GetNetAssertCount(), asserts + 1);
    EXPECT_TRUE(host.players.IsUnlocked(0, "FLAG", "a"));
    // Once the player is removed its record is gone, and the size of an unknown player is 0.
    host.players.HandleNetEvent(NetEvent::CreatePlayerRemoved(0, 0, 0));
    EXPECT_EQ(host.players.GetSize(0), 0);
}

// Both machines start connected to a lobby, because the world manager has no unlocks to change or
// load before that event. Neither copy is valid yet.
class WorldDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host.world.HandleNetEvent(NetEvent::CreateLobbyConnected());
        guest.world.HandleNetEvent(NetEvent::CreateLobbyConnected());
    }

    Machine host{true};
    Machine guest{false};
};

// Only the host writes the world's unlocks. The guest's own change is dropped, and it takes data
// from client 0 alone.
TEST_F(WorldDataTest, TheHostsSyncedUnlocksReachClientsOnlyFromClientZero)
{
    guest.world.SetIsUnlocked("FLAG", "mine", true);
    EXPECT_FALSE(guest.world.IsUnlocked("FLAG", "mine"));
    host.world.SetIsUnlocked("LOCATION", "bog", true);
    // Not every category is shared. POWER stays on the host here, although the players' data
    // answers that it is synced, so the two kinds of data do not share the same rule.
    host.world.SetIsUnlocked("POWER", "host only", true);
    host.world.Update();
    host.world.Update();
    ASSERT_EQ(host.client->clientData.size(), 1u);
    EXPECT_EQ(host.scripts.Heard(), "world false");
    const std::vector<uint8_t> bytes = host.client->clientData[0].bytes;

    // The bytes are whole and correct, and only the sender differs from the accepted event below.
    guest.world.HandleNetEvent(NetEvent::CreateClientDataUpdated(2, bytes));
    EXPECT_FALSE(guest.world.IsValid());
    guest.world.HandleNetEvent(NetEvent::CreateClientDataUpdated(HostClientID, bytes));
    EXPECT_TRUE(guest.world.IsValid());
    EXPECT_TRUE(guest.world.IsUnlocked("LOCATION", "bog"));
    EXPECT_FALSE(guest.world.IsUnlocked("POWER", "host only"));
    EXPECT_EQ(guest.world.GetSize(), int32_t(bytes.size()));
    EXPECT_EQ(guest.scripts.Heard(), "world true");
    // The one category is LOCATION: neither the guest's refused FLAG change nor the host's POWER
    // left an entry behind.
    ASSERT_EQ(guest.world.GetUnlocks()->GetCategories().size(), 1u);

    // Cut short: the copy stays as it was, unheard.
    guest.world.HandleNetEvent(NetEvent::CreateClientDataUpdated(HostClientID, {0x03}));
    EXPECT_TRUE(guest.world.IsUnlocked("LOCATION", "bog"));
    // Differs from the players' data, where a record cut short is still announced with flags 0.
    EXPECT_EQ(guest.scripts.Heard(), "");

    // Another client leaving changes nothing; the host leaving drops the copy.
    guest.world.HandleNetEvent(NetEvent::CreateClientRemoved(2));
    EXPECT_TRUE(guest.world.IsValid());
    guest.world.HandleNetEvent(NetEvent::CreateClientRemoved(HostClientID));
    EXPECT_FALSE(guest.world.IsValid());
    // With the copy dropped, the call reports zero results pushed on the Lua stack, not an empty
    // table.
    EXPECT_EQ(guest.world.GetAllUnlocked("FLAG", guest.scripts.L), 0);
}

// Uses the host alone and counts its sends: one for the load, none for an idle Update, and one
// more after a client joins.
TEST_F(WorldDataTest, ALoadIsValidSentAndSentAgainWhenAClientJoins)
{
    lua_State* L = host.scripts.L;
    luaL_dostring(L, "return {Unlocks = {FLAG = {door = true}}}");
    host.world.SetLoadData(L, -1);
    lua_settop(L, 0);
    EXPECT_TRUE(host.world.IsValid());
    host.world.Update();
    ASSERT_EQ(host.client->clientData.size(), 1u);
    host.world.Update();
    EXPECT_EQ(host.client->clientData.size(), 1u);
    host.world.HandleNetEvent(NetEvent::CreateClientAdded(1));
    host.world.Update();
    EXPECT_EQ(host.client->clientData.size(), 2u);

    // A second lobby starts empty and not valid.
    host.world.HandleNetEvent(NetEvent::CreateLobbyConnected());
    EXPECT_FALSE(host.world.IsValid());
    EXPECT_FALSE(host.world.IsUnlocked("FLAG", "door"));
}

// The scripts' view: the network manager's game holds the managers, the globals reach them.
class ProgressionLuaTest : public ::testing::Test
{
protected:
    // The global is set before the proxies are registered, since registering without a network
    // manager is reported as an assertion.
    void SetUp() override
    {
        mPrevious = gNetworkManager;
        gNetworkManager = &mNetwork;
        L = luaL_newstate();
        luaL_openlibs(L);
        RegisterNetworkPlayerDataLuaProxyLua(L);
        RegisterNetworkWorldDataLuaProxyLua(L);
    }
    // The game ends first, while the global still points at this manager and the Lua state is
    // open. The previous manager is put back last.
    void TearDown() override
    {
        mNetwork.EndGame();
        lua_close(L);
        gNetworkManager = mPrevious;
    }
    std::string Run(const std::string& code) { return zarntest::RunLua(L, code); }

    // A Local game whose progression managers speak through this test's recorder.
    void StartGame()
    {
        mClient->localPlayers = {0};
        mNetwork.SetGameManagerMaker(NetworkGameManagerSlot::WorldData,
                                     [this](const NetworkGameManagerContext&) -> std::unique_ptr<NetworkGameManager>
                                     { return std::make_unique<NetworkWorldDataManager>(mClient, mLogger, nullptr, nullptr); });
        mNetwork.SetGameManagerMaker(NetworkGameManagerSlot::PlayerData,
                                     [this](const NetworkGameManagerContext&) -> std::unique_ptr<NetworkGameManager>
                                     { return std::make_unique<NetworkPlayerDataManager>(mClient, mLogger, nullptr, nullptr); });
        zarntest::EnterRecordedGame(mNetwork);
        // The game owns both managers. These plain pointers are for the tests' direct events and
        // hold only until EndGame in TearDown.
        mPlayers = dynamic_cast<NetworkPlayerDataManager*>(mNetwork.GetGameManager(NetworkGameManagerSlot::PlayerData));
        mWorld = dynamic_cast<NetworkWorldDataManager*>(mNetwork.GetGameManager(NetworkGameManagerSlot::WorldData));
        ASSERT_NE(mPlayers, nullptr);
        ASSERT_NE(mWorld, nullptr);
        // Only the player is added. The world gets no lobby event here, and the test of the
        // methods relies on that to see its state before a connection.
        mPlayers->HandleNetEvent(NetEvent::CreatePlayerAdded(0, 0, 0));
    }

    cNetworkManager* mPrevious = nullptr;
    std::shared_ptr<zarntest::RecordingNetLogger> mLogger = std::make_shared<zarntest::RecordingNetLogger>();
    cNetworkManager mNetwork{mLogger};
    std::shared_ptr<ProgressionRecorder> mClient = std::make_shared<ProgressionRecorder>(true);
    lua_State* L = nullptr;
    NetworkPlayerDataManager* mPlayers = nullptr;
    NetworkWorldDataManager* mWorld = nullptr;
};

TEST_F(ProgressionLuaTest, OutsideAGameTheAnswersAreNeutral)
{
    EXPECT_EQ(Run("return ThePlayerData:IsValid(0), ThePlayerData:IsValidForAllPlayers(), TheWorldData:IsValid()"),
              "false|false|false");
    // The helper counts results, which tells "no value" from nil: nil would count as 1. A total of
    // 0 means that each of the calls returned nothing at all.
    EXPECT_EQ(Run("local n = function(...) return select('#', ...) end"
                  " return n(ThePlayerData:IsUnlocked(0, 'FLAG', 'a')) + n(ThePlayerData:GetSaveData(0))"
                  " + n(ThePlayerData:GetCompletedAscensionLevel(0, 'a', 'b')) + n(TheWorldData:GetSaveData())"
                  " + n(TheWorldData:IsUnlocked('FLAG', 'a')) + n(ThePlayerData:IsCategorySynced('FLAG'))"
                  " + n(ThePlayerData:GetCharacterCreatorSpecies(0)) + n(TheWorldData:GetSize())"),
              "0");
    // Outside a game the setter does nothing without raising, while the world's load leaves a
    // message in the log.
    EXPECT_EQ(Run("ThePlayerData:SetIsUnlocked(0, 'FLAG', 'a', true) return TheWorldData:SetLoadData({})"), "");
    EXPECT_EQ(mLogger->Count(
                  "[WorldData] Trying to load unlock data when m_unlocks is null. (Not connected to a lobby yet!)"),
              1u);
    EXPECT_EQ(Run("return tostring(ThePlayerData):match('^NetworkPlayerDataLuaProxy %((.-)%)$') ~= nil"), "true");
}

// Registering before the game object made its network manager is the game's own fault: it is reported, and the
// objects still answer as outside a game.
TEST(ProgressionLuaRegistration, WithoutANetworkManagerIsReportedOncePerClass)
{
    cNetworkManager* previous = gNetworkManager;
    gNetworkManager = nullptr;
    zarntest::ClearCapturedLog();
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    RegisterNetworkPlayerDataLuaProxyLua(L);
    RegisterNetworkWorldDataLuaProxyLua(L);
    // One report for each of the two classes registered, not one for the process.
    EXPECT_EQ(zarntest::CountAssertReports(cNetworkManager::kExistsAssertion), 2u);
    EXPECT_EQ(zarntest::RunLua(L, "TheWorldData:SetLoadData({}) return ThePlayerData:IsValid(0), TheWorldData:IsValid()"),
              "false|false");
    lua_close(L);

    cNetworkManager network;
    gNetworkManager = &network;
    zarntest::ClearCapturedLog();
    // This state has no standard libraries opened; registering does not need them.
    L = luaL_newstate();
    RegisterNetworkPlayerDataLuaProxyLua(L);
    RegisterNetworkWorldDataLuaProxyLua(L);
    EXPECT_EQ(zarntest::CountAssertReports(cNetworkManager::kExistsAssertion), 0u);
    lua_close(L);
    // The manager above is a local of this test, so the global must stop pointing at it before the
    // function returns.
    gNetworkManager = previous;
}

// Goes through the script methods in one game, each step building on the last: the door, the level
// 3 and the heart level 9 set early are found again in the save data.
TEST_F(ProgressionLuaTest, InAGameTheMethodsReachTheManagers)
{
    StartGame();
    // The two answers differ in meaning: 0 for player 4, who was never added, and -1 for player 0,
    // who is known but has completed no level.
    EXPECT_EQ(Run("return ThePlayerData:GetCompletedAscensionLevel(4, 'town', 'sword'),"
                  " ThePlayerData:GetCompletedAscensionLevel(0, 'town', 'sword')"),
              "0|-1");
    // Numbers with a fraction are cut, not rounded: player 0.9 is player 0 and level 3.7 is stored
    // as 3. An unknown category gives an empty table, so next() returns nil. Category names are
    // case-sensitive, so "power" is not synced.
    EXPECT_EQ(Run("ThePlayerData:SetAscensionLevelCompleted(0.9, 'town', 'sword', 3.7)"
                  " ThePlayerData:SetIsUnlocked(0, 'FLAG', 'door', true)"
                  " ThePlayerData:SetHeartLevel(0, 'bog', 2, 9)"
                  " return ThePlayerData:GetCompletedAscensionLevel(0, 'town', 'sword'),"
                  " ThePlayerData:GetAllUnlocked(0, 'FLAG').door, next(ThePlayerData:GetAllUnlocked(0, 'NONE')),"
                  " ThePlayerData:GetAllHeartLevelData(0).bog[2], ThePlayerData:IsCategorySynced('POWER'),"
                  " ThePlayerData:IsCategorySynced('power')"),
              "3|true|nil|9|true|false");
    // The setter returns nothing, while asking for a body part without naming one returns a single
    // nil, hence the count of 1.
    EXPECT_EQ(Run("return select('#', ThePlayerData:SetCharacterCreatorSpecies(0, 'toad')),"
                  " ThePlayerData:GetCharacterCreatorSpecies(0), ThePlayerData:GetCharacterCreatorBodyPart(0),"
                  " select('#', ThePlayerData:GetCharacterCreatorBodyPart(0))"),
              "0|toad|nil|1");
    // Setting a body part without a value removes it, so "tail" is nil in the save while "head"
    // stays. Cosmetics is a table even though none was unlocked.
    EXPECT_EQ(Run("ThePlayerData:SetCharacterCreatorBodyPart(0, 'head', 'horns')"
                  " ThePlayerData:SetCharacterCreatorBodyPart(0, 'tail', 'long')"
                  " ThePlayerData:SetCharacterCreatorBodyPart(0, 'tail')"
                  " local save = ThePlayerData:GetSaveData(0)"
                  " return save.CharacterCreator.bodyparts.head, save.CharacterCreator.bodyparts.tail,"
                  " save.Unlocks.FLAG.door, save.Ascension.town.sword, save.HeartLevels.bog[2], type(save.Cosmetics)"),
              "horns|nil|true|3|9|table");
    // Wrong types raise before anything changes.
    EXPECT_NE(Run("ThePlayerData:SetIsUnlocked(0, 'FLAG', 'gate', 1)").find("Expected boolean"), std::string::npos);
    EXPECT_NE(Run("ThePlayerData:IsValid('zero')").find("number expected"), std::string::npos);
    // Called with a dot to pass the wrong object as self; the class is checked before the
    // arguments are used.
    EXPECT_NE(Run("ThePlayerData.IsValid(TheWorldData, 0)").find("NetworkPlayerDataLuaProxy expected"),
              std::string::npos);
    EXPECT_EQ(Run("return ThePlayerData:IsUnlocked(0, 'FLAG', 'gate')"), "false");

    // The world before the lobby connection: false and nothing, and a load is reported.
    EXPECT_EQ(Run("return TheWorldData:IsUnlocked('FLAG', 'a'), select('#', TheWorldData:GetSaveData())"), "false|0");
    const unsigned asserts = zarn::GetNetAssertCount();
    EXPECT_EQ(Run("return TheWorldData:SetLoadData({Unlocks = {}})"), "");
    EXPECT_EQ(zarn::GetNetAssertCount(), asserts + 1);
    mWorld->HandleNetEvent(NetEvent::CreateLobbyConnected());
    // The recorder plays a host, so the change is accepted once the lobby event has come. The
    // world then reports itself valid without any load.
    EXPECT_EQ(Run("TheWorldData:SetIsUnlocked('FLAG', 'a', true) local save = TheWorldData:GetSaveData()"
                  " return TheWorldData:IsUnlocked('FLAG', 'a'), save.Unlocks.FLAG.a, TheWorldData:IsValid()"),
              "true|true|true");
}

} // namespace
