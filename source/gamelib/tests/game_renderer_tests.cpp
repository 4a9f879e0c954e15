// The game renderer's render stages: the two matrix sets of the nine stages, the stage stack with the
// constants and view each push sets, the debug graphs by stage and their texts drawn with the built-in font
// (the simulation's overlay among them), and the pass the animation batcher is told.

#include "animlib/fast_anims.h"
#include "game_test_support.h"
#include "gamelib/game_renderer.h"
#include "platform/gfx/draw_log.h"
#include "renderlib/default_uniforms.h"
#include "renderlib/draw_state_staging.h"
#include "renderlib/shader_constant_set.h"
#include "renderlib/texture.h"
#include "renderlib/texture_manager.h"
#include "systemlib/tests/main_log_capture.h"
#include "util/string_hash.h"
#include "zarn/engine.h"
#include "zarn/textures.h"
#include "zarn/views.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using gametest::GameTest;

// Where a row-major matrix takes a point, without the division by w.
zarn::Vector3 Apply(const zarn::Matrix4& m, float x, float y, float z)
{
    // The translation sits in elements 3, 7 and 11, so a translation by (1, 2, 3) takes the origin
    // to (1, 2, 3). Leaving out w does no harm to the orthographic matrix, the only kind passed
    // here.
    return {m[0] * x + m[1] * y + m[2] * z + m[3], m[4] * x + m[5] * y + m[6] * z + m[7],
            m[8] * x + m[9] * y + m[10] * z + m[11]};
}

// Counts the log lines with an assert report for exactly this expression; the quotes around it
// keep a longer expression from matching. LogLines returns the whole log so far, so callers
// subtract an earlier count where they want only their own reports.
size_t Reports(const std::vector<std::string>& lines, const std::string& expression)
{
    size_t count = 0;
    for (const std::string& line : lines)
        count += line.find("Assert failure '" + expression + "'") != std::string::npos ? 1 : 0;
    return count;
}

// StartGame starts the game at 1280 x 720, so half the size, 640 and 360, has to land on the edge
// of clip space. Stages 0 to 6 use the world set, 7 and 8 the interface set.
TEST_F(GameTest, EachFrameStartsWithAPixelSizedInterfaceSetAndAPerspectiveWorldSet)
{
    GameRenderer& renderer = *StartGame().GetRenderer();
    ASSERT_TRUE(renderer.BeginFrame());
    const zarn::Matrix4& ortho = *renderer.GetStageMatrix(GameRenderer::Matrix_Projection, 7);
    const zarn::Vector3 corner = Apply(ortho, 640, 360, 0);
    EXPECT_NEAR(corner.x, 1.0f, 1e-5f);
    // Only the size of y is checked, which leaves open which way y points. The opposite corner
    // must then get the opposite sign, which puts the origin in the middle.
    EXPECT_NEAR(std::fabs(corner.y), 1.0f, 1e-5f);
    const zarn::Vector3 other = Apply(ortho, -640, -360, 0);
    EXPECT_NEAR(other.x, -1.0f, 1e-5f);
    EXPECT_NEAR(other.y, -corner.y, 1e-5f);
    // Compares addresses: stages 7 and 8 have to share one matrix object, not hold equal copies.
    EXPECT_EQ(renderer.GetStageMatrix(GameRenderer::Matrix_Projection, 8), &ortho);
    EXPECT_EQ(*renderer.GetStageMatrix(GameRenderer::Matrix_Projection, 0),
              *renderer.GetStageMatrix(GameRenderer::Matrix_Projection, 5));
    EXPECT_NE(*renderer.GetStageMatrix(GameRenderer::Matrix_Projection, 0), ortho);
    EXPECT_EQ(*renderer.GetStageMatrix(GameRenderer::Matrix_View, 3), zarn::Matrix4());
    // The last stage is 8; the index after it gives null.
    EXPECT_EQ(renderer.GetStageMatrix(GameRenderer::Matrix_View, 9), nullptr);
    renderer.EndFrame();
}

TEST_F(GameTest, AViewSetOnAWorldStageIsTheViewOfEveryWorldStage)
{
    GameRenderer& renderer = *StartGame().GetRenderer();
    renderer.BeginFrame();
    zarn::Matrix4 view;
    zarn::Matrix4::MakeTranslationXYZ(view, 1, 2, 3);
    renderer.PushStage(2);
    // Set while stage 2 is on top, yet it goes to the set that all world stages share, and it
    // outlives the pop.
    renderer.SetMatrix(GameRenderer::Matrix_View, view);
    EXPECT_EQ(*renderer.GetCurrentMatrix(GameRenderer::Matrix_View), view);
    renderer.PopStage();
    for (int32_t stage = 0; stage <= 6; ++stage)
        EXPECT_EQ(*renderer.GetStageMatrix(GameRenderer::Matrix_View, stage), view) << stage;
    for (int32_t stage = 7; stage <= 8; ++stage)
        EXPECT_EQ(*renderer.GetStageMatrix(GameRenderer::Matrix_View, stage), zarn::Matrix4()) << stage;

    // A push hands the stage's matrices, transposed, to "matrixp" and "matrixv"; the pop takes them back.
    const ShaderConstantSet& constants = *renderer.GetShaderConstantSet();
    renderer.PushStage(4);
    EXPECT_EQ(renderer.GetCurrentStage(), 4);
    uint32_t count = 0;
    const float* pushed = constants.Find(HashString("matrixv"), count);
    ASSERT_NE(pushed, nullptr);
    ASSERT_EQ(count, 16u);
    // Transposing moves the translation from elements 3, 7 and 11 to 12, 13 and 14, so x = 1 is
    // read at 12 and z = 3 at 14.
    EXPECT_EQ(pushed[12], 1.0f);
    EXPECT_EQ(pushed[14], 3.0f);
    renderer.PopStage();
    EXPECT_EQ(constants.Find(HashString("matrixv"), count)[12], 0.0f) << "the built-in identity again";
    renderer.EndFrame();
}

TEST_F(GameTest, TheStageStackRefusesANinthStageAndAPopOfNone)
{
    GameRenderer& renderer = *StartGame().GetRenderer();
    renderer.BeginFrame();
    // Baselines for the two stack reports, so that nothing logged during start-up enters the
    // differences at the end.
    const size_t pushesBefore = Reports(LogLines(), "mHead < uint32_t(kMaxOpenStages)");
    const size_t popsBefore = Reports(LogLines(), "mHead > 0");
    const ShaderConstantSet& constants = *renderer.GetShaderConstantSet();
    uint32_t count = 0;
    // A refused push is closed by its own pop, which leaves the stage around it open.
    renderer.PushStage(3);
    // Refused for its number, not for the stack's depth, so it is logged under another expression
    // than the overflow below.
    renderer.PushStage(9);
    EXPECT_EQ(renderer.GetCurrentStage(), 3) << "there is no stage 9";
    renderer.PopStage();
    EXPECT_EQ(renderer.GetCurrentStage(), 3);
    renderer.PopStage();
    // Fills all eight places and leaves stage 7 on top. The pushes that follow use valid stage
    // numbers, so they can be refused only for depth.
    for (int32_t i = 0; i < 8; ++i)
        renderer.PushStage(i);
    zarn::Matrix4 view;
    zarn::Matrix4::MakeTranslationXYZ(view, 5, 6, 7);
    // Changes the interface view after stage 7 was pushed. The constants keep what the push gave
    // them, so the new x = 5 must not show up at element 12 below.
    renderer.SetMatrix(GameRenderer::Matrix_View, view);
    renderer.PushStage(7);
    renderer.PushStage(8);
    EXPECT_EQ(renderer.GetCurrentStage(), 7) << "the ninth push changed nothing";
    // These two pops answer the two refused pushes. If they took real stages off, stage 5 would be
    // on top afterwards.
    renderer.PopStage();
    renderer.PopStage();
    // The eighth stage is still open, with the matrices its push gave the shaders.
    EXPECT_EQ(renderer.GetCurrentStage(), 7);
    EXPECT_EQ(renderer.GetStageMatrix(GameRenderer::Matrix_View, 7),
              renderer.GetCurrentMatrix(GameRenderer::Matrix_View));
    const float* pushed = constants.Find(HashString("matrixv"), count);
    ASSERT_NE(pushed, nullptr);
    EXPECT_EQ(pushed[12], 0.0f) << "stage 7's view as it was pushed, before the change";
    for (int32_t i = 0; i < 8; ++i)
        renderer.PopStage();
    // Eight accepted pushes and eight pops balance here, so the next pop is the first with nothing
    // to close.
    EXPECT_EQ(Reports(LogLines(), "mHead > 0"), popsBefore);
    renderer.PopStage();
    // The log is copied before GetCurrentStage runs on the empty stack, because that call reports
    // "mHead > 0" too. The copy therefore holds one new report, from the extra pop, and the log
    // read after the call holds two.
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(Reports(lines, "mHead < uint32_t(kMaxOpenStages)") - pushesBefore, 2u);
    EXPECT_EQ(Reports(lines, "stage >= 0 && stage < kStageCount"), 1u);
    EXPECT_EQ(Reports(lines, "mHead > 0") - popsBefore, 1u);
    EXPECT_EQ(renderer.GetCurrentStage(), 0);
    EXPECT_EQ(Reports(LogLines(), "mHead > 0") - popsBefore, 2u);
    renderer.EndFrame();
}

TEST_F(GameTest, DebugGraphsDrawInTheirStageAndThePassIsTheFramesOwn)
{
    GameRenderer& renderer = *StartGame().GetRenderer();
    EXPECT_NE(renderer.GetGraphRenderer(6), nullptr);
    EXPECT_NE(renderer.GetGraphRenderer(8), nullptr);
    // There is a graph at index 9 although PushStage refuses 9 as a stage.
    EXPECT_NE(renderer.GetGraphRenderer(9), nullptr);
    EXPECT_EQ(renderer.GetGraphRenderer(3), nullptr);
    renderer.BeginFrame();
    const size_t popsBefore = Reports(LogLines(), "mHead > 0");
    // Stage 3 has no graph and stage 6 has one. Neither call may pop a stage it did not push,
    // which would show as a new "mHead > 0" report.
    renderer.RenderDebugGraph(3);
    renderer.RenderDebugGraph(6);
    EXPECT_EQ(Reports(LogLines(), "mHead > 0"), popsBefore);
    EXPECT_EQ(renderer.GetRenderState().mBlendMode, BlendMode_Alpha) << "debug graphs blend";
    // The text is cleared without being rendered first, so it is ClearDebugGraphs that empties the
    // graph and not a draw.
    renderer.GetGraphRenderer(8)->AddText({"frame text"});
    renderer.ClearDebugGraphs();
    EXPECT_TRUE(renderer.GetGraphRenderer(8)->GetTexts().empty());
    renderer.EndFrame();

    ASSERT_NE(renderer.GetFastAnims(), nullptr) << "made when the animation side started";
    EXPECT_EQ(renderer.GetCurrentPass(), RenderPassType_Normal);
    // The pass is handed on to the animation batcher, while the renderer's own getter goes on
    // answering Normal.
    renderer.SetCurrentPass(RenderPassType_Shadow);
    EXPECT_EQ(renderer.GetCurrentPass(), RenderPassType_Normal);
    EXPECT_EQ(renderer.GetFastAnims()->GetCurrentPass(), RenderPassType_Shadow);
}

// A running game on the recording back end with the font effect's shaders, and the page of the built-in font.
class ScreenTextTest : public GameTest
{
protected:
    // The effect files, the font shaders, the GPU layer and its samplers all have to be in place
    // before StartGame. After it, the built-in font's single page is looked up and its texture
    // handle kept, by which FontDraws recognises the font's draws.
    void SetUp() override
    {
        GameTest::SetUp();
        WriteGameEffects();
        for (const char* shader : {"font_sdf.vs.bin", "font_sdf.fs.bin"})
            mRoot.Write(std::string("data/shaders/dx11/") + shader,
                        zarntest::ReadFile(std::string(ZARN_SOURCE_DIR "/data/shaders/dx11/") + shader));
        // The GPU layer and the samplers as the program's start-up makes them before the game.
        ASSERT_TRUE(bgfx::init(bgfx::Init{}));
        // Set only after init has succeeded: a failed ASSERT leaves SetUp early, and TearDown must
        // then not shut down a layer that never started.
        mGpu = true;
        DrawStateStaging::ResetStaging();
        DefaultUniforms::InitSamplers();
        mRenderer = StartGame().GetRenderer();
        ASSERT_NE(mRenderer->GetFontRenderer(), nullptr);
        const RegisteredFont debugFont = mRenderer->GetFontManager()->GetRegisteredFont(HashString("debugfont"));
        const BitmapFont* font = mRenderer->GetFontManager()->GetResource(debugFont.mFont);
        ASSERT_NE(font, nullptr) << "the built-in font, without any script";
        ASSERT_EQ(font->GetPages().size(), 1u);
        const Texture* page = mRenderer->GetTextureManager()->GetTexture(font->GetPages()[0]);
        ASSERT_NE(page, nullptr);
        mPageHandle = zarn::GetBgfxTextureHandle(zarn::TextureID(page->GetTextureId())).idx;
    }

    // The game goes first, while the GPU layer is still up for its renderer to let go of; the
    // default uniforms follow, then the layer itself. The base TearDown resets the game once more,
    // which does nothing to an empty pointer.
    void TearDown() override
    {
        DestroyGame();
        if (mGpu)
        {
            DefaultUniforms::ReleaseDefaultUniforms();
            bgfx::shutdown();
        }
        GameTest::TearDown();
    }

    // The vertex counts of the last frame's draws that sample the font's page.
    std::vector<uint32_t> FontDraws() const
    {
        // Keeps the order of the draws, so that a result can be compared text by text.
        std::vector<uint32_t> counts;
        for (const bgfx::DrawRecord& draw : bgfx::getDrawLog().draws)
            if (draw.bindings[0].kind == bgfx::DrawBinding::Texture && draw.bindings[0].handle == mPageHandle)
                counts.push_back(draw.numVertices);
        return counts;
    }

    // Belongs to the game and dangles once DestroyGame has run.
    GameRenderer* mRenderer = nullptr;
    uint16_t mPageHandle = bgfx::kInvalidHandle;
    bool mGpu = false;
};

TEST_F(ScreenTextTest, TheScreenTextGraphDrawsItsTextsOnTheBuiltInFontsPage)
{
    // A frame of the graph's texts alone: a draw a text, six vertices a character (a space's quad is empty).
    const auto drawnVertices = [&](const std::vector<GraphText>& texts)
    {
        zarn::SetViewRect(0, 0, 1280, 720);
        mRenderer->BeginFrame();
        GraphRenderer* graph = mRenderer->GetGraphRenderer(8);
        for (const GraphText& text : texts)
            graph->AddText(text);
        mRenderer->RenderDebugGraph(8);
        // Leaves the graph empty for the next call, which expects draws for its own texts alone.
        mRenderer->ClearDebugGraphs();
        mRenderer->EndFrame();
        // Closes the GPU layer's frame; the draw log is read after this.
        zarninternal::Frame();
        EXPECT_EQ(FontDraws().size(), bgfx::getDrawLog().draws.size()) << "every draw samples the page";
        return FontDraws();
    };
    // Five characters at six vertices each: 5 x 6 = 30, in one draw.
    EXPECT_EQ(drawnVertices({{"hello", 10, 10, 0, 16, 1, 1}}), std::vector<uint32_t>{30u});
    // "a b" counts its space, 3 x 6 = 18; the empty text makes no draw; "xy" gives 2 x 6 = 12.
    // Three texts thus make two draws.
    EXPECT_EQ(drawnVertices({{"a b", 640, 360, 0, 16, 0, 0}, {"", 0, 0, 0, 16, 1, 1}, {"xy", 1270, 700, 0, 24, 2, 2}}),
              (std::vector<uint32_t>{18u, 12u}));
    EXPECT_TRUE(drawnVertices({}).empty());
}

TEST_F(ScreenTextTest, TheSimulationsOverlayShowsInAFrameWhileDebugDrawingIsOn)
{
    zarn::SetViewRect(0, 0, 1280, 720);
    ASSERT_TRUE(Frame());
    zarninternal::Frame();
    EXPECT_TRUE(FontDraws().empty()) << "no debug texts while debug drawing is off";

    mGame->SetDebugDrawEnabled(true);
    ASSERT_TRUE(Frame());
    zarninternal::Frame();
    EXPECT_FALSE(FontDraws().empty()) << "the overlay's texts";
}

TEST(GameRendererWithoutWindow, ASideOfZeroCountsAsOne)
{
    systemlibtest::MainLogCapture log;
    GameRenderer renderer(2048, nullptr);
    ASSERT_TRUE(renderer.InitializeOffMainThread());
    renderer.BeginFrame();
    // Stage 0 stands for the perspective matrix and 7 for the pixel-sized one. Dividing by a side
    // of 0 would leave an infinity or a NaN among their elements.
    for (int32_t stage : {0, 7})
        for (float element : renderer.GetStageMatrix(GameRenderer::Matrix_Projection, stage)->mElements)
            EXPECT_TRUE(std::isfinite(element)) << stage;
    renderer.EndFrame();
}

} // namespace
