// Host messages: who hears a join, a leave, a kick or a feedback request, and what a machine makes of the
// bytes on channel 57.

#include "zarn_net/clients/client_messages.h"
#include "zarn_net/clients/tests/roster_fakes.h"

#include <gtest/gtest.h>

namespace
{
using namespace rosterfakes;

// Covers the hosting side. FakeLobby answers as the host unless told otherwise, and
// FakeConnections has User(0) as its local endpoint, so a member at User(0) is this machine
// itself.
class HostMessageHostTest : public RosterTest
{
protected:
    void SetUp() override
    {
        RosterTest::SetUp();
        clients = std::make_shared<ClientManagerHost>(lobby, connections, dispatcher, logger, 4, clock);
        messages = std::make_shared<HostMessageHandler>(clients, dispatcher, logger);
    }
    void TearDown() override
    {
        // Both go before the base TearDown, which shuts the Steam layer down, and in the reverse
        // order of their construction.
        messages.reset();
        clients.reset();
        RosterTest::TearDown();
    }
    void JoinAll(uint64_t count)
    {
        // User(0) comes first, so JoinAll(3) makes the host client 0 and two remote machines
        // clients 1 and 2.
        for (uint64_t user = 0; user < count; ++user)
            Deliver(NetEvent::CreateLobbyMemberConnected(User(user)));
        // The result is dropped on purpose: it empties the recorder, so a test's next Dispatch
        // returns only what its own call caused.
        Dispatch();
    }

    std::shared_ptr<ClientManagerHost> clients;
    std::shared_ptr<HostMessageHandler> messages;
};

TEST_F(HostMessageHostTest, TheExcludedClientHearsNothingAndTheHostPostsToItself)
{
    JoinAll(3);
    // Player 3 joined and client 2 is left out. Of clients 0, 1 and 2 that leaves one send, to
    // client 1, while client 0 is this machine and gets an event instead.
    messages->SendPlayerJoined(3, 2);
    ASSERT_EQ(connections->reliable.size(), 1u);
    EXPECT_EQ(connections->reliable[0].connection, clients->GetConnectionID(1));
    EXPECT_EQ(connections->reliable[0].channel, zarn::HostMessageChannel);
    // The bytes read as a two-bit code and an eight-bit player id, high bit first: code 0 and
    // player 3 are 00 00000011, filled up with zeros to 0x00 0xC0.
    EXPECT_EQ(connections->reliable[0].bytes, Bytes({0x00, 0xC0}));
    std::vector<NetEvent> posted = OfType(Dispatch(), NetEventType_HostMessage);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].mHostMessage, HostMessageCode_PlayerJoined);
    EXPECT_EQ(posted[0].mPlayerID, 3);

    // The recorder only grows, so it is cleared for the counts and indices below to cover the kick
    // alone.
    connections->reliable.clear();
    // Leaving out the host itself turns the picture round: both remote clients are sent the kick,
    // and no event is posted here.
    messages->SendPlayerKicked(1, HostClientID);
    ASSERT_EQ(connections->reliable.size(), 2u);
    // Code 2 and player 1: 10 00000001 becomes 0x80 0x40.
    EXPECT_EQ(connections->reliable[1].bytes, Bytes({0x80, 0x40}));
    EXPECT_TRUE(OfType(Dispatch(), NetEventType_HostMessage).empty());
}

TEST_F(HostMessageHostTest, FeedbackIsAskedOfEveryMachineTheHostIncluded)
{
    JoinAll(1);
    messages->RequestFeedbackForAllClients();
    // With the host as the only client there is nobody to send to, yet the host still asks itself
    // through an event.
    EXPECT_TRUE(connections->reliable.empty());
    std::vector<NetEvent> posted = OfType(Dispatch(), NetEventType_HostMessage);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].mHostMessage, HostMessageCode_FeedbackRequest);
    EXPECT_EQ(posted[0].mPlayerID, InvalidPlayerID);

    // User(0) is announced a second time here. Two sends below, not three, show that only the two
    // new members became remote clients.
    JoinAll(3);
    messages->RequestFeedbackForAllClients();
    ASSERT_EQ(connections->reliable.size(), 2u);
    // Code 3 fills the top two bits and no player id follows, so a single byte is the whole
    // message.
    EXPECT_EQ(connections->reliable[0].bytes, Bytes({0xC0}));
}

class HostMessageClientTest : public RosterTest
{
protected:
    void SetUp() override
    {
        RosterTest::SetUp();
        // The role and the local endpoint are set before the manager is built: the first test asks
        // for the host's connection without delivering any event, so the manager already has it by
        // then.
        lobby->host = false;
        connections->local = User(5);
        clients = std::make_shared<ClientManagerClient>(lobby, connections, dispatcher, logger, 4, clock);
        messages = std::make_shared<HostMessageHandler>(clients, dispatcher, logger);
    }
    void TearDown() override
    {
        messages.reset();
        clients.reset();
        RosterTest::TearDown();
    }

    std::shared_ptr<ClientManagerClient> clients;
    std::shared_ptr<HostMessageHandler> messages;
};

TEST_F(HostMessageClientTest, OnlyTheHostsMessagesBecomeEvents)
{
    const ConnectionID host = clients->GetConnectionID(HostClientID);
    Deliver(NetEvent::CreateDataReceived(host, zarn::HostMessageChannel, "\xC0", 1));
    std::vector<NetEvent> events = Dispatch();
    ASSERT_EQ(OfType(events, NetEventType_HostMessage).size(), 1u);
    EXPECT_EQ(OfType(events, NetEventType_HostMessage)[0].mHostMessage, HostMessageCode_FeedbackRequest);
    EXPECT_EQ(OfType(events, NetEventType_HostMessage)[0].mPlayerID, InvalidPlayerID);
    // A message from the host is consumed on the way, so the recorder at the end of the dispatch
    // sees the host message but not the data that carried it.
    EXPECT_TRUE(OfType(events, NetEventType_DataReceived).empty());

    // Cut short: consumed, nothing posted.
    Deliver(NetEvent::CreateDataReceived(host, zarn::HostMessageChannel, "\x00", 1));
    events = Dispatch();
    // Code 0 needs a player id, and after the two code bits the single byte has only six of its
    // eight bits left.
    EXPECT_TRUE(OfType(events, NetEventType_HostMessage).empty());
    EXPECT_TRUE(OfType(events, NetEventType_DataReceived).empty());

    // Another machine's data on the channel is the game's.
    Deliver(NetEvent::CreateBlobDataUpdated(host, zarn::ClientRosterBlobID, RosterBytes({{0, User(0)}, {1, User(1)}})));
    // The roster has to be delivered first, since it is what places client 1 at User(1) and gives
    // that id a connection to ask for.
    Deliver(NetEvent::CreateDataReceived(clients->GetConnectionID(1), zarn::HostMessageChannel, "\xC0", 1));
    events = Dispatch();
    EXPECT_TRUE(OfType(events, NetEventType_HostMessage).empty());
    ASSERT_EQ(OfType(events, NetEventType_DataReceived).size(), 1u);
    // The event was made from a connection alone, so the client id found on it was filled in
    // during the dispatch.
    EXPECT_EQ(OfType(events, NetEventType_DataReceived)[0].mClientID, 1);
}

TEST_F(HostMessageClientTest, AClientSendsNoHostMessages)
{
    // InvalidClientID leaves nobody out, so the silence below comes from the machine's role and
    // not from an exclusion.
    messages->SendPlayerJoined(0, InvalidClientID);
    messages->RequestFeedbackForAllClients();
    EXPECT_TRUE(connections->reliable.empty());
    EXPECT_TRUE(OfType(Dispatch(), NetEventType_HostMessage).empty());
}

} // namespace
