// What players say and do across the machines of a game: chat lines and whispers, the host's notifications
// about players, and quest completions the host judges. Three machines (the host, 1 and 2) whose reliable
// messages a router hands to each other, each with its own simulation running the scripts below.

#include "networklib/network_chat_manager.h"
#include "networklib/network_host_notifications.h"
#include "networklib/network_quest_manager.h"
#include "networklib/tests/net_test_support.h"
#include "simlib/tests/lua_test_support.h"
#include "support/recording_network_client.h"
#include "support/recording_net_logger.h"

#include "zarn_net/common/net_event.h"
#include "zarn_sys/log_print.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using ChatOp = zarntest::RecordingNetworkClient::Op;

// The managers of a machine hold a pointer to this game and reach the scripts through
// GetSimulation. It returns null until StartScripts has run and again after the simulation is
// reset, and the notification test uses that as its case without scripts.
class ChatGame : public luatest::TestGame
{
public:
    cSimulation* GetSimulation() const override { return simulation.get(); }
    std::unique_ptr<cSimulation> simulation;
};

// Every hook appends one line to heard, and Heard() joins the lines with "; " and empties the
// list, so a check sees only what came since the previous one. verdict is a global so that a test
// can change the host's answer from outside; tostring(name) turns a missing name into "nil"
// instead of a format error.
const char* kChatScripts = R"lua(
heard = {}
local function hear(text) heard[#heard + 1] = text end
function OnChatMessage(client, name, text, whisper)
    hear(string.format("chat %d %s [%s] %s", client, name, text, tostring(whisper)))
end
function OnHostNotification(message, name) hear(string.format("note %d %s", message, tostring(name))) end
verdict = true
function OnValidateQuestCompleted(player, a, b, c)
    hear(string.format("validate %d %s %s %s", player, a, b, c))
    return verdict
end
function OnHostQuestCompleted(player, a, b, c) hear(string.format("completed %d %s %s %s", player, a, b, c)) end
function Heard() local text = table.concat(heard, "; ") heard = {} return text end
)lua";

// One machine of the game: a recording client, the three network classes under test and a
// simulation with its own Lua state. All three classes share the client, log and game of their
// machine and nothing with the other machines.
struct ChatMachine
{
    explicit ChatMachine(ClientID id)
        : client(std::make_shared<zarntest::RecordingNetworkClient>(id == HostClientID)),
          chat(client, log, &game), quest(client, log, &game), notifications(client, log, &game)
    {
        // Every machine gets the same roster: clients 0 to 2 named M0 to M2, and players 10, 11
        // and 12 named P0 to P2. Only the local ID differs, and it decides whose player counts as
        // local.
        client->SetLocalClientID(id);
        client->SetClientIDs({0, 1, 2});
        for (ClientID machine : {0, 1, 2})
            client->SetClientName(machine, "M" + std::to_string(machine));
        // Each machine has player slot 10 + its id.
        for (ClientID machine : {0, 1, 2})
            client->AddPlayer(10 + machine, machine, "P" + std::to_string(machine));
    }
    // Kept out of the constructor for two reasons: the machines are built with the fixture, before
    // SetUp has written main.lua, and ASSERT_TRUE returns from the function, which a constructor
    // does not allow.
    void StartScripts()
    {
        game.simulation = std::make_unique<cSimulation>(&game);
        ASSERT_TRUE(game.simulation->Reset());
    }
    // Reading empties the list, so a second call without new events returns an empty string. The
    // simulation must exist.
    std::string Heard() { return luatest::Run(game.simulation->GetLuaState(), "return Heard()"); }
    std::string Lua(const std::string& code) { return luatest::Run(game.simulation->GetLuaState(), code); }

    // Members are initialized in the order they are declared here, so log, game and client must
    // stay above the three classes that take them in their constructors. Destruction runs the
    // other way, and those classes go before what they were given.
    std::shared_ptr<zarntest::RecordingNetLogger> log = std::make_shared<zarntest::RecordingNetLogger>();
    ChatGame game;
    std::shared_ptr<zarntest::RecordingNetworkClient> client;
    NetworkChatManager chat;
    NetworkQuestManager quest;
    NetworkHostNotifications notifications;
};

// The event is created with client 0 and then given the real sender, since the sender comes from
// the transport and not from the bytes. This lets a test deliver the same bytes in the name of any
// machine.
NetEvent DataFrom(ClientID sender, uint8_t channel, const std::vector<uint8_t>& bytes)
{
    NetEvent event = NetEvent::CreateDataReceived(0, channel, bytes.data(), bytes.size());
    event.mClientID = sender;
    return event;
}

class ChatQuestTest : public luatest::DataFolderTest
{
protected:
    // The order matters: the base class comes first because mData is used next, and the script
    // must be written before StartScripts resets the simulations that run it.
    void SetUp() override
    {
        DataFolderTest::SetUp();
        zarn::EnableLoggingOption(zarn::LoggingOption_VerboseNetwork | zarn::LoggingOption_SuperVerboseNetwork);
        mData.Write("scripts/main.lua", std::string(luatest::kRecordingEntryPoints) + kChatScripts);
        for (ChatMachine* machine : {&host, &one, &two})
            machine->StartScripts();
    }
    // The simulations would otherwise live until the fixture is destroyed, which is after the base
    // TearDown. The Lua error is static, so it is cleared to keep one test's error from reaching
    // the next.
    void TearDown() override
    {
        for (ChatMachine* machine : {&host, &one, &two})
            machine->game.simulation.reset();
        cSimulation::ClearLuaError();
        DataFolderTest::TearDown();
    }

    // Any ID other than 0 and 1 gives machine two, so callers must keep to 0, 1 and 2.
    ChatMachine& Machine(ClientID id) { return id == 0 ? host : id == 1 ? one : two; }
    // Hands every reliable message sent so far to its target, as the transport would, until none is left.
    void Deliver()
    {
        // One pass is not enough, because handling a message can send more. A quest request from
        // machine 1 reaches the host in the first pass, the host's announcements go out in the
        // second, and the third moves nothing and ends the loop.
        for (bool moved = true; moved;)
        {
            moved = false;
            for (ChatMachine* sender : {&host, &one, &two})
            {
                // The calls are copied and cleared before any is delivered. Messages sent while
                // these are handled are then recorded afresh and picked up later; clearing after
                // the loop would lose them. ClearCalls drops the other recorded calls too.
                const auto sent = sender->client->GetCalls(ChatOp::SendReliable);
                sender->client->ClearCalls();
                for (const auto& call : sent)
                {
                    const NetEvent event = DataFrom(sender->client->GetLocalClientID(), call.channel, call.bytes);
                    ChatMachine& target = Machine(call.client);
                    // Both managers see every event and pick out their own channel, so a message
                    // taken by the wrong one would show up as an extra line in a test.
                    target.chat.OnNetEvent(event);
                    target.quest.OnNetEvent(event);
                    moved = true;
                }
            }
        }
    }
    // Empties the lists of all three machines. The order in which the operands are evaluated does
    // not matter, since each reads only its own machine.
    std::string HeardEverywhere()
    {
        return "host: " + host.Heard() + " | one: " + one.Heard() + " | two: " + two.Heard();
    }

    ChatMachine host{0};
    ChatMachine one{1};
    ChatMachine two{2};
};

TEST_F(ChatQuestTest, AChatLineReachesEveryMachineOnceAndAWhisperTheTwoEnds)
{
    // The speaker hears its own line too, once, and all three machines name it as M1.
    one.chat.SendChatMessage("hi");
    Deliver();
    EXPECT_EQ(HeardEverywhere(), "host: chat 1 M1 [hi] false | one: chat 1 M1 [hi] false | two: chat 1 M1 [hi] false");

    one.chat.SendChatWhisper(2, "psst");
    Deliver();
    EXPECT_EQ(HeardEverywhere(), "host:  | one: chat 1 M1 [psst] true | two: chat 1 M1 [psst] true");

    // A whisper to oneself is heard once.
    two.chat.SendChatWhisper(2, "me");
    Deliver();
    EXPECT_EQ(HeardEverywhere(), "host:  | one:  | two: chat 2 M2 [me] true");
}

TEST_F(ChatQuestTest, NinetyNineBytesArriveAndAHundredNowhere)
{
    // The limit counts bytes and holds for the sender as well: the host hears only the first line
    // itself, so the 100-byte line and whisper are stopped before they are shown locally or sent.
    const std::string most(99, 'x');
    host.chat.SendChatMessage(most);
    host.chat.SendChatMessage(most + "x");
    host.chat.SendChatWhisper(1, most + "x");
    Deliver();
    const std::string line = "chat 0 M0 [" + most + "] false";
    EXPECT_EQ(HeardEverywhere(), "host: " + line + " | one: " + line + " | two: " + line);
}

TEST_F(ChatQuestTest, AReceivedLineIsTheSendersAndOnlyPrintableUtf8OfAtMost99Bytes)
{
    struct Case
    {
        // read is what Receive returns and heard what the script gets; the two can differ. A null
        // line leaves the log unchecked for that row.
        const char* what;
        ClientID sender;
        std::vector<uint8_t> bytes;
        bool read;
        const char* heard;
        const char* line;
    };
    std::vector<uint8_t> hello;
    // WriteMessage is called directly because it applies no length or character check, so it can
    // produce messages that the sending methods above would refuse.
    NetworkChatManager::WriteMessage(false, "h\xC3\xA9llo", hello);
    std::vector<uint8_t> tooLong;
    NetworkChatManager::WriteMessage(false, std::string(100, 'y'), tooLong);
    auto text = [](const std::string& value)
    {
        std::vector<uint8_t> out;
        NetworkChatManager::WriteMessage(true, value, out);
        return out;
    };
    const char* dropped = "Chat message from clientID 2 dropped: not at most 99 bytes of printable UTF-8.\n";
    // A sender without a name is still read successfully, but no line reaches the script. Text
    // that can be read but is not allowed gives the dropped line, while a message whose text
    // cannot be read gives the deserializing error.
    const Case cases[] = {
        {"UTF-8 from machine 2", 2, hello, true, "chat 2 M2 [h\xC3\xA9llo] false", nullptr},
        {"a sender without a name", 7, hello, true, "", nullptr},
        {"100 bytes", 2, tooLong, false, "", dropped},
        {"a control character", 2, text("a\nb"), false, "", dropped},
        {"DEL", 2, text("a\x7F"), false, "", dropped},
        {"a C1 control", 2, text("a\xC2\x85"), false, "", dropped},
        {"a stray continuation byte", 2, text("a\x80"), false, "", dropped},
        {"an overlong slash", 2, text("\xC0\xAF"), false, "", dropped},
        {"a surrogate", 2, text("\xED\xA0\x80"), false, "", dropped},
        {"a cut sequence", 2, text("\xE2\x82"), false, "", dropped},
        {"past U+10FFFF", 2, text("\xF4\x90\x80\x80"), false, "", dropped},
        {"empty", 2, {}, false, "", nullptr},
        {"no text", 2, {0x80}, false, "", "Error Deserializing chatmessage.\n"},
    };
    for (const Case& row : cases)
    {
        // Cleared for each row, so that the count of 1 belongs to this row and not to an earlier
        // one with the same text.
        host.log->lines.clear();
        EXPECT_EQ(host.chat.Receive(row.sender, row.bytes), row.read) << row.what;
        EXPECT_EQ(host.Heard(), row.heard) << row.what;
        if (row.line != nullptr)
            EXPECT_EQ(host.log->Count(row.line), 1u) << row.what;
    }
    // Through the event the sender is the machine the transport names; other channels are not chat.
    host.chat.OnNetEvent(DataFrom(1, NetworkChatManager::kChannel, hello));
    // The same bytes and sender on channel 11. The single line expected below shows both that the
    // first event was heard and that this one was not.
    host.chat.OnNetEvent(DataFrom(1, 11, hello));
    EXPECT_EQ(host.Heard(), "chat 1 M1 [h\xC3\xA9llo] false");
}

TEST_F(ChatQuestTest, NotificationsWaitForTheirNamesInOrderAndALeaverKeepsItsName)
{
    // Player 20 has no name yet: its notification and the ones behind it wait.
    host.notifications.OnNetEvent(NetEvent::CreateHostMessage(0, 20));
    // Player 11 has a name already, but it is behind player 20 and must not overtake it. Once 20
    // is named, one Update hands on both, in the order they came.
    host.notifications.OnNetEvent(NetEvent::CreateHostMessage(0, 11));
    for (int frame = 0; frame < 3; ++frame)
        host.notifications.Update();
    EXPECT_EQ(host.Heard(), "");
    host.client->AddPlayer(20, 1, "Newcomer");
    host.notifications.Update();
    EXPECT_EQ(host.Heard(), "note 0 Newcomer; note 0 P1");

    // The feedback request goes on at once with its one argument, even with no player known.
    host.notifications.OnNetEvent(NetEvent::CreateHostMessage(3, 255));
    host.notifications.Update();
    EXPECT_EQ(host.Heard(), "note 3 nil");

    // A player removed from the roster before the notification is handed on keeps its last name.
    host.client->RemovePlayer(12);
    host.notifications.OnNetEvent(NetEvent::CreateHostMessage(1, 12));
    host.notifications.Update();
    EXPECT_EQ(host.Heard(), "note 1 P2");

    // A name that never comes: tried in 61 updates, then dropped silently.
    host.notifications.OnNetEvent(NetEvent::CreateHostMessage(2, 30));
    // The entry is still queued after 60 updates and gone after the 61st, so the two counts pin
    // the limit from both sides.
    for (int frame = 0; frame < 60; ++frame)
        host.notifications.Update();
    EXPECT_EQ(host.notifications.GetQueuedCount(), 1u);
    host.notifications.Update();
    EXPECT_EQ(host.notifications.GetQueuedCount(), 0u);
    EXPECT_EQ(host.Heard(), "");

    // Without scripts the queue keeps its entries.
    host.notifications.OnNetEvent(NetEvent::CreateHostMessage(0, 10));
    // GetSimulation now returns null, so Update can neither hand the entry on nor drop it,
    // although player 10 has a name. Heard() must not be called on the host from here on.
    host.game.simulation.reset();
    host.notifications.Update();
    EXPECT_EQ(host.notifications.GetQueuedCount(), 1u);
}

TEST_F(ChatQuestTest, AnAcceptedQuestIsAnnouncedOncePerMachineAndARefusedOneNowhere)
{
    // Player 11 belongs to machine 1, which sends the request to the host. The host's script
    // judges it, and only then does every machine, the asking one included, hear the completion.
    one.quest.RequestCompleteQuest(11, "slay", "dragon", "x");
    Deliver();
    EXPECT_EQ(HeardEverywhere(), "host: validate 11 slay dragon x; completed 11 slay dragon x | one: completed 11 slay "
                                 "dragon x | two: completed 11 slay dragon x");

    // The host's own request is judged and announced in the same call.
    host.quest.RequestCompleteQuest(10, "a", "b", "c");
    EXPECT_EQ(host.Heard(), "validate 10 a b c; completed 10 a b c");
    Deliver();
    EXPECT_EQ(HeardEverywhere(), "host:  | one: completed 10 a b c | two: completed 10 a b c");

    // nil refuses, as false does; the asking machine is not told.
    for (const char* verdict : {"nil", "false"})
    {
        // verdict is assigned in the host's Lua state alone, since only the host's validation hook
        // is asked.
        host.Lua(std::string("verdict = ") + verdict);
        two.quest.RequestCompleteQuest(12, "a", "b", "c");
        Deliver();
        EXPECT_EQ(HeardEverywhere(), "host: validate 12 a b c | one:  | two: ") << verdict;
    }
}

TEST_F(ChatQuestTest, QuestRequestsCountOnlyForTheSendersOwnPlayersAndInTheirDirection)
{
    // Not a local player: nothing is sent.
    one.quest.RequestCompleteQuest(12, "a", "b", "c");
    EXPECT_TRUE(one.client->GetCalls(ChatOp::SendReliable).empty());

    std::vector<uint8_t> request;
    // Both messages are written by hand, so they can arrive from machines that would never send
    // them. Each names player 12, who belongs to machine 2.
    NetworkQuestManager::WriteMessage(NetworkQuestManager::kClientRequestCompleteQuest, {12, "a", "b", "c"}, nullptr,
                                      request);
    std::vector<uint8_t> announcement;
    NetworkQuestManager::WriteMessage(NetworkQuestManager::kHostCompleteQuest, {12, "a", "b", "c"}, nullptr,
                                      announcement);
    // Machine 1 asks for machine 2's player; a request reaches a client; an announcement the host, or a
    // client from another client.
    host.quest.OnNetEvent(DataFrom(1, 2, request));
    one.quest.OnNetEvent(DataFrom(2, 2, request));
    host.quest.OnNetEvent(DataFrom(1, 2, announcement));
    one.quest.OnNetEvent(DataFrom(2, 2, announcement));
    // Other channels and short messages.
    host.quest.OnNetEvent(DataFrom(2, 3, request));
    // One byte on the quest channel is too short for the quest data. It gives the only failure
    // line; the requests refused above do not log it.
    host.quest.OnNetEvent(DataFrom(2, 2, {0x40}));
    EXPECT_EQ(host.log->Count("[zarn_net] ReceiveClientRequestCompleteQuestMessage failed to read quest data\n"), 1u);
    EXPECT_EQ(HeardEverywhere(), "host:  | one:  | two: ");
    // The same request is accepted when it comes to the host from the owner of player 12 on
    // channel 2. The earlier refusals were therefore due to sender, direction or channel, not to
    // the bytes.
    host.quest.OnNetEvent(DataFrom(2, 2, request));
    EXPECT_EQ(host.Heard(), "validate 12 a b c; completed 12 a b c");
}

TEST_F(ChatQuestTest, AFortyNineCharacterQuestNameIsValidatedAndAnnouncedAsFortyEight)
{
    // The name is one character over what is kept. The host's own request is cut before validation
    // too, so its script judges the same 48-character name that every machine is then told.
    const std::string name(49, 'q');
    const std::string cut(48, 'q');
    host.quest.RequestCompleteQuest(10, name, "b", "c");
    Deliver();
    const std::string expected = "completed 10 " + cut + " b c";
    EXPECT_EQ(HeardEverywhere(), "host: validate 10 " + cut + " b c; " + expected + " | one: " + expected +
                                     " | two: " + expected);
}

} // namespace
