// The widgets' arithmetic: fuzzy match scores and the curve editor's easings.

#include "game/imgui/curve_ease.h"
#include "game/imgui/fuzzy_match.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

TEST(FuzzyMatch, ScoresFollowPositionsAdjacencyAndWordStarts)
{
    struct Case
    {
        const char* pattern;
        std::string text;
        bool matched;
        int32_t score;
    };
    const Case cases[] = {
        {"ab", "ab", true, 130},
        {"ab", "xab", true, 109},
        {"ab", "a_b", true, 144},
        {"ab", "a b", true, 144},
        {"fb", "fooBar", true, 141},
        {"AB", "ab", true, 130},
        {"ab", "AB", true, 130},
        {"ba", "ab", false, 0},
        {"abc", "ab", false, 0},
        {"", "ab", false, 0},
        {"ab", "", false, 0},
        // The leading penalty stops at -15: 100 - 15 - 5 unmatched + 15 adjacent.
        {"ab", "xxxxxab", true, 95},
        // Of the three a's the best is taken: the one after the separator, despite the leading penalty.
        {"ab", "a_xab_ab", true, 100 - 15 - 6 + 30 + 15},
        // Non-ASCII bytes are compared as they are and count as text.
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", true, 100 + 15 + 15 * 4},
    };
    for (const Case& c : cases)
    {
        const FuzzyMatchResult result = ScoreFuzzyMatch(c.pattern, c.text.c_str());
        EXPECT_EQ(result.matched, c.matched) << c.pattern << " in " << c.text;
        if (c.matched)
        {
            EXPECT_EQ(result.score, c.score) << c.pattern << " in " << c.text;
        }
    }
}

TEST(FuzzyMatch, LongTextsAndPatternsStayBounded)
{
    // More than 256 matched letters gives up; positions past 255 wrap without reading outside the text.
    const std::string text(600, 'a');
    EXPECT_FALSE(ScoreFuzzyMatch(std::string(300, 'a').c_str(), text.c_str()).matched);
    std::string late(400, 'x');
    late += "ab";
    EXPECT_TRUE(ScoreFuzzyMatch("ab", late.c_str()).matched);
    EXPECT_FALSE(ScoreFuzzyMatch(std::string(700, 'a').c_str(), text.c_str()).matched);
}

TEST(CurveEase, PresetsAtTheirEdgesAndInBetween)
{
    struct Case
    {
        uint32_t type;
        double x;
        double value;
    };
    const Case exact[] = {
        {16, 0.0, 0.0}, {17, 1.0, 1.0}, {18, 0.0, 0.0}, {18, 1.0, 1.0}, {38, 0.3, 0.3}, {1000, 0.7, 0.7},
        {0, 0.3, 0.3},  {1, 0.5, 0.25}, {3, 0.5, 0.5},  {33, 0.5, 0.5}, {37, 0.0, 0.0},
    };
    for (const Case& c : exact)
        EXPECT_EQ(CurveEase(c.type, c.x), c.value) << c.type << " at " << c.x;
    const Case near[] = {
        {15, 0.5, 0.5},       {29, 1.0, 1.0},       {28, 0.0, 0.0},     {25, 1.0, 1.0},       {26, 0.0, 0.0}, {14, 1.0, 1.0},
        {20, 1.0, 1.0},       {32, 0.5, 0.5},     {23, 1.0, 1.0},       {6, 0.75, 0.9375},
        {9, 0.75, 0.96875},    {12, 0.25, 0.015625}, {21, 0.5, 0.5},     {31, 1.0, 1.0}, {36, 0.5, std::sin(0.25 * M_PI)},
    };
    for (const Case& c : near)
        EXPECT_NEAR(CurveEase(c.type, c.x), c.value, 1e-9) << c.type << " at " << c.x;
    EXPECT_STREQ(kCurvePresetNames[0], "Custom");
    EXPECT_STREQ(kCurvePresetNames[4], "Quad in  out");
    EXPECT_STREQ(kCurvePresetNames[31], "Bounce in out");
    EXPECT_STREQ(kCurvePresetNames[38], "Swing");
}

} // namespace
