#pragma once
// A program the test talks to while it runs: lines written to its standard input, its standard output and
// error read back as lines, every wait bounded. The destructor kills (SIGKILL) and reaps a child still running.
// A thread of its own drains the child's output from the start, whether or not the test is reading: a child
// that fills the pipe while the test waits on another one would otherwise stop in its next write, with all
// its threads that print, and look to its peers as if its game had frozen.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace zarntest
{

class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program with an argument vector (no shell); the variables are added to (or replace those of)
    // the current environment. False, with the reason in Lines(), when it cannot start.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& environment = {});
    bool WriteLine(const std::string& line);
    // Reads until a line not looked at before matches, or the bound passes; the line, or nothing.
    bool WaitForLine(const std::function<bool(const std::string&)>& match, std::chrono::milliseconds bound,
                     std::string* line = nullptr);
    // A line that begins with the prefix.
    bool WaitForPrefix(const std::string& prefix, std::chrono::milliseconds bound, std::string* line = nullptr);
    // Reads what the child wrote so far, without waiting.
    void Poll();
    // Every whole line read so far.
    const std::vector<std::string>& Lines() const { return mLines; }
    std::string Output() const;

    void Signal(int signal);
    // The exit status (128 + the signal for a child killed by one), or -1 when it did not end within the bound.
    int Wait(std::chrono::milliseconds bound);
    bool Running() const { return mPid > 0; }
    pid_t Pid() const { return mPid; }

private:
    // Takes what the drain thread has read, waiting up to the timeout for anything; false when nothing came.
    bool ReadSome(int timeoutMilliseconds);
    void Drain(int output);
    void StopDrain();

    pid_t mPid = -1;
    int mInput = -1;
    // Until the drain thread has seen the end of the output and everything it read has been taken.
    bool mOutputOpen = false;
    std::thread mDrain;
    std::atomic<bool> mStopDrain{false};
    std::mutex mDrainMutex;
    std::condition_variable mDrained;
    // Read by the drain thread, not yet taken; under mDrainMutex, as is mOutputEnded.
    std::string mReceived;
    bool mOutputEnded = false;
    std::string mPartial;
    std::vector<std::string> mLines;
    size_t mLooked = 0;
    int mStatus = -1;
};

} // namespace zarntest
