// Network events: what each kind carries from its creation, the text of each kind and error, the accessors'
// checks of the kind, and copies that own their payload.

#include "support/test_support.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_event.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

TEST(NetEvent, ADefaultEventCarriesTheInvalidValues)
{
    const NetEvent event;
    EXPECT_EQ(event.mType, uint32_t(NetEventType_None));
    EXPECT_EQ(event.ToString(), "NetEvent: None");
    // Connection and input ids are invalid at -1, client and player ids at 255. Zero is no marker
    // for any of them, and it is passed as a real input and player id further down.
    EXPECT_EQ(event.mConnectionID, -1);
    EXPECT_EQ(event.mClientID, 255);
    EXPECT_EQ(event.mPlayerID, 255);
    EXPECT_EQ(event.mInputID, -1);
    // Zero is also the code of OK, so only the kind tells whether an event reports an error.
    EXPECT_EQ(event.mErrorCode, 0);
    EXPECT_EQ(event.mErrorDetail, 0);
    EXPECT_EQ(uint16_t(event.mBlobID), 0);
    EXPECT_TRUE(event.mEndpoint.IsEmpty());
    EXPECT_TRUE(event.mData.empty());
}

TEST(NetEvent, EachKindHasItsText)
{
    // Shared by the kinds with a payload. Its length shows up as "size 3" in the texts that print
    // one.
    const std::vector<uint8_t> three = {1, 2, 3};
    const IPEndpoint member = IPEndpoint::FromSteamID(7);
    const struct
    {
        NetEvent event;
        // The players' kinds are created from player, client and input in that order, so (1, 2, 3)
        // reads "Player 1 Input Change to 3, Client 2". ConnectionStats and BlobStats have an
        // empty text, not even the common prefix.
        const char* text;
    } rows[] = {
        {NetEvent(), "NetEvent: None"},
        {NetEvent::CreateInviteLobbyReceived(member), "NetEvent: InviteLobbyReceived"},
        {NetEvent::CreateLobbyConnected(), "NetEvent: LobbyConnected"},
        {NetEvent::CreateLobbyMemberConnected(member), "NetEvent: LobbyMemberConnected"},
        {NetEvent::CreateLobbyMemberDisconnected(member), "NetEvent: LobbyMemberDisconnected"},
        {NetEvent::CreateLobbyDisconnected(), "NetEvent: LobbyDisconnected"},
        {NetEvent::CreateClientAdded(4), "NetEvent: ClientAdded 4"},
        {NetEvent::CreateClientDataUpdated(4, three), "NetEvent: ClientDataUpdated"},
        {NetEvent::CreateClientRemoved(5), "NetEvent: ClientRemoved 5"},
        {NetEvent::CreateClientNamesChanged(), "NetEvent: ClientNamesChanged"},
        {NetEvent::CreatePlayerAdded(1, 2, 3), "NetEvent: PlayerAdded 1, Client 2"},
        {NetEvent::CreatePlayerInputIDChanged(1, 2, 3), "NetEvent: Player 1 Input Change to 3, Client 2"},
        {NetEvent::CreatePlayerDataUpdated(1, 2, three), "NetEvent: PlayerDataUpdated"},
        {NetEvent::CreatePlayerRemoved(1, 2, 3), "NetEvent: PlayerRemoved 1, Client 2"},
        {NetEvent::CreateConnected(6, member), "NetEvent: Connected to 6"},
        {NetEvent::CreateDisconnected(6, member), "NetEvent: Disconnected from 6"},
        {NetEvent::CreateDataReceived(6, 59, three.data(), three.size()),
         "NetEvent: Data received from 6 (size 3, channel 59)"},
        {NetEvent::CreateConnectionStats(three), ""},
        {NetEvent::CreateBlobDataUpdated(6, BlobID(8189), three),
         "NetEvent: Blob 8189 Data Updated (from connection 6) (size 3)"},
        {NetEvent::CreateBlobStats(6, BlobID(8189), three), ""},
        {NetEvent::CreateHostMessage(2, 1), "NetEvent: HostMessage"},
        {NetEvent::CreateError(NetworkError_Kicked), "NetEvent: ERROR: Kicked"},
        {NetEvent::CreateError(NetworkError_ConnectionTimeout, 6), "NetEvent: ERROR: ConnectionTimeout"},
        {NetEvent::CreateError(77), "NetEvent: ERROR: Unknown"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.event.ToString(), row.text) << row.event.mType;
    NetEvent unknown;
    // The type is a plain number, so a value past Error, 21, can be stored and ToString has to
    // answer for it. This differs from CreateError(77), where the kind is known and only the code
    // is not.
    unknown.mType = 22;
    EXPECT_EQ(unknown.ToString(), "NetEvent: Unknown");
}

TEST(NetEvent, ErrorAndKindNames)
{
    const struct
    {
        // Written as numbers and not as enumerators, so a value that shifts in the enum fails
        // here. 29 is the last code with a name; 30 and -1 lie just outside the range at either
        // end.
        int32_t code;
        const char* name;
    } errors[] = {{0, "OK"},
                  {1, "InvalidGameType"},
                  {4, "UnableToJoinLobbyInvalidVersion"},
                  {8, "DisconnectedFromHost"},
                  {14, "Kicked"},
                  {20, "ServerFull"},
                  {27, "PS4UserControllerDisconnectedTimeout"},
                  {28, "PS4UnableToReachAllMembers"},
                  {29, "ConnectionTimeout"},
                  {30, "Unknown"},
                  {-1, "Unknown"}};
    for (const auto& error : errors)
        EXPECT_STREQ(zarn::NetworkErrorToString(error.code), error.name) << error.code;
    // Checks both ends of the kinds, 0 and 21, and the first number beyond them, 22.
    EXPECT_STREQ(zarn::NetEventTypeToString(0), "None");
    EXPECT_STREQ(zarn::NetEventTypeToString(18), "BlobDataUpdated");
    EXPECT_STREQ(zarn::NetEventTypeToString(21), "Error");
    EXPECT_STREQ(zarn::NetEventTypeToString(22), "Unknown");
}

TEST(NetEvent, CreationSetsExactlyTheKindsFields)
{
    const IPEndpoint peer = IPEndpoint::FromSteamID(42);
    const uint8_t bytes[] = {9, 8};
    // The size is given in bytes and must match the array, as a pointer alone carries no length.
    const NetEvent data = NetEvent::CreateDataReceived(3, 61, bytes, sizeof(bytes));
    EXPECT_EQ(data.mConnectionID, 3);
    EXPECT_EQ(data.mChannel, 61);
    EXPECT_EQ(data.mData, (std::vector<uint8_t>{9, 8}));
    // Creation takes a connection and no client, so whoever needs the client has to set mClientID
    // on the event afterwards.
    EXPECT_EQ(data.mClientID, InvalidClientID);
    EXPECT_TRUE(data.mEndpoint.IsEmpty());

    const NetEvent connected = NetEvent::CreateConnected(2, peer);
    EXPECT_EQ(connected.mConnectionID, 2);
    EXPECT_EQ(connected.mEndpoint, peer);
    EXPECT_EQ(connected.mChannel, 0);

    const NetEvent player = NetEvent::CreatePlayerRemoved(3, 1, 0);
    EXPECT_EQ(player.mPlayerID, 3);
    EXPECT_EQ(player.mClientID, 1);
    // Zero differs from the default of -1, so this shows that the input was stored and not just
    // left alone.
    EXPECT_EQ(player.mInputID, 0);
    EXPECT_EQ(player.mConnectionID, InvalidConnectionID);

    // The second argument is the connection the error belongs to. It may be left out, and the
    // connection is then the invalid one, as the Kicked error below shows.
    const NetEvent error = NetEvent::CreateError(NetworkError_ConnectionTimeout, 4);
    EXPECT_EQ(error.mErrorCode, 29);
    EXPECT_EQ(error.mConnectionID, 4);
    EXPECT_EQ(error.mErrorDetail, 0);
    EXPECT_EQ(NetEvent::CreateError(NetworkError_Kicked).mConnectionID, InvalidConnectionID);

    const NetEvent host = NetEvent::CreateHostMessage(3, 2);
    EXPECT_EQ(host.mHostMessage, 3);
    EXPECT_EQ(host.mPlayerID, 2);
}

TEST(NetEvent, CopiesOwnTheirPayload)
{
    const std::vector<uint8_t> payload = {1, 2, 3, 4};
    NetEvent original = NetEvent::CreateBlobDataUpdated(1, BlobID(100), payload);
    {
        // The copy is changed and then destroyed before the original is compared. With a shared
        // buffer the original would begin with 99, or its bytes would be gone.
        NetEvent copy = original;
        copy.mData[0] = 99;
    }
    EXPECT_EQ(original.mData, payload);
    // Zero bytes, or none at all, make an empty payload.
    EXPECT_TRUE(NetEvent::CreateDataReceived(1, 2, nullptr, 5).mData.empty());
    EXPECT_TRUE(NetEvent::CreateDataReceived(1, 2, payload.data(), 0).mData.empty());
}

TEST(NetEvent, AccessorsCheckTheKindAndReturnTheFieldAnyway)
{
    const NetEvent blob = NetEvent::CreateBlobDataUpdated(5, BlobID(8182), {7});
    const NetEvent data = NetEvent::CreateDataReceived(5, 59, nullptr, 0);
    const NetEvent error = NetEvent::CreateError(NetworkError_Kicked);
    const NetEvent player = NetEvent::CreatePlayerDataUpdated(2, 1, {});
    const NetEvent member = NetEvent::CreateLobbyMemberConnected(IPEndpoint::FromSteamID(3));
    const NetEvent host = NetEvent::CreateHostMessage(4, 0);
    const struct
    {
        const char* what;
        // Kept as a callable so the loop can run it between two readings of the assert count. It
        // refers to the events above, which outlive the table.
        std::function<void()> read;
        // Goes by the kind, not by whether the field was filled: the client of a blob and the
        // input of an error are accepted although creation left them invalid. A refused read fails
        // one check and still returns the field, such as channel 0 for a blob.
        bool accepted;
    } rows[] = {
        {"blob id of a blob", [&] { EXPECT_EQ(uint16_t(blob.GetBlobID()), 8182); }, true},
        {"connection of a blob", [&] { EXPECT_EQ(blob.GetConnectionID(), 5); }, true},
        {"client of a blob", [&] { EXPECT_EQ(blob.GetClientID(), InvalidClientID); }, true},
        {"data of a blob", [&] { EXPECT_EQ(blob.GetData().size(), 1u); }, true},
        {"channel of a blob", [&] { EXPECT_EQ(blob.GetChannel(), 0); }, false},
        {"channel of data", [&] { EXPECT_EQ(data.GetChannel(), 59); }, true},
        {"blob id of data", [&] { EXPECT_EQ(uint16_t(data.GetBlobID()), 0); }, false},
        {"endpoint of data", [&] { EXPECT_TRUE(data.GetConnectionEndpoint().IsEmpty()); }, false},
        {"error code", [&] { EXPECT_EQ(error.GetErrorCode(), 14); }, true},
        {"error detail", [&] { EXPECT_EQ(error.GetErrorDetail(), 0); }, true},
        {"input of an error", [&] { EXPECT_EQ(error.GetInputID(), -1); }, true},
        {"connection of an error", [&] { EXPECT_EQ(error.GetConnectionID(), -1); }, true},
        {"error code of data", [&] { EXPECT_EQ(data.GetErrorCode(), 0); }, false},
        {"player of player data", [&] { EXPECT_EQ(player.GetPlayerID(), 2); }, true},
        {"input of player data", [&] { EXPECT_EQ(player.GetInputID(), -1); }, false},
        {"member endpoint", [&] { EXPECT_EQ(member.GetMemberEndpoint().GetSteamID(), 3u); }, true},
        {"connection endpoint of a member", [&] { member.GetConnectionEndpoint(); }, false},
        {"host message", [&] { EXPECT_EQ(host.GetHostMessage(), 4); }, true},
        {"player of a host message", [&] { EXPECT_EQ(host.GetPlayerID(), 0); }, true},
        {"host message of an error", [&] { EXPECT_EQ(error.GetHostMessage(), 0); }, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Cleared for every row because the text is later expected at the very start of the log,
        // where an earlier row's line would otherwise stand.
        zarntest::ClearCapturedLog();
        const unsigned before = zarn::GetNetAssertCount();
        row.read();
        EXPECT_EQ(zarn::GetNetAssertCount(), before + (row.accepted ? 0 : 1));
        // An accepted read logs no such line, so find gives npos and the comparison is false. The
        // number after "line " is left out of the expected text, so edits to the source do not
        // break the test.
        EXPECT_EQ(zarntest::CapturedLogText().find("Assert Failed: source/zarn_net/common/net_event, line ") == 0,
                  !row.accepted);
    }
}

} // namespace
