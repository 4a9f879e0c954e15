// The Steam client's networking side as the transport looks it up: its interfaces by version, the identity
// and address texts, and the lobby and session callbacks, which reach their listeners only inside the pump.

#include "platform/steam/steam_callbacks.h"
#include "platform/steam/steam_client.h"
#include "platform/steam/steam_interfaces.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Checks the networking side of a client that is started before each test and shut down after it.
// The identity tests go through Parse and Text, which wrap the two conversion calls, so one pair
// of helpers covers both directions of the round trip. The last test queues callback records and
// call results and relies on RunCallbacks to hand them to a single listener, whose log of ids
// shows both that nothing came early and in which order things came.
class SteamNetworkingTest : public ::testing::Test
{
protected:
    // A fatal failure here makes the test framework skip the test body, so no test runs against a
    // client that did not start.
    void SetUp() override { ASSERT_TRUE(steam::Init()); }
    // This also runs after the test that has already shut the client down itself, so a second
    // Shutdown has to be harmless.
    void TearDown() override { steam::Shutdown(); }

    // The string is built up to the first zero byte, so this depends on the conversion terminating
    // what it writes within the capacity it is given.
    static std::string Text(const steam::SteamNetworkingIdentity& identity)
    {
        char text[steam::kIdentityTextCapacity];
        steam::SteamNetworkingUtils()->SteamNetworkingIdentity_ToString(identity, text, sizeof(text));
        return text;
    }
    // The identity is filled in place and not cleared first, which lets the tests hand in garbage
    // and see what the parser overwrites.
    static bool Parse(const std::string& text, steam::SteamNetworkingIdentity& identity)
    {
        return steam::SteamNetworkingUtils()->SteamNetworkingIdentity_ParseString(&identity, text.c_str());
    }
};

TEST_F(SteamNetworkingTest, TheTransportsInterfacesAreServedWhileTheClientRuns)
{
    // The lookup goes by the full version text, so a change to one of these strings breaks the
    // transport's lookup.
    for (const char* version : {"SteamUser021", "SteamFriends017", "SteamUtils010", "SteamMatchMaking009",
                                "SteamNetworkingMessages002", "SteamNetworkingUtils004"})
        EXPECT_NE(steam::GetInterface(version), nullptr) << version;
    // A neighbouring version is refused rather than answered with the one that exists, and the
    // game server lookup does not serve the user's interface.
    EXPECT_EQ(steam::GetInterface("SteamNetworkingUtils003"), nullptr);
    EXPECT_EQ(steam::GetGameServerInterface("SteamNetworkingUtils004"), nullptr);
    EXPECT_NE(steam::SteamMatchmaking(), nullptr);
    EXPECT_NE(steam::SteamNetworkingMessages(), nullptr);
    ASSERT_NE(steam::SteamNetworkingUtils(), nullptr);
    EXPECT_TRUE(steam::SteamNetworkingUtils()->CheckPingDataUpToDate(1e10f));
    // The accessors must answer null from here on instead of repeating the pointers they returned
    // above.
    steam::Shutdown();
    EXPECT_EQ(steam::SteamMatchmaking(), nullptr);
    EXPECT_EQ(steam::SteamNetworkingMessages(), nullptr);
    EXPECT_EQ(steam::SteamNetworkingUtils(), nullptr);
}

TEST_F(SteamNetworkingTest, EveryKindOfIdentityIsWrittenAndParsedBack)
{
    const struct
    {
        // Null stands for the longest text, which is built at run time.
        const char* text;
        int32_t type;
        // The count of meaningful bytes in the address: 8 for a 64-bit number, 18 for 16 address
        // bytes and a 2-byte port, 3 for "ab" with its terminating zero, and 3 for the six hex
        // digits 00ff10.
        int32_t size;
    } rows[] = {
        {"invalid", steam::k_ESteamNetworkingIdentityType_Invalid, 0},
        {"steamid:76561197960287930", steam::k_ESteamNetworkingIdentityType_SteamID, 8},
        {"steamid:0", steam::k_ESteamNetworkingIdentityType_SteamID, 8},
        {"steamid:18446744073709551615", steam::k_ESteamNetworkingIdentityType_SteamID, 8},
        {"ip:127.0.0.1:27015", steam::k_ESteamNetworkingIdentityType_IPAddress, 18},
        {"ip:[::1]:5", steam::k_ESteamNetworkingIdentityType_IPAddress, 18},
        {"ip:[2001:db8::7]:65535", steam::k_ESteamNetworkingIdentityType_IPAddress, 18},
        {"str:ab", steam::k_ESteamNetworkingIdentityType_GenericString, 3},
        {"gen:00ff10", steam::k_ESteamNetworkingIdentityType_GenericBytes, 3},
        {"xboxpwid:pair", steam::k_ESteamNetworkingIdentityType_XboxPairwiseID, 5},
        {"psn:42", steam::k_ESteamNetworkingIdentityType_SonyPSN, 8},
        {"stadia:7", steam::k_ESteamNetworkingIdentityType_GoogleStadia, 8},
        // The longest text that fits: 127 characters.
        {nullptr, steam::k_ESteamNetworkingIdentityType_GenericString, 124},
    };
    // The prefix takes 4 characters and the rest 123, which makes 127, or 128 bytes with the
    // terminator. The stored size is 124 because the prefix is dropped and the terminator counted.
    const std::string longest = "str:" + std::string(123, 'x');
    for (const auto& row : rows)
    {
        const std::string text = row.text != nullptr ? row.text : longest;
        SCOPED_TRACE(text);
        steam::SteamNetworkingIdentity identity;
        // With every byte set beforehand, any byte the parser forgets to clear shows up as 0xAB in
        // the loop below.
        std::memset(&identity, 0xAB, sizeof(identity));
        ASSERT_TRUE(Parse(text, identity));
        EXPECT_EQ(identity.type, row.type);
        EXPECT_EQ(identity.size, row.size);
        // Nothing past the meaningful bytes is left from before.
        for (int32_t i = row.size; i < steam::SteamNetworkingIdentity::kAddressCapacity; ++i)
            ASSERT_EQ(identity.address[i], 0) << i;
        // The comparison is exact, so each row must be in the form the writer produces, such as
        // lower-case hex digits and the shortened ::1.
        EXPECT_EQ(Text(identity), text);
    }
}

TEST_F(SteamNetworkingTest, TextsThatNameNoIdentityEmptyIt)
{
    // One character more than the longest text accepted above: 4 + 124 = 128.
    const std::string tooLong = "str:" + std::string(124, 'x');
    // Several of these sit just past a limit: 18446744073709551616 is 2^64, one more than 64 bits
    // hold, and 65536 is one more than the highest port. Others check that the prefix is
    // case-sensitive, that an address needs its port and that hex digits come in pairs.
    for (const char* text : {"", "steamid:", "steamid:12x", "steamid:18446744073709551616", "steamid:-1", "Steamid:1",
                             "ip:1.2.3.4", "ip:1.2.3:5", "ip:1.2.3.4:65536", "ip:[::1:5", "ip:[zz]:5",
                             "str:", "gen:", "gen:abc", "gen:xy", "psn:", "invalid2", tooLong.c_str()})
    {
        SCOPED_TRACE(text);
        steam::SteamNetworkingIdentity identity;
        // The garbage proves that a failed parse resets type and size itself, so a caller who
        // ignores the result does not go on with an old identity.
        std::memset(&identity, 0xAB, sizeof(identity));
        EXPECT_FALSE(Parse(text, identity));
        EXPECT_EQ(identity.type, 0);
        EXPECT_EQ(identity.size, 0);
    }
    steam::SteamNetworkingIdentity identity{};
    EXPECT_FALSE(steam::SteamNetworkingUtils()->SteamNetworkingIdentity_ParseString(&identity, nullptr));
    EXPECT_FALSE(steam::SteamNetworkingUtils()->SteamNetworkingIdentity_ParseString(nullptr, "steamid:1"));
}

TEST_F(SteamNetworkingTest, MalformedIdentitiesAndShortBuffersAreWrittenSafely)
{
    steam::SteamNetworkingIdentity identity{};
    identity.type = steam::k_ESteamNetworkingIdentityType_SteamID;
    // A SteamID takes exactly 8 bytes, so 7 makes the identity invalid even though its type is
    // known.
    identity.size = 7;
    EXPECT_EQ(Text(identity), "invalid");
    identity.type = steam::k_ESteamNetworkingIdentityType_GenericString;
    // Far more than the 124 bytes the longest parsed text uses; the writer has to judge the size
    // before it trusts the content.
    identity.size = 1000;
    EXPECT_EQ(Text(identity), "invalid");
    identity.type = 99;
    identity.size = 8;
    EXPECT_EQ(Text(identity), "invalid");

    ASSERT_TRUE(Parse("steamid:76561197960287930", identity));
    // Nine bytes hold eight characters and the terminator, which is exactly "steamid:". The text
    // is cut to fit, and the 'z' filling would expose a missing terminator.
    char small[9];
    std::memset(small, 'z', sizeof(small));
    steam::SteamNetworkingUtils()->SteamNetworkingIdentity_ToString(identity, small, sizeof(small));
    EXPECT_STREQ(small, "steamid:");

    steam::SteamNetworkingIPAddr address{};
    // Ten zero bytes followed by two of 0xFF mark an IPv4 address inside an IPv6 one. The last
    // four bytes are then 10, 0, 0 and 3, and the text uses the dotted form.
    address.ipv6[10] = 0xFF;
    address.ipv6[11] = 0xFF;
    address.ipv6[12] = 10;
    address.ipv6[15] = 3;
    address.port = 80;
    char text[steam::kIPAddrTextCapacity];
    steam::SteamNetworkingUtils()->SteamNetworkingIPAddr_ToString(address, text, sizeof(text), true);
    EXPECT_STREQ(text, "10.0.0.3:80");
    // The last argument alone decides whether the port is written.
    steam::SteamNetworkingUtils()->SteamNetworkingIPAddr_ToString(address, text, sizeof(text), false);
    EXPECT_STREQ(text, "10.0.0.3");
}

struct NetworkingListener
{
    // Declared first, so that it exists before the members below register and is destroyed after
    // them.
    std::vector<int32_t> seen;
    steam::Callback<NetworkingListener, steam::PersonaStateChange_t> persona{this, &NetworkingListener::On};
    steam::Callback<NetworkingListener, steam::GameLobbyJoinRequested_t> join{this, &NetworkingListener::On};
    steam::Callback<NetworkingListener, steam::LobbyDataUpdate_t> data{this, &NetworkingListener::On};
    steam::Callback<NetworkingListener, steam::LobbyChatUpdate_t> chatUpdate{this, &NetworkingListener::On};
    steam::Callback<NetworkingListener, steam::LobbyChatMsg_t> chat{this, &NetworkingListener::On};
    steam::Callback<NetworkingListener, steam::LobbyKicked_t> kicked{this, &NetworkingListener::On};
    steam::Callback<NetworkingListener, steam::SteamNetworkingMessagesSessionRequest_t> request{
        this, &NetworkingListener::On};
    steam::Callback<NetworkingListener, steam::SteamNetworkingMessagesSessionFailed_t> failed{this,
                                                                                              &NetworkingListener::On};
    // Unlike the callbacks above, these are bound to nothing until Set gives them a call handle.
    steam::CallResult<NetworkingListener, steam::LobbyCreated_t> created;
    steam::CallResult<NetworkingListener, steam::LobbyEnter_t> entered;

    // One template serves every record type, because the type of each member above selects the
    // instance whose address is taken.
    template <typename Record> void On(Record*) { seen.push_back(Record::kCallbackId); }
    template <typename Record> void OnResult(Record*, bool) { seen.push_back(Record::kCallbackId); }
};

TEST_F(SteamNetworkingTest, LobbyAndSessionCallbacksArriveOnlyInsideThePump)
{
    NetworkingListener listener;
    // Handles are made first so that both results can be bound before their answers are posted.
    const steam::SteamAPICall_t create = steam::NewCallHandle();
    const steam::SteamAPICall_t enter = steam::NewCallHandle();
    listener.created.Set(create, &listener, &NetworkingListener::OnResult<steam::LobbyCreated_t>);
    listener.entered.Set(enter, &listener, &NetworkingListener::OnResult<steam::LobbyEnter_t>);

    steam::PostCallbackRecord(steam::PersonaStateChange_t{});
    steam::PostCallbackRecord(steam::GameLobbyJoinRequested_t{});
    steam::PostCallbackRecord(steam::LobbyDataUpdate_t{});
    steam::PostCallbackRecord(steam::LobbyChatUpdate_t{});
    steam::PostCallbackRecord(steam::LobbyChatMsg_t{});
    steam::PostCallbackRecord(steam::LobbyKicked_t{});
    steam::PostCallbackRecord(steam::SteamNetworkingMessagesSessionRequest_t{});
    steam::PostCallbackRecord(steam::SteamNetworkingMessagesSessionFailed_t{});
    const steam::LobbyCreated_t createdRecord{};
    const steam::LobbyEnter_t enteredRecord{};
    steam::PostCallResult(create, &createdRecord, sizeof(createdRecord), false, 0);
    steam::PostCallResult(enter, &enteredRecord, sizeof(enteredRecord), false, 0);
    EXPECT_TRUE(listener.seen.empty());
    steam::RunCallbacks();
    // The ids appear in the order of posting, with the two call results (513 and 504) last because
    // they were queued last.
    EXPECT_EQ(listener.seen, (std::vector<int32_t>{304, 333, 505, 506, 507, 512, 1251, 1252, 513, 504}));
    // Pins the record's size, so that added padding or an extra field is noticed.
    EXPECT_EQ(sizeof(steam::GameLobbyJoinRequested_t), 16u);
}

} // namespace
