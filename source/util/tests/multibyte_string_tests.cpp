/*
 * Checks the MultiByteString functions on UTF-8 text: counting, decoding, encoding, stepping,
 * cutting, changing case and converting to UTF-16. The cases fix the result for well-formed text
 * and, just as exactly, for broken sequences and for surrogates, which the two encoding functions
 * write differently. DecodeCodepoint and AppendCodepoint report bad input through an assertion and
 * still give a result, so their tests clear the captured log first and then look for the
 * assertion's text.
 */
#include "util/multibyte_string.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// a, e acute, euro sign, a four-byte emoji, b: five characters in 1 + 2 + 3 + 4 + 1 bytes.
const std::string kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
                           "b";

// Some literals are split before a letter such as "A" because a hex escape takes in all hex digits
// that follow, so the letter would become part of the byte.
TEST(MultiByteString, CharCountCountsBrokenSequencesBytewise)
{
    const struct
    {
        std::string text;
        int32_t count;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {kMixed, 5},
        {"\xC3\xA9"
         "A",
         2},
        {"\xC3", 1},
        {"\xE2\x82", 2},
        {"\xE2\x82"
         "AB",
         4},
        // The interrupting lead byte counts as one and is passed over; its continuation then stands alone.
        {"\xC3\xC3\xA9", 3},
        {"\x80\xBF", 2},
        {"\xFE\xFF", 2},
        {"\xFD\xBF\xBF\xBF\xBF\xBF", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MultiByteString::CharCount(c.text.c_str()), c.count) << testing::PrintToString(c.text);
}

TEST(MultiByteString, AppendAndDecodeCodepointsUpToSixBytes)
{
    // The values sit on both sides of each change in length: 0x7F still takes one byte and 0x80
    // takes two, up to 0x7FFFFFFF in six.
    const struct
    {
        int32_t codepoint;
        std::string bytes;
    } cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD800, "\xED\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
        {0x200000, "\xF8\x88\x80\x80\x80"},
        {0x3FFFFFF, "\xFB\xBF\xBF\xBF\xBF"},
        {0x4000000, "\xFC\x84\x80\x80\x80\x80"},
        {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
    };
    zarntest::ClearCapturedLog();
    for (const auto& c : cases)
    {
        std::string text = "<";
        MultiByteString::AppendCodepoint(text, c.codepoint);
        EXPECT_EQ(text, "<" + c.bytes) << c.codepoint;

        const char* cursor = c.bytes.c_str();
        EXPECT_EQ(MultiByteString::DecodeCodepoint(cursor), uint32_t(c.codepoint));
        EXPECT_EQ(cursor, c.bytes.c_str() + c.bytes.size());
    }
    EXPECT_EQ(zarntest::CapturedLogText(), "");

    std::string text;
    MultiByteString::AppendCodepoint(text, -1);
    EXPECT_EQ(text, "\xFF");
    EXPECT_NE(zarntest::CapturedLogText().find("(unicodechar >= 0) && (unicodechar <= 0x7fffffff)"), std::string::npos);
}

TEST(MultiByteString, DecodingMalformedTextAssertsAndNeverPassesTheTerminator)
{
    // The bits gathered up to the break are returned: "\xE2\x82" gives 2 << 6 | 2 = 0x82 and moves
    // by 2, leaving the cursor on the terminator. With "\xC3" and 'A', the low six bits of 0x41
    // are taken, so the result is 3 << 6 | 1 = 0xC1.
    const struct
    {
        std::string text;
        uint32_t codepoint;
        size_t advance;
        const char* assertion;
    } cases[] = {
        {"\x80", 0x00, 1, "n > 1"},
        {"\xC3", 0x03, 1, "(t & 0xc0) == 0x80"},
        {"\xE2\x82", 0x82, 2, "(t & 0xc0) == 0x80"},
        {"\xF0\x9F\x98", 0x7D8, 3, "(t & 0xc0) == 0x80"},
        {"\xC0\x80", 0x00, 2, "(n == 2)? ((c & 0x1e) != 0)"},
        {"\xE0\x80\x80", 0x00, 3, "((c & ((0x80 >> n) - 1))"},
        {"\xFE\x80\x80\x80\x80\x80\x80", 0x00, 7, "n <= 6"},
        // A non-continuation byte is taken in all the same (only the terminator stops the sequence).
        {"\xC3"
         "A",
         0xC1, 2, "(t & 0xc0) == 0x80"},
    };
    for (const auto& c : cases)
    {
        zarntest::ClearCapturedLog();
        const char* cursor = c.text.c_str();
        EXPECT_EQ(MultiByteString::DecodeCodepoint(cursor), c.codepoint) << testing::PrintToString(c.text);
        EXPECT_EQ(size_t(cursor - c.text.c_str()), c.advance) << testing::PrintToString(c.text);
        EXPECT_NE(zarntest::CapturedLogText().find(c.assertion), std::string::npos)
            << testing::PrintToString(c.text) << zarntest::CapturedLogText();
    }

    const char* end = "";
    EXPECT_EQ(MultiByteString::DecodeCodepoint(end), 0u);
    EXPECT_EQ(*end, '\0');
}

TEST(MultiByteString, EncodeCodepointWritesATerminatedSequence)
{
    // The result counts the closing zero, so one byte gives 2. The surrogate 0xD800 is written in
    // four bytes here, where AppendCodepoint writes three.
    const struct
    {
        uint32_t codepoint;
        std::string bytes;
        int32_t result;
    } cases[] = {
        {0x41, "A", 2},
        {0xE9, "\xC3\xA9", 3},
        {0x20AC, "\xE2\x82\xAC", 4},
        {0xD800, "\xF0\x8D\xA0\x80", 5},
        {0xDFFF, "\xF0\x8D\xBF\xBF", 5},
        {0xE000, "\xEE\x80\x80", 4},
        {0x1F600, "\xF0\x9F\x98\x80", 5},
        {0x110000, "\xF4\x90\x80\x80", 5},
        {0xFFFFFFFF, "\xEF\xBF\xBF\xBF", 5},
    };
    for (const auto& c : cases)
    {
        char buffer[8];
        std::memset(buffer, 'x', sizeof(buffer));
        EXPECT_EQ(MultiByteString::EncodeCodepoint(c.codepoint, buffer, 8), c.result) << c.codepoint;
        EXPECT_EQ(std::string(buffer), c.bytes) << c.codepoint;
    }
    // Four bytes would hold 'A' and its terminator, but the call refuses the buffer with -1 and
    // leaves it untouched.
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(MultiByteString::EncodeCodepoint(0x41, small, 4), -1);
    EXPECT_EQ(small[0], 'x');
}

TEST(MultiByteString, CharacterOffsetsStepOverWholeSequences)
{
    const char* text = kMixed.c_str();
    // Byte offsets at which the characters start, with the text's length of 11 as the last entry.
    const int32_t starts[] = {0, 1, 3, 6, 10, 11};
    for (size_t i = 0; i + 1 < std::size(starts); ++i)
    {
        EXPECT_EQ(MultiByteString::NextCharOffset(text, starts[i]), starts[i + 1]);
        EXPECT_EQ(MultiByteString::PrevCharOffset(text, starts[i + 1]), starts[i]);
    }
    EXPECT_EQ(MultiByteString::NextCharOffset(text, 11), 11);
    EXPECT_EQ(MultiByteString::PrevCharOffset(text, 0), 0);

    const char* broken = "\xE2\x82"
                         "A";
    // A lead byte whose sequence is incomplete is stepped over alone, and going back likewise
    // moves by a single byte.
    EXPECT_EQ(MultiByteString::NextCharOffset(broken, 0), 1);
    EXPECT_EQ(MultiByteString::PrevCharOffset(broken, 2), 1);
    EXPECT_EQ(MultiByteString::PrevCharOffset("\x82\x82", 2), 1);
}

TEST(MultiByteString, SubStringTakesCharacterPositionsFromEitherEnd)
{
    // Both positions are inclusive, and negative ones count from the end: in the five characters
    // -3 means 2, so (-3, 3) takes characters 2 and 3. A first position before the text is moved
    // to its start, but a last one before it gives an empty result, as with (0, -6).
    const struct
    {
        int32_t first;
        int32_t last;
        std::string expected;
    } cases[] = {
        {0, -1, kMixed},
        {1, 2, "\xC3\xA9\xE2\x82\xAC"},
        {-2, -1,
         "\xF0\x9F\x98\x80"
         "b"},
        {1, 0, ""},
        {-1, -1, "b"},
        {-3, -2, "\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {0, 0, "a"},
        {4, 10, "b"},
        {5, -1, ""},
        {-10, -1, kMixed},
        {-10, 1, "a\xC3\xA9"},
        {2, -2, "\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {-1, -2, ""},
        {0, -5, "a"},
        {0, -6, ""},
        {-3, 3, "\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {-3, 1, ""},
        {INT32_MIN, INT32_MAX, kMixed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MultiByteString::SubString(kMixed.c_str(), c.first, c.last), c.expected) << c.first << ", " << c.last;
    EXPECT_EQ(MultiByteString::SubString("", 0, -1), "");
}

TEST(MultiByteString, CaseChangesAsciiAndLatin1Letters)
{
    // Letters outside ASCII and Latin-1, here the Greek omega, and a lead byte without its
    // continuation are copied unchanged.
    const struct
    {
        std::string text;
        std::string lower;
        std::string upper;
    } cases[] = {
        {"Hello, World 42", "hello, world 42", "HELLO, WORLD 42"},
        // A-grave, E-acute, Thorn and the multiplication sign, which has no lower case.
        {"\xC3\x80\xC3\x89\xC3\x9E\xC3\x97", "\xC3\xA0\xC3\xA9\xC3\xBE\xC3\x97", "\xC3\x80\xC3\x89\xC3\x9E\xC3\x97"},
        // Their small forms, the division sign, sharp s and y-diaeresis (no Latin-1 capitals).
        {"\xC3\xA0\xC3\xA9\xC3\xBE\xC3\xB7\xC3\x9F\xC3\xBF", "\xC3\xA0\xC3\xA9\xC3\xBE\xC3\xB7\xC3\x9F\xC3\xBF",
         "\xC3\x80\xC3\x89\xC3\x9E\xC3\xB7\xC3\x9F\xC3\xBF"},
        {"\xCE\xA9\xCF\x89", "\xCE\xA9\xCF\x89", "\xCE\xA9\xCF\x89"},
        {"Z\xC3", "z\xC3", "Z\xC3"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(MultiByteString::ToLower(c.text.c_str()), c.lower) << testing::PrintToString(c.text);
        EXPECT_EQ(MultiByteString::ToUpper(c.text.c_str()), c.upper) << testing::PrintToString(c.text);
    }
}

TEST(MultiByteString, ToWideGivesUtf16WithSurrogatePairs)
{
    char16_t buffer[8];
    // The result counts the terminator: the emoji takes two units and the other four characters
    // one each, which makes 6 + 1 = 7. A buffer of 6 is therefore too small and gives 0.
    ASSERT_EQ(MultiByteString::ToWide(kMixed.c_str(), buffer, 8), 7);
    EXPECT_EQ(std::u16string(buffer), (std::u16string{u'a', 0xE9, 0x20AC, 0xD83D, 0xDE00, u'b'}));
    EXPECT_EQ(MultiByteString::ToWide(kMixed.c_str(), buffer, 6), 0);
    // The cut-off "\xE2\x82" becomes one replacement character, not one per byte, so three units
    // and the terminator make 4.
    ASSERT_EQ(MultiByteString::ToWide("\xFF"
                                      "a\xE2\x82",
                                      buffer, 8),
              4);
    EXPECT_EQ(std::u16string(buffer), (std::u16string{0xFFFD, u'a', 0xFFFD}));
}

} // namespace
