// The post processor and the wall stencil buffer in a started game on the recording back end: the sizes of
// the buffer groups and that they follow the window, the bloom levels as textures of their own, the paths of
// Apply (off, without colour cubes, the composite it picks), and the scripts' "PostProcessor" class.

#include "recording_game_fixture.h"

#include "gamelib/game_renderer.h"
#include "gamelib/post_processor.h"
#include "gamelib/render_pipeline.h"
#include "gamelib/wall_stencil_buffer.h"
#include "renderlib/render_target_manager.h"
#include "renderlib/shader_constant_set.h"
#include "renderlib/tests/renderer_fixture.h"
#include "renderlib/texture.h"
#include "renderlib/texture_manager.h"
#include "zarn/engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace gametest
{
namespace
{

using renderertest::UniformAtDraw;
using testing::ElementsAre;

// Tests act on the game's own post processor and read what ApplyAlone has copied into the members
// below. Each call to ApplyAlone overwrites those members, so a test compares them before it
// applies again.
class PostProcessorTest : public RecordingGameTest
{
protected:
    void SetUp() override
    {
        RecordingGameTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before mGame is used.
        if (HasFatalFailure())
            return;
        mPost = mGame->GetPostProcessor();
        // A fatal failure in SetUp keeps the test body from running, so the bodies use mPost
        // without a check of their own.
        ASSERT_NE(mPost, nullptr);
    }

    std::pair<int32_t, int32_t> Size(ResourceHandle texture)
    {
        const Texture* found = mRenderer->GetTextureManager()->GetTexture(texture);
        // The pair -1, -1 equals no expected size, so a missing texture shows up as a failed
        // comparison and not as a null dereference.
        return found != nullptr ? std::pair{found->GetWidth(), found->GetHeight()} : std::pair{-1, -1};
    }
    std::pair<int32_t, int32_t> Size(const char* managerName)
    {
        return Size(mRenderer->GetTextureManager()->FindHandle(managerName));
    }
    // A placeholder texture known by name, for the colour cubes.
    ResourceHandle NamedTexture(const char* name)
    {
        // The texture is made from zero bytes and a null pointer, which is enough because the
        // tests compare handles and not pixels.
        const ResourceHandle handle = mRenderer->CreateTextureFromMemory(0, nullptr, name);
        mTextures.push_back(handle);
        return handle;
    }
    // Apply alone in a frame of its own, the texture slots emptied first; the draws it made.
    const std::vector<bgfx::DrawRecord>& ApplyAlone(ResourceHandle input)
    {
        mRenderer->BeginFrame();
        // With the slots empty, a handle found after Apply was bound by Apply. Without this, a
        // case that binds slots 0 to 6 could leave handles behind for the next one, which expects
        // only 0 and 1.
        for (int32_t slot = 0; slot < kTextureSlotCount; ++slot)
            mRenderer->SetTexture(slot, -1, 0);
        // Both counters are taken after BeginFrame and the emptying of the slots, so the
        // differences belong to Apply alone.
        mSerialBefore = mRenderer->GetConstantsSerial();
        mConstantsBefore = mRenderer->GetShaderConstantSet()->GetCount();
        mPost->Apply(input);
        mSerialAfter = mRenderer->GetConstantsSerial();
        mConstantsAfter = mRenderer->GetShaderConstantSet()->GetCount();
        // A negative index means that the set holds no constant with this hash.
        mExposureMade = mRenderer->GetShaderConstantSet()->FindIndex(PostProcessor::kExposureHash) >= 0;
        // Slots and effect are copied while the frame is still open, so nothing EndFrame does to
        // the bindings can alter the result.
        for (int32_t slot = 0; slot < kTextureSlotCount; ++slot)
            mSlots[slot] = mRenderer->GetTexture(slot).mHandle;
        mEffect = mRenderer->GetEffect();
        mRenderer->EndFrame();
        zarninternal::Frame();
        return Draws();
    }

    PostProcessor* mPost = nullptr;
    // The two serials are used as a difference, which unsigned arithmetic keeps right even if the
    // counter wraps between them.
    uint32_t mSerialBefore = 0;
    uint32_t mSerialAfter = 0;
    size_t mConstantsBefore = 0;
    size_t mConstantsAfter = 0;
    bool mExposureMade = false;
    // After ApplyAlone an empty slot holds INVALID_RESOURCE_HANDLE. The zeros here are only a
    // starting value and say nothing about bindings.
    ResourceHandle mSlots[kTextureSlotCount] = {};
    ResourceHandle mEffect = -1;
};

// Takes the game through three window sizes and compares each buffer with a table. Bloom starts at
// half of the larger of the window and 1920 x 1080, while the blur and shadow buffers are half the
// window with no lower limit.
TEST_F(PostProcessorTest, TheBuffersHaveTheirSizesAndFollowTheWindow)
{
    using Size2 = std::pair<int32_t, int32_t>;
    const struct
    {
        int32_t mWidth;
        int32_t mHeight;
        // One entry per level, each half of the one before with the fraction dropped: 240 x 135 is
        // followed by 120 x 67.
        std::vector<Size2> mBloom;
        // Half the window, rounded down: 641 x 361 gives 320 x 180.
        Size2 mBlur;
        Size2 mShadow;
        Size2 mFull;
    } cases[] = {
        // The bloom levels never go below those of a 1920 x 1080 picture.
        {1280, 720, {{960, 540}, {480, 270}, {240, 135}, {120, 67}}, {640, 360}, {640, 360}, {1280, 720}},
        {2560, 1440, {{1280, 720}, {640, 360}, {320, 180}, {160, 90}}, {1280, 720}, {1280, 720}, {2560, 1440}},
        {641, 361, {{960, 540}, {480, 270}, {240, 135}, {120, 67}}, {320, 180}, {320, 180}, {641, 361}},
    };
    for (const auto& c : cases)
    {
        // The game starts at 1280 x 720, so the first case checks the buffers as they were
        // created. The other two arrive by a size event, first larger and then smaller, in the
        // same running game.
        if (c.mWidth != 1280)
            mGame->GetSystemEventDispatcher()->Dispatch(SizeSystemEvent(c.mWidth, c.mHeight));
        // Stops the test if the window did not take the size, since every comparison below would
        // then be against the wrong row.
        ASSERT_EQ(mRenderer->GetBackBufferWidth(), uint32_t(c.mWidth));
        for (int32_t level = 0; level < PostProcessor::kBloomLevels; ++level)
        {
            const std::string suffix = std::to_string(level);
            EXPECT_EQ(Size(mPost->GetBloomTexture(level)), c.mBloom[size_t(level)]) << c.mWidth << " level " << level;
            EXPECT_EQ(Size(("bloom_blur_buffer_" + suffix).c_str()), c.mBloom[size_t(level)]) << c.mWidth;
            EXPECT_EQ(Size(("bloom_downsample_buffer_" + suffix).c_str()), c.mBloom[size_t(level)]) << c.mWidth;
        }
        EXPECT_EQ(Size("blur_buffer"), c.mBlur) << c.mWidth;
        EXPECT_EQ(Size("blurblur_buffer"), c.mBlur) << c.mWidth;
        EXPECT_EQ(Size(mPost->GetShadowBuffer()), c.mShadow) << c.mWidth;
        EXPECT_EQ(Size("shadow_blur_buffer"), c.mShadow) << c.mWidth;
        EXPECT_EQ(Size(mPost->GetRimBuffer()), c.mFull) << c.mWidth;
        EXPECT_EQ(Size("depthBuffer"), c.mFull) << c.mWidth;
        EXPECT_EQ(Size(mPost->GetZoomTexture()), c.mFull) << c.mWidth;
        // This size stays the same for all three windows. The parentheses around Size2 are needed
        // because the macro would otherwise split its argument at the comma inside the braces.
        EXPECT_EQ(Size(mPost->GetColorCubeTexture()), (Size2{1024, 32})) << c.mWidth;
        EXPECT_EQ(Size(mGame->GetWallStencilBuffer()->GetDepthTexture()), c.mFull) << c.mWidth;
        EXPECT_EQ(Size("WallStencilDepthBuffer"), c.mFull) << c.mWidth;
        EXPECT_EQ(Size("mPrimaryRenderBuffer"), c.mFull) << c.mWidth;
        EXPECT_FALSE(mGame->IsQuitRequestedByAbort()) << c.mWidth;
        // Runs a whole frame with the new buffers before the next size event comes.
        ASSERT_TRUE(ExecutedFrame());
    }
}

TEST_F(PostProcessorTest, TheFourBloomLevelsAreTexturesOfTheirOwn)
{
    std::set<ResourceHandle> textures;
    std::set<std::string> targets;
    for (int32_t level = 0; level < PostProcessor::kBloomLevels; ++level)
        textures.insert(mPost->GetBloomTexture(level));
    // Equal handles collapse in a set, so four entries mean four different textures. One of the
    // four could still be the invalid handle, which the next check rules out.
    EXPECT_EQ(textures.size(), 4u);
    EXPECT_EQ(textures.count(INVALID_RESOURCE_HANDLE), 0u);
    for (int32_t level = 0; level < PostProcessor::kBloomLevels; ++level)
    {
        const std::string suffix = std::to_string(level);
        for (const std::string name : {"BloomRT_", "BloomBlurRT_", "BloomDownsampleRT_"})
        {
            const ResourceHandle target = mRenderer->GetRenderTargetManager()->FindHandle((name + suffix).c_str());
            EXPECT_NE(target, INVALID_RESOURCE_HANDLE) << name << suffix;
        }
    }
    // Off and on again: the group goes and comes back, still four of them.
    EXPECT_TRUE(mPost->SetBloomEnabled(false));
    EXPECT_EQ(mPost->GetBloomTexture(0), INVALID_RESOURCE_HANDLE);
    EXPECT_TRUE(mPost->SetBloomEnabled(true));
    // Handles from before the switch must go first: if the new ones differ, old and new together
    // would make up to eight entries.
    textures.clear();
    for (int32_t level = 0; level < PostProcessor::kBloomLevels; ++level)
        textures.insert(mPost->GetBloomTexture(level));
    EXPECT_EQ(textures.size(), 4u);
}

// The first half, with processing off, sets the measure for the second half, where processing is
// on but has no colour cubes. Both must end in the same single draw with the same effect and
// input.
TEST_F(PostProcessorTest, ApplyDrawsTheImageAsItIsWhenOffOrWithoutColourCubes)
{
    const ResourceHandle input = NamedTexture("images/input.tex");
    mPost->SetPostProcessingEnabled(false);
    EXPECT_EQ(ApplyAlone(input).size(), 1u);
    EXPECT_EQ(mEffect, mPost->GetEffect(PostProcessor::Effect_None));
    EXPECT_EQ(mSlots[0], input);
    // Only the draw's own transform is pushed: no post-processing constant comes into being.
    EXPECT_EQ(mConstantsAfter, mConstantsBefore);
    EXPECT_FALSE(mExposureMade);
    // Kept for the loop below, which has to push exactly as many constants as this plain draw.
    const uint32_t plainDrawPushes = mSerialAfter - mSerialBefore;
    // The message belongs to the missing cubes and not to the off switch, so the count must still
    // be zero here.
    EXPECT_EQ(CountLogLines("PostProcessor: no colour cube is set, the image is drawn without post-processing"), 0u);

    // On, but no colour cube pair 0: the world still reaches the screen, and that is said once.
    mPost->SetPostProcessingEnabled(true);
    // Applied twice because a message written at every call would be counted twice and fail the
    // check after the loop.
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(ApplyAlone(input).size(), 1u);
        EXPECT_EQ(mEffect, mPost->GetEffect(PostProcessor::Effect_None));
        EXPECT_EQ(mSlots[0], input);
        EXPECT_EQ(mSerialAfter - mSerialBefore, plainDrawPushes);
        EXPECT_FALSE(mExposureMade);
    }
    EXPECT_EQ(CountLogLines("PostProcessor: no colour cube is set, the image is drawn without post-processing"), 1u);
}

// Each row sets the switches, runs Apply once and checks three things: the effect left set, the
// slots filled, and which image went into slot 0.
TEST_F(PostProcessorTest, TheCompositeIsTheOneOfTheSwitchesAndBindsItsSlots)
{
    const ResourceHandle input = NamedTexture("images/input.tex");
    // Without pair 0 Apply would take the plain path, and no composite would be chosen at all.
    mPost->SetColorCubePair(0, NamedTexture("images/cc_a.tex"), NamedTexture("images/cc_b.tex"));
    const struct
    {
        bool mBloom;
        bool mRim;
        PostProcessor::BlurMode mBlur;
        PostProcessor::Effect mComposite;
        // Slot 0 is the image, 1 the colour cube, 2 the rim and 3 to 6 the four bloom levels, so
        // bloom without rim leaves a gap at 2.
        std::vector<int32_t> mBoundSlots;
        // The default lets a row leave this out, so only the last two rows spell out false.
        bool mRimDrawn = true;
    } cases[] = {
        {false, false, PostProcessor::BlurMode_None, PostProcessor::Effect_Composite, {0, 1}},
        {true, false, PostProcessor::BlurMode_None, PostProcessor::Effect_CompositeBloom, {0, 1, 3, 4, 5, 6}},
        {false, true, PostProcessor::BlurMode_None, PostProcessor::Effect_CompositeRim, {0, 1, 2}},
        {true, true, PostProcessor::BlurMode_None, PostProcessor::Effect_CompositeBloomRim, {0, 1, 2, 3, 4, 5, 6}},
        // The blurs take the rim into their image.
        {false, true, PostProcessor::BlurMode_Radial, PostProcessor::Effect_Composite, {0, 1}},
        {true, true, PostProcessor::BlurMode_Screen, PostProcessor::Effect_CompositeBloom, {0, 1, 3, 4, 5, 6}},
        // A rim buffer the rim pass drew nothing into is left unread.
        {true, true, PostProcessor::BlurMode_None, PostProcessor::Effect_CompositeBloom, {0, 1, 3, 4, 5, 6}, false},
        {false, true, PostProcessor::BlurMode_None, PostProcessor::Effect_Composite, {0, 1}, false},
    };
    for (const auto& c : cases)
    {
        // All four switches are set in every round, so no case depends on what the one before left
        // behind.
        mPost->SetRimBufferDrawn(c.mRimDrawn);
        mPost->SetBloomEnabled(c.mBloom);
        mPost->SetRimEnabled(c.mRim);
        mPost->SetBlurMode(c.mBlur);
        ApplyAlone(input);
        EXPECT_EQ(mEffect, mPost->GetEffect(c.mComposite)) << c.mBloom << c.mRim << c.mBlur;
        std::vector<int32_t> bound;
        // Slots are gathered in ascending order, which the table rows must follow because vectors
        // compare element by element.
        for (int32_t slot = 0; slot < 7; ++slot)
            if (mSlots[slot] != INVALID_RESOURCE_HANDLE)
                bound.push_back(slot);
        EXPECT_EQ(bound, c.mBoundSlots) << c.mBloom << c.mRim << c.mBlur;
        EXPECT_EQ(mSlots[1], mPost->GetColorCubeTexture());
        // Without a blur the composite reads the input directly. With one, the blur's own result
        // takes its place: the zoom texture for radial, the blur texture for screen.
        EXPECT_EQ(mSlots[0], c.mBlur == PostProcessor::BlurMode_None ? input
                             : c.mBlur == PostProcessor::BlurMode_Radial ? mPost->GetZoomTexture()
                                                                         : mPost->GetBlurTexture());
    }
}

TEST_F(PostProcessorTest, TheColourCubeSettersKeepTheirRanges)
{
    // Index 0 fills all four components of the lerp vector with the one value.
    mPost->SetColorCubeLerp(0, 0.25f);
    EXPECT_THAT(std::vector<float>(mPost->GetColorCubeLerp(), mPost->GetColorCubeLerp() + 4),
                ElementsAre(0.25f, 0.25f, 0.25f, 0.25f));
    mPost->SetColorCubeLerp(1, 0.5f);
    mPost->SetColorCubeLerp(2, 0.75f);
    // Indices 1 and 2 landed in layer components 0 and 1. Indices 3 and -1 are out of range and
    // must be ignored; 9 appears in no expected vector, so a stray write to either would show.
    mPost->SetColorCubeLerp(3, 9.0f);
    mPost->SetColorCubeLerp(-1, 9.0f);
    EXPECT_THAT(std::vector<float>(mPost->GetColorCubeLayer(), mPost->GetColorCubeLayer() + 4),
                ElementsAre(0.5f, 0.75f, 0.0f, 0.0f));
    // Read again to show that the calls with other indices left the lerp vector alone.
    EXPECT_THAT(std::vector<float>(mPost->GetColorCubeLerp(), mPost->GetColorCubeLerp() + 4),
                ElementsAre(0.25f, 0.25f, 0.25f, 0.25f));
}

// The scripts' class: its eighteen methods, the values after start-up, and what the setters reach.
TEST_F(PostProcessorTest, TheLuaClassHasItsEighteenMethodsAndForwardsToThePostProcessor)
{
    // The order of pairs() is not defined, so the names are sorted before they are joined into one
    // string. The type check leaves out entries that are not functions.
    EXPECT_EQ(Run("local names = {} for k, v in pairs(PostProcessor) do if type(v) == 'function' then "
                  "names[#names + 1] = k end end table.sort(names) return table.concat(names, ',')"),
              "DisableBlur,EnableBlur,EnableRadialBlur,GetBlurBlend,GetBlurStrength,GetRadialBlurRadius,"
              "GetRadialBlurStrength,SetBloomScale,SetBlurBlend,SetBlurStrength,SetColorCubeData,SetColorCubeLerp,"
              "SetEffectTime,SetExposure,SetPostProcessingEnabled,SetRadialBlurRadius,SetRadialBlurStrength,"
              "SetShadowSoftness");
    // The names e and p are globals on purpose, so that later Run calls can use them. rawequal
    // compares identity without calling a metamethod.
    ASSERT_EQ(Run("e = TheSim:CreateEntity() p = e:AddPostProcessor() return rawequal(Ents[e:GetGUID()].PostProcessor, p)"),
              "true");
    // The strength is formatted to two places because 0.15 has no exact float value and would
    // print with extra digits. Run joins several results with a bar.
    EXPECT_EQ(Run("return p:GetBlurBlend(), p:GetRadialBlurRadius(), string.format('%.2f', p:GetRadialBlurStrength()), "
                  "p:GetBlurStrength()"),
              "1.0|0.5|0.15|1.0");

    // These values are all exact in binary, so the checks below can compare them without a
    // tolerance.
    Run("p:SetBlurBlend(0.25) p:SetRadialBlurRadius(0.75) p:SetEffectTime(3) p:SetBlurStrength(2) "
        "p:SetRadialBlurStrength(0.5) p:SetBloomScale(4) p:SetShadowSoftness(0.125)");
    // The vector holds the effect time first, then 1.0, which none of these calls sets, then the
    // blur blend and the radial radius.
    EXPECT_THAT(std::vector<float>(mPost->GetPostParams(), mPost->GetPostParams() + 4), ElementsAre(3.0f, 1.0f, 0.25f, 0.75f));
    EXPECT_EQ(mPost->GetBlurStrength(), 2.0f);
    EXPECT_EQ(mPost->GetRadialBlurStrength(), 0.5f);
    EXPECT_EQ(mPost->GetBloomScale(), 4.0f);
    EXPECT_EQ(mPost->GetShadowSoftness(), 0.125f);
    // The modes replace one another: radial is enabled while screen blur is still on, with no
    // disable between them.
    for (const auto& [script, mode] : {std::pair{"p:EnableBlur()", PostProcessor::BlurMode_Screen},
                                       std::pair{"p:EnableRadialBlur()", PostProcessor::BlurMode_Radial},
                                       std::pair{"p:DisableBlur()", PostProcessor::BlurMode_None}})
    {
        Run(script);
        EXPECT_EQ(mPost->GetBlurMode(), mode) << script;
    }
    Run("p:SetPostProcessingEnabled(false)");
    EXPECT_FALSE(mPost->IsPostProcessingEnabled());
    // The number 1 is refused although Lua counts it as true, and the error text comes back as
    // Run's result.
    EXPECT_NE(Run("p:SetPostProcessingEnabled(1)").find("Expected boolean"), std::string::npos);
    // A whole-number argument is truncated toward zero.
    Run("p:SetColorCubeLerp(1.9, 0.5)");
    // 1.9 becomes index 1, which is layer component 0. Rounding up would have given index 2 and
    // written component 1.
    EXPECT_EQ(mPost->GetColorCubeLayer()[0], 0.5f);
}

TEST_F(PostProcessorTest, ColourCubeDataTakesLoadedTexturesForPairsZeroToTwoOnly)
{
    const ResourceHandle a = NamedTexture("images/cc_a.tex");
    const ResourceHandle b = NamedTexture("images/cc_b.tex");
    // An empty result also shows that no error was raised, since Run would have returned its text.
    ASSERT_EQ(Run("p = TheSim:CreateEntity():AddPostProcessor()"), "");
    Run("p:SetColorCubeData(2, 'images/cc_a.tex', 'images/cc_b.tex')");
    EXPECT_EQ(mPost->GetColorCubePair(2).mSource, a);
    EXPECT_EQ(mPost->GetColorCubePair(2).mDestination, b);
    // Indices past the three pairs change nothing.
    for (const char* index : {"3", "-1", "1000000"})
    {
        // The two names are swapped here, so cc_b as a source can only come from one of these
        // calls and gives away a write to any pair.
        Run(std::string("p:SetColorCubeData(") + index + ", 'images/cc_b.tex', 'images/cc_a.tex')");
        for (int32_t pair = 0; pair < PostProcessor::kColorCubePairs; ++pair)
            EXPECT_NE(mPost->GetColorCubePair(pair).mSource, b) << index << " reached pair " << pair;
    }
    // A name that is not loaded is reported and stored as none.
    zarntest::ClearCapturedLog();
    Run("p:SetColorCubeData(0, 'images/cc_a.tex', 'images/missing.tex')");
    // The source is stored even though the destination is missing, so one bad name does not
    // discard the whole call.
    EXPECT_EQ(mPost->GetColorCubePair(0).mSource, a);
    EXPECT_EQ(mPost->GetColorCubePair(0).mDestination, INVALID_RESOURCE_HANDLE);
    bool reported = false;
    for (const std::string& line : LogLines())
        reported = reported || line.find("Assert failure 'dest != INVALID_RESOURCE_HANDLE'") != std::string::npos;
    EXPECT_TRUE(reported);
}

TEST_F(PostProcessorTest, TheScriptsExposureReachesTheCompositeOfTheFrame)
{
    NamedTexture("images/cc_a.tex");
    // Pair 0 is needed for the composite to run at all; one texture serves as both of its ends.
    ASSERT_EQ(Run("p = TheSim:CreateEntity():AddPostProcessor() p:SetColorCubeData(0, 'images/cc_a.tex', "
                  "'images/cc_a.tex') p:SetExposure(2, 3)"),
              "");
    ASSERT_TRUE(ExecutedFrame());
    std::vector<std::vector<float>> exposures;
    // Draws without an exposure uniform give an empty vector and are skipped, so the number of
    // entries is the number of draws that had one.
    for (const bgfx::DrawRecord& draw : Draws())
        if (std::vector<float> values = UniformAtDraw(draw, "exposure"); !values.empty())
            exposures.push_back(values);
    ASSERT_EQ(exposures.size(), 1u) << "one composite a frame";
    // The script's two arguments fill the first two components, and the others are 0 and 1.
    EXPECT_THAT(exposures[0], ElementsAre(2.0f, 3.0f, 0.0f, 1.0f));
}

// The layout is one first point, 19 arc pairs at 1 to 38, the top point at 39 and 26 ring pairs at
// 40 to 91: 1 + 38 + 1 + 52 = 92.
TEST(WallStencilGeometry, ItsNinetyTwoVerticesAreEveryOneWritten)
{
    const WallStencilBuffer::Geometry geometry = WallStencilBuffer::MakeGeometry();
    // Must be fatal, because the checks below index up to 91.
    ASSERT_EQ(geometry.size(), 92u);
    // The cosine of this float is tiny but not zero, so the expected value is computed and not
    // written as 0.
    EXPECT_FLOAT_EQ(geometry[0].x, std::cos(-1.5707964f));
    EXPECT_FLOAT_EQ(geometry[0].y, -1.0f);
    // The arc's nineteenth pair: 18 steps on, where a bound on the summed angle would have stopped.
    const float last = -1.4137167f + 18.0f * 0.15707964f;
    // Pair 19 starts at 1 + 2 * 18 = 37. The tolerance is there because last comes from one
    // multiplication and can round differently from an angle summed in steps.
    EXPECT_NEAR(geometry[37].x, 1.5707964f * std::sin(last), 1e-5f);
    EXPECT_NEAR(geometry[38].y, -1.5707964f * std::cos(last), 1e-5f);
    EXPECT_FLOAT_EQ(geometry[39].y, 1.0f) << "the top point";
    // The ring's last pair at 25 steps of 2 pi / 25.
    float b = 0.0f;
    // Added step by step so that b gathers the rounding of a running sum. Near a full turn the
    // sine is almost zero, where a tiny difference in the angle would fail EXPECT_FLOAT_EQ.
    for (int i = 0; i < 25; ++i)
        b += 0.25132743f;
    EXPECT_FLOAT_EQ(geometry[90].x, std::cos(b));
    EXPECT_FLOAT_EQ(geometry[90].z, -4.0f);
    // The second vertex of a ring pair lies at radius 4 and z 46, the first at radius 1 and z -4.
    EXPECT_FLOAT_EQ(geometry[91].x, 4.0f * std::cos(b));
    EXPECT_FLOAT_EQ(geometry[91].y, 4.0f * std::sin(b));
    EXPECT_FLOAT_EQ(geometry[91].z, 46.0f);
    for (size_t i = 1; i < 40; ++i)
        EXPECT_FLOAT_EQ(geometry[i].z, -4.0f) << i;
}

} // namespace
} // namespace gametest
