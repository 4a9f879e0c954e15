// The player slots on the host and on a client: requests and their limits, join orders and names, what the
// host announces, kicks, the roster blob and what a client makes of it, and whose player data counts.

#include "zarn_net/clients/client_messages.h"
#include "zarn_net/clients/tests/roster_fakes.h"
#include "zarn_net/players/player_manager.h"

#include <gtest/gtest.h>

namespace
{
using namespace rosterfakes;

// The player reaches the bytes only for ChangePlayerInputID, so the tests pass InvalidPlayerID
// with the other types.
std::vector<uint8_t> Request(uint32_t type, PlayerID player, InputID input)
{
    std::vector<uint8_t> bytes;
    zarn::WritePlayerRequest(type, player, input, bytes);
    return bytes;
}

// Uses the real writer, so comparing against it checks which slots were sent, not their layout.
// The layout is pinned where a test spells out the bytes.
std::vector<uint8_t> PlayerRosterBytes(const std::vector<PlayerSlot>& slots)
{
    std::vector<uint8_t> bytes;
    zarn::StdVectorStream stream(bytes);
    {
        zarn::BitStreamWriter writer(stream);
        zarn::WritePlayerRoster(slots, writer);
    }
    return bytes;
}

// A slot in use, with no player data yet. A default PlayerSlot() stands for an empty position in
// the rosters below.
PlayerSlot Slot(ClientID client, InputID input, int32_t joinOrder)
{
    PlayerSlot slot;
    slot.clientID = client;
    slot.inputID = input;
    slot.joinOrder = joinOrder;
    return slot;
}

// Runs the host's player manager over a real client manager and message handler, with the lobby
// and connections faked. Limits differ between tests, so each test calls Make itself instead of
// relying on SetUp. Requests take effect while they are delivered, which is why the tests look at
// the slots straight after Ask, without a dispatch.
class PlayerManagerHostTest : public RosterTest
{
protected:
    // The limits are players per client, then players per game. Users 0, 1 and 2 join as clients
    // 0, 1 and 2, client 0 being the host itself. The closing Dispatch takes the events of the
    // setup away, so that a test sees only those it causes.
    void Make(PlayerLimits limits)
    {
        clients = std::make_shared<ClientManagerHost>(lobby, connections, dispatcher, logger, 4, clock);
        messages = std::make_shared<HostMessageHandler>(clients, dispatcher, logger);
        players = std::make_shared<PlayerManagerHost>(lobby, connections, clients, messages, dispatcher, logger, limits);
        for (uint64_t user = 0; user < 3; ++user)
            Deliver(NetEvent::CreateLobbyMemberConnected(User(user)));
        dispatcher->Dispatch();
        connections->names[User(0).GetSteamID()] = "Host";
        connections->names[User(1).GetSteamID()] = "Name";
        Dispatch();
    }
    void TearDown() override
    {
        // The player manager posts a removal for each filled slot as it is destroyed, so it goes
        // first, while the objects it was built on and the fakes still exist.
        players.reset();
        messages.reset();
        clients.reset();
        RosterTest::TearDown();
    }
    // A request on channel 61 from the client's connection.
    void Ask(ClientID client, const std::vector<uint8_t>& bytes)
    {
        Deliver(NetEvent::CreateDataReceived(clients->GetConnectionID(client), zarn::PlayerRequestChannel,
                                             bytes.data(), bytes.size()));
    }
    std::string NameOf(PlayerID player)
    {
        std::string name;
        players->GetPlayerName(player, name);
        return name;
    }
    // The host messages sent to the client since the last call, as (code, player).
    std::vector<std::pair<int32_t, PlayerID>> MessagesTo(ClientID client)
    {
        // Nothing is taken out of the list of sent messages here. A test that wants only later
        // ones clears connections->reliable first, and two calls in a row for different clients
        // read the same list.
        std::vector<std::pair<int32_t, PlayerID>> out;
        for (const Sent& sent : connections->reliable)
        {
            int32_t code = 0;
            PlayerID player = InvalidPlayerID;
            if (sent.channel == zarn::HostMessageChannel && sent.connection == clients->GetConnectionID(client) &&
                zarn::ReadHostMessage(sent.bytes, code, player))
                out.emplace_back(code, player);
        }
        return out;
    }

    std::shared_ptr<ClientManagerHost> clients;
    std::shared_ptr<HostMessageHandler> messages;
    std::shared_ptr<PlayerManagerHost> players;
};

TEST_F(PlayerManagerHostTest, LimitsPerClientAndPerGame)
{
    Make({1, 4});
    Ask(1, Request(PlayerRequestType_AddPlayer, InvalidPlayerID, 0));
    Ask(1, Request(PlayerRequestType_AddPlayer, InvalidPlayerID, 1));
    EXPECT_EQ(players->CountPlayersOfClient(1), 1);
    // Make would otherwise build the new managers while the old ones still exist on the same
    // lobby, connections and dispatcher.
    players.reset();
    messages.reset();
    clients.reset();

    Make({4, 4});
    for (InputID input = 0; input < 5; ++input)
        Ask(1, Request(PlayerRequestType_AddPlayer, InvalidPlayerID, input));
    EXPECT_EQ(players->GetNumPlayers(), 4);
    // Client 2 has no player at all, so it is the limit for the whole game that refuses it.
    EXPECT_FALSE(players->CanAddPlayer(2));
    // An input the client already plays with, and the invalid input, add nobody.
    players->RemoveLocalPlayerBySlot(0);
    Ask(1, Request(PlayerRequestType_RemovePlayer, InvalidPlayerID, 3));
    Ask(1, Request(PlayerRequestType_AddPlayer, InvalidPlayerID, 1));
    Ask(1, Request(PlayerRequestType_AddPlayer, InvalidPlayerID, InvalidInputID));
    // Of the four players one is gone, the one with input 3. Slot 0 belongs to client 1, so the
    // host's local removal leaves it alone, and the two add requests change nothing.
    EXPECT_EQ(players->GetNumPlayers(), 3);
}

// A join order counts the players a client has added during its stay, and the name shown is built
// from it: order 1 gives the plain name, order 2 adds "(2)".
TEST_F(PlayerManagerHostTest, JoinOrdersNamesAndRejoining)
{
    Make({4, 4});
    Ask(1, Request(PlayerRequestType_AddPlayer, InvalidPlayerID, 0));
    Ask(1, Request(PlayerRequestType_AddPlayer, InvalidPlayerID, 1));
    EXPECT_EQ(players->GetSlots()[0].joinOrder, 1);
    EXPECT_EQ(players->GetSlots()[1].joinOrder, 2);
    EXPECT_EQ(NameOf(0), "Name");
    EXPECT_EQ(NameOf(1), "Name (2)");

    Ask(1, Request(PlayerRequestType_RemovePlayer, InvalidPlayerID, 0));
    Ask(1, Request(PlayerRequestType_AddPlayer, InvalidPlayerID, 2));
    // The new player takes the freed slot 0, but the count goes on: orders 1 and 2 were given out
    // before, so this one is 3 and no earlier name comes back.
    EXPECT_EQ(players->GetSlots()[0].joinOrder, 3);
    EXPECT_EQ(NameOf(0), "Name (3)");

    std::string name;
    // Both start at 0, a valid value, so the checks below can tell that the call really wrote the
    // invalid ones.
    ClientID client = 0;
    InputID input = 0;
    Ask(1, Request(PlayerRequestType_RemovePlayer, InvalidPlayerID, 1));
    // An emptied slot still answers and keeps the name of its last player, while its client and
    // input are invalid. Player 4 fails because the four slots end at 3.
    ASSERT_TRUE(players->GetPlayerInfo(1, name, client, input));
    EXPECT_EQ(name, "Name (2)");
    EXPECT_EQ(client, InvalidClientID);
    EXPECT_EQ(input, InvalidInputID);
    EXPECT_FALSE(players->GetPlayerInfo(4, name, client, input));

    Deliver(NetEvent::CreateLobbyMemberDisconnected(User(1)));
    dispatcher->Dispatch();
    EXPECT_EQ(players->GetNumPlayers(), 0);
    Deliver(NetEvent::CreateLobbyMemberConnected(User(1)));
    dispatcher->Dispatch();
    Ask(1, Request(PlayerRequestType_AddPlayer, InvalidPlayerID, 0));
    // The count went with the client when it left, so its first player after coming back has order
    // 1 again.
    EXPECT_EQ(players->GetSlots()[0].joinOrder, 1);
}

TEST_F(PlayerManagerHostTest, AMachineHearsOfItsSecondPlayerButNotOfItsFirst)
{
    Make({4, 4});
    Ask(1, Request(PlayerRequestType_AddPlayer, InvalidPlayerID, 0));
    Ask(1, Request(PlayerRequestType_AddPlayer, InvalidPlayerID, 1));
    // Player 0 was this machine's first, so only player 1 is announced to it. Client 2 hears of
    // both.
    EXPECT_EQ(MessagesTo(1), (std::vector<std::pair<int32_t, PlayerID>>{{HostMessageCode_PlayerJoined, 1}}));
    EXPECT_EQ(MessagesTo(2), (std::vector<std::pair<int32_t, PlayerID>>{{HostMessageCode_PlayerJoined, 0},
                                                                        {HostMessageCode_PlayerJoined, 1}}));
    const std::vector<NetEvent> posted = OfType(Dispatch(), NetEventType_HostMessage);
    // The host has no player of its own yet and still posts both joins for itself.
    EXPECT_EQ(posted.size(), 2u);

    connections->reliable.clear();
    players->AddLocalPlayer(0);
    // The host's own first player: the clients hear of it, the host does not.
    EXPECT_EQ(MessagesTo(1), (std::vector<std::pair<int32_t, PlayerID>>{{HostMessageCode_PlayerJoined, 2}}));
    EXPECT_TRUE(OfType(Dispatch(), NetEventType_HostMessage).empty());
    // The blob ID is the first player data ID plus the slot, and the fake keeps the blob's name
    // under it. The host's player landed in slot 2, after the two of client 1.
    EXPECT_EQ(connections->blobs.at(uint16_t(zarn::PlayerDataBlobIDFirst + 2)), "Player 2");
}

TEST_F(PlayerManagerHostTest, RequestsCountOnlyFromThePlayersOwnMachine)
{
    Make({2, 4});
    Ask(1, Request(PlayerRequestType_AddPlayer, InvalidPlayerID, 0));
    Ask(1, Request(PlayerRequestType_AddPlayer, InvalidPlayerID, 1));
    Ask(2, Request(PlayerRequestType_ChangePlayerInputID, 0, 5));
    // A remove request names an input and no player, so the host looks among the sender's own
    // players. Client 2 has none with input 0, and client 1's player stays.
    Ask(2, Request(PlayerRequestType_RemovePlayer, InvalidPlayerID, 0));
    EXPECT_EQ(players->GetSlots()[0].clientID, 1);
    EXPECT_EQ(players->GetSlots()[0].inputID, 0);

    // To an input it already uses: nothing.
    Ask(1, Request(PlayerRequestType_ChangePlayerInputID, 0, 1));
    EXPECT_EQ(players->GetSlots()[0].inputID, 0);
    Ask(1, Request(PlayerRequestType_ChangePlayerInputID, 0, 7));
    EXPECT_EQ(players->GetSlots()[0].inputID, 7);
    const std::vector<NetEvent> changes = OfType(Dispatch(), NetEventType_PlayerInputIDChanged);
    // Only the change to 7 posts an event; the refused ones leave no trace.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].mInputID, 7);

    // A connection of no client, a request of type 3 and a short one change nothing.
    const std::vector<uint8_t> add = Request(PlayerRequestType_AddPlayer, InvalidPlayerID, 9);
    Deliver(NetEvent::CreateDataReceived(77, zarn::PlayerRequestChannel, add.data(), add.size()));
    // The type takes the top two bits, so 0xC0 is type 3. It reads without error, and the host has
    // to ignore it by its type.
    Ask(2, Bytes({0xC0}));
    // These 16 bits hold type 0 and 14 more, too few for the 32 bits of an input ID, so reading
    // fails.
    Ask(2, Bytes({0x00, 0x00}));
    EXPECT_EQ(players->GetNumPlayers(), 2);
    // Requests are used up by the player manager, the refused ones included, and do not reach the
    // game as raw data.
    EXPECT_TRUE(OfType(Dispatch(), NetEventType_DataReceived).empty());

    players->AddLocalPlayer(3);
    // The invalid input cannot be used to add a player, but an existing local player may be
    // changed to it.
    players->ChangePlayerInputID(2, InvalidInputID);
    EXPECT_EQ(players->GetSlots()[2].inputID, InvalidInputID);
}

TEST_F(PlayerManagerHostTest, KickingTheLastPlayerOfAMachineKicksTheMachine)
{
    Make({2, 4});
    Deliver(NetEvent::CreateConnected(clients->GetConnectionID(1), User(1)));
    players->AddLocalPlayer(0);
    Ask(1, Request(PlayerRequestType_AddPlayer, InvalidPlayerID, 0));
    connections->reliable.clear();
    Dispatch();
    players->KickPlayer(0);
    // Player 0 is the host's own, and kicking it does nothing.
    EXPECT_EQ(players->GetNumPlayers(), 2);

    players->KickPlayer(1);
    EXPECT_FALSE(players->IsValidPlayer(1));
    // Client 1 had no other player, so the whole machine is removed through the lobby. It gets no
    // message about the kick, while client 2 and the host itself do.
    EXPECT_EQ(lobby->kicked, (std::vector<IPEndpoint>{User(1)}));
    EXPECT_EQ(MessagesTo(1), (std::vector<std::pair<int32_t, PlayerID>>{}));
    EXPECT_EQ(MessagesTo(2), (std::vector<std::pair<int32_t, PlayerID>>{{HostMessageCode_PlayerKicked, 1}}));
    const std::vector<NetEvent> posted = OfType(Dispatch(), NetEventType_HostMessage);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].mHostMessage, HostMessageCode_PlayerKicked);
}

TEST_F(PlayerManagerHostTest, TheRosterFollowsEveryChangeOnTheNextUpdate)
{
    Make({1, 4});
    players->Update();
    // Eight bits of count, 4, then one zero bit for each of the four empty slots, filled up to a
    // whole byte.
    EXPECT_EQ(connections->LastBlobData(zarn::PlayerRosterBlobID), Bytes({0x04, 0x00}));
    EXPECT_EQ(lobby->slotsRemaining, (std::vector<int32_t>{4}));
    // A negative input is allowed as long as it is not the invalid one, and has to survive the
    // trip through the roster.
    Ask(2, Request(PlayerRequestType_AddPlayer, InvalidPlayerID, -2));
    players->Update();
    players->Update();
    // One roster for the empty table and one for the added player; the second of the two updates
    // finds no change and sends nothing.
    EXPECT_EQ(connections->blobData[zarn::PlayerRosterBlobID].size(), 2u);
    EXPECT_EQ(lobby->slotsRemaining, (std::vector<int32_t>{4, 3}));
    EXPECT_EQ(connections->LastBlobData(zarn::PlayerRosterBlobID),
              PlayerRosterBytes({Slot(2, -2, 1), PlayerSlot(), PlayerSlot(), PlayerSlot()}));
}

TEST_F(PlayerManagerHostTest, PlayerDataCountsOnlyFromTheSlotsOwner)
{
    Make({1, 4});
    const ConnectionID one = clients->GetConnectionID(1);
    // Slot 0 is still empty, so this data has no owner to be checked against. Once the player is
    // added, the host asks client 1 for the blob, as the next checks show.
    Deliver(NetEvent::CreateBlobDataUpdated(one, BlobID(uint16_t(zarn::PlayerDataBlobIDFirst + 0)), {1}));
    Ask(1, Request(PlayerRequestType_AddPlayer, InvalidPlayerID, 0));
    ASSERT_FALSE(connections->blobRequests.empty());
    EXPECT_EQ(connections->blobRequests.back().connection, one);
    EXPECT_EQ(connections->blobRequests.back().first, zarn::PlayerDataBlobIDFirst);
    Dispatch();

    Deliver(NetEvent::CreateBlobDataUpdated(clients->GetConnectionID(2), zarn::PlayerDataBlobIDFirst, {2}));
    Deliver(NetEvent::CreateBlobDataUpdated(one, zarn::PlayerDataBlobIDFirst, {3}));
    const std::vector<NetEvent> events = Dispatch();
    const std::vector<NetEvent> updates = OfType(events, NetEventType_PlayerDataUpdated);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].mData, Bytes({3}));
    // Player data blobs do not reach the game in raw form, not even the one from client 2 that was
    // turned down.
    EXPECT_TRUE(OfType(events, NetEventType_BlobDataUpdated).empty());
    EXPECT_EQ(players->GetSlots()[0].data, Bytes({3}));
}

TEST_F(PlayerManagerHostTest, OwnPlayerDataIsSetWhenItChangesAndTheBlobGoesWithThePlayer)
{
    Make({1, 4});
    players->AddLocalPlayer(0);
    const uint16_t blob = zarn::PlayerDataBlobIDFirst;
    players->SetLocalPlayerData(0, {1}, nullptr);
    players->SetLocalPlayerData(0, {1}, nullptr);
    players->SetLocalPlayerData(1, {1}, nullptr);
    // The second call carries the same data as the first and is not passed on.
    EXPECT_EQ(connections->blobData[blob].size(), 1u);
    players->RemoveLocalPlayerBySlot(0);
    EXPECT_FALSE(connections->blobs.contains(blob));
}

TEST_F(PlayerManagerHostTest, DestructionEmptiesTheSlotsTellingNobody)
{
    Make({1, 4});
    players->AddLocalPlayer(0);
    Ask(1, Request(PlayerRequestType_AddPlayer, InvalidPlayerID, 0));
    Dispatch();
    connections->reliable.clear();
    players.reset();
    EXPECT_TRUE(connections->reliable.empty());
    // One removal for the host's own player and one for client 1's: the game still learns of them
    // although no machine is told.
    EXPECT_EQ(OfType(Dispatch(), NetEventType_PlayerRemoved).size(), 2u);
}

// Runs the player manager of a client. The machine is User(5), listed as client 2 in the roster
// given in SetUp, with User(0) as host and User(1) as client 1. That roster alone does not tell
// the machine its own ID; tests that need it deliver the host's ID message first.
class PlayerManagerClientTest : public RosterTest
{
protected:
    void SetUp() override
    {
        RosterTest::SetUp();
        lobby->host = false;
        connections->local = User(5);
        connections->names[User(1).GetSteamID()] = "Name";
        clients = std::make_shared<ClientManagerClient>(lobby, connections, dispatcher, logger, 4, clock);
        messages = std::make_shared<HostMessageHandler>(clients, dispatcher, logger);
        players = std::make_shared<PlayerManagerClient>(lobby, connections, clients, messages, dispatcher, logger,
                                                        PlayerLimits{2, 4});
        host = clients->GetConnectionID(HostClientID);
        Deliver(NetEvent::CreateBlobDataUpdated(host, zarn::ClientRosterBlobID,
                                                RosterBytes({{0, User(0)}, {1, User(1)}, {2, User(5)}})));
        Dispatch();
    }
    void TearDown() override
    {
        players.reset();
        messages.reset();
        clients.reset();
        RosterTest::TearDown();
    }
    // The sender is a parameter because a player roster counts only when it comes from the host's
    // connection.
    void Roster(const std::vector<uint8_t>& bytes, ConnectionID from)
    {
        Deliver(NetEvent::CreateBlobDataUpdated(from, zarn::PlayerRosterBlobID, bytes));
    }

    std::shared_ptr<ClientManagerClient> clients;
    std::shared_ptr<HostMessageHandler> messages;
    std::shared_ptr<PlayerManagerClient> players;
    ConnectionID host = InvalidConnectionID;
};

TEST_F(PlayerManagerClientTest, RequestsWaitForTheIdAndGoToTheHost)
{
    players->AddLocalPlayer(5);
    EXPECT_TRUE(connections->reliable.empty());
    EXPECT_GT(logger->Count("[zarn_net] Cannot send add-player request when not fully connected.\n"), 0u);
    // Two bits of message type, 0, then eight bits of client ID, 2: 00 00000010 fills up to 0x00
    // 0x80.
    Deliver(NetEvent::CreateDataReceived(host, zarn::ClientManagerChannel, "\x00\x80", 2));
    ASSERT_EQ(clients->GetLocalClientID(), 2);

    players->AddLocalPlayer(5);
    // No slot is filled here, yet the request is sent: whether player 1 exists and belongs to this
    // machine is for the host to judge.
    players->ChangePlayerInputID(1, 6);
    players->RemoveLocalPlayer(6);
    // Exactly the three requests made since the ID arrived. The earlier one was dropped, not kept
    // for later.
    ASSERT_EQ(connections->reliable.size(), 3u);
    EXPECT_EQ(connections->reliable[0].connection, host);
    EXPECT_EQ(connections->reliable[0].channel, zarn::PlayerRequestChannel);
    // Two zero bits for the type and 32 bits for input 5 make 34 bits. The last two bits of the 5,
    // 01, spill into the fifth byte as 0x40.
    EXPECT_EQ(connections->reliable[0].bytes, Bytes({0x00, 0x00, 0x00, 0x01, 0x40}));
    zarn::PlayerRequest request;
    ASSERT_TRUE(zarn::ReadPlayerRequest(connections->reliable[1].bytes, request));
    EXPECT_EQ(request.type, PlayerRequestType_ChangePlayerInputID);
    EXPECT_EQ(request.player, 1);
    EXPECT_EQ(request.input, 6);
    EXPECT_GT(logger->Count("[zarn_net] Sending Remove Player Request\n"), 0u);
}

TEST_F(PlayerManagerClientTest, TheHostsRosterFillsChangesAndEmptiesSlots)
{
    Deliver(NetEvent::CreateDataReceived(host, zarn::ClientManagerChannel, "\x00\x80", 2));
    // Data for slot 1 before the roster fills it is dropped, and asked for again.
    const ConnectionID one = clients->GetConnectionID(1);
    Deliver(NetEvent::CreateBlobDataUpdated(one, BlobID(uint16_t(zarn::PlayerDataBlobIDFirst + 1)), {4}));
    EXPECT_TRUE(OfType(Dispatch(), NetEventType_PlayerDataUpdated).empty());

    const std::vector<uint8_t> roster = PlayerRosterBytes({Slot(2, 0, 1), Slot(1, 3, 1), PlayerSlot(), Slot(1, 4, 2)});
    Roster(roster, one);
    // The same bytes from client 1 fill nothing.
    EXPECT_EQ(players->GetNumPlayers(), 0);
    Roster(roster, host);
    EXPECT_EQ(players->GetNumPlayers(), 3);
    EXPECT_TRUE(players->IsLocalPlayer(0));
    // Slot 0 belongs to client 2, this machine, so the manager creates the blob for its data. For
    // the players of others it asks their machines instead.
    EXPECT_EQ(connections->blobs.at(zarn::PlayerDataBlobIDFirst), "Player 0");
    std::string name;
    ASSERT_TRUE(players->GetPlayerName(3, name));
    EXPECT_EQ(name, "Name (2)");
    ASSERT_FALSE(connections->blobRequests.empty());
    EXPECT_EQ(connections->blobRequests.back().connection, one);
    EXPECT_EQ(connections->blobRequests.back().first, zarn::PlayerDataBlobIDFirst + 3);
    Dispatch();

    // Slot 3 now another machine's player, slot 1's input changed, slot 0 gone.
    Roster(PlayerRosterBytes({PlayerSlot(), Slot(1, 9, 1), PlayerSlot(), Slot(0, 4, 1)}), host);
    const std::vector<NetEvent> events = Dispatch();
    std::vector<std::pair<uint32_t, PlayerID>> order;
    // Relies on the input change having a value between PlayerAdded and PlayerRemoved.
    for (const NetEvent& event : events)
        if (event.mType >= NetEventType_PlayerAdded && event.mType <= NetEventType_PlayerRemoved)
            order.emplace_back(event.mType, event.mPlayerID);
    // Slots are handled in ascending order. Slot 3 keeps input 4 but moves from client 1 to client
    // 0, which counts as a removal followed by an addition, not as a change.
    EXPECT_EQ(order, (std::vector<std::pair<uint32_t, PlayerID>>{{NetEventType_PlayerRemoved, 0},
                                                                  {NetEventType_PlayerInputIDChanged, 1},
                                                                  {NetEventType_PlayerRemoved, 3},
                                                                  {NetEventType_PlayerAdded, 3}}));
    EXPECT_FALSE(connections->blobs.contains(zarn::PlayerDataBlobIDFirst));
}

TEST_F(PlayerManagerClientTest, ARosterCutShortKeepsTheSlotsAlreadyRead)
{
    std::vector<uint8_t> roster = PlayerRosterBytes({Slot(1, 3, 1), Slot(1, 4, 2), PlayerSlot(), PlayerSlot()});
    // The whole roster is 8 + 49 + 49 + 2 = 108 bits, or 14 bytes. The 88 bits left cover slot 0,
    // which ends at bit 57, but slot 1's input would need bits up to 98.
    roster.resize(roster.size() - 3);
    Roster(roster, host);
    EXPECT_EQ(players->GetNumPlayers(), 1);
    EXPECT_GT(logger->Count("[zarn_net] Error Reading player 1 InputID.\n"), 0u);
    // More slots than the bytes can hold is no roster.
    Roster(Bytes({0xFF, 0x00}), host);
    EXPECT_EQ(players->GetNumPlayers(), 1);
}

} // namespace
