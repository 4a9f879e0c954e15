// The sole-occupant circles: the host's blob byte for byte, and what a client's scripts hear of it: only from
// the host, only for the client's own room, only once the room has started, each value at half-float
// precision, and nothing of a blob that runs short.

#include "networklib/network_sole_occupants.h"
#include "networklib/tests/net_test_support.h"
#include "networklib/tests/scripted_network_test.h"
#include "support/recording_network_client.h"
#include "zarn_sys/bit_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using SoleOp = zarntest::RecordingNetworkClient::Op;
using SoleCircle = NetworkSoleOccupants::Circle;

// Drives the sole-occupant tracker from both ends of the wire over a recording client. The fixture
// loads a Lua script that queues what its callback hears; EnterRoom then puts the game in room 7
// and starts the simulation's network, after which Tracker() has something to return. The host
// test sets circles through TheNet and compares the published bytes with SoleBlob's. The client
// tests feed such bytes in as events, or straight to ReadCircles, and read the queue back with
// Heard(), which also empties it.
const char* kSoleScripts = R"lua(
heard = {}
function OnSoleOccupantsReceivedOnClient(list)
    local parts = {}
    for _, c in ipairs(list) do parts[#parts + 1] = string.format("%g,%g,%g", c.center.x, c.center.y, c.radius) end
    heard[#heard + 1] = "[" .. table.concat(parts, " ") .. "]"
end
function Heard() local text = table.concat(heard, " ") heard = {} return text end
)lua";

// The bytes the blob's fields make, written field by field.
std::vector<uint8_t> SoleBlob(uint16_t room, uint64_t count, const std::vector<SoleCircle>& circles)
{
    // The count is passed apart from the circles so that a test can write one that does not match
    // them. The room goes high byte first: room 7 with no circles makes 00 07 00.
    return nettest::BytesOf(
        [&](zarn::BitStreamWriter& writer)
        {
            writer.WriteUInt16(room);
            writer.WriteVarUInt(count);
            for (const SoleCircle& circle : circles)
            {
                writer.WriteHalfFloat(circle.centerX);
                writer.WriteHalfFloat(circle.centerY);
                writer.WriteHalfFloat(circle.radius);
            }
        });
}

NetEvent SoleEvent(ClientID sender, std::vector<uint8_t> bytes)
{
    NetEvent event = NetEvent::CreateBlobDataUpdated(1, NetworkSoleOccupants::kBlobID, std::move(bytes));
    // The sender decides whether the list is heard: one from HostClientID is, the same bytes from
    // client 1 are not.
    event.mClientID = sender;
    return event;
}

class SoleOccupantsTest : public nettest::ScriptedNetworkTest
{
protected:
    void SetUp() override
    {
        ScriptedNetworkTest::SetUp();
        ASSERT_TRUE(StartScripts(kSoleScripts));
    }
    // A game in room 7, its simulation's managers made for it.
    void EnterRoom(bool host)
    {
        EnterGame(host);
        // Has to agree with the room in the blobs the tests build: a list for room 6 is dropped
        // here.
        mManager.AdoptRoomSimSeqNr(7);
        mSimulation->StartNetwork();
        ASSERT_NE(Tracker(), nullptr);
    }
    NetworkSoleOccupants* Tracker() const { return mSimulation->GetNetworkSoleOccupants(); }
    // Gives the latest write to the blob, or an empty vector when there was none. A published list
    // has at least three bytes, its room and count, so the two cannot be confused.
    std::vector<uint8_t> LastPublished() const
    {
        const auto writes = Published(NetworkSoleOccupants::kBlobID);
        return writes.empty() ? std::vector<uint8_t>() : writes.back();
    }
};

TEST_F(SoleOccupantsTest, TheHostPublishesItsScriptsCirclesForItsRoom)
{
    EnterRoom(true);
    const auto created = mClient->recorder.GetCalls(SoleOp::CreateBlob);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].blob, NetworkSoleOccupants::kBlobID);
    EXPECT_EQ(created[0].name, "Sole Occupants Blob");
    EXPECT_FLOAT_EQ(created[0].sendInterval, 0.05f);
    EXPECT_TRUE(created[0].autoSubscribe);
    EXPECT_EQ(created[0].deltaType, zarn::BlobDeltaType::CopyLiteral);

    ASSERT_EQ(Run("TheNet:SetSoleOccupantCircles({{center = {x = 1}, radius = 2}, {center = {x = -3, y = 4.5}}})"), "");
    // The missing y and the missing radius are published as 0, whereas a circle without a center
    // is refused with a Lua error further down.
    EXPECT_EQ(nettest::Hex(LastPublished()), nettest::Hex(SoleBlob(7, 2, {{1, 0, 2}, {-3, 4.5f, 0}})));
    ASSERT_EQ(Run("TheNet:SetSoleOccupantCircles({})"), "");
    EXPECT_EQ(nettest::Hex(LastPublished()), "00 07 00") << "an empty list is a count of 0";
    EXPECT_NE(Run("TheNet:SetSoleOccupantCircles({{radius = 2}})").find("table expected"), std::string::npos);
    EXPECT_NE(Run("TheNet:SetSoleOccupantCircles(5)").find("table expected"), std::string::npos);

    // Each circle is its three fields' 48 bits; the count takes a byte up to 127 circles.
    std::vector<SoleCircle> many(100, SoleCircle{1, 2, 3});
    Tracker()->SetCircles(many);
    EXPECT_EQ(LastPublished().size(), size_t(2 + 1 + 100 * 6));

    // Ending the simulation here lets the recorder show the blob's removal. The game's pointer is
    // cleared first, so that it does not outlast what it points to.
    mGame.simulation = nullptr;
    mSimulation.reset();
    const auto destroyed = mClient->recorder.GetCalls(SoleOp::DestroyBlob);
    ASSERT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(destroyed[0].blob, NetworkSoleOccupants::kBlobID);
}

TEST_F(SoleOccupantsTest, AClientsScriptsHearTheHostsListOfTheirRoomOnceTheRoomHasStarted)
{
    EnterRoom(false);
    EXPECT_TRUE(mClient->recorder.GetCalls(SoleOp::CreateBlob).empty()) << "only the host owns the blob";
    const std::vector<uint8_t> list = SoleBlob(7, 1, {{1.5f, -2, 3}});
    // This list is dropped, not held back: the first row below hears one list, not two. That is
    // why the start of the room has to ask the host for it again.
    Tracker()->HandleNetEvent(SoleEvent(HostClientID, list));
    EXPECT_EQ(Run("return Heard()"), "") << "before the room has started";

    // The calls are not cleared again after this, so a second request would raise the count to 2,
    // and the last check covers whatever the client wrote from here on.
    mClient->recorder.ClearCalls();
    ASSERT_EQ(Run("TheNet:StartingRoom()"), "");
    const auto replays = mClient->recorder.GetCalls(SoleOp::RequestBlobUpdatesFromClient);
    ASSERT_EQ(replays.size(), 1u) << "the host's current list is asked for again";
    EXPECT_EQ(replays[0].client, HostClientID);
    EXPECT_EQ(replays[0].blob, NetworkSoleOccupants::kBlobID);
    EXPECT_EQ(replays[0].lastBlob, NetworkSoleOccupants::kBlobID);
    mManager.StartingRoom();
    EXPECT_EQ(mClient->recorder.GetCalls(SoleOp::RequestBlobUpdatesFromClient).size(), 1u) << "only the first time";

    struct Case
    {
        const char* what;
        ClientID sender;
        std::vector<uint8_t> bytes;
        const char* heard;
    };
    // The largest finite half float is 65504, so 70000 comes out as that. 0.00001 lies under the
    // smallest normal one, 2^-14 or about 0.000061, and comes out as 0. An empty list is still
    // news, heard as "[]", while a blob of no bytes is not heard.
    const Case cases[] = {
        {"the host's list", HostClientID, list, "[1.5,-2,3]"},
        {"another machine's list", 1, list, ""},
        {"a list of the room before", HostClientID, SoleBlob(6, 1, {{1, 1, 1}}), ""},
        {"an empty list", HostClientID, SoleBlob(7, 0, {}), "[]"},
        {"an empty blob", HostClientID, {}, ""},
        {"a radius beyond the half floats and one below them", HostClientID,
         SoleBlob(7, 2, {{0, 0, 70000}, {0, 0, 0.00001f}}), "[0,0,65504 0,0,0]"},
    };
    for (const Case& row : cases)
    {
        Tracker()->HandleNetEvent(SoleEvent(row.sender, row.bytes));
        EXPECT_EQ(Run("return Heard()"), row.heard) << row.what;
    }
    EXPECT_EQ(Run("TheNet:SetSoleOccupantCircles({{center = {x = 1}, radius = 2}})"), "");
    EXPECT_TRUE(mClient->recorder.GetCalls(SoleOp::SetBlobData).empty()) << "a client publishes nothing";
}

TEST_F(SoleOccupantsTest, ABlobThatRunsShortIsLoggedByItsFieldAndHeardNot)
{
    EnterRoom(false);
    // With the room started, the silence below can come only from the bytes, not from the wait for
    // the start.
    mManager.StartingRoom();
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* field;
    };
    // 15 bytes: 2 of room, 1 of count and 2 circles of 6.
    const std::vector<uint8_t> whole = SoleBlob(7, 2, {{1, 2, 3}, {4, 5, 6}});
    // The count is held against the bytes left before any circle is read, so even a cut in the
    // last radius is logged as "nr": 14 bytes leave 11 where 2 circles need 12. For 2^63 circles
    // the size needed, times 6 bytes or 48 bits, would wrap to 0 in 64 bits, so a plain product
    // would let that count through.
    const Case cases[] = {
        {"one byte", {0x00}, "seqnr"},
        {"no count", {0x00, 0x07}, "nr"},
        {"a count beyond the bytes", SoleBlob(7, 1000000, {{1, 2, 3}}), "nr"},
        {"a count of 2^63", SoleBlob(7, uint64_t(1) << 63, {}), "nr"},
        {"a count one beyond the bytes", std::vector<uint8_t>(whole.begin(), whole.begin() + 14), "nr"},
    };
    for (const Case& row : cases)
    {
        mLogger->lines.clear();
        EXPECT_FALSE(Tracker()->ReadCircles(row.bytes)) << row.what;
        EXPECT_EQ(Run("return Heard()"), "") << row.what;
        ASSERT_EQ(mLogger->lines.size(), 1u) << row.what;
        EXPECT_NE(mLogger->lines[0].find(std::string(": ") + row.field + " OnLoad Error"), std::string::npos)
            << row.what << ": " << mLogger->lines[0];
    }
    EXPECT_TRUE(Tracker()->ReadCircles(whole));
    EXPECT_EQ(Run("return Heard()"), "[1,2,3 4,5,6]");
}

} // namespace
