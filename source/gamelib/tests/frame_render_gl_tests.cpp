// The game's whole frame drawn for real: on the OpenGL back end under SDL's offscreen driver the world pass
// draws the sky gradient into the primary target, which post-processing puts on the back buffer; the frame read
// back shows the gradient's colours where its keys placed them, a map's clear colour behind the world, a map's
// ground in its colour with the shadow pass on, a character brighter where a light shines on it, the scripts'
// interface entities where their anchors place them, and the scripts picking the entity drawn under a pixel.

#include "game_test_support.h"

#include "animlib/anim_manager.h"
#include "animlib/fast_anims.h"
#include "gamelib/game_renderer.h"
#include "gamelib/light_buffer.h"
#include "gamelib/map_renderer.h"
#include "gamelib/post_processor.h"
#include "platform/gfx/gl_window_stand_in.h"
#include "renderlib/render_state.h"
#include "renderlib/render_target_manager.h"
#include "renderlib/tests/gl_renderer_fixture.h"
#include "renderlib/texture.h"
#include "renderlib/texture_manager.h"
#include "support/anim_fixtures.h"
#include "support/texture_files.h"
#include "systemlib/file_manager.h"
#include "zarn/engine.h"
#include "zarn/render_targets.h"
#include "zarn/system_event.h"
#include "zarn/views.h"
#include "zarn/window_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace gametest
{
namespace
{

constexpr uint16_t kWidth = 64;
constexpr uint16_t kHeight = 64;

// A text "HP" in a 28 x 18 region centred 14 right of and 9 below the window's top-left corner.
constexpr const char* kCornerLabel =
    "corner = TheSim:CreateEntity() corner_t = corner:AddUITransform() corner_t:SetHAnchor(1) "
    "corner_t:SetVAnchor(1) corner_t:SetPosition(14, -9) "
    "label = TheSim:CreateEntity() label:SetParent(corner) label:AddUITransform() "
    "text = label:AddTextWidget() text:SetFont('default') text:SetFontSize(16) "
    "text:SetRegionSize(28, 18) text:SetString('HP')";

// The square character of LoadSquareAnim seen from straight above under a quarter ambient light, about a third
// of the view, in front of a light blue sky given by the scene's clear, graded and with bloom switched on.
constexpr const char* kSquareUnderABlueSky =
    "options = TheSim:CreateEntity():AddGraphicsOptions() options:SetBloomEnabled(true) "
    "TheSim:SetSkyGradient({{0, 0.45, 0.62, 0.8}, {1, 0.45, 0.62, 0.8}}) TheSim:SetAmbientColor(0.25, 0.25, 0.25) "
    "TheSim:SetCameraFOV(60) TheSim:SetCameraPos(0, 12, 0) TheSim:SetCameraDir(0, -1, 0) TheSim:SetCameraUp(0, 0, 1) "
    "hero = TheSim:CreateEntity() hero:AddTransform() a = hero:AddAnimState() a:SetBank('square') "
    "a:SetBuild('square') a:SetScale(30, 30) a:PlayAnimation('idle', true)";

class FrameRenderGlTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        mGl.Start("frame test", kWidth, kHeight, &mCallback);
        if (IsSkipped() || HasFatalFailure())
            return;
        // The window's size as the start-up records it: the world's viewport is centred in it.
        zarninternal::WindowState& window = zarninternal::GetWindowState();
        window.windowed.width = kWidth;
        window.windowed.height = kHeight;
        WriteGameEffects();
        WriteCompiledShaders("glsl");
        StartGame();
        // The game's buffers take the window's size, as they do when the window is resized.
        mGame->GetSystemEventDispatcher()->Dispatch(SizeSystemEvent(kWidth, kHeight));
    }

    void TearDown() override
    {
        DestroyGame();
        mGl.Stop();
        zarninternal::GetWindowState() = zarninternal::WindowState{};
        GameTest::TearDown();
    }

    // B, G, R, A of the captured pixel at row y (from the top) and column x.
    std::vector<int> Pixel(uint32_t x, uint32_t y) const
    {
        const uint8_t* p = mCallback.At(x, y);
        return {p[0], p[1], p[2], p[3]};
    }

    // Frames until one is captured (the back buffer, or the frame buffer given; none when capture is false);
    // the game's own frame step draws each.
    void DrawFrames(int count, bgfx::FrameBufferHandle captured = BGFX_INVALID_HANDLE, bool capture = true)
    {
        for (int frame = 0; frame < count; ++frame)
        {
            // The back buffer's rectangle, which the event pump sets before every step of the game.
            zarn::SetViewRect(0, 0, kWidth, kHeight);
            ASSERT_TRUE(Frame());
            if (frame == count - 1 && capture)
                bgfx::requestScreenShot(captured, "frame");
            zarninternal::Frame();
        }
    }

    // The frame buffer of a render target of the game's, or an invalid handle.
    bgfx::FrameBufferHandle FrameBufferOf(ResourceHandle target)
    {
        const RenderTarget* found = mGame->GetRenderer()->GetRenderTargetManager()->GetResource(target);
        const zarninternal::RenderTarget* engine =
            found != nullptr ? zarninternal::FindRenderTarget(uint32_t(found->GetEngineId())) : nullptr;
        return engine != nullptr ? engine->GetBGFXHandle() : bgfx::FrameBufferHandle BGFX_INVALID_HANDLE;
    }

    // A colour cube of 32 slices that grades each channel by a curve of its own.
    ResourceHandle AddGradingCube(const char* name)
    {
        std::vector<uint8_t> pixels(size_t(PostProcessor::kColorCubeWidth) * PostProcessor::kColorCubeHeight * 4);
        for (int32_t y = 0; y < PostProcessor::kColorCubeHeight; ++y)
            for (int32_t x = 0; x < PostProcessor::kColorCubeWidth; ++x)
            {
                uint8_t* pixel = &pixels[(size_t(y) * PostProcessor::kColorCubeWidth + size_t(x)) * 4];
                pixel[0] = uint8_t((x % 32) * (x % 32) * 255 / (31 * 31));
                pixel[1] = uint8_t(255 - y * 255 / 31);
                pixel[2] = uint8_t((x / 32) * 200 / 31 + 30);
                pixel[3] = 255;
            }
        return mGame->GetRenderer()->GetTextureManager()->AddFromMemory(
            name, PostProcessor::kColorCubeWidth, PostProcessor::kColorCubeHeight, 1, false, TextureFormat::RGBA8,
            TextureUsage::Default, pixels.data(), int32_t(pixels.size()));
    }

    // The white square symbol "square" of a build and bank of that name; the file's handle.
    ResourceHandle LoadSquareAnim()
    {
        const zarntest::BuildFixture build =
            zarntest::MakeSquareBuildFixture("square", "square.tex", HashString("square"), 12.0f);
        const zarntest::AnimFixture anim = zarntest::MakeSquareAnimFixture(HashString("square"), HashString("square"));
        zarntest::DdsLayout white = zarntest::BlockLayout(8, 8, 4, 98);
        for (int block = 0; block < 7; ++block)
            white.payload += zarntest::SolidBc7Block(255, 255, 255, 255);
        mRoot.Write("data/anim/square/build.bin", zarntest::WriteBuildFixture(build));
        mRoot.Write("data/anim/square/anim.bin", zarntest::WriteAnimFixture(anim));
        mRoot.Write("data/anim/square/square.tex", zarntest::QtexContainer(3, 8, 8, zarntest::DdsFile(white)));
        return mGame->GetAnimManager()->Load("anim/square", true, false);
    }

    // The scene of kSquareUnderABlueSky and the Lua given after it, graded through a cube of AddGradingCube.
    void StartSquareUnderABlueSky(const std::string& more)
    {
        mSquareFile = LoadSquareAnim();
        mGradingCube = AddGradingCube("images/grading_cube.tex");
        ASSERT_NE(mSquareFile, INVALID_RESOURCE_HANDLE);
        ASSERT_NE(mGradingCube, INVALID_RESOURCE_HANDLE);
        ASSERT_EQ(Run(std::string(kSquareUnderABlueSky) + " " + more), "");
        mGame->GetPostProcessor()->SetColorCubePair(0, mGradingCube, mGradingCube);
    }

    void EndSquareUnderABlueSky()
    {
        mGame->GetPostProcessor()->SetColorCubePair(0, INVALID_RESOURCE_HANDLE, INVALID_RESOURCE_HANDLE);
        mGame->GetRenderer()->GetTextureManager()->Release(mGradingCube);
        mGame->GetAnimManager()->Release(mSquareFile);
    }

    // Two frames without post-processing, so that the captured pixels are the ones the frame drew; the capture
    // must be of the whole back buffer.
    void DrawWithoutPostProcessing()
    {
        mGame->GetPostProcessor()->SetPostProcessingEnabled(false);
        DrawFrames(2);
        ASSERT_EQ(mCallback.mWidth, kWidth);
        ASSERT_EQ(mCallback.mHeight, kHeight);
    }

    // A ground layer's files: its atlas "levels/mask.xml" of one element over a white "levels/mask.tex", and a
    // "levels/noise.tex" of one pixel in the colour (R, G, B bytes) the ground draws in.
    void AddGroundLayerFiles(const uint8_t (&noisePixel)[4])
    {
        mRoot.Write("data/levels/mask.xml", "<Atlas><Texture filename='mask.tex'/><Elements>"
                                            "<Element name='1' u1='0' v1='0' u2='1' v2='1'/></Elements></Atlas>");
        mGroundAtlas = mGame->GetFileManager()->Load("levels/mask.xml", true, false);
        ASSERT_NE(mGroundAtlas, INVALID_RESOURCE_HANDLE);
        mGroundMask = AddWhiteTexture("levels/mask.tex");
        mGroundNoise = mGame->GetRenderer()->GetTextureManager()->AddFromMemory(
            "levels/noise.tex", 1, 1, 1, false, TextureFormat::RGBA8, TextureUsage::Default, noisePixel, 4);
        ASSERT_NE(mGroundMask, INVALID_RESOURCE_HANDLE);
        ASSERT_NE(mGroundNoise, INVALID_RESOURCE_HANDLE);
    }

    // A sky gradient of the keys (Lua), a 2 x 2 map's ground of the layer's files seen from straight above
    // filling the frame's middle, and the corner label over it; the scripts' error, empty when none.
    std::string RunGroundUnderSky(const std::string& skyKeys)
    {
        return Run("TheSim:SetSkyGradient(" + skyKeys +
                   ") "
                   "lm = TheSim:CreateEntity():AddMapLayerManager() "
                   "h = lm:CreateRenderLayer(1, 'levels/mask.xml', 'levels/mask.tex', 'levels/noise.tex') "
                   "e = TheSim:CreateEntity() e:AddTransform() map = e:AddMap() map:SetSize(2, 2) map:Fill(1) "
                   "map:AddRenderLayer(h) map:Finalize(false) "
                   "TheSim:SetCameraFOV(60) TheSim:SetCameraPos(0, 12, 0) TheSim:SetCameraDir(0, -1, 0) "
                   "TheSim:SetCameraUp(0, 0, 1) " +
                   std::string(kCornerLabel));
    }

    void ReleaseGroundLayerFiles()
    {
        TextureManager* textures = mGame->GetRenderer()->GetTextureManager();
        textures->Release(mGroundNoise);
        textures->Release(mGroundMask);
        mGame->GetFileManager()->Release(mGroundAtlas);
    }

    renderertest::CaptureCallback mCallback;
    renderertest::OffscreenGraphics mGl;
    ResourceHandle mGroundAtlas = INVALID_RESOURCE_HANDLE;
    ResourceHandle mGroundMask = INVALID_RESOURCE_HANDLE;
    ResourceHandle mGroundNoise = INVALID_RESOURCE_HANDLE;
    ResourceHandle mSquareFile = INVALID_RESOURCE_HANDLE;
    ResourceHandle mGradingCube = INVALID_RESOURCE_HANDLE;
};

TEST_F(FrameRenderGlTest, ARedOverBlueSkyReadsRedAtTheTopAndBlueAtTheBottomWithPostProcessingOff)
{
    ASSERT_EQ(mGame->GetRenderer()->GetBackBufferWidth(), kWidth);
    ASSERT_EQ(Run("TheSim:SetSkyGradient({{0, 1, 0, 0}, {1, 0, 0, 1}})"), "");
    ASSERT_NO_FATAL_FAILURE(DrawWithoutPostProcessing());
    const std::vector<int> top = Pixel(kWidth / 2, 1);
    const std::vector<int> bottom = Pixel(kWidth / 2, kHeight - 2);
    const std::vector<int> middle = Pixel(kWidth / 2, kHeight / 2);
    EXPECT_GT(top[2], 230) << "red at the top";
    EXPECT_LT(top[0], 25);
    EXPECT_GT(bottom[0], 230) << "blue at the bottom";
    EXPECT_LT(bottom[2], 25);
    // Between the keys the two blend.
    EXPECT_GT(middle[0], 80);
    EXPECT_GT(middle[2], 80);
    EXPECT_FALSE(mGame->IsQuitRequestedByAbort());
}

// The same frame with post-processing on but no colour cube set: the image still reaches the screen.
TEST_F(FrameRenderGlTest, WithoutColourCubesTheSceneStillReachesTheScreen)
{
    ASSERT_EQ(Run("TheSim:SetSkyGradient({{0, 0, 1, 0}, {1, 0, 1, 0}})"), "");
    DrawFrames(2);
    ASSERT_EQ(mCallback.mWidth, kWidth);
    const std::vector<int> centre = Pixel(kWidth / 2, kHeight / 2);
    EXPECT_GT(centre[1], 230) << "green";
    EXPECT_LT(centre[0] + centre[2], 40);
}

// A sky of one colour is given by the scene's clear instead of its draw; a key at the very bottom in another
// colour makes the gradient drawn again while adding only a band of no height. Both frames must be the same
// bytes, with post-processing off and on.
TEST_F(FrameRenderGlTest, ASkyOfOneColourClearedLeavesTheBytesItsGradientDraws)
{
    const char* const cleared = "TheSim:SetSkyGradient({{0, 0.45, 0.62, 0.8}, {1, 0.45, 0.62, 0.8}})";
    const char* const drawn = "TheSim:SetSkyGradient({{0, 0.45, 0.62, 0.8}, {1, 0.45, 0.62, 0.8}, {1, 1, 0, 0}})";
    for (const bool postProcessing : {false, true})
    {
        std::vector<uint8_t> frames[2];
        for (int i = 0; i < 2; ++i)
        {
            ASSERT_EQ(Run(i == 0 ? cleared : drawn), "");
            mGame->GetPostProcessor()->SetPostProcessingEnabled(postProcessing);
            ASSERT_NO_FATAL_FAILURE(DrawFrames(2));
            ASSERT_EQ(mCallback.mWidth, kWidth);
            frames[i] = mCallback.mPixels;
        }
        const std::vector<int> centre = Pixel(kWidth / 2, kHeight / 2);
        EXPECT_EQ(centre, (std::vector<int>{204, 158, 114, 255})) << "the sky's colour, post-processing "
                                                                   << postProcessing;
        EXPECT_TRUE(frames[0] == frames[1]) << "post-processing " << postProcessing;
    }
}

// Without grading, the world's image reaches the back buffer by a copy in place of a full-screen draw: the frame
// (a ground under a sky gradient, the interface's text over it) must be the same bytes either way, with
// post-processing off and on, and the copy must have replaced exactly that one draw.
TEST_F(FrameRenderGlTest, TheWorldCopiedToTheScreenLeavesTheBytesItsDrawLeaves)
{
    ASSERT_NO_FATAL_FAILURE(AddGroundLayerFiles({30, 170, 90, 255}));
    ASSERT_EQ(RunGroundUnderSky("{{0, 0.9, 0.2, 0.1}, {1, 0.1, 0.3, 0.9}}"), "");
    PostProcessor* post = mGame->GetPostProcessor();
    for (const bool postProcessing : {false, true})
    {
        std::vector<uint8_t> frames[2];
        uint32_t draws[2] = {0, 0};
        for (const bool copied : {false, true})
        {
            post->SetPostProcessingEnabled(postProcessing);
            post->SetCopyAllowed(copied);
            ASSERT_NO_FATAL_FAILURE(DrawFrames(2));
            ASSERT_EQ(mCallback.mWidth, kWidth);
            frames[copied ? 1 : 0] = mCallback.mPixels;
            draws[copied ? 1 : 0] = bgfx::getStats()->numDraw;
        }
        EXPECT_EQ(draws[1] + 1, draws[0]) << "post-processing " << postProcessing;
        EXPECT_TRUE(frames[0] == frames[1]) << "post-processing " << postProcessing;
        // The frame is not one colour: the sky's two ends, the ground and the text all reach it.
        EXPECT_NE(Pixel(kWidth / 2, 1), Pixel(kWidth / 2, kHeight - 2)) << "post-processing " << postProcessing;
    }
    post->SetCopyAllowed(true);
    ReleaseGroundLayerFiles();
}

// The bloom chain, the screen blur and the composite over an image and a second colour buffer of noise, captured
// target by target with the blurs' same-size taps read by the point filter and by the bilinear one: every bloom
// level, every intermediate blur the point filter reads, the screen blur at whole strengths and the composite on
// screen must be the same bytes either way.
TEST_F(FrameRenderGlTest, TheBlursLeaveTheSameBytesUnderThePointFilterAsUnderTheBilinearOne)
{
    GameRenderer* renderer = mGame->GetRenderer();
    TextureManager* textures = renderer->GetTextureManager();
    PostProcessor* post = mGame->GetPostProcessor();
    ASSERT_TRUE(post->IsBloomEnabled());
    // One frame of the game gives the second colour buffer its GPU side; it is attached to the world's target only
    // while something reads it, which here only the chain run by hand below does.
    mGame->SetSecondaryBufferAlwaysDrawn(true);
    ASSERT_NO_FATAL_FAILURE(DrawFrames(1));
    uint32_t state = 0x2545F491u;
    const auto noise = [&state](size_t bytes) {
        std::vector<uint8_t> values(bytes);
        for (uint8_t& value : values)
        {
            state = state * 1664525u + 1013904223u;
            value = uint8_t(state >> 24);
        }
        return values;
    };
    const std::vector<uint8_t> imagePixels = noise(size_t(kWidth) * kHeight * 4);
    const ResourceHandle image = textures->AddFromMemory("images/noise_image.tex", kWidth, kHeight, 1, false,
                                                         TextureFormat::RGBA8, TextureUsage::Default,
                                                         imagePixels.data(), int32_t(imagePixels.size()));
    const ResourceHandle cube = AddGradingCube("images/noise_cube.tex");
    Texture* secondary = textures->GetTexture(textures->FindHandle(PostProcessor::kSecondaryBufferName));
    ASSERT_NE(image, INVALID_RESOURCE_HANDLE);
    ASSERT_NE(cube, INVALID_RESOURCE_HANDLE);
    ASSERT_NE(secondary, nullptr);
    ASSERT_EQ(secondary->GetWidth(), kWidth);
    const std::vector<uint8_t> glow = noise(size_t(kWidth) * kHeight * 4);
    post->SetColorCubePair(0, cube, cube);
    post->SetBloomScale(2.0f);

    // The chain alone in a frame of its own, after the game's frame has cleared the second buffer; the capture of
    // the named target, or of the back buffer.
    const auto capture = [&](const char* targetName, bool pointTaps) {
        post->SetPointTapsAllowed(pointTaps);
        // The noise reaches the bloom's source outside the world's passes.
        post->SetBloomSourceDrawn(true);
        renderer->BeginFrame();
        secondary->Update(0, 0, kWidth, kHeight, 0, 0, glow.data(), int32_t(glow.size()), kWidth * 4);
        renderer->SetViewport(0, 0, kWidth, kHeight);
        zarn::SetViewRect(0, 0, kWidth, kHeight);
        renderer->SetColorWrite(true);
        renderer->SetCullMode(CullMode_None);
        // The stage the game's frame draws its world and post-processing in.
        renderer->PushStage(5);
        post->Apply(image);
        renderer->PopStage();
        bgfx::FrameBufferHandle handle = BGFX_INVALID_HANDLE;
        if (targetName != nullptr)
        {
            handle = FrameBufferOf(renderer->GetRenderTargetManager()->FindHandle(targetName));
            EXPECT_TRUE(bgfx::isValid(handle)) << targetName;
        }
        mCallback.mPixels.clear();
        bgfx::requestScreenShot(handle, "bloom");
        renderer->EndFrame();
        zarninternal::Frame();
        return mCallback.mPixels;
    };
    // A screen blur strength of 0 leaves the screen blur off; one of 1.5 puts its taps between texels.
    struct Case
    {
        const char* target;
        uint32_t width;
        uint32_t height;
        float screenBlur;
    };
    for (const Case& c : {Case{"BloomRT_0", 960, 540, 0.0f}, Case{"BloomBlurRT_1", 480, 270, 0.0f},
                          Case{"BloomRT_1", 480, 270, 0.0f}, Case{"BloomBlurRT_2", 240, 135, 0.0f},
                          Case{"BloomRT_2", 240, 135, 0.0f}, Case{"BloomBlurRT_3", 120, 67, 0.0f},
                          Case{"BloomRT_3", 120, 67, 0.0f}, Case{nullptr, kWidth, kHeight, 0.0f},
                          Case{"BlurTarget", kWidth / 2, kHeight / 2, 1.0f},
                          Case{"BlurTarget", kWidth / 2, kHeight / 2, 3.0f},
                          Case{"BlurTarget", kWidth / 2, kHeight / 2, 1.5f},
                          Case{nullptr, kWidth, kHeight, 2.0f}})
    {
        SCOPED_TRACE(std::string(c.target != nullptr ? c.target : "the back buffer") + ", screen blur " +
                     std::to_string(c.screenBlur));
        post->SetBlurMode(c.screenBlur != 0.0f ? PostProcessor::BlurMode_Screen : PostProcessor::BlurMode_None);
        post->SetBlurStrength(c.screenBlur);
        const std::vector<uint8_t> bilinear = capture(c.target, false);
        ASSERT_EQ(mCallback.mWidth, c.width);
        ASSERT_EQ(mCallback.mHeight, c.height);
        const std::vector<uint8_t> point = capture(c.target, true);
        ASSERT_EQ(point.size(), size_t(c.width) * c.height * 4);
        EXPECT_TRUE(point == bilinear);
        // The noise reaches every target: what is compared is not one colour.
        EXPECT_NE(std::count(point.begin(), point.end(), point[0]), std::ptrdiff_t(point.size()));
    }
    post->SetBlurMode(PostProcessor::BlurMode_None);
    post->SetBlurStrength(1.0f);
    post->SetPointTapsAllowed(true);
    post->SetColorCubePair(0, INVALID_RESOURCE_HANDLE, INVALID_RESOURCE_HANDLE);
    textures->Release(cube);
    textures->Release(image);
}

// The world's image comes back to the back buffer under whatever depth test the world's drawing left on, in a
// view whose depth holds its clear to the far plane. The copy's quad lies at depth 0: under a test that keeps the
// nearer the copy stands in for the draw, byte for byte; under one that keeps the farther the draw stays, and
// so does it once anything was drawn into the view.
TEST_F(FrameRenderGlTest, TheWorldsImageCopiedUnderTheWorldsDepthTestLeavesTheBytesItsDrawLeaves)
{
    ASSERT_EQ(Run("TheSim:SetSkyGradient({{0, 0.9, 0.2, 0.1}, {1, 0.1, 0.3, 0.9}})"), "");
    ASSERT_NO_FATAL_FAILURE(DrawFrames(1));
    GameRenderer* renderer = mGame->GetRenderer();
    PostProcessor* post = mGame->GetPostProcessor();
    post->SetPostProcessingEnabled(false);
    const ResourceHandle image = renderer->GetTextureManager()->FindHandle("mPrimaryRenderBuffer");
    ASSERT_NE(image, INVALID_RESOURCE_HANDLE);
    const struct
    {
        int32_t mFunction;
        bool mDrawnBefore;
        bool mCopies;
    } cases[] = {{TestFunction_Off, false, true},      {TestFunction_Always, false, true},
                 {TestFunction_Less, false, true},     {TestFunction_LessEqual, false, true},
                 {TestFunction_NotEqual, false, true}, {TestFunction_Greater, false, false},
                 {TestFunction_Equal, false, false},   {TestFunction_Less, true, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "depth test " << c.mFunction << (c.mDrawnBefore ? ", drawn before" : ""));
        std::vector<uint8_t> frames[2];
        uint32_t draws[2] = {0, 0};
        for (const bool copied : {false, true})
        {
            post->SetCopyAllowed(copied);
            zarn::SetViewRect(0, 0, kWidth, kHeight);
            ASSERT_TRUE(renderer->BeginFrame());
            // Reopened and left as the world left it; popping it opens the back buffer's view, cleared.
            renderer->PushRenderTarget(mGame->GetPrimaryRenderTarget(), RenderTargetClear_None);
            renderer->PopRenderTarget();
            renderer->SetBlendMode(BlendMode_None);
            renderer->SetColorWrite(true);
            renderer->SetStencilEnabled(false);
            renderer->SetDepthWrite(false);
            renderer->SetDepthFunc(TestFunction_Off);
            if (c.mDrawnBefore)
                post->Apply(image);
            renderer->SetDepthFunc(c.mFunction);
            post->Apply(image);
            bgfx::requestScreenShot(BGFX_INVALID_HANDLE, "frame");
            renderer->EndFrame();
            zarninternal::Frame();
            ASSERT_EQ(mCallback.mWidth, kWidth);
            frames[copied ? 1 : 0] = mCallback.mPixels;
            draws[copied ? 1 : 0] = bgfx::getStats()->numDraw;
        }
        // The draw before, at no depth test, is copied too.
        EXPECT_EQ(draws[1] + (c.mCopies ? 1 : 0) + (c.mDrawnBefore ? 1 : 0), draws[0]);
        EXPECT_TRUE(frames[0] == frames[1]);
        if (c.mCopies || c.mDrawnBefore)
            EXPECT_NE(Pixel(kWidth / 2, 1), Pixel(kWidth / 2, kHeight - 2)) << "the sky's two ends";
    }
    renderer->SetDepthFunc(TestFunction_Off);
    post->SetCopyAllowed(true);
}

// While nothing reads the world's second colour buffer (the bloom of a graded image alone does) the world is
// drawn without it: the frame must be the same bytes as with it, with post-processing off and on, and the
// primary target must take the buffer back as soon as the bloom of a graded image reads it.
TEST_F(FrameRenderGlTest, TheWorldDrawnWithoutTheBloomsBufferLeavesTheBytesItLeavesWithIt)
{
    ASSERT_NO_FATAL_FAILURE(AddGroundLayerFiles({60, 140, 210, 255}));
    ASSERT_EQ(RunGroundUnderSky("{{0, 0.2, 0.7, 0.4}, {1, 0.8, 0.1, 0.3}}"), "");
    PostProcessor* post = mGame->GetPostProcessor();
    const auto secondAttachment = [&] {
        const RenderTarget* target =
            mGame->GetRenderer()->GetRenderTargetManager()->GetResource(mGame->GetPrimaryRenderTarget());
        return target != nullptr ? target->GetTexture(1) : INVALID_RESOURCE_HANDLE;
    };
    const ResourceHandle secondary =
        mGame->GetRenderer()->GetTextureManager()->FindHandle(PostProcessor::kSecondaryBufferName);
    ASSERT_NE(secondary, INVALID_RESOURCE_HANDLE);
    for (const bool postProcessing : {false, true})
    {
        std::vector<uint8_t> frames[2];
        for (const bool alwaysDrawn : {true, false})
        {
            post->SetPostProcessingEnabled(postProcessing);
            mGame->SetSecondaryBufferAlwaysDrawn(alwaysDrawn);
            ASSERT_NO_FATAL_FAILURE(DrawFrames(2));
            ASSERT_EQ(mCallback.mWidth, kWidth);
            frames[alwaysDrawn ? 0 : 1] = mCallback.mPixels;
            EXPECT_EQ(secondAttachment() == secondary, alwaysDrawn) << "post-processing " << postProcessing;
        }
        EXPECT_TRUE(frames[0] == frames[1]) << "post-processing " << postProcessing;
        EXPECT_NE(Pixel(kWidth / 2, 1), Pixel(kWidth / 2, kHeight - 2)) << "post-processing " << postProcessing;
    }
    // Grading with bloom reads it.
    post->SetPostProcessingEnabled(true);
    post->SetColorCubePair(0, mGroundNoise, mGroundNoise);
    mGame->GetSystemEventDispatcher()->Dispatch(BoolSystemEvent(SystemEvent_BloomChanged, true));
    ASSERT_TRUE(post->ReadsSecondaryBuffer());
    ASSERT_NO_FATAL_FAILURE(DrawFrames(1));
    EXPECT_EQ(secondAttachment(), secondary) << "graded with bloom";
    post->SetColorCubePair(0, INVALID_RESOURCE_HANDLE, INVALID_RESOURCE_HANDLE);
    ASSERT_NO_FATAL_FAILURE(DrawFrames(1));
    EXPECT_NE(secondAttachment(), secondary) << "no longer graded";
    ReleaseGroundLayerFiles();
}

// What the player sees of the whole frame is the same whether the world is drawn straight into the window or
// copied there through the back buffer; a graded frame reads the world's second buffer and composites it into the
// back buffer, which alone is drawn straight into the window.
TEST_F(FrameRenderGlTest, TheWorldDrawnStraightIntoTheWindowLeavesTheBytesTheCopiesLeave)
{
    ASSERT_NO_FATAL_FAILURE(AddGroundLayerFiles({60, 140, 210, 255}));
    ASSERT_EQ(RunGroundUnderSky("{{0, 0.2, 0.7, 0.4}, {1, 0.8, 0.1, 0.3}}"), "");
    PostProcessor* post = mGame->GetPostProcessor();
    zarn::gfx::cWindowReadback readback;
    zarn::gfx::SetWindowReadback(&readback);
    struct Case
    {
        const char* name;
        bool postProcessing;
        bool graded;
        bool worldStandsIn;
    };
    for (const Case& c : {Case{"post-processing off", false, false, true}, Case{"ungraded", true, false, true},
                          Case{"graded with bloom", true, true, false}})
    {
        post->SetPostProcessingEnabled(c.postProcessing);
        post->SetColorCubePair(0, c.graded ? mGroundNoise : INVALID_RESOURCE_HANDLE,
                               c.graded ? mGroundNoise : INVALID_RESOURCE_HANDLE);
        mGame->GetSystemEventDispatcher()->Dispatch(BoolSystemEvent(SystemEvent_BloomChanged, c.graded));
        zarn::gfx::cWindowReadback frames[2];
        for (const bool forced : {true, false})
        {
            zarn::gfx::SetWindowCopiesForced(forced);
            ASSERT_NO_FATAL_FAILURE(DrawFrames(3, BGFX_INVALID_HANDLE, false));
            frames[forced ? 0 : 1] = readback;
        }
        zarn::gfx::SetWindowCopiesForced(false);
        EXPECT_FALSE(frames[0].drawnStraight) << c.name;
        EXPECT_TRUE(frames[1].drawnStraight) << c.name;
        EXPECT_EQ(frames[1].frameBufferDrawnStraight, c.worldStandsIn) << c.name;
        ASSERT_EQ(frames[0].width, kWidth) << c.name;
        EXPECT_TRUE(frames[0].bgra == frames[1].bgra) << c.name;
        // The frame drew more than one colour: something worth comparing.
        const std::vector<uint8_t>& bytes = frames[1].bgra;
        bool varied = false;
        for (size_t i = 4; i < bytes.size() && !varied; i += 4)
            varied = std::memcmp(&bytes[i], &bytes[0], 3) != 0;
        EXPECT_TRUE(varied) << c.name;
    }
    zarn::gfx::SetWindowReadback(nullptr);
    ReleaseGroundLayerFiles();
}

// The sample's ground (its mask atlas, noises and two layers, a dirt path through the grass) under a slanted
// camera and a fire's light, drawn by the whole frame: with the tiles of an opaque mask drawn without reading it, the frame is the one
// the masked draws leave, with post-processing off and on, and with the map's own light in the light pass.
TEST_F(FrameRenderGlTest, TheSamplesGroundDrawnWithoutReadingItsOpaqueMaskLeavesTheSameFrame)
{
    const std::filesystem::path levels = std::filesystem::path(ZARN_SOURCE_DIR) / "data" / "levels";
    for (const char* file : {"ground_blob.tex", "ground_blob.xml", "dirt_noise.tex", "grass_noise.tex"})
        mRoot.Write(std::string("data/levels/") + file, zarntest::ReadFile(levels / file));
    TextureManager* textures = mGame->GetRenderer()->GetTextureManager();
    std::vector<ResourceHandle> loaded;
    for (const char* texture : {"levels/ground_blob.tex", "levels/dirt_noise.tex", "levels/grass_noise.tex"})
    {
        loaded.push_back(textures->Load(texture, true, false));
        ASSERT_NE(loaded.back(), INVALID_RESOURCE_HANDLE) << texture;
    }
    const ResourceHandle atlas = mGame->GetFileManager()->Load("levels/ground_blob.xml", true, false);
    ASSERT_NE(atlas, INVALID_RESOURCE_HANDLE);
    ASSERT_EQ(Run("TheSim:SetSkyGradient({}) TheSim:SetAmbientColor(0.92, 0.9, 0.84) "
                  "lm = TheSim:CreateEntity():AddMapLayerManager() lm:SetSampleStyle(0) "
                  "dirt = lm:CreateRenderLayer(2, 'levels/ground_blob.xml', 'levels/ground_blob.tex', "
                  "'levels/dirt_noise.tex') "
                  "grass = lm:CreateRenderLayer(1, 'levels/ground_blob.xml', 'levels/ground_blob.tex', "
                  "'levels/grass_noise.tex') "
                  "e = TheSim:CreateEntity() e:AddTransform() map = e:AddMap() map:SetSize(32, 24) map:Fill(1) "
                  "for x = 0, 31 do local y = math.floor(12 + 3.5 * math.sin(x / 5)) map:SetTile(x, y, 2) "
                  "map:SetTile(x, y + 1, 2) end "
                  "map:AddRenderLayer(dirt) map:AddRenderLayer(grass) map:SetClearColor(0.45, 0.62, 0.8, 1) "
                  "map:Finalize(false) "
                  "TheSim:SetCameraFOV(60) TheSim:SetCameraPos(0, 30, -25) TheSim:SetCameraDir(0, -0.77, 0.64) "
                  "TheSim:SetCameraUp(0, 0.64, 0.77) "
                  "fire = TheSim:CreateEntity() fire_t = fire:AddTransform() fire_t:SetPosition(4, 0, 2) "
                  "l = fire:AddLight() l:SetRadius(9) l:SetFalloff(0.8) l:SetIntensity(0.9) l:SetColor(1, 0.6, 0.3)"),
              "");
    // The scripts may give the light pass the map's own light, which draws the ground's layers too.
    for (const auto& [postProcessing, lightMap] : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}})
    {
        if (lightMap)
            mGame->GetLightBuffer()->EnableLightMapComponent();
        mGame->GetPostProcessor()->SetPostProcessingEnabled(postProcessing);
        std::vector<uint8_t> frames[2];
        for (const bool maskOpaqueDraws : {false, true})
        {
            MapRenderer::SetMaskOpaqueDrawsEnabled(maskOpaqueDraws);
            ASSERT_NO_FATAL_FAILURE(DrawFrames(2));
            ASSERT_EQ(mCallback.mWidth, kWidth);
            frames[maskOpaqueDraws ? 1 : 0] = mCallback.mPixels;
        }
        MapRenderer::SetMaskOpaqueDrawsEnabled(true);
        EXPECT_TRUE(frames[0] == frames[1]) << "post-processing " << postProcessing << ", light map " << lightMap;
        // The ground, not the sky's blue, fills the frame: the green of grass or the brown of dirt leads.
        const std::vector<int> centre = Pixel(kWidth / 2, kHeight / 2);
        EXPECT_GT(std::max(centre[1], centre[2]), centre[0]) << "post-processing " << postProcessing;
    }
    mGame->GetFileManager()->Release(atlas);
    for (ResourceHandle texture : loaded)
        textures->Release(texture);
}

// A map's clear colour is the scene's: under a sky of no keys (the start's default sky covers the whole frame)
// it fills what the world pass leaves on screen.
TEST_F(FrameRenderGlTest, AMapsClearColourFillsTheScreenBehindTheWorld)
{
    ASSERT_EQ(Run("TheSim:SetSkyGradient({}) e = TheSim:CreateEntity() e:AddTransform() map = e:AddMap() "
                  "map:SetSize(4, 4) map:SetClearColor(0, 0.5, 1, 1)"),
              "");
    ASSERT_NO_FATAL_FAILURE(DrawWithoutPostProcessing());
    for (const auto& [x, y] : {std::pair{1u, 1u}, std::pair{32u, 32u}, std::pair{62u, 62u}})
    {
        const std::vector<int> pixel = Pixel(x, y);
        EXPECT_NEAR(pixel[0], 255, 2) << "blue at " << x << ", " << y;
        EXPECT_NEAR(pixel[1], 128, 2) << "green at " << x << ", " << y;
        EXPECT_NEAR(pixel[2], 0, 2) << "red at " << x << ", " << y;
    }
}

// A map's ground seen from straight above, drawn by the whole frame with its shadows on (the game's default):
// the "Shadow" pass leaves the entities' shadow texture opaque black where nothing casts a shadow, and the
// ground draws there in its own colour, the noise's under the mask, around it the map's clear colour.
TEST_F(FrameRenderGlTest, AMapsGroundDrawsInItsColourWithShadowsOn)
{
    ASSERT_TRUE(mGame->GetPostProcessor()->IsShadowsEnabled());
    ASSERT_NO_FATAL_FAILURE(AddGroundLayerFiles({200, 100, 50, 255}));
    // A 2 x 2 map, 8 x 8 world units about the origin, under a camera 12 units up with a 60 degree view: the
    // ground covers the frame's middle third.
    ASSERT_EQ(Run("TheSim:SetSkyGradient({}) "
                  "lm = TheSim:CreateEntity():AddMapLayerManager() "
                  "h = lm:CreateRenderLayer(1, 'levels/mask.xml', 'levels/mask.tex', 'levels/noise.tex') "
                  "e = TheSim:CreateEntity() e:AddTransform() map = e:AddMap() map:SetSize(2, 2) map:Fill(1) "
                  "map:AddRenderLayer(h) map:SetClearColor(0, 0, 1, 1) map:Finalize(false) "
                  "TheSim:SetCameraFOV(60) TheSim:SetCameraPos(0, 12, 0) TheSim:SetCameraDir(0, -1, 0) "
                  "TheSim:SetCameraUp(0, 0, 1)"),
              "");
    DrawFrames(3);
    ASSERT_EQ(mCallback.mWidth, kWidth);
    const std::vector<int> centre = Pixel(kWidth / 2, kHeight / 2);
    EXPECT_NEAR(centre[2], 200, 4) << "red of the ground";
    EXPECT_NEAR(centre[1], 100, 4) << "green of the ground";
    EXPECT_NEAR(centre[0], 50, 4) << "blue of the ground";
    const std::vector<int> corner = Pixel(1, 1);
    EXPECT_NEAR(corner[0], 255, 2) << "the clear colour around the ground";
    EXPECT_NEAR(corner[1] + corner[2], 0, 4);
    ReleaseGroundLayerFiles();
}

// A character in a dim scene, seen from straight above: a white square of one symbol at the origin, drawn by
// the game's frame in the light pass's light. A light on it makes it brighter than the ambient alone, as the
// ground under it is.
TEST_F(FrameRenderGlTest, ALightBrightensACharacterStandingInIt)
{
    const ResourceHandle file = LoadSquareAnim();
    ASSERT_NE(file, INVALID_RESOURCE_HANDLE);

    // A square of about 5 units, a third of the view, under an ambient light of a quarter. Animations draw once
    // the graphics options have chosen their effect.
    ASSERT_EQ(Run("TheSim:CreateEntity():AddGraphicsOptions():SetBloomEnabled(false) "
                  "TheSim:SetSkyGradient({{0, 0, 0, 0}, {1, 0, 0, 0}}) TheSim:SetAmbientColor(0.25, 0.25, 0.25) "
                  "TheSim:SetCameraFOV(60) TheSim:SetCameraPos(0, 12, 0) TheSim:SetCameraDir(0, -1, 0) "
                  "TheSim:SetCameraUp(0, 0, 1) "
                  "hero = TheSim:CreateEntity() hero:AddTransform() a = hero:AddAnimState() a:SetBank('square') "
                  "a:SetBuild('square') a:SetScale(30, 30) a:PlayAnimation('idle', true)"),
              "");
    ASSERT_NO_FATAL_FAILURE(DrawWithoutPostProcessing());
    const std::vector<int> dim = Pixel(kWidth / 2, kHeight / 2);
    EXPECT_NEAR(dim[1], 64, 8) << "the character in the ambient light alone";

    ASSERT_EQ(Run("l = hero:AddLight() l:SetRadius(6) l:SetFalloff(0.8) l:SetIntensity(0.9) l:SetColor(1, 1, 1) "
                  "l:Enable(true)"),
              "");
    ASSERT_NO_FATAL_FAILURE(DrawWithoutPostProcessing());
    const std::vector<int> lit = Pixel(kWidth / 2, kHeight / 2);
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_GT(lit[channel], dim[channel] + 80) << "channel " << channel << " in the light";
    mGame->GetAnimManager()->Release(file);
}

// The draws of the bloom chain: two blurs of the first level, a downsample and two blurs of each other.
constexpr uint32_t kBloomChainDraws = 2 + 3 * (PostProcessor::kBloomLevels - 1);

// Nothing blooms: the bloom's source holds black alone, under a sky that is not black, so the graded frame is
// the same bytes with bloom on as with it off, and the same whether the chain runs over that source or (as it
// does not by default) is left out, with the rim light's composite and without.
TEST_F(FrameRenderGlTest, AFrameWithNothingBloomingIsTheFrameWithoutBloomAndSkipsTheChain)
{
    ASSERT_NO_FATAL_FAILURE(StartSquareUnderABlueSky(""));
    PostProcessor* post = mGame->GetPostProcessor();
    for (const bool rim : {true, false})
    {
        SCOPED_TRACE(rim ? "rim on" : "rim off");
        ASSERT_TRUE(post->SetRimEnabled(rim));
        // The square draws in the rim pass only with its rim light on.
        ASSERT_EQ(Run(std::string("options:SetBloomEnabled(true) a:SetRimEnabled(") + (rim ? "true)" : "false)")), "");
        std::vector<uint8_t> frames[3];
        uint32_t draws[2] = {0, 0};
        for (const bool skipAllowed : {true, false})
        {
            post->SetBlackBloomSkipAllowed(skipAllowed);
            ASSERT_NO_FATAL_FAILURE(DrawFrames(2));
            ASSERT_EQ(mCallback.mWidth, kWidth);
            EXPECT_EQ(post->AddsBloom(), !skipAllowed);
            EXPECT_EQ(post->IsRimEnabled() && post->IsRimBufferDrawn(), rim) << "the composite takes the rim in";
            frames[skipAllowed ? 0 : 1] = mCallback.mPixels;
            draws[skipAllowed ? 0 : 1] = bgfx::getStats()->numDraw;
        }
        post->SetBlackBloomSkipAllowed(true);
        ASSERT_EQ(Run("options:SetBloomEnabled(false)"), "");
        ASSERT_NO_FATAL_FAILURE(DrawFrames(2));
        frames[2] = mCallback.mPixels;
        EXPECT_TRUE(frames[0] == frames[1]) << "the chain left out";
        EXPECT_TRUE(frames[1] == frames[2]) << "bloom off";
        EXPECT_EQ(draws[1], draws[0] + kBloomChainDraws);
        EXPECT_NE(Pixel(kWidth / 2, kHeight / 2), Pixel(1, 1)) << "the square and the sky";
    }

    // The source itself, read through a target of its own: black wherever the sky or the square is.
    ASSERT_EQ(Run("options:SetBloomEnabled(true)"), "");
    ASSERT_NO_FATAL_FAILURE(DrawFrames(1));
    GameRenderer* renderer = mGame->GetRenderer();
    ResourceHandle secondary = renderer->GetTextureManager()->FindHandle(PostProcessor::kSecondaryBufferName);
    const ResourceHandle source = renderer->CreateRenderTarget(&secondary, 1, "BloomSourceReadRT");
    ASSERT_NO_FATAL_FAILURE(DrawFrames(1, FrameBufferOf(source)));
    ASSERT_EQ(mCallback.mWidth, kWidth);
    ASSERT_EQ(mCallback.mPixels.size(), size_t(kWidth) * kHeight * 4);
    size_t lit = 0;
    for (size_t i = 0; i < mCallback.mPixels.size(); i += 4)
        lit += (mCallback.mPixels[i] | mCallback.mPixels[i + 1] | mCallback.mPixels[i + 2]) != 0 ? 1 : 0;
    EXPECT_EQ(lit, 0u) << "pixels of the bloom's source that are not black";
    renderer->GetRenderTargetManager()->Release(source);
    EndSquareUnderABlueSky();
}

// A bloom a script turns on gets the whole chain in that very frame, and its glow changes the picture; once it
// is off again the frame is the bytes it was before, the chain left out again. Each way of turning one on: the
// node's flat bloom colour, its own colours (a bloom alpha of black) and a symbol's flat colour.
TEST_F(FrameRenderGlTest, ABloomTurnedOnRunsTheChainThatFrameAndOffLeavesItOutAgain)
{
    ASSERT_NO_FATAL_FAILURE(StartSquareUnderABlueSky(""));
    PostProcessor* post = mGame->GetPostProcessor();
    ASSERT_NO_FATAL_FAILURE(DrawFrames(2));
    ASSERT_EQ(mCallback.mWidth, kWidth);
    const std::vector<uint8_t> before = mCallback.mPixels;
    const std::vector<int> centreBefore = Pixel(kWidth / 2, kHeight / 2);
    const uint32_t drawsBefore = bgfx::getStats()->numDraw;
    EXPECT_FALSE(post->AddsBloom());
    const struct
    {
        const char* mOn;
        const char* mOff;
    } cases[] = {{"a:SetBloom(0, 1, 0, 1)", "a:SetBloom(0)"},
                 {"a:SetBloom(1)", "a:SetBloom(0)"},
                 {"a:SetSymbolBloom('square', 0, 1, 0, 1)", "a:SetSymbolBloom('square', 0)"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mOn);
        ASSERT_EQ(Run(c.mOn), "");
        ASSERT_NO_FATAL_FAILURE(DrawFrames(1));
        EXPECT_TRUE(post->AddsBloom());
        EXPECT_EQ(bgfx::getStats()->numDraw, drawsBefore + kBloomChainDraws);
        EXPECT_NE(Pixel(kWidth / 2, kHeight / 2), centreBefore) << "the square glows";
        ASSERT_EQ(Run(c.mOff), "");
        ASSERT_NO_FATAL_FAILURE(DrawFrames(1));
        EXPECT_FALSE(post->AddsBloom());
        EXPECT_EQ(bgfx::getStats()->numDraw, drawsBefore);
        EXPECT_TRUE(mCallback.mPixels == before);
    }
    EndSquareUnderABlueSky();
}

// Three overlapping squares, one of them blooming: the symbols drawn with the plain effect until the frame's
// first bloom leave the same picture and the same bloom's source as with the bloom effect throughout, whichever
// of them blooms (so for symbols drawn before the bloom and after it).
TEST_F(FrameRenderGlTest, SymbolsDrawnPlainUntilTheFirstBloomLeaveThePictureAndTheSourceAsTheBloomEffectDoes)
{
    ASSERT_NO_FATAL_FAILURE(
        StartSquareUnderABlueSky("squares = {a} for i, x in ipairs({-1.5, 1.5}) do local e = TheSim:CreateEntity() "
                                 "e:AddTransform():SetPosition(x, 0, x / 2) local s = e:AddAnimState() "
                                 "s:SetBank('square') s:SetBuild('square') s:SetScale(30, 30) "
                                 "s:SetMultColor(0.4 + i * 0.2, 0.5, 0.8 - i * 0.2, 1) s:PlayAnimation('idle', true) "
                                 "squares[i + 1] = s end"));
    PostProcessor* post = mGame->GetPostProcessor();
    FastAnims* batcher = mGame->GetRenderer()->GetFastAnims();
    ASSERT_NE(batcher, nullptr);
    GameRenderer* renderer = mGame->GetRenderer();
    ResourceHandle secondary = renderer->GetTextureManager()->FindHandle(PostProcessor::kSecondaryBufferName);
    const ResourceHandle source = renderer->CreateRenderTarget(&secondary, 1, "BloomSourceReadRT");
    for (int blooming = 1; blooming <= 3; ++blooming)
    {
        SCOPED_TRACE(testing::Message() << "square " << blooming << " blooms");
        ASSERT_EQ(
            Run("for i, s in ipairs(squares) do s:SetBloom(i == " + std::to_string(blooming) + " and 1 or 0) end"), "");
        std::vector<uint8_t> frames[2];
        std::vector<uint8_t> sources[2];
        for (const bool plainFirst : {true, false})
        {
            batcher->SetPlainBeforeBloomAllowed(plainFirst);
            ASSERT_NO_FATAL_FAILURE(DrawFrames(2));
            ASSERT_EQ(mCallback.mWidth, kWidth);
            frames[plainFirst ? 0 : 1] = mCallback.mPixels;
            EXPECT_TRUE(post->AddsBloom());
            ASSERT_NO_FATAL_FAILURE(DrawFrames(1, FrameBufferOf(source)));
            sources[plainFirst ? 0 : 1] = mCallback.mPixels;
        }
        EXPECT_TRUE(frames[0] == frames[1]) << "the picture";
        EXPECT_TRUE(sources[0] == sources[1]) << "the bloom's source";
        EXPECT_NE(std::count(sources[0].begin(), sources[0].end(), uint8_t(0)), std::ptrdiff_t(sources[0].size()))
            << "something blooms";
    }
    batcher->SetPlainBeforeBloomAllowed(true);
    renderer->GetRenderTargetManager()->Release(source);
    EndSquareUnderABlueSky();
}

// Interface entities made by the scripts, drawn by the game's frame where their UITransform anchors put them
// in window pixels (from the bottom-left corner, y up): a red image anchored to the bottom-right corner, and a
// label whose parent is anchored to the top-left corner. With the interface seen from the window's centre
// instead, both would fall outside the window.
TEST_F(FrameRenderGlTest, InterfaceEntitiesShowWhereTheirAnchorsPlaceThem)
{
    TextureManager* textures = mGame->GetRenderer()->GetTextureManager();
    const ResourceHandle texture = AddWhiteTexture("white");
    ASSERT_NE(texture, INVALID_RESOURCE_HANDLE);
    // The badge covers x 44..60 and y 4..20 (rows 44..60 from the top); the label's text is centred on
    // (14, 55), rows about 9 from the top.
    ASSERT_EQ(Run("TheSim:SetSkyGradient({{0, 0, 0, 0}, {1, 0, 0, 0}}) "
                  "badge = TheSim:CreateEntity() badge_t = badge:AddUITransform() badge_t:SetHAnchor(2) "
                  "badge_t:SetVAnchor(2) badge_t:SetPosition(-12, 12) badge_w = badge:AddImageWidget() "
                  "badge_w:SetTexture(0, 'white', 0) badge_w:SetSize(16, 16) badge_w:SetMultColor(1, 0, 0, 1) " +
                  std::string(kCornerLabel)),
              "");
    ASSERT_NO_FATAL_FAILURE(DrawWithoutPostProcessing());

    const struct
    {
        const char* where;
        uint32_t x, row;
        bool red;
    } badge[] = {
        {"the badge's middle", 52, 52, true},
        {"near its top left", 45, 45, true},
        {"near its bottom right", 59, 59, true},
        {"left of it", 41, 52, false},
        {"right of it", 62, 52, false},
        {"above it", 52, 41, false},
        {"below it", 52, 62, false},
    };
    for (const auto& b : badge)
    {
        const std::vector<int> pixel = Pixel(b.x, b.row);
        EXPECT_EQ(pixel[2], b.red ? 255 : 0) << b.where;
        EXPECT_EQ(pixel[0] + pixel[1], 0) << b.where;
    }

    // The label's glyphs are bright in the top-left corner and nowhere in the mirrored top-right one.
    const auto brightIn = [this](uint32_t left, uint32_t right, uint32_t top, uint32_t bottom)
    {
        int bright = 0;
        for (uint32_t row = top; row < bottom; ++row)
            for (uint32_t x = left; x < right; ++x)
            {
                const std::vector<int> pixel = Pixel(x, row);
                bright += pixel[0] > 128 && pixel[1] > 128 && pixel[2] > 128 ? 1 : 0;
            }
        return bright;
    };
    EXPECT_GT(brightIn(0, 28, 0, 20), 10) << "the label in the top-left corner";
    EXPECT_EQ(brightIn(36, 64, 0, 20), 0) << "nothing in the top-right corner";
    EXPECT_EQ(brightIn(0, 64, 24, 40), 0) << "nothing across the middle";
    textures->Release(texture);
}

// What the frame draws at a pixel is what the scripts pick there with that pixel's column and row (counted from
// the top, as their mouse positions are): a red image anchored to the bottom-right corner, a blue one larger
// than the scissor of its parent anchored to the top-left corner, and a green one with no anchor of its own,
// which draws centred on the window's centre.
TEST_F(FrameRenderGlTest, TheScriptsPickTheInterfaceEntityDrawnUnderAPixel)
{
    TextureManager* textures = mGame->GetRenderer()->GetTextureManager();
    const ResourceHandle texture = AddWhiteTexture("white");
    ASSERT_NE(texture, INVALID_RESOURCE_HANDLE);
    // Window pixels, y up: red x 44..60, y 4..20; blue x 4..28, y 36..60, kept to x 8..24, y 40..56; green
    // x 26..38, y 28..36.
    ASSERT_EQ(
        Run("TheSim:SetSkyGradient({{0, 0, 0, 0}, {1, 0, 0, 0}}) "
            "root = TheSim:CreateEntity() root:AddUITransform() TheSim:SetUIRoot(root) "
            "local function image(name, parent, w, h, r, g, b) "
            "  local e = TheSim:CreateEntity() e:SetParent(parent) local t = e:AddUITransform() "
            "  local i = e:AddImageWidget() i:SetTexture(0, 'white', 0) i:SetSize(w, h) i:SetMultColor(r, g, b, 1) "
            "  _G[name] = e return t, i "
            "end "
            "local t = image('red', root, 16, 16, 1, 0, 0) t:SetHAnchor(2) t:SetVAnchor(2) t:SetPosition(-12, 12) "
            "panel = TheSim:CreateEntity() panel:SetParent(root) t = panel:AddUITransform() t:SetHAnchor(1) "
            "t:SetVAnchor(1) t:SetPosition(16, -16) t:SetScissor(-8, -8, 16, 16) "
            "image('blue', panel, 24, 24, 0, 0, 1) "
            "local g, gi = image('green', root, 12, 8, 0, 1, 0) g:SetHAnchor(0) g:SetVAnchor(0) "
            "gi:SetHAnchor(3) gi:SetVAnchor(3) "
            "function Picked(x, row) "
            "  local e = TheSim:GetEntityAtScreenPoint(x, row) "
            "  for _, name in ipairs({'red', 'blue', 'green', 'panel', 'root'}) do "
            "    if e == Ents[_G[name]:GetGUID()] then return name end "
            "  end "
            "  return e == nil and 'none' or '?' "
            "end"),
        "");
    ASSERT_NO_FATAL_FAILURE(DrawWithoutPostProcessing());

    const struct
    {
        const char* where;
        uint32_t x, row;
        const char* shown;
    } points[] = {
        {"the red image's middle", 52, 52, "red"},
        {"near its top left", 46, 46, "red"},
        {"left of it", 41, 52, "none"},
        {"above it", 52, 41, "none"},
        {"the blue image inside the scissor", 16, 16, "blue"},
        {"near the scissor's top left", 10, 10, "blue"},
        {"the blue image left of the scissor", 6, 16, "none"},
        {"the blue image below the scissor", 16, 26, "none"},
        {"the green image", 30, 32, "green"},
        {"its lower left", 27, 34, "green"},
        {"right of it, where a box from its corner would reach", 40, 30, "none"},
    };
    const auto colourOf = [](const std::string& shown) -> std::vector<int>
    {
        if (shown == "red")
            return {0, 0, 255};
        if (shown == "green")
            return {0, 255, 0};
        if (shown == "blue")
            return {255, 0, 0};
        return {0, 0, 0};
    };
    for (const auto& p : points)
    {
        SCOPED_TRACE(std::string(p.where) + " at column " + std::to_string(p.x) + ", row " + std::to_string(p.row));
        const std::vector<int> pixel = Pixel(p.x, p.row);
        EXPECT_EQ(std::vector<int>(pixel.begin(), pixel.begin() + 3), colourOf(p.shown)) << "drawn";
        EXPECT_EQ(Run("return Picked(" + std::to_string(p.x) + ", " + std::to_string(p.row) + ")"), p.shown)
            << "picked";
    }
    textures->Release(texture);
}

} // namespace
} // namespace gametest
