// Endpoints: equality and the total order that keys the connection tables, the text forms through the Steam
// client's identity texts, the bit and byte wire forms, and what a read from a peer leaves behind.

#include "platform/steam/steam_client.h"
#include "zarn_net/common/ip_endpoint.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_sys/binary_reader.h"
#include "zarn_sys/binary_writer.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

// Runs each test with the Steam client started, because the text forms depend on it. If Init
// fails, the ASSERT in SetUp keeps the test body from running, but TearDown still runs.
class EndpointTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(steam::Init()); }
    void TearDown() override { steam::Shutdown(); }

    // EXPECT is used because ASSERT needs a function returning void. After a failed parse the test
    // therefore goes on with whatever endpoint is left, and the message names the text at fault.
    static IPEndpoint Parsed(const char* text)
    {
        IPEndpoint endpoint;
        EXPECT_TRUE(IPEndpoint::FromString(text, endpoint)) << text;
        return endpoint;
    }
};

TEST_F(EndpointTest, SteamIDsAreEqualAndOrderedAsUnsignedNumbers)
{
    const IPEndpoint a = IPEndpoint::FromSteamID(76561197960287930ull);
    const IPEndpoint b = IPEndpoint::FromSteamID(76561197960287930ull);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_EQ(a.GetKind(), IPEndpoint::kKindSteamID);
    EXPECT_EQ(a.GetLength(), 8);
    EXPECT_EQ(a.GetSteamID(), 76561197960287930ull);

    // These two neighbours straddle the sign bit. Read as signed numbers, 1 << 63 would be
    // negative and sort first, so this pair fails if the comparison ever loses its unsignedness.
    const IPEndpoint high = IPEndpoint::FromSteamID(1ull << 63);
    const IPEndpoint below = IPEndpoint::FromSteamID((1ull << 63) - 1);
    EXPECT_TRUE(below < high);
    EXPECT_FALSE(high < below);
    EXPECT_NE(high, below);

    std::map<IPEndpoint, int> table;
    table[a] = 1;
    table[high] = 2;
    table[below] = 3;
    // Looking up with b finds the entry stored under a, since the map treats keys as the same when
    // neither is less. The size of 3 shows that the other two keys were not merged with it.
    EXPECT_EQ(table.at(b), 1);
    EXPECT_EQ(table.size(), 3u);

    // The empty endpoint is all zero, and a Steam ID of 0 is still a Steam ID.
    const IPEndpoint empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.GetLength(), 0);
    const IPEndpoint zero = IPEndpoint::FromSteamID(0);
    EXPECT_FALSE(zero.IsEmpty());
    EXPECT_NE(zero, empty);
    EXPECT_TRUE(empty < zero);
}

TEST_F(EndpointTest, KindsOrderFirstThenEachKindByItsAddress)
{
    // The Steam ID is as small as 1 and still sorts after the IP endpoint, so the kind must be
    // compared before the address.
    const IPEndpoint ip = Parsed("ip:10.0.0.2:9");
    const IPEndpoint steamId = IPEndpoint::FromSteamID(1);
    EXPECT_TRUE(ip < steamId);
    EXPECT_FALSE(steamId < ip);

    // Within a kind, as its rule says; each pair is (less, greater).
    const struct
    {
        const char* less;
        const char* greater;
    } pairs[] = {
        {"str:aa", "str:ab"},
        {"str:ab", "str:abc"},
        {"xboxpwid:a", "xboxpwid:b"},
        {"gen:0102", "gen:0103"},
        {"gen:01", "gen:0100"},
        {"gen:7f", "gen:80"},
        // By the address text with its port.
        {"ip:10.0.0.10:1", "ip:10.0.0.2:1"},
        {"ip:10.0.0.2:1", "ip:10.0.0.2:10"},
        {"psn:2", "psn:10"},
        {"stadia:1", "stadia:18446744073709551615"},
    };
    for (const auto& pair : pairs)
    {
        SCOPED_TRACE(std::string(pair.less) + " < " + pair.greater);
        const IPEndpoint less = Parsed(pair.less);
        const IPEndpoint greater = Parsed(pair.greater);
        EXPECT_TRUE(less < greater);
        EXPECT_FALSE(greater < less);
        // A second parse of the same text gives a separate object, so this checks that equal
        // values, not just the same object, are not less than each other.
        EXPECT_FALSE(less < Parsed(pair.less));
    }
}

TEST_F(EndpointTest, ComparingEndpointsOfAKindWithoutOrderIsAFailedCheck)
{
    // The count is compared with its earlier value, so failed checks from before this point do not
    // matter. One comparison must add exactly one.
    const unsigned before = zarn::GetNetAssertCount();
    EXPECT_FALSE(IPEndpoint() < IPEndpoint());
    EXPECT_EQ(zarn::GetNetAssertCount(), before + 1);
    EXPECT_EQ(IPEndpoint(), IPEndpoint());
}

TEST_F(EndpointTest, EqualityLooksOnlyAtTheMeaningfulBytes)
{
    steam::SteamNetworkingIdentity identity = IPEndpoint::FromSteamID(5).AsIdentity();
    // A Steam ID has a length of 8, so its meaningful bytes are 0 to 7 and byte 20 is leftover
    // space. A stray value there must affect neither equality nor order.
    identity.address[20] = 0x77;
    steam::SteamNetworkingIdentity copy;
    std::memcpy(&copy, &identity, sizeof(copy));
    IPEndpoint withTrailing;
    // The bytes are copied straight over the endpoint, which bypasses FromIdentity and any tidying
    // it might do. Equal sizes keep the copy within the object and leave no part of it unwritten.
    static_assert(sizeof(withTrailing) == sizeof(copy));
    std::memcpy(static_cast<void*>(&withTrailing), &copy, sizeof(copy));
    EXPECT_EQ(withTrailing, IPEndpoint::FromSteamID(5));
    EXPECT_FALSE(withTrailing < IPEndpoint::FromSteamID(5));
}

TEST_F(EndpointTest, PlatformIdentitiesAreCheckedAsTheyArrive)
{
    // A kind the transport does not know, or a length the kind cannot have, is no endpoint; whatever is kept
    // has a text form that parses back to it.
    const std::string longest(steam::kMaxGenericStringLength, 'x');
    // The rows give the matching sizes as plain numbers, one more than the characters for the
    // terminator, so changing either length constant means changing those rows too.
    const std::string longestPairwise(steam::kMaxXboxPairwiseIDLength, 'x');
    const struct
    {
        int32_t type;
        int32_t size;
        std::string address;
        bool kept;
    } rows[] = {
        {16, 8, "", true},
        {16, 7, "", false},
        {16, 128, "", false},
        {18, 8, "", true},
        {19, 9, "", false},
        {1, 18, "", true},
        {1, 17, "", false},
        {3, 61, "", true},
        {3, 62, "", false},
        {3, 0, "", false},
        {2, 3, "ab", true},
        {2, 124, longest, true},
        {2, 125, longest + "x", false},
        {17, 119, longestPairwise, true},
        {17, 120, longestPairwise + "x", false},
        // The terminator must be the last meaningful byte, after at least one character.
        {2, 2, "ab", false},
        {2, 4, "ab", false},
        {2, 1, "", false},
        {2, 128, "", false},
        {2, 0, "", false},
        {2, -1, "ab", false},
        {2, 129, "ab", false},
        {4, 8, "", false},
        {20, 8, "", false},
        {-1, 8, "", false},
        {0, 0, "", false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.type) + "/" + std::to_string(row.size));
        // Zeroing the whole identity supplies the terminator, as only the characters are copied in
        // below. For "ab" the size must be 3: with 2 the last counted byte is 'b', and with 4 the
        // terminator is no longer the last byte.
        steam::SteamNetworkingIdentity identity{};
        identity.type = row.type;
        identity.size = row.size;
        std::memcpy(identity.address, row.address.data(), row.address.size());
        const IPEndpoint endpoint = IPEndpoint::FromIdentity(identity);
        EXPECT_EQ(!endpoint.IsEmpty(), row.kept);
        // A refused identity must report length 0 and not the size it arrived with.
        EXPECT_EQ(endpoint.GetLength(), row.kept ? row.size : 0);
        if (!row.kept)
            continue;
        IPEndpoint back;
        // The rows with no address text take part as well: their all-zero addresses must also have
        // a text that parses back.
        ASSERT_TRUE(IPEndpoint::FromString(endpoint.ToString().c_str(), back)) << endpoint.ToString();
        EXPECT_EQ(back, endpoint);
    }
}

TEST_F(EndpointTest, TextFormsRoundTripAndTheLogFormNeverShowsTheAddress)
{
    for (const char* text : {"steamid:76561197960287930", "steamid:0", "ip:[::1]:27015", "str:host", "gen:a0b1",
                             "xboxpwid:x", "psn:3", "stadia:4"})
    {
        SCOPED_TRACE(text);
        const IPEndpoint endpoint = Parsed(text);
        // The output must match the input exactly, so a text added to this list has to be in the
        // form ToString produces, such as lower-case hex digits or brackets around an IPv6
        // address.
        EXPECT_EQ(endpoint.ToString(), text);
        IPEndpoint back;
        ASSERT_TRUE(IPEndpoint::FromString(endpoint.ToString().c_str(), back));
        EXPECT_EQ(back, endpoint);
        EXPECT_STREQ(endpoint.ToLogString(), "<Redacted - GDPR>");
    }
    EXPECT_STREQ(IPEndpoint().ToLogString(), "<Redacted - GDPR>");

    // A null text or a failed parse leaves the output as it was.
    IPEndpoint kept = IPEndpoint::FromSteamID(9);
    EXPECT_FALSE(IPEndpoint::FromString(nullptr, kept));
    EXPECT_FALSE(IPEndpoint::FromString("steamid:x", kept));
    EXPECT_EQ(kept, IPEndpoint::FromSteamID(9));

    // Without the Steam client there is no text at all.
    steam::Shutdown();
    EXPECT_EQ(IPEndpoint::FromSteamID(9).ToString(), "");
    EXPECT_FALSE(IPEndpoint::FromString("steamid:9", kept));
    EXPECT_EQ(kept, IPEndpoint::FromSteamID(9));
}

TEST_F(EndpointTest, BitAndByteFormsCarryTheText)
{
    const IPEndpoint endpoint = IPEndpoint::FromSteamID(76561197960287930ull);
    const std::string text = "steamid:76561197960287930";

    std::vector<uint8_t> bits;
    {
        zarn::StdVectorStream stream(bits);
        zarn::BitStreamWriter writer(stream);
        endpoint.Write(writer);
    }
    // The expected form is a length byte followed by the characters without a terminator. The text
    // has 8 + 17 = 25 characters, so the first byte is 0x19 and the whole is 26 bytes.
    std::vector<uint8_t> expected = {uint8_t(text.size())};
    expected.insert(expected.end(), text.begin(), text.end());
    EXPECT_EQ(bits, expected);
    {
        zarn::StdVectorStream stream(static_cast<const std::vector<uint8_t>&>(bits));
        zarn::BitStreamReader reader(stream);
        IPEndpoint back;
        ASSERT_TRUE(back.Read(reader));
        EXPECT_EQ(back, endpoint);
    }

    std::vector<uint8_t> bytes;
    {
        zarn::StdVectorStream stream(bytes);
        zarn::BinaryWriter writer(stream);
        endpoint.WriteBinary(writer);
    }
    // The same expected bytes serve both forms: the bit form starts at a byte boundary and
    // consists of whole bytes, so the two agree.
    EXPECT_EQ(bytes, expected);
    {
        zarn::StdVectorStream stream(static_cast<const std::vector<uint8_t>&>(bytes));
        zarn::BinaryReader reader(stream);
        IPEndpoint back;
        ASSERT_TRUE(back.ReadBinary(reader));
        EXPECT_EQ(back, endpoint);
    }
}

TEST_F(EndpointTest, AFailedReadLeavesTheEndpointEmpty)
{
    // Writes the length as a single byte, which is right only for texts under 128 characters;
    // longer ones need the two-byte length built by hand below.
    auto bitForm = [](const std::string& text) {
        std::vector<uint8_t> bytes = {uint8_t(text.size())};
        bytes.insert(bytes.end(), text.begin(), text.end());
        return bytes;
    };
    const std::string tooLong(200, 'a');
    // The length 200 in groups of seven bits, low group first: 0xC8 holds 72 plus the flag that
    // another byte follows, and 0x01 adds 1 * 128.
    std::vector<uint8_t> longForm = {0xC8, 0x01};
    longForm.insert(longForm.end(), tooLong.begin(), tooLong.end());
    const std::vector<std::vector<uint8_t>> inputs = {
        {},                                   // nothing at all
        {0x05, 's', 't'},                     // shorter than its length
        bitForm("steamid:"),                  // no number
        bitForm("nothing:1"),                 // no such kind
        longForm,                             // longer than any identity text
        {0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, // a length that never ends
    };
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        SCOPED_TRACE(i);
        {
            zarn::StdVectorStream stream(inputs[i]);
            zarn::BitStreamReader reader(stream);
            // Starting from a filled endpoint proves that the failed read cleared it. This differs
            // from FromString, which leaves its output alone on failure.
            IPEndpoint endpoint = IPEndpoint::FromSteamID(3);
            EXPECT_FALSE(endpoint.Read(reader));
            EXPECT_TRUE(endpoint.IsEmpty());
        }
        {
            // A fresh stream over the same input, because the first reader has already moved
            // through the other one.
            zarn::StdVectorStream stream(inputs[i]);
            zarn::BinaryReader reader(stream);
            IPEndpoint endpoint = IPEndpoint::FromSteamID(3);
            EXPECT_FALSE(endpoint.ReadBinary(reader));
            EXPECT_TRUE(endpoint.IsEmpty());
        }
    }
}

} // namespace
