// Town props through the host: the loop-back of the host's own requests, who may edit and what a refused or
// misbehaving request is answered with, the privilege list with its blob, and what peers' malformed messages
// and blobs leave behind.

#include "networklib/network_town_placement_manager.h"
#include "networklib/network_serialization_helper.h"
#include "platform/steam/steam_client.h"
#include "support/lua_run.h"
#include "support/recording_endpoint_client.h"
#include "support/recording_net_logger.h"
#include "zarn_net/common/net_event.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <limits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Op = zarntest::RecordingNetworkClient::Op;
using Manager = NetworkTownPlacementManager;

// The host's and the clients' prop scripts: the request handlers answer what the test set in "answer" and
// every callback is written down.
class TownScripts final : public NetworkScripts
{
public:
    // note() joins a callback's name and arguments with spaces, for example "place? 0 bench 1.5
    // -2.0 true 1". The extra parentheses around select cut its result to one value, because
    // select returns all the arguments from i on. The handlers read "answer" when they are called,
    // so a test can change it between requests.
    TownScripts()
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        zarntest::RunLua(L, R"(
heard = {}
answer = 77
local function note(...) local parts = {} for i = 1, select('#', ...) do parts[i] = tostring((select(i, ...))) end
  heard[#heard + 1] = table.concat(parts, ' ') end
function OnTownPropPlaceRequest(...) note('place?', ...) return answer end
function OnTownPropPlaceResult(...) note('placed', ...) end
function OnTownPropRemoveRequest(...) note('remove?', ...) return answer end
function OnTownPropRemoveResult(...) note('removed', ...) end
)");
    }
    // The state belongs to this object, which TownMachine shares with its manager, so it closes
    // when the last holder lets go.
    ~TownScripts() override { lua_close(L); }
    lua_State* GetLuaState() override { return L; }
    // A script error becomes a plain false and its message is dropped, which leaves the stack as
    // the caller had it.
    bool CallLua(int nargs, int nresults) override
    {
        if (lua_pcall(L, nargs, nresults, 0) == LUA_OK)
            return true;
        lua_pop(L, 1);
        return false;
    }
    // Reading also clears the list, so each check covers just the callbacks since the one before.
    std::string Heard() { return zarntest::RunLua(L, "local text = table.concat(heard, ';') heard = {} return text"); }
    // The value is Lua source, not data: "'77'" makes a string, "2^24" is computed and "nil"
    // clears the answer.
    void Answer(const std::string& value) { zarntest::RunLua(L, "answer = " + value); }

    lua_State* L;
};

// One machine: its client, scripts, log and manager.
struct TownMachine
{
    // Members are built in the order of their declaration, not of this list. The logger, client
    // and scripts come before the manager there, so the manager's constructor gets finished
    // objects.
    explicit TownMachine(bool isHost)
        : client(std::make_shared<zarntest::RecordingEndpointClient>(isHost)),
          scripts(std::make_shared<TownScripts>()), manager(client, logger, scripts)
    {
    }

    // A copy of all reliable messages since the machine was made. Nothing is taken out, so back()
    // is the latest one.
    std::vector<zarntest::RecordingNetworkClient::Call> Sent() const
    {
        return client->recorder.GetCalls(Op::SendReliable);
    }
    // The message from the machine, as the roster hands it on.
    void Receive(ClientID sender, const std::vector<uint8_t>& bytes)
    {
        NetEvent event = NetEvent::CreateDataReceived(0, Manager::kChannel, bytes.data(), bytes.size());
        // The sender is set here because CreateDataReceived isn't given one. The manager judges a
        // message by this field, so a test can pretend to be any machine.
        event.mClientID = sender;
        manager.HandleNetEvent(event);
    }
    void ReceiveBlob(ClientID sender, const std::vector<uint8_t>& bytes)
    {
        NetEvent event = NetEvent::CreateBlobDataUpdated(0, Manager::kBlobID, bytes);
        event.mClientID = sender;
        manager.HandleNetEvent(event);
    }
    // Counts over the whole life of the logger, so tests compare it before and after or use a
    // fresh machine.
    size_t LoggedLoadErrors() const
    {
        size_t count = 0;
        for (const std::string& line : logger->lines)
            count += line.find("OnLoad Error") != std::string::npos ? 1 : 0;
        return count;
    }

    std::shared_ptr<zarntest::RecordingNetLogger> logger = std::make_shared<zarntest::RecordingNetLogger>();
    std::shared_ptr<zarntest::RecordingEndpointClient> client;
    std::shared_ptr<TownScripts> scripts;
    // Must stay the last member: it uses the three above and so has to be built after them and
    // destroyed before them.
    Manager manager;
};

// A host with player 0 and a client machine 1 with player 1, both connected.
struct TownGame
{
    TownGame()
    {
        // Both machines get the same roster. The host needs it to check that a request's player
        // belongs to the machine that sent it.
        host.client->SetConnected({0, 1});
        host.client->recorder.AddPlayer(0, 0);
        host.client->recorder.AddPlayer(1, 1);
        guest.client->SetConnected({0, 1});
        guest.client->recorder.AddPlayer(0, 0);
        guest.client->recorder.AddPlayer(1, 1);
        // The host creates its privilege blob on this event, the guest does not. It comes after
        // the roster is filled.
        host.manager.HandleNetEvent(NetEvent::CreateLobbyConnected());
        guest.manager.HandleNetEvent(NetEvent::CreateLobbyConnected());
    }
    // The guest's latest message to the host, delivered; then the host's reply to the guest.
    void GuestToHostAndBack()
    {
        // Taken from the recorder and carried over by hand, as the two machines have no
        // connection. Call it right after a request, since it delivers the latest message whatever
        // that is.
        const auto sent = guest.Sent();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().client, HostClientID);
        EXPECT_EQ(sent.back().channel, Manager::kChannel);
        // The sender is 1, the guest's machine, which is where the host must also address its
        // reply.
        host.Receive(1, sent.back().bytes);
        const auto replies = host.Sent();
        ASSERT_FALSE(replies.empty());
        EXPECT_EQ(replies.back().client, 1);
        guest.Receive(HostClientID, replies.back().bytes);
    }
    TownMachine host{true};
    TownMachine guest{false};
};

// Builds a message or blob field by field, so that a test can send what the manager's own writer
// would not.
std::vector<uint8_t> Message(const std::function<void(zarn::BitStreamWriter&)>& write)
{
    std::vector<uint8_t> bytes;
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamWriter writer(stream);
    write(writer);
    // Fields are narrower than bytes, so the writer may still hold a partly filled byte. Without
    // the flush the end of the message could be missing.
    writer.Flush();
    return bytes;
}

// The endpoints' text forms are the Steam client's.
class TownPlacement : public ::testing::Test
{
protected:
    // The endpoints' text forms go into the privilege blob and are parsed back from it, so every
    // test here needs Steam running.
    void SetUp() override { ASSERT_TRUE(steam::Init()); }
    void TearDown() override { steam::Shutdown(); }
};

TEST_F(TownPlacement, TheHostsOwnRequestsRunBothCallbacksInsideTheCall)
{
    TownGame game;
    game.host.manager.RequestPlaceTownProp(0, "bench", 1.5f, -2.0f, true, 0);
    // The variation of 0 travels as 1; nothing goes over the network.
    EXPECT_EQ(game.host.scripts->Heard(), "place? 0 bench 1.5 -2.0 true 1;placed 0 bench 77");
    // A removal needs the boolean true. The 77 left from the placement would count as a refusal.
    game.host.scripts->Answer("true");
    game.host.manager.RequestRemoveTownProp(0, EntityID::FromValue(77));
    EXPECT_EQ(game.host.scripts->Heard(), "remove? 0 77;removed 0 77 true");
    // An empty entity ID and a null name are dropped at the start, before the scripts are asked,
    // so not even a failure is reported.
    game.host.manager.RequestRemoveTownProp(0, EntityID());
    game.host.manager.RequestPlaceTownProp(0, nullptr, 0, 0, false, 1);
    EXPECT_EQ(game.host.scripts->Heard(), "");
    EXPECT_TRUE(game.host.Sent().empty());
    EXPECT_FALSE(game.host.manager.CanRemoveTownProp(EntityID()));
    EXPECT_TRUE(game.host.manager.CanRemoveTownProp(EntityID::FromValue(5)));
    // The host always has the highest level, without an entry in the list.
    EXPECT_EQ(game.host.manager.GetLocalEditPrivilege(), 2);
}

TEST_F(TownPlacement, AClientWithoutPrivilegeGetsNothingAndTheHostsHandlerIsNotAsked)
{
    TownGame game;
    EXPECT_FALSE(game.guest.manager.CanPlaceTownProp());
    // The request is sent although CanPlaceTownProp is false: the client's answer is a hint for
    // its scripts, and the host makes the decision.
    game.guest.manager.RequestPlaceTownProp(1, "lamp", 3.0f, 4.0f, false, 2);
    game.GuestToHostAndBack();
    EXPECT_EQ(game.host.scripts->Heard(), "");
    // Entity 0 in a result means that nothing was placed. The refusal is still answered, so the
    // client's script isn't left waiting.
    EXPECT_EQ(game.guest.scripts->Heard(), "placed 1 lamp 0");
    game.guest.manager.RequestRemoveTownProp(1, EntityID::FromValue(9));
    game.GuestToHostAndBack();
    EXPECT_EQ(game.host.scripts->Heard(), "");
    // A refused removal names the entity and reports false.
    EXPECT_EQ(game.guest.scripts->Heard(), "removed 1 9 false");

    // With the privilege, the host's handler decides.
    ASSERT_TRUE(game.host.manager.SetEditPrivilege(zarntest::RecordingEndpointClient::EndpointOf(1), 1));
    game.guest.manager.RequestPlaceTownProp(1, "lamp", 3.0f, 4.0f, false, 2);
    game.GuestToHostAndBack();
    // Level 1 is enough to place, and the handler sees the values as the guest sent them.
    EXPECT_EQ(game.host.scripts->Heard(), "place? 1 lamp 3.0 4.0 false 2");
    EXPECT_EQ(game.guest.scripts->Heard(), "placed 1 lamp 77");
}

TEST_F(TownPlacement, RequestsTheHostRefusesOrWhoseScriptsMisbehaveAreAnsweredWithNothing)
{
    // The guest has level 2 in all rows, so a refusal comes from the row's own reason. An empty
    // heardByHost means the handler wasn't asked, as for player 0, who belongs to machine 0, and
    // for positions that aren't finite. In the other rows it was asked and its answer judged: a
    // string, nil and 2^24 = 16777216 become 0, while 12.9 loses its fraction and places entity
    // 12.
    const struct
    {
        const char* what;
        PlayerID player;
        float x;
        const char* answer;
        const char* heardByHost;
        const char* heardByGuest;
    } cases[] = {
        {"another machine's player", 0, 1.0f, "77", "", "placed 0 lamp 0"},
        {"an infinite position", 1, std::numeric_limits<float>::infinity(), "77", "", "placed 1 lamp 0"},
        {"a position that is no number", 1, std::numeric_limits<float>::quiet_NaN(), "77", "", "placed 1 lamp 0"},
        {"a script answering a string", 1, 1.0f, "'77'", "place? 1 lamp 1.0 2.0 false 1", "placed 1 lamp 0"},
        {"a script answering nothing", 1, 1.0f, "nil", "place? 1 lamp 1.0 2.0 false 1", "placed 1 lamp 0"},
        {"a script answering beyond an entity", 1, 1.0f, "2^24", "place? 1 lamp 1.0 2.0 false 1", "placed 1 lamp 0"},
        {"a script answering a fraction", 1, 1.0f, "12.9", "place? 1 lamp 1.0 2.0 false 1", "placed 1 lamp 12"},
    };
    for (const auto& c : cases)
    {
        // A new game for each row, so no privilege, answer or noted callback is carried over.
        TownGame game;
        game.host.manager.SetEditPrivilege(zarntest::RecordingEndpointClient::EndpointOf(1), 2);
        game.host.scripts->Answer(c.answer);
        game.guest.manager.RequestPlaceTownProp(c.player, "lamp", c.x, 2.0f, false, 1);
        game.GuestToHostAndBack();
        EXPECT_EQ(game.host.scripts->Heard(), c.heardByHost) << c.what;
        EXPECT_EQ(game.guest.scripts->Heard(), c.heardByGuest) << c.what;
    }

    // Nor does a coordinate beyond what the wire's half floats hold, which only a peer's own writer sends.
    TownGame game;
    game.host.manager.SetEditPrivilege(zarntest::RecordingEndpointClient::EndpointOf(1), 1);
    // The fields follow the order in which the host reads them: message type, player, name, two
    // coordinates, flag and variation. All but the first coordinate are acceptable, so that one
    // alone causes the refusal.
    game.host.Receive(1, Message([](zarn::BitStreamWriter& writer) {
                          writer.WriteUInt32(Manager::PlaceRequest, Manager::kMessageTypeBits);
                          zarn::SerializeID8(1, writer);
                          NetworkSerializationHelper::SerializeString(writer, "lamp", nullptr, Manager::kMaxPropNameLength);
                          writer.WriteBits(0xFFFF, 16);
                          writer.WriteBits(0, 16);
                          writer.WriteBool(false);
                          writer.WriteUInt32(1, 8);
                      }));
    game.guest.Receive(HostClientID, game.host.Sent().back().bytes);
    EXPECT_EQ(game.host.scripts->Heard(), "");
    EXPECT_EQ(game.guest.scripts->Heard(), "placed 1 lamp 0");

    // A removal's answer counts only as the boolean true.
    game.host.manager.SetEditPrivilege(zarntest::RecordingEndpointClient::EndpointOf(1), 1);
    // The number 1 is true in a Lua condition, so this tells a check for the boolean true from a
    // check for any true value.
    game.host.scripts->Answer("1");
    game.guest.manager.RequestRemoveTownProp(1, EntityID::FromValue(9));
    game.GuestToHostAndBack();
    EXPECT_EQ(game.host.scripts->Heard(), "remove? 1 9");
    EXPECT_EQ(game.guest.scripts->Heard(), "removed 1 9 false");

    // Requests reach only the host; results count only from the host.
    game.guest.Receive(0, game.guest.Sent().back().bytes);
    // The guest was just given its own request as if the host had sent it, and here the host gets
    // its own result as if from the guest. Both are ignored by role, though their contents are
    // well formed.
    game.host.Receive(1, game.host.Sent().back().bytes);
    EXPECT_EQ(game.guest.scripts->Heard() + game.host.scripts->Heard(), "");
}

TEST_F(TownPlacement, APrivilegeIsOneEntryPerEndpointAndLevelZeroRevokesIt)
{
    TownGame game;
    const IPEndpoint guest = zarntest::RecordingEndpointClient::EndpointOf(1);
    // Names are looked up by Steam ID when an entry is made.
    game.host.client->names[guest.GetSteamID()] = "Guest";
    // The rows build on each other. Repeating level 1 adds no second entry, 2 updates the one
    // there, 3 is refused and leaves 2, and 0 removes the entry. The second 0 is accepted as well,
    // although there is nothing left to remove.
    const struct
    {
        int32_t level;
        bool accepted;
        int32_t after;
        size_t entries;
    } steps[] = {{1, true, 1, 1}, {1, true, 1, 1}, {2, true, 2, 1}, {3, false, 2, 1}, {0, true, 0, 0}, {0, true, 0, 0}};
    for (const auto& step : steps)
    {
        EXPECT_EQ(game.host.manager.SetEditPrivilege(guest, step.level), step.accepted) << step.level;
        EXPECT_EQ(game.host.manager.GetEditPrivilegeOfClient(1), step.after) << step.level;
        EXPECT_EQ(game.host.manager.GetEditPrivileges().size(), step.entries) << step.level;
    }
    game.host.manager.SetEditPrivilege(guest, 1);
    EXPECT_EQ(game.host.manager.GetEditPrivileges()[0].name, "Guest");
    game.host.manager.SetEditPrivilege(zarntest::RecordingEndpointClient::EndpointOf(7), 1);
    // Machine 7 isn't connected and has no known name, yet it gets an entry: the list may hold
    // machines that are away.
    EXPECT_EQ(game.host.manager.GetEditPrivileges()[1].name, "Unknown");
    // An endpoint that names nobody is refused.
    EXPECT_FALSE(game.host.manager.SetEditPrivilege(IPEndpoint(), 1));
    EXPECT_EQ(game.host.manager.GetEditPrivilegeOfClient(HostClientID), 2);
    // A client keeps none of its own.
    EXPECT_FALSE(game.guest.manager.SetEditPrivilege(guest, 1));

    // The list holds what the blob's count can carry.
    std::vector<TownPropPrivilegeEntry> full;
    // The IDs start at 10 to stay clear of 1 and 7 used above, so the refusal of the guest below
    // can't be mistaken for an update.
    for (ClientID client = 10; client < 10 + ClientID(Manager::kMaxPrivileges); ++client)
        full.push_back({zarntest::RecordingEndpointClient::EndpointOf(client), 1, "x"});
    // Replaces the whole list: the entries for 1 and 7 are gone, which is why the guest counts as
    // new on the next line.
    ASSERT_TRUE(game.host.manager.SetEditPrivileges(full));
    EXPECT_FALSE(game.host.manager.SetEditPrivilege(guest, 1));
    EXPECT_TRUE(game.host.manager.SetEditPrivilege(full[3].endpoint, 2)) << "an update needs no new entry";
    full.push_back({guest, 1, "x"});
    EXPECT_FALSE(game.host.manager.SetEditPrivileges(full));
    // The refused list of one too many changed nothing; it wasn't cut down to fit.
    EXPECT_EQ(game.host.manager.GetEditPrivileges().size(), Manager::kMaxPrivileges);
    // An endpoint twice, which a list saved before counted by its first entry, and level 0 are dropped.
    full.back() = full[0];
    full.back().privilege = 2;
    full[1].privilege = 0;
    // The argument still has kMaxPrivileges + 1 elements, yet it is accepted, because the limit
    // counts what is left. Dropping the repeated endpoint and the one with level 0 leaves
    // kMaxPrivileges - 1.
    ASSERT_TRUE(game.host.manager.SetEditPrivileges(full));
    EXPECT_EQ(game.host.manager.GetEditPrivileges().size(), Manager::kMaxPrivileges - 1);
    EXPECT_EQ(game.host.manager.GetEditPrivileges()[0].endpoint, full[0].endpoint);
    // Level 1 is the first entry's; the repeat at the end asked for 2 and had no effect.
    EXPECT_EQ(game.host.manager.GetEditPrivileges()[0].privilege, 1);
}

TEST_F(TownPlacement, TheBlobCarriesTheConnectedMachinesPrivilegesFromTheHostOnly)
{
    TownGame game;
    const auto created = game.host.client->recorder.GetCalls(Op::CreateBlob);
    // One blob from the host's lobby event, and below none from the guest, which only reads it.
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].blob, Manager::kBlobID);
    EXPECT_TRUE(created[0].autoSubscribe);
    EXPECT_FLOAT_EQ(created[0].sendInterval, 0.05f);
    EXPECT_EQ(created[0].deltaType, zarn::BlobDeltaType::CopyLiteral);
    EXPECT_EQ(created[0].name, "TownProp PlacementBlob");
    EXPECT_TRUE(game.guest.client->recorder.GetCalls(Op::CreateBlob).empty());

    game.host.manager.SetEditPrivilege(zarntest::RecordingEndpointClient::EndpointOf(1), 2);
    game.host.manager.SetEditPrivilege(zarntest::RecordingEndpointClient::EndpointOf(2), 1);
    // Changes to the list publish the blob at once, so the last SetBlobData call holds the state
    // after both.
    auto published = game.host.client->recorder.GetCalls(Op::SetBlobData);
    game.guest.ReceiveBlob(HostClientID, published.back().bytes);
    ASSERT_EQ(game.guest.manager.GetEditPrivileges().size(), 1u) << "machine 2 is not connected";
    EXPECT_EQ(game.guest.manager.GetEditPrivileges()[0].endpoint, zarntest::RecordingEndpointClient::EndpointOf(1));
    // The guest finds its own endpoint in the blob, which is how it learns its level and that it
    // may place.
    EXPECT_EQ(game.guest.manager.GetLocalEditPrivilege(), 2);
    EXPECT_TRUE(game.guest.manager.CanPlaceTownProp());

    // Machine 2 connects: published again, with its entry.
    game.host.client->SetConnected({0, 1, 2});
    // The roster is changed before the event, because the manager picks the entries to publish by
    // who is connected at that moment.
    game.host.manager.HandleNetEvent(NetEvent::CreateClientAdded(2));
    published = game.host.client->recorder.GetCalls(Op::SetBlobData);
    game.guest.ReceiveBlob(HostClientID, published.back().bytes);
    EXPECT_EQ(game.guest.manager.GetEditPrivileges().size(), 2u);

    // Another machine's blob 31 and the host's own reading count for nothing.
    game.guest.ReceiveBlob(2, {});
    EXPECT_EQ(game.guest.manager.GetEditPrivileges().size(), 2u);
    game.host.ReceiveBlob(HostClientID, {});
    // The host's list is the source of the blob. Had the empty blob been taken in, both entries
    // would be gone.
    EXPECT_EQ(game.host.manager.GetEditPrivileges().size(), 2u);
    // No bytes is an empty list.
    game.guest.ReceiveBlob(HostClientID, {});
    EXPECT_TRUE(game.guest.manager.GetEditPrivileges().empty());

    game.host.manager.HandleNetEvent(NetEvent::CreateLobbyDisconnected());
    // Destroyed once, when the lobby connection ends.
    EXPECT_EQ(game.host.client->recorder.GetCalls(Op::DestroyBlob).size(), 1u);
}

TEST_F(TownPlacement, MalformedBlobsKeepWhatWasReadAndAreLogged)
{
    // A single machine that never got a lobby event: reading a blob doesn't depend on one.
    TownMachine guest(false);
    const std::string endpoint = zarntest::RecordingEndpointClient::EndpointOf(1).ToString();
    // A count of 3 over two entries.
    guest.ReceiveBlob(HostClientID, Message([&](zarn::BitStreamWriter& writer) {
                          // The promised third entry isn't there, so reading fails after two. Both
                          // carry the same endpoint and both are kept, as reading a blob doesn't
                          // drop repeats the way SetEditPrivileges does.
                          writer.WriteUInt32(3, Manager::kCountBits);
                          for (int i = 0; i < 2; ++i)
                          {
                              writer.WriteString(endpoint.c_str());
                              writer.WriteUInt32(1, Manager::kPrivilegeBits);
                          }
                      }));
    EXPECT_EQ(guest.manager.GetEditPrivileges().size(), 2u);
    EXPECT_EQ(guest.logger->Count("Error reading client ip in client privileges."), 1u);

    // A count of 15 over one byte is refused before anything is read.
    guest.ReceiveBlob(HostClientID, {0xF0});
    // The two entries from the blob before are gone too: a new blob replaces the list even when it
    // is refused.
    EXPECT_TRUE(guest.manager.GetEditPrivileges().empty());
    // This refusal goes to the log as an OnLoad Error, while a bad entry has its own message, so
    // the two counts stay apart.
    EXPECT_EQ(guest.LoggedLoadErrors(), 1u);
    // An endpoint text that names nothing.
    guest.ReceiveBlob(HostClientID, Message([](zarn::BitStreamWriter& writer) {
                          writer.WriteUInt32(1, Manager::kCountBits);
                          writer.WriteString("not an endpoint");
                          writer.WriteUInt32(1, Manager::kPrivilegeBits);
                      }));
    EXPECT_TRUE(guest.manager.GetEditPrivileges().empty());
    // The count runs over the whole test: one from the missing third entry and one from this text.
    EXPECT_EQ(guest.logger->Count("Error reading client ip in client privileges."), 2u);
}

TEST_F(TownPlacement, ACutMessageGetsNoReplyAndNoCallback)
{
    TownGame game;
    // With the privilege granted, a missing reply can come only from the cut message, since a
    // refusal would be answered.
    game.host.manager.SetEditPrivilege(zarntest::RecordingEndpointClient::EndpointOf(1), 1);
    game.guest.manager.RequestPlaceTownProp(1, "a prop with a name", 1.0f, 2.0f, true, 3);
    // 0x10203 is 66051, more than two bytes can hold, so some cuts also fall inside the entity's
    // number.
    game.guest.manager.RequestRemoveTownProp(1, EntityID::FromValue(0x10203));
    const auto requests = game.guest.Sent();
    ASSERT_EQ(requests.size(), 2u);
    // Tries every proper prefix of both requests, from one byte to one short of the whole. Length
    // 0 is left out here because it behaves differently and is tested at the end.
    for (const auto& request : requests)
        for (size_t length = 1; length < request.bytes.size(); ++length)
        {
            const size_t repliesBefore = game.host.Sent().size();
            const size_t errorsBefore = game.host.LoggedLoadErrors();
            game.host.Receive(1, std::vector<uint8_t>(request.bytes.begin(), request.bytes.begin() + long(length)));
            EXPECT_EQ(game.host.Sent().size(), repliesBefore) << length;
            // Exactly one more error per cut message: reading stops at the first failure and
            // doesn't report later fields as well.
            EXPECT_EQ(game.host.LoggedLoadErrors(), errorsBefore + 1) << length;
        }
    // Checked once after the loop, since the noted callbacks pile up until they are read.
    EXPECT_EQ(game.host.scripts->Heard(), "");
    const size_t lines = game.host.logger->lines.size();
    game.host.Receive(1, {});
    EXPECT_EQ(game.host.logger->lines.size(), lines) << "no bytes, no line";
}

} // namespace
