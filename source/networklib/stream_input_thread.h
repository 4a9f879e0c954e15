#pragma once
// Text lines read on a worker thread named "StreamInput" and run once per frame on the main thread: the console
// of a developer, or of a tool that owns the process's standard input, without the game window.
//
// The worker and the object share the queue and the source: at shutdown the worker is let go (detached) while it
// may still wait for input, and whatever it reads after that goes into the shared queue that nobody drains, never
// into a destroyed object. A line longer than the 16,383 characters a line holds is dropped whole, and the queue
// holds at most kMaxQueuedLines lines (later ones are dropped until it drains); both are reported at the next
// drain.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

// Where the lines come from; used by the worker alone.
class LineSource
{
public:
    virtual ~LineSource() = default;
    // One line (without its line break) into the buffer, at most size - 1 characters and terminated; an empty
    // line too. False at the end of the input, or when stop was set while it waited. Sets tooLong for a line
    // that did not fit, which is then dropped whole (the buffer is empty).
    virtual bool ReadLine(char* buffer, size_t size, bool& tooLong, const std::atomic<bool>& stop) = 0;
};

// Lines from a file descriptor (standard input by default). Waiting is bounded, so that a stop is seen within
// kStopCheckMilliseconds; the waits cost nothing while no input comes.
class DescriptorLineSource final : public LineSource
{
public:
    static constexpr int kStopCheckMilliseconds = 250;

    explicit DescriptorLineSource(int descriptor = 0) : mDescriptor(descriptor) {}
    bool ReadLine(char* buffer, size_t size, bool& tooLong, const std::atomic<bool>& stop) override;

    // How often the source asked the descriptor for bytes.
    uint64_t GetReadCount() const { return mReads.load(std::memory_order_relaxed); }

private:
    int mDescriptor;
    std::string mPending;
    bool mDiscarding = false;
    bool mEnded = false;
    std::atomic<uint64_t> mReads{0};
};

class StreamInputThread
{
public:
    static constexpr size_t kLineBufferSize = 16384;
    static constexpr size_t kMaxQueuedLines = 256;

    explicit StreamInputThread(std::unique_ptr<LineSource> source);
    // Asks the worker to stop and lets it go.
    virtual ~StreamInputThread();
    StreamInputThread(const StreamInputThread&) = delete;
    StreamInputThread& operator=(const StreamInputThread&) = delete;

    // Starts the worker once; false when it runs already or the system refuses a thread.
    bool Start();
    void RequestStop();
    // The worker reads on: it has not met the end of its input nor been asked to stop.
    bool IsRunning() const;

    // Main thread, once a frame: with a simulation, every queued line in reading order through HandleLine (the
    // queue stays locked meanwhile, so a line read during the drain waits for the next frame); without one the
    // lines wait.
    void DrainQueue(bool hasSimulation);
    size_t GetQueuedCount() const;

protected:
    virtual void HandleLine(const std::string& line) = 0;

private:
    struct Shared;
    static void Run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> mShared;
    bool mStarted = false;
};

class cNetworkManager;

// The remote command input: each line is logged and handed to the scripts' "ExecuteConsoleCommand" of the
// network manager's game.
class ConsoleStreamInput final : public StreamInputThread
{
public:
    explicit ConsoleStreamInput(const cNetworkManager& manager,
                                std::unique_ptr<LineSource> source = std::make_unique<DescriptorLineSource>());

protected:
    void HandleLine(const std::string& line) override;

private:
    const cNetworkManager& mManager;
};
