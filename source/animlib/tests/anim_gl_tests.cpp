// An animation node drawn for real on the OpenGL back end (SDL's offscreen driver) through the batcher and the
// animation manager's own effects, read back from the frame: a fixture frame shows the texels of its build's
// block-compressed material where the build's vertices put them, the same at every optimisation level (plain
// vertices, collated vertices, and re-atlased vertices sampling the packed page the re-atlas pass made), in the
// light of the light pass's texture, and never darker than the node's own minimum light level.

#include "animlib/anim_manager.h"
#include "animlib/anim_node.h"
#include "animlib/anim_optimization.h"
#include "animlib/fast_anims.h"
#include "animlib/tests/stub_anim_node_host.h"
#include "renderlib/reatlasser.h"
#include "renderlib/tests/gl_renderer_fixture.h"
#include "renderlib/texture_manager.h"
#include "support/anim_fixtures.h"
#include "support/texture_files.h"
#include "zarn/system_event.h"
#include "zarn/views.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{

using renderertest::GlRendererTest;

constexpr float kWidth = GlRendererTest::kWindowWidth;
constexpr float kHeight = GlRendererTest::kWindowHeight;
// Half the drawn square's side, in pixels (the projection maps one unit to one pixel).
constexpr float kHalf = 12.0f;
// The re-atlas pages' side: four cells of the 8 x 8 material, so that its vertices must be remapped into the
// first one.
constexpr int32_t kPageSize = 16;

// The four 4 x 4 blocks of the material, in R, G, B, A: red, green on the top row, blue, white below.
const uint8_t kTexels[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};

// An 8 x 8 BC7 material (the format of the first re-atlas page) with its mip chain.
std::string MaterialFile()
{
    zarntest::DdsLayout layout = zarntest::BlockLayout(8, 8, 4, 98);
    for (const auto& texel : kTexels)
        layout.payload += zarntest::SolidBc7Block(texel[0], texel[1], texel[2], texel[3]);
    for (int mip = 1; mip < 4; ++mip)
        layout.payload += zarntest::SolidBc7Block(255, 255, 255, 255);
    return zarntest::QtexContainer(3, 8, 8, zarntest::DdsFile(layout));
}

class AnimGlTest : public GlRendererTest, public testing::WithParamInterface<int32_t>
{
protected:
    void SetUp() override
    {
        SetAnimOptimizationLevel(GetParam());
        GlRendererTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        WriteFixture();
        mTrans = mRenderer.CreateTextureFromMemory(0, nullptr, AnimManager::kTransTextureName);
        mManager = std::make_unique<AnimManager>(&mRenderer);
        ASSERT_TRUE(mManager->Initialize());
        mManager->OnSystemEvent(BoolSystemEvent(SystemEvent_BloomChanged, false));
        ASSERT_NE(mManager->GetCurrentEffect(), INVALID_RESOURCE_HANDLE);
        mBatcher = std::make_unique<FastAnims>(&mRenderer, mManager->GetVertexDescription(), mManager.get());
        mBatcher->SetTransposeMatrices(true);
        mReatlasser = std::make_unique<Reatlasser>(&mRenderer, mRenderer.GetTextureManager(), mManager.get(), kPageSize,
                                                   kPageSize, 1);
        mHost.mManager = mManager.get();
        mHost.mRenderer = &mRenderer;
        mHost.mBatcher = mBatcher.get();
        mFile = mManager->Load("anim/square", true, false);
        ASSERT_NE(mFile, INVALID_RESOURCE_HANDLE);
        // Full light, until a test dims it.
        SetLight(255);
    }

    void SetLight(uint8_t level)
    {
        mHost.SetLight(*mRenderer.GetTextureManager(), level);
        ASSERT_NE(mHost.mSceneTextures[1], INVALID_RESOURCE_HANDLE);
    }

    void TearDown() override
    {
        mNode.reset();
        if (mManager)
        {
            mManager->Release(mFile);
            if (mBatcher)
                mBatcher->Shutdown();
            mBatcher.reset();
            mReatlasser.reset();
            mManager.reset();
            // The pages are the process's, as the game's are; left here, the next test's pass would release
            // their handles in a texture manager of its own, where they name other textures or none.
            mRenderer.ReleaseReatlasTextures();
            mRenderer.GetTextureManager()->Release(mTrans);
            mHost.ReleaseLight(*mRenderer.GetTextureManager());
        }
        GlRendererTest::TearDown();
        SetAnimOptimizationLevel(0);
    }

    // One symbol of two triangles over (-12, -12)..(12, 12) with the whole material, and a frame drawing it.
    void WriteFixture()
    {
        const zarntest::BuildFixture build =
            zarntest::MakeSquareBuildFixture("square", "square.tex", HashString("square"), kHalf);
        const zarntest::AnimFixture anim =
            zarntest::MakeSquareAnimFixture(HashString("square_bank"), HashString("square"));
        mData.Write("anim/square/build.bin", zarntest::WriteBuildFixture(build));
        mData.Write("anim/square/anim.bin", zarntest::WriteAnimFixture(anim));
        mData.Write("anim/square/square.tex", MaterialFile());
    }

    // The frame's preparation as the game makes it (collation, or the re-atlas pass handing its pages to the
    // batcher), then the node drawn in the primary pass and the frame read back.
    void DrawFrame(float lightOverride = 0.0f, bgfx::FrameBufferHandle target = BGFX_INVALID_HANDLE,
                   uint32_t bloomColor = 0,
                   uint16_t clearFlags = BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH | BGFX_CLEAR_STENCIL)
    {
        mNode = std::make_unique<AnimNode>(nullptr, &mHost, HashedString());
        mNode->mLightOverride = lightOverride;
        mNode->mBloomColor = bloomColor;
        mNode->mColorTransform = mNodeColour;
        mNode->SetAnimation(HashedString("idle"), HashedString("square_bank"), HashedString("square"), 8, false);
        ASSERT_NE(mNode->GetCurrentFrame(), nullptr);
        Build* build = mNode->GetCurrentBuild();
        ASSERT_NE(build, nullptr);
        ASSERT_EQ(build->mTextures.size(), 1u);
        if (sReatlasAnims)
        {
            mReatlasser->ReAtlasIfDirty();
            mBatcher->SetReatlasPages(Reatlasser::GetCollatedPage(0), Reatlasser::GetCollatedPage(1));
            ASSERT_NE(Reatlasser::GetCollatedPage(0), INVALID_RESOURCE_HANDLE) << "the BC7 material's page";
            EXPECT_EQ(build->GetCollatedOffset(), 0) << "collated by the re-atlas pass";
        }
        else if (sCollateAnims)
            mManager->CollateIfDirty();
        zarn::Matrix4 view;
        zarn::Matrix4 projection;
        zarn::Matrix4::MakeOrthographic(projection, -kWidth / 2.0f, kWidth / 2.0f, kHeight / 2.0f, -kHeight / 2.0f,
                                        1000.0f, -1000.0f);
        for (int frame = 0; frame < 2; ++frame)
        {
            mRenderer.BeginFrame();
            zarn::SetViewRect(0, 0, kWindowWidth, kWindowHeight);
            bgfx::setViewClear(0, clearFlags, 0x000000ff, 1.0f, 0);
            bgfx::setViewFrameBuffer(0, target);
            DrawStateStaging::SetViewTransform(view, projection);
            mRenderer.SetColorWrite(true);
            mNode->Render(nullptr, zarn::Matrix4(), SceneRenderView(projection, view), nullptr, 0, 0, false);
            mBatcher->Flush();
            if (frame == 1)
                bgfx::requestScreenShot(BGFX_INVALID_HANDLE, "frame");
            mRenderer.EndFrame();
            zarninternal::Frame();
        }
    }

    // Whether the pixel has the texel's colour (B, G, R in the capture), in that much light.
    ::testing::AssertionResult HasTexel(uint32_t x, uint32_t y, int texel, float light = 1.0f) const
    {
        const uint8_t* pixel = mCallback.At(x, y);
        for (int channel = 0; channel < 3; ++channel)
        {
            const int want = int(kTexels[texel][channel] * light + 0.5f);
            const int got = pixel[2 - channel];
            if (got < want - 16 || got > want + 16)
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << int(pixel[2]) << ", "
                                                     << int(pixel[1]) << ", " << int(pixel[0]) << "; texel " << texel;
        }
        return ::testing::AssertionSuccess();
    }

    ResourceHandle mTrans = -1;
    ResourceHandle mFile = -1;
    std::unique_ptr<AnimManager> mManager;
    std::unique_ptr<FastAnims> mBatcher;
    std::unique_ptr<Reatlasser> mReatlasser;
    std::unique_ptr<AnimNode> mNode;
    // The colour adjustment every node DrawFrame makes starts with.
    cColorTransform mNodeColour;
    animtest::StubAnimNodeHost mHost;
};

TEST_P(AnimGlTest, AFrameShowsTheTexelsOfItsBuildWhereTheBuildPutsThem)
{
    DrawFrame();
    ASSERT_EQ(mCallback.mWidth, kWindowWidth);
    // Pixels a quarter of the square in from its sides sample inside one block (the filter mixes in its
    // neighbours, which are the same colour).
    const uint32_t left = uint32_t(kWidth / 2 - kHalf / 2);
    const uint32_t right = uint32_t(kWidth / 2 + kHalf / 2);
    const uint32_t top = uint32_t(kHeight / 2 - kHalf / 2);
    const uint32_t bottom = uint32_t(kHeight / 2 + kHalf / 2);
    // The build's y points down the screen, as the material's rows do.
    EXPECT_TRUE(HasTexel(left, top, 0)) << "top left";
    EXPECT_TRUE(HasTexel(right, top, 1)) << "top right";
    EXPECT_TRUE(HasTexel(left, bottom, 2)) << "bottom left";
    EXPECT_TRUE(HasTexel(right, bottom, 3)) << "bottom right";
    const uint8_t* outside = mCallback.At(2, 2);
    EXPECT_LT(int(outside[0]) + outside[1] + outside[2], 10) << "nothing outside the square";
    for (const std::string& line : mLog.Lines())
        EXPECT_EQ(line.find("Assert failure"), std::string::npos) << line;
}

// The light texture scales the symbol's colours; the node's minimum light level is the least it is lit.
TEST_P(AnimGlTest, TheLightTextureLightsTheSymbolNoLessThanTheNodesMinimum)
{
    const struct
    {
        const char* name;
        uint8_t light;
        float minimum;
        float seen;
    } cases[] = {
        {"a quarter light", 64, 0.0f, 64.0f / 255.0f},
        {"a quarter light, at least a half", 64, 0.5f, 0.5f},
        {"full light above a half minimum", 255, 0.5f, 1.0f},
    };
    const uint32_t left = uint32_t(kWidth / 2 - kHalf / 2);
    const uint32_t top = uint32_t(kHeight / 2 - kHalf / 2);
    const uint32_t bottom = uint32_t(kHeight / 2 + kHalf / 2);
    for (const auto& c : cases)
    {
        ASSERT_NO_FATAL_FAILURE(SetLight(c.light));
        ASSERT_NO_FATAL_FAILURE(DrawFrame(c.minimum));
        EXPECT_TRUE(HasTexel(left, top, 0, c.seen)) << c.name << ": red";
        EXPECT_TRUE(HasTexel(left, bottom, 2, c.seen)) << c.name << ": blue";
    }
}

// The world's target of two colour planes, the scene image and the bloom's source, and a frame buffer over each
// plane alone so that either can be read back.
class SceneTarget
{
public:
    SceneTarget()
    {
        for (int plane = 0; plane < 2; ++plane)
        {
            mPlanes[plane] = bgfx::createTexture2D(GlRendererTest::kWindowWidth, GlRendererTest::kWindowHeight, false,
                                                   1, bgfx::TextureFormat::RGBA8, BGFX_TEXTURE_RT);
            mAlone[plane] = bgfx::createFrameBuffer(1, &mPlanes[plane]);
        }
        mBoth = bgfx::createFrameBuffer(2, mPlanes);
    }
    ~SceneTarget()
    {
        bgfx::destroy(mBoth);
        for (int plane = 0; plane < 2; ++plane)
        {
            bgfx::destroy(mAlone[plane]);
            bgfx::destroy(mPlanes[plane]);
        }
    }
    bool IsValid() const { return bgfx::isValid(mBoth) && bgfx::isValid(mAlone[0]) && bgfx::isValid(mAlone[1]); }

    // Both planes filled with bytes of their own, in a frame of their own.
    template <typename Step> void Fill(uint32_t sceneRgba, uint32_t bloomRgba, Step&& step)
    {
        for (int plane = 0; plane < 2; ++plane)
        {
            const uint32_t rgba = plane == 0 ? sceneRgba : bloomRgba;
            const bgfx::Memory* memory =
                bgfx::alloc(uint32_t(GlRendererTest::kWindowWidth) * GlRendererTest::kWindowHeight * 4);
            for (uint32_t at = 0; at < memory->size; at += 4)
                for (int channel = 0; channel < 4; ++channel)
                    memory->data[at + channel] = uint8_t(rgba >> (24 - 8 * channel));
            bgfx::updateTexture2D(mPlanes[plane], 0, 0, 0, 0, GlRendererTest::kWindowWidth,
                                  GlRendererTest::kWindowHeight, memory);
        }
        step();
    }

    // The bytes of one plane (B, G, R, A, row 0 the top row), read in a frame that draws nothing.
    template <typename Step>
    std::vector<uint8_t> Read(int plane, renderertest::CaptureCallback& callback, Step&& step) const
    {
        callback.mPixels.clear();
        bgfx::setViewFrameBuffer(0, BGFX_INVALID_HANDLE);
        bgfx::requestScreenShot(mAlone[plane], "plane");
        step();
        return callback.mPixels;
    }

    bgfx::FrameBufferHandle Both() const { return mBoth; }

private:
    bgfx::TextureHandle mPlanes[2];
    bgfx::FrameBufferHandle mAlone[2];
    bgfx::FrameBufferHandle mBoth;
};

// With bloom on the symbol keeps its lit colour in the scene image and writes its bloom colour (a black bloom
// colour of full alpha: its own unlit colours) into the second plane, which keeps the clear elsewhere; with bloom
// off that plane is left exactly as it was. A quarter light tells the two colours apart.
TEST_P(AnimGlTest, BloomWritesOnlyTheSecondPlaneAndLeavesTheSceneImageAsWithoutIt)
{
    SceneTarget target;
    ASSERT_TRUE(target.IsValid());
    ASSERT_NO_FATAL_FAILURE(SetLight(64));
    constexpr uint32_t kOwnColoursBloom = 0xFF000000u; // A, B, G, R from the high byte
    const auto step = [this]
    {
        mRenderer.BeginFrame();
        mRenderer.EndFrame();
        zarninternal::Frame();
    };
    const auto scene = [&](bool bloom)
    {
        mManager->OnSystemEvent(BoolSystemEvent(SystemEvent_BloomChanged, bloom));
        DrawFrame(0.0f, target.Both(), kOwnColoursBloom);
        return std::make_pair(target.Read(0, mCallback, step), target.Read(1, mCallback, step));
    };
    const auto [sceneOff, bloomOff] = scene(false);
    const auto [sceneOn, bloomOn] = scene(true);
    ASSERT_EQ(sceneOff.size(), size_t(kWindowWidth) * kWindowHeight * 4);
    ASSERT_EQ(bloomOn.size(), sceneOff.size());
    EXPECT_TRUE(sceneOn == sceneOff) << "the scene image with bloom on";
    const uint32_t left = uint32_t(kWidth / 2 - kHalf / 2);
    const uint32_t top = uint32_t(kHeight / 2 - kHalf / 2);
    // Inside the square's red and green blocks (the filter may mix in a unit of a neighbour), and a corner outside
    // it, which holds the clear exactly.
    for (const auto& [x, y, want, slack] :
         {std::tuple{left, top, 0xff0000ffu, 2}, std::tuple{left + uint32_t(kHalf), top, 0x00ff00ffu, 2},
          std::tuple{2u, 2u, 0x000000ffu, 0}})
    {
        const uint8_t* pixel = &bloomOn[(size_t(y) * kWindowWidth + x) * 4];
        const int got[4] = {pixel[2], pixel[1], pixel[0], pixel[3]};
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_NEAR(got[channel], int((want >> (24 - 8 * channel)) & 0xffu), slack)
                << "channel " << channel << " of the second plane at (" << x << ", " << y << ")";
    }

    // A draw with one output, over planes of known bytes and no clear: only the scene image changes.
    mManager->OnSystemEvent(BoolSystemEvent(SystemEvent_BloomChanged, false));
    target.Fill(0x102030ffu, 0x405060a0u, step);
    DrawFrame(0.0f, target.Both(), kOwnColoursBloom, BGFX_CLEAR_NONE);
    const std::vector<uint8_t> untouched = target.Read(1, mCallback, step);
    ASSERT_EQ(untouched.size(), sceneOff.size());
    size_t changed = 0;
    for (size_t at = 0; at < untouched.size(); at += 4)
        changed += untouched[at] != 0x60 || untouched[at + 1] != 0x50 || untouched[at + 2] != 0x40 ||
                   untouched[at + 3] != 0xa0;
    EXPECT_EQ(changed, 0u) << "pixels of the second plane a one-output draw changed";
    const std::vector<uint8_t> drawn = target.Read(0, mCallback, step);
    ASSERT_EQ(drawn.size(), sceneOff.size());
    EXPECT_TRUE(HasTexel(left, top, 0, 64.0f / 255.0f)) << "the symbol drawn over the filled scene image";

    // A clear after that draw reaches both planes again.
    mRenderer.BeginFrame();
    zarn::SetViewRect(0, 0, kWindowWidth, kWindowHeight);
    bgfx::setViewClear(0, BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH | BGFX_CLEAR_STENCIL, 0x000000ff, 1.0f, 0);
    bgfx::setViewFrameBuffer(0, target.Both());
    bgfx::touch(0);
    mRenderer.EndFrame();
    zarninternal::Frame();
    for (int plane = 0; plane < 2; ++plane)
    {
        const std::vector<uint8_t> cleared = target.Read(plane, mCallback, step);
        ASSERT_EQ(cleared.size(), sceneOff.size());
        size_t unclear = 0;
        for (size_t at = 0; at < cleared.size(); at += 4)
            unclear += cleared[at] != 0 || cleared[at + 1] != 0 || cleared[at + 2] != 0 || cleared[at + 3] != 0xff;
        EXPECT_EQ(unclear, 0u) << "pixels of plane " << plane << " the clear missed";
    }
}

// A node's colour matrix and its bloom matrices act on the texel as a row vector (texel x M), as every colour
// matrix does: row 3 carries the additive terms and a flat bloom colour, both in proportion to the coverage,
// and the hue matrix's row 0 is where red goes. Read inside the opaque red block, at full light.
TEST_P(AnimGlTest, TheNodesColourAndBloomMatricesTakeTheTexelAsARow)
{
    SceneTarget target;
    ASSERT_TRUE(target.IsValid());
    const auto step = [this]
    {
        mRenderer.BeginFrame();
        mRenderer.EndFrame();
        zarninternal::Frame();
    };
    struct Case
    {
        const char* name;
        uint32_t add;   // packed R, G, B, A from the low byte
        float hue;
        uint32_t bloom; // packed R, G, B, A from the low byte
        uint32_t scene; // R, G, B, A from the high byte
        uint32_t glow;  // R, G, B, A from the high byte
    };
    const Case cases[] = {
        {"a green flat bloom", 0, 0.0f, 0xff00ff00u, 0xff0000ffu, 0x00ff00ffu},
        {"a half-alpha blue flat bloom", 0, 0.0f, 0x80ff0000u, 0xff0000ffu, 0x000080ffu},
        {"a blue add colour, its own colours as bloom", 0x00ff0000u, 0.0f, 0xff000000u, 0xff00ffffu, 0xff00ffffu},
        // Row 0 of the hue matrix at a third of a turn: (-0.30, 0.699, -0.30).
        {"a third of a turn of hue", 0, 1.0f / 3.0f, 0xff000000u, 0x00b200ffu, 0x00b200ffu},
    };
    mManager->OnSystemEvent(BoolSystemEvent(SystemEvent_BloomChanged, true));
    const uint32_t left = uint32_t(kWidth / 2 - kHalf / 2);
    const uint32_t top = uint32_t(kHeight / 2 - kHalf / 2);
    for (const Case& c : cases)
    {
        mNodeColour = cColorTransform();
        mNodeColour.SetAddColor(c.add);
        mNodeColour.SetHue(c.hue);
        ASSERT_NO_FATAL_FAILURE(DrawFrame(0.0f, target.Both(), c.bloom));
        for (int plane = 0; plane < 2; ++plane)
        {
            const std::vector<uint8_t> bytes = target.Read(plane, mCallback, step);
            ASSERT_EQ(bytes.size(), size_t(kWindowWidth) * kWindowHeight * 4);
            const uint8_t* pixel = &bytes[(size_t(top) * kWindowWidth + left) * 4];
            const int got[4] = {pixel[2], pixel[1], pixel[0], pixel[3]};
            const uint32_t want = plane == 0 ? c.scene : c.glow;
            for (int channel = 0; channel < 4; ++channel)
                EXPECT_NEAR(got[channel], int((want >> (24 - 8 * channel)) & 0xffu), 3)
                    << c.name << ": channel " << channel << " of plane " << plane;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, AnimGlTest, testing::Values(0, 1, 2));

} // namespace
