/*
 * Runs text through the UTF-8 and UTF-16 converters in both directions and checks each result
 * together with the success flag. One test walks a table of matching pairs, the other feeds broken
 * sequences and expects an empty string. Empty input gives an empty string too, so only the flag
 * separates it from a refusal.
 */
#include "zarn_sys/wide_string.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(WideString, ConvertsEveryScalarValueBothWays)
{
    const struct
    {
        std::string utf8;
        std::u16string wide;
    } cases[] = {
        {"", u""},
        {"SAVEGAME:profile/slot1", u"SAVEGAME:profile/slot1"},
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"\xE2\x82\xAC 5", u"\u20AC 5"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const auto& c : cases)
    {
        bool ok = false;
        EXPECT_EQ(zarn::Utf8ToWide(c.utf8, &ok), c.wide) << c.utf8;
        EXPECT_TRUE(ok);
        EXPECT_EQ(zarn::WideToUtf8(c.wide, &ok), c.utf8) << c.utf8;
        EXPECT_TRUE(ok);
    }
    EXPECT_EQ(zarn::Utf8ToWide("\xF0\x9F\x98\x80").size(), 2u) << "a surrogate pair, not a cut-off unit";
}

TEST(WideString, MalformedInputIsRefused)
{
    const char* const badUtf8[] = {
        "\xC3",             // cut short
        "a\x80",            // stray continuation byte
        "\xC0\xAF",         // overlong '/'
        "\xE0\x80\xAF",     // overlong '/'
        "\xED\xA0\x80",     // a surrogate
        "\xF4\x90\x80\x80", // beyond U+10FFFF
        "\xFF",
    };
    for (const char* text : badUtf8)
    {
        // Starts as the wrong answer, so a converter that leaves the flag untouched fails here.
        bool ok = true;
        EXPECT_EQ(zarn::Utf8ToWide(text, &ok), u"") << testing::PrintToString(text);
        EXPECT_FALSE(ok);
    }
    const std::u16string badWide[] = {std::u16string(1, u'\xD800'), u"a" + std::u16string(1, u'\xDC00'),
                                      std::u16string(1, u'\xD83D') + u"x"};
    for (const std::u16string& text : badWide)
    {
        bool ok = true;
        EXPECT_EQ(zarn::WideToUtf8(text, &ok), "");
        EXPECT_FALSE(ok);
    }
}

} // namespace
