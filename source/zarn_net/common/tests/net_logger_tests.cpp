// The shared network log: each level is gated by its logging option, lines go to the engine log whole, and a
// failed check of the networking code writes its line and goes on.

#include "support/test_support.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_sys/log_print.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Sets exactly the given option bits for the test and puts the old ones back.
class LoggingOptionsScope
{
public:
    explicit LoggingOptionsScope(uint32_t options)
    {
        // Asks for one bit at a time, 32 in all. Shifting the top bit out of the unsigned value
        // gives 0, which ends the loop.
        for (uint32_t bit = 1; bit != 0; bit <<= 1)
            if (zarn::IsLoggingOptionEnabled(bit))
                mPrevious |= bit;
        zarn::DisableLoggingOption(~0u);
        zarn::EnableLoggingOption(options);
        // Comes last so that the captured text starts with what the test itself logs.
        zarntest::ClearCapturedLog();
    }
    ~LoggingOptionsScope()
    {
        // All bits go off first, as enabling the old ones alone would leave the test's options on
        // beside them.
        zarn::DisableLoggingOption(~0u);
        zarn::EnableLoggingOption(mPrevious);
    }

private:
    uint32_t mPrevious = 0;
};

TEST(NetLogger, EachLevelPrintsOnlyUnderItsOption)
{
    const struct
    {
        uint32_t options;
        bool superVerbose;
        bool verbose;
        // Plain lines need just some option, even one for file access, and stop only when none is
        // set. The two verbose levels do not imply each other: each follows its own bit.
        bool normal;
    } rows[] = {
        {zarn::LoggingOption_Debug, false, false, true},
        {zarn::LoggingOption_SuperVerboseNetwork, true, false, true},
        {zarn::LoggingOption_VerboseNetwork, false, true, true},
        {zarn::LoggingOption_VerboseNetwork | zarn::LoggingOption_SuperVerboseNetwork, true, true, true},
        {zarn::LoggingOption_VerboseFileIO, false, false, true},
        {0, false, false, false},
    };
    NetLogger logger;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.options);
        LoggingOptionsScope options(row.options);
        logger.LogSuperVerbose("[zarn_net] super %d\n", 1);
        logger.LogVerbose("[zarn_net] verbose %s\n", "two");
        logger.Log("[zarn_net] plain\n");
        std::string expected;
        if (row.superVerbose)
            expected += "[zarn_net] super 1\n";
        if (row.verbose)
            expected += "[zarn_net] verbose two\n";
        if (row.normal)
            expected += "[zarn_net] plain\n";
        EXPECT_EQ(zarntest::CapturedLogText(), expected);
        EXPECT_EQ(NetLogger::IsEnabled(NetLogLevel::SuperVerbose), row.superVerbose);
        EXPECT_EQ(NetLogger::IsEnabled(NetLogLevel::Verbose), row.verbose);
        EXPECT_EQ(NetLogger::IsEnabled(NetLogLevel::Normal), row.normal);
    }
}

TEST(NetLogger, ALongLineIsCutToItsBuffer)
{
    LoggingOptionsScope options(zarn::LoggingOption_Debug);
    NetLogger logger;
    const std::string text(5000, 'p');
    logger.Log("%s", text.c_str());
    // The newline and the terminating zero take two places of the buffer, so a cut line keeps
    // kLineCapacity - 2 characters and still ends properly.
    EXPECT_EQ(zarntest::CapturedLogText(), std::string(NetLogger::kLineCapacity - 2, 'p') + "\n");
}

TEST(NetLogger, EveryLineEndsInOneNewline)
{
    LoggingOptionsScope options(zarn::LoggingOption_Debug);
    NetLogger logger;
    logger.Log("[zarn_net] Connection %d: not connected", 0);
    logger.Log("[zarn_net] ended\n");
    // An empty text still makes a line of its own, which is the second newline at the end of the
    // expected log.
    logger.Log("%s", "");
    EXPECT_EQ(zarntest::CapturedLogText(), "[zarn_net] Connection 0: not connected\n[zarn_net] ended\n\n");
}

TEST(NetLogger, AFailedCheckLogsItsSourceAndGoesOn)
{
    LoggingOptionsScope options(zarn::LoggingOption_Debug);
    const unsigned before = zarn::GetNetAssertCount();
    // The macro yields the value of the condition, so calling code can branch on a failed check
    // instead of stopping.
    const bool held = ZARN_NET_ASSERT_MSG(1 + 1 == 3, "Expected arithmetic");
    EXPECT_FALSE(held);
    EXPECT_TRUE(ZARN_NET_ASSERT(true));
    EXPECT_EQ(zarn::GetNetAssertCount(), before + 1);
    const std::string logged = zarntest::CapturedLogText();
    // rfind from position 0 can match only at the start, which makes this a test of the prefix.
    EXPECT_EQ(logged.rfind("Assert Failed: source/zarn_net/common/tests/net_logger_tests, line ", 0), 0u) << logged;
    EXPECT_NE(logged.find(":\nExpected arithmetic\n"), std::string::npos) << logged;

    const struct
    {
        // The path is cut at the last "source/", so the third row loses the earlier one. The
        // extension is dropped from the file name alone: the dot in the folder "a.b" stays.
        // Without "source/" the name is kept and just loses its extension.
        const char* file;
        const char* path;
    } paths[] = {
        {"/work/clone/source/zarn_net/common/net_event.cpp", "source/zarn_net/common/net_event"},
        {"source/zarn_net/entity/entity_id.h", "source/zarn_net/entity/entity_id"},
        {"/home/source/x/source/a.b/c", "source/a.b/c"},
        {"plain.cpp", "plain"},
    };
    for (const auto& row : paths)
        EXPECT_EQ(zarn::NetAssertSourcePath(row.file), row.path) << row.file;
}

} // namespace
