/*
 * Checks the small text and number helpers: JSON rendered as indented text, splitting, decimal
 * parsing, float comparison, ratios packed into 16 bits and angle wrapping. The tests share no
 * state, and most are tables of inputs with the expected results beside them. The angle tests add
 * huge and non-finite inputs, which must end in range or as NaN.
 */
#include "util/angles.h"
#include "util/float_utils.h"
#include "util/json_to_text.h"
#include "util/parse_number.h"
#include "util/split_string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{

constexpr float kPi = 3.14159265358979323846f;

// One member line: the indent, the key left-aligned in 25 columns, a blank, then the value's text.
std::string Member(int indent, const std::string& key, const std::string& value)
{
    // A key of 25 characters or more gets no padding, just the single blank, and the guard keeps
    // the unsigned subtraction from wrapping around.
    return std::string(size_t(indent), ' ') + key + std::string(key.size() < 25 ? 25 - key.size() : 0, ' ') + " " +
           value;
}

TEST(JsonToText, RendersNestedValuesIndented)
{
    const char* json = R"({"os": "Debian", "ram": 16, "gpu": {"name": "llvmpipe", "vram": 1.5, "ok": true},
                           "list": [1, "two", null, false]})";
    // A nested object starts on a new line two columns deeper. Array elements go one per line
    // without indent, the first directly after the key's padding, and strings lose their quotes.
    const std::string expected = "\n" + Member(2, "os", "Debian\n") + Member(2, "ram", "16\n") +
                                 Member(2, "gpu", "\n") + Member(4, "name", "llvmpipe\n") + Member(4, "vram", "1.5\n") +
                                 Member(4, "ok", "True\n") + Member(2, "list", "1\ntwo\nNull\nFalse\n");
    EXPECT_EQ(JsonToText(json), expected);
    EXPECT_EQ(JsonToText(R"({"a_key_longer_than_twenty_five": 0.333333333})"),
              "\n  a_key_longer_than_twenty_five 0.333333\n");
}

TEST(JsonToText, InvalidJsonGivesNothing)
{
    for (const char* text : {"", "{", "{\"a\": }", "not json", "[1, 2"})
        EXPECT_EQ(JsonToText(text), "") << text;
    EXPECT_EQ(JsonToText(nullptr), "");
}

TEST(SplitString, AddsSegmentsAsALineReaderFindsThem)
{
    const struct
    {
        std::string text;
        std::vector<std::string> segments;
    } cases[] = {
        {"a,b", {"a", "b"}},
        {"a,b,", {"a", "b", ""}},
        {",a", {"", "a"}},
        {"a,,b", {"a", "", "b"}},
        {",", {"", ""}},
        {"one", {}},
        {"", {}},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> out = {"kept"};
        // The returned count is the size of the whole vector, so the entry already in it adds 1.
        // Text without a separator adds nothing, not even itself.
        EXPECT_EQ(SplitString(c.text, ',', out), 1 + c.segments.size()) << c.text;
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), c.segments.begin(), c.segments.end());
        EXPECT_EQ(out, expected) << c.text;
    }
}

TEST(ParseUInt64, ReadsDecimalText)
{
    EXPECT_EQ(ParseUInt64("76561198000000000"), 76561198000000000ull);
    // Leading blanks are skipped and reading stops at the first character that is not a digit.
    EXPECT_EQ(ParseUInt64("  42abc"), 42u);
    EXPECT_EQ(ParseUInt64("18446744073709551615"), 18446744073709551615ull);
    EXPECT_EQ(ParseUInt64("x"), 0u);
    EXPECT_EQ(ParseUInt64OrZero(nullptr), 0u);
    EXPECT_EQ(ParseUInt64OrZero("7"), 7u);
}

TEST(FloatUtils, ComparesWithinEpsilonAndQuantisesRatios)
{
    EXPECT_TRUE(FloatEquals(1.0f, 1.05f, 0.05f + 1e-6f));
    EXPECT_FALSE(FloatEquals(1.0f, 1.2f, 0.1f));
    EXPECT_TRUE(FloatIsZero(-0.001f, 0.001f));
    EXPECT_FALSE(FloatIsZero(0.01f, 0.001f));

    const struct
    {
        float a, b;
        int16_t expected;
    } cases[] = {
        {-3, 2, -32767}, {1, 4, 8191},  {1, 1, 32767},   {5, 1, 32767},
        {0, 1, 0},       {1, 0, 32767}, {-1, 0, -32767}, {0, 0, 0},
    };
    // Ratios are limited to -1 and 1 and scaled by 32767, dropping the fraction: 1/4 gives 8191.75
    // and so 8191. With a zero divisor the sign of the numerator picks the end of the range, and
    // 0/0 gives 0.
    for (const auto& c : cases)
        EXPECT_EQ(RatioToInt16(c.a, c.b), c.expected) << c.a << "/" << c.b;
}

TEST(Angles, DifferencesAndWrapsLandInTheHalfOpenRange)
{
    EXPECT_FLOAT_EQ(AngleDifference(kPi, -kPi), 0.0f);
    EXPECT_NEAR(AngleDifference(0.1f, -0.1f), 0.2f, 1e-6f);
    // The plain difference is -6, below -pi, so one full turn is added and about 0.283 remains.
    EXPECT_NEAR(AngleDifference(-3.0f, 3.0f), 2.0f * kPi - 6.0f, 1e-5f);
    EXPECT_FLOAT_EQ(WrapAngle(-kPi), -kPi);
    // The upper end is excluded, so pi itself comes back as -pi.
    EXPECT_FLOAT_EQ(WrapAngle(kPi), -kPi);
    EXPECT_NEAR(WrapAngle(3.0f * kPi + 0.5f), -kPi + 0.5f, 1e-5f);
    EXPECT_NEAR(WrapAngle(-7.0f), -7.0f + 2.0f * kPi, 1e-5f);

    // Magnitudes where a 2 pi step no longer changes the float must still come back.
    for (float x : {1e9f, -1e20f, 3e38f})
    {
        const float wrapped = WrapAngle(x);
        EXPECT_GE(wrapped, -kPi) << x;
        EXPECT_LT(wrapped, kPi) << x;
        const float difference = AngleDifference(x, 0.5f);
        EXPECT_GE(difference, -kPi) << x;
        EXPECT_LT(difference, kPi) << x;
    }
    EXPECT_TRUE(std::isnan(WrapAngle(std::numeric_limits<float>::infinity())));
    EXPECT_TRUE(std::isnan(AngleDifference(std::numeric_limits<float>::quiet_NaN(), 0.0f)));
}

TEST(Angles, DegreesNormaliseIntoTheClosedRangeInBoundedSteps)
{
    const struct
    {
        float in, out;
    } cases[] = {{180, 180}, {-180, -180}, {181, -179}, {-540, -180}, {720, 0}, {359.5f, -0.5f}};
    // Both ends are kept here, unlike with WrapAngle: 180 and -180 stay as they are, while 181 -
    // 360 gives -179 and -540 + 360 gives -180.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(NormalizeAngleDegrees(c.in), c.out) << c.in;
    // Just the range is checked, because floats near 1e9 are already 64 apart and a precise angle
    // would mean little.
    for (float x : {1e9f, -1e20f, 3e38f})
    {
        const float normalised = NormalizeAngleDegrees(x);
        EXPECT_GE(normalised, -180.0f) << x;
        EXPECT_LE(normalised, 180.0f) << x;
    }
    EXPECT_TRUE(std::isnan(NormalizeAngleDegrees(-std::numeric_limits<float>::infinity())));
}

} // namespace
