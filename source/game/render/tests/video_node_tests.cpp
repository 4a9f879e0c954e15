// The video node on movies the tests encode, over the recording back end and the silent sound layer: loading
// and its failures, the picture held while paused and caught up with the sound clock, the end of a movie and
// a loop's restart, the sound reaching its stream in order (and silence while none is decoded), the timer
// clock's step, buffering, the quad's fit and the blend constant.

#include "game_renderer_fixture.h"

#include "game/render/batcher.h"
#include "game/render/ui_render_asset_manager.h"
#include "game/render/video_node.h"
#include "platform/fmod/fmod_core.h"
#include "platform/fmod/fmod_sound.h"
#include "renderlib/default_uniforms.h"
#include "renderlib/texture_manager.h"
#include "soundlib/sound_system.h"
#include "support/test_movie.h"
#include "support/wait_until.h"
#include "systemlib/clock.h"
#include "zarn/shaders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using zarntest::EncodeTestMovie;
using zarntest::TestMovieLuma;
using zarntest::TestMovieOptions;

// The pictures stay at 32 x 24 while length, rate and sound vary: Movie(60, 30, 1) runs for two
// seconds with one sound channel. A channel count of 0 makes a movie without sound, which puts the
// node on its timer clock.
TestMovieOptions Movie(uint32_t frames, uint32_t fps, int audioChannels)
{
    TestMovieOptions options;
    options.width = 32;
    options.height = 24;
    options.frames = frames;
    options.fps = fps;
    options.audioChannels = audioChannels;
    return options;
}

// Mean distance of the samples from the tone, frame `from` on (first channel).
double ToneError(const std::vector<float>& samples, int channels, size_t frames, const TestMovieOptions& options,
                 uint64_t from)
{
    double error = 0.0;
    // Samples are interleaved, so stepping by the channel count reads the first channel alone. The
    // caller must hand over at least frames x channels samples.
    for (size_t frame = 0; frame < frames; ++frame)
        error += std::fabs(samples[frame * size_t(channels)] - zarntest::TestMovieTone(options, from + frame));
    // A mean needs at least one frame: with none this would be 0 / 0, which compares false with
    // every bound.
    return error / double(frames);
}

// Each test gets one node wired to the recording renderer and its own sound system. The node moves
// on when it is drawn, while its decoder and its sound stream run on their own, so the tests poll
// with a time limit instead of counting frames.
class VideoNodeTest : public gamerendertest::RecordingGameRendererTest
{
protected:
    void SetUp() override
    {
        gamerendertest::RecordingGameRendererTest::SetUp();
        DefaultUniforms::InitSamplers();
        ASSERT_NE(mRenderer.GetUIRenderAssetManager(), nullptr);
        ASSERT_TRUE(mSound.Init("sound/"));
        ASSERT_NE(mSound.GetCoreSystem(), nullptr);
        // Switched on before any movie is loaded, so that a channel's recording begins with its
        // first sample and can be compared with the tone from frame 0.
        mSound.GetCoreSystem()->SetRecordReads(true);
        mRenderer.PushStage(7);
        mNode = std::make_unique<VideoNode>(nullptr, HashedString("video"), &mRenderer, &mSound);
    }

    void TearDown() override
    {
        // The node was built on the renderer and the sound system, so it goes first, while both
        // are still up.
        mNode.reset();
        mRenderer.PopStage();
        DefaultUniforms::ReleaseDefaultUniforms();
        gamerendertest::RecordingGameRendererTest::TearDown();
    }

    void WriteMovie(const std::string& path, const TestMovieOptions& options)
    {
        const std::string bytes = EncodeTestMovie(options);
        // A fatal assertion leaves only this helper, not the test that called it; the test then
        // stops at its own check of LoadMovie.
        ASSERT_FALSE(bytes.empty());
        mData.Write(path, bytes);
    }

    void Draw(VideoNode& node) { node.Render(&mRenderer, zarn::Matrix4(), SceneRenderView(), nullptr, 0, 0, false); }
    void Draw() { Draw(*mNode); }

    // Draws the node until the condition holds; false when that takes too long.
    bool DrawUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(8))
    {
        return zarntest::WaitUntil(
            [&]
            {
                // Drawing comes before the check, so the condition sees the node as the latest
                // draw left it and no further draw follows the one that met it.
                Draw();
                return condition();
            },
            bound);
    }

    // The first byte is a sample of the luma plane, and comparing it with TestMovieLuma(n) tells
    // whether picture n is up. Without a picture the result is -1, which no byte can be.
    int ShownLuma() const
    {
        const THEORAPLAY_VideoFrame* frame = mNode->GetCurrentFrame();
        return frame != nullptr ? int(frame->pixels[0]) : -1;
    }

    unsigned int ChannelMs() const
    {
        unsigned int position = 0;
        // A missing channel and a failed query both count as position 0, so a loop waiting for a
        // position simply goes on waiting.
        FMOD::Channel* channel = mNode->GetAudioChannel();
        return channel != nullptr && channel->getPosition(&position, FMOD_TIMEUNIT_MS) == FMOD_OK ? position : 0;
    }

    cSoundSystem mSound;
    std::unique_ptr<VideoNode> mNode;
};

TEST_F(VideoNodeTest, AMissingMovieIsReportedAndPlayMovieTriesItsPathAgain)
{
    EXPECT_FALSE(mNode->LoadMovie("movies/intro.ogv"));
    EXPECT_EQ(mLog.Count("Cannot load movie 'movies/intro.ogv'"), 1u);
    EXPECT_EQ(mNode->GetState(), VideoState_Stopped);
    EXPECT_EQ(mNode->GetCurrentFrame(), nullptr);

    WriteMovie("movies/intro.ogv", Movie(4, 30, 0));
    // No second LoadMovie is needed: the node kept the path that failed, and the file is there by
    // now.
    mNode->PlayMovie(false);
    EXPECT_EQ(mNode->GetState(), VideoState_Playing);
    EXPECT_NEAR(ShownLuma(), TestMovieLuma(0), 2);
    // The length is not known while the first picture is up; the tests below that play a movie to
    // its end find it set.
    EXPECT_EQ(mNode->GetDuration(), 0);
}

TEST_F(VideoNodeTest, FilesThatHoldNoPlayablePictureLoadNothing)
{
    // This file is well formed but has no pictures, whereas the noise below is no movie at all.
    // Both have to fail the same way and leave the node empty.
    TestMovieOptions soundOnly = Movie(4, 30, 1);
    soundOnly.video = false;
    WriteMovie("movies/sound.ogg", soundOnly);
    mData.Write("movies/noise.ogv", std::string(4096, 'x'));
    for (const char* path : {"movies/sound.ogg", "movies/noise.ogv"})
    {
        EXPECT_FALSE(mNode->LoadMovie(path)) << path;
        EXPECT_EQ(mNode->GetState(), VideoState_Stopped) << path;
        EXPECT_EQ(mNode->GetCurrentFrame(), nullptr) << path;
    }
}

TEST_F(VideoNodeTest, ALoadedMovieShowsItsFirstPicturePausedWhileTheSoundRunsAndPlayCatchesUpWithTheSound)
{
    WriteMovie("movies/a.ogv", Movie(60, 30, 1));
    ASSERT_TRUE(mNode->LoadMovie("movies/a.ogv"));
    EXPECT_EQ(mNode->GetState(), VideoState_Paused);
    ASSERT_TRUE(mNode->HasAudio());
    ASSERT_NE(mNode->GetAudioChannel(), nullptr);
    // 1000 / 30 in whole milliseconds.
    EXPECT_EQ(mNode->GetFrameDuration(), 33u);
    EXPECT_NE(mNode->GetYTexture(), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(mRenderer.GetTextureManager()->FindHandle("y_tex"), mNode->GetYTexture());

    // The node is drawn all along, so a picture that moved on while paused would show up here. 400
    // ms is well inside the movie's two seconds.
    ASSERT_TRUE(DrawUntil([&] { return ChannelMs() >= 400; }));
    EXPECT_EQ(mNode->GetCurrentFrame()->playms, 0u) << "the picture waits for PlayMovie";
    EXPECT_NEAR(ShownLuma(), TestMovieLuma(0), 2);

    mNode->PlayMovie(false);
    Draw();
    const THEORAPLAY_VideoFrame* frame = mNode->GetCurrentFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_GE(mNode->GetClock(), 400u);
    // Pictures lie 33 or 34 ms apart: the last one taken may start a millisecond after the clock.
    const int64_t behind = int64_t(mNode->GetClock()) - int64_t(frame->playms);
    // Picture 2 starts at 66 ms and ends at 99 with a length of 33, but picture 3 is stamped 100:
    // a clock of 99 may already show it, which gives -1.
    EXPECT_GE(behind, -1);
    EXPECT_LT(behind, int64_t(mNode->GetFrameDuration())) << "caught up in one draw";
    // Picture times are cut to whole milliseconds, so the index has to be rounded: picture 13 is
    // stamped 433, and 433 * 30 / 1000 is 12.99, which truncation would turn into 12.
    const uint32_t index = uint32_t(std::lround(frame->playms * 30 / 1000.0));
    EXPECT_NEAR(ShownLuma(), TestMovieLuma(index), 2);

    mNode->PauseMovie();
    EXPECT_EQ(mNode->GetState(), VideoState_Paused);
    // Starts as the opposite of what is expected, so a query that left it untouched would fail the
    // test.
    bool paused = false;
    mNode->GetAudioChannel()->getPaused(&paused);
    EXPECT_TRUE(paused);
}

TEST_F(VideoNodeTest, TheSoundReachesItsStreamInOrderAndSilenceFollowsWhileNoneIsDecoded)
{
    // A second of pictures fills the decoder's queue while the node stays paused, so the decoder waits with
    // the sound of that second given out: the stream must go on with silence rather than wait for more.
    const TestMovieOptions options = Movie(120, 60, 1);
    WriteMovie("movies/tone.ogv", options);
    ASSERT_TRUE(mNode->LoadMovie("movies/tone.ogv"));
    FMOD::Channel* channel = mNode->GetAudioChannel();
    ASSERT_NE(channel, nullptr);
    // 1600 ms lies past the one second of sound that was decoded, yet before the movie's end at
    // two seconds, so only silence can have carried the stream this far.
    ASSERT_TRUE(zarntest::WaitUntil([&] { return ChannelMs() >= 1600; }, std::chrono::seconds(8)))
        << "the stream stalled at " << ChannelMs() << " ms";
    EXPECT_EQ(mNode->GetQueuedFrameCount(), 60u) << "the decoder is still waiting for room";

    const std::vector<float> samples = channel->GetRecordedSamples();
    // Nine tenths of a second keeps the comparison clear of the point where the decoded sound runs
    // out.
    const size_t tone = size_t(options.audioRate) * 9 / 10;
    // Keeps the two stretches apart and the subtraction below from wrapping: the last 4096 samples
    // begin after the tone that was compared.
    ASSERT_GT(samples.size(), tone + 4096);
    EXPECT_LT(ToneError(samples, 1, tone, options, 0), 0.05) << "the first 0.9 s are the tone from its start";
    for (size_t i = samples.size() - 4096; i < samples.size(); ++i)
        ASSERT_EQ(samples[i], 0.0f) << "sample " << i;

    // The channel pointer was fetched earlier because the node gives up its own when it stops; the
    // old one is still asked whether it plays.
    mNode->StopMovie();
    EXPECT_EQ(mNode->GetState(), VideoState_Stopped);
    EXPECT_EQ(mNode->GetAudioChannel(), nullptr);
    bool playing = true;
    channel->isPlaying(&playing);
    EXPECT_FALSE(playing);
}

TEST_F(VideoNodeTest, AMovieWithoutLoopEndsInDoneWithItsLastPictureDrawn)
{
    WriteMovie("movies/short.ogv", Movie(8, 30, 0));
    ASSERT_TRUE(mNode->LoadMovie("movies/short.ogv"));
    mNode->SetSize(64.0f, 48.0f);
    mNode->PlayMovie(false);
    ASSERT_TRUE(DrawUntil([&] { return mNode->GetState() == VideoState_Done; }));
    EXPECT_NEAR(ShownLuma(), TestMovieLuma(7), 2);
    // Picture 7 of a 30 fps movie starts at 7 * 1000 / 30 = 233 ms.
    EXPECT_EQ(mNode->GetDuration(), 233 + 33) << "the last picture's time and its length";

    // Closes the frame holding the draws made while waiting, so that the next one records a single
    // draw with the blend settings.
    Frame();
    mNode->SetBlendFactorAndThreshold(0.5f, 0.2f);
    Draw();
    Frame();
    ASSERT_EQ(Draws().size(), 1u);
    const bgfx::DrawRecord& draw = Draws()[0];
    EXPECT_EQ(draw.numVertices, 6u);
    for (int stage = 0; stage < 3; ++stage)
        EXPECT_EQ(draw.bindings[stage].kind, bgfx::DrawBinding::Texture) << "plane " << stage;
    const std::vector<float> blend = renderertest::UniformAtDraw(draw, "blend_factors");
    ASSERT_EQ(blend.size(), 4u);
    // A factor of 0.5 with a threshold of 0.2 gives two edges 0.2 apart, here 0.4 and 0.6; the
    // other two components stay 0.
    const float expected[4] = {0.4f, 0.6f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(blend[i], expected[i], 1e-6f) << "component " << i;

    // Playing a finished movie ends it again at once.
    mNode->PlayMovie(false);
    Draw();
    EXPECT_EQ(mNode->GetState(), VideoState_Done);
}

TEST_F(VideoNodeTest, ALoopingMovieStartsOverFromItsFirstPictureAndItsFirstSound)
{
    const TestMovieOptions options = Movie(6, 30, 1);
    WriteMovie("movies/loop.ogv", options);
    ASSERT_TRUE(mNode->LoadMovie("movies/loop.ogv"));
    // The restart makes a new channel, so a pointer that differs from this one marks the second
    // run.
    FMOD::Channel* first = mNode->GetAudioChannel();
    ASSERT_NE(first, nullptr);
    mNode->PlayMovie(true);
    // Pictures start at 0, 33, 66, 100, 133 and 166 ms, so the movie must be at its fifth picture
    // before the wait for the restart begins.
    ASSERT_TRUE(
        DrawUntil([&] { return mNode->GetCurrentFrame() != nullptr && mNode->GetCurrentFrame()->playms > 100; }));
    bool sawRestart = false;
    ASSERT_TRUE(DrawUntil(
        [&]
        {
            sawRestart = sawRestart || mNode->IsRestarting();
            // The null check matters: a moment without a channel also differs from the first one,
            // but is not yet the second run.
            return mNode->GetAudioChannel() != nullptr && mNode->GetAudioChannel() != first;
        }));
    EXPECT_EQ(mNode->GetState(), VideoState_Playing);
    EXPECT_TRUE(mNode->IsLooping());
    EXPECT_EQ(mNode->GetCurrentFrame()->playms, 0u);
    EXPECT_NEAR(ShownLuma(), TestMovieLuma(0), 2);
    // The last of the six pictures starts at 5 * 1000 / 30 = 166 ms.
    EXPECT_EQ(mNode->GetDuration(), 166 + 33) << "kept across the restart";

    FMOD::Channel* second = mNode->GetAudioChannel();
    ASSERT_TRUE(zarntest::WaitUntil([&] { return second->GetRecordedSamples().size() >= 2048; }));
    const std::vector<float> samples = second->GetRecordedSamples();
    EXPECT_LT(ToneError(samples, 1, 2048, options, 0), 0.05) << "the sound starts over too";
}

TEST_F(VideoNodeTest, WithoutSoundALongFrameMovesTheClockOnByAtMostATenthOfASecond)
{
    WriteMovie("movies/mute.ogv", Movie(30, 30, 0));
    ASSERT_TRUE(mNode->LoadMovie("movies/mute.ogv"));
    EXPECT_EQ(mNode->GetAudioChannel(), nullptr);
    mNode->PlayMovie(false);
    // Gives the timer clock a starting point, so that the next draw measures the sleep alone.
    Draw();
    const uint32_t before = mNode->GetClock();
    SleepMilliseconds(250);
    Draw();
    // The 250 ms sleep is cut to a step of 100, which is why an exact value can be expected
    // despite real time.
    EXPECT_EQ(mNode->GetClock() - before, 100u);
}

TEST_F(VideoNodeTest, BufferingWaitsForAtMostSixtyPicturesAndAShortMovieStillLoads)
{
    WriteMovie("movies/long.ogv", Movie(90, 30, 0));
    WriteMovie("movies/short.ogv", Movie(8, 30, 0));
    // More than the limit and more than the movie's 90 pictures: taken literally, the request
    // could never be met.
    mNode->SetBufferedFrames(100);
    ASSERT_TRUE(mNode->LoadMovie("movies/long.ogv"));
    EXPECT_EQ(mNode->GetQueuedFrameCount(), 60u);

    mNode->SetBufferedFrames(30);
    ASSERT_TRUE(mNode->LoadMovie("movies/short.ogv"));
    // The eighth picture is the one on show, leaving seven queued. Thirty can never arrive, so
    // loading must also end when the movie does.
    EXPECT_TRUE(zarntest::WaitUntil([&] { return mNode->GetQueuedFrameCount() == 7u; }));
}

TEST_F(VideoNodeTest, StoppingWhileTheDecoderRunsJoinsItBeforeAnythingIsFreed)
{
    WriteMovie("movies/a.ogv", Movie(90, 30, 2));
    // Loading returns early this way. The queue takes at most 60 of the 90 pictures, so the
    // decoder still has work left when the node is stopped.
    mNode->SetBufferedFrames(1);
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(mNode->LoadMovie("movies/a.ogv"));
        mNode->PlayMovie(false);
        Draw();
        mNode->StopMovie();
        EXPECT_EQ(mNode->GetState(), VideoState_Stopped);
        EXPECT_EQ(mNode->GetCurrentFrame(), nullptr);
        EXPECT_NE(mNode->GetYTexture(), INVALID_RESOURCE_HANDLE) << "the textures stay until the next load";
    }
    ASSERT_TRUE(mNode->LoadMovie("movies/a.ogv"));
    // Destroys the node with its movie still loaded and no StopMovie before it; the reset in
    // TearDown then finds an empty pointer.
    mNode.reset();
}

TEST_F(VideoNodeTest, PicturesThatDoNotMatchThePlaneTexturesAreRefused)
{
    // The plane textures go by their names: a second movie of another size cannot take them over.
    WriteMovie("movies/small.ogv", Movie(4, 30, 0));
    TestMovieOptions larger = Movie(4, 30, 0);
    larger.width = 64;
    larger.height = 48;
    WriteMovie("movies/large.ogv", larger);
    ASSERT_TRUE(mNode->LoadMovie("movies/small.ogv"));
    // Shares the renderer, and with it the texture names, with the fixture's node, whose 32 x 24
    // planes are already in place.
    VideoNode other(nullptr, HashedString("video"), &mRenderer, &mSound);
    EXPECT_FALSE(other.LoadMovie("movies/large.ogv"));
    EXPECT_EQ(mLog.Count("Movie 'movies/large.ogv': no textures of 64 x 48 for its pictures"), 1u);
    EXPECT_EQ(other.GetState(), VideoState_Stopped);

    mNode->SetSize(32.0f, 24.0f);
    Draw();
    // The refused node is drawn as well: it must add nothing to the single draw expected below.
    Draw(other);
    Frame();
    EXPECT_EQ(Draws().size(), 1u) << "the first movie still draws";
}

TEST_F(VideoNodeTest, NothingIsDrawnOutsideThePrimaryPass)
{
    WriteMovie("movies/a.ogv", Movie(4, 30, 0));
    ASSERT_TRUE(mNode->LoadMovie("movies/a.ogv"));
    // With a size and a loaded picture the node would draw in the normal pass even without
    // PlayMovie, so an empty frame here is due to the pass.
    mNode->SetSize(32.0f, 24.0f);
    for (RenderPassType pass : {RenderPassType_Shadow, RenderPassType_Rim, RenderPassType_Silhouette})
    {
        mRenderer.SetCurrentPassType(pass);
        Draw();
    }
    mRenderer.SetCurrentPassType(RenderPassType_Normal);
    Frame();
    EXPECT_TRUE(Draws().empty());
}

TEST_F(VideoNodeTest, TheQuadFitsThePictureIntoTheBoxAndTheAnchorsPutItsEdgesOnTheOrigin)
{
    // No movie is needed, as FitQuad is handed the picture size. For 1280 x 720 a box 100 wide
    // gives a height of 100 * 9 / 16 = 56.25, and a box of 400 x 100 gives a width of 100 * 16 / 9
    // = 177.78. Anchor 1 moves the quad right or down by half its size, 2 the other way, and 3
    // centres it like 0.
    const struct
    {
        float box[2];
        int32_t anchors[2]; // horizontal, vertical
        float size[2];
        float offset[2];
    } cases[] = {
        {{100, 100}, {0, 0}, {100, 56.25f}, {0, 0}},         {{100, 200}, {0, 0}, {100, 56.25f}, {0, 0}},
        {{400, 100}, {0, 0}, {177.777f, 100}, {0, 0}},       {{100, 100}, {1, 1}, {100, 56.25f}, {50, -28.125f}},
        {{100, 100}, {2, 2}, {100, 56.25f}, {-50, 28.125f}}, {{100, 100}, {3, 3}, {100, 56.25f}, {0, 0}},
    };
    for (const auto& c : cases)
    {
        mNode->SetSize(c.box[0], c.box[1]);
        mNode->SetHAnchor(c.anchors[0]);
        mNode->SetVAnchor(c.anchors[1]);
        float size[2];
        float offset[2];
        mNode->FitQuad(1280, 720, size, offset);
        const std::string label = std::to_string(c.box[0]) + " x " + std::to_string(c.box[1]) + ", anchors " +
                                  std::to_string(c.anchors[0]) + "/" + std::to_string(c.anchors[1]);
        EXPECT_NEAR(size[0], c.size[0], 0.01f) << label;
        EXPECT_NEAR(size[1], c.size[1], 0.01f) << label;
        EXPECT_NEAR(offset[0], c.offset[0], 0.01f) << label;
        EXPECT_NEAR(offset[1], c.offset[1], 0.01f) << label;
    }
    // Left and top edges on the origin with anchors 1.
    mNode->SetHAnchor(1);
    mNode->SetVAnchor(1);
    float size[2];
    float offset[2];
    mNode->FitQuad(1280, 720, size, offset);
    // The offset is the quad's centre and y points up, so the left edge is offset minus half the
    // width and the top edge offset plus half the height.
    EXPECT_FLOAT_EQ(offset[0] - size[0] / 2, 0.0f);
    EXPECT_FLOAT_EQ(offset[1] + size[1] / 2, 0.0f);
}

TEST_F(VideoNodeTest, BlendSettingsAreLimitedAndTheBlendTextureMustBeLoaded)
{
    mNode->SetBlendFactorAndThreshold(1.5f, -0.2f);
    EXPECT_EQ(mNode->GetBlendFactor(), 1.0f);
    EXPECT_EQ(mNode->GetBlendThreshold(), 0.0f);
    // NaN fails every comparison and could slip through a plain range check; the node has to turn
    // it into 0.
    mNode->SetBlendFactorAndThreshold(std::nanf(""), 0.3f);
    EXPECT_EQ(mNode->GetBlendFactor(), 0.0f);

    // The name is looked up among the loaded textures only, so it fails here and works once the
    // test has added a texture under it.
    EXPECT_FALSE(mNode->SetBlendTexture("images/wipe.tex"));
    EXPECT_EQ(mNode->GetBlendTexture(), INVALID_RESOURCE_HANDLE);
    const uint8_t pixels[16] = {};
    TextureManager& textures = *mRenderer.GetTextureManager();
    const ResourceHandle wipe =
        textures.AddFromMemory("images/wipe.tex", 4, 4, 1, false, TextureFormat::R8, TextureUsage::Default, pixels, 16);
    ASSERT_NE(wipe, INVALID_RESOURCE_HANDLE);
    EXPECT_TRUE(mNode->SetBlendTexture("images/wipe.tex"));
    EXPECT_EQ(mNode->GetBlendTexture(), wipe);
    // Drops the test's own reference, leaving the node's as the one that keeps the texture alive.
    textures.Release(wipe);
    EXPECT_EQ(textures.FindHandle("images/wipe.tex"), wipe) << "the node holds it";
    // A failed lookup still clears the previous mask, unlike an image node refusing a texture
    // handle, which keeps what it had.
    EXPECT_FALSE(mNode->SetBlendTexture("images/none.tex"));
    EXPECT_EQ(textures.FindHandle("images/wipe.tex"), INVALID_RESOURCE_HANDLE) << "and gives it back";
}

} // namespace
