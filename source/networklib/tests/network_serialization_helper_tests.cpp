// The compact field forms: a default costs one bit, any other value its bit and its encoding, each reads back
// as written, and a read that runs short fails.

#include "networklib/network_manager.h"
#include "networklib/network_serialization_helper.h"
#include "networklib/network_string_registry.h"
#include "networklib/tests/net_test_support.h"
#include "systemlib/tests/main_log_capture.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{

namespace helper = NetworkSerializationHelper;

using nettest::HexOf;
using nettest::Read;
using nettest::Write;
using nettest::Written;

// A string written with the registry and read back with it.
std::string StringRoundTrip(const std::string& text, const NetworkStringRegistry* registry, uint32_t maxLength,
                            size_t* bits = nullptr)
{
    // Writer and reader get the same registry, null included, because an index means something
    // only to the registry that numbered it. Trailing padding doesn't count: the size reported is
    // the number of bits written, not eight times the bytes.
    const Written written =
        Write([&](zarn::BitStreamWriter& w) { helper::SerializeStdString(w, text, registry, maxLength); });
    if (bits != nullptr)
        *bits = written.bits;
    // Starts as a word no test writes, so a read that succeeds without setting its output shows
    // up, even when the expected string is empty.
    std::string out = "unread";
    EXPECT_TRUE(Read(written.bytes,
                     [&](zarn::BitStreamReader& r) { return helper::DeserializeString(r, out, registry, false); }))
        << text;
    return out;
}

// Builds a General registry ready for lookups. Finalize has to come after the last AddString,
// since a string gets its number there and one without a number is sent whole.
NetworkStringRegistry FinalizedStrings(std::initializer_list<const char*> strings)
{
    NetworkStringRegistry registry(StringRegistryType::General);
    for (const char* text : strings)
        registry.AddString(text);
    registry.Finalize();
    return registry;
}

// The plain form is the bare 32 bits. The default form puts one bit in front, and when that bit
// stands for the default no value follows, so the reader must be given the same default as the
// writer.
TEST(NetworkSerializationHelper, UInt32sWithAndWithoutADefault)
{
    const Written plain = Write([](zarn::BitStreamWriter& w) { helper::SerializeUInt32(w, 0xDEADBEEFu); });
    EXPECT_EQ(plain.bits, 32u);
    uint32_t value = 0;
    EXPECT_TRUE(Read(plain.bytes, [&](zarn::BitStreamReader& r) { return helper::DeserializeUInt32(r, value); }));
    EXPECT_EQ(value, 0xDEADBEEFu);

    const Written atDefault = Write([](zarn::BitStreamWriter& w) { helper::SerializeUInt32OrDefault(w, 7, 7); });
    EXPECT_EQ(atDefault.bits, 1u);
    // Cleared so that the 7 checked below can only come from the read, not from an earlier step.
    value = 0;
    EXPECT_TRUE(Read(atDefault.bytes,
                     [&](zarn::BitStreamReader& r) { return helper::DeserializeUInt32OrDefault(r, value, 7); }));
    EXPECT_EQ(value, 7u);

    const Written other = Write([](zarn::BitStreamWriter& w) { helper::SerializeUInt32OrDefault(w, 9, 7); });
    EXPECT_EQ(other.bits, 33u);
    EXPECT_TRUE(
        Read(other.bytes, [&](zarn::BitStreamReader& r) { return helper::DeserializeUInt32OrDefault(r, value, 7); }));
    EXPECT_EQ(value, 9u);
    // Two of the five bytes hold the leading bit and 15 of the 32 value bits, so the failure comes
    // in the middle of the value. The empty input after it fails on the leading bit itself.
    const std::vector<uint8_t> cut(other.bytes.begin(), other.bytes.begin() + 2);
    EXPECT_FALSE(Read(cut, [&](zarn::BitStreamReader& r) { return helper::DeserializeUInt32OrDefault(r, value, 7); }));
    EXPECT_FALSE(Read({}, [&](zarn::BitStreamReader& r) { return helper::DeserializeUInt32OrDefault(r, value, 7); }));
}

// The writer alone takes a tolerance: it decides whether the value is close enough to the default,
// and the reader only follows the bit. Changing a tolerance therefore doesn't alter how the data
// is read, while changing the bit count, range or default on one side does.
TEST(NetworkSerializationHelper, QuantizedAndHalfFloatsNearTheirDefaultCostOneBit)
{
    // Eight bits over 0 to 2, default 1, tolerance 0.001: 1.0005 is 0.0005 away, so only the bit
    // is sent and the difference is lost.
    const Written quantizedDefault = Write(
        [](zarn::BitStreamWriter& w) { helper::SerializeQuantizedFloatOrDefault(w, 1.0005f, 8, 0, 2, 1, 0.001f); });
    EXPECT_EQ(quantizedDefault.bits, 1u);
    // Outside the range 0 to 2, so no decoded value can be mistaken for it.
    float value = -1.0f;
    EXPECT_TRUE(Read(quantizedDefault.bytes, [&](zarn::BitStreamReader& r)
                     { return helper::DeserializeQuantizedFloatOrDefault(r, 8, 0, 2, 1, value); }));
    EXPECT_EQ(value, 1.0f) << "the default itself, not the value written";

    const Written quantized =
        Write([](zarn::BitStreamWriter& w) { helper::SerializeQuantizedFloatOrDefault(w, 0.5f, 8, 0, 2, 1, 0.001f); });
    EXPECT_EQ(quantized.bits, 9u);
    EXPECT_TRUE(Read(quantized.bytes, [&](zarn::BitStreamReader& r)
                     { return helper::DeserializeQuantizedFloatOrDefault(r, 8, 0, 2, 1, value); }));
    // Eight bits give 255 steps over a range of 2, and 0.5 falls between steps 63 and 64 (63.75).
    // The allowance of one whole step accepts either neighbour.
    EXPECT_NEAR(value, 0.5f, 2.0f / 255.0f);

    const Written half =
        Write([](zarn::BitStreamWriter& w) { helper::SerializeHalfFloatOrDefault(w, 0.25f, 1, 0.01f); });
    EXPECT_EQ(half.bits, 17u);
    EXPECT_TRUE(
        Read(half.bytes, [&](zarn::BitStreamReader& r) { return helper::DeserializeHalfFloatOrDefault(r, 1, value); }));
    // Compared exactly because 0.25 is a power of two, which a 16-bit float holds without loss.
    EXPECT_EQ(value, 0.25f);
    const Written halfDefault =
        Write([](zarn::BitStreamWriter& w) { helper::SerializeHalfFloatOrDefault(w, 1.001f, 1, 0.01f); });
    EXPECT_EQ(halfDefault.bits, 1u);
}

TEST(NetworkSerializationHelper, AnAnimationsScaleNearTheDefaultCostsOneBit)
{
    // Only x is off, by 0.002. The squared distance is 0.000004, below the 0.00001 limit, so the
    // pair counts as the default and reads back as exactly 1/150 twice.
    const float nearDefault[2] = {1.0f / 150.0f + 0.002f, 1.0f / 150.0f};
    const Written atDefault = Write([&](zarn::BitStreamWriter& w) { helper::SerializeAnimScale(w, nearDefault); });
    EXPECT_EQ(atDefault.bits, 1u);
    float scale[2] = {0.0f, 0.0f};
    EXPECT_TRUE(
        Read(atDefault.bytes, [&](zarn::BitStreamReader& r) { return helper::DeserializeAnimScale(r, scale); }));
    EXPECT_EQ(scale[0], 1.0f / 150.0f);
    EXPECT_EQ(scale[1], 1.0f / 150.0f);

    // A squared distance of 1e-5 or more is sent: two half floats.
    const float doubled[2] = {2.0f, 0.5f};
    const Written other = Write([&](zarn::BitStreamWriter& w) { helper::SerializeAnimScale(w, doubled); });
    EXPECT_EQ(other.bits, 33u);
    EXPECT_TRUE(Read(other.bytes, [&](zarn::BitStreamReader& r) { return helper::DeserializeAnimScale(r, scale); }));
    EXPECT_EQ(scale[0], 2.0f);
    EXPECT_EQ(scale[1], 0.5f);
    // Three bytes carry the leading bit, the whole first half float and 7 bits of the second, so
    // the read has to fail on the second component.
    const std::vector<uint8_t> cut(other.bytes.begin(), other.bytes.begin() + 3);
    EXPECT_FALSE(Read(cut, [&](zarn::BitStreamReader& r) { return helper::DeserializeAnimScale(r, scale); }));
}

TEST(NetworkSerializationHelper, APositionNearTheGroundDropsItsHeight)
{
    // The bytes show the layout: 3E00 is 1.5 as a half float, then a set bit says the height is
    // left out, then C000 is -2, shifted by that one bit into E0 00 00. That makes 16 + 1 + 16 =
    // 33 bits; a height that is sent adds 16 more, 49 in all.
    EXPECT_EQ(HexOf([](zarn::BitStreamWriter& w) { helper::SerializePosition(w, {1.5f, 0.005f, -2.0f}); }),
              "3E 00 E0 00 00");
    struct Row
    {
        zarn::Vector3 position;
        size_t bits;
        zarn::Vector3 read;
    };
    // The limit is a height of 0.01 either way: -0.0099 is dropped, -0.01 is sent. The read values
    // also pin how halves are made, by cutting towards zero and not by rounding: 1000.3 lies
    // between 1000.0 and 1000.5 and comes back as 1000.0, though 1000.5 is nearer.
    const Row rows[] = {
        {{1.5f, 0.005f, -2.0f}, 33, {1.5f, 0.0f, -2.0f}},
        {{3.0f, 0.0f, 4.0f}, 33, {3.0f, 0.0f, 4.0f}},
        {{3.0f, -0.0099f, 4.0f}, 33, {3.0f, 0.0f, 4.0f}},
        {{3.0f, 0.25f, 4.0f}, 49, {3.0f, 0.25f, 4.0f}},
        {{3.0f, -0.01f, 4.0f}, 49, {3.0f, -0.0099945068f, 4.0f}},
        // Half precision: the nearest half below.
        {{0.1f, 2.0f, 1000.3f}, 49, {0.099975586f, 2.0f, 1000.0f}},
    };
    for (const Row& row : rows)
    {
        const Written written = Write([&](zarn::BitStreamWriter& w) { helper::SerializePosition(w, row.position); });
        EXPECT_EQ(written.bits, row.bits) << row.position.y;
        // The nines make sure a dropped height is written as 0 by the read and not merely left
        // alone.
        zarn::Vector3 read{9.0f, 9.0f, 9.0f};
        EXPECT_TRUE(Read(written.bytes, [&](zarn::BitStreamReader& r) { return helper::DeserializePosition(r, read); }));
        EXPECT_EQ(read, row.read) << row.position.y;
        // Leaves 24 of 33 bits or 40 of 49, so both the short and the long form run out before
        // their last component.
        const std::vector<uint8_t> cut(written.bytes.begin(), written.bytes.end() - 2);
        EXPECT_FALSE(Read(cut, [&](zarn::BitStreamReader& r) { return helper::DeserializePosition(r, read); }));
    }
}

// Zero takes a single clear bit. Any other heading is a set bit and nine bits holding the whole
// degrees plus 180, a number from 0 to 360.
TEST(NetworkSerializationHelper, HeadingsTravelAsWholeDegreesWithinAHalfTurn)
{
    const float infinity = std::numeric_limits<float>::infinity();
    struct Row
    {
        float degrees;
        size_t bits;
        float read;
    };
    // The angle is wrapped into the half turn first and rounded afterwards, which is why 180.4
    // becomes -179.6 and then -180, while -180.4 becomes 179.6 and then 180. Both ends stay
    // distinct: 540 gives 180 and -540 gives -180. Only an exact zero, of either sign, takes the
    // short form; 0.4 rounds to 0 but still costs ten bits. Infinities and NaN are sent as heading
    // 0. At 1e30 neighbouring floats are much further apart than 360, so wrapping by repeated
    // subtraction would never finish.
    const Row rows[] = {
        {0.0f, 1, 0.0f},       {-0.0f, 1, 0.0f},       {45.4f, 10, 45.0f},     {540.0f, 10, 180.0f},
        {-190.0f, 10, 170.0f}, {0.4f, 10, 0.0f},       {-180.0f, 10, -180.0f}, {180.4f, 10, -180.0f},
        {179.6f, 10, 180.0f},  {-180.4f, 10, 180.0f},  {-540.0f, 10, -180.0f}, {1e30f, 10, 120.0f},
        {infinity, 10, 0.0f},  {-infinity, 10, 0.0f},  {std::nanf(""), 10, 0.0f},
    };
    for (const Row& row : rows)
    {
        const Written written = Write([&](zarn::BitStreamWriter& w) { helper::SerializeRotation(w, row.degrees); });
        EXPECT_EQ(written.bits, row.bits) << row.degrees;
        float read = 99.0f;
        EXPECT_TRUE(Read(written.bytes, [&](zarn::BitStreamReader& r) { return helper::DeserializeRotation(r, read); }));
        EXPECT_EQ(read, row.read) << row.degrees;
    }
    // 540 is sent as 180 + 180; 0.4 as 0 + 180 after its set bit.
    EXPECT_EQ(HexOf([](zarn::BitStreamWriter& w) { helper::SerializeRotation(w, 540.0f); }), "DA 00");
    EXPECT_EQ(HexOf([](zarn::BitStreamWriter& w) { helper::SerializeRotation(w, 0.4f); }), "AD 00");
    float read = 5.0f;
    // The set bit announces nine more, but only seven are left. The failed read still overwrites
    // the 5 with 0, so a caller can't count on its old heading surviving.
    EXPECT_FALSE(Read({0x80}, [&](zarn::BitStreamReader& r) { return helper::DeserializeRotation(r, read); }));
    EXPECT_EQ(read, 0.0f);
}

// Scales have a one-bit form for values close to 1; the half and quantized vectors have none and
// cost the sum of their components every time.
TEST(NetworkSerializationHelper, ScalesAndVectors)
{
    zarn::Vector3 scale;
    const Written nearOne = Write([](zarn::BitStreamWriter& w) { helper::SerializeScale(w, {1.0f, 1.0f, 1.002f}); });
    EXPECT_EQ(nearOne.bits, 1u);
    EXPECT_TRUE(Read(nearOne.bytes, [&](zarn::BitStreamReader& r) { return helper::DeserializeScale(r, scale); }));
    EXPECT_EQ(scale, zarn::Vector3(1.0f, 1.0f, 1.0f));
    // Being 0.01 off in one component is enough to send all three, at eight bits each after the
    // leading bit.
    const Written other = Write([](zarn::BitStreamWriter& w) { helper::SerializeScale(w, {1.0f, 1.0f, 1.01f}); });
    EXPECT_EQ(other.bits, 25u);
    const Written big = Write([](zarn::BitStreamWriter& w) { helper::SerializeScale(w, {2.0f, 0.5f, 9.0f}); });
    EXPECT_TRUE(Read(big.bytes, [&](zarn::BitStreamReader& r) { return helper::DeserializeScale(r, scale); }));
    EXPECT_NEAR(scale.x, 2.0f, 4.0f / 255.0f);
    EXPECT_NEAR(scale.y, 0.5f, 4.0f / 255.0f);
    EXPECT_EQ(scale.z, 4.0f) << "beyond the range: its top";
    // A clear leading bit means that components follow, the opposite sense to a heading's, and the
    // seven bits left can't fill even the first.
    EXPECT_FALSE(Read({0x00}, [&](zarn::BitStreamReader& r) { return helper::DeserializeScale(r, scale); }));

    const Written half2 = Write([](zarn::BitStreamWriter& w) { helper::SerializeHalfVector2(w, {0.5f, -3.0f}); });
    const Written half3 =
        Write([](zarn::BitStreamWriter& w) { helper::SerializeHalfVector3(w, {0.5f, -3.0f, 100.0f}); });
    EXPECT_EQ(half2.bits, 32u);
    EXPECT_EQ(half3.bits, 48u);
    zarn::Vector2 vector2;
    zarn::Vector3 vector3;
    EXPECT_TRUE(Read(half2.bytes, [&](zarn::BitStreamReader& r) { return helper::DeserializeHalfVector2(r, vector2); }));
    EXPECT_TRUE(Read(half3.bytes, [&](zarn::BitStreamReader& r) { return helper::DeserializeHalfVector3(r, vector3); }));
    EXPECT_EQ(vector2, zarn::Vector2(0.5f, -3.0f));
    EXPECT_EQ(vector3, zarn::Vector3(0.5f, -3.0f, 100.0f));

    // Each component has its own bit count and range. The x and z ranges are as wide as their
    // number of steps (15 for 4 bits, 4095 for 12), so 7 and 300 fall on whole steps, and y is
    // tested at its ends; hence the tight tolerances.
    const int32_t bits[3] = {4, 8, 12};
    const float min[3] = {0.0f, -1.0f, 0.0f};
    const float max[3] = {15.0f, 1.0f, 4095.0f};
    const Written quantized3 = Write([&](zarn::BitStreamWriter& w)
                                     { helper::SerializeQuantizedVector3(w, {7.0f, 1.0f, 300.0f}, bits, min, max); });
    EXPECT_EQ(quantized3.bits, 24u);
    EXPECT_TRUE(Read(quantized3.bytes, [&](zarn::BitStreamReader& r)
                     { return helper::DeserializeQuantizedVector3(r, vector3, bits, min, max); }));
    EXPECT_NEAR(vector3.x, 7.0f, 1e-4f);
    EXPECT_NEAR(vector3.y, 1.0f, 1e-4f);
    EXPECT_NEAR(vector3.z, 300.0f, 1e-3f);
    // The two-component form uses only the first two entries of the same arrays, so it costs 4 + 8
    // = 12 bits.
    const Written quantized2 =
        Write([&](zarn::BitStreamWriter& w) { helper::SerializeQuantizedVector2(w, {3.0f, -1.0f}, bits, min, max); });
    EXPECT_EQ(quantized2.bits, 12u);
    EXPECT_TRUE(Read(quantized2.bytes, [&](zarn::BitStreamReader& r)
                     { return helper::DeserializeQuantizedVector2(r, vector2, bits, min, max); }));
    EXPECT_NEAR(vector2.x, 3.0f, 1e-4f);
    EXPECT_NEAR(vector2.y, -1.0f, 1e-4f);
    // x takes four of the eight bits and leaves four for y, which needs eight.
    EXPECT_FALSE(Read({0xFF}, [&](zarn::BitStreamReader& r)
                      { return helper::DeserializeQuantizedVector2(r, vector2, bits, min, max); }));
}

// A string opens with one bit for known or not. If known, its registry index follows; if not, a
// 2-bit kind: 0 empty, 1 an auto name, 2 a text with an 8-bit length and its characters.
TEST(NetworkSerializationHelper, StringsByKind)
{
    // An "auto__" name travels as its two numbers; anything after them is not sent.
    EXPECT_EQ(HexOf([](zarn::BitStreamWriter& w) { helper::SerializeString(w, "auto__12__7", nullptr, 48); }),
              "21 80 E0");
    EXPECT_EQ(HexOf([](zarn::BitStreamWriter& w) { helper::SerializeString(w, "auto__12__7x", nullptr, 48); }),
              "21 80 E0");
    struct Row
    {
        const char* text;
        size_t bits;
        const char* read;
    };
    // The numbers of an auto name take eight bits for every seven of value: 12 and 7 fit in one
    // group each (3 + 8 + 8 = 19), while 300 needs two and 4000000000 five (3 + 56 = 59). A name
    // lacking its second number doesn't qualify and goes as text.
    const Row rows[] = {
        {"", 3, ""},
        {"auto__12__7", 19, "auto__12__7"},
        {"auto__300__4000000000", 59, "auto__300__4000000000"},
        {"auto__12", 3 + 8 + 64, "auto__12"},
        {"hero", 3 + 8 + 32, "hero"},
    };
    for (const Row& row : rows)
    {
        size_t bits = 0;
        EXPECT_EQ(StringRoundTrip(row.text, nullptr, 48, &bits), row.read);
        EXPECT_EQ(bits, row.bits) << row.text;
    }

    // Added out of order on purpose: A0 is the known bit and index 1, although beta was added
    // last. Numbers follow the alphabet here, not the order of adding.
    const NetworkStringRegistry registry = FinalizedStrings({"gamma", "alpha", "beta"});
    size_t bits = 0;
    EXPECT_EQ(StringRoundTrip("beta", &registry, 48, &bits), "beta");
    EXPECT_EQ(bits, 3u) << "the known bit and a 2-bit index";
    EXPECT_EQ(HexOf([&](zarn::BitStreamWriter& w) { helper::SerializeString(w, "beta", &registry, 48); }), "A0");
    EXPECT_EQ(StringRoundTrip("delta", &registry, 48, &bits), "delta");
    EXPECT_EQ(bits, 3u + 8 + 40);
    // Filled but not numbered yet: every string goes whole.
    NetworkStringRegistry unfinished(StringRegistryType::PlayerData);
    unfinished.AddString("beta");
    EXPECT_EQ(StringRoundTrip("beta", &unfinished, 48, &bits), "beta");
    EXPECT_EQ(bits, 3u + 8 + 32);
}

// The length limit is applied before the kind is chosen. With a limit of 8 the auto name is cut to
// "auto__1_", which no longer has two numbers and travels as text.
TEST(NetworkSerializationHelper, AStringTooLongIsLoggedAndCut)
{
    systemlibtest::MainLogCapture log;
    const std::string sixty(60, 'q');
    EXPECT_EQ(StringRoundTrip(sixty, nullptr, 48), std::string(48, 'q'));
    EXPECT_TRUE(log.Contains("ERROR: Attempting to save string longer than 48 characters. Truncating string. String=" +
                             sixty));
    EXPECT_EQ(StringRoundTrip(std::string(48, 'q'), nullptr, 48), std::string(48, 'q'));
    EXPECT_EQ(StringRoundTrip("auto__1__2__and_more", nullptr, 8), "auto__1_");
    // Two lines for three strings: the one of exactly 48 characters is within the limit and logs
    // nothing.
    EXPECT_EQ(log.Lines().size(), 2u);
}

TEST(NetworkSerializationHelper, AStringReadFailsOnShortDataAndUnknownIndices)
{
    const NetworkStringRegistry registry = FinalizedStrings({"alpha", "beta", "gamma"});
    const NetworkStringRegistry empty = FinalizedStrings({});
    // With no index bits, the single known bit is a complete message, so the 0x80 row below must
    // be refused for naming a missing string and not for lack of data.
    EXPECT_EQ(empty.GetBits(), 0);
    const unsigned checksBefore = zarn::GetNetAssertCount();
    struct Row
    {
        std::vector<uint8_t> bytes;
        const NetworkStringRegistry* registry;
        bool ok;
        // What a successful read leaves; a failed one may have set part of it.
        const char* read;
    };
    // The last two rows break off inside their payload. 20 80 is kind 1, the number 4 and five
    // spare bits, too few for a second number; 40 80 61 is kind 2, length 4 and only 13 bits of
    // the 32 its characters need.
    const Row rows[] = {
        {{0xE0}, &registry, false, "kept"}, // index 3 of three strings
        {{0xC0}, &registry, true, "gamma"},  // index 2
        {{0x80}, &empty, false, "kept"},     // a known string of a registry without strings
        {{}, &registry, false, "kept"},      // nothing at all
        {{0x60}, &registry, true, "kept"},   // kind 3, never written: nothing changes
        {{0x20, 0x80}, &registry, false, "kept"}, // an auto name without its second number
        {{0x40, 0x80, 0x61}, &registry, false, "kept"}, // a text whose bytes run out
    };
    for (const Row& row : rows)
    {
        std::string out = "kept";
        EXPECT_EQ(Read(row.bytes, [&](zarn::BitStreamReader& r)
                       { return helper::DeserializeString(r, out, row.registry, false); }),
                  row.ok)
            << nettest::Hex(row.bytes);
        if (row.ok)
        {
            EXPECT_EQ(out, row.read) << nettest::Hex(row.bytes);
        }
    }
    EXPECT_EQ(zarn::GetNetAssertCount(), checksBefore) << "a peer's index is data, not a programming error";
}

TEST(NetworkSerializationHelper, AStringReadLogsOnlyWhenAsked)
{
    // Has to exist before the registry, because the first line expected below is logged when the
    // registry is finalized.
    systemlibtest::MainLogCapture log;
    const NetworkStringRegistry registry = FinalizedStrings({"alpha", "beta"});
    const std::vector<uint8_t> bytes = nettest::BytesOf(
        [&](zarn::BitStreamWriter& w)
        {
            // One string of each form, back to back in one stream. A read that took a bit too many
            // or too few would spoil the ones after it, so ending on "hero" vouches for the
            // earlier three as well.
            for (const char* text : {"beta", "", "auto__12__7", "hero"})
                helper::SerializeString(w, text, &registry, 48);
        });
    for (bool verbose : {false, true})
        EXPECT_TRUE(Read(bytes,
                         [&](zarn::BitStreamReader& r)
                         {
                             std::string out;
                             for (int i = 0; i < 4; ++i)
                                 if (!helper::DeserializeString(r, out, &registry, verbose))
                                     return false;
                             return out == "hero";
                         }));
    // One line from finalizing and four from the verbose pass; the quiet pass must add none. Two
    // strings already take a 2-bit index.
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"NetworkStringRegistry General (0): Registered 2 strings. NrBits required per "
                                        "string: 2. CRC=" +
                                            [&]
                                            {
                                                // The checksum is taken from the registry itself, so
                                                // the test fixes how it is printed, in capital hex
                                                // digits, and not its value.
                                                char crc[16];
                                                std::snprintf(crc, sizeof(crc), "%X", registry.GetCRC());
                                                return std::string(crc);
                                            }(),
                                        "DeserializeString: Known hash=0x1 string=beta", "DeserializeString: Empty",
                                        "DeserializeString: SoundTempString string=auto__12__7",
                                        "DeserializeString: FullString string=hero"}));
}

TEST(NetworkSerializationHelper, WithoutARegistryTheGeneralStringsAreUsed)
{
    cNetworkManager network;
    // The global is pointed at a local object and must be put back before that object goes out of
    // scope. The checks in between are EXPECT, which carry on after a failure; an ASSERT would
    // return early and leave the global dangling.
    cNetworkManager* previous = gNetworkManager;
    gNetworkManager = &network;
    NetworkStringRegistry& general = network.GetStringRegistry(StringRegistryType::General);
    general.AddString("hero");
    general.AddString("villain");
    general.Finalize();
    size_t bits = 0;
    EXPECT_EQ(StringRoundTrip("villain", nullptr, 48, &bits), "villain");
    EXPECT_EQ(bits, 3u);
    // Another registry given by name is that one alone.
    EXPECT_EQ(StringRoundTrip("villain", &network.GetStringRegistry(StringRegistryType::WorldData), 48, &bits),
              "villain");
    // The WorldData registry has no strings, so the name goes whole, seven characters in 56 bits,
    // even though the General one knows it.
    EXPECT_EQ(bits, 3u + 8 + 56);
    gNetworkManager = previous;
}

} // namespace
