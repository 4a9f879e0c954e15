#pragma once
// A node of the interface that plays an Ogg Theora movie, with its Vorbis sound when the file has one. A
// decoder thread of its own decodes the file; every draw uploads the shown picture as three one-channel
// textures (Y, U and V) and draws one quad through the interface batcher with the YUV effect, fitted into the
// node's box. The sound is a user stream of the sound layer filled from the decoded packets on the layer's
// stream thread; while it plays, its position is the clock that picks the picture.
//
// Movie files are untrusted: pictures that no texture can hold, or that do not match the textures made for
// the movie, are not drawn. The main thread never waits inside Render: a picture that is not decoded yet is
// looked for again at the next draw, and a looping movie starts over across as many draws as its restart
// takes, showing its last picture meanwhile.

#include "game/render/scene_graph_node.h"
#include "mathlib/color_transform.h"
#include "platform/fmod/fmod_common.h"
#include "platform/theoraplay/theoraplay.h"
#include "systemlib/clock.h"
#include "systemlib/resource_manager.h"
#include "zarn_sys/stream.h"

#include <cstdint>
#include <string>

class cSoundSystem;

namespace FMOD
{
class Channel;
class Sound;
} // namespace FMOD

enum VideoState : int32_t
{
    VideoState_Stopped = 0,
    // Also the state right after a load: the first picture shows and the sound already runs.
    VideoState_Paused = 1,
    VideoState_Playing = 2,
    // Ended without looping; the last picture stays.
    VideoState_Done = 3,
};

class VideoNode final : public SceneGraphNode
{
public:
    static constexpr const char* kYTextureName = "y_tex";
    static constexpr const char* kUTextureName = "u_tex";
    static constexpr const char* kVTextureName = "v_tex";
    // The YUV effect's blend constant, "blend_factors".
    static constexpr uint32_t kBlendConstantHash = 0xC772C5D6u;
    static constexpr int32_t kMaxBufferedFrames = 60;
    // Without sound, one draw moves the clock on by at most this much.
    static constexpr uint32_t kMaxClockStepMs = 100;
    // How often a load looks at the decoder again.
    static constexpr uint32_t kPollMs = 10;
    // Buffering gives up once the decoder has queued nothing new for this long: its queue may be full by its
    // byte limit before the frame count is reached.
    static constexpr uint32_t kBufferStallMs = 1000;

    // The renderer gives the YUV effect, the textures and the batcher; the sound system the movie's sound
    // (none: movies play on the timer). Both are the owner's.
    VideoNode(cGame* owner, const HashedString& name, GameRenderer* renderer, cSoundSystem* sound);
    // Stops the movie (joining its decoder), then gives back the textures and what is still held.
    ~VideoNode() override;

    bool IsTransparent() const override { return true; }
    bool IsOpaque() const override { return false; }
    int8_t GetPassBias() const override { return 0; }
    void Render(GameRenderer* renderer, const zarn::Matrix4& world, const SceneRenderView& view,
                const SceneScissorRect* scissor, uint8_t stencilRef, int32_t stencilWriteMode,
                bool stencilTest) override;

    // Stops what plays and loads the movie at the virtual path: true once its first picture is decoded, with
    // up to the buffered-frame count queued behind it. The node is then Paused with the sound running.
    bool LoadMovie(const char* path);
    // Stopped: loads the stored path again and plays it; Paused or Done: plays on.
    void PlayMovie(bool loop);
    void PauseMovie();
    // Stops the sound and the decoder and frees the pictures; the textures stay until the next load.
    void StopMovie();
    // Each limited to 0..1.
    void SetBlendFactorAndThreshold(float factor, float threshold);
    // A loaded texture by name, held while the node uses it; false (and no blend texture) when none is loaded.
    bool SetBlendTexture(const char* name);

    void SetSize(float width, float height)
    {
        mWidth = width;
        mHeight = height;
    }
    float GetWidth() const { return mWidth; }
    float GetHeight() const { return mHeight; }
    void SetHAnchor(int32_t anchor) { mHAnchor = anchor; }
    void SetVAnchor(int32_t anchor) { mVAnchor = anchor; }
    int32_t GetHAnchor() const { return mHAnchor; }
    int32_t GetVAnchor() const { return mVAnchor; }
    void SetColor(uint32_t rgba) { mColor = rgba; }
    cColorTransform& GetColorTransform() { return mColorTransform; }
    void SetBufferedFrames(int32_t frames) { mBufferedFrames = frames; }
    int32_t GetBufferedFrames() const { return mBufferedFrames; }

    VideoState GetState() const { return mState; }
    bool IsLooping() const { return mLoop; }
    // Milliseconds; 0 until the decoder has reached the movie's end once.
    int64_t GetDuration() const { return mDuration; }
    uint32_t GetClock() const { return mClock; }
    uint32_t GetFrameDuration() const { return mFrameDuration; }
    const std::string& GetMoviePath() const { return mMoviePath; }
    bool HasAudio() const { return mHasAudio; }
    FMOD::Channel* GetAudioChannel() const { return mChannel; }
    // The picture shown; null without one.
    const THEORAPLAY_VideoFrame* GetCurrentFrame() const { return mFrame; }
    ResourceHandle GetEffect() const { return mEffect; }
    ResourceHandle GetYTexture() const { return mYTexture; }
    ResourceHandle GetUTexture() const { return mUTexture; }
    ResourceHandle GetVTexture() const { return mVTexture; }
    ResourceHandle GetBlendTexture() const { return mBlendTexture; }
    float GetBlendFactor() const { return mBlendFactor; }
    float GetBlendThreshold() const { return mBlendThreshold; }
    // The blend constant the effect is given: (factor - threshold (1 - factor), (threshold + 1) factor, 0, 0).
    void GetBlendConstant(float out[4]) const;
    // The quad's size and offset in the box, for the picture's size.
    void FitQuad(uint32_t frameWidth, uint32_t frameHeight, float size[2], float offset[2]) const;
    // Pictures decoded and waiting behind the one shown; 0 without a decoder.
    unsigned int GetQueuedFrameCount() const { return mDecoder != nullptr ? THEORAPLAY_availableVideo(mDecoder) : 0; }
    // A restart of a looping movie is under way.
    bool IsRestarting() const { return mLoad != LoadStep_None; }

    // The decoder's input and the sound layer's callbacks.
    static long ReadMovieData(THEORAPLAY_Io* io, void* buffer, long length);
    static void CloseMovieData(THEORAPLAY_Io* io);
    static FMOD_RESULT ReadAudio(FMOD_SOUND* sound, void* data, unsigned int length);
    static FMOD_RESULT SetAudioPosition(FMOD_SOUND* sound, int subsound, unsigned int position, FMOD_TIMEUNIT unit);

private:
    enum LoadStep : int32_t
    {
        LoadStep_None = 0,
        LoadStep_Headers,
        LoadStep_FirstFrame,
        LoadStep_Buffering,
    };
    enum LoadResult : int32_t
    {
        Load_Pending = 0,
        Load_Ready,
        Load_Failed,
    };

    // Opens the stored path and starts its decoder; false (logged) when either fails.
    bool BeginLoad();
    // One look at the decoder of a load under way; it never waits.
    LoadResult AdvanceLoad();
    // What a load does once its first picture is there and it has buffered: sound, state and clock.
    void FinishLoad();
    // Drops the decoder of a load that failed, and what it gave.
    void AbandonLoad();
    void StopSound();
    void StopDecoder();
    // Frees the shown picture and the sound packet in use.
    void FreeFrames();
    bool MakeTextures(const THEORAPLAY_VideoFrame& frame);
    void ReleaseTextures();
    // Whether the picture can be drawn with the textures made for the movie.
    bool FrameFitsTextures(const THEORAPLAY_VideoFrame& frame);
    void Advance();
    void RestartLoop();
    void DrawFrame(const THEORAPLAY_VideoFrame& frame, const zarn::Matrix4& world, const SceneScissorRect* scissor,
                   uint8_t stencilRef, int32_t stencilWriteMode, bool stencilTest);
    void DrainAudio();
    void StartSound();

    GameRenderer* mRenderer;
    cSoundSystem* mSound;
    ResourceHandle mEffect = INVALID_RESOURCE_HANDLE;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    int32_t mHAnchor = 0;
    int32_t mVAnchor = 0;
    uint32_t mColor = 0xFFFFFFFFu;
    cColorTransform mColorTransform;
    std::string mMoviePath;
    int32_t mBufferedFrames = kMaxBufferedFrames;
    VideoState mState = VideoState_Stopped;
    bool mLoop = false;
    cTimer mPlaybackTimer;
    uint32_t mFrameDuration = 0;
    uint32_t mClock = 0;
    int64_t mDuration = 0;
    THEORAPLAY_Io mIo{};
    THEORAPLAY_Decoder* mDecoder = nullptr;
    const THEORAPLAY_VideoFrame* mFrame = nullptr;
    ResourceHandle mYTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mUTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mVTexture = INVALID_RESOURCE_HANDLE;
    bool mHasAudio = false;
    FMOD::Sound* mStreamSound = nullptr;
    FMOD::Channel* mChannel = nullptr;
    // Only the stream thread touches the packet and its offset while a channel exists.
    const THEORAPLAY_AudioPacket* mAudioPacket = nullptr;
    int32_t mAudioFrameOffset = 0;
    float mBlendFactor = 0.0f;
    float mBlendThreshold = 0.0f;
    ResourceHandle mBlendTexture = INVALID_RESOURCE_HANDLE;
    // Used and deleted only by the decoder's thread while a decoder exists.
    zarn::StreamPtr mMovieStream;

    // A load under way: the step it is at, its first picture (shown once the load is done; the picture of
    // the previous loop stays meanwhile) and the buffering's progress.
    LoadStep mLoad = LoadStep_None;
    const THEORAPLAY_VideoFrame* mFirstFrame = nullptr;
    unsigned int mBufferTarget = 0;
    unsigned int mBufferSeen = 0;
    cTimer mBufferTimer;
};
