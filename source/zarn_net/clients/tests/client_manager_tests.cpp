// The client roster on the host and on a client: ids as members join and leave, the id message, the roster
// blob and what a client takes of it, the link row, and the sender's id on the events of its connection.

#include "zarn_net/clients/client_messages.h"
#include "zarn_net/clients/tests/roster_fakes.h"

#include <gtest/gtest.h>

namespace
{
using namespace rosterfakes;

// Keeps the manager's record order instead of sorting, so the expectations below also fix where a
// record sits after a removal.
std::vector<ClientID> IdsOf(const ClientManager& clients)
{
    std::vector<ClientID> ids;
    clients.GetClientIDs(ids);
    return ids;
}

// The host's side, for a game of four machines. User 0 stands for the host itself, and tests bring
// members in and out through the lobby's events.
class ClientManagerHostTest : public RosterTest
{
protected:
    void SetUp() override
    {
        RosterTest::SetUp();
        clients = std::make_shared<ClientManagerHost>(lobby, connections, dispatcher, logger, 4, clock);
    }
    void TearDown() override
    {
        // The manager has to go before the base tears down, because its destruction still destroys
        // blobs through the connections.
        clients.reset();
        RosterTest::TearDown();
    }
    void Join(uint64_t user) { Deliver(NetEvent::CreateLobbyMemberConnected(User(user))); }
    void Leave(uint64_t user) { Deliver(NetEvent::CreateLobbyMemberDisconnected(User(user))); }

    std::shared_ptr<ClientManagerHost> clients;
};

TEST_F(ClientManagerHostTest, MembersAreNumberedAsTheyJoinAndAFreedIdIsHandedOutAgain)
{
    Join(0);
    Join(1);
    Join(2);
    EXPECT_EQ(IdsOf(*clients), (std::vector<ClientID>{0, 1, 2}));
    EXPECT_TRUE(clients->FindClient(0)->isLocal);
    // The host needs no connection to itself, so connection ids start with the second member:
    // client 1 has connection 0 and client 2 has connection 1.
    EXPECT_EQ(clients->GetConnectionID(0), InvalidConnectionID);
    EXPECT_EQ(clients->GetConnectionID(1), 0);
    EXPECT_EQ(clients->GetConnectionID(2), 1);
    EXPECT_EQ(OfType(Dispatch(), NetEventType_ClientAdded).size(), 3u);

    // The records go from 0, 1, 2 to 0, 2, and user 3 then takes the free id 1 at the end. Order
    // in the list and order of ids therefore differ from here on.
    Leave(1);
    EXPECT_EQ(connections->disconnects, (std::vector<ConnectionID>{0}));
    Join(3);
    // The last record took the freed place.
    EXPECT_EQ(IdsOf(*clients), (std::vector<ClientID>{0, 2, 1}));
    EXPECT_EQ(clients->GetClientIDFromEndpoint(User(3)), 1);
    const std::vector<NetEvent> events = Dispatch();
    ASSERT_EQ(OfType(events, NetEventType_ClientRemoved).size(), 1u);
    EXPECT_EQ(OfType(events, NetEventType_ClientRemoved)[0].mClientID, 1);

    // The roster is published by Update, not by each change: four joins and one leave before this
    // call result in a single blob.
    clients->Update();
    std::vector<zarn::ClientRosterEntry> roster;
    ASSERT_TRUE(zarn::ReadClientRoster(connections->LastBlobData(zarn::ClientRosterBlobID), 4, roster));
    ASSERT_EQ(roster.size(), 3u);
    // The roster lists the clients in record order, so the reused id 1 comes last.
    EXPECT_EQ(roster[0].clientID, 0);
    EXPECT_EQ(roster[1].clientID, 2);
    EXPECT_EQ(roster[2].clientID, 1);
    EXPECT_EQ(roster[2].endpoint, User(3));
    // Only a change sends the roster again.
    clients->Update();
    EXPECT_EQ(connections->blobData[zarn::ClientRosterBlobID].size(), 1u);
}

TEST_F(ClientManagerHostTest, AMemberWhenEveryIdIsTakenGets255)
{
    Join(0);
    // Together with user 0 these members take the 255 ids from 0 to 254. The value 255 marks an
    // invalid id and is not handed out.
    for (uint64_t user = 1; user <= 254; ++user)
        Join(user);
    // A user number outside the loop's range, so that this is a new member and not a repeated one.
    Join(1000);
    EXPECT_EQ(clients->GetClientIDFromEndpoint(User(1000)), InvalidClientID);
}

TEST_F(ClientManagerHostTest, EachNewConnectionIsToldItsIdOnce)
{
    Join(0);
    Join(1);
    Join(2);
    const ConnectionID b = clients->GetConnectionID(2);
    Deliver(NetEvent::CreateConnected(b, User(2)));
    // The repeated event must not produce a second id message; the count below covers both
    // deliveries.
    Deliver(NetEvent::CreateConnected(b, User(2)));
    ASSERT_EQ(connections->reliable.size(), 1u);
    EXPECT_EQ(connections->reliable[0].connection, b);
    EXPECT_EQ(connections->reliable[0].channel, zarn::ClientManagerChannel);
    // Type 0 in two bits and id 2 in eight are 00 00000010, padded with zeros to 00 80.
    EXPECT_EQ(connections->reliable[0].bytes, Bytes({0x00, 0x80}));
    EXPECT_GT(logger->Count("[zarn_net] Sending Assigned Client ID 2\n"), 0u);

    P2PLinkInfo link;
    // The Connected event alone marks the link in the host's row; no Update is needed.
    EXPECT_TRUE(clients->GetP2PMeshInfo().GetLink(0, 2, link));
    Deliver(NetEvent::CreateDisconnected(b, User(2)));
    EXPECT_FALSE(clients->GetP2PMeshInfo().GetLink(0, 2, link));
    EXPECT_EQ(clients->GetConnectionID(2), InvalidConnectionID);
    // The host waits for the client to connect again.
    clients->Update();
    // The two are the first attempts for users 1 and 2. A third would mean that the host had tried
    // to reconnect, which is the client manager's part.
    EXPECT_EQ(connections->connects.size(), 2u);
}

TEST_F(ClientManagerHostTest, TimeoutsStayWithTheHostAndOtherErrorsPass)
{
    Join(0);
    // Only the host itself has joined, so no client owns connection 0. The timeout is held back
    // all the same.
    Deliver(NetEvent::CreateError(NetworkError_ConnectionTimeout, 0));
    Deliver(NetEvent::CreateError(NetworkError_LobbyError));
    const std::vector<NetEvent> errors = OfType(Dispatch(), NetEventType_Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].mErrorCode, NetworkError_LobbyError);
}

TEST_F(ClientManagerHostTest, KickingBansThroughTheLobbyAndEndsTheConnectionAtOnce)
{
    Join(0);
    Join(1);
    Join(2);
    // Client 1 already has a connection id here, but its Connected event has not come, so the kick
    // does nothing.
    clients->KickClient(1);
    EXPECT_TRUE(lobby->kicked.empty()) << "not connected yet";
    Deliver(NetEvent::CreateConnected(clients->GetConnectionID(1), User(1)));
    // Neither the host itself nor an id without a record can be kicked. The lists below would show
    // an extra entry if one of these two calls had an effect.
    clients->KickClient(0);
    clients->KickClient(7);
    clients->KickClient(1);
    EXPECT_EQ(lobby->kicked, (std::vector<IPEndpoint>{User(1)}));
    // Connection 0 belongs to client 1. It is ended with DisconnectNow, not with the Disconnect
    // used when a member leaves.
    EXPECT_EQ(connections->disconnectsNow, (std::vector<ConnectionID>{0}));
}

TEST_F(ClientManagerHostTest, EventsOfAConnectionCarryItsClientAndStrangersBlobsStop)
{
    Join(0);
    Join(1);
    // Connection 0 is client 1's and connection 9 is nobody's. Plain data passes in both cases,
    // the stranger's with an invalid client id, while a stranger's blob updates and blob
    // statistics are held back.
    Deliver(NetEvent::CreateDataReceived(0, 40, "x", 1));
    Deliver(NetEvent::CreateDataReceived(9, 40, "x", 1));
    Deliver(NetEvent::CreateBlobDataUpdated(9, BlobID(500), {1}));
    Deliver(NetEvent::CreateBlobStats(9, BlobID(500), {}));
    Deliver(NetEvent::CreateBlobDataUpdated(0, BlobID(500), {2}));
    // Kept for all the checks below, because another Dispatch would not return these events again.
    const std::vector<NetEvent> events = Dispatch();
    const std::vector<NetEvent> data = OfType(events, NetEventType_DataReceived);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].mClientID, 1);
    EXPECT_EQ(data[1].mClientID, InvalidClientID);
    const std::vector<NetEvent> blobs = OfType(events, NetEventType_BlobDataUpdated);
    ASSERT_EQ(blobs.size(), 1u);
    EXPECT_EQ(blobs[0].mClientID, 1);
    EXPECT_TRUE(OfType(events, NetEventType_BlobStats).empty());
}

TEST_F(ClientManagerHostTest, ClientDataThatCameBeforeTheRecordIsAskedForAgain)
{
    Join(0);
    // No client has connection 0 until user 1 joins, so this data cannot be assigned and is
    // dropped.
    Deliver(NetEvent::CreateBlobDataUpdated(0, zarn::ClientDataBlobID, {7, 7}));
    EXPECT_TRUE(OfType(Dispatch(), NetEventType_ClientDataUpdated).empty());
    Join(1);
    // Both requests come from user 1's join: one for its client data and one for its link row. The
    // host's own join asks for nothing.
    ASSERT_EQ(connections->blobRequests.size(), 2u);
    EXPECT_EQ(connections->blobRequests[0].first, zarn::ClientDataBlobID);
    EXPECT_EQ(connections->blobRequests[0].last, zarn::ClientDataBlobID);
    EXPECT_EQ(connections->blobRequests[1].first, zarn::P2PMeshInfoBlobID);
    // The blob manager posts it again.
    Deliver(NetEvent::CreateBlobDataUpdated(0, zarn::ClientDataBlobID, {7, 7}));
    const std::vector<NetEvent> updates = OfType(Dispatch(), NetEventType_ClientDataUpdated);
    ASSERT_EQ(updates.size(), 1u);
    // The raw blob event names a connection; the event made from it names the client, and the
    // bytes are also kept in the client's record.
    EXPECT_EQ(updates[0].mClientID, 1);
    EXPECT_EQ(updates[0].mData, Bytes({7, 7}));
    EXPECT_EQ(clients->FindClient(1)->clientData, Bytes({7, 7}));
}

TEST_F(ClientManagerHostTest, OwnClientDataIsSetOnlyWhenItChanges)
{
    // This value is not published later either: after the join the blob's history starts with {1,
    // 2}.
    clients->SetLocalClientData({1}, nullptr);
    EXPECT_TRUE(connections->blobData[zarn::ClientDataBlobID].empty()) << "no record of its own yet";
    Join(0);
    clients->SetLocalClientData({1, 2}, nullptr);
    // Equal to the value just set, so it must leave no second entry in the history.
    clients->SetLocalClientData({1, 2}, nullptr);
    clients->SetLocalClientData({3}, nullptr);
    EXPECT_EQ(connections->blobData[zarn::ClientDataBlobID],
              (std::vector<std::vector<uint8_t>>{{1, 2}, {3}}));
}

TEST_F(ClientManagerHostTest, DisplayNamesNumberTheSecondAndLaterPlayers)
{
    Join(0);
    Join(1);
    // Only user 1 gets a name. The lookup for client 0 fails and must leave the caller's string as
    // it was.
    connections->names[User(1).GetSteamID()] = "Name";
    std::string name = "untouched";
    EXPECT_FALSE(clients->GetClientDisplayName(0, 1, name));
    EXPECT_EQ(name, "untouched");
    ASSERT_TRUE(clients->GetClientDisplayName(1, 1, name));
    EXPECT_EQ(name, "Name");
    // The second argument is the player's number on that machine. The first player has the plain
    // name, and a suffix starts with number 2.
    ASSERT_TRUE(clients->GetClientDisplayName(1, 2, name));
    EXPECT_EQ(name, "Name (2)");
    ASSERT_TRUE(clients->GetClientDisplayName(1, 3, name));
    EXPECT_EQ(name, "Name (3)");
}

TEST_F(ClientManagerHostTest, TheLinkRowIsMeasuredAndPublishedOnceASecond)
{
    Join(0);
    Join(1);
    // The link has to exist before the measurement, since only a linked cell takes figures.
    Deliver(NetEvent::CreateConnected(0, User(1)));
    ConnectionStats stats;
    // The figures are cut, not rounded: 12.7 becomes 12, 0.0505 seconds become 50 milliseconds and
    // 2.9 becomes 2.
    stats.sendRate = 12.7f;
    stats.roundTripTime = 0.0505f;
    stats.packetLoss = 2.9f;
    connections->stats[0] = stats;
    clients->Update();
    EXPECT_TRUE(connections->blobData[zarn::P2PMeshInfoBlobID].empty());
    // Just over a second makes the row due. The half second after it is too short for another, so
    // three updates give one blob.
    clock.Advance(1.01);
    clients->Update();
    clock.Advance(0.5);
    clients->Update();
    ASSERT_EQ(connections->blobData[zarn::P2PMeshInfoBlobID].size(), 1u);
    P2PLinkInfo link;
    ASSERT_TRUE(clients->GetP2PMeshInfo().GetLink(0, 1, link));
    EXPECT_EQ(link, (P2PLinkInfo{true, 12, 50, 2}));
    P2PMeshInfo copy(4);
    ASSERT_TRUE(copy.ReadRow(0, connections->LastBlobData(zarn::P2PMeshInfoBlobID)));
    // The whole matrices can be compared because only row 0 has a link, and its figures are small
    // enough to pass the wire's limits unchanged.
    EXPECT_EQ(copy, clients->GetP2PMeshInfo());
}

TEST_F(ClientManagerHostTest, BlobsAreMadeAndDestroyedWithTheManager)
{
    EXPECT_EQ(connections->blobs.at(zarn::ClientDataBlobID), "ClientData");
    EXPECT_EQ(connections->blobs.at(zarn::P2PMeshInfoBlobID), "P2PMeshInfo");
    EXPECT_EQ(connections->blobs.at(zarn::ClientRosterBlobID), "ClientManager");
    // Destroying the manager is all it takes to destroy the three blobs.
    clients.reset();
    EXPECT_TRUE(connections->blobs.empty());
}

// A client's side: the lobby names user 0 as the host and this machine is user 5. Rosters are
// delivered as if they came over the connection to the host.
class ClientManagerClientTest : public RosterTest
{
protected:
    void SetUp() override
    {
        RosterTest::SetUp();
        lobby->host = false;
        // Set before the manager is made, because its construction already connects to this
        // endpoint.
        lobby->hostEndpoint = User(0);
        connections->local = User(5);
        clients = std::make_shared<ClientManagerClient>(lobby, connections, dispatcher, logger, 4, clock);
        // Read once, so that tests can still name the connection after the manager has dropped it.
        hostConnection = clients->GetConnectionID(0);
    }
    void TearDown() override
    {
        clients.reset();
        RosterTest::TearDown();
    }
    void FromHost(std::vector<uint8_t> roster)
    {
        Deliver(NetEvent::CreateBlobDataUpdated(hostConnection, zarn::ClientRosterBlobID, std::move(roster)));
    }

    std::shared_ptr<ClientManagerClient> clients;
    ConnectionID hostConnection = InvalidConnectionID;
};

TEST_F(ClientManagerClientTest, TheHostIsConnectedFirstAndTheIdComesOnlyFromIt)
{
    EXPECT_EQ(IdsOf(*clients), (std::vector<ClientID>{0}));
    EXPECT_EQ(connections->connects, (std::vector<IPEndpoint>{User(0)}));
    EXPECT_EQ(clients->GetLocalClientID(), InvalidClientID);

    // These bytes would assign id 3, but connection 7 is not the host's. The length is passed
    // separately because the data contains a zero byte.
    Deliver(NetEvent::CreateDataReceived(7, zarn::ClientManagerChannel, "\x00\xC0", 2));
    EXPECT_EQ(clients->GetLocalClientID(), InvalidClientID);
    EXPECT_GT(logger->Count("[zarn_net] Getting Client data from invalid connection!\n"), 0u);
    // One byte leaves six bits after the type, too few for an id. The next message is long enough
    // but has type 1, so neither changes the own id.
    Deliver(NetEvent::CreateDataReceived(hostConnection, zarn::ClientManagerChannel, "\x00", 1));
    Deliver(NetEvent::CreateDataReceived(hostConnection, zarn::ClientManagerChannel, "\x40\xC0", 2));
    EXPECT_EQ(clients->GetLocalClientID(), InvalidClientID);

    Deliver(NetEvent::CreateConnected(hostConnection, User(0)));
    Deliver(NetEvent::CreateDataReceived(hostConnection, zarn::ClientManagerChannel, "\x00\xC0", 2));
    EXPECT_EQ(clients->GetLocalClientID(), 3);
    EXPECT_GT(logger->Count("[zarn_net] ReceiveAssignedClientID: I am ClientID 3\n"), 0u);
    P2PLinkInfo link;
    // The host was connected before the own id was known, yet the link is found in row 3, the row
    // of the id just learned.
    EXPECT_TRUE(clients->GetP2PMeshInfo().GetLink(3, 0, link));
    // None of it reaches the game.
    EXPECT_TRUE(OfType(Dispatch(), NetEventType_DataReceived).empty());
}

TEST_F(ClientManagerClientTest, TheRosterAddsConnectsAndRemovesAndOnlyTheHostsCounts)
{
    const std::vector<uint8_t> roster = RosterBytes({{0, User(9)}, {3, User(5)}, {1, User(1)}, {2, User(2)}});
    // The same bytes are ignored from connection 7 and taken from the host below, so the sender
    // alone decides.
    Deliver(NetEvent::CreateBlobDataUpdated(7, zarn::ClientRosterBlobID, roster));
    EXPECT_EQ(IdsOf(*clients), (std::vector<ClientID>{0}));

    FromHost(roster);
    EXPECT_EQ(IdsOf(*clients), (std::vector<ClientID>{0, 3, 1, 2}));
    // Id 0 is where the lobby says the host is.
    EXPECT_EQ(clients->GetClientEndpoint(0), User(0));
    EXPECT_TRUE(clients->FindClient(3)->isLocal);
    // Id 3 is this machine, so it gets a record but no connection. The host, client 1 and client 2
    // have connections 0, 1 and 2, the numbers used below.
    EXPECT_EQ(clients->GetConnectionID(3), InvalidConnectionID);
    EXPECT_EQ(connections->connects, (std::vector<IPEndpoint>{User(0), User(1), User(2)}));

    // Cut after its second entry: the first two are there already, nobody goes.
    std::vector<uint8_t> cut = RosterBytes({{0, User(0)}, {3, User(5)}, {1, User(1)}});
    // Client 2 is missing from this roster as well and still stays: only a roster read to its end
    // can remove clients.
    cut.resize(cut.size() - 3);
    FromHost(cut);
    EXPECT_EQ(IdsOf(*clients).size(), 4u);

    FromHost(RosterBytes({{0, User(0)}, {3, User(5)}, {1, User(1)}}));
    EXPECT_EQ(IdsOf(*clients), (std::vector<ClientID>{0, 3, 1}));
    // A client missing from a whole roster is cut off with DisconnectNow. The changed endpoint
    // below ends the old connection with Disconnect.
    EXPECT_EQ(connections->disconnectsNow, (std::vector<ConnectionID>{2}));

    // An id at another endpoint is another machine.
    FromHost(RosterBytes({{0, User(0)}, {3, User(5)}, {1, User(4)}}));
    EXPECT_EQ(clients->GetClientEndpoint(1), User(4));
    EXPECT_EQ(connections->disconnects, (std::vector<ConnectionID>{1}));
}

TEST_F(ClientManagerClientTest, RosterEntriesThatNoHostWritesAreNotTaken)
{
    // An endpoint that is not a Steam id. The roster reader passes over such an entry without
    // refusing the rest.
    IPEndpoint text;
    ASSERT_TRUE(IPEndpoint::FromString("str:abc", text));
    // The second entry for id 1 loses to the first, and 255 is not a usable id. The count of 4 is
    // still within the limit.
    FromHost(RosterBytes({{0, User(0)}, {1, User(1)}, {1, User(2)}, {255, User(3)}}));
    EXPECT_EQ(IdsOf(*clients), (std::vector<ClientID>{0, 1}));
    EXPECT_EQ(clients->GetClientEndpoint(1), User(1));
    FromHost(RosterBytes({{0, User(0)}, {1, User(1)}, {2, text}}));
    EXPECT_EQ(IdsOf(*clients), (std::vector<ClientID>{0, 1}));

    // Five machines, or a count the bytes cannot hold, is no roster at all.
    FromHost(RosterBytes({{0, User(0)}, {2, User(2)}, {3, User(3)}, {4, User(4)}, {5, User(6)}}));
    // Client 1 is not in the refused roster and yet remains, since a refusal over the count
    // neither adds nor removes.
    EXPECT_EQ(IdsOf(*clients), (std::vector<ClientID>{0, 1}));
    // A count of 4 with two bytes after it, where at least eight would be needed.
    FromHost(Bytes({0x04, 0x00, 0x00}));
    EXPECT_EQ(IdsOf(*clients), (std::vector<ClientID>{0, 1}));

    // Rosters cut short add what fits among the game's four machines, and no more.
    std::vector<uint8_t> cut = RosterBytes({{3, User(3)}, {4, User(4)}, {6, User(6)}});
    // Ids 3 and 4 are still complete and bring the list to four machines; id 6 is cut and lost.
    cut.resize(cut.size() - 2);
    FromHost(cut);
    EXPECT_EQ(IdsOf(*clients), (std::vector<ClientID>{0, 1, 3, 4}));
    cut = RosterBytes({{7, User(7)}, {8, User(8)}, {9, User(9)}});
    cut.resize(cut.size() - 2);
    FromHost(cut);
    // Ids 7 and 8 were decoded, but all four places are taken, and a roster cut short removes
    // nobody to make room.
    EXPECT_EQ(IdsOf(*clients), (std::vector<ClientID>{0, 1, 3, 4}));
    // A whole roster makes room first.
    FromHost(RosterBytes({{0, User(0)}, {7, User(7)}}));
    // Clients 1, 3 and 4 go before 7 is added; in the other order 7 would find no place.
    EXPECT_EQ(IdsOf(*clients), (std::vector<ClientID>{0, 7}));
}

TEST_F(ClientManagerClientTest, LosingTheHostLeavesTheLobby)
{
    // Connection 9 is not the host's, so its timeout neither leaves the lobby nor reaches the
    // game.
    Deliver(NetEvent::CreateError(NetworkError_ConnectionTimeout, 9));
    EXPECT_EQ(lobby->leaves, 0);
    EXPECT_TRUE(OfType(Dispatch(), NetEventType_Error).empty());

    Deliver(NetEvent::CreateError(NetworkError_ConnectionTimeout, hostConnection));
    EXPECT_EQ(lobby->leaves, 1);
    std::vector<NetEvent> errors = OfType(Dispatch(), NetEventType_Error);
    ASSERT_EQ(errors.size(), 1u);
    // For the host's connection the timeout itself is passed on, after the lobby has been left.
    EXPECT_EQ(errors[0].mErrorCode, NetworkError_ConnectionTimeout);

    Deliver(NetEvent::CreateConnected(hostConnection, User(0)));
    Deliver(NetEvent::CreateDisconnected(hostConnection, User(0)));
    // The count includes the timeout above, so this is one more leave.
    EXPECT_EQ(lobby->leaves, 2);
    dispatcher->Dispatch();
    errors = OfType(Dispatch(), NetEventType_Error);
    ASSERT_EQ(errors.size(), 1u);
    // The delivered event was a disconnect; this error is the manager's own answer to it.
    EXPECT_EQ(errors[0].mErrorCode, NetworkError_DisconnectedFromHost);
}

TEST_F(ClientManagerClientTest, ALostClientIsConnectedToAgainOnTheNextUpdate)
{
    FromHost(RosterBytes({{0, User(0)}, {1, User(1)}, {2, User(5)}}));
    const ConnectionID first = clients->GetConnectionID(1);
    Deliver(NetEvent::CreateConnected(first, User(1)));
    // The connection is lost after it worked. Unlike the host, a client opens a new one itself,
    // and the new id must differ from the lost one.
    Deliver(NetEvent::CreateDisconnected(first, User(1)));
    clients->Update();
    EXPECT_NE(clients->GetConnectionID(1), InvalidConnectionID);
    EXPECT_NE(clients->GetConnectionID(1), first);
    EXPECT_GT(logger->Count("[zarn_net] Trying to connect to clientID 1 .\n"), 0u);
}

TEST_F(ClientManagerClientTest, NoLinkRowWhileTheOwnIdIs255)
{
    // Well over the one-second interval, so only the unknown own id can hold the row back.
    clock.Advance(5);
    clients->Update();
    EXPECT_TRUE(connections->blobData[zarn::P2PMeshInfoBlobID].empty());
    // Type 0 and id 1 are 00 00000001, padded to 00 40.
    Deliver(NetEvent::CreateDataReceived(hostConnection, zarn::ClientManagerChannel, "\x00\x40", 2));
    // The clock has not moved since the update that published nothing, so that one did not start a
    // new interval.
    clients->Update();
    ASSERT_EQ(connections->blobData[zarn::P2PMeshInfoBlobID].size(), 1u);
    // Three other clients at 24 bits each; the own cell is left out.
    EXPECT_EQ(connections->LastBlobData(zarn::P2PMeshInfoBlobID).size(), 9u);
}

} // namespace
