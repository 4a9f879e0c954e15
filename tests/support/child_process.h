#pragma once
// A program the test talks to while it runs: lines written to its standard input, its standard output and
// error read back as lines, every wait bounded. The destructor kills (SIGKILL) and reaps a child still running.

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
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
    bool ReadSome(int timeoutMilliseconds);

    pid_t mPid = -1;
    int mInput = -1;
    int mOutput = -1;
    std::string mPartial;
    std::vector<std::string> mLines;
    size_t mLooked = 0;
    int mStatus = -1;
};

} // namespace zarntest
