/*
 * Keeps the clock of one animation and turns it into a frame index on an AnimNode. Play, Push and
 * the setters write the animation, mode and time; StepTime moves the time, UpdateFrame maps it to
 * a frame and sets mAnimDone, and TakeQueued moves the queue on. Push, StepTime and TakeQueued
 * read the mAnimDone left by the last UpdateFrame, so a tick must run StepTime, UpdateFrame, then
 * TakeQueued, with another UpdateFrame after a change of animation.
 */
#include "game/components/anim_playback.h"

#include "animlib/anim_file.h"
#include "animlib/anim_node.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

// The frame a rate and time give, truncated toward zero and saturated at the int range: a huge time shows the
// last frame instead of overflowing.
int32_t FrameOf(double value)
{
    // The negated comparisons also catch NaN, which fails this test and gives INT32_MIN;
    // converting NaN or an out-of-range double to int would be undefined.
    if (!(value > -2147483648.0))
        return INT32_MIN;
    if (!(value < 2147483647.0))
        return INT32_MAX;
    return int32_t(value);
}

} // namespace

void AnimPlayback::Play(const HashedString& anim, bool loop, uint32_t tick)
{
    mAnimQueue.clear();
    mTime = 0.0f;
    mLoopQueued = loop ? 1u : 0u;
    mStartTick = tick;
    if (anim.GetHash() != mAnim.GetHash())
        mAnim = anim;
    mPlayMode = loop ? PlayMode_Loop : PlayMode_Once;
}

bool AnimPlayback::Push(const HashedString& anim, bool loop, uint32_t tick)
{
    if (mAnim.GetHash() == 0 || mAnimDone || mPlayMode != PlayMode_Once)
    {
        Play(anim, loop, tick);
        return true;
    }
    // One flag serves the whole queue and the latest Push sets it. Pushing a without loop and then
    // b with loop plays a once and loops b.
    mLoopQueued = loop ? 1u : 0u;
    mAnimQueue.push_back(anim);
    return false;
}

// mTime holds the fraction in this mode, not seconds. The queue is kept.
void AnimPlayback::SetPercent(const HashedString& anim, float fraction)
{
    mPlayMode = PlayMode_Percent;
    if (anim.GetHash() != mAnim.GetHash())
        mAnim = anim;
    mTime = Finite(fraction);
    mStartTick = 0;
}

AnimPlayback::RemoteChange AnimPlayback::SetRemote(const HashedString& anim, bool loop, float time)
{
    RemoteChange change = RemoteChange_None;
    const uint32_t mode = loop ? PlayMode_Loop : PlayMode_Once;
    if (mode != mPlayMode || anim.GetHash() != mAnim.GetHash())
    {
        mPlayMode = mode;
        mAnim = anim;
        change = RemoteChange_Animation;
    }
    time = Finite(time);
    if (time != mTime)
    {
        mTime = time;
        if (change == RemoteChange_None)
            change = RemoteChange_Time;
    }
    return change;
}

void AnimPlayback::SetTime(float seconds, uint32_t tick)
{
    mTime = Finite(seconds);
    mStartTick = tick;
}

void AnimPlayback::SetFrame(uint32_t frame, const Anim* anim, uint32_t tick)
{
    const float rate = anim != nullptr ? anim->mFrameRate : kDefaultFrameRate;
    // Frame 30 at rate 60 gives 0.5 s. A rate of 0 gives infinity or NaN, which Finite turns into
    // 0.
    mTime = Finite(float(double(frame) / double(rate)));
    mStartTick = tick;
}

bool AnimPlayback::SetDeltaTimeMultiplier(float multiplier)
{
    if (!std::isfinite(multiplier))
        return false;
    mDeltaTimeMultiplier = multiplier;
    return true;
}

void AnimPlayback::SetFromHistory(uint32_t animHash, uint32_t playMode)
{
    if (animHash != mAnim.GetHash())
        mAnim = HashedString::FromHash(animHash);
    mPlayMode = playMode;
}

void AnimPlayback::StepTime(float dt, bool force, uint32_t tick)
{
    if (mPlayMode == PlayMode_Percent || (!force && tick == mStartTick))
        return;
    const float step = dt * mDeltaTimeMultiplier;
    // A finished loop drops its overshoot: UpdateFrame already showed frame 0 for it, so the new
    // pass starts one step in.
    mTime = Finite(mAnimDone && mPlayMode == PlayMode_Loop ? step : mTime + step);
}

bool AnimPlayback::TakeQueued()
{
    if (mAnimQueue.empty() || !(mAnimDone || mAnim.GetHash() == 0))
        return false;
    mTime = 0.0f;
    const HashedString next = mAnimQueue.front();
    mAnimQueue.erase(mAnimQueue.begin());
    if (next.GetHash() != mAnim.GetHash())
        mAnim = next;
    // Entries with others still behind them play once, or the queue would never move on; the last
    // one takes the flag of the latest Push.
    mPlayMode = mAnimQueue.empty() ? mLoopQueued : PlayMode_Once;
    return true;
}

void AnimPlayback::UpdateFrame(AnimNode& node, AnimEventSink& sink)
{
    const Anim* anim = node.GetCurrentAnim();
    const uint32_t count = anim != nullptr ? anim->mFrameCount : 0;
    if (count == 0)
    {
        ShowFrame(node, 0, sink);
        // An animation without frames counts as done, so the queue behind it moves on; a missing
        // animation does not.
        mAnimDone = anim != nullptr;
        return;
    }
    if (mPlayMode == PlayMode_Percent)
    {
        mAnimDone = false;
        const float fraction = mTime < 0.0f ? 0.0f : (mTime > 1.0f ? 1.0f : mTime);
        // With 11 frames, a fraction of 0.5 shows frame 5 and 1.0 shows frame 10, the last.
        ShowFrame(node, uint32_t(float(count - 1) * fraction), sink);
        return;
    }
    const double rate = anim->mFrameRate;
    if (!(rate > 0.0) || !std::isfinite(rate))
    {
        mAnimDone = false;
        ShowFrame(node, 0, sink);
        return;
    }
    // The margin is in frames: about 0.00017 at multiplier 1. At rate 30 a time of 0.0999999 gives
    // 2.999997, which the margin lifts to frame 3, and mTime is then set to exactly 0.1 so that
    // rounding errors do not build up.
    const double epsilon = double(mDeltaTimeMultiplier) * (1.0 / 60.0) * 0.01;
    const double at = rate * double(mTime);
    const int32_t frame = FrameOf(at + epsilon);
    if (frame != FrameOf(at) || frame != FrameOf(at - epsilon))
        mTime = float(double(frame) / rate);
    // A negative frame becomes a huge unsigned number and so also counts as past the end.
    mAnimDone = uint32_t(frame) >= count;
    if (mAnimDone)
        ShowFrame(node, mPlayMode == PlayMode_Loop ? 0 : count - 1, sink);
    else
        ShowFrame(node, uint32_t(frame), sink);
}

void AnimPlayback::ShowFrame(AnimNode& node, uint32_t index, AnimEventSink& sink)
{
    // Most ticks show the frame already shown, of the animation whose events were fired: the node keeps its
    // frame and no event is due, so the frame records need not be looked up.
    if (index == node.GetFrameIndex() && node.GetCurrentAnim() == mLastEventAnim)
        return;
    // Taken before SetFrameIndex, which changes what GetCurrentFrame returns.
    const AnimFrame* before = node.GetCurrentFrame();
    node.SetFrameIndex(index);
    const Anim* anim = node.GetCurrentAnim();
    if (anim != nullptr)
    {
        const AnimFrame* shown = node.GetCurrentFrame();
        if (shown != nullptr && (shown != before || anim != mLastEventAnim) && shown->mEvents != nullptr)
        {
            // A handler may clear the registered events or let the file go, which frees this list and the
            // names it points at: the names are taken before the first handler runs.
            std::vector<std::string> names;
            for (const AnimFrameEvent* event = shown->mEvents.get(); event != nullptr; event = event->mNext.get())
                if (event->mName != nullptr)
                    names.push_back(*event->mName);
            for (const std::string& name : names)
                sink.OnFrameEvent(name.c_str());
        }
    }
    // Kept for comparison only and never dereferenced, since the animation may be gone by the next
    // call.
    mLastEventAnim = anim;
}
