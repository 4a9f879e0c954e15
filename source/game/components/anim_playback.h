#pragma once
// Where an entity's animation stands in time: the animation asked for, how it plays (once, looping, or at a
// fraction), its time, the queue of animations waiting behind it, and the frame that time shows on the
// animation node. Each tick adds a time step, except on the tick the animation was started; the frame is the
// time times the frame rate, a time a hair below a frame boundary landing on it. Frame events fire only when
// the shown frame record changes, so frames skipped between two ticks fire nothing.
//
// Times, rates and multipliers that are not finite never reach the frame choice: such a time becomes 0 and
// such a multiplier is refused.

#include "util/string_hash.h"

#include <cstdint>
#include <vector>

class AnimNode;
struct Anim;

// Receives the events of the frames the playback shows, in the frame's list order.
class AnimEventSink
{
public:
    virtual void OnFrameEvent(const char* name) = 0;

protected:
    ~AnimEventSink() = default;
};

class AnimPlayback
{
public:
    enum PlayMode : uint32_t
    {
        PlayMode_Once = 0,
        PlayMode_Loop = 1,
        // The time is a fraction 0..1 of the animation.
        PlayMode_Percent = 2,
    };
    // The frame rate used for SetFrame without an animation.
    static constexpr float kDefaultFrameRate = 60.0f;

    // The queue is cleared and the time starts at 0 on this tick. The caller refreshes the node.
    void Play(const HashedString& anim, bool loop, uint32_t tick);
    // Plays at once when nothing plays, the current animation is done or it does not play once; otherwise
    // queues behind it. True when it played (the caller refreshes the node).
    bool Push(const HashedString& anim, bool loop, uint32_t tick);
    void SetPercent(const HashedString& anim, float fraction);
    // What a script driving the animation itself changed.
    enum RemoteChange
    {
        RemoteChange_None,
        RemoteChange_Time,
        RemoteChange_Animation,
    };
    RemoteChange SetRemote(const HashedString& anim, bool loop, float time);
    void SetTime(float seconds, uint32_t tick);
    // Frame n of the animation (at kDefaultFrameRate without one), as a time.
    void SetFrame(uint32_t frame, const Anim* anim, uint32_t tick);
    // False, and nothing changes, for a multiplier that is not finite.
    bool SetDeltaTimeMultiplier(float multiplier);

    // One time step: nothing in percent mode, nor on the starting tick unless forced; a finished loop restarts
    // from the step.
    void StepTime(float dt, bool force, uint32_t tick);
    // Chooses the frame the time shows and sets it on the node, firing the events of a new frame record.
    void UpdateFrame(AnimNode& node, AnimEventSink& sink);
    // When something is queued and the current animation is done (or there is none), the next one becomes
    // current from time 0. True when it did: the caller refreshes the node.
    bool TakeQueued();
    // Forgets the animation whose events were fired, for a node that was rebuilt.
    void ForgetEventAnim() { mLastEventAnim = nullptr; }

    // What the history of a remote entity sets.
    void SetFromHistory(uint32_t animHash, uint32_t playMode);
    void SetTimeFromHistory(float time) { mTime = Finite(time); }

    uint32_t GetStartTick() const { return mStartTick; }
    float GetTime() const { return mTime; }
    float GetDeltaTimeMultiplier() const { return mDeltaTimeMultiplier; }
    const HashedString& GetAnim() const { return mAnim; }
    uint32_t GetPlayMode() const { return mPlayMode; }
    uint32_t GetLoopQueued() const { return mLoopQueued; }
    bool IsDone() const { return mAnimDone; }
    const std::vector<HashedString>& GetQueue() const { return mAnimQueue; }

private:
    static float Finite(float value) { return value - value == 0.0f ? value : 0.0f; }
    // Sets the node's frame, and fires the frame's events when its record differs from the one shown before
    // or the animation is not the one whose events were fired last.
    void ShowFrame(AnimNode& node, uint32_t index, AnimEventSink& sink);

    uint32_t mStartTick = 0;
    float mTime = 0.0f;
    float mDeltaTimeMultiplier = 1.0f;
    HashedString mAnim;
    uint32_t mPlayMode = PlayMode_Once;
    uint32_t mLoopQueued = 1;
    bool mAnimDone = false;
    std::vector<HashedString> mAnimQueue;
    const Anim* mLastEventAnim = nullptr;
};
