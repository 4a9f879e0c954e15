// The test side of a process test: a child that writes more than a pipe holds while the test looks elsewhere
// (as each machine of a network game does while the test waits on another) must go on running, and every line
// it wrote must be read back in order.

#include "support/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace programtest
{
namespace
{

using namespace std::chrono_literals;

// Whether the child has ended, without reaping it and without reading any of its output.
bool EndsUnread(const zarntest::ChildProcess& child, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline)
    {
        siginfo_t info{};
        if (waitid(P_PID, id_t(child.Pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child.Pid())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(ChildProcessTest, ChildThatOutwritesThePipeWhileUnreadRunsOnAndLosesNoLine)
{
    // About 1.3 MB, twenty times what a pipe holds.
    constexpr int kLines = 100000;
    zarntest::ChildProcess child;
    ASSERT_TRUE(child.Start("/bin/sh", {"-c", "i=0; while [ $i -lt " + std::to_string(kLines) +
                                                  " ]; do echo \"line $i\"; i=$((i+1)); done; echo finished"}));
    EXPECT_TRUE(EndsUnread(child, 20s));
    EXPECT_EQ(child.Wait(10s), 0);
    const auto& lines = child.Lines();
    ASSERT_EQ(lines.size(), size_t(kLines + 1));
    for (int i = 0; i < kLines; i += 9973)
        EXPECT_EQ(lines[size_t(i)], "line " + std::to_string(i));
    EXPECT_EQ(lines.back(), "finished");
}

} // namespace
} // namespace programtest
