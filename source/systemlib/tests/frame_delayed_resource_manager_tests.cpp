/*
 * Checks that a released resource outlives its release by two frame boundaries, and that the
 * callback list which drives those boundaries keeps its order. The manager registers one callback
 * with a FrameCallbackList, and RunAll stands in for the end of a frame. Test resources write
 * their own destruction into a shared event list, which shows both when and in what order they go.
 * Shutdown has to run before the manager is destroyed; leaving it out is reported as an assertion.
 */
#include "logged_lines.h"
#include "main_log_capture.h"
#include "systemlib/frame_callback_list.h"
#include "systemlib/frame_delayed_resource_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{

using systemlibtest::CountLogged;
using systemlibtest::Logged;
using systemlibtest::LoggedLines;
using systemlibtest::LoggedLinesWithoutLoadTimes;
using systemlibtest::LoggedText;
using systemlibtest::MainLogCapture;
using testing::ElementsAre;
using testing::StartsWith;

// Leaves its name in the event list when destroyed. The list is borrowed, so it must outlive every
// Buffer.
struct Buffer
{
    explicit Buffer(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
    ~Buffer() { log->push_back("destroyed " + name); }
    std::vector<std::string>* log;
    std::string name;
};

class BufferManager : public FrameDelayedResourceManager<Buffer>
{
public:
    BufferManager(FrameCallbackList* owner, std::vector<std::string>* log)
        : FrameDelayedResourceManager<Buffer>(owner), log(log)
    {
    }
    std::vector<std::string>* log;

protected:
    // Each load allocates a new object and hands it to the manager, which destroys it; the test
    // never deletes one itself.
    Buffer* DoLoad(const char* name, bool, bool) override { return new Buffer(log, name); }
};

class FrameDelayedTest : public testing::Test
{
protected:
    void EndFrame() { frames.RunAll(); }

    // Members are destroyed in reverse order, so the manager goes first, while the callback list,
    // the logger and the event list it uses still exist.
    std::vector<std::string> events;
    MainLogCapture log;
    FrameCallbackList frames;
    BufferManager manager{&frames, &events};

    // Runs after each test, including those that already called Shutdown themselves, so a second
    // call has to be harmless.
    void TearDown() override { manager.Shutdown(); }
};

TEST_F(FrameDelayedTest, AReleasedResourceLivesThroughTwoFrameBoundaries)
{
    // Timeline: released in frame 1, still valid after the first boundary, destroyed by the
    // second.
    const ResourceHandle handle = manager.Load("shaders/line.qsh", true, false);
    Buffer* buffer = manager.GetResource(handle);
    ASSERT_NE(buffer, nullptr);

    manager.Release(handle);
    EXPECT_EQ(manager.GetResource(handle), buffer) << "still valid in the frame of its release";
    // Lookup by name and lookup by handle part ways here: the name is gone while the handle still
    // resolves.
    EXPECT_EQ(manager.FindHandle("shaders/line.qsh"), INVALID_RESOURCE_HANDLE) << "the name goes at once";
    EndFrame();
    EXPECT_EQ(manager.GetResource(handle), buffer) << "and through the next frame";
    EXPECT_TRUE(events.empty());
    EndFrame();
    EXPECT_EQ(manager.GetResource(handle), nullptr);
    EXPECT_THAT(events, ElementsAre("destroyed shaders/line.qsh"));

    // The handle is free again once destroyed.
    EXPECT_EQ(manager.Load("shaders/other.qsh", true, false), handle);
}

TEST_F(FrameDelayedTest, EveryReleaseWaitsItsOwnTwoBoundaries)
{
    const ResourceHandle early = manager.Load("early", true, false);
    const ResourceHandle late = manager.Load("late", true, false);
    manager.Release(early);
    EndFrame();
    // Released one boundary after the other, so it goes one boundary later: "early" at the second
    // EndFrame, "late" at the third.
    manager.Release(late);
    EndFrame();
    EXPECT_THAT(events, ElementsAre("destroyed early"));
    EXPECT_NE(manager.GetResource(late), nullptr);
    EndFrame();
    EXPECT_THAT(events, ElementsAre("destroyed early", "destroyed late"));
}

TEST_F(FrameDelayedTest, LoadingTheNameDuringTheDelayMakesANewRecord)
{
    const ResourceHandle old = manager.Load("tex/a.tex", true, false);
    manager.Release(old);
    const ResourceHandle fresh = manager.Load("tex/a.tex", true, false);
    // The old handle is still occupied during its delay, so the new record cannot reuse it, and
    // both objects exist side by side.
    EXPECT_NE(fresh, old);
    EXPECT_NE(manager.GetResource(fresh), manager.GetResource(old));
    EndFrame();
    EndFrame();
    // The pending release is tied to the old handle, not to the name, so the new record under the
    // same name survives it.
    EXPECT_EQ(manager.GetResource(old), nullptr);
    EXPECT_NE(manager.GetResource(fresh), nullptr);
    manager.Release(fresh);
}

TEST_F(FrameDelayedTest, ASecondReleaseOfAPendingHandleIsRefusedAndDestroysOnce)
{
    const ResourceHandle handle = manager.Load("twice", true, false);
    manager.Release(handle);
    manager.Release(handle);
    EndFrame();
    // Refused after a boundary as well as in the same frame, and it does not restart the delay.
    manager.Release(handle);
    EndFrame();
    EndFrame();
    EXPECT_THAT(events, ElementsAre("destroyed twice"));
    const std::vector<std::string> lines = LoggedLinesWithoutLoadTimes();
    // One assertion line for each of the two refused releases; the first release logs nothing.
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines)
        EXPECT_THAT(line, StartsWith("Assert failure '"));
}

TEST_F(FrameDelayedTest, FlushPendingAndShutdownDestroyEverythingPendingAtOnce)
{
    const ResourceHandle a = manager.Load("a", true, false);
    const ResourceHandle b = manager.Load("b", true, false);
    manager.Release(a);
    EndFrame();
    manager.Release(b);
    // Destroys both without waiting, oldest release first: "a" had one boundary behind it and "b"
    // none.
    manager.FlushPending();
    EXPECT_THAT(events, ElementsAre("destroyed a", "destroyed b"));

    const ResourceHandle c = manager.Load("c", true, false);
    manager.Release(c);
    // One callback for the manager as a whole, not one for each pending release.
    EXPECT_EQ(frames.GetCount(), 1u);
    manager.Shutdown();
    EXPECT_THAT(events, ElementsAre("destroyed a", "destroyed b", "destroyed c"));
    EXPECT_EQ(frames.GetCount(), 0u) << "the manager leaves the owner's callbacks";
}

TEST(FrameDelayedLifetime, DestructionWithoutShutdownIsReportedAndLeavesNoCallbackBehind)
{
    MainLogCapture log;
    FrameCallbackList frames;
    std::vector<std::string> events;
    {
        BufferManager manager(&frames, &events);
        // Left pending on purpose, so that the destructor has both a resource to destroy and a
        // callback to remove.
        manager.Release(manager.Load("pending", true, false));
    }
    EXPECT_EQ(frames.GetCount(), 0u);
    // A callback left in the list would now be called with a destroyed manager as its context.
    frames.RunAll();
    EXPECT_THAT(events, ElementsAre("destroyed pending"));
    ASSERT_FALSE(LoggedLinesWithoutLoadTimes().empty());
    EXPECT_THAT(LoggedLinesWithoutLoadTimes()[0], StartsWith("Assert failure 'mShutDown' at "));
}

// Gives a plain function pointer some state: the context passed to the list is the recorder
// itself.
struct CallRecorder
{
    std::vector<int>* calls;
    int value;
    static void Record(void* context)
    {
        auto* recorder = static_cast<CallRecorder*>(context);
        recorder->calls->push_back(recorder->value);
    }
};

TEST(FrameCallbackListTest, RunsInOrderAndRemovesOnlyTheFirstMatchingPair)
{
    std::vector<int> calls;
    CallRecorder one{&calls, 1};
    CallRecorder two{&calls, 2};
    FrameCallbackList list;
    list.Add(&one, &CallRecorder::Record);
    list.Add(&two, &CallRecorder::Record);
    list.Add(&one, &CallRecorder::Record);
    list.RunAll();
    EXPECT_THAT(calls, ElementsAre(1, 2, 1));

    // The list holds one, two, one; removing the first match leaves two, one. Removing the last
    // would have left 1, 2.
    EXPECT_TRUE(list.Remove(&one, &CallRecorder::Record));
    calls.clear();
    list.RunAll();
    EXPECT_THAT(calls, ElementsAre(2, 1));
    // The function is registered but never with this context, and both must match.
    EXPECT_FALSE(list.Remove(&calls, &CallRecorder::Record));
}

} // namespace
