/*
 * Reads lines on a detached worker thread and runs them as console commands on the thread that
 * drains the queue. DescriptorLineSource cuts a descriptor's bytes into lines, Run queues them up
 * to a bound, and DrainQueue reports drops and passes each line to HandleLine. Worker and owner
 * meet only in the Shared block, which lives until the last of them lets go, so the destructor
 * requests a stop without waiting for the worker.
 */
#include "networklib/stream_input_thread.h"

#include "networklib/game_script_entry_points.h"
#include "networklib/network_manager.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "util/logger.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include <lua.hpp>

// True means a line was consumed, even one too long, for which the buffer stays empty. False means
// the end of input, a stop or a failed poll. Complete lines already in mPending are handed out
// before the stop flag is looked at.
bool DescriptorLineSource::ReadLine(char* buffer, size_t size, bool& tooLong, const std::atomic<bool>& stop)
{
    tooLong = false;
    buffer[0] = '\0';
    if (size == 0)
        return false;
    for (;;)
    {
        const size_t end = mPending.find('\n');
        if (end != std::string::npos)
        {
            // Set when the start of this line was thrown away earlier. What is left may be short
            // enough to fit, but must be reported as too long and not passed off as a whole line.
            const bool dropped = mDiscarding;
            mDiscarding = false;
            size_t length = end;
            if (length > 0 && mPending[length - 1] == '\r')
                --length;
            // One place is kept for the terminating zero: with a size of 8, 7 characters fit and 8
            // are too long.
            if (dropped || length > size - 1)
                tooLong = true;
            else
            {
                std::memcpy(buffer, mPending.data(), length);
                buffer[length] = '\0';
            }
            mPending.erase(0, end + 1);
            return true;
        }
        // A line that cannot fit is dropped as it comes, so the bytes kept stay bounded.
        if (mPending.size() > size - 1)
        {
            mPending.clear();
            mDiscarding = true;
        }
        if (mEnded)
        {
            // The last line may lack its line break.
            if (mPending.empty() && !mDiscarding)
                return false;
            // The added break sends the tail through the path above; the next call then finds
            // nothing pending and returns false.
            mPending.push_back('\n');
            continue;
        }
        pollfd wait{mDescriptor, POLLIN, 0};
        // The timeout lets a silent descriptor still notice a stop; a timeout or an interrupted
        // wait just goes round again.
        const int ready = poll(&wait, 1, kStopCheckMilliseconds);
        if (stop.load(std::memory_order_acquire))
            return false;
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        char bytes[4096];
        mReads.fetch_add(1, std::memory_order_relaxed);
        const ssize_t count = read(mDescriptor, bytes, sizeof(bytes));
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count <= 0)
        {
            // Errors other than the two retried above count as the end too, so a tail already read
            // is still delivered.
            mEnded = true;
            continue;
        }
        mPending.append(bytes, size_t(count));
    }
}

// The two flags are atomic and read without the lock. The queue and both drop counters are touched
// only under queueMutex. Once started, the source is used by the worker alone.
struct StreamInputThread::Shared
{
    explicit Shared(std::unique_ptr<LineSource> lineSource) : source(std::move(lineSource)) {}

    std::unique_ptr<LineSource> source;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    std::mutex queueMutex;
    std::deque<std::string> queue;
    // Lines dropped since the last drain, too long or beyond the queue's bound.
    uint32_t tooLong = 0;
    uint32_t overflow = 0;
};

StreamInputThread::StreamInputThread(std::unique_ptr<LineSource> source)
    : mShared(std::make_shared<Shared>(std::move(source)))
{
}

StreamInputThread::~StreamInputThread()
{
    RequestStop();
}

bool StreamInputThread::Start()
{
    // A successful start happens once per object. After a failed thread creation mStarted is still
    // false, so Start may be tried again.
    if (mStarted || mShared->source == nullptr)
        return false;
    // Set before the thread exists, so that a worker ending at once cannot have its false
    // overwritten by a late true.
    mShared->running.store(true, std::memory_order_release);
    try
    {
        // The worker holds the shared part alone; it outlives this object when it must.
        std::thread(&StreamInputThread::Run, mShared).detach();
    }
    catch (const std::system_error& error)
    {
        mShared->running.store(false, std::memory_order_release);
        LogPrintf(LogLevel_Error, LogChannel_General, "THREAD - failed to start 'StreamInput': %s\n", error.what());
        return false;
    }
    mStarted = true;
    return true;
}

void StreamInputThread::RequestStop()
{
    // The flag is not cleared again: a worker started after this ends without reading a line.
    mShared->stop.store(true, std::memory_order_release);
}

bool StreamInputThread::IsRunning() const
{
    return mShared->running.load(std::memory_order_acquire);
}

size_t StreamInputThread::GetQueuedCount() const
{
    std::lock_guard<std::mutex> lock(mShared->queueMutex);
    return mShared->queue.size();
}

void StreamInputThread::Run(const std::shared_ptr<Shared>& owned)
{
    const std::shared_ptr<Shared> shared = owned;
    pthread_setname_np(pthread_self(), "StreamInput");
    std::vector<char> buffer(kLineBufferSize);
    while (!shared->stop.load(std::memory_order_acquire))
    {
        bool tooLong = false;
        // Waits for input outside the lock, so a silent source does not hold up DrainQueue.
        if (!shared->source->ReadLine(buffer.data(), buffer.size(), tooLong, shared->stop))
            break;
        std::lock_guard<std::mutex> lock(shared->queueMutex);
        // Tested before the empty check, because a line too long also leaves the buffer empty and
        // would go uncounted. When the queue is full, the new line is dropped and the waiting ones
        // stay.
        if (tooLong)
            ++shared->tooLong;
        else if (buffer[0] == '\0')
            continue;
        else if (shared->queue.size() >= kMaxQueuedLines)
            ++shared->overflow;
        else
            shared->queue.emplace_back(buffer.data());
    }
    shared->running.store(false, std::memory_order_release);
}

void StreamInputThread::DrainQueue(bool hasSimulation)
{
    // Held while the lines run, so HandleLine must not call GetQueuedCount or DrainQueue on this
    // object: the mutex is not recursive.
    std::lock_guard<std::mutex> lock(mShared->queueMutex);
    if (mShared->tooLong != 0)
        LogPrintf(LogLevel_Warning, LogChannel_General,
                  "RemoteCommandInput: %u line(s) longer than %d characters dropped\n", unsigned(mShared->tooLong),
                  int(kLineBufferSize - 1));
    if (mShared->overflow != 0)
        LogPrintf(LogLevel_Warning, LogChannel_General, "RemoteCommandInput: %u line(s) dropped, %d were waiting\n",
                  unsigned(mShared->overflow), int(kMaxQueuedLines));
    mShared->tooLong = 0;
    mShared->overflow = 0;
    // Without a simulation the drops are still reported, but the lines stay queued for a later
    // drain.
    if (!hasSimulation)
        return;
    while (!mShared->queue.empty())
    {
        const std::string line = std::move(mShared->queue.front());
        mShared->queue.pop_front();
        HandleLine(line);
    }
}

ConsoleStreamInput::ConsoleStreamInput(const cNetworkManager& manager, std::unique_ptr<LineSource> source)
    : StreamInputThread(std::move(source)), mManager(manager)
{
}

void ConsoleStreamInput::HandleLine(const std::string& line)
{
    LogPrintf(LogLevel_Normal, LogChannel_General, "RemoteCommandInput: \"%s\"\n", line.c_str());
    cSimulationGame* game = mManager.GetGame();
    // DrainQueue has already taken the line off the queue, so when the game, simulation or Lua
    // state is missing it is logged and then gone.
    cSimulation* simulation = game != nullptr ? game->GetSimulation() : nullptr;
    lua_State* L = simulation != nullptr ? simulation->GetLuaState() : nullptr;
    if (L == nullptr)
        return;
    // Scripts without a console leave the line alone: a missing handler is no script error, which would end a
    // client's network game.
    if (lua_getglobal(L, GameScript::kExecuteConsoleCommand) != LUA_TFUNCTION)
    {
        // lua_getglobal pushes a value even when the global is nil, so it is popped to leave the
        // stack as it was.
        lua_pop(L, 1);
        LogPrintf(LogLevel_Warning, LogChannel_General, "RemoteCommandInput: the scripts define no %s\n",
                  GameScript::kExecuteConsoleCommand);
        return;
    }
    // The line goes in as one string argument above the handler function, and its explicit length
    // spares any escaping.
    lua_pushlstring(L, line.data(), line.size());
    simulation->CallLua(1, 0);
}
