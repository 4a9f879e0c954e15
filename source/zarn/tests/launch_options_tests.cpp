/*
 * Checks how options and their values are found in a stored command line. The fixture's
 * SetCommandLine puts a program name in front of a row's arguments and stores the result, and the
 * query functions then answer from that shared state. TearDown clears it, so no test sees the
 * options of another.
 */
#include "zarn/launch_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

class LaunchOptionsTest : public ::testing::Test
{
protected:
    void TearDown() override { zarninternal::ClearLaunchOptions(); }

    void SetCommandLine(const std::vector<std::string>& args)
    {
        // The pointers refer to the strings in args, which outlive the call that stores them.
        std::vector<const char*> argv{"quorlan"};
        for (const auto& arg : args)
            argv.push_back(arg.c_str());
        zarninternal::SetLaunchOptions(static_cast<int>(argv.size()), argv.data());
    }
};

struct FlagCase
{
    std::vector<std::string> args;
    const char* option;
    bool present;
};

TEST_F(LaunchOptionsTest, FlagsNeedTwoDashesMatchAnyCaseAndStopAtBareDoubleDash)
{
    const FlagCase cases[] = {
        {{"--VerboseLoading"}, "verboseloading", true},   {{"--verboseloading"}, "VERBOSELOADING", true},
        {{"-verboseloading"}, "verboseloading", false},   {{"verboseloading"}, "verboseloading", false},
        {{"--verboseloadingx"}, "verboseloading", false}, {{"--", "--verboseloading"}, "verboseloading", false},
        {{"value", "--bgfxdebug"}, "bgfxdebug", true},    {{}, "bgfxdebug", false},
    };
    for (const auto& c : cases)
    {
        SetCommandLine(c.args);
        EXPECT_EQ(zarn::HasLaunchOption(c.option), c.present) << c.option << " in case " << &c - cases;
    }
}

struct ValueCase
{
    std::vector<std::string> args;
    int32_t parameters;
    std::string expected;
};

TEST_F(LaunchOptionsTest, ValueIsTheNextArgumentUnlessMissingOrAnotherOption)
{
    // The second number is how many arguments must follow the option. With "pack" alone, asking
    // for 1 gives "pack", while asking for 2 or 0 gives an empty string.
    const ValueCase cases[] = {
        {{"--dlc", "pack"}, 1, "pack"},
        {{"--dlc", "a,b", "--bgfxdebug"}, 1, "a,b"},
        {{"--dlc", "-x"}, 1, ""},
        {{"--dlc"}, 1, ""},
        {{"--dlc", "pack"}, 0, ""},
        // Two parameters asked for: the second must exist, but the first is the value.
        {{"--dlc", "pack"}, 2, ""},
        {{"--dlc", "pack", "more"}, 2, "pack"},
        {{"dlc", "pack"}, 1, ""},
    };
    for (const auto& c : cases)
    {
        SetCommandLine(c.args);
        EXPECT_EQ(zarn::GetLaunchOptionValue("dlc", c.parameters), c.expected) << "case " << &c - cases;
    }
}

TEST_F(LaunchOptionsTest, NothingAnswersWithoutAStoredCommandLine)
{
    // Holds only while nothing is stored, so it relies on earlier tests having cleared their
    // options.
    EXPECT_FALSE(zarn::HasLaunchOption("dlc"));
    SetCommandLine({"--dlc", "pack"});
    ASSERT_TRUE(zarn::HasLaunchOption("dlc"));
    zarninternal::ClearLaunchOptions();
    EXPECT_FALSE(zarn::HasLaunchOption("dlc"));
    EXPECT_EQ(zarn::GetLaunchOptionValue("dlc", 1), "");
}

TEST_F(LaunchOptionsTest, TheCommandLineIsCopied)
{
    std::string arg = "--bgfxdebug";
    const char* argv[] = {"quorlan", arg.c_str()};
    zarninternal::SetLaunchOptions(2, argv);
    // Overwrites the string the stored argument came from; an implementation that kept only the
    // pointer would no longer find the option.
    arg.assign("--something-else");
    EXPECT_TRUE(zarn::HasLaunchOption("bgfxdebug"));
}

} // namespace
