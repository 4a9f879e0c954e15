// Fixed-buffer formatting: texts that fit, texts cut at 255 characters, and a failed format.

#include "networklib/format_to_buffer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cwchar>
#include <string>

namespace
{

TEST(FormatToBuffer256, WritesWhatFitsAndCutsTheRestAt255)
{
    char buffer[kFormatBufferSize];
    EXPECT_EQ(FormatToBuffer256(buffer, "%s #%d", "client", 7), 9);
    EXPECT_STREQ(buffer, "client #7");

    const std::string long300(300, 'x');
    EXPECT_EQ(FormatToBuffer256(buffer, "%s", long300.c_str()), 255);
    EXPECT_EQ(std::strlen(buffer), 255u);
    EXPECT_EQ(FormatToBuffer256(buffer, "%s", std::string(255, 'y').c_str()), 255);
    EXPECT_EQ(FormatToBuffer256(buffer, "%s", ""), 0);
    EXPECT_STREQ(buffer, "");
}

TEST(FormatToBuffer256, AFailedFormatLeavesAnEmptyText)
{
    char buffer[kFormatBufferSize];
    std::memset(buffer, 'z', sizeof(buffer));
    // A wide character that the "C" locale cannot write makes the format fail.
    std::setlocale(LC_ALL, "C");
    const wchar_t unwritable[] = {wchar_t(0x263A), 0};
    EXPECT_EQ(FormatToBuffer256(buffer, "%ls", unwritable), 0);
    EXPECT_STREQ(buffer, "");
}

} // namespace
