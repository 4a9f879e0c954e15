/*
 * Drives FilesExistAsyncThread against a small mounted folder and judges it by what it logs. Names
 * are queued with AddFile, Start launches a worker that empties the queue, and missing files show
 * up as error lines. Since the worker runs on its own thread, the tests wait for a log line or for
 * the thread to end before they look at results. Pausing before Start holds the worker at a known
 * point, which the pause, abort and destruction tests rely on.
 */
#include "systemlib/file_exists_checker.h"

#include "main_log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using systemlibtest::MainLogCapture;
using systemlibtest::WaitUntil;

class FilesExistTest : public testing::Test
{
protected:
    // The capture member has already initialised the file system by now, and its destructor
    // unmounts DATA along with the log folder.
    void SetUp() override
    {
        mData.Write("a.txt", "a");
        mData.Write("sub/c.txt", "c");
        ASSERT_GE(zarn::MountDirectory(mData.Str().c_str(), "DATA", false), 0);
    }

    // Lines of the checker and its thread, in order (the assertion reports are left out). A thread start
    // line becomes "THREAD" (its id hash differs from run to run).
    std::vector<std::string> CheckerLines() const
    {
        std::vector<std::string> out;
        for (const std::string& line : mLog.Lines())
        {
            // rfind with position 0 matches only at the start of the line, so it serves as a
            // prefix test.
            if (line.rfind("THREAD - started 'FilesExistAsyncThread' (", 0) == 0)
                out.push_back("THREAD");
            else if (line.find("FilesExistAsyncThread") != std::string::npos || line.rfind("Error:", 0) == 0)
                out.push_back(line);
        }
        return out;
    }

    bool WaitForFinish(FilesExistAsyncThread& checker)
    {
        // Only waits for the worker to stop running; the thread stays attached to the checker
        // until a later start, an Abort or the destructor takes it down.
        return WaitUntil([&] { return !checker.IsRunning(); });
    }

    MainLogCapture mLog;
    zarntest::TempDir mData;
};

TEST_F(FilesExistTest, ReportsEachMissingFileThenCompletes)
{
    // Local to the test, so its destructor joins the worker while the fixture's logger still
    // exists.
    FilesExistAsyncThread checker;
    checker.AddFile("DATA:a.txt");
    checker.AddFile("DATA:b.txt");
    checker.AddFileAndStart("DATA:sub/c.txt");
    ASSERT_TRUE(WaitForFinish(checker));
    EXPECT_EQ(checker.GetPendingCount(), 0u);
    // Three names are queued but only b.txt is missing, so exactly one error line stands between
    // the start and complete lines.
    EXPECT_EQ(CheckerLines(), (std::vector<std::string>{"THREAD", "FilesExistAsyncThread started (3 files)...",
                                                        "Error: Could not find file: DATA:b.txt",
                                                        "... FilesExistAsyncThread complete"}));
    // A missing file also raises an assertion report, which CheckerLines filters out, so it is
    // looked for separately.
    bool asserted = false;
    for (const std::string& line : mLog.Lines())
        asserted = asserted || line.rfind("Assert failure 'false' at ", 0) == 0;
    EXPECT_TRUE(asserted);
}

TEST_F(FilesExistTest, ASecondBatchRunsAfterTheFirstEnded)
{
    FilesExistAsyncThread checker;
    checker.AddFileAndStart("DATA:gone1.txt");
    ASSERT_TRUE(WaitForFinish(checker));
    // The finished worker is still attached; the next start must take it down and run a new one.
    checker.AddFileAndStart("DATA:gone2.txt");
    ASSERT_TRUE(WaitForFinish(checker));
    // The third batch names an existing file, so it logs its start and completion with no error
    // between them.
    checker.AddFile("DATA:a.txt");
    checker.Start();
    ASSERT_TRUE(WaitForFinish(checker));
    EXPECT_EQ(CheckerLines(), (std::vector<std::string>{
                                  "THREAD",
                                  "FilesExistAsyncThread started (1 files)...",
                                  "Error: Could not find file: DATA:gone1.txt",
                                  "... FilesExistAsyncThread complete",
                                  "THREAD",
                                  "FilesExistAsyncThread started (1 files)...",
                                  "Error: Could not find file: DATA:gone2.txt",
                                  "... FilesExistAsyncThread complete",
                                  "THREAD",
                                  "FilesExistAsyncThread started (1 files)...",
                                  "... FilesExistAsyncThread complete",
                              }));
}

TEST_F(FilesExistTest, PauseHoldsTheChecksUntilResumed)
{
    FilesExistAsyncThread checker;
    // Pausing an empty queue is ignored.
    checker.SetPaused(true);
    // The request was dropped, not remembered: names added afterwards would not start out paused.
    EXPECT_FALSE(checker.IsPaused());

    checker.AddFile("DATA:x.txt");
    checker.AddFile("DATA:y.txt");
    checker.SetPaused(true);
    EXPECT_TRUE(checker.IsPaused());
    checker.Start();
    // Waiting for the start line first makes the sleep below measure a live, paused worker rather
    // than one not yet scheduled.
    ASSERT_TRUE(WaitUntil([&] { return mLog.Contains("FilesExistAsyncThread started (2 files)..."); }));
    // Several pause sleeps later nothing has been checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(checker.GetPendingCount(), 2u);
    EXPECT_TRUE(checker.IsRunning());

    checker.SetPaused(false);
    ASSERT_TRUE(WaitForFinish(checker));
    EXPECT_EQ(checker.GetPendingCount(), 0u);
    EXPECT_TRUE(mLog.Contains("Error: Could not find file: DATA:y.txt"));
}

TEST_F(FilesExistTest, AbortDropsThePendingNamesAndJoinsTheWorker)
{
    FilesExistAsyncThread checker;
    // Nothing queued, nothing running: nothing to say.
    checker.Abort();

    checker.AddFile("DATA:p.txt");
    checker.AddFile("DATA:q.txt");
    // Paused so that both names are certain to be still pending when Abort comes.
    checker.SetPaused(true);
    checker.Start();
    ASSERT_TRUE(WaitUntil([&] { return mLog.Contains("FilesExistAsyncThread started (2 files)..."); }));
    checker.Abort();
    EXPECT_FALSE(checker.IsRunning());
    EXPECT_FALSE(checker.HasThread());
    EXPECT_FALSE(checker.IsPaused());
    EXPECT_EQ(checker.GetPendingCount(), 0u);
    checker.Abort();

    // Three Abort calls but one line: the first had nothing to stop, and the last found the work
    // already gone.
    EXPECT_EQ(mLog.Count("FilesExistAsyncThread aborted."), 1u);
    EXPECT_FALSE(mLog.Contains("Error: Could not find file: DATA:p.txt"));
    // An aborted worker still leaves through its normal end and writes the complete line, once.
    EXPECT_EQ(mLog.Count("... FilesExistAsyncThread complete"), 1u);
}

TEST_F(FilesExistTest, DestroyingTheCheckerStopsAndJoinsItsWorker)
{
    auto checker = std::make_unique<FilesExistAsyncThread>();
    checker->AddFile("DATA:never.txt");
    checker->SetPaused(true);
    checker->Start();
    // The worker must be inside its loop before the checker is destroyed, or this would not
    // exercise stopping a paused thread.
    ASSERT_TRUE(WaitUntil([&] { return mLog.Contains("FilesExistAsyncThread started (1 files)..."); }));
    checker.reset();
    // Joined, not left running: its last line is already out, and the unchecked name was dropped.
    EXPECT_TRUE(mLog.Contains("... FilesExistAsyncThread complete"));
    EXPECT_FALSE(mLog.Contains("Error: Could not find file: DATA:never.txt"));
}

} // namespace
