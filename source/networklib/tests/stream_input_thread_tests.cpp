// The console reader over a real pipe: lines queue in reading order until a frame with a simulation runs them,
// empty lines are skipped, a line too long for the buffer is dropped whole without the reader spinning, the
// queue is bounded, the end of the input ends the reader, and a reader let go at shutdown never reaches the
// object it came from.

#include "networklib/stream_input_thread.h"
#include "support/wait_until.h"
#include "systemlib/tests/main_log_capture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;

class RecordingStreamInput final : public StreamInputThread
{
public:
    explicit RecordingStreamInput(std::unique_ptr<LineSource> source) : StreamInputThread(std::move(source)) {}
    std::vector<std::string> handled;

protected:
    void HandleLine(const std::string& line) override { handled.push_back(line); }
};

class StreamInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe(mPipe), 0);
        auto source = std::make_unique<DescriptorLineSource>(mPipe[0]);
        mSource = source.get();
        mInput = std::make_unique<RecordingStreamInput>(std::move(source));
        ASSERT_TRUE(mInput->Start());
        EXPECT_FALSE(mInput->Start()) << "started once";
    }
    void TearDown() override
    {
        CloseInput();
        if (mInput != nullptr)
            EXPECT_TRUE(zarntest::WaitUntil([this] { return !mInput->IsRunning(); }, 5s));
        mInput.reset();
        close(mPipe[0]);
    }
    void Write(const std::string& text) { ASSERT_EQ(write(mPipe[1], text.data(), text.size()), ssize_t(text.size())); }
    void CloseInput()
    {
        if (mPipe[1] >= 0)
            close(mPipe[1]);
        mPipe[1] = -1;
    }
    bool WaitForQueued(size_t count)
    {
        return zarntest::WaitUntil([&] { return mInput->GetQueuedCount() == count; }, 5s);
    }

    int mPipe[2] = {-1, -1};
    DescriptorLineSource* mSource = nullptr;
    std::unique_ptr<RecordingStreamInput> mInput;
};

TEST_F(StreamInputTest, LinesWaitForASimulationAndRunInReadingOrder)
{
    Write("one\n\ntwo\r\nthree\n");
    ASSERT_TRUE(WaitForQueued(3));
    mInput->DrainQueue(false);
    EXPECT_TRUE(mInput->handled.empty()) << "no simulation yet";
    mInput->DrainQueue(true);
    EXPECT_EQ(mInput->handled, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(mInput->GetQueuedCount(), 0u);

    // The last line needs no line break; the end of the input ends the reader, the game goes on.
    Write("last");
    CloseInput();
    ASSERT_TRUE(zarntest::WaitUntil([this] { return !mInput->IsRunning(); }, 5s));
    mInput->DrainQueue(true);
    EXPECT_EQ(mInput->handled.back(), "last");
}

TEST_F(StreamInputTest, ALineLongerThanTheBufferIsDroppedWholeAndTheReaderWaitsQuietly)
{
    systemlibtest::MainLogCapture log;
    Write(std::string(StreamInputThread::kLineBufferSize - 1, 'a') + "\n");
    Write(std::string(20000, 'x') + "\nnext\n");
    ASSERT_TRUE(WaitForQueued(2));
    mInput->DrainQueue(true);
    ASSERT_EQ(mInput->handled.size(), 2u);
    EXPECT_EQ(mInput->handled[0].size(), StreamInputThread::kLineBufferSize - 1) << "the longest line that fits";
    EXPECT_EQ(mInput->handled[1], "next") << "nothing of the long line";
    EXPECT_EQ(log.CountContaining("RemoteCommandInput: 1 line(s) longer than 16383 characters dropped"), 1u);

    // Waiting for more input reads nothing: the reader does not spin on the dropped line.
    const uint64_t reads = mSource->GetReadCount();
    EXPECT_LE(reads, uint64_t((16384 + 20006) / 4096 + 3));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(mSource->GetReadCount(), reads);
    EXPECT_TRUE(mInput->IsRunning());
}

TEST_F(StreamInputTest, TheQueueIsBounded)
{
    systemlibtest::MainLogCapture log;
    std::string lines;
    for (size_t i = 0; i < StreamInputThread::kMaxQueuedLines + 44; ++i)
        lines += "line " + std::to_string(i) + "\n";
    Write(lines + "end\n");
    ASSERT_TRUE(WaitForQueued(StreamInputThread::kMaxQueuedLines));
    // The reader has read everything once "end" is dropped too.
    ASSERT_TRUE(zarntest::WaitUntil([this] { return mSource->GetReadCount() >= 1; }, 5s));
    std::this_thread::sleep_for(50ms);
    mInput->DrainQueue(true);
    ASSERT_EQ(mInput->handled.size(), StreamInputThread::kMaxQueuedLines);
    EXPECT_EQ(mInput->handled.front(), "line 0");
    EXPECT_EQ(log.CountContaining("RemoteCommandInput: 45 line(s) dropped, 256 were waiting"), 1u);
}

TEST_F(StreamInputTest, AReaderLetGoAtShutdownNeverReachesItsObject)
{
    mInput.reset();
    // The reader may still be waiting: what it reads now goes nowhere, and it then sees the stop.
    Write("after\n");
    CloseInput();
    std::this_thread::sleep_for(2 * std::chrono::milliseconds(DescriptorLineSource::kStopCheckMilliseconds));
}

} // namespace
