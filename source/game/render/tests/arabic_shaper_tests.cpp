// Text decoding for the layout: plain text unchanged, Arabic in its contextual forms with the lam-alef
// ligatures, vowel marks dropped, brackets mirrored and digit runs reversed per line.

#include "game/render/arabic_shaper.h"
#include "util/multibyte_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::string Utf8(const std::vector<uint32_t>& codePoints)
{
    std::string text;
    for (uint32_t c : codePoints)
        MultiByteString::AppendCodepoint(text, int32_t(c));
    return text;
}

constexpr uint32_t kBeh = 0x0628;
constexpr uint32_t kAlef = 0x0627;
constexpr uint32_t kLam = 0x0644;
constexpr uint32_t kFatha = 0x064E;

TEST(ArabicShaperTest, TextDecodesToItsShapedAndReorderedCodePoints)
{
    const struct
    {
        const char* name;
        std::vector<uint32_t> input;
        std::vector<uint32_t> expected;
        bool rightToLeft;
    } cases[] = {
        {"plain", {'H', 'i', ' ', 0xE9, 0x25A1}, {'H', 'i', ' ', 0xE9, 0x25A1}, false},
        {"beh alef beh", {kBeh, kAlef, kBeh}, {0xFE91, 0xFE8E, 0xFE8F}, true},
        {"lam-alef opening a word", {kLam, kAlef}, {0xFEFB, 0xFFFF}, true},
        {"lam-alef after a joining letter", {kBeh, kLam, kAlef}, {0xFE91, 0xFEFC, 0xFFFF}, true},
        {"harakat dropped", {kBeh, kFatha}, {0xFE8F}, true},
        {"dropped presentation marks", {0xFC60, kBeh, 0xFC62}, {0xFE8F}, true},
        {"a year and brackets", {kBeh, ' ', '(', '2', '0', '2', '4', ')'}, {0xFE8F, ' ', ')', '4', '2', '0', '2', '('},
         true},
        {"digit runs end at line breaks", {kBeh, ' ', '1', '2', '\n', '3', '4', '\r', '5', '6'},
         {0xFE8F, ' ', '2', '1', '\n', '4', '3', '\r', '6', '5'}, true},
        {"a Latin word stays in order", {kBeh, ' ', 'a', 'b', 'c'}, {0xFE8F, ' ', 'a', 'b', 'c'}, true},
        {"words apart", {kBeh, kBeh, ' ', kBeh, kBeh}, {0xFE91, 0xFE90, ' ', 0xFE91, 0xFE90}, true},
        {"medial between joining letters", {kBeh, kBeh, kBeh}, {0xFE91, 0xFE92, 0xFE90}, true},
        {"Farsi yeh shares alef maksura's forms", {0x06CC}, {0xFBFC}, true},
        {"Arabic block letters without forms stay", {0x0750}, {0x0750}, true},
    };
    for (const auto& c : cases)
    {
        std::vector<uint32_t> decoded{99};
        bool rightToLeft = false;
        ArabicShaper::DecodeUtf8(Utf8(c.input).c_str(), decoded, rightToLeft);
        EXPECT_EQ(decoded, c.expected) << c.name;
        EXPECT_EQ(rightToLeft, c.rightToLeft) << c.name;
    }
    // The flag is only ever set: plain text leaves it as it was.
    std::vector<uint32_t> decoded;
    bool rightToLeft = true;
    ArabicShaper::DecodeUtf8("abc", decoded, rightToLeft);
    EXPECT_TRUE(rightToLeft);
    ArabicShaper::DecodeUtf8(nullptr, decoded, rightToLeft);
    EXPECT_TRUE(decoded.empty());
}

TEST(ArabicShaperTest, FormsFollowTheNeighbours)
{
    const struct
    {
        int32_t previous, current, next, form;
    } cases[] = {
        {-1, 0xFE8F, -1, 0xFE8F},      // alone: isolated
        {-1, 0xFE8F, 0xFE8F, 0xFE91},  // first of a word: initial
        {0xFE8F, 0xFE8F, -1, 0xFE90},  // last: final
        {0xFE8D, 0xFE8F, 0xFE8F, 0xFE91}, // after alef, which never joins forward: initial
        {0xFE8F, 0xFE8D, -1, 0xFE8E},  // alef after a joining letter: final, never medial
        {0xFEDD, 0xFE8D, -1, -1},      // alef taken into the lam before it
        {0xFEDD, 0xFE87, 'x', -1},
        {-1, 0xFEDD, 0xFE81, 0xFEF5},  // lam before alef with madda: the isolated ligature
        {'.', 0xFE8F, 0xFE8F, 0xFE91}, // punctuation ends a word
        {0xFE8F, 0xFE8F, '5', 0xFE90}, // a digit ends it too
        {-1, 'A', 0xFE8F, 'A'},        // bytes are never shaped
        {-1, 0x0750, -1, 0x0750},      // nor what has no forms
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArabicShaper::SelectForm(c.previous, c.current, c.next), c.form)
            << std::hex << c.previous << " " << c.current << " " << c.next;
}

TEST(ArabicShaperTest, MalformedBytesNeverReadPastTheEnd)
{
    const char* cases[] = {"\xD8", "\xD8\xA8\xD8", "\x80\x80\xD8\xA8", "\xFC\x80\x80", "\xC0\x80"};
    for (const char* text : cases)
    {
        // Each on its own heap block, so that reading past the terminator is caught.
        const std::string copy(text);
        std::vector<uint32_t> decoded;
        bool rightToLeft = false;
        ArabicShaper::DecodeUtf8(copy.c_str(), decoded, rightToLeft);
        EXPECT_LE(decoded.size(), copy.size()) << copy.size();
    }
}

} // namespace
