/*
 * Plays a movie by taking pictures from a decoder, uploading them to textures and drawing them as
 * one quad. A load runs through BeginLoad, repeated AdvanceLoad calls and FinishLoad; LoadMovie
 * sleeps between looks, while a looping restart takes one look per draw. Render calls Advance,
 * which moves the clock and swaps mFrame, and then DrawFrame. The decoder's thread reads
 * mMovieStream and the sound's thread reads mAudioPacket, so teardown stops the sound, then the
 * decoder, before it frees pictures or packets.
 */
#include "game/render/video_node.h"

#include "game/render/batcher.h"
#include "game/render/ui_render_asset_manager.h"
#include "gamelib/game_renderer.h"
#include "mathlib/matrix4.h"
#include "platform/fmod/fmod_core.h"
#include "platform/fmod/fmod_sound.h"
#include "platform/gfx/bgfx.h"
#include "renderlib/render_state.h"
#include "renderlib/texture.h"
#include "renderlib/texture_manager.h"
#include "soundlib/sound_system.h"
#include "systemlib/profiler.h"
#include "util/logger.h"
#include "zarn_sys/file_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// The sound is filled by callback while it plays. The loop flag here belongs to the stream alone;
// looping the movie is the work of mLoop and RestartLoop.
constexpr FMOD_MODE kStreamMode = FMOD_OPENUSER | FMOD_CREATESTREAM | FMOD_2D | FMOD_LOOP_NORMAL;
// The frame's first row is at the top (+y) edge of the quad.
constexpr float kFrameUVs[4] = {0.0f, 1.0f, 1.0f, 0.0f};

// Widened before the multiplication, so the product is not cut to 32 bits. A 640 x 360 picture has
// 230400 luma bytes.
size_t LumaBytes(const THEORAPLAY_VideoFrame& frame)
{
    return size_t(frame.width) * size_t(frame.height);
}

// One chroma plane has half the width and half the height, rounded down just as MakeTextures does:
// 640 x 360 gives 320 x 180, or 57600 bytes.
size_t ChromaBytes(const THEORAPLAY_VideoFrame& frame)
{
    return size_t(frame.width / 2) * size_t(frame.height / 2);
}

float Unit(float value)
{
    // NaN becomes 0.
    return value > 0.0f ? std::min(value, 1.0f) : 0.0f;
}

// A null texture counts as a mismatch, so callers can pass a lookup result straight in.
bool SizeMatches(Texture* texture, uint32_t width, uint32_t height)
{
    return texture != nullptr && texture->GetWidth() == int32_t(width) && texture->GetHeight() == int32_t(height);
}

} // namespace

VideoNode::VideoNode(cGame* owner, const HashedString& name, GameRenderer* renderer, cSoundSystem* sound)
    : SceneGraphNode(owner, name), mRenderer(renderer), mSound(sound)
{
    UIRenderAssetManager* assets = renderer != nullptr ? renderer->GetUIRenderAssetManager() : nullptr;
    // Fetched once, here. Without a renderer or its assets the handle stays invalid, and Render
    // then returns before it touches anything else.
    mEffect = assets != nullptr ? assets->GetYUVEffect() : INVALID_RESOURCE_HANDLE;
    mIo.read = &VideoNode::ReadMovieData;
    mIo.close = &VideoNode::CloseMovieData;
    // The static callbacks find the node through this pointer, so the node must stay at its
    // address while a decoder exists.
    mIo.userdata = this;
}

VideoNode::~VideoNode()
{
    // Must come first: the decoder's and the sound's threads use this node's members until they
    // are stopped.
    StopMovie();
    ReleaseTextures();
    if (mBlendTexture != INVALID_RESOURCE_HANDLE && mRenderer != nullptr && mRenderer->GetTextureManager() != nullptr)
        mRenderer->GetTextureManager()->Release(mBlendTexture);
    mMovieStream.reset();
}

bool VideoNode::LoadMovie(const char* path)
{
    ZARN_PROFILE_SCOPE("LoadMovie");
    StopMovie();
    mMoviePath = path != nullptr ? path : "";
    mDuration = 0;
    if (!BeginLoad())
        return false;
    // Blocks the calling thread until the load is ready or has failed. On failure AdvanceLoad has
    // already torn everything down, so there is nothing to undo here.
    for (;;)
    {
        const LoadResult result = AdvanceLoad();
        if (result == Load_Failed)
            return false;
        if (result == Load_Ready)
            break;
        SleepMilliseconds(kPollMs);
    }
    FinishLoad();
    return true;
}

bool VideoNode::BeginLoad()
{
    zarn::StreamPtr stream = zarn::OpenReadStream(mMoviePath.c_str());
    if (stream == nullptr)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Cannot load movie '%s'", mMoviePath.c_str());
        return false;
    }
    // The stream must be in place before the decoder starts, because ReadMovieData reads through
    // this member from then on.
    mMovieStream = std::move(stream);
    mDecoder = THEORAPLAY_startDecode(&mIo, kMaxBufferedFrames, THEORAPLAY_VIDFMT_IYUV);
    if (mDecoder == nullptr)
    {
        // The decoder's close has run: the stream is gone.
        LogPrintf(LogLevel_Error, LogChannel_General, "Failed to start decoding of '%s'", mMoviePath.c_str());
        return false;
    }
    mLoad = LoadStep_Headers;
    return true;
}

// The step and its progress live in members, so each call resumes where the last one stopped. One
// call can fall through several steps when the decoder is already far enough along. After
// Load_Ready the caller must call FinishLoad; before Load_Failed is returned, AbandonLoad has run.
VideoNode::LoadResult VideoNode::AdvanceLoad()
{
    if (mLoad == LoadStep_Headers)
    {
        if (!THEORAPLAY_isInitialized(mDecoder))
        {
            if (THEORAPLAY_isDecoding(mDecoder))
                return Load_Pending;
            // It may have finished the headers just before it stopped.
            if (!THEORAPLAY_isInitialized(mDecoder))
            {
                AbandonLoad();
                return Load_Failed;
            }
        }
        // A file with sound but no pictures fails to load.
        if (!THEORAPLAY_hasVideoStream(mDecoder))
        {
            AbandonLoad();
            return Load_Failed;
        }
        mHasAudio = THEORAPLAY_hasAudioStream(mDecoder) != 0;
        mLoad = LoadStep_FirstFrame;
        mBufferSeen = 0;
        mBufferTimer.Reset();
    }
    if (mLoad == LoadStep_FirstFrame)
    {
        // Read before taking: a decoder that had stopped by then has queued all it will give.
        const bool decoding = THEORAPLAY_isDecoding(mDecoder) != 0;
        if (mFirstFrame == nullptr)
            mFirstFrame = THEORAPLAY_getVideo(mDecoder);
        // The first packet is needed before the sound can be created, since StartSound takes the
        // channel count and rate from it.
        if (mHasAudio && mAudioPacket == nullptr)
        {
            mAudioPacket = THEORAPLAY_getAudio(mDecoder);
            mAudioFrameOffset = 0;
        }
        if (mFirstFrame == nullptr || (mHasAudio && mAudioPacket == nullptr))
        {
            if (!decoding)
            {
                AbandonLoad();
                return Load_Failed;
            }
            // Sound that starts late behind a full picture queue never comes while the decoder waits for room:
            // once the pictures stall, the movie starts without it.
            const unsigned int available = THEORAPLAY_availableVideo(mDecoder);
            // The stall time counts only once a first picture is held, and each change in the
            // queue restarts it. If the queue then stays at 60 for 1000 ms with no packet, the
            // load goes on, FinishLoad skips StartSound, and the movie runs on the timer.
            if (mFirstFrame == nullptr || available != mBufferSeen)
            {
                mBufferSeen = available;
                mBufferTimer.Reset();
                return Load_Pending;
            }
            if (mBufferTimer.GetElapsedSeconds() * 1000.0f < float(kBufferStallMs))
                return Load_Pending;
        }
        const THEORAPLAY_VideoFrame& first = *mFirstFrame;
        const bgfx::Caps* caps = bgfx::getCaps();
        // Without caps the limit is 0, so the test below refuses every picture.
        const uint32_t largest = caps != nullptr ? caps->limits.maxTextureSize : 0;
        // A side below 2 would give chroma planes of size 0.
        if (first.format != THEORAPLAY_VIDFMT_IYUV || first.pixels == nullptr || first.width < 2 || first.height < 2 ||
            first.width > largest || first.height > largest)
        {
            LogPrintf(LogLevel_Error, LogChannel_General, "Movie '%s': pictures of %u x %u cannot be shown",
                      mMoviePath.c_str(), first.width, first.height);
            AbandonLoad();
            return Load_Failed;
        }
        // Textures of the right size are kept, so a looping movie reuses its own. Otherwise the
        // old ones are released before new ones are made, because the texture names are fixed and
        // a name still in use would keep its old size.
        if (!FrameFitsTextures(first))
        {
            ReleaseTextures();
            if (!MakeTextures(first))
            {
                LogPrintf(LogLevel_Error, LogChannel_General, "Movie '%s': no textures of %u x %u for its pictures",
                          mMoviePath.c_str(), first.width, first.height);
                AbandonLoad();
                return Load_Failed;
            }
        }
        const double fps = first.fps;
        // Whole milliseconds, rounded down: 25 fps gives 40 and 30 fps gives 33. A rate that is
        // zero, negative or not finite gives 0, and the cap keeps a tiny rate within 32 bits.
        mFrameDuration = fps > 0.0 && std::isfinite(fps) ? uint32_t(std::min(1000.0 / fps, 4294967295.0)) : 0;
        // A negative setting becomes 0, which makes the buffering step ready at once.
        mBufferTarget = unsigned(std::clamp(mBufferedFrames, 0, kMaxBufferedFrames));
        mBufferSeen = THEORAPLAY_availableVideo(mDecoder);
        mBufferTimer.Reset();
        mLoad = LoadStep_Buffering;
    }
    ZARN_PROFILE_SCOPE("Buffer Video");
    const unsigned int available = THEORAPLAY_availableVideo(mDecoder);
    // Buffering ends when the target is reached, when the decoder has stopped, or on a stall. A
    // movie of 20 pictures never reaches a target of 60 but is ready as soon as its decoder
    // finishes.
    if (available < mBufferTarget && THEORAPLAY_isDecoding(mDecoder))
    {
        if (available != mBufferSeen)
        {
            mBufferSeen = available;
            mBufferTimer.Reset();
            return Load_Pending;
        }
        if (mBufferTimer.GetElapsedSeconds() * 1000.0f < float(kBufferStallMs))
            return Load_Pending;
    }
    mLoad = LoadStep_None;
    return Load_Ready;
}

// Ownership of the first picture moves to mFrame, and mFirstFrame is cleared so that FreeFrames
// cannot free it twice. During a restart the picture freed here is the last one of the previous
// loop. The state ends as Paused, so a caller that plays on must set Playing afterwards.
void VideoNode::FinishLoad()
{
    if (mFrame != nullptr)
        THEORAPLAY_freeVideo(mFrame);
    mFrame = mFirstFrame;
    mFirstFrame = nullptr;
    if (mHasAudio && mAudioPacket != nullptr)
        StartSound();
    mState = VideoState_Paused;
    mPlaybackTimer.Reset();
    mClock = 0;
}

// Each early return leaves mChannel null, which makes Advance run on the timer and discard the
// sound packets.
void VideoNode::StartSound()
{
    FMOD::System* fmod = mSound != nullptr ? mSound->GetCoreSystem() : nullptr;
    if (!ZARN_ASSERT(fmod))
        return;
    const THEORAPLAY_AudioPacket& first = *mAudioPacket;
    FMOD_CREATESOUNDEXINFO info{};
    info.cbsize = int(sizeof(FMOD_CREATESOUNDEXINFO));
    // The largest value stands in for a length that is not known when the stream is created.
    info.length = 0xFFFFFFFFu;
    info.numchannels = first.channels;
    info.defaultfrequency = first.freq;
    info.format = FMOD_SOUND_FORMAT_PCMFLOAT;
    // Computed in 64 bits so that large values from the file do not overflow before the division,
    // and kept from going negative. Two channels at 48000 give 6000.
    info.decodebuffersize = unsigned(std::max<int64_t>(int64_t(first.channels) * int64_t(first.freq) / 16, 0));
    info.pcmreadcallback = &VideoNode::ReadAudio;
    info.pcmsetposcallback = &VideoNode::SetAudioPosition;
    info.userdata = this;
    FMOD::Sound* sound = nullptr;
    if (!mSound->CheckResult(fmod->createSound(nullptr, kStreamMode, &info, &sound), "createSound") || sound == nullptr)
        return;
    FMOD::Channel* channel = nullptr;
    // Started paused, so that the priority and both members are set before the sound runs.
    if (!mSound->CheckResult(fmod->playSound(sound, nullptr, true, &channel), "playSound") || channel == nullptr)
    {
        // StopSound does nothing without a channel, so the sound has to be released here.
        sound->release();
        return;
    }
    // In FMOD 0 is the most important priority, so this channel is among the last to lose its
    // voice to other sounds.
    channel->setPriority(0);
    // From the unpause on, the packet belongs to the stream thread.
    mStreamSound = sound;
    mChannel = channel;
    channel->setPaused(false);
}

void VideoNode::PlayMovie(bool loop)
{
    // Set in every state, so a call while the movie plays changes only whether it loops.
    mLoop = loop;
    switch (mState)
    {
    case VideoState_Stopped:
        // LoadMovie assigns mMoviePath from its argument, so it gets a copy rather than a pointer
        // into that same string. This call blocks until the load ends.
        if (!mMoviePath.empty() && LoadMovie(std::string(mMoviePath).c_str()))
            mState = VideoState_Playing;
        break;
    case VideoState_Paused:
    case VideoState_Done:
        // From Done with looping on, the next Advance finds the decoder finished and starts the
        // movie over.
        if (mChannel != nullptr)
            mChannel->setPaused(false);
        mState = VideoState_Playing;
        // Drops the time spent paused, which would otherwise count towards the timer clock.
        mPlaybackTimer.Reset();
        break;
    case VideoState_Playing:
        break;
    }
}

// A pause during a restart leaves the load where it is: Render calls Advance only while Playing,
// so the load goes on after the next PlayMovie.
void VideoNode::PauseMovie()
{
    if (mState != VideoState_Playing)
        return;
    if (mChannel != nullptr)
        mChannel->setPaused(true);
    mState = VideoState_Paused;
}

void VideoNode::StopMovie()
{
    if (mState == VideoState_Stopped && mDecoder == nullptr && mChannel == nullptr && mFrame == nullptr)
        return;
    AbandonLoad();
}

// The common teardown for failed loads, StopMovie and RestartLoop. It leaves the state Stopped, so
// RestartLoop has to set Playing again. The textures are not touched.
void VideoNode::AbandonLoad()
{
    // The sound goes first (its reads use the decoder), then the decoder's thread is joined, and only then is
    // anything it gave freed.
    StopSound();
    StopDecoder();
    FreeFrames();
    mLoad = LoadStep_None;
    mState = VideoState_Stopped;
}

void VideoNode::StopSound()
{
    if (mChannel == nullptr)
        return;
    // The layer's stop returns once no read of the stream runs, and the reads never wait for the decoder.
    mChannel->stop();
    mChannel = nullptr;
    if (mStreamSound != nullptr)
        mStreamSound->release();
    mStreamSound = nullptr;
}

void VideoNode::StopDecoder()
{
    if (mDecoder == nullptr)
        return;
    THEORAPLAY_stopDecode(mDecoder);
    mDecoder = nullptr;
}

// Requires that the sound and the decoder have stopped, since either may still use the packet or
// the queues. Each pointer is cleared after its free, so a second call does nothing.
void VideoNode::FreeFrames()
{
    if (mFrame != nullptr)
        THEORAPLAY_freeVideo(mFrame);
    mFrame = nullptr;
    if (mFirstFrame != nullptr)
        THEORAPLAY_freeVideo(mFirstFrame);
    mFirstFrame = nullptr;
    if (mAudioPacket != nullptr)
        THEORAPLAY_freeAudio(mAudioPacket);
    mAudioPacket = nullptr;
    mAudioFrameOffset = 0;
}

// The three planes lie one after another in the pixels. For 640 x 360, Y starts at 0, U at 230400
// and V at 288000, and the whole is 345600 bytes. After a failure the handles that were made stay
// set; the next load that gets as far as its textures, or the destructor, releases them.
bool VideoNode::MakeTextures(const THEORAPLAY_VideoFrame& frame)
{
    TextureManager* textures = mRenderer != nullptr ? mRenderer->GetTextureManager() : nullptr;
    if (textures == nullptr)
        return false;
    const int32_t width = int32_t(frame.width);
    const int32_t height = int32_t(frame.height);
    const size_t luma = LumaBytes(frame);
    const size_t chroma = ChromaBytes(frame);
    mYTexture = textures->AddFromMemory(kYTextureName, width, height, 1, false, TextureFormat::R8,
                                        TextureUsage::Default, frame.pixels, int32_t(luma));
    mUTexture = textures->AddFromMemory(kUTextureName, width / 2, height / 2, 1, false, TextureFormat::R8,
                                        TextureUsage::Default, frame.pixels + luma, int32_t(chroma));
    mVTexture = textures->AddFromMemory(kVTextureName, width / 2, height / 2, 1, false, TextureFormat::R8,
                                        TextureUsage::Default, frame.pixels + luma + chroma, int32_t(chroma));
    // A name already in use keeps its own texture, which may be of another size.
    return FrameFitsTextures(frame);
}

void VideoNode::ReleaseTextures()
{
    TextureManager* textures = mRenderer != nullptr ? mRenderer->GetTextureManager() : nullptr;
    // Goes through pointers so that the members themselves are cleared, even when there is no
    // texture manager to release to.
    for (ResourceHandle* handle : {&mYTexture, &mUTexture, &mVTexture})
    {
        if (*handle != INVALID_RESOURCE_HANDLE && textures != nullptr)
            textures->Release(*handle);
        *handle = INVALID_RESOURCE_HANDLE;
    }
}

// Guards the uploads in DrawFrame, whose offsets and byte counts come from the picture's size. A
// picture that changes size in mid-movie fails here and is skipped.
bool VideoNode::FrameFitsTextures(const THEORAPLAY_VideoFrame& frame)
{
    TextureManager* textures = mRenderer != nullptr ? mRenderer->GetTextureManager() : nullptr;
    if (textures == nullptr || frame.format != THEORAPLAY_VIDFMT_IYUV || frame.pixels == nullptr)
        return false;
    return SizeMatches(textures->GetTexture(mYTexture), frame.width, frame.height) &&
           SizeMatches(textures->GetTexture(mUTexture), frame.width / 2, frame.height / 2) &&
           SizeMatches(textures->GetTexture(mVTexture), frame.width / 2, frame.height / 2);
}

void VideoNode::SetBlendFactorAndThreshold(float factor, float threshold)
{
    mBlendFactor = Unit(factor);
    mBlendThreshold = Unit(threshold);
}

// The new reference is taken before the old one is released, so setting the same texture again
// never drops the node's hold on it. A null or unknown name clears the blend texture.
bool VideoNode::SetBlendTexture(const char* name)
{
    TextureManager* textures = mRenderer != nullptr ? mRenderer->GetTextureManager() : nullptr;
    if (textures == nullptr)
        return false;
    ResourceHandle found = name != nullptr ? textures->FindHandle(name) : INVALID_RESOURCE_HANDLE;
    // Held, so that a texture given back by everyone else cannot leave the handle to another one.
    if (found != INVALID_RESOURCE_HANDLE && !textures->AddReference(found))
        found = INVALID_RESOURCE_HANDLE;
    if (mBlendTexture != INVALID_RESOURCE_HANDLE)
        textures->Release(mBlendTexture);
    mBlendTexture = found;
    return found != INVALID_RESOURCE_HANDLE;
}

// The first two values are always the threshold apart and slide up with the factor. With threshold
// 0.2, factor 0 gives (-0.2, 0), factor 0.5 gives (0.4, 0.6) and factor 1 gives (1, 1.2).
void VideoNode::GetBlendConstant(float out[4]) const
{
    out[0] = mBlendFactor - mBlendThreshold * (1.0f - mBlendFactor);
    out[1] = (mBlendThreshold + 1.0f) * mBlendFactor;
    out[2] = 0.0f;
    out[3] = 0.0f;
}

// Keeps the picture's proportions and shrinks one side of the box. A 1920 x 1080 picture in a 400
// x 300 box is the wider of the two, so the width stays 400 and the height becomes 400 * 1080 /
// 1920 = 225. A 100 x 100 picture in that box becomes 300 x 300. The frame height must not be 0,
// which the size check in AdvanceLoad ensures.
void VideoNode::FitQuad(uint32_t frameWidth, uint32_t frameHeight, float size[2], float offset[2]) const
{
    float width = mWidth;
    float height = mHeight;
    const float w = float(frameWidth);
    const float h = float(frameHeight);
    if (w / h > width / height)
        height = width * h / w;
    else
        width = height * w / h;
    size[0] = width;
    size[1] = height;
    // Anchors shift by half the fitted size, not half the box: 400 x 225 with both anchors at 1
    // gives (200, -112.5). Values other than 1 and 2 leave that axis unshifted.
    offset[0] = mHAnchor == 1 ? width / 2.0f : mHAnchor == 2 ? -width / 2.0f : 0.0f;
    offset[1] = mVAnchor == 1 ? -height / 2.0f : mVAnchor == 2 ? height / 2.0f : 0.0f;
}

void VideoNode::Render(GameRenderer* renderer, const zarn::Matrix4& world, const SceneRenderView&,
                       const SceneScissorRect* scissor, uint8_t stencilRef, int32_t stencilWriteMode, bool stencilTest)
{
    // The pass is checked before Advance, so draws in other passes do not move the movie on.
    if (renderer == nullptr || renderer->GetCurrentPass() != RenderPassType_Normal ||
        mEffect == INVALID_RESOURCE_HANDLE)
        return;
    if (mState == VideoState_Playing)
        Advance();
    // Read after Advance, which may have replaced or freed the picture.
    if (mFrame != nullptr)
        DrawFrame(*mFrame, world, scissor, stencilRef, stencilWriteMode, stencilTest);
}

// Either carries a restart one look further or moves the clock and picks the picture for it. The
// clock is the sound's position when a channel exists, else the timer.
void VideoNode::Advance()
{
    if (mLoad != LoadStep_None)
    {
        const LoadResult result = AdvanceLoad();
        // On failure AdvanceLoad has freed the kept picture and set Stopped, so the movie
        // disappears from the next draw check on.
        if (result == Load_Ready)
        {
            FinishLoad();
            mState = VideoState_Playing;
        }
        return;
    }
    if (mHasAudio && mChannel == nullptr)
        DrainAudio();
    if (mChannel != nullptr)
    {
        unsigned int position = 0;
        // If the position cannot be read, the clock keeps its last value.
        if (mChannel->getPosition(&position, FMOD_TIMEUNIT_MS) == FMOD_OK)
            mClock = position;
    }
    else
    {
        const double elapsed = mPlaybackTimer.GetElapsedSecondsDouble() * 1000.0;
        // A hitch of 250 ms moves the movie on by 100 ms, so it resumes near where it was rather
        // than skipping ahead.
        mClock += uint32_t(std::clamp(elapsed, 0.0, double(kMaxClockStepMs)));
        mPlaybackTimer.Reset();
    }
    // A picture is due for replacement once its full duration has passed: with playms 80 and a
    // duration of 40 it stays at clock 100 and goes at 120. The first comparison keeps the
    // unsigned subtraction from wrapping when the clock is behind the picture. Looping drops
    // pictures that are already late.
    while (mFrame != nullptr && mFrame->playms < mClock && mClock - mFrame->playms >= mFrameDuration)
    {
        ZARN_PROFILE_SCOPE("THEORAPLAY_getVideo");
        // Asked before the picture is taken. In the other order, the decoder could queue its last
        // picture and stop in between, and the movie would end without showing it.
        const bool decoding = THEORAPLAY_isDecoding(mDecoder) != 0;
        const THEORAPLAY_VideoFrame* next = THEORAPLAY_getVideo(mDecoder);
        if (next != nullptr)
        {
            // The old picture is freed only once its successor is in hand, so there is always one
            // to draw.
            THEORAPLAY_freeVideo(mFrame);
            mFrame = next;
            continue;
        }
        // Not decoded yet: looked for again at the next draw.
        if (decoding)
            break;
        // A last picture at 9960 with a duration of 40 gives 10000. The largest value is kept
        // across loops, and LoadMovie resets it.
        mDuration = std::max<int64_t>(mDuration, int64_t(mFrame->playms) + int64_t(mFrameDuration));
        if (!mLoop)
        {
            mState = VideoState_Done;
            break;
        }
        RestartLoop();
        break;
    }
}

void VideoNode::RestartLoop()
{
    // The last picture stays on screen while the movie starts over.
    const THEORAPLAY_VideoFrame* last = mFrame;
    // Hidden from AbandonLoad, which would free it along with the rest.
    mFrame = nullptr;
    AbandonLoad();
    mFrame = last;
    if (!BeginLoad())
    {
        // Frees the kept picture as well, since mFrame holds it again.
        StopMovie();
        return;
    }
    // A restart under way plays on: Render looks at it again at the next draw.
    mState = VideoState_Playing;
    // Comes after Playing is set, so that a failure here leaves the state Stopped.
    if (AdvanceLoad() == Load_Ready)
    {
        FinishLoad();
        mState = VideoState_Playing;
    }
}

// Throws away decoded sound that nothing will play, so it does not stay queued. It may run only
// without a channel, because otherwise the packet belongs to the stream thread.
void VideoNode::DrainAudio()
{
    if (mAudioPacket != nullptr)
        THEORAPLAY_freeAudio(mAudioPacket);
    mAudioPacket = nullptr;
    mAudioFrameOffset = 0;
    while (const THEORAPLAY_AudioPacket* packet = THEORAPLAY_getAudio(mDecoder))
        THEORAPLAY_freeAudio(packet);
}

void VideoNode::DrawFrame(const THEORAPLAY_VideoFrame& frame, const zarn::Matrix4& world,
                          const SceneScissorRect* scissor, uint8_t stencilRef, int32_t stencilWriteMode,
                          bool stencilTest)
{
    // The renderer is not null here: without one the effect handle is invalid and Render has
    // already returned.
    UIRenderAssetManager* assets = mRenderer->GetUIRenderAssetManager();
    Batcher* batcher = assets != nullptr ? assets->GetBatcher() : nullptr;
    if (batcher == nullptr || !FrameFitsTextures(frame))
        return;
    TextureManager* textures = mRenderer->GetTextureManager();
    const size_t luma = LumaBytes(frame);
    const size_t chroma = ChromaBytes(frame);
    mRenderer->ReinitializeTexture(textures->GetTexture(mYTexture), uint32_t(luma), frame.pixels);
    mRenderer->ReinitializeTexture(textures->GetTexture(mUTexture), uint32_t(chroma), frame.pixels + luma);
    mRenderer->ReinitializeTexture(textures->GetTexture(mVTexture), uint32_t(chroma), frame.pixels + luma + chroma);

    float size[2];
    float offset[2];
    FitQuad(frame.width, frame.height, size, offset);
    batcher->SetEffect(mEffect);
    batcher->SetTexture(0, mYTexture);
    batcher->SetTexture(1, mUTexture);
    batcher->SetTexture(2, mVTexture);
    batcher->SetVec2Param(0.0f, 1.0f);
    float blend[4];
    GetBlendConstant(blend);
    mRenderer->PushNamedShaderConstant(kBlendConstantHash, 4, blend);
    batcher->SetBlendMode(BlendMode_BlendColorAddAlpha);
    if (mBlendTexture != INVALID_RESOURCE_HANDLE)
        batcher->SetTexture(3, mBlendTexture);
    batcher->SetColorMatrix(mColorTransform);
    // The batcher keeps the last quad's clip, stencil and colour writes: the movie's own go with its quad.
    if (scissor != nullptr && scissor->x != -1)
        batcher->SetScissor(scissor->x, scissor->y, scissor->w, scissor->h);
    else
        batcher->ClearScissor();
    batcher->SetStencil(stencilRef, stencilWriteMode, stencilTest);
    batcher->SetColorWrite(true);

    zarn::Matrix4 placed;
    // The unit quad is scaled to the fitted size and shifted by its anchor in the node's own
    // space; the world transform then applies to the result.
    zarn::Matrix4::MakeScaleTranslation(placed, zarn::Vector3{size[0], size[1], 1.0f},
                                        zarn::Vector3{offset[0], offset[1], 0.0f});
    zarn::Matrix4 transform;
    zarn::Matrix4::Multiply(transform, world, placed);
    batcher->AddQuad(transform, mColor, kFrameUVs);
    // Flushed while the blend constant is still pushed and the movie's textures are still bound;
    // both are undone right after.
    batcher->Flush();
    mRenderer->PopNamedShaderConstant(kBlendConstantHash);
    for (int32_t sampler = 0; sampler < 3; ++sampler)
        batcher->SetTexture(sampler, INVALID_RESOURCE_HANDLE);
    if (mBlendTexture != INVALID_RESOURCE_HANDLE)
        batcher->SetTexture(3, INVALID_RESOURCE_HANDLE);
}

// Runs on the decoder's thread. A negative length is refused before the cast, which would turn it
// into a huge unsigned count.
long VideoNode::ReadMovieData(THEORAPLAY_Io* io, void* buffer, long length)
{
    auto* node = io != nullptr ? static_cast<VideoNode*>(io->userdata) : nullptr;
    if (node == nullptr || node->mMovieStream == nullptr || buffer == nullptr || length < 0)
        return -1;
    return long(node->mMovieStream->Read(buffer, uint64_t(length)));
}

void VideoNode::CloseMovieData(THEORAPLAY_Io* io)
{
    if (auto* node = io != nullptr ? static_cast<VideoNode*>(io->userdata) : nullptr)
        node->mMovieStream.reset();
}

// Fills one block for the sound, crossing packets as needed. A request of 4096 bytes is 1024
// floats: with 300 stereo frames left in the packet, 600 floats are copied and the packet is
// freed, then 424 come from the next one, whose offset becomes 212. It does not wait for the
// decoder, which StopSound relies on.
FMOD_RESULT VideoNode::ReadAudio(FMOD_SOUND* handle, void* data, unsigned int length)
{
    auto* sound = reinterpret_cast<FMOD::Sound*>(handle);
    void* userData = nullptr;
    if (data == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    auto* node =
        sound != nullptr && sound->getUserData(&userData) == FMOD_OK ? static_cast<VideoNode*>(userData) : nullptr;
    auto* out = static_cast<float*>(data);
    size_t remaining = length / sizeof(float);
    size_t written = 0;
    while (node != nullptr && remaining > 0)
    {
        if (node->mAudioPacket == nullptr)
        {
            // No packet decoded yet: silence now, the sound when it comes.
            node->mAudioPacket = node->mDecoder != nullptr ? THEORAPLAY_getAudio(node->mDecoder) : nullptr;
            node->mAudioFrameOffset = 0;
            if (node->mAudioPacket == nullptr)
                break;
        }
        const THEORAPLAY_AudioPacket& packet = *node->mAudioPacket;
        const int64_t channels = packet.channels;
        const int64_t offset = node->mAudioFrameOffset;
        // Skips packets that are empty or used up. The channel test also protects the division
        // below from a zero.
        if (channels <= 0 || packet.samples == nullptr || offset >= packet.frames)
        {
            THEORAPLAY_freeAudio(node->mAudioPacket);
            node->mAudioPacket = nullptr;
            continue;
        }
        const size_t left = size_t(packet.frames - offset) * size_t(channels);
        const size_t count = std::min(remaining, left);
        std::memcpy(out + written, packet.samples + size_t(offset) * size_t(channels), count * sizeof(float));
        written += count;
        remaining -= count;
        // The count is in floats and the offset in frames, one sample per channel.
        node->mAudioFrameOffset += int32_t(count / size_t(channels));
        if (node->mAudioFrameOffset >= packet.frames)
        {
            THEORAPLAY_freeAudio(node->mAudioPacket);
            node->mAudioPacket = nullptr;
            node->mAudioFrameOffset = 0;
        }
    }
    // Silence fills whatever was not written, including odd bytes at the end: a length of 10 holds
    // two floats, and the last 2 bytes are zeroed.
    std::memset(static_cast<unsigned char*>(data) + written * sizeof(float), 0, length - written * sizeof(float));
    return FMOD_OK;
}

// Accepts a seek without moving anything, since packets can only be taken in order. Starting over
// needs a new decoder, as in RestartLoop.
FMOD_RESULT VideoNode::SetAudioPosition(FMOD_SOUND*, int, unsigned int, FMOD_TIMEUNIT)
{
    return FMOD_OK;
}
