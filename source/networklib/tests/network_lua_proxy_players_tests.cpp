// TheNet's player rows as a script sees them: the neutral answers outside a game, the lists and look-ups of a
// game's players and characters, and chat and quest requests made through TheNet.

#include "networklib/network_lua_proxy.h"
#include "networklib/network_manager.h"
#include "networklib/network_player_makers.h"
#include "networklib/network_player_manager.h"
#include "simlib/tests/lua_test_support.h"
#include "simlib/tests/network_simulation_fixture.h"
#include "support/recording_game_client.h"
#include "support/recording_net_logger.h"

#include "game/components/network_component.h"
#include "simlib/entity_manager.h"
#include "zarn_net/common/net_event.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

using PlayerRowsOp = zarntest::RecordingNetworkClient::Op;

// The empty functions are hooks for the simulation to call. SpawnPrefabFromSim returns an entity
// with a network component, which is what gives a spawned player a character. Chat and quest hooks
// append to heard, and Heard() empties it on reading, so each check sees just what happened since
// the one before. OnValidateQuestCompleted returns true, letting a completion go on. Results keeps
// "no value" apart from nil, which plain printing would blur.
const char* kPlayerRowsScripts = R"lua(
heard = {}
local function hear(text) heard[#heard + 1] = text end
function PushEntityEvent() end
function RemoveEntity() end
function OnEntityWake() end
function OnEntityBecameLocal() end
function OnEntityBecameRemote() end
function OnEntityPermanentFlagsChanged() end
function OnEntitySleep() end
function SpawnPrefabFromSim(name, isHost, flag)
    local e = TheSim:CreateEntity()
    e:AddNetwork():SetTypeClientAuth()
    return e
end
function OnChatMessage(client, name, text, whisper)
    hear(string.format("chat %d %s [%s] %s", client, name, text, tostring(whisper)))
end
function OnValidateQuestCompleted(player, a, b, c) hear("validate " .. player) return true end
function OnHostQuestCompleted(player, a, b, c) hear(string.format("completed %d %s %s %s", player, a, b, c)) end
function Heard() local text = table.concat(heard, "; ") heard = {} return text end
-- Every result of a call, as text: "nothing" for none.
function Results(...)
    local n = select('#', ...)
    if n == 0 then return "nothing" end
    local parts = {}
    for i = 1, n do
        local v = select(i, ...)
        if type(v) == "table" then
            local items = {}
            for k = 1, #v do items[#items + 1] = tostring(v[k]) end
            parts[#parts + 1] = "{" .. table.concat(items, ",") .. "}"
        else
            parts[#parts + 1] = tostring(v)
        end
    end
    return table.concat(parts, " ")
end
)lua";

// Runs TheNet inside a real simulation over a real network manager, with a recording client in
// place of the network. SetUp leaves the manager outside a game; tests that need one call
// EnterGame.
class TheNetPlayersTest : public luatest::DataFolderTest
{
protected:
    // The order matters: the manager is made and made known to the game and through
    // gNetworkManager first, and main.lua is written before the simulation is created and reset,
    // since the scripts come from that file.
    void SetUp() override
    {
        DataFolderTest::SetUp();
        mNetwork = std::make_unique<cNetworkManager>(mLog);
        RegisterPlayerMakers(*mNetwork);
        mGame.manager = mNetwork.get();
        mNetwork->SetGame(&mGame);
        // A plain pointer for the code under test; mNetwork keeps the ownership, so TearDown has
        // to clear it before the manager goes.
        gNetworkManager = mNetwork.get();
        mData.Write("scripts/main.lua", std::string(luatest::kRecordingEntryPoints) + kPlayerRowsScripts);
        mSimulation = std::make_unique<zarntest::NetworkedSimulation>(&mGame, 8, &RegisterNetworkProxyLua);
        mGame.simulation = mSimulation.get();
        ASSERT_TRUE(mSimulation->Reset());
    }
    // The game ends while the simulation still exists, then the simulation goes before the manager
    // it was built over. The pointers to both are cleared along the way so that nothing left in a
    // global reaches a destroyed object.
    void TearDown() override
    {
        mNetwork->EndGame();
        mSimulation.reset();
        mGame.simulation = nullptr;
        gNetworkManager = nullptr;
        mNetwork.reset();
        // The Lua error is kept outside the simulation object, so an error raised on purpose in
        // one test would otherwise still be there in the next.
        cSimulation::ClearLuaError();
        DataFolderTest::TearDown();
    }

    // Enters as the host, which is client 0, with client 1 as a second machine. The room's
    // sequence number is adopted before the simulation starts its network part.
    void EnterGame()
    {
        mClient = zarntest::EnterRecordedGame(*mNetwork, true);
        mNetwork->AdoptRoomSimSeqNr(1);
        mSimulation->StartNetwork();
        mClient->recorder.SetClientIDs({0, 1});
        mClient->recorder.SetClientName(0, "Host");
        mClient->recorder.SetClientName(1, "Guest");
    }
    // A player in the client's roster and announced to the game's player manager.
    void Add(PlayerID player, ClientID owner, InputID input, const char* name)
    {
        // Both halves are needed: the roster holds the name and the owning client, while the event
        // tells the player manager about the player and its input. Handing the event over directly
        // saves running a network frame.
        mClient->recorder.AddPlayer(player, owner, name);
        GetNetworkPlayerManager(mNetwork.get())->HandleNetEvent(NetEvent::CreatePlayerAdded(player, owner, input));
    }
    // A Lua error comes back as text in the result, which is how the tests for wrong arguments can
    // look for the message.
    std::string Lua(const std::string& code) { return luatest::Run(mSimulation->GetLuaState(), code); }
    // The results of one TheNet call.
    std::string Call(const std::string& call) { return Lua("return Results(TheNet:" + call + ")"); }
    // Goes from player to entity ID to replicated entity. A player without a character gives
    // "none", so a test can assert on it before using the value in a call.
    std::string GuidOf(PlayerID player)
    {
        NetworkPlayerManager* players = GetNetworkPlayerManager(mNetwork.get());
        const cEntity* entity = FindReplicatedEntity(mSimulation.get(), players->GetEntityID(player));
        return entity != nullptr ? std::to_string(entity->GetGUID()) : "none";
    }

    std::shared_ptr<zarntest::RecordingNetLogger> mLog = std::make_shared<zarntest::RecordingNetLogger>();
    // mSimulation is declared after the manager and the game, so even without TearDown's explicit
    // resets it would be destroyed before them.
    std::unique_ptr<cNetworkManager> mNetwork;
    std::shared_ptr<zarntest::RecordingGameClient> mClient;
    luatest::NetworkGame mGame;
    std::unique_ptr<zarntest::NetworkedSimulation> mSimulation;
};

// The answers have three shapes that scripts must be able to tell apart: a plain value such as a
// count or false, an empty list, and no value at all.
TEST_F(TheNetPlayersTest, OutsideAGameEveryRowGivesItsNeutralAnswer)
{
    struct Case
    {
        const char* call;
        const char* results;
    };
    // A machine without a game counts as one local player, though the lists are empty.
    // RequestRemovePlayer hands its argument back as the second result: nil when left out, and 2
    // for 2.7, as the fraction is cut off.
    const Case cases[] = {
        {"GetNrPlayers()", "1"},
        {"GetNrLocalPlayers()", "1"},
        {"GetNrRemotePlayers()", "0"},
        {"GetPlayerList()", "{}"},
        {"GetLocalPlayerList()", "{}"},
        {"GetAllPlayers()", "{}"},
        {"GetAllPlayerIDs()", "{}"},
        {"IsLocalPlayer(0)", "nothing"},
        {"IsValidPlayer(0)", "false"},
        {"RequestRemovePlayer()", "false nil"},
        {"RequestRemovePlayer(2.7)", "false 2"},
        {"RequestAddPlayer(0)", "false"},
        {"RequestChangePlayerInputID(0, 1)", "false"},
        {"GetClientID()", "nothing"},
        {"GetLocalDebugPlayer()", "nothing"},
        {"GetPlayerName(0)", "nothing"},
        {"FindPlayerIDForLocalInputID(0)", "nothing"},
        {"FindInputIDForPlayerID(0)", "nothing"},
        {"FindClientIDForPlayerID(0)", "nothing"},
        {"FindGUIDForEntityID(1)", "nothing"},
        // No player manager: the argument is not read.
        {"FindInputIDForGUID({})", "nothing"},
        // The strings and texts are read only after the identifier passed.
        {"ClientRequestCompleteQuest(0, {})", "nothing"},
        {"SendChatWhisper(255, {})", "nothing"},
        {"SpawnLocalPlayers()", "nothing"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(Call(row.call), row.results) << row.call;
}

// The same kinds of argument that pass unread outside a game must raise inside one.
TEST_F(TheNetPlayersTest, WrongArgumentTypesRaise)
{
    EnterGame();
    // Where the wrong argument is a later one, the first is valid on purpose: with an identifier
    // such as 255 the row would return before it looked at the text, and nothing would raise.
    for (const char* call : {"IsValidPlayer('x')", "RequestAddPlayer()", "FindGUIDForPlayerID({})",
                             "SendChatMessage({})", "SendChatWhisper(1, {})", "ClientRequestCompleteQuest(0, 'a', {})",
                             "GetPlayerListForClient()"})
    {
        const std::string result = Call(call);
        // Looks for the part that the type errors have in common, so that one check fits both
        // number and string arguments.
        EXPECT_NE(result.find(" expected, got "), std::string::npos) << call << ": " << result;
    }
}

TEST_F(TheNetPlayersTest, InAGameTheRowsListAndTranslateThePlayers)
{
    EnterGame();
    // Two machines are connected but no player has been added yet; the count still answers 1, as
    // it does outside a game.
    EXPECT_EQ(Call("GetNrPlayers()"), "1");
    // A remote player 0 of machine 1 (never bound here) and the host's own player 1 on input 0.
    Add(0, 1, 2, "Guest's");
    Add(1, 0, 0, "Host's");
    // Gives a character to player 1 alone. Player 0 belongs to the other machine, so its GUID
    // look-ups below stay without a result.
    EXPECT_EQ(Call("SpawnLocalPlayers()"), "nothing");
    // GUID and entity ID are known at run time only, so they are read back here and the table
    // below holds strings instead of literals.
    const std::string guid = GuidOf(1);
    ASSERT_NE(guid, "none");
    const std::string entity = std::to_string(GetNetworkPlayerManager(mNetwork.get())->GetEntityID(1));
    // The members own their text because some rows are put together from guid and entity; a
    // pointer into such a temporary string would dangle.
    struct Case
    {
        std::string call;
        std::string results;
    };
    // Unknown players answer in different ways. For player 9 the input is -1, the entity 0 and the
    // client 255, whereas the name, GUID and local input look-ups return no value. Player ID 255
    // is turned away earlier, so FindClientIDForPlayerID(255) gives nothing where 9 gives 255.
    const Case cases[] = {
        {"GetNrPlayers()", "2"},
        {"GetNrLocalPlayers()", "1"},
        {"GetNrRemotePlayers()", "1"},
        {"GetAllPlayerIDs()", "{0,1}"},
        {"GetPlayerList()", "{0,1}"},
        {"GetLocalPlayerList()", "{1}"},
        {"GetRemotePlayerList()", "{0}"},
        {"GetPlayerListForClient(1)", "{0}"},
        {"GetPlayerListForClient(255)", "{}"},
        {"GetLocalDebugPlayer()", "1"},
        {"GetClientID()", "0"},
        {"GetPlayerName(0)", "Guest's"},
        {"GetPlayerName(7)", "nothing"},
        {"GetPlayerName(-1)", "nothing"},
        {"IsLocalPlayer(0)", "false"},
        {"IsLocalPlayer(1)", "true"},
        {"IsValidPlayer(1)", "true"},
        {"IsValidPlayer(7)", "false"},
        {"RequestRemovePlayer(0)", "false 0"},
        {"FindPlayerIDForLocalInputID(0)", "1"},
        {"FindPlayerIDForLocalInputID(2)", "nothing"},
        {"FindPlayerIDForLocalInputID(-1)", "nothing"},
        {"FindGUIDForPlayerID(1)", guid},
        {"FindGUIDForPlayerID(0)", "nothing"},
        {"FindGUIDForPlayerID(255)", "nothing"},
        {"FindGUIDForEntityID(" + entity + ")", guid},
        {"FindGUIDForEntityID(0)", "nothing"},
        {"FindGUIDForLocalInputID(0)", guid},
        {"FindGUIDForLocalInputID(-1)", "nothing"},
        {"FindInputIDForPlayerID(0)", "2"},
        {"FindInputIDForPlayerID(9)", "-1"},
        {"FindInputIDForGUID(" + guid + ")", "0"},
        {"FindInputIDForGUID(123456)", "nothing"},
        {"FindEntityIDForPlayerID(1)", entity},
        {"FindEntityIDForPlayerID(9)", "0"},
        {"FindClientIDForPlayerID(0)", "1"},
        {"FindClientIDForPlayerID(9)", "255"},
        {"FindClientIDForPlayerID(255)", "nothing"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(Call(row.call), row.results) << row.call;

    // Only the second player has a character: it is index 1.
    EXPECT_EQ(Lua("local all = TheNet:GetAllPlayers() return tostring(#all == 1 and all[1] == Ents[" + guid + "])"),
              "true");
}

TEST_F(TheNetPlayersTest, ChatAndQuestRequestsGoThroughTheirManagers)
{
    EnterGame();
    Add(0, 0, 0, "Host's");
    // An empty message and a whisper to client 255 are both dropped. Local display and sending are
    // separate effects, so both are checked.
    Call("SendChatMessage('')");
    Call("SendChatWhisper(255, 'x')");
    EXPECT_EQ(Lua("return Heard()"), "");
    EXPECT_TRUE(mClient->recorder.GetCalls(PlayerRowsOp::SendReliable).empty());

    // The sender's own scripts hear the message at once, with false for "not a whisper", and one
    // reliable message goes to client 1. This machine sends nothing to itself.
    Call("SendChatMessage('hi')");
    EXPECT_EQ(Lua("return Heard()"), "chat 0 Host [hi] false");
    ASSERT_EQ(mClient->recorder.GetCalls(PlayerRowsOp::SendReliable).size(), 1u);
    EXPECT_EQ(mClient->recorder.GetCalls(PlayerRowsOp::SendReliable)[0].client, 1);
    // The sender hears its own whisper as well, told apart by the last value being true.
    Call("SendChatWhisper(1, 'psst')");
    EXPECT_EQ(Lua("return Heard()"), "chat 0 Host [psst] true");

    // This machine is the host, so the request is handled within the call: the script validates it
    // first, and completion follows because the validation returned true.
    Call("ClientRequestCompleteQuest(0, 'a', 'b', 'c')");
    EXPECT_EQ(Lua("return Heard()"), "validate 0; completed 0 a b c");
    // Player 255 is stopped before the validation, so not even "validate" is heard.
    Call("ClientRequestCompleteQuest(255, 'a', 'b', 'c')");
    EXPECT_EQ(Lua("return Heard()"), "");
}

} // namespace
