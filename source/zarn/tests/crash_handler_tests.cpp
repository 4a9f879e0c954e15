// Crash handling: every kind of crash logs the same report, writes a dump, starts the reporter once and
// ends the process with a failure; the dump names and the call-stack listing.

#include "support/test_support.h"
#include "zarn/callstack.h"
#include "zarn/crash_context.h"
#include "zarn/crash_handlers.h"
#include "zarn/crash_minidump.h"
#include "zarn/game_callbacks.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>

// The C++ runtime's handler for a call to a pure virtual function. Declaring it lets a case call
// it directly, without building an object that is only half constructed.
extern "C" void __cxa_pure_virtual();

namespace
{

namespace fs = std::filesystem;

// Where the dump goes and what the reporter hook does; set by each test before it crashes.
std::string sDumpFolder;
// The reporter hook runs in the forked child, whose memory the parent never sees. It therefore
// leaves its traces in a file that the parent reads afterwards.
std::string sReporterJournal;
std::atomic<bool> sCrashAgainInReporter{false};
std::atomic<bool> sOtherThreadCrashesInReporter{false};

size_t CountFilesEndingWith(const fs::path& folder, const std::string& suffix)
{
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
    {
        const std::string name = entry.path().filename().string();
        // The length is checked first because the subtraction is unsigned: for a name shorter than
        // the suffix it would wrap to a huge position and compare would throw.
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            ++count;
    }
    return count;
}

// Counts the newlines, so a last line without one is not included.
size_t CountLines(const std::string& text)
{
    size_t count = 0;
    for (char c : text)
        count += c == '\n' ? 1 : 0;
    return count;
}

} // namespace

// The game's side of the crash report, as these tests want it.
namespace zarn
{
const char* CB_GetAppName()
{
    return "Quorlan";
}
std::string CB_GetUserDataPath()
{
    return sDumpFolder;
}
} // namespace zarn

void LaunchCrashReporter(const char* callstack, const char* minidumpPath)
{
    // Opened for appending, so a second start of the reporter would add a second line, which the
    // tests look for.
    FILE* journal = std::fopen(sReporterJournal.c_str(), "a");
    if (journal != nullptr)
    {
        std::fprintf(journal, "dump=%s stack=%zu\n", minidumpPath, CountLines(callstack));
        // Closing writes the line out before one of the switches below can end the process.
        std::fclose(journal);
    }
    // Death tests match their pattern against the child's stderr, so this line shows there that
    // the reporter was reached.
    std::fprintf(stderr, "REPORTER STARTED\n");
    // Nothing is mapped at address 16, so the write raises SIGSEGV while the first crash is still
    // being handled.
    if (sCrashAgainInReporter)
        *reinterpret_cast<volatile int*>(uintptr_t{16}) = 1;
    if (sOtherThreadCrashesInReporter)
    {
        // The thread is detached because it is meant to be held in the handler; joining it would
        // block this one. raise sends the signal to the calling thread, so the crash belongs to
        // the new thread.
        std::thread([] { raise(SIGBUS); }).detach();
        // Long enough for the other thread to reach the handler and wait there.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}

namespace
{

class CrashHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The slash is needed because the dump's name is appended to this text as it stands. These
        // values are set in the parent and reach the child through the fork.
        sDumpFolder = mFolder.Str() + "/";
        sReporterJournal = mFolder.Str() + "/reporter.txt";
        sCrashAgainInReporter = false;
        sOtherThreadCrashesInReporter = false;
    }

    // Runs in the forked child: handlers in, then the crash.
    static void InstallAndCrash(void (*crash)())
    {
        zarninternal::InstallCrashHandlers();
        zarninternal::UpdateCrashReportPaths();
        crash();
    }

    std::string Journal() const { return zarntest::ReadFile(sReporterJournal); }

    zarntest::TempDir mFolder;
};

struct FatalCase
{
    const char* name;
    void (*crash)();
    int deathSignal;
    const char* banner; // logged before the report, or ""
};

// GoogleTest finds this by its argument type. Without it, a failing case would be printed as the
// raw bytes of the struct.
void PrintTo(const FatalCase& c, std::ostream* out)
{
    *out << c.name;
}

// TestWithParam would bring in a second ::testing::Test next to the one from CrashHandlerTest. The
// interface adds just the parameter.
class FatalCrashTest : public CrashHandlerTest, public ::testing::WithParamInterface<FatalCase>
{
};

TEST_P(FatalCrashTest, ReportsOnceAndDiesWithAFailure)
{
    const FatalCase& c = GetParam();
    // The parts have to appear in this order: the banner, the crash line, the written dump, the
    // call stack from frame 0, and last the reporter.
    const std::string expected = std::string(c.banner) +
                                 ".*Crash!.*Crash Minidump written to .*Quorlan_CRASH_0[0-9]*\\.dmp\\..*Callstack:.*0: "
                                 ".*REPORTER STARTED";
    // The crash happens in a child process, and KilledBySignal accepts only death by that signal,
    // not an exit code. The checks after it run in the parent, on the files the child left.
    EXPECT_EXIT(InstallAndCrash(c.crash), ::testing::KilledBySignal(c.deathSignal), expected);

    EXPECT_EQ(CountFilesEndingWith(mFolder.Path(), ".dmp"), 1u);
    const std::string journal = Journal();
    EXPECT_EQ(CountLines(journal), 1u) << journal;
    EXPECT_NE(journal.find("dump=" + sDumpFolder + "Quorlan_CRASH_"), std::string::npos) << journal;
}

// Lambdas without captures turn into the plain function pointers that the struct holds. Two rows
// end in SIGSEGV: one raises it, the other causes it by a real bad write.
const FatalCase kFatalCases[] = {
    {"Segfault", [] { raise(SIGSEGV); }, SIGSEGV, ""},
    {"BadWrite", [] { *reinterpret_cast<volatile int*>(uintptr_t{16}) = 1; }, SIGSEGV, ""},
    {"FloatingPointSignal", [] { raise(SIGFPE); }, SIGFPE, ""},
    {"Abort", [] { std::abort(); }, SIGABRT, "abort\\(\\) was called"},
    // Never a clean exit: the process ends by abort's signal.
    {"Terminate", [] { std::terminate(); }, SIGABRT, "terminate\\(\\) was called"},
    {"PureVirtualCall", [] { __cxa_pure_virtual(); }, SIGABRT, "purecall error called"},
};

INSTANTIATE_TEST_SUITE_P(Kinds, FatalCrashTest, ::testing::ValuesIn(kFatalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CrashHandlerTest, ACrashInsideTheFilterEndsTheProcessWithoutASecondReport)
{
    sCrashAgainInReporter = true;
    // The first crash is SIGBUS but the process dies of SIGSEGV, which is the second crash, from
    // inside the reporter. Different signals are what makes the two distinguishable.
    EXPECT_EXIT(InstallAndCrash([] { raise(SIGBUS); }), ::testing::KilledBySignal(SIGSEGV), "REPORTER STARTED");
    EXPECT_EQ(CountFilesEndingWith(mFolder.Path(), ".dmp"), 1u);
    EXPECT_EQ(CountLines(Journal()), 1u);
}

TEST_F(CrashHandlerTest, AnotherThreadCrashingMeanwhileWaitsForTheFirstReport)
{
    sOtherThreadCrashesInReporter = true;
    // The other thread raises SIGBUS, so death by SIGSEGV shows that the first crash ended the
    // process.
    EXPECT_EXIT(InstallAndCrash([] { raise(SIGSEGV); }), ::testing::KilledBySignal(SIGSEGV), "REPORTER STARTED");
    EXPECT_EQ(CountFilesEndingWith(mFolder.Path(), ".dmp"), 1u);
    EXPECT_EQ(CountLines(Journal()), 1u);
}

TEST_F(CrashHandlerTest, TheThreadsCrashContextIsLogged)
{
    EXPECT_EXIT(InstallAndCrash(
                    []
                    {
                        // The context is formatted with its arguments and must be set by the
                        // thread that crashes. The pattern wants it after the call stack.
                        zarn::SetCrashContext("updating texture %d of %s", 7, "atlas.tex");
                        raise(SIGSEGV);
                    }),
                ::testing::KilledBySignal(SIGSEGV), "Callstack:.*updating texture 7 of atlas.tex");
}

TEST(CrashMinidumpTest, TwoCrashesInOneSecondKeepBothDumps)
{
    zarntest::TempDir folder;
    const std::string prefix = folder.Str() + "/";
    char first[300];
    char second[300];
    // Both calls normally fall into the same second, where the time alone would give one name. If
    // the clock moves on between them, the names differ anyway and the test still holds.
    zarn::WriteCrashMinidump(nullptr, prefix.c_str(), "Quorlan", first, sizeof(first));
    zarn::WriteCrashMinidump(nullptr, prefix.c_str(), "Quorlan", second, sizeof(second));
    ASSERT_NE(first[0], '\0');
    ASSERT_NE(second[0], '\0');
    EXPECT_STRNE(first, second);
    EXPECT_EQ(CountFilesEndingWith(folder.Path(), ".dmp"), 2u);
    const std::string dump = zarntest::ReadFile(first);
    // rfind with position 0 can match only at the start, so the dump has to begin with this
    // header.
    EXPECT_EQ(dump.rfind("ZARN CRASH DUMP 1\n", 0), 0u) << dump;
    EXPECT_NE(dump.find("modules:"), std::string::npos);
}

TEST(CrashMinidumpTest, NamesCarryTheSecondsInFifteenDigitsAndAreCutToTheirLimit)
{
    char name[300];
    EXPECT_TRUE(zarn::BuildMinidumpPath(name, sizeof(name), "/u/", "Quorlan", 1700000000, 0));
    // 1700000000 has ten digits and is filled up with five zeros to fifteen. A last argument of 0
    // adds no suffix, while 2 adds "_2".
    EXPECT_STREQ(name, "/u/Quorlan_CRASH_000001700000000.dmp");
    EXPECT_TRUE(zarn::BuildMinidumpPath(name, sizeof(name), "/u/", "Quorlan", 1700000000, 2));
    EXPECT_STREQ(name, "/u/Quorlan_CRASH_000001700000000_2.dmp");

    const std::string longFolder = "/" + std::string(300, 'f') + "/";
    EXPECT_FALSE(zarn::BuildMinidumpPath(name, sizeof(name), longFolder.c_str(), "Quorlan", 1, 0));
    // The limit of 259 characters is the function's own, as the buffer has room for 299. The cut
    // name is still terminated, and the false result tells the caller about it.
    EXPECT_EQ(std::string(name).size(), 259u);
}

TEST(CrashMinidumpTest, AFolderThatCannotBeWrittenLeavesThePathEmpty)
{
    zarntest::ClearCapturedLog();
    // The old text proves that a failed write clears the path and does not just leave it alone.
    char path[300] = "stale";
    zarn::WriteCrashMinidump(nullptr, "/nonexistent-folder/for/dumps/", "Quorlan", path, sizeof(path));
    EXPECT_STREQ(path, "");
    EXPECT_NE(zarntest::CapturedLogText().find("Cannot write Crash Minidump, as the file /nonexistent-folder/"),
              std::string::npos);
}

TEST(CallstackTest, LinesNameTheModuleOrSayItIsUnknown)
{
    // The braces leave the middle record without a name, and the last check relies on this gap.
    zarn::ModuleRecord modules[3] = {};
    std::snprintf(modules[0].name, sizeof(modules[0].name), "%s", "/bin/quorlan");
    modules[0].base = 0x400000;
    modules[0].size = 0x1000;
    std::snprintf(modules[2].name, sizeof(modules[2].name), "%s", "libbehind.so");
    modules[2].base = 0x900000;
    modules[2].size = 0x1000;
    char line[256];

    // 0x400010 lies in the range from 0x400000 with size 0x1000, so the line gives the base and
    // the offset 0x10.
    zarn::FormatCallstackLine(line, sizeof(line), 0, 0x400010, modules, 3);
    EXPECT_STREQ(line, "0: /bin/quorlan: 0x0000000000400000 + 0x0000000000000010\n");
    // 0x401000 is the base plus the size, the first address behind the module, so it belongs to
    // none.
    zarn::FormatCallstackLine(line, sizeof(line), 4, 0x401000, modules, 3);
    EXPECT_STREQ(line, "4: (Unknown Module): 0x0000000000401000\n");
    // The listing ends at the first nameless record: what lies behind it is not looked at.
    zarn::FormatCallstackLine(line, sizeof(line), 5, 0x900010, modules, 3);
    EXPECT_STREQ(line, "5: (Unknown Module): 0x0000000000900010\n");
}

volatile int sRecursionSink = 0;

// Builds a stack of known depth and lists it from the innermost call. noinline keeps each level a
// frame of its own.
__attribute__((noinline)) int Recurse(int depth, char* text, size_t size)
{
    if (depth == 0)
    {
        zarn::PrintCallstack(text, size);
        return 0;
    }
    const int below = Recurse(depth - 1, text, size);
    // A store after the call keeps the frames from being folded into a loop.
    sRecursionSink = below;
    return below + 1;
}

TEST(CallstackTest, ADeepStackListsExactlyThirtyTwoFrames)
{
    zarntest::ClearCapturedLog();
    static char text[8192];
    text[0] = '\0';
    // A depth of 60 means 61 frames of Recurse alone, well above the 32 that are listed. Numbering
    // starts at 0, so the last line is 31.
    Recurse(60, text, sizeof(text));
    EXPECT_EQ(CountLines(text), zarn::kCallstackDepth) << text;
    const std::string log = zarntest::CapturedLogText();
    EXPECT_NE(log.find("\nCallstack:\n"), std::string::npos);
    EXPECT_NE(log.find("31: "), std::string::npos);
    EXPECT_EQ(log.find("32: "), std::string::npos);
}

TEST(CallstackTest, ADepthOfOneHundredIsReported)
{
    zarntest::ClearCapturedLog();
    uint64_t addresses[100];
    const uint32_t captured = zarn::CaptureCallstack(addresses, 100);
    // The array has room for 100, but the depth asked for must stay below that. The call reports
    // the assertion, goes on and returns fewer.
    EXPECT_LT(captured, 100u);
    EXPECT_NE(zarntest::CapturedLogText().find("depth < 100"), std::string::npos) << zarntest::CapturedLogText();
}

TEST(CallstackTest, ModulesStartWithTheProgramByItsPath)
{
    zarn::ModuleRecord modules[zarn::kMaxModules];
    const uint32_t count = zarn::EnumerateModules(modules, zarn::kMaxModules);
    ASSERT_GT(count, 1u);
    EXPECT_EQ(std::string(modules[0].name), fs::read_symlink("/proc/self/exe").string());
    // More than one module was found above, so a count of 1 here shows that the limit given by the
    // caller is kept.
    EXPECT_EQ(zarn::EnumerateModules(modules, 1), 1u);
}

} // namespace
