/*
 * Runs a child program with one pipe for its input and one for its output and errors together. The
 * drain thread moves bytes from the pipe into mReceived under mDrainMutex; the test's thread swaps
 * them out in ReadSome, cuts them into lines and searches those, so the line state needs no lock.
 * Waiting for a line and waiting for the exit both go through ReadSome, so output is gathered in
 * either case.
 */
#include "support/child_process.h"

#include "support/test_support.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zarntest
{

// Killing first keeps the blocking waitpid short. The drain thread is joined here because it uses
// the members about to be destroyed.
ChildProcess::~ChildProcess()
{
    if (mPid > 0)
    {
        kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
    }
    StopDrain();
    if (mInput >= 0)
        close(mInput);
}

void ChildProcess::Drain(int output)
{
    char bytes[8192];
    while (!mStopDrain.load())
    {
        // Bounded, so that a grandchild still holding the pipe open cannot keep the destructor waiting.
        pollfd readable{output, POLLIN, 0};
        const int ready = poll(&readable, 1, 50);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        const ssize_t count = read(output, bytes, sizeof(bytes));
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // A count of 0 is the end of the output: the last holder of the write end has closed it.
        if (count <= 0)
            break;
        const std::lock_guard<std::mutex> lock(mDrainMutex);
        mReceived.append(bytes, size_t(count));
        mDrained.notify_all();
    }
    // The thread owns this descriptor and closes it however the loop ended. The end is flagged
    // after the last append, so a reader that sees the flag with nothing left to take has had
    // everything.
    close(output);
    const std::lock_guard<std::mutex> lock(mDrainMutex);
    mOutputEnded = true;
    mDrained.notify_all();
}

void ChildProcess::StopDrain()
{
    mStopDrain = true;
    if (mDrain.joinable())
        mDrain.join();
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& environment)
{
    // An object started again drains only its new child.
    StopDrain();
    mStopDrain = false;
    mOutputOpen = false;
    {
        const std::lock_guard<std::mutex> lock(mDrainMutex);
        mReceived.clear();
        mOutputEnded = false;
    }
    std::vector<std::string> texts = EnvironmentWith(environment);
    std::vector<char*> envp = PointersTo(texts);
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv = PointersTo(words);

    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps these descriptors out of the child, while the dup2 copies on 0, 1 and 2
    // do not carry the flag. A child holding the write end of its own input would never see that
    // input end.
    if (pipe2(toChild, O_CLOEXEC) != 0)
        return false;
    if (pipe2(fromChild, O_CLOEXEC) != 0)
    {
        close(toChild[0]);
        close(toChild[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 2);
    // The program is taken as a path, without a search of PATH, and an error comes back as the
    // result rather than in errno.
    const int result = posix_spawn(&mPid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    // If the parent kept this write end, the drain thread would never see the end of the output.
    close(fromChild[1]);
    mInput = toChild[1];
    if (result != 0)
    {
        close(fromChild[0]);
        mPid = -1;
        mLines.push_back("spawn failed: " + std::string(std::strerror(result)));
        return false;
    }
    // Affects only the parent's read end; the child's writes still block on a full pipe.
    fcntl(fromChild[0], F_SETFL, O_NONBLOCK);
    mOutputOpen = true;
    mDrain = std::thread([this, output = fromChild[0]] { Drain(output); });
    return true;
}

bool ChildProcess::WriteLine(const std::string& line)
{
    if (mInput < 0)
        return false;
    const std::string text = line + "\n";
    size_t written = 0;
    while (written < text.size())
    {
        const ssize_t count = write(mInput, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += size_t(count);
    }
    return true;
}

bool ChildProcess::ReadSome(int timeoutMilliseconds)
{
    if (!mOutputOpen)
        return false;
    std::string taken;
    {
        std::unique_lock<std::mutex> lock(mDrainMutex);
        mDrained.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds),
                          [this] { return !mReceived.empty() || mOutputEnded; });
        // Taking the bytes and testing the end happen under one lock, so the output counts as
        // finished only once nothing is left.
        taken.swap(mReceived);
        if (taken.empty() && mOutputEnded)
            mOutputOpen = false;
    }
    if (taken.empty())
        return false;
    // With "ab" held over and "c\nd" taken, the line "abc" is added and "d" waits for its newline.
    mPartial += taken;
    size_t start = 0;
    for (size_t end; (end = mPartial.find('\n', start)) != std::string::npos; start = end + 1)
        mLines.push_back(mPartial.substr(start, end - start));
    mPartial.erase(0, start);
    return true;
}

void ChildProcess::Poll()
{
    ReadSome(0);
}

bool ChildProcess::WaitForLine(const std::function<bool(const std::string&)>& match, std::chrono::milliseconds bound,
                               std::string* line)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (true)
    {
        // Lines already read are tried before the clock is looked at, so a bound of 0 can still
        // match. Each line is offered once: one passed over here is not seen by a later wait.
        for (; mLooked < mLines.size(); ++mLooked)
            if (match(mLines[mLooked]))
            {
                if (line != nullptr)
                    *line = mLines[mLooked];
                ++mLooked;
                return true;
            }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        if (!ReadSome(int(std::min<int64_t>(left.count(), 50))) && !mOutputOpen)
            return false;
    }
}

bool ChildProcess::WaitForPrefix(const std::string& prefix, std::chrono::milliseconds bound, std::string* line)
{
    return WaitForLine([&](const std::string& text) { return text.compare(0, prefix.size(), prefix) == 0; }, bound,
                       line);
}

std::string ChildProcess::Output() const
{
    std::string text;
    for (const std::string& line : mLines)
        text += line + "\n";
    return text + mPartial;
}

void ChildProcess::Signal(int signal)
{
    if (mPid > 0)
        kill(mPid, signal);
}

int ChildProcess::Wait(std::chrono::milliseconds bound)
{
    if (mPid <= 0)
        return mStatus;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (true)
    {
        int status = 0;
        if (waitpid(mPid, &status, WNOHANG) == mPid)
        {
            // Forgotten as soon as it is reaped, since the system may give the number to another
            // process, which Signal or the destructor would then hit.
            mPid = -1;
            // An exit with 3 gives 3; a death by SIGKILL (9) gives 128 + 9 = 137. Later calls
            // return the same value.
            mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // What the child wrote before it ended is in the pipe already; the drain thread takes it at once.
            while (ReadSome(50))
            {
            }
            if (mInput >= 0)
            {
                close(mInput);
                mInput = -1;
            }
            return mStatus;
        }
        // The child is left running, so the caller may wait again or signal it.
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        ReadSome(10);
    }
}

} // namespace zarntest
