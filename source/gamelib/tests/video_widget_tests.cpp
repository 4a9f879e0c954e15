// The VideoWidget component through the scripts' "VideoWidget" class in a running game: its fresh state, its
// node under the entity's UI node, the bounds and hit test for its anchors, the limited blend settings, the
// buffered-frame count, the blend texture's check, a movie played through the node, the refusal of an entity
// without a UI node and the stale proxy.

#include "game_test_support.h"

#include "game/components/video_widget_component.h"
#include "game/render/video_node.h"
#include "platform/gfx/bgfx.h"
#include "renderlib/texture_manager.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "support/test_movie.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace gametest
{
namespace
{

using testing::HasSubstr;

// Runs each test against a started game whose data folder holds the effects, compiled shaders,
// sound banks and a short movie written beforehand. SetUp leaves two script globals: "e", the
// entity with GUID 0, and "v", its video widget. Tests drive the widget through Run, which hands
// back the script's results as text joined by "|", then check the same component from C++ through
// Widget(). The order matters: the files and bgfx come before StartGame, and the game goes before
// bgfx shuts down.
class VideoWidgetTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        WriteGameEffects();
        const std::filesystem::path compiled = std::filesystem::path(ZARN_SOURCE_DIR) / "data" / "shaders" / "dx11";
        for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(compiled))
            mRoot.Write("data/shaders/dx11/" + entry.path().filename().string(), zarntest::ReadFile(entry.path()));
        WriteSoundBanks();
        zarntest::TestMovieOptions movie;
        movie.width = 32;
        movie.height = 24;
        movie.frames = 6;
        // One sound channel makes the file carry audio, which the movie test relies on when it
        // expects HasAudio and a playing channel.
        movie.audioChannels = 1;
        mRoot.Write("data/movies/intro.ogv", zarntest::EncodeTestMovie(movie));
        ASSERT_TRUE(bgfx::init(bgfx::Init{}));
        // Set only after the assertion above. GoogleTest still calls TearDown when SetUp fails,
        // and the flag then keeps it from shutting down a bgfx that never started.
        mGpu = true;
        StartGame();
        // The GUID is asserted because Widget() looks up entity 0 and the refusal test counts on
        // its own entity being number 1.
        ASSERT_EQ(Run("e = TheSim:CreateEntity() e:AddUITransform() v = e:AddVideoWidget() return e:GetGUID()"), "0");
    }
    void TearDown() override
    {
        // The game goes first: bgfx resources have to be released before bgfx::shutdown.
        DestroyGame();
        if (mGpu)
            bgfx::shutdown();
        GameTest::TearDown();
    }

    cEntity* Entity(uint32_t guid) { return mGame->GetSimulation()->GetEntityManager()->FindEntity(guid); }
    // Dereferences the entity unchecked, so it must not be called once a test has retired "e".
    cVideoWidget* Widget() { return Entity(0)->GetComponent<cVideoWidget>(); }

    bool mGpu = false;
};

TEST_F(VideoWidgetTest, AFreshWidgetIsStoppedWithItsNodeUnderTheEntitysUINode)
{
    EXPECT_EQ(Run("return v:IsDone(), v:IsPlaying(), v:IsPaused(), v:GetDuration()"), "false|false|false|0");
    EXPECT_EQ(Run("return v:GetSize()"), "0.0|0.0");
    VideoNode* node = Widget()->GetNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetParent(), Entity(0)->GetUINode());
    // The widget was added after the UITransform, so its node is the newest child and sits at the
    // back of the list.
    EXPECT_EQ(node->GetParent()->GetChildren().back(), node);
    EXPECT_EQ(node->GetName().GetHash(), HashString("video"));
    EXPECT_EQ(node->mRenderStage, 7);
    EXPECT_EQ(node->GetBufferedFrames(), 60);
    EXPECT_NE(node->GetEffect(), INVALID_RESOURCE_HANDLE) << "the YUV effect of the game's interface assets";
    EXPECT_EQ(Entity(0)->GetBoundsProvider(), Widget());
}

TEST_F(VideoWidgetTest, BoundsFollowTheAnchorsWhileTheHitTestStaysCentredOnTheNode)
{
    // With a size of 320 x 180, anchor 0 centres the box (-160..160), horizontal 2 ends it at the
    // origin (-320..0) and horizontal 1 starts it there (0..320). Anchor 3 also starts at the
    // origin here, whereas the image widget centres its box for 3.
    const struct
    {
        const char* anchors;
        zarn::Vector3 min;
        zarn::Vector3 max;
    } cases[] = {
        {"v:SetHAnchor(0) v:SetVAnchor(0)", {-160, -90, 0}, {160, 90, 0}},
        {"v:SetHAnchor(2) v:SetVAnchor(1)", {-320, -180, 0}, {0, 0, 0}},
        {"v:SetHAnchor(1) v:SetVAnchor(2)", {0, 0, 0}, {320, 180, 0}},
        {"v:SetHAnchor(3) v:SetVAnchor(3)", {0, 0, 0}, {320, 180, 0}},
        // Out of range: ignored, the previous anchors stay.
        {"v:SetHAnchor(4) v:SetVAnchor(-1)", {0, 0, 0}, {320, 180, 0}},
    };
    ASSERT_EQ(Run("v:SetSize(320, 180) return v:GetSize()"), "320.0|180.0");
    // Anchors carry over from one case to the next, so the order of the rows counts: the
    // out-of-range row expects the box left by the row before it.
    for (const auto& c : cases)
    {
        ASSERT_EQ(Run(c.anchors), "");
        zarn::AABB box;
        Widget()->GetBounds(box, 0, 0);
        EXPECT_EQ(box.min.x, c.min.x) << c.anchors;
        EXPECT_EQ(box.min.y, c.min.y) << c.anchors;
        EXPECT_EQ(box.max.x, c.max.x) << c.anchors;
        EXPECT_EQ(box.max.y, c.max.y) << c.anchors;
        EXPECT_EQ(box.min.z, 0.0f);
        EXPECT_EQ(box.max.z, 0.0f);
    }
    // These anchors bound the widget at 0..320 by 0..180, while the hit box stays at -160..160 by
    // -90..90. The point (-150, -80) lies only in the second and (200, 100) only in the first, so
    // each tells the two boxes apart.
    ASSERT_EQ(Run("v:SetHAnchor(1) v:SetVAnchor(2)"), "");
    zarn::Vector3 hit;
    EXPECT_TRUE(Widget()->HitTest(false, {-150.0f, -80.0f}, hit)) << "inside the centred box";
    EXPECT_FALSE(Widget()->HitTest(false, {200.0f, 100.0f}, hit)) << "inside the anchored box only";
    EXPECT_FALSE(Widget()->HitTest(false, {160.0f, 0.0f}, hit)) << "the edge does not hit";
    EXPECT_FALSE(Widget()->HitTest(true, {0.0f, 0.0f}, hit)) << "no ray test";
}

TEST_F(VideoWidgetTest, BlendSettingsBufferedFramesAndTheBlendTextureFromScripts)
{
    // Both values are limited to 0..1: 1.5 becomes 1 and -0.2 becomes 0.
    EXPECT_EQ(Run("v:SetBlendFactorAndThreshold(1.5, -0.2)"), "");
    EXPECT_EQ(Widget()->GetNode()->GetBlendFactor(), 1.0f);
    EXPECT_EQ(Widget()->GetNode()->GetBlendThreshold(), 0.0f);

    EXPECT_EQ(Run("return v:SetBufferedFrames(30)"), "30");
    EXPECT_EQ(Widget()->GetNode()->GetBufferedFrames(), 30);
    // A fractional count raises a Lua error, which Run returns as text, and the 30 set before
    // stays in place.
    EXPECT_THAT(Run("return v:SetBufferedFrames(2.5)"), HasSubstr("number has no integer representation"));
    EXPECT_EQ(Widget()->GetNode()->GetBufferedFrames(), 30);

    // The argument error of the method's first argument, which the class binder words as "bad self".
    EXPECT_THAT(Run("v:SetBlendTexture('images/wipe.tex')"),
                HasSubstr("'SetBlendTexture' on bad self (Invalid texture)"));
    TextureManager& textures = *mGame->GetRenderer()->GetTextureManager();
    const uint8_t pixels[16] = {};
    // Registers a 4 x 4 texture of one byte per pixel, hence 16 bytes, under the very name refused
    // above, so the same script call now succeeds.
    const ResourceHandle wipe =
        textures.AddFromMemory("images/wipe.tex", 4, 4, 1, false, TextureFormat::R8, TextureUsage::Default, pixels, 16);
    ASSERT_NE(wipe, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(Run("v:SetBlendTexture('images/wipe.tex')"), "");
    EXPECT_EQ(Widget()->GetNode()->GetBlendTexture(), wipe);
    // Gives back the test's own reference from AddFromMemory while the game and its texture
    // manager still exist.
    textures.Release(wipe);
}

TEST_F(VideoWidgetTest, AMovieLoadsPlaysAndStopsThroughTheWidget)
{
    EXPECT_EQ(Run("return v:LoadMovie('movies/missing.ogv'), v:IsPaused()"), "false|false");
    EXPECT_EQ(CountLogLines("Cannot load movie 'movies/missing.ogv'"), 1u);
    // A loaded movie waits in the paused state until PlayMovie; the failed load above left the
    // widget unpaused.
    EXPECT_EQ(Run("return v:LoadMovie('movies/intro.ogv'), v:IsPaused(), v:IsPlaying()"), "true|true|false");
    VideoNode* node = Widget()->GetNode();
    EXPECT_TRUE(node->HasAudio());
    EXPECT_NE(node->GetAudioChannel(), nullptr) << "the game's sound system plays the movie's sound";
    EXPECT_EQ(Run("v:PlayMovie() return v:IsPlaying(), v:IsPaused()"), "true|false");
    EXPECT_FALSE(node->IsLooping());
    EXPECT_EQ(Run("v:PauseMovie() return v:IsPaused()"), "true");
    // Stopping is not finishing: IsDone stays false as well. The loop flag outlives the stop, as
    // the check below shows.
    EXPECT_EQ(Run("v:PlayMovie(true) v:StopMovie() return v:IsDone(), v:IsPlaying(), v:IsPaused()"),
              "false|false|false");
    EXPECT_TRUE(node->IsLooping());
    EXPECT_EQ(Run("v:SetMultColor(1, 0, 0, 1) v:SetAddColor(0, 0, 0, 0) v:SetHue(0.5) v:SetBrightness(1) "
                  "v:SetSaturation(1)"),
              "");
    // The movie is playing when its entity goes: the widget takes the node, the decoder and the sound with it.
    EXPECT_EQ(Run("v:LoadMovie('movies/intro.ogv') v:PlayMovie() e:Retire()"), "");
    // Retire does not have to take effect at once, so a few frames run before the proxy is
    // expected to be stale.
    for (int i = 0; i < 3; ++i)
        Frame();
    // A stale proxy returns no value at all, hence the empty text instead of "false".
    EXPECT_EQ(Run("return v:IsPlaying()"), "");
    EXPECT_EQ(CountLogLines("Stale Component Reference: GUID 0, test:1"), 1u);
}

TEST_F(VideoWidgetTest, AWidgetOnAnEntityWithoutAUINodeIsRefused)
{
    // The script still gets a proxy although the widget is refused, so later calls on it must cope
    // with having no node.
    EXPECT_EQ(Run("w = TheSim:CreateEntity():AddVideoWidget() return w ~= nil"), "true");
    EXPECT_EQ(CountLogLines("VideoWidget: entity 1 has no UI node; add a UITransform before the VideoWidget"), 1u);
    EXPECT_EQ(Entity(1)->GetComponent<cVideoWidget>()->GetNode(), nullptr);
    EXPECT_EQ(Entity(1)->GetBoundsProvider(), nullptr);
    // The movie exists and loads in the test above, so the false comes from the missing node.
    // GetSize stands last because Lua cuts a call to one result anywhere else in the list.
    EXPECT_EQ(Run("w:SetSize(10, 10) return w:LoadMovie('movies/intro.ogv'), w:IsPlaying(), w:GetSize()"),
              "false|false|0.0|0.0");
}

} // namespace
} // namespace gametest
