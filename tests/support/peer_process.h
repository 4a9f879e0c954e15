#pragma once
// One machine of a network game as a process of the tests: its own HOME (unless the environment names one) and
// Steam user, the test's broker in
// its environment, a line protocol on its standard input and output, every wait bounded. It is asked to quit
// when the test is done with it, and killed if it does not.

#include "support/child_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zarntest
{

class PeerProcess
{
public:
    static constexpr std::chrono::seconds kBound{20};

    // The program writes "ready <user>" once it can take commands.
    PeerProcess(const std::string& program, const std::vector<std::string>& args, const std::string& broker,
                uint64_t user, std::map<std::string, std::string> environment = {})
        : mUser(user)
    {
        // A machine started again (a host restarted) is given the HOME it had.
        if (environment.count("HOME") == 0)
            environment["HOME"] = mHome.Str();
        environment["ZARN_STEAM_BROKER"] = broker;
        environment["ZARN_STEAM_USER_ID"] = std::to_string(user);
        if (environment.count("ZARN_STEAM_PERSONA") == 0)
            environment["ZARN_STEAM_PERSONA"] = "player" + std::to_string(user % 100);
        EXPECT_TRUE(mProcess.Start(program, args, environment));
        EXPECT_TRUE(mProcess.WaitForPrefix("ready " + std::to_string(user), kBound)) << mProcess.Output();
    }
    ~PeerProcess()
    {
        if (mProcess.Running())
        {
            mProcess.WriteLine("quit");
            mProcess.Wait(std::chrono::seconds(5));
        }
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    uint64_t User() const { return mUser; }
    void Say(const std::string& line) { mProcess.WriteLine(line); }
    // A line not looked at before that equals the text, or begins with it.
    bool Expect(const std::string& line, std::chrono::milliseconds bound = kBound)
    {
        return mProcess.WaitForLine([&](const std::string& text) { return text == line; }, bound);
    }
    // Lines not looked at before that equal each of the texts, in whatever order they come: what travels apart
    // (two blobs, a message and a blob) may arrive either way round.
    bool ExpectEach(std::set<std::string> lines, std::chrono::milliseconds bound = kBound)
    {
        return lines.empty() ||
               mProcess.WaitForLine([&](const std::string& text) { return lines.erase(text) == 1 && lines.empty(); },
                                    bound);
    }
    bool ExpectPrefix(const std::string& prefix, std::chrono::milliseconds bound = kBound, std::string* line = nullptr)
    {
        return mProcess.WaitForPrefix(prefix, bound, line);
    }
    // Says the command and returns the first answer line that begins with the prefix.
    std::string Ask(const std::string& command, const std::string& prefix)
    {
        Say(command);
        std::string line;
        ExpectPrefix(prefix, kBound, &line);
        return line;
    }
    // How often the text stands in all the output so far, looked at or not.
    size_t Count(const std::string& text)
    {
        mProcess.Poll();
        const std::string output = mProcess.Output();
        size_t count = 0;
        for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
            ++count;
        return count;
    }
    ChildProcess& Process() { return mProcess; }
    // Everything the program wrote so far, read or not: a failure's message shows the program's side of it.
    std::string Output()
    {
        mProcess.Poll();
        return mProcess.Output();
    }

private:
    TempDir mHome;
    uint64_t mUser;
    ChildProcess mProcess;
};

} // namespace zarntest
