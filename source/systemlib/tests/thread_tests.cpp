/*
 * Runs small cThread subclasses to pin down the life of a worker: Start calls OnStart and launches
 * Run, a stop request clears the running flag, and Join releases the thread. Running and attached
 * are separate states, since a worker that has finished stays attached until it is joined. The
 * tests poll atomics written by the worker before they check results, and subclasses that differ
 * in their destructors show what happens when an object goes away.
 */
#include "systemlib/thread.h"

#include "main_log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace
{

using systemlibtest::MainLogCapture;
using systemlibtest::WaitUntil;

// Runs until asked to stop, or returns at once when told to finish by itself; counts every hook.
class ProbeThread : public cThread
{
public:
    explicit ProbeThread(bool finishAtOnce = false) : cThread("ProbeThread", 1), mFinishAtOnce(finishAtOnce) {}
    // Joining has to happen here, while the atomics that Run uses still exist. It also covers a
    // test that leaves early on a failed assertion with the worker still looping.
    ~ProbeThread() override
    {
        if (HasThread())
            Join();
    }

    std::atomic<int> runs{0};
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<int> joins{0};
    std::atomic<uint32_t> workerId{0};
    std::atomic<bool> startSawNoThread{false};
    // Starts at 1, which is neither success nor the expected -1, so a change shows that Join has
    // returned.
    std::atomic<int> selfJoinResult{1};
    std::atomic<bool> joinItself{false};

protected:
    int32_t Run() override
    {
        // Stored before runs is raised, so a test that has seen runs reach 1 can rely on the id.
        workerId = zarn::GetOsThreadId();
        ++runs;
        if (joinItself)
            selfJoinResult = Join();
        // The tests expect 0 from Join even after this 7, so its result is not the value Run
        // returned.
        if (mFinishAtOnce)
            return 7;
        while (IsRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }
    void OnStart() override
    {
        startSawNoThread = !HasThread() && IsRunning();
        ++starts;
    }
    void OnStop() override { ++stops; }
    void OnJoined() override { ++joins; }

private:
    bool mFinishAtOnce;
};

// Ids with differing bytes, such as 0x12345678, also fix the order in which the bytes enter the
// hash, because FNV-1a gives another result when they are swapped.
TEST(ThreadIdHash, IsLow32BitsOfFnv1a64OverTheIdBytes)
{
    const struct
    {
        uint32_t id;
        uint32_t hash;
    } cases[] = {
        {0u, 2647528437u},          {1u, 1201166180u},          {4242u, 2046014455u},
        {0x12345678u, 3833344869u}, {0xFFFFFFFFu, 1042954577u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zarn::HashThreadId(c.id), c.hash) << c.id;
}

TEST(Thread, StartLogsTheNameAndTheWorkersIdHash)
{
    MainLogCapture log;
    ProbeThread thread;
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(WaitUntil([&] { return thread.runs == 1; }));
    EXPECT_EQ(thread.Join(), 0);

    // If both ids were equal, the line below could not show that the worker's id is logged and not
    // the caller's.
    ASSERT_NE(thread.workerId.load(), zarn::GetOsThreadId());
    const std::string expected =
        "THREAD - started 'ProbeThread' (" + std::to_string(zarn::HashThreadId(thread.workerId)) + ")";
    EXPECT_EQ(log.Count(expected), 1u) << testing::PrintToString(log.Lines());
}

TEST(Thread, StartCallsOnStartFirstAndStartingTwiceRunsOneThread)
{
    ProbeThread thread;
    EXPECT_FALSE(thread.IsRunning());
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(WaitUntil([&] { return thread.runs == 1; }));
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_EQ(thread.starts, 1);
    EXPECT_TRUE(thread.startSawNoThread);
    EXPECT_EQ(thread.GetPriority(), 256);

    // Nobody has asked the worker to stop yet, so Join must do it itself; otherwise it would wait
    // forever on the loop in Run. That request accounts for the single OnStop.
    EXPECT_EQ(thread.Join(), 0);
    EXPECT_EQ(thread.runs, 1);
    EXPECT_EQ(thread.stops, 1);
    EXPECT_EQ(thread.joins, 1);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.HasThread());
}

TEST(Thread, StopRequestsCallOnStopOnlyWhileRunning)
{
    ProbeThread thread;
    thread.RequestStop();
    EXPECT_EQ(thread.stops, 0);

    ASSERT_TRUE(thread.Start());
    thread.RequestStop();
    thread.RequestStop();
    EXPECT_EQ(thread.stops, 1);
    // The worker sees the stop and returns by itself; the thread stays attached until joined.
    ASSERT_TRUE(WaitUntil([&] { return !thread.IsRunning(); }));
    EXPECT_TRUE(thread.HasThread());
    // With the running flag already false, StopAndJoin returns 0 without joining, so the thread
    // stays attached and OnJoined is not called. Releasing it takes a plain Join.
    EXPECT_EQ(thread.StopAndJoin(), 0);
    EXPECT_TRUE(thread.HasThread());
    EXPECT_EQ(thread.joins, 0);
    EXPECT_EQ(thread.Join(), 0);
    EXPECT_EQ(thread.joins, 1);
    EXPECT_EQ(thread.stops, 1);
}

TEST(Thread, JoinAndStopAndJoinAfterRunEndedByItself)
{
    ProbeThread thread(/*finishAtOnce*/ true);
    ASSERT_TRUE(thread.Start());
    // The counter rises before Run returns, so the running flag has to be awaited as well.
    ASSERT_TRUE(WaitUntil([&] { return thread.runs == 1 && !thread.IsRunning(); }));

    // Nothing at all: running is already false.
    EXPECT_EQ(thread.StopAndJoin(), 0);
    EXPECT_EQ(thread.joins, 0);
    EXPECT_EQ(thread.stops, 0);
    EXPECT_TRUE(thread.HasThread());

    EXPECT_EQ(thread.Join(), 0);
    EXPECT_EQ(thread.joins, 1);
    EXPECT_EQ(thread.stops, 0);
    EXPECT_FALSE(thread.HasThread());
}

TEST(Thread, AFinishedThreadStartsAgain)
{
    MainLogCapture log;
    ProbeThread thread(/*finishAtOnce*/ true);
    for (int round = 1; round <= 3; ++round)
    {
        // The previous worker is still attached (never joined); starting must not end the process.
        ASSERT_TRUE(thread.Start());
        ASSERT_TRUE(WaitUntil([&] { return thread.runs == round && !thread.IsRunning(); })) << round;
    }
    EXPECT_EQ(thread.starts, 3);
    size_t startLines = 0;
    for (const std::string& line : log.Lines())
        startLines += line.rfind("THREAD - started 'ProbeThread' (", 0) == 0 ? 1 : 0;
    EXPECT_EQ(startLines, 3u);
}

// Joining a std::thread from within itself throws, and an exception that escapes a worker ends the
// process. Join reports -1 instead, and the thread can still be joined from outside.
TEST(Thread, JoinFromTheWorkerItselfFailsInsteadOfThrowing)
{
    MainLogCapture log;
    ProbeThread thread;
    thread.joinItself = true;
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(WaitUntil([&] { return thread.selfJoinResult != 1; }));
    EXPECT_EQ(thread.selfJoinResult, -1);
    EXPECT_TRUE(log.Contains("THREAD - 'ProbeThread' cannot join itself"));
    EXPECT_EQ(thread.Join(), 0);
}

TEST(Thread, DestroyingAFinishedUnjoinedThreadKeepsTheProcessAlive)
{
    class Finisher : public cThread
    {
    public:
        Finisher() : cThread("Finisher", 0) {}
        std::atomic<bool> done{false};

    protected:
        int32_t Run() override
        {
            done = true;
            return 0;
        }
    };
    auto thread = std::make_unique<Finisher>();
    ASSERT_TRUE(thread->Start());
    // The flag done is set while Run is still active. Destroying the object on that flag alone
    // could find the worker running, which ends the process as the Walker test shows.
    ASSERT_TRUE(WaitUntil([&] { return thread->done && !thread->IsRunning(); }));
    EXPECT_EQ(thread->GetPriority(), 128);
    thread.reset();
}

// A subclass destroyed while its worker is inside Run: its members are gone before the base destructor runs,
// so the base must not wait for the worker to go on reading them.
TEST(ThreadDeathTest, DestroyingARunningSubclassEndsTheProcessInsteadOfReadingFreedMembers)
{
    class Walker : public cThread
    {
    public:
        Walker() : cThread("Walker", 0), mSteps(64, 1) {}
        std::atomic<bool> walking{false};

    protected:
        int32_t Run() override
        {
            int64_t sum = 0;
            while (IsRunning())
            {
                walking = true;
                for (int step : mSteps)
                    sum += step;
            }
            return int32_t(sum & 1);
        }

    private:
        std::vector<int> mSteps;
    };
    // The threadsafe style starts the test program afresh for the child instead of carrying on
    // from a bare fork, which matters once threads are involved. The child must die and print the
    // message to its error output; it waits for walking first, so the worker is certain to be
    // inside Run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto walker = std::make_unique<Walker>();
            walker->Start();
            while (!walker->walking)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            walker.reset();
        },
        "THREAD - 'Walker' destroyed while running");
}

} // namespace
