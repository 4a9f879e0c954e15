// The players of a network game as processes, each with its own HOME, Steam user and scripts, the broker the
// test's own on a free port: two machines agree on their players and each plays its own character; a chat line
// reaches each machine once, a whisper its two ends, a quest the host accepts is announced on each machine once;
// a third machine joins by the host's join code through the test's HTTP server standing in for the join-code
// service, and the others' scripts hear the host's notification of its player.

#include "support/broker_thread.h"
#include "support/local_http_server.h"
#include "support/peer_process.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <string>

namespace
{

using namespace std::chrono_literals;

constexpr uint64_t kFirstPlayersUser = 76561197960290930ull;

const char* kPlayersScripts = R"lua(
Updaters = { WallUpdate = function() end, Update = function() end }
function Start() end
function PostPhysicsWallUpdate() end
function PostUpdate() end
function CameraUpdate() end
function NetworkSerialize() end
function NetworkDeserialize() end
function PushEntityEvent() end
function RemoveEntity() end
function OnEntityWake() end
function OnEntitySleep() end
function OnEntityBecameLocal() end
function OnEntityBecameRemote() end
function OnEntityPermanentFlagsChanged() end
function DisplayError(text) say("script error " .. text) end
function SpawnPrefabFromSim(name, isHost, flag)
    local e = TheSim:CreateEntity()
    e:AddNetwork():SetTypeClientAuth()
    return e
end
mine = -1
function SpawnLocalPlayerFromSim(guid, player)
    mine = guid
    -- The player's look is chosen: its character-creator data is known from now on.
    ThePlayerData:SetCharacterCreatorSpecies(player, "ogre")
    say(string.format("spawned %d %d", guid, player))
end
function OnPlayerEntered(guid) say("entered " .. guid) end
function OnChatMessage(client, name, text, whisper)
    say(string.format("chat %d [%s] %s", client, text, tostring(whisper)))
end
function OnHostNotification(message, name) say(string.format("note %d %s", message, tostring(name))) end
function OnValidateQuestCompleted(player, a, b, c) say("validate " .. player) return true end
function OnHostQuestCompleted(player, a, b, c) say(string.format("completed %d %s %s %s", player, a, b, c)) end
function Players()
    return table.concat(TheNet:GetPlayerList(), ",") .. "/" .. table.concat(TheNet:GetAllPlayerIDs(), ",")
end
function Me() return TheNet:GetLocalPlayerList()[1] end
function ThePlayerIsMine() return ThePlayer ~= nil and ThePlayer.Entity:GetGUID() == mine end
)lua";

class PlayersMachine : public zarntest::PeerProcess
{
public:
    PlayersMachine(const std::string& broker, uint64_t user, const std::string& data,
                   std::map<std::string, std::string> environment = {})
        : PeerProcess(std::string(ZARN_BINARY_DIR) + "/test_programs/zarn_players_peer", {"--data", data}, broker,
                      user, std::move(environment))
    {
    }
    // Starts a game of the type, its lobby, join code or nothing third; the lobby's first player is this
    // machine's, once the host has let it in.
    void Start(const std::string& arguments)
    {
        Say("start " + arguments);
        EXPECT_TRUE(ExpectPrefix("event LobbyConnected")) << Output();
        EXPECT_TRUE(ExpectPrefix("event PlayerAdded")) << Output();
        Say("room");
        EXPECT_TRUE(Expect("done room")) << Output();
        Say("lua TheNet:SpawnLocalPlayers()");
        // The player spawns during the command or on a later frame, so its line comes before or after the
        // command's answer; the answer is taken here, or the next Lua would read it as its own.
        EXPECT_TRUE(ExpectPrefix("lua ")) << Output();
        EXPECT_TRUE(zarntest::WaitUntil([&] { return Count("spawned ") >= 1; }, kBound)) << Output();
    }
    uint64_t Lobby() { return std::strtoull(Ask("lobby", "lobby ").c_str() + 6, nullptr, 10); }
    std::string Lua(const std::string& chunk) { return Ask("lua " + chunk, "lua "); }
    bool LuaUntil(const std::string& chunk, const std::string& expected)
    {
        return zarntest::WaitUntil([&] { return Lua(chunk) == "lua " + expected; }, kBound);
    }
    // Waits until the text was said the number of times, then a little longer for any more to show.
    bool SaidExactly(const std::string& text, size_t count)
    {
        if (!zarntest::WaitUntil([&] { return Count(text) >= count; }, kBound))
            return false;
        Lua("return 0");
        Lua("return 0");
        return Count(text) == count;
    }
};

TEST(NetworkPlayersProcesses, TwoMachinesAgreeOnTheirPlayersAndHearChatAndQuestsOnce)
{
    zarntest::TempDir data;
    data.Write("scripts/main.lua", kPlayersScripts);
    zarntest::BrokerThread broker;
    PlayersMachine host(broker.Address(), kFirstPlayersUser, data.Str());
    PlayersMachine client(broker.Address(), kFirstPlayersUser + 1, data.Str());
    host.Start("0");
    const uint64_t lobby = host.Lobby();
    ASSERT_NE(lobby, 0u);
    client.Start("1 " + std::to_string(lobby));

    for (PlayersMachine* machine : {&host, &client})
    {
        EXPECT_TRUE(machine->LuaUntil("return TheNet:GetNrPlayers(), Players()", "2|0,1/0,1")) << machine->Output();
        EXPECT_EQ(machine->Lua("return ThePlayerIsMine()"), "lua true");
    }
    // Each machine's binding of its player reaches the other.
    const std::string hostPlayer = host.Lua("return Me()").substr(4);
    const std::string clientPlayer = client.Lua("return Me()").substr(4);
    ASSERT_NE(hostPlayer, clientPlayer);
    const std::string hostEntity = host.Lua("return TheNet:FindEntityIDForPlayerID(" + hostPlayer + ")");
    const std::string clientEntity = client.Lua("return TheNet:FindEntityIDForPlayerID(" + clientPlayer + ")");
    EXPECT_NE(hostEntity, "lua 0");
    EXPECT_TRUE(client.LuaUntil("return TheNet:FindEntityIDForPlayerID(" + hostPlayer + ")", hostEntity.substr(4)))
        << client.Output();
    EXPECT_TRUE(host.LuaUntil("return TheNet:FindEntityIDForPlayerID(" + clientPlayer + ")", clientEntity.substr(4)));
    EXPECT_EQ(host.Lua("return TheNet:FindClientIDForPlayerID(" + clientPlayer + ")"), "lua 1");
    // Each player enters once its character is an entity here: its own at once, the other machine's once the
    // peer's entities replicate into this simulation.
    for (PlayersMachine* machine : {&host, &client})
    {
        EXPECT_TRUE(machine->LuaUntil("return #TheNet:GetAllPlayers()", "2")) << machine->Output();
        EXPECT_TRUE(machine->SaidExactly("entered ", 2)) << machine->Output();
    }

    client.Say("lua TheNet:SendChatMessage('hi')");
    for (PlayersMachine* machine : {&host, &client})
        EXPECT_TRUE(machine->SaidExactly("chat 1 [hi] false", 1)) << machine->Output();
    host.Say("lua TheNet:SendChatWhisper(1, 'psst')");
    for (PlayersMachine* machine : {&host, &client})
        EXPECT_TRUE(machine->SaidExactly("chat 0 [psst] true", 1)) << machine->Output();

    client.Say("lua TheNet:ClientRequestCompleteQuest(" + clientPlayer + ", 'slay', 'dragon', 'x')");
    EXPECT_TRUE(host.SaidExactly("validate " + clientPlayer, 1)) << host.Output();
    for (PlayersMachine* machine : {&host, &client})
        EXPECT_TRUE(machine->SaidExactly("completed " + clientPlayer + " slay dragon x", 1)) << machine->Output();
    // A request for the other machine's player is not even sent.
    client.Say("lua TheNet:ClientRequestCompleteQuest(" + hostPlayer + ", 'a', 'b', 'c')");
    EXPECT_TRUE(host.SaidExactly("validate ", 1)) << host.Output();

    for (PlayersMachine* machine : {&host, &client})
        EXPECT_EQ(machine->Output().find("script error"), std::string::npos) << machine->Output();
}

TEST(NetworkPlayersProcesses, AThirdMachineJoinsByJoinCodeAndEveryoneHearsOfItsPlayer)
{
    zarntest::TempDir data;
    data.Write("scripts/main.lua", kPlayersScripts);
    zarntest::BrokerThread broker;
    zarntest::LocalHttpServer service;
    service.Reply("/login/LoginViaSteam", 200, R"({"Error":false,"UserID":"u","Token":"secret-token","AnalyticsJWT":"j"})");
    service.Reply("/create", 200, R"({"Code":"PL4YR"})");
    const std::map<std::string, std::string> online = {{"ZARN_TEST_ONLINE_URL", service.BaseUrl()}};
    PlayersMachine host(broker.Address(), kFirstPlayersUser + 10, data.Str(), online);
    PlayersMachine first(broker.Address(), kFirstPlayersUser + 11, data.Str());
    PlayersMachine third(broker.Address(), kFirstPlayersUser + 12, data.Str(), online);
    for (PlayersMachine* machine : {&host, &third})
        ASSERT_TRUE(zarntest::WaitUntil([&] { return machine->Ask("online", "online ") == "online 1"; }, 10s));
    host.Start("4");
    ASSERT_TRUE(zarntest::WaitUntil([&] { return host.Count("RequestJoinCode SUCCESS. JoinCode = PL4YR") == 1; },
                                    zarntest::PeerProcess::kBound))
        << host.Output();
    const uint64_t lobby = host.Lobby();
    ASSERT_NE(lobby, 0u);
    first.Start("1 " + std::to_string(lobby));
    ASSERT_TRUE(host.LuaUntil("return TheNet:GetNrPlayers()", "2")) << host.Output();

    service.Reply("/lookup/code", 200,
                  "{\"SteamID\":\"steamid:" + std::to_string(lobby) + "\",\"PlayerSlotsRemaining\":2}");
    third.Start("5 PL4YR");
    for (PlayersMachine* machine : {&host, &first, &third})
        EXPECT_TRUE(machine->LuaUntil("return TheNet:GetNrPlayers(), Players()", "3|0,1,2/0,1,2"))
            << machine->Output();
    // The host tells the machines already there of the new player, by the name it plays under.
    EXPECT_TRUE(first.SaidExactly("note 0 ", 1)) << first.Output();
    // Every character enters on every machine once the new machine's links to the others are up: a reliable
    // message on a link still connecting is not sent, so the chat waits for them.
    for (PlayersMachine* machine : {&host, &first, &third})
    {
        EXPECT_TRUE(machine->LuaUntil("return #TheNet:GetAllPlayers()", "3")) << machine->Output();
        EXPECT_TRUE(machine->SaidExactly("entered ", 3)) << machine->Output();
    }

    third.Say("lua TheNet:SendChatMessage('hi')");
    for (PlayersMachine* machine : {&host, &first, &third})
        EXPECT_TRUE(machine->SaidExactly("chat 2 [hi] false", 1)) << machine->Output();

    // A machine killed without a word: its player goes everywhere, and the notification still names it.
    const std::string gone = first.Lua("return Me()").substr(4);
    first.Process().Signal(SIGKILL);
    EXPECT_EQ(first.Process().Wait(zarntest::PeerProcess::kBound), 128 + SIGKILL);
    for (PlayersMachine* machine : {&host, &third})
    {
        EXPECT_TRUE(machine->LuaUntil("return TheNet:GetNrPlayers(), TheNet:IsValidPlayer(" + gone + ")", "2|false"))
            << "player " << gone << "\n" << machine->Output();
        EXPECT_EQ(machine->Output().find("script error"), std::string::npos) << machine->Output();
    }
    EXPECT_TRUE(third.SaidExactly("note 1 ", 1)) << third.Output();
    EXPECT_EQ(third.Count("note 1 nil"), 0u) << third.Output();
}

} // namespace
