/*
 * Drives cLogger through real files in a scratch folder mounted as LOGGING and reads back what it
 * wrote. A typical test opens a logger, prints through Printf or Print, lets the logger go out of
 * scope and then compares the stamped lines of the file with the expected texts. Console output is
 * checked by capturing standard output, and the engine's own print through the captured log.
 * Further tests cover log rotation, failed assertions and printing from several threads. The
 * gLogger pointer and the mounts are shared by the process, so the fixture resets both after each
 * of its tests.
 */
#include "util/logger.h"

#include "support/test_support.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"
#include "zarn_sys/log_print.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;

const std::string kHeader = "Quorlan Log\n";
constexpr size_t kStampLength = 16; // "[HH:MM:SS.mmm]: "

// In the shape a 'd' stands for a digit and other characters for themselves; text after the stamp
// is not looked at.
bool HasStamp(const std::string& line)
{
    const std::string shape = "[dd:dd:dd.ddd]: ";
    if (line.size() < shape.size())
        return false;
    for (size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? !(line[i] >= '0' && line[i] <= '9') : line[i] != shape[i])
            return false;
    return true;
}

// A final line feed ends the last line and adds no empty one, while two in a row give an empty
// line between: "a\n\nb" becomes "a", "", "b".
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// The texts of the stamped lines after the header; an unstamped line fails the test.
std::vector<std::string> LoggedTexts(const std::string& file)
{
    EXPECT_EQ(file.compare(0, kHeader.size(), kHeader), 0) << file;
    std::vector<std::string> texts;
    // EXPECT does not stop the test, and substr throws when its start lies past the end, so the
    // start is limited to the file's size.
    for (const std::string& line : SplitLines(file.substr(std::min(file.size(), kHeader.size()))))
    {
        // A message's own extra line feed leaves a line without a stamp, which is allowed as an
        // empty text.
        if (line.empty())
        {
            texts.push_back("");
            continue;
        }
        EXPECT_TRUE(HasStamp(line)) << line;
        texts.push_back(line.substr(std::min(line.size(), kStampLength)));
    }
    return texts;
}

// A "LOGGING:" mount over a scratch folder, as the game sets up at start.
class LoggerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        zarn::InitSys();
        ASSERT_GE(zarn::MountDirectory(mDir.Str().c_str(), "LOGGING", false), 0);
        zarntest::ClearCapturedLog();
    }
    // Runs before mDir is destroyed, so the mount is gone before the folder. The pointer is
    // cleared here too, in case a test left it set to a logger that no longer exists.
    void TearDown() override
    {
        gLogger = nullptr;
        zarn::UnmountAll();
    }

    // Quiet on the console so that test output stays readable.
    static std::unique_ptr<cLogger> OpenLogger()
    {
        auto logger = std::make_unique<cLogger>();
        // Even LogLevel_Error stays below 3, so nothing is shown until a test lowers the
        // threshold.
        logger->mConsoleThreshold = 3;
        logger->SetLogFile("LOGGING:client_log.txt");
        return logger;
    }

    std::string LogFile() const { return mDir.Read("client_log.txt"); }

    zarntest::TempDir mDir;
};

TEST_F(LoggerTest, FileStartsWithTheHeaderAndStampsEachLine)
{
    {
        auto logger = OpenLogger();
        // Printf adds a line feed only when the text has none at its end, whereas Print adds one
        // in any case: Print of "three\n" therefore leaves an empty line after it, and Printf of
        // "one\n" does not.
        logger->Printf(LogLevel_Normal, LogChannel_General, "one\n");
        logger->Printf(LogLevel_Normal, LogChannel_General, "two\n\n");
        logger->Print(LogLevel_Normal, LogChannel_General, "three\n");
        logger->Print(LogLevel_Normal, LogChannel_General, "four");
        logger->Printf(LogLevel_Warning, LogChannel_General, "%s=%d", "five", 5);
        logger->Printf(LogLevel_Normal, LogChannel_General, "\n");
    }
    const std::string file = LogFile();
    EXPECT_EQ(LoggedTexts(file), (std::vector<std::string>{"one", "two", "", "three", "", "four", "five=5", ""}));
    EXPECT_EQ(file.back(), '\n');
}

TEST_F(LoggerTest, FiltersByChannelMaskAndThresholds)
{
    // A line is kept when it shares at least one bit with the channel mask and its level is not
    // below the threshold. ResourceManager alone is masked out even as an error, but passes
    // together with General; channel 0 shares no bit and never passes.
    const struct
    {
        uint32_t channel;
        int32_t level;
        int32_t fileThreshold;
        bool kept;
    } cases[] = {
        {LogChannel_General, LogLevel_Normal, 0, true},
        {LogChannel_Unused, LogLevel_Normal, 0, false},
        {LogChannel_ResourceManager, LogLevel_Error, 0, false},
        {LogChannel_ResourceManager | LogChannel_General, LogLevel_Normal, 0, true},
        {LogChannel_Scripting, LogLevel_Normal, 0, true},
        {LogChannel_Animation, LogLevel_Normal, 0, true},
        {LogChannel_RawText, LogLevel_Normal, 0, true},
        {0, LogLevel_Error, 0, false},
        {LogChannel_General, LogLevel_Normal, 1, false},
        {LogChannel_General, LogLevel_Warning, 1, true},
        {LogChannel_General, LogLevel_Error, 3, false},
    };
    std::vector<std::string> expected;
    {
        auto logger = OpenLogger();
        logger->mChannelMask = kMainLoggerChannelMask;
        for (size_t i = 0; i < std::size(cases); ++i)
        {
            logger->mFileThreshold = cases[i].fileThreshold;
            logger->Printf(cases[i].level, cases[i].channel, "case %zu", i);
            logger->Print(cases[i].level, cases[i].channel, ("print " + std::to_string(i)).c_str());
            if (cases[i].kept)
            {
                expected.push_back("case " + std::to_string(i));
                expected.push_back("print " + std::to_string(i));
            }
        }
    }
    EXPECT_EQ(kMainLoggerChannelMask, 0xFFFFFFEDu);
    EXPECT_EQ(LoggedTexts(LogFile()), expected);
}

TEST_F(LoggerTest, ConsoleAndFileThresholdsAreIndependent)
{
    std::string console;
    {
        auto logger = OpenLogger();
        testing::internal::CaptureStdout();
        logger->mConsoleThreshold = 3;
        logger->mFileThreshold = 0;
        logger->Printf(LogLevel_Normal, LogChannel_General, "file only");
        logger->mConsoleThreshold = 0;
        logger->mFileThreshold = 3;
        logger->Printf(LogLevel_Normal, LogChannel_General, "console only");
        logger->mFileThreshold = 2;
        logger->Printf(LogLevel_Error, LogChannel_General, "both");
        console = testing::internal::GetCapturedStdout();
    }
    std::vector<std::string> shown;
    for (const std::string& line : SplitLines(console))
        if (HasStamp(line))
            shown.push_back(line.substr(kStampLength));
    EXPECT_EQ(shown, (std::vector<std::string>{"console only", "both"}));
    EXPECT_EQ(LoggedTexts(LogFile()), (std::vector<std::string>{"file only", "both"}));
}

// A terminal shows standard error beside standard output: a line written to both would show twice.
TEST_F(LoggerTest, AConsoleLineShowsOnceOnTheTerminal)
{
    auto logger = OpenLogger();
    logger->mConsoleThreshold = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    logger->Printf(LogLevel_Normal, LogChannel_General, "said once");
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string console = testing::internal::GetCapturedStdout();
    const std::string shown = console + errors;
    size_t count = 0;
    for (size_t at = shown.find("said once"); at != std::string::npos; at = shown.find("said once", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << shown;
    // The count would also be one if the line went to standard error alone.
    EXPECT_NE(console.find("said once"), std::string::npos) << "the line belongs on standard output";
}

TEST_F(LoggerTest, OverlongLinesAreCutAndLoseTheirLineFeed)
{
    const std::string longText(5000, 'x');
    {
        auto logger = OpenLogger();
        logger->Printf(LogLevel_Normal, LogChannel_General, "%s", longText.c_str());
        logger->Print(LogLevel_Normal, LogChannel_General, longText.c_str());
        logger->Printf(LogLevel_Normal, LogChannel_General, "next");
    }
    const std::string file = LogFile();
    // The stamp counts towards the 4095 characters, which leaves 4079 of the text, and the cut
    // takes the line feed with it, so the next stamp follows directly. "next" and its line feed
    // are the last 5 bytes.
    ASSERT_EQ(file.size(), kHeader.size() + 4095 + 4095 + kStampLength + 5);
    for (size_t start : {kHeader.size(), kHeader.size() + 4095})
    {
        const std::string line = file.substr(start, 4095);
        EXPECT_TRUE(HasStamp(line));
        EXPECT_EQ(line.substr(kStampLength), std::string(4095 - kStampLength, 'x'));
    }
    EXPECT_TRUE(HasStamp(file.substr(kHeader.size() + 2 * 4095)));
}

TEST_F(LoggerTest, WindowsStyleSixtyFourBitFormatsHaveTheirPortableForms)
{
    // The Windows runtime's "%I64u", "%I64d" and "%#018I64x" and what they print there.
    const struct
    {
        const char* format;
        uint64_t value;
        const char* printed;
    } cases[] = {
        {"%" PRIu64, 18446744073709551615ull, "18446744073709551615"},
        {"%" PRId64, uint64_t(-1234567890123ll), "-1234567890123"},
        {"%#018" PRIx64, 0x7ff6a1b20000ull, "0x00007ff6a1b20000"},
        {"%#018" PRIx64, 0, "000000000000000000"},
        {"%016" PRIx64, 0x1d9a3b4c5e6f7a8bull, "1d9a3b4c5e6f7a8b"},
    };
    std::vector<std::string> expected;
    {
        auto logger = OpenLogger();
        // The width 18 includes the "0x", leaving 16 digits; zero gets no prefix in this form, so
        // it prints as 18 zeros. The negative number is stored as uint64_t and read back as signed
        // by PRId64.
        for (const auto& c : cases)
        {
            logger->Printf(LogLevel_Normal, LogChannel_General, c.format, c.value);
            expected.push_back(c.printed);
        }
    }
    EXPECT_EQ(LoggedTexts(LogFile()), expected);
}

TEST_F(LoggerTest, ReadLogFileReturnsTheBytesAndKeepsAppending)
{
    cLogger unnamed;
    std::vector<uint8_t> untouched{1, 2, 3};
    // Without a log file name the call leaves the vector as it was.
    unnamed.ReadLogFile(untouched);
    EXPECT_EQ(untouched, (std::vector<uint8_t>{1, 2, 3}));

    std::vector<uint8_t> bytes{9, 9};
    {
        auto logger = OpenLogger();
        logger->Printf(LogLevel_Normal, LogChannel_General, "before");
        logger->ReadLogFile(bytes);
        logger->Printf(LogLevel_Normal, LogChannel_General, "after");
    }
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), 0);
    // A zero byte follows the file's bytes and is not part of the log.
    const std::string read(bytes.begin(), bytes.end() - 1);
    EXPECT_EQ(LoggedTexts(read), (std::vector<std::string>{"before"}));
    const std::string file = LogFile();
    // What was read has to be the start of the final file, so reading neither cut the log nor
    // moved the place where writing goes on.
    EXPECT_EQ(file.compare(0, read.size(), read), 0);
    EXPECT_EQ(LoggedTexts(file), (std::vector<std::string>{"before", "after"}));
}

TEST_F(LoggerTest, UnopenableLogFileIsReportedAndLinesStillReachTheConsole)
{
    cLogger logger;
    logger.SetLogFile("NOWHERE:client_log.txt");
    const std::vector<std::string> reported = zarntest::CapturedLog();
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), "ERROR: Unable to open log file 'NOWHERE:client_log.txt'\n");

    testing::internal::CaptureStdout();
    // This logger does not come from OpenLogger, so its default console threshold is in force and
    // shows a normal line.
    logger.Printf(LogLevel_Normal, LogChannel_General, "still shown");
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("]: still shown\n"), std::string::npos) << console;

    std::vector<uint8_t> bytes;
    logger.ReadLogFile(bytes);
    // Once a name is set but the file cannot be read, the vector gets this text, here without a
    // closing zero byte.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Can't read log.");
}

TEST_F(LoggerTest, RotationKeepsTheAskedNumberOfCopies)
{
    // The number to keep includes the new copy: keep 3 with five older copies leaves the newest
    // two and the new one. Keep 0 removes nothing.
    const struct
    {
        uint32_t keep;
        int olderCopies;
        int olderKept; // the newest of them survive
    } cases[] = {
        {3, 5, 2}, {1, 5, 0}, {1, 0, 0}, {0, 2, 2}, {10, 2, 2}, {2, 2, 1},
    };
    const fs::path backup = mDir.Path() / "backup" / "client_log.txt";
    for (const auto& c : cases)
    {
        fs::remove_all(mDir.Path() / "backup");
        mDir.Write("client_log.txt", "previous run\n");
        std::vector<std::string> older;
        for (int i = 1; i <= c.olderCopies; ++i)
        {
            older.push_back("client_log.txt_2020-01-0" + std::to_string(i) + "-00-00-00.txt");
            zarntest::WriteFile(backup / older.back(), "old");
        }

        cLogger::RotateLogFiles("LOGGING:", "client_log.txt", c.keep);

        std::set<std::string> present;
        std::string newCopy;
        for (const auto& entry : fs::directory_iterator(backup))
        {
            const std::string name = entry.path().filename().string();
            present.insert(name);
            // The new copy is named after the current time and is told from the older ones by not
            // being dated 2020.
            if (name.rfind("client_log.txt_2020-", 0) != 0)
                newCopy = name;
        }
        const std::set<std::string> expectedOld(older.end() - c.olderKept, older.end());
        std::set<std::string> presentOld = present;
        presentOld.erase(newCopy);
        EXPECT_EQ(presentOld, expectedOld) << "keep " << c.keep;
        ASSERT_FALSE(newCopy.empty()) << "keep " << c.keep;
        EXPECT_EQ(newCopy.size(), std::string("client_log.txt_YYYY-MM-DD-HH-MM-SS.txt").size()) << newCopy;
        EXPECT_EQ(zarntest::ReadFile(backup / newCopy), "previous run\n");
        // The current log is copied, not moved.
        EXPECT_EQ(mDir.Read("client_log.txt"), "previous run\n");
    }
}

TEST_F(LoggerTest, RotationWithoutAPreviousLogStillPrunes)
{
    const fs::path backup = mDir.Path() / "backup" / "client_log.txt";
    zarntest::WriteFile(backup / "client_log.txt_2020-01-01-00-00-00.txt", "old");
    zarntest::WriteFile(backup / "client_log.txt_2020-01-02-00-00-00.txt", "old");
    // One of the two copies goes although none is added: the place of the new copy is counted all
    // the same.
    cLogger::RotateLogFiles("LOGGING:", "client_log.txt", 2);
    std::vector<std::string> present;
    for (const auto& entry : fs::directory_iterator(backup))
        present.push_back(entry.path().filename().string());
    EXPECT_EQ(present, std::vector<std::string>{"client_log.txt_2020-01-02-00-00-00.txt"});
}

TEST_F(LoggerTest, FailedAssertionIsLoggedAndTheSiteCarriesOn)
{
    int line = 0;
    bool held = true;
    bool passed = false;
    {
        auto logger = OpenLogger();
        gLogger = logger.get();
        passed = ZARN_ASSERT(2 + 2 == 4);
        // The assertion has to stay on the line right after this one, since its reported line
        // number is compared with __LINE__ + 1.
        line = __LINE__ + 1;
        held = ZARN_ASSERT(1 + 1 == 3);
        // Cleared before the block destroys the logger, so that later assertions do not reach it.
        gLogger = nullptr;
    }
    EXPECT_TRUE(passed);
    EXPECT_FALSE(held);
    const std::string expected =
        "Assert failure '1 + 1 == 3' at " + std::string(__FILE__) + "(" + std::to_string(line) + "): Trace follows...";
    // The empty trace leaves the report ending right after "Trace follows...".
    EXPECT_EQ(LoggedTexts(LogFile()), std::vector<std::string>{expected});
}

TEST(ReportAssertFailure, BeforeTheLoggerExistsGoesToTheEnginePrint)
{
    // This test has no fixture, so it relies on the logger tests having left the pointer null.
    ASSERT_EQ(gLogger, nullptr);
    zarntest::ClearCapturedLog();
    // As in the test above, no line may come between this one and the assertion.
    const int line = __LINE__ + 1;
    const bool held = ZARN_ASSERT(sizeof(int) == 3);
    EXPECT_FALSE(held);
    EXPECT_EQ(zarntest::CapturedLog(),
              std::vector<std::string>{"Assert failure 'sizeof(int) == 3' at " + std::string(__FILE__) + "(" +
                                       std::to_string(line) + "): Trace follows...\n"});
    EXPECT_EQ(ReportAssertFailure("x", 1, "f.cpp"), 0);
}

TEST_F(LoggerTest, LinesFromManyThreadsStayWhole)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    {
        auto logger = OpenLogger();
        std::vector<std::thread> threads;
        // The number t is copied into the thread because the loop goes on changing it; the logger
        // is shared by reference and outlives the threads, which are joined before the block ends.
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back(
                [&logger, t]
                {
                    for (int i = 0; i < kLines; ++i)
                        logger->Printf(LogLevel_Normal, LogChannel_General, "thread %d line %d", t, i);
                });
        for (std::thread& thread : threads)
            thread.join();
    }
    const std::vector<std::string> texts = LoggedTexts(LogFile());
    const std::set<std::string> unique(texts.begin(), texts.end());
    EXPECT_EQ(texts.size(), size_t(kThreads * kLines));
    // Each message is different, so a lost or doubled line, or two mixed into one, shows in the
    // total or in this count.
    EXPECT_EQ(unique.size(), texts.size());
    for (int t = 0; t < kThreads; ++t)
        EXPECT_TRUE(unique.count("thread " + std::to_string(t) + " line " + std::to_string(kLines - 1)));
}

TEST_F(LoggerTest, DestructionSwitchesFileTracingOff)
{
    zarn::EnableLoggingOption(zarn::LoggingOption_VerboseFileIO);
    ASSERT_TRUE(zarn::IsLoggingOptionEnabled(zarn::LoggingOption_VerboseFileIO));
    OpenLogger().reset();
    // The option is process-wide and would otherwise stay on for the tests that follow.
    EXPECT_FALSE(zarn::IsLoggingOptionEnabled(zarn::LoggingOption_VerboseFileIO));
    EXPECT_EQ(LoggedTexts(LogFile()), std::vector<std::string>{});
}

} // namespace
