/*
 * Tests the process-wide logging options and the prints that depend on them. The fixture sets the
 * option word and clears the captured log; a test then switches options or prints, and compares
 * the text that was captured. Switching an option prints a line itself, so the capture has to be
 * cleared after the options are set up and before the checked call.
 */
#include "zarn_sys/log_print.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// The option word is process-wide: each test starts from the initial state (Debug only) and leaves it so.
class LoggingOptionsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SetExactly(zarn::LoggingOption_Debug);
        zarntest::ClearCapturedLog();
    }
    void TearDown() override { SetExactly(zarn::LoggingOption_Debug); }

    // Switches one bit per call, and only bits that differ, because EnableLoggingOption refuses a
    // whole mask when one of its bits is already on.
    static void SetExactly(uint32_t options)
    {
        for (int bit = 0; bit < 32; ++bit)
        {
            const uint32_t mask = 1u << bit;
            if ((options & mask) && !zarn::IsLoggingOptionEnabled(mask))
                zarn::EnableLoggingOption(mask);
            else if (!(options & mask) && zarn::IsLoggingOptionEnabled(mask))
                zarn::DisableLoggingOption(mask);
        }
    }
};

TEST_F(LoggingOptionsTest, EnableDoesNothingWhenAnyOfTheBitsIsAlreadyOn)
{
    // Debug is already on from SetUp, so VerboseLoading stays off too and no line is printed.
    zarn::EnableLoggingOption(zarn::LoggingOption_Debug | zarn::LoggingOption_VerboseLoading);
    EXPECT_FALSE(zarn::IsLoggingOptionEnabled(zarn::LoggingOption_VerboseLoading));
    EXPECT_TRUE(zarntest::CapturedLog().empty());

    zarn::EnableLoggingOption(zarn::LoggingOption_VerboseLoading | zarn::LoggingOption_VerboseNetwork);
    EXPECT_TRUE(zarn::IsLoggingOptionEnabled(zarn::LoggingOption_VerboseLoading));
    EXPECT_TRUE(zarn::IsLoggingOptionEnabled(zarn::LoggingOption_VerboseNetwork));
    EXPECT_EQ(zarntest::CapturedLog(),
              std::vector<std::string>{"Enabling logging option VerboseLoading VerboseNetwork \n"});
}

TEST_F(LoggingOptionsTest, DisableNamesEveryGivenBitWhenOneIsOn)
{
    zarn::DisableLoggingOption(zarn::LoggingOption_VerboseBGFX);
    EXPECT_TRUE(zarntest::CapturedLog().empty());

    SetExactly(zarn::LoggingOption_Debug | zarn::LoggingOption_VerboseFileIO);
    zarntest::ClearCapturedLog();
    // Of these two only VerboseFileIO is on, yet the line names both bits of the mask.
    zarn::DisableLoggingOption(zarn::LoggingOption_VerboseBGFX | zarn::LoggingOption_VerboseFileIO);
    EXPECT_FALSE(zarn::IsLoggingOptionEnabled(zarn::LoggingOption_VerboseBGFX | zarn::LoggingOption_VerboseFileIO));
    EXPECT_TRUE(zarn::IsLoggingOptionEnabled(zarn::LoggingOption_Debug));
    EXPECT_EQ(zarntest::CapturedLog(),
              std::vector<std::string>{"Disabling logging option VerboseBGFX VerboseFileIO \n"});
}

TEST_F(LoggingOptionsTest, ConditionalPrintFollowsTheOptions)
{
    zarn::LogPrintIf(zarn::LoggingOption_VerbosePreloading, "preload %d\n", 1);
    // One enabled bit in the mask is enough: Debug lets this line through although
    // VerbosePreloading is off.
    zarn::LogPrintIf(zarn::LoggingOption_Debug | zarn::LoggingOption_VerbosePreloading, "debug %d\n", 2);
    EXPECT_EQ(zarntest::CapturedLog(), std::vector<std::string>{"debug 2\n"});
}

TEST(LoggingOptionsToString, NamesTheNamedBitsInAscendingOrder)
{
    // Bit 0x08 and the bits from 0x100 up have no name and add nothing, so 0xFF gives seven names
    // for eight bits.
    const struct
    {
        uint32_t options;
        const char* text;
    } cases[] = {
        {0x00, ""},
        {0x08, ""},
        {0x100, ""},
        {0xFFFFFF00u, ""},
        {0x01, "Debug "},
        {0x30, "VerboseBGFX VerboseFileIO "},
        {0xFF, "Debug VerboseLoading VerbosePreloading VerboseBGFX VerboseFileIO VerboseNetwork SuperVerboseNetwork "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoggingOptionsToString(c.options), c.text) << c.options;
}

TEST(LogPrint, HandsTheFormattedTextToTheHookCutAt4095)
{
    zarntest::ClearCapturedLog();
    zarn::LogPrint("value %d and %s\n", 42, "text");
    // 5000 characters are more than one print passes on, so the last 905 are dropped without a
    // line feed or mark.
    const std::string longText(5000, 'x');
    zarn::LogPrint("%s", longText.c_str());
    const std::vector<std::string> captured = zarntest::CapturedLog();
    ASSERT_EQ(captured.size(), 2u);
    EXPECT_EQ(captured[0], "value 42 and text\n");
    EXPECT_EQ(captured[1], std::string(4095, 'x'));
}

} // namespace
