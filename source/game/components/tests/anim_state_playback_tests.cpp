// An AnimState's playback as scripts drive it through the Lua host, tick by tick: frames, the ends of
// play-once, looping, pushed and queued animations, fractions, set times and frames (with what scripts may
// pass for them), the fast-forward, and frame events.

#include "anim_state_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using animstatetest::AnimStateTest;

class AnimStatePlaybackTest : public AnimStateTest
{
protected:
    std::string Frame() { return Run("return a:GetCurrentAnimationFrame()"); }
};

TEST_F(AnimStatePlaybackTest, APlayOnceAnimationShowsHalfTheTicksAndEndsOnceOnTickTwenty)
{
    ASSERT_NE(NewScriptAnim(), nullptr);
    Run("a:PlayAnimation('walk')");
    EXPECT_EQ(Frame(), "0");
    EXPECT_EQ(Events(), "") << "frame 0 of walk has no event";
    const uint32_t start = CurrentTick();
    for (int k = 1; k <= 24; ++k)
    {
        Tick();
        const std::string at = "@" + std::to_string(CurrentTick());
        EXPECT_EQ(Frame(), std::to_string(std::min(k / 2, 9))) << "tick " << k;
        const std::string events = Events();
        if (k == 6)
            EXPECT_EQ(events, "step" + at) << "frame 3's event, once though the frame shows for two ticks";
        else if (k == 20)
            EXPECT_EQ(events, "animover" + at + " animqueueover" + at);
        else
            EXPECT_EQ(events, "") << "tick " << k;
        EXPECT_EQ(Run("return a:IsCurrentAnimDone()"), k >= 20 ? "true" : "false") << "tick " << k;
    }
    EXPECT_EQ(CurrentTick(), start + 24);
}

TEST_F(AnimStatePlaybackTest, LoopingPushedAndQueuedAnimations)
{
    const struct
    {
        const char* name;
        const char* setup;
        int ticks;
        // What the events and the current animation are after each tick listed; ticks not listed fire nothing.
        std::vector<std::pair<int, std::string>> events;
        const char* finalAnim;
    } cases[] = {
        {"a loop ends every 4 ticks and restarts from the step",
         "a:PlayAnimation('jump', true)",
         12,
         {{4, "animover"}, {8, "animover"}, {12, "animover"}},
         "jump"},
        {"a push replaces a looping animation at once",
         "a:PlayAnimation('jump', true) a:PushAnimation('idle')",
         8,
         {{8, "animover animqueueover"}},
         "idle"},
        {"pushes wait for a play-once animation; the last one loops as it asked",
         "a:PlayAnimation('jump') a:PushAnimation('idle') a:PushAnimation('walk', true)",
         38,
         {{4, "blink animover"}, {12, "animover"}, {18, "step"}, {32, "animover"}, {38, "step"}},
         "walk"},
        {"a queued play-once animation ends the queue",
         "a:PlayAnimation('jump') a:PushAnimation('idle')",
         12,
         {{4, "blink animover"}, {12, "animover animqueueover"}},
         "idle"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Run("if e then e:Retire() end");
        Tick();
        ASSERT_NE(NewScriptAnim(), nullptr);
        Run(c.setup);
        Events();
        for (int k = 1; k <= c.ticks; ++k)
        {
            Tick();
            std::string expected;
            for (const auto& [tick, names] : c.events)
                if (tick == k)
                {
                    const std::string at = "@" + std::to_string(CurrentTick());
                    for (size_t start = 0; start < names.size();)
                    {
                        const size_t end = std::min(names.find(' ', start), names.size());
                        expected += (expected.empty() ? "" : " ") + names.substr(start, end - start) + at;
                        start = end + 1;
                    }
                }
            EXPECT_EQ(Events(), expected) << "tick " << k;
        }
        EXPECT_EQ(Run(std::string("return a:IsCurrentAnimation('") + c.finalAnim + "')"), "true");
    }
}

// A frame-event handler may clear the registered events, which frees the list of the frame being shown: the
// event still reaches the script whole, and the frame has none the next time it shows.
TEST_F(AnimStatePlaybackTest, AFrameEventHandlerMayClearTheRegisteredEvents)
{
    ASSERT_NE(NewScriptAnim(), nullptr);
    mGame.clearAnimEvents = [this] { mManager->ClearRegisteredAnimEvents(); };
    // The entry point is taken once at load, so the clearing sits where it appends.
    Run("events = setmetatable({}, {__newindex = function(t, k, v) "
        "if string.find(v, '^step') then TheSim:ClearRegisteredAnimEvents() end rawset(t, k, v) end})");
    const std::string at = "@" + std::to_string(CurrentTick());
    Run("a:PlayAnimation('walk') a:SetFrame(3)");
    EXPECT_EQ(Events(), "step" + at);
    Run("a:PlayAnimation('idle') a:PlayAnimation('walk') a:SetFrame(3)");
    EXPECT_EQ(Events(), "");
}

TEST_F(AnimStatePlaybackTest, FractionsTimesAndFramesFromScripts)
{
    ASSERT_NE(NewScriptAnim(), nullptr);
    const struct
    {
        const char* code;
        const char* frame;
        const char* done;
    } cases[] = {
        {"a:SetPercent('walk', 1.5)", "9", "false"},
        {"a:SetPercent('walk', -1)", "0", "false"},
        {"a:SetPercent('walk', 0.5)", "4", "false"},
        {"a:SetPercent('walk', 0/0)", "0", "false"},
        {"a:PlayAnimation('walk') a:SetFrame(4)", "4", "false"},
        // -1 taken as unsigned is the largest frame: past the end, shown as the last.
        {"a:SetFrame(-1)", "9", "true"},
        {"a:SetFrame(2^40)", "9", "true"},
        {"a:SetFrame(0/0)", "0", "false"},
        {"a:SetTime(1e30)", "9", "true"},
        {"a:SetTime(-math.huge)", "0", "false"},
        {"a:SetTime(0/0)", "0", "false"},
        // Within 1/6000 of a frame below frame 3 lands on it; 1/3000 below does not.
        {"a:SetTime((3 - 1/12000) / 30)", "3", "false"},
        {"a:SetTime((3 - 1/3000) / 30)", "2", "false"},
    };
    for (const auto& c : cases)
    {
        Run(c.code);
        EXPECT_EQ(Frame(), c.frame) << c.code;
        EXPECT_EQ(Run("return a:IsCurrentAnimDone()"), c.done) << c.code;
    }
    Run("a:SetTime((3 - 1/12000) / 30)");
    EXPECT_EQ(Run("return string.format('%.6f', a:GetCurrentAnimationTime())"), "0.100000") << "snapped";
    Run("a:SetTime(0/0)");
    EXPECT_EQ(Run("return a:GetCurrentAnimationTime()"), "0.0");

    // A percent animation stays where it is set, tick after tick.
    Run("a:SetPercent('walk', 1.5)");
    Tick();
    Tick();
    EXPECT_EQ(Frame(), "9");
    EXPECT_EQ(Run("return a:IsCurrentAnimDone()"), "false");
}

TEST_F(AnimStatePlaybackTest, FastForwardAndTheMultiplier)
{
    ASSERT_NE(NewScriptAnim(), nullptr);
    ExpectResults({
        {"a:PlayAnimation('walk') a:FastForward(0.2) return a:GetCurrentAnimationTime()", "0.0"},
    });
    Tick();
    EXPECT_EQ(Run("a:FastForward(0.2) return string.format('%.4f', a:GetCurrentAnimationTime()), "
                  "a:GetCurrentAnimationFrame()"),
              "0.2167|6");
    // Multipliers that are not finite are refused; a finite one scales every step.
    Run("a:PlayAnimation('walk') a:SetDeltaTimeMultiplier(0/0) a:SetDeltaTimeMultiplier(math.huge)");
    Tick();
    EXPECT_EQ(Run("return string.format('%.4f', a:GetCurrentAnimationTime())"), "0.0167");
    Run("a:SetDeltaTimeMultiplier(2)");
    Tick();
    EXPECT_EQ(Run("return string.format('%.4f', a:GetCurrentAnimationTime())"), "0.0500");
    // A step that is not finite gives time 0 instead of reaching the frame choice.
    Run("a:FastForward(math.huge)");
    EXPECT_EQ(Run("return a:GetCurrentAnimationTime(), a:GetCurrentAnimationFrame()"), "0.0|0");
}

TEST_F(AnimStatePlaybackTest, FrameEventsFireOnlyWhenTheShownFrameRecordChanges)
{
    ASSERT_NE(NewScriptAnim(), nullptr);
    const uint32_t tick = CurrentTick();
    const std::string at = "@" + std::to_string(tick);
    ExpectResults({
        {"a:PlayAnimation('walk') a:SetFrame(3) return EventsText()", "step" + at},
        {"a:SetFrame(3) return EventsText()", ""},
        {"a:PlayAnimation('idle') return EventsText()", "blink" + at},
        {"a:PlayAnimation('idle') return EventsText()", ""},
        // Frame 0 again, of another animation and back: the record differs each time.
        {"a:PlayAnimation('walk') a:PlayAnimation('idle') return EventsText()", "blink" + at},
        // Frames skipped between two ticks fire nothing: walk's frame 3 is jumped over.
        {"a:PlayAnimation('walk') a:SetFrame(2) a:SetFrame(5) return EventsText()", ""},
    });
}

TEST_F(AnimStatePlaybackTest, QueriesWithoutAndWithAnAnimation)
{
    // A bank's name is registered by SetBank; a build's name only where it is registered elsewhere.
    HashedString build;
    build.SetRegistered("hero");
    ASSERT_NE(NewScriptAnim(), nullptr);
    ExpectResults({
        {"return a:HasAnimation(), a:GetCurrentAnimationName(), a:GetCurrentAnimationNumFrames(), "
         "a:GetCurrentAnimationLength()",
         "false|nil|0|0.0"},
        {"a:PlayAnimation('walk') return a:HasAnimation(), a:GetCurrentAnimationName(), "
         "a:GetCurrentAnimationNumFrames(), string.format('%.4f', a:GetCurrentAnimationLength())",
         "true|walk|10|0.3333"},
        {"return a:GetCurrentBankName(), a:GetBank(), a:GetBuild(), a:GetSkinBuild(), a:GetCurrentAnimationFile()",
         "hero_bank|hero_bank|hero|"
         "|anim/hero"},
        {"return a:GetAnimationNumFrames('idle'), a:IsCurrentAnimation('walk'), a:IsCurrentAnimation('idle')",
         "4.0|true|false"},
        {"local names = a:GetCurrentBankAnimNames() table.sort(names) return table.concat(names, ',')",
         "always,back,front,hold,idle,jump,walk"},
        {"return table.concat(a:GetCurrentBankAnimFiles(), ',')", "anim/hero"},
    });
    const std::string error = luatest::FirstLine(Run("return a:GetAnimationNumFrames('fly')"));
    // Argument 1 once the proxy is taken off the stack, which Lua names the method's self.
    EXPECT_NE(error.find("calling 'GetAnimationNumFrames' on bad self (Failed to find animation.)"), std::string::npos)
        << error;
}

TEST_F(AnimStatePlaybackTest, AStaleProxyIsReportedAndReturnsNothing)
{
    ASSERT_NE(NewScriptAnim(), nullptr);
    Run("e:Retire()");
    Tick();
    ASSERT_EQ(Manager().FindEntity(0), nullptr);
    zarntest::ClearCapturedLog();
    EXPECT_EQ(Run("return select('#', a:GetCurrentAnimationFrame())"), "0");
    EXPECT_EQ(Run("a:PlayAnimation()"), "") << "reported before the arguments are read";
    EXPECT_EQ(luatest::CountLogged("Stale Component Reference: GUID 0, test:1"), 2u);
}

} // namespace
