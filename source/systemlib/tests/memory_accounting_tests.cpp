/*
 * Checks how allocations feed the live count and MemTrack's totals, and how memory figures are
 * reported and parsed. The counting tests take a baseline and compare differences, because the
 * process already holds other blocks. The live count runs at all times, while tests switch the
 * tracker on only around the calls they measure. Refused allocations and dump files need a special
 * environment or working folder, so those checks are disabled tests that RunChild starts in a
 * second run of this executable. The report tests read their output back through MainLogCapture.
 */
#include "logged_lines.h"
#include "main_log_capture.h"
#include "support/test_support.h"
#include "systemlib/mem_track.h"
#include "systemlib/memory_accounting.h"
#include "systemlib/memory_report.h"
#include "systemlib/memory_status.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using systemlibtest::CountLogged;
using systemlibtest::Logged;
using systemlibtest::LoggedLines;
using systemlibtest::LoggedText;
using systemlibtest::MainLogCapture;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::MatchesRegex;

// Far beyond any heap, so the C heap refuses at once.
constexpr size_t kImpossible = size_t(1) << 60;

// Keeps the optimiser from folding an allocation away.
void* volatile sSink;

TEST(MemoryAccounting, ObjectsAreCountedWhileAliveAndNullIsNotCounted)
{
    const int64_t before = GetLiveAllocationCount();
    int* one = new int(1);
    auto* many = new double[16];
    auto* aligned = new (std::align_val_t{64}) char[100];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
    // One for each allocation whatever its size or form: the array of 16 doubles counts once, as
    // does the over-aligned block.
    EXPECT_EQ(GetLiveAllocationCount(), before + 3);
    delete one;
    delete[] many;
    ::operator delete[](aligned, std::align_val_t{64});
    EXPECT_EQ(GetLiveAllocationCount(), before);
    delete static_cast<int*>(nullptr);
    EXPECT_EQ(GetLiveAllocationCount(), before);
}

TEST(MemoryTracker, TotalsFollowTrackedAllocationsAndIgnoreUnknownFrees)
{
    int64_t count = 0;
    int64_t bytes = 0;
    // Contexts run from 0 to 107, as the dump test shows, so 108 is the first index refused.
    EXPECT_FALSE(MemTrack::GetLiveTotals(108, count, bytes));
    ASSERT_TRUE(MemTrack::GetLiveTotals(0, count, bytes));
    const int64_t countBefore = count;
    const int64_t bytesBefore = bytes;

    MemTrack::SetEnabled(true);
    // Called directly: a compiler may leave out the allocations of new-expressions whose blocks nobody reads.
    void* a = ::operator new[](1000);
    void* b = ::operator new[](24);
    // The figures are kept in locals and compared after the tracker is off, so nothing the
    // assertions allocate can enter them.
    int64_t liveCount = 0;
    int64_t liveBytes = 0;
    MemTrack::GetLiveTotals(0, liveCount, liveBytes);
    // A stack address the tracker has never seen; freeing it must leave both totals alone.
    int dummy = 0;
    MemTrack::OnFree(&dummy);
    int64_t afterUnknown = 0;
    int64_t afterUnknownBytes = 0;
    MemTrack::GetLiveTotals(-1, afterUnknown, afterUnknownBytes);
    ::operator delete[](a);
    ::operator delete[](b);
    MemTrack::SetEnabled(false);

    EXPECT_EQ(liveCount, countBefore + 2);
    // 1000 + 24 bytes: the sizes asked for, without any heap overhead.
    EXPECT_EQ(liveBytes, bytesBefore + 1024);
    EXPECT_EQ(afterUnknown, liveCount);
    EXPECT_EQ(afterUnknownBytes, liveBytes);
    ASSERT_TRUE(MemTrack::GetLiveTotals(0, count, bytes));
    EXPECT_EQ(count, countBefore);
    EXPECT_EQ(bytes, bytesBefore);
}

TEST(MemoryAccounting, AResizedBlockStaysOneCountedAllocationWithItsBytes)
{
    int64_t count = 0;
    int64_t bytesBefore = 0;
    ASSERT_TRUE(MemTrack::GetLiveTotals(0, count, bytesBefore));
    MemTrack::SetEnabled(true);
    // Two separate counters are followed here: this one must stay at one block more, while the
    // tracker's bytes move with each size.
    const int64_t before = GetLiveAllocationCount();
    char* block = static_cast<char*>(::operator new(16));
    std::memcpy(block, "0123456789abcdef", 16);
    // Growing past what the block can hold where it lies, then shrinking back.
    for (size_t size : {size_t(64), size_t(200000), size_t(40), size_t(10)})
    {
        block = static_cast<char*>(zarn::ResizeHeapBlock(block, size));
        ASSERT_NE(block, nullptr) << size;
        // Only ten bytes are compared because the last size is 10; shrinking to 40 and then 10
        // keeps no more than that for certain.
        EXPECT_EQ(std::memcmp(block, "0123456789", 10), 0) << size;
        EXPECT_EQ(GetLiveAllocationCount(), before + 1) << size;
        int64_t bytes = 0;
        MemTrack::GetLiveTotals(0, count, bytes);
        // The new size replaces the old one instead of adding to it: after 16 and 64, the step to
        // 200000 leaves 200000 bytes above the baseline, not 200080.
        EXPECT_EQ(bytes, bytesBefore + int64_t(size)) << size;
    }
    ::operator delete(block);
    MemTrack::SetEnabled(false);
    EXPECT_EQ(GetLiveAllocationCount(), before);
    int64_t bytesAfter = 0;
    MemTrack::GetLiveTotals(0, count, bytesAfter);
    EXPECT_EQ(bytesAfter, bytesBefore);
}

// The checks that need allocations to fail: only run as a child, whose sanitizer lets malloc return null.
TEST(MemoryChild, DISABLED_AllocationFailure)
{
    // Keeps a plain run with disabled tests switched on from executing this without the allocator
    // setting that RunChild adds.
    if (std::getenv("ZARN_MEMORY_CHILD") == nullptr)
        GTEST_SKIP() << "runs as a child of MemoryAccounting.AllocationFailureFollowsOnePolicy";

    const int64_t before = GetLiveAllocationCount();
    void* refused = ::operator new(kImpossible, std::nothrow);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(::operator new[](kImpossible, std::nothrow), nullptr);
    EXPECT_EQ(::operator new (kImpossible, std::align_val_t{128}, std::nothrow), nullptr);
    // A refused request must not be counted, or the live count would drift upward with each
    // failure.
    EXPECT_EQ(GetLiveAllocationCount(), before);
    EXPECT_THROW(sSink = ::operator new(kImpossible), std::bad_alloc);
    EXPECT_THROW(sSink = ::operator new[](kImpossible, std::align_val_t{128}), std::bad_alloc);
    EXPECT_EQ(GetLiveAllocationCount(), before);
    // A refused resize leaves the block where and as it was.
    char* block = static_cast<char*>(::operator new(8));
    std::memcpy(block, "abcdefgh", 8);
    // Null here means the old block still belongs to the caller, which is why it is checked and
    // then freed below.
    EXPECT_EQ(zarn::ResizeHeapBlock(block, kImpossible), nullptr);
    EXPECT_EQ(std::memcmp(block, "abcdefgh", 8), 0);
    EXPECT_EQ(GetLiveAllocationCount(), before + 1);
    ::operator delete(block);

    // The handler runs on every refusal until it gives up; here it removes itself after three calls.
    static int calls;
    // The counter is static because a new handler is a plain function pointer, so the lambdas
    // cannot capture anything.
    calls = 0;
    std::set_new_handler(
        []
        {
            // With the handler gone, the next refusal finds none installed and the request ends in
            // null. Without this step the retries would never stop.
            if (++calls == 3)
                std::set_new_handler(nullptr);
        });
    EXPECT_EQ(::operator new(kImpossible, std::nothrow), nullptr);
    EXPECT_EQ(calls, 3);

    // A handler that throws ends the loop: the throwing form passes the exception on, the nothrow form
    // turns it into null.
    calls = 0;
    std::set_new_handler(
        []
        {
            ++calls;
            throw std::bad_alloc();
        });
    EXPECT_EQ(::operator new(kImpossible, std::nothrow), nullptr);
    EXPECT_THROW(sSink = ::operator new(kImpossible), std::bad_alloc);
    // One call from each form: the exception leaves the handler at once, so there is no retry.
    EXPECT_EQ(calls, 2);
    // The handler is global to the process, so it is taken out before anything else allocates.
    std::set_new_handler(nullptr);
    EXPECT_EQ(GetLiveAllocationCount(), before);
}

// The tracker's dump files land in the working folder, so this runs in a child started in a scratch one.
TEST(MemoryChild, DISABLED_TrackerDump)
{
    if (std::getenv("ZARN_MEMORY_CHILD") == nullptr)
        GTEST_SKIP() << "runs as a child of MemoryTracker.DumpsAfterEveryHundredThousandOperations";
    MemTrack::SetEnabled(true);
    // An allocation and a free per turn: exactly one dump's worth of operations.
    for (uint64_t i = 0; i < MemTrack::kOperationsPerDump / 2; ++i)
    {
        // Stored through the volatile pointer so that the pair of operations really happens and
        // the count of operations is exact.
        sSink = new char[16];
        delete[] static_cast<char*>(sSink);
    }
    MemTrack::SetEnabled(false);
}

// Runs one disabled test in a new process made from this same executable. An empty working
// directory leaves the choice of folder to RunProcess.
zarntest::ProcessResult RunChild(const std::string& test, const fs::path& workingDirectory = {})
{
    zarntest::ProcessOptions options;
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Keeps options already set and adds one after a colon: "a=1" becomes
    // "a=1:allocator_may_return_null=1". When the variable is unset or empty, no colon is written
    // in front.
    options.environment["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") +
                                          (asan != nullptr && *asan ? ":" : "") + "allocator_may_return_null=1";
    // The variable the disabled tests look for; without it they skip themselves.
    options.environment["ZARN_MEMORY_CHILD"] = "1";
    options.workingDirectory = workingDirectory;
    options.timeout = std::chrono::seconds(60);
    // The link leads to the running binary, so the child is found whatever the current folder or
    // the name it was started by.
    return zarntest::RunProcess(fs::read_symlink("/proc/self/exe").string(),
                                {"--gtest_filter=" + test, "--gtest_also_run_disabled_tests"}, options);
}

TEST(MemoryAccounting, AllocationFailureFollowsOnePolicy)
{
    const zarntest::ProcessResult result = RunChild("MemoryChild.DISABLED_AllocationFailure");
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // The exit code is not enough: a skipped test, or a filter that matches nothing, also exits
    // with 0 but does not report one passed test.
    EXPECT_THAT(result.output, HasSubstr("[  PASSED  ] 1 test"));
}

TEST(MemoryTracker, DumpsAfterEveryHundredThousandOperations)
{
    zarntest::TempDir work;
    // The dump files are written relative to the working folder, so the child starts in the
    // scratch one and they are read back from there.
    const zarntest::ProcessResult result = RunChild("MemoryChild.DISABLED_TrackerDump", work.Path());
    ASSERT_EQ(result.exitCode, 0) << result.output;

    const std::string memdump = work.Read("memdump");
    // In these patterns " +-?" means one or more blanks and then an optional minus sign, so padded
    // and negative figures both match.
    ASSERT_THAT(memdump, MatchesRegex("\nFrameNumber:0\nTotal allocs : +-?[0-9]+  size +-?[0-9]+\n(.|\n)*"));
    // One entry a context, eight to a line.
    EXPECT_THAT(memdump, HasSubstr("\n   0:"));
    EXPECT_THAT(memdump, HasSubstr("\n   8:"));
    // Anchored at the end: context 107 is the last entry, and one empty line closes the dump.
    EXPECT_THAT(memdump, ContainsRegex(" 107: +-?[0-9]+: +-?[0-9]+\n\n$"));
    // Two colons an entry, besides the two of the header.
    EXPECT_EQ(std::count(memdump.begin(), memdump.end(), ':'), 2 + 2 * MemTrack::kContextCount);
    EXPECT_EQ(work.Read("callstacks"), "\n\n");
    EXPECT_THAT(work.Read("actualcalls"), MatchesRegex("\n\nTotal allocs : +-?[0-9]+  size +-?[0-9]+\n\n\n"));
}

TEST(MemoryReport, CompactAndLongFormsCarryEveryFigure)
{
    MainLogCapture log;
    LogMemoryStatus(true);
    const std::vector<std::string> lines = LoggedLines();
    ASSERT_EQ(lines.size(), 2u);
    // MatchesRegex has to cover the whole line, so an extra or missing field fails. The fields
    // written as literal zeros must read 0 on this platform.
    EXPECT_THAT(lines[0], MatchesRegex("\\[SYSMEM\\][0-9]+% - PH:[0-9]+m/[0-9]+m PG:[0-9]+m/[0-9]+m "
                                       "VRT:[0-9]+m/[0-9]+m XM:0m"));
    EXPECT_THAT(lines[1], MatchesRegex("\\[PRCMEM\\]PWS:[0-9]+m WS:[0-9]+m PPU:0k PU 0k PNU:0k NU:0k "
                                       "PF:[0-9]+m PPF:[0-9]+m"));

    LogMemoryStatus(false);
    const std::string text = LoggedText();
    // Searched in the raw text, because the long form spreads one entry over many lines, and
    // splitting it would lose their connection.
    EXPECT_THAT(text, ContainsRegex("\nSystem Memory:\n\tMemory Load: [0-9]+%\n\tAvailable Physical Memory: "
                                    "[0-9]+m/[0-9]+m\n\tAvailable Page File: [0-9]+m/[0-9]+m\n\tAvailable Virtual "
                                    "Memory: [0-9]+m/[0-9]+m\n\tAvailable Extended Virtual Memory: 0m\n"));
    EXPECT_THAT(text, ContainsRegex("\nProcess Memory:\n\tPeak Working Set Size: [0-9]+m\n\tWorking Set Size: "
                                    "[0-9]+m\n\tQuota Peak Page Pool Usage: 0k\n\tQuota Page Pool Usage: 0k\n\tQuota "
                                    "Peak Non Paged Pool Usage:0k\n\tQuota Non Paged Pool Usage: 0k\n\tPage File "
                                    "Usage: [0-9]+m\n\tPeak Page File Usage: [0-9]+m\n"));
}

TEST(MemoryReport, ANegativeIntervalReportsEveryFrameAndZeroNever)
{
    MainLogCapture log;
    // The interval is shared by the whole process, so it is set explicitly at the start and put
    // back to 0 for later tests.
    SetMemoryReportInterval(0);
    UpdateMemoryReport();
    EXPECT_TRUE(LoggedLines().empty());
    SetMemoryReportInterval(-1);
    for (int frame = 0; frame < 3; ++frame)
        UpdateMemoryReport();
    SetMemoryReportInterval(0);
    UpdateMemoryReport();
    size_t reports = 0;
    // Each compact report writes two lines, but only one starts with "[SYSMEM]", so this counts
    // reports: three updates at -1 and none from the update after 0.
    for (const std::string& line : LoggedLines())
        reports += line.rfind("[SYSMEM]", 0) == 0;
    EXPECT_EQ(reports, 3u);
}

TEST(MemoryStatus, StatusFieldsAreReadInKibibytes)
{
    // The text holds traps: "VmRSSx" stands before "VmRSS", so a key must match up to its colon;
    // "Vm" is only a prefix of real keys; "Name" has a value that is not a number; and the last
    // line has no newline.
    const std::string status = "Name:\tquorlan\nVmPeak:\t  204800 kB\nVmSize:\t  102400 kB\nVmHWM:\t 8 kB\n"
                               "VmRSSx:\t 1 kB\nVmRSS:\t    4096 kB\nThreads:\t3";
    const struct
    {
        const char* key;
        bool found;
        uint64_t bytes;
    } cases[] = {
        {"VmPeak", true, 204800ull * 1024},
        {"VmSize", true, 102400ull * 1024},
        {"VmHWM", true, 8 * 1024},
        {"VmRSS", true, 4096 * 1024},
        {"Name", false, 0},
        {"VmSwap", false, 0},
        {"Vm", false, 0},
    };
    for (const auto& c : cases)
    {
        uint64_t bytes = 0;
        // For example "VmHWM" finds "8 kB" and yields 8 * 1024 = 8192 bytes.
        EXPECT_EQ(ParseKibibyteField(status, c.key, bytes), c.found) << c.key;
        // The output value is checked only on success; a failed lookup promises nothing about it
        // here.
        if (c.found)
        {
            EXPECT_EQ(bytes, c.bytes) << c.key;
        }
    }

    SystemMemoryStatus system;
    ASSERT_TRUE(QuerySystemMemoryStatus(system));
    // Real figures differ from machine to machine and moment to moment, so only relations that
    // must hold between them are tested.
    EXPECT_GT(system.totalPhysical, 0u);
    EXPECT_LE(system.availablePhysical, system.totalPhysical);
    EXPECT_LE(system.loadPercent, 100u);
    ProcessMemoryCounters process;
    ASSERT_TRUE(QueryProcessMemoryCounters(process));
    EXPECT_GE(process.peakWorkingSet, process.workingSet);
    EXPECT_GT(process.workingSet, 0u);
}

} // namespace
