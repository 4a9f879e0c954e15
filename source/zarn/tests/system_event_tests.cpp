// The system-event bus: who is called, in which order, and what happens when either side goes away, also
// in the middle of a dispatch.

#include "zarn/system_event_dispatcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Records what it receives into a shared journal; the reaction runs inside the dispatch.
class RecordingListener : public SystemEventListener
{
public:
    // The journal is held by reference and has to outlive the listener. The handles flag is only
    // the answer given to the dispatcher and does not change what is recorded.
    RecordingListener(std::string name, std::vector<std::string>& journal, bool handles = false)
        : mName(std::move(name)), mJournal(journal), mHandles(handles)
    {
    }

    bool OnSystemEvent(const SystemEvent& event) override
    {
        // The entry is written before the reaction runs, so in a nested dispatch the outer call
        // stands first in the journal.
        mJournal.push_back(mName + ":" + std::to_string(event.mType));
        // The reaction may destroy this listener: nothing of it is touched afterwards.
        const bool handles = mHandles;
        // The copy keeps the function alive while it runs: a reaction that destroys this listener
        // destroys mReaction as well.
        if (auto reaction = mReaction)
            reaction(event);
        return handles;
    }

    // Optional, and set by a test after construction. While it is empty the listener only records.
    std::function<void(const SystemEvent&)> mReaction;

private:
    std::string mName;
    std::vector<std::string>& mJournal;
    bool mHandles;
};

// Listeners are called in the order of their registration, and the result is true once one of them
// has returned true.
TEST(SystemEventDispatchTest, CallsEveryListenerOfTheTypeInOrderAndReportsWhetherAnyHandledIt)
{
    std::vector<std::string> journal;
    SystemEventDispatcher dispatcher;
    RecordingListener first("first", journal, /*handles*/ true);
    RecordingListener second("second", journal);
    RecordingListener other("other", journal);
    dispatcher.RegisterListener(&first, SystemEvent_WindowResized);
    dispatcher.RegisterListener(&second, SystemEvent_WindowResized);
    dispatcher.RegisterListener(&other, SystemEvent_FileDropped);

    // The first one handling it does not stop the second.
    EXPECT_TRUE(dispatcher.Dispatch(SizeSystemEvent(1920, 1080)));
    // The number after the colon is the event's type: a SizeSystemEvent carries
    // SystemEvent_WindowResized, which is 2.
    EXPECT_EQ(journal, (std::vector<std::string>{"first:2", "second:2"}));

    journal.clear();
    // The listener is called but does not handle the event, so false here does not mean that
    // nobody received it.
    EXPECT_FALSE(dispatcher.Dispatch(PathSystemEvent(SystemEvent_FileDropped, "/tmp/a.zip")));
    EXPECT_EQ(journal, (std::vector<std::string>{"other:19"}));

    // Nobody asked for type 3.
    journal.clear();
    EXPECT_FALSE(dispatcher.Dispatch(PositionSystemEvent(10, 20)));
    EXPECT_TRUE(journal.empty());
}

TEST(SystemEventDispatchTest, PayloadReachesTheListener)
{
    std::vector<std::string> journal;
    SystemEventDispatcher dispatcher;
    RecordingListener listener("l", journal);
    std::string seenPath;
    // The cast holds because this listener is registered only for SystemEvent_FileDropped, sent
    // here as a PathSystemEvent. The path is copied out, as the event is a temporary that ends
    // with the dispatch.
    listener.mReaction = [&](const SystemEvent& event) { seenPath = static_cast<const PathSystemEvent&>(event).mPath; };
    dispatcher.RegisterListener(&listener, SystemEvent_FileDropped);
    dispatcher.Dispatch(PathSystemEvent(SystemEvent_FileDropped, "C:/mods/my mod.zip"));
    EXPECT_EQ(seenPath, "C:/mods/my mod.zip");
}

TEST(SystemEventDispatchTest, AListenerRegisteredDuringADispatchIsCalledFromTheNextOne)
{
    std::vector<std::string> journal;
    SystemEventDispatcher dispatcher;
    RecordingListener late("late", journal);
    RecordingListener early("early", journal);
    early.mReaction = [&](const SystemEvent&)
    {
        // Registers the late listener only once: by the second dispatch the list has two entries
        // and the condition is false.
        if (dispatcher.GetListeners(SystemEvent_Abort).size() == 1)
            dispatcher.RegisterListener(&late, SystemEvent_Abort);
    };
    dispatcher.RegisterListener(&early, SystemEvent_Abort);

    dispatcher.Dispatch(SystemEvent(SystemEvent_Abort));
    // The list grew while it was being worked through, yet the new entry had to wait.
    EXPECT_EQ(journal, (std::vector<std::string>{"early:14"}));
    journal.clear();
    dispatcher.Dispatch(SystemEvent(SystemEvent_Abort));
    EXPECT_EQ(journal, (std::vector<std::string>{"early:14", "late:14"}));
}

TEST(SystemEventLifetimeTest, EachSideKeepsTrackOfTheOther)
{
    std::vector<std::string> journal;
    auto listener = std::make_unique<RecordingListener>("l", journal);
    {
        SystemEventDispatcher dispatcher;
        dispatcher.RegisterListener(listener.get(), SystemEvent_WindowResized);
        dispatcher.RegisterListener(listener.get(), SystemEvent_BloomChanged);
        ASSERT_EQ(listener->GetDispatchers().size(), 1u);
        // One dispatcher is listed once, with the number of registrations made there: one for each
        // of the two event types.
        EXPECT_EQ(listener->GetDispatchers().at(&dispatcher), 2);
    }
    // The dispatcher went first: the listener holds no link to it, and its own destruction touches nothing.
    EXPECT_TRUE(listener->GetDispatchers().empty());
    // A link left behind would make this destructor reach into a dispatcher that no longer exists.
    listener.reset();

    SystemEventDispatcher dispatcher;
    auto gone = std::make_unique<RecordingListener>("gone", journal);
    RecordingListener stays("stays", journal);
    dispatcher.RegisterListener(gone.get(), SystemEvent_FocusLost);
    dispatcher.RegisterListener(&stays, SystemEvent_FocusLost);
    // Now the other way round: the listener goes first and has to take its entry out of the
    // dispatcher, or the dispatch below would call a destroyed object.
    gone.reset();
    dispatcher.Dispatch(SystemEvent(SystemEvent_FocusLost));
    EXPECT_EQ(journal, (std::vector<std::string>{"stays:15"}));
}

// The dispatcher may hold two entries for one pointer, and the listener's destruction has to
// remove both, not just the first one found.
TEST(SystemEventLifetimeTest, AListenerRegisteredTwiceForOneTypeLeavesNoDanglingEntry)
{
    std::vector<std::string> journal;
    SystemEventDispatcher dispatcher;
    auto twice = std::make_unique<RecordingListener>("twice", journal);
    dispatcher.RegisterListener(twice.get(), SystemEvent_FocusGained);
    dispatcher.RegisterListener(twice.get(), SystemEvent_FocusGained);
    twice.reset();
    EXPECT_TRUE(dispatcher.GetListeners(SystemEvent_FocusGained).empty());
    EXPECT_FALSE(dispatcher.Dispatch(SystemEvent(SystemEvent_FocusGained)));
}

// A UI element removed by the script that the resize event ran is still in the dispatch's list.
TEST(SystemEventLifetimeTest, AListenerDestroyedDuringTheDispatchIsNotCalledAfterwards)
{
    std::vector<std::string> journal;
    SystemEventDispatcher dispatcher;
    RecordingListener destroyer("destroyer", journal);
    auto victim = std::make_unique<RecordingListener>("victim", journal);
    // Registered after the victim, it shows that the dispatch skips the destroyed listener and
    // carries on instead of stopping there.
    RecordingListener last("last", journal);
    // This runs while the victim is still waiting for its turn in the same dispatch.
    destroyer.mReaction = [&](const SystemEvent&) { victim.reset(); };
    dispatcher.RegisterListener(&destroyer, SystemEvent_WindowResized);
    dispatcher.RegisterListener(victim.get(), SystemEvent_WindowResized);
    dispatcher.RegisterListener(&last, SystemEvent_WindowResized);

    dispatcher.Dispatch(SizeSystemEvent(800, 450));
    EXPECT_EQ(journal, (std::vector<std::string>{"destroyer:2", "last:2"}));
}

// The resize event reaches the sender, which dispatches an abort event from inside. That one calls
// the second listener, which destroys itself. Back in the outer dispatch its turn for the resize
// event comes, but it is gone.
TEST(SystemEventLifetimeTest, AListenerThatDestroysItselfInANestedDispatchIsSkippedByTheOuterOne)
{
    std::vector<std::string> journal;
    SystemEventDispatcher dispatcher;
    RecordingListener sender("sender", journal);
    auto selfDestroying = std::make_unique<RecordingListener>("self", journal);
    sender.mReaction = [&](const SystemEvent& event)
    {
        if (event.mType == SystemEvent_WindowResized)
            dispatcher.Dispatch(SystemEvent(SystemEvent_Abort));
    };
    // The listener ends inside its own call. OnSystemEvent() can still return because it works on
    // copies of the reaction and of its answer.
    selfDestroying->mReaction = [&](const SystemEvent&) { selfDestroying.reset(); };
    dispatcher.RegisterListener(&sender, SystemEvent_WindowResized);
    dispatcher.RegisterListener(selfDestroying.get(), SystemEvent_WindowResized);
    dispatcher.RegisterListener(selfDestroying.get(), SystemEvent_Abort);

    dispatcher.Dispatch(SizeSystemEvent(800, 450));
    // No "self:2" may appear: the removal in the inner dispatch has to be seen by the outer one,
    // which had already begun.
    EXPECT_EQ(journal, (std::vector<std::string>{"sender:2", "self:14"}));
}

TEST(SystemEventLifetimeTest, ADispatcherDestroyedByItsOwnListenerEndsTheDispatch)
{
    std::vector<std::string> journal;
    // Held by pointer so that a listener can destroy it in the middle of Dispatch().
    auto dispatcher = std::make_unique<SystemEventDispatcher>();
    RecordingListener destroyer("destroyer", journal, /*handles*/ true);
    RecordingListener after("after", journal);
    destroyer.mReaction = [&](const SystemEvent&) { dispatcher.reset(); };
    dispatcher->RegisterListener(&destroyer, SystemEvent_Abort);
    dispatcher->RegisterListener(&after, SystemEvent_Abort);

    // The reaction empties the unique_ptr during the call, so the call goes through a plain
    // pointer. After Dispatch() returns it points to a destroyed object and must not be used
    // again.
    SystemEventDispatcher* raw = dispatcher.get();
    // The answer of the listener called before the end is still reported, though the dispatcher
    // itself no longer exists when Dispatch() returns.
    EXPECT_TRUE(raw->Dispatch(SystemEvent(SystemEvent_Abort)));
    // The second listener was registered too but is not called, since the dispatch ends with its
    // dispatcher.
    EXPECT_EQ(journal, (std::vector<std::string>{"destroyer:14"}));
    EXPECT_TRUE(destroyer.GetDispatchers().empty());
    // Both listeners lose their link, also the one whose turn never came; they are destroyed after
    // the dispatcher and must not look for it.
    EXPECT_TRUE(after.GetDispatchers().empty());
}

} // namespace
