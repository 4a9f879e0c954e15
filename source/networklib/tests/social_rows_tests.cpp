// TheNet's social, moderation, town-prop and Discord rows as the scripts call them: kicks and the ban list on
// the host only, the stored ban list erased everywhere, the privileges with their saved form, the public group,
// the Discord sharing type, and what the rows answer outside a game or without a network manager.

#include "mureonline/discord_manager.h"
#include "networklib/network_lua_proxy.h"
#include "networklib/network_manager.h"
#include "networklib/network_storage_manager.h"
#include "networklib/network_town_placement_manager.h"
#include "platform/steam/steam_client.h"
#include "support/lua_run.h"
#include "support/recording_endpoint_client.h"
#include "systemlib/tests/main_log_capture.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

namespace
{

using Endpoints = zarntest::RecordingEndpointClient;

// The town manager's callbacks run in the test's own Lua state.
class RowScripts final : public NetworkScripts
{
public:
    explicit RowScripts(lua_State* state) : L(state) {}
    lua_State* GetLuaState() override { return L; }
    // lua_pcall takes the function and its arguments off the stack and leaves either nresults
    // values or one error message. Popping that message keeps the stack level, so after a failure
    // the caller must read no results.
    bool CallLua(int nargs, int nresults) override
    {
        if (lua_pcall(L, nargs, nresults, 0) == LUA_OK)
            return true;
        lua_pop(L, 1);
        return false;
    }
    // Borrowed from the fixture, which closes it in TearDown. Nothing here may touch the state
    // after that.
    lua_State* L;
};

// The C++ side of a test looks at the recorder and the log, the script side goes through Run.
// Tests that need a game call StartGame, and they may end it and start another with the other
// role.
class SocialRowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The Steam client comes up first because the endpoints' text forms, which the tests pass
        // to scripts and compare, depend on it.
        ASSERT_TRUE(steam::Init());
        luaL_openlibs(L);
        RegisterNetworkProxyLua(L);
        // The rows reach the network manager through this global, not through anything stored in
        // the Lua state, so a test can take it away while the scripts keep running.
        gNetworkManager = &mNetwork;
        zarntest::RunLua(L, R"(
heard = {}
function OnTownPropPlaceRequest(player, name) heard[#heard + 1] = 'place? ' .. name return 12 end
function OnTownPropPlaceResult(player, name, id) heard[#heard + 1] = 'placed ' .. name .. ' ' .. id end
)");
    }
    // The order matters. The game ends while the Lua state is still open, since its town manager
    // holds scripts that point to that state, and Steam goes last.
    void TearDown() override
    {
        mNetwork.EndGame();
        gNetworkManager = nullptr;
        lua_close(L);
        steam::Shutdown();
    }
    // Returns the chunk's results as text joined by '|', or the error message if the chunk raised.
    // An expected "" therefore says both that nothing was returned and that nothing was raised.
    std::string Run(const std::string& code) { return zarntest::RunLua(L, code); }

    // A Local game over an endpoint recorder: machines 0 and 1 connected, player 0 this machine's.
    void StartGame(bool isHost)
    {
        // Set anew for each game, so the second game of a test gets a fresh recorder with its own
        // role. The counters and lists of the previous recorder don't carry over.
        mNetwork.SetClientMaker([this, isHost](const NetworkGameSettings&, const NetworkClientServices&) {
            mClient = std::make_shared<Endpoints>(isHost);
            mClient->SetConnected({0, 1});
            mClient->recorder.AddPlayer(0, mClient->GetLocalClientID());
            return mClient;
        });
        // The town manager is built here with RowScripts over L, so its callbacks write into the
        // same "heard" table that Run can read.
        mNetwork.SetGameManagerMaker(NetworkGameManagerSlot::TownPlacement,
                                     [this](const NetworkGameManagerContext& context) {
                                         return std::make_unique<NetworkTownPlacementManager>(
                                             context.client, context.logger, std::make_shared<RowScripts>(L));
                                     });
        mNetwork.StartGame({0}, NetworkGameType_Local);
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_NE(mClient, nullptr);
        // The event is handed to the town manager directly; no Update of the network manager is
        // needed to bring it there.
        Town()->HandleNetEvent(NetEvent::CreateLobbyConnected());
    }
    // The cast gives null for an empty slot or a manager of another type, and callers use the
    // result unchecked, so call it only after StartGame.
    NetworkTownPlacementManager* Town()
    {
        return dynamic_cast<NetworkTownPlacementManager*>(
            mNetwork.GetGameManager(NetworkGameManagerSlot::TownPlacement));
    }
    // The same text that scripts see as "ip" in the ban and privilege lists, so it serves both as
    // an argument and as an expected value.
    static std::string Text(ClientID client) { return Endpoints::EndpointOf(client).ToString(); }

    // Declared before mNetwork, so it is destroyed after it and still captures what the manager
    // logs while going down.
    systemlibtest::MainLogCapture mLog;
    cNetworkManager mNetwork;
    std::shared_ptr<Endpoints> mClient;
    lua_State* L = luaL_newstate();
};

TEST_F(SocialRowsTest, OnlyTheHostKicksAndNeverItself)
{
    StartGame(true);
    // Client 0 is the host itself and is passed over without an error. The number 1.7 loses its
    // fraction and kicks client 1.
    EXPECT_EQ(Run("TheNet:KickClient(0) TheNet:KickClient(1.7)"), "");
    EXPECT_EQ(mClient->kicked, std::vector<ClientID>{1});
    EXPECT_TRUE(mLog.Contains("Kicking Client 1 out of the game."));
    // One line for two calls: the refused kick of client 0 isn't logged as a kick.
    EXPECT_EQ(mLog.CountContaining("Kicking Client"), 1u);
    // On the host the argument is read, so a text that is no number raises, and Run hands back the
    // message.
    EXPECT_NE(Run("TheNet:KickClient('one')").find("number expected"), std::string::npos);

    mNetwork.EndGame();
    StartGame(false);
    // A client reads no argument and kicks nobody.
    EXPECT_EQ(Run("TheNet:KickClient('one') TheNet:KickClient(0) return TheNet:GetBlackList()"), "");
    EXPECT_TRUE(mClient->kicked.empty());
}

TEST_F(SocialRowsTest, TheBanListIsTheHostsAndTheStoredOneGoesEverywhere)
{
    StartGame(true);
    mClient->banned.push_back({Endpoints::EndpointOf(5), "Mallory"});
    mClient->banned.push_back({Endpoints::EndpointOf(6), "Trent"});
    // Entries keep the order of the client's list, and their fields are read by name. The expected
    // text is the length, then the first entry's ip and name, then the second entry's name.
    EXPECT_EQ(Run("local list = TheNet:GetBlackList() return #list, list[1].ip, list[1].name, list[2].name"),
              "2|" + Text(5) + "|Mallory|Trent");
    Run("TheNet:RemoveFromBlackList('" + Text(5) + "') TheNet:RemoveFromBlackList('nobody')"
        " TheNet:RemoveFromBlackList('')");
    ASSERT_EQ(mClient->banned.size(), 1u);
    EXPECT_EQ(mClient->banned[0].name, "Trent");
    EXPECT_TRUE(mLog.Contains("Removing <Redacted - GDPR> from blacklist."));
    // The removal is logged with a fixed replacement for the endpoint. Printing the real text in
    // any captured line would break this.
    EXPECT_EQ(mLog.CountContaining(Text(5)), 0u) << "the endpoint stays out of the log";

    const std::vector<uint8_t> item{1, 2, 3};
    // The bytes needn't be a readable ban list, because the reset erases the item by its key
    // without having to understand it.
    mNetwork.GetStorageManager()->Set("banned", item);
    Run("TheNet:ResetBlackList()");
    // On the host one call does two things: it empties the lobby's list and erases the stored
    // item.
    EXPECT_TRUE(mClient->banned.empty());
    std::vector<uint8_t> read;
    EXPECT_FALSE(mNetwork.GetStorageManager()->Get("banned", read));

    // On a client, and outside a game, the stored list goes all the same; no lobby list is touched.
    mNetwork.EndGame();
    StartGame(false);
    mNetwork.GetStorageManager()->Set("banned", item);
    Run("TheNet:ResetBlackList()");
    // The recorder counts clears, so this would notice even the clearing of a list that is already
    // empty.
    EXPECT_EQ(mClient->bannedListClears, 0);
    EXPECT_FALSE(mNetwork.GetStorageManager()->Get("banned", read));
    mNetwork.EndGame();
    // The storage manager stays usable after EndGame, which is what lets the reset work from
    // outside a game.
    mNetwork.GetStorageManager()->Set("banned", item);
    Run("TheNet:ResetBlackList()");
    EXPECT_FALSE(mNetwork.GetStorageManager()->Get("banned", read)) << "no old ban comes back";
}

TEST_F(SocialRowsTest, PrivilegesFromScriptsAndTheirSavedForm)
{
    StartGame(true);
    const std::string guest = "'" + Text(1) + "'";
    // The rows run in order on one list, so each expected value builds on the row before. Level 3
    // is refused and leaves 1, level 0 removes the entry, and clients 0 (the host) and 9 (not
    // connected) get none. In the last row the endpoint names nobody, so the second argument is
    // never checked and its wrong type doesn't raise.
    const struct
    {
        std::string call;
        std::string privileges;
    } steps[] = {
        {"TheNet:SetTownPropEditPrivilegeByIP(" + guest + ", 1)", "1"},
        {"TheNet:SetTownPropEditPrivilegeByIP(" + guest + ", 1)", "1"},
        {"TheNet:SetTownPropEditPrivilegeByIP(" + guest + ", 3)", "1"},
        {"TheNet:SetTownPropEditPrivilegeByIP(" + guest + ", 0)", ""},
        {"TheNet:SetTownPropEditPrivilegeByClientID(0, 2)", ""},
        {"TheNet:SetTownPropEditPrivilegeByClientID(9, 2)", ""},
        {"TheNet:SetTownPropEditPrivilegeByClientID(1, 2)", "2"},
        {"TheNet:SetTownPropEditPrivilegeByIP('nobody', 'not read')", "2"},
    };
    // The call and the reading of the list share one chunk. If the call raised, Run would return
    // the message and the comparison would fail with the call's text.
    for (const auto& step : steps)
        EXPECT_EQ(Run(step.call + " local levels = {} for i, entry in ipairs(TheNet:GetTownPropEditPrivileges())"
                                  " do levels[i] = entry.privilege end return table.concat(levels, ',')"),
                  step.privileges)
            << step.call;

    // The saved form restores the list; a key that is no string raises before anything changes.
    Run("saved = TheNet:GetTownPropSaveData()");
    // "saved" is a Lua global, so it outlives this Run and can be loaded again below.
    EXPECT_EQ(Run("return #saved.Privileges, saved.Privileges[1].ip, saved.Privileges[1].privilege"),
              "1|" + Text(1) + "|2");
    // Emptying the list first makes the later checks tell: an entry can come only from a load.
    Run("TheNet:SetTownPropEditPrivilegeByIP(" + guest + ", 0)");
    EXPECT_NE(Run("TheNet:SetTownPropLoadData({[true] = saved.Privileges})").find("keys must be strings"),
              std::string::npos);
    EXPECT_NE(Run("TheNet:SetTownPropLoadData({Privileges = {{ip = {}}}})").find("must be strings"),
              std::string::npos);
    // Both loads that raised left the list as it was, so a script error can't leave half a list
    // behind.
    EXPECT_TRUE(Town()->GetEditPrivileges().empty());
    Run("TheNet:SetTownPropLoadData(saved)");
    ASSERT_EQ(Town()->GetEditPrivileges().size(), 1u);
    EXPECT_EQ(Town()->GetEditPrivilegeOfClient(1), 2);

    // More endpoints than the blob can share are refused whole.
    Run("local many = {} for i = 1, 16 do many[i] = {ip = 'steamid:' .. (76561197960400000 + i), privilege = 1} end"
        " TheNet:SetTownPropLoadData({Privileges = many})");
    // The entry restored from "saved" is still there: the refused 16 neither replace the list nor
    // add to it.
    EXPECT_EQ(Town()->GetEditPrivileges().size(), 1u);

    mNetwork.EndGame();
    StartGame(false);
    // A client returns no value at all, although a privilege list can reach it through the blob.
    EXPECT_EQ(Run("return TheNet:GetTownPropSaveData()"), "");
}

// Loaded privileges are what the list's elements hold themselves: a field that only a metatable gives is absent,
// so the check before the read and the read itself see the same values whatever the metatable does.
TEST_F(SocialRowsTest, LoadedPrivilegesAreTheElementsOwnFields)
{
    StartGame(true);
    const std::string guest = "'" + Text(1) + "'";
    // Each element is Lua source pasted into the load call. A check of ip, name and privilege
    // takes three reads, so "reads > 3" changes the behaviour from the fourth read on, when the
    // values would be fetched again. Reading the element's own fields never runs __index at all.
    const struct
    {
        const char* element;
        const char* why;
    } cases[] = {
        // Strings while checked, a table once read: the name would be no text at all.
        {"setmetatable({}, {__index = function(t, k) reads = reads + 1"
         " if k == 'ip' then return GUEST elseif k == 'privilege' then return 1 end"
         " if reads > 3 then return {} end return 'x' end})",
         "a field that changes type between the check and the read"},
        // Raising only once the check has passed, while the kept entries are being built.
        {"setmetatable({}, {__index = function(t, k) reads = reads + 1 if reads > 3 then error('late') end"
         " if k == 'ip' then return GUEST elseif k == 'privilege' then return 1 end return 'x' end})",
         "a field that raises only when read"},
        {"setmetatable({}, {__index = {ip = GUEST, name = 'x', privilege = 1}})", "fields of a metatable's table"},
    };
    for (const auto& row : cases)
    {
        // Clears what an earlier row might have left, so an entry found below must come from this
        // row.
        Run("TheNet:SetTownPropEditPrivilegeByIP(" + guest + ", 0)");
        EXPECT_EQ(Run(std::string("reads = 0 GUEST = ") + guest + " TheNet:SetTownPropLoadData({Privileges = {" +
                      row.element + "}})"),
                  "")
            << row.why;
        // The load itself succeeds with "" and just skips the element: a missing field is no
        // error, unlike a field of the wrong type.
        EXPECT_TRUE(Town()->GetEditPrivileges().empty()) << row.why;
    }
    // Beside a plain element the plain one is kept.
    EXPECT_EQ(Run("reads = 0 TheNet:SetTownPropLoadData({Privileges = {{ip = " + guest + ", name = 'guest', privilege = 2}, " +
                  cases[1].element + "}})"),
              "");
    ASSERT_EQ(Town()->GetEditPrivileges().size(), 1u);
    // Level 2 comes from the plain element, which shows that skipping its neighbour doesn't stop
    // the load.
    EXPECT_EQ(Town()->GetEditPrivilegeOfClient(1), 2);
}

TEST_F(SocialRowsTest, TheHostsOwnPlacementRunsInsideTheCall)
{
    StartGame(true);
    // The first request runs the handler, gets 12 and reports it before the call returns, so
    // "heard" is already filled in the same chunk. The empty name adds nothing. The host has level
    // 2 without an entry, and entity 0 can't be removed.
    EXPECT_EQ(Run("TheNet:RequestPlaceTownProp(0, 'well', 1, 2, false, 1) TheNet:RequestPlaceTownProp(0, '', 1, 2,"
                  " false, 1) return table.concat(heard, ';'), TheNet:CanPlaceTownProp(),"
                  " TheNet:GetLocalTownPropEditPrivilege(), TheNet:CanRemoveTownProp(0), TheNet:CanRemoveTownProp(12)"),
              "place? well;placed well 12|true|2|false|true");
    // The flag must be a real boolean. The number 1 raises instead of counting as true.
    EXPECT_NE(Run("TheNet:RequestPlaceTownProp(0, 'well', 1, 2, 1, 1)").find("Expected boolean"), std::string::npos);
}

TEST_F(SocialRowsTest, OutsideAGameAndWithoutANetworkManager)
{
    // select('#', ...) counts returned values, so it tells returning nothing from returning nil,
    // which would count as 1. A sum of 0 means that none of the four rows returned anything.
    EXPECT_EQ(Run("local n = function(...) return select('#', ...) end"
                  " return n(TheNet:CanPlaceTownProp()) + n(TheNet:GetTownPropEditPrivileges())"
                  " + n(TheNet:GetTownPropSaveData()) + n(TheNet:GetBlackList())"),
              "0");
    EXPECT_EQ(Run("TheNet:RequestPlaceTownProp(0, 'well', 1, 2, false, 1) TheNet:RequestRemoveTownProp(0, 5)"), "");
    // A user without groups has the public one.
    EXPECT_EQ(Run("local groups = TheNet:GetUserGroups() return #groups, groups[1].name, groups[1].id,"
                  " groups[1].avatarfilename"),
              "1|Quorlan Public|QuorlanPublic|images/ui_dkh/quorlan_public.tex");
    EXPECT_EQ(Run("return #TheNet:GetFriendsPlayingThisGame()"), "0");
    EXPECT_EQ(Run("local region, games = TheNet:GetUserGroupGamesPlayingThisGame() return region, #games"), "??|0");
    // The ten newest joined games are remembered, each once.
    EXPECT_EQ(Run("for i = 1, 11 do TheNet:AddRecentlyJoinedUserGroupGame('game' .. i) end"
                  " TheNet:AddRecentlyJoinedUserGroupGame('game2')"
                  " return TheNet:HasRecentlyJoinedUserGroupGame('game1'), TheNet:HasRecentlyJoinedUserGroupGame('game2'),"
                  " TheNet:HasRecentlyJoinedUserGroupGame('game11')"),
              "false|true|true");

    gNetworkManager = nullptr;
    EXPECT_EQ(Run("TheNet:RequestPlaceTownProp(0, 'well', 1, 2, false, 1) return TheNet:GetUserGroups()"), "");
    // Both rows came back without a Lua error, yet the assertion appears just once in the log.
    EXPECT_EQ(mLog.CountContaining(std::string("Assert failure '") + cNetworkManager::kExistsAssertion), 1u);
    // Put back so that TearDown ends with the global set, as in the other tests.
    gNetworkManager = &mNetwork;
}

TEST_F(SocialRowsTest, TheDiscordSharingTypeTakesOnlyItsThreeValues)
{
    // Only the type of the first result is checked, so the test holds whether Discord is enabled
    // or not. The sharing type starts at 1, with no game running.
    EXPECT_EQ(Run("return type(TheNet:IsDiscordEnabled()), TheNet:GetDiscordSharingType()"), "boolean|1");
    // 2 is taken, then 3 and -1 are ignored without an error, so 2 remains.
    EXPECT_EQ(Run("TheNet:SetDiscordSharingType(2) TheNet:SetDiscordSharingType(3) TheNet:SetDiscordSharingType(-1)"
                  " return TheNet:GetDiscordSharingType()"),
              "2");
    EXPECT_EQ(mNetwork.GetDiscordManager()->GetSharingType(), 2);
}

} // namespace
