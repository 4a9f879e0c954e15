// The render command buffers as the frames turn them: commands run once, in order, at the start of the next
// frame; a failing command is reported once and dropped.

#include "renderer_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using renderertest::TestRenderer;
using systemlibtest::MainLogCapture;
using testing::ElementsAre;

// The tests queue commands that log one line when they run and another when they are deleted, then
// turn frames on a test renderer and compare the lines. Queue adds a command during a frame and a
// later BeginFrame runs it, so the shared log shows order, repetition and lifetime together. The
// last test drives RenderCommandBuffers directly, without a renderer.
class Command final : public RenderCommand
{
public:
    Command(std::vector<std::string>* log, std::string name, bool succeeds = true)
        : mLog(log), mName(std::move(name)), mSucceeds(succeeds)
    {
    }
    ~Command() override { mLog->push_back("deleted " + mName); }
    bool Execute(Renderer&) override
    {
        mLog->push_back("ran " + mName);
        return mSucceeds;
    }
    // The pointer leads into mName and is valid only while the command lives. The error text for a
    // failing command ends with this name.
    const char* GetName() const override { return mName.c_str(); }

private:
    // Not owned. The log must outlive the command, because the destructor still writes to it.
    std::vector<std::string>* mLog;
    std::string mName;
    bool mSucceeds;
};

class RenderCommandsTest : public testing::Test
{
protected:
    void Queue(const char* name, bool succeeds = true)
    {
        mRenderer.AddRenderCommand(std::make_unique<Command>(&mEvents, name, succeeds));
    }

    MainLogCapture mLog;
    TestRenderer mRenderer;
    std::vector<std::string> mEvents;
};

TEST_F(RenderCommandsTest, EmptyFramesTurnTheBuffersAndSucceed)
{
    for (int frame = 0; frame < 4; ++frame)
    {
        EXPECT_TRUE(mRenderer.BeginFrame());
        // The two indices swap each frame: frame 0 reads 0 and writes 1, frame 1 reads 1 and
        // writes 0. Between frames the read index is -1.
        EXPECT_EQ(mRenderer.GetCommandBuffers().GetReadIndex(), frame % 2);
        EXPECT_EQ(mRenderer.GetCommandBuffers().GetWriteIndex(), (frame + 1) % 2);
        mRenderer.EndFrame();
        EXPECT_EQ(mRenderer.GetCommandBuffers().GetReadIndex(), -1);
    }
}

TEST_F(RenderCommandsTest, CommandsRunInOrderAtTheNextFrameAndAreDeleted)
{
    mRenderer.BeginFrame();
    Queue("first");
    Queue("second");
    mRenderer.EndFrame();
    EXPECT_TRUE(mEvents.empty());

    EXPECT_TRUE(mRenderer.BeginFrame());
    // Deletion waits until the whole batch has run, so both "ran" lines come before the first
    // "deleted" line.
    EXPECT_THAT(mEvents, ElementsAre("ran first", "ran second", "deleted first", "deleted second"));
    mRenderer.EndFrame();
    mEvents.clear();
    mRenderer.BeginFrame();
    mRenderer.EndFrame();
    EXPECT_TRUE(mEvents.empty()) << "nothing runs twice";
}

TEST_F(RenderCommandsTest, AFailingCommandIsReportedOnceAndDropped)
{
    mRenderer.BeginFrame();
    Queue("before");
    Queue("broken", false);
    Queue("after");
    mRenderer.EndFrame();

    EXPECT_FALSE(mRenderer.BeginFrame());
    // The failure stops the batch: "after" neither runs nor is deleted and stays in its buffer,
    // while the commands up to and including the failed one are deleted.
    EXPECT_THAT(mEvents, ElementsAre("ran before", "ran broken", "deleted before", "deleted broken"));
    ASSERT_EQ(mRenderer.mErrors.size(), 1u);
    EXPECT_EQ(mRenderer.mErrors[0].first, "Graphics Error");
    EXPECT_EQ(mRenderer.mErrors[0].second, "Error processing render buffer command broken");
    Queue("newer");
    mRenderer.EndFrame();

    // The next frame reads the other buffer. The one that failed is written into again meanwhile and read
    // one frame later: the command after the failure first, then what was queued behind it; the failed one
    // never again.
    mEvents.clear();
    EXPECT_TRUE(mRenderer.BeginFrame());
    Queue("latest");
    mRenderer.EndFrame();
    EXPECT_THAT(mEvents, ElementsAre("ran newer", "deleted newer"));
    mEvents.clear();
    // The first of these frames runs both commands; the other three show that nothing comes back.
    for (int frame = 0; frame < 4; ++frame)
    {
        EXPECT_TRUE(mRenderer.BeginFrame());
        mRenderer.EndFrame();
    }
    EXPECT_THAT(mEvents, ElementsAre("ran after", "ran latest", "deleted after", "deleted latest"));
    EXPECT_EQ(mRenderer.mErrors.size(), 1u);
}

TEST_F(RenderCommandsTest, AFrameBegunTwiceDoesNotWaitForItself)
{
    mRenderer.BeginFrame();
    Queue("queued");
    // Even without an EndFrame in between, the second BeginFrame turns the buffers and runs what
    // was queued.
    EXPECT_TRUE(mRenderer.BeginFrame());
    EXPECT_THAT(mEvents, ElementsAre("ran queued", "deleted queued"));
    mRenderer.EndFrame();
}

TEST(RenderCommandBuffersLifetime, CommandsLeftAtDestructionAreDeleted)
{
    std::vector<std::string> events;
    {
        RenderCommandBuffers buffers(4);
        buffers.Add(std::make_unique<Command>(&events, "left"));
        // A null command is not stored, so the count stays at 1.
        buffers.Add(nullptr);
        EXPECT_EQ(buffers.GetWriteCount(), 1u);
    }
    EXPECT_THAT(events, ElementsAre("deleted left"));
}

} // namespace
