// A model drawn for real: the game's renderer on the OpenGL back end under SDL's offscreen driver draws a
// procedural triangle with the model effect, and the frame read back shows the triangle's texture where the
// world matrix placed it and nothing where it would have been unmoved.

#include "game_test_support.h"
#include "gamelib/model_component.h"
#include "gamelib/model_node.h"
#include "renderlib/tests/gl_renderer_fixture.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "support/texture_files.h"
#include "zarn/engine.h"
#include "zarn/views.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

constexpr uint16_t kModelWidth = 64;
constexpr uint16_t kModelHeight = 64;

// B, G, R, A of the captured pixel at clip-space (x, y), y up.
std::vector<int> AtClip(const renderertest::CaptureCallback& capture, float x, float y)
{
    const uint8_t* p = capture.At(uint32_t((x + 1.0f) * 0.5f * float(capture.mWidth)),
                                  uint32_t((1.0f - y) * 0.5f * float(capture.mHeight)));
    return {p[0], p[1], p[2], p[3]};
}

class ModelDrawTest : public gametest::GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        mGl.Start("model test", kModelWidth, kModelHeight, &mCallback);
        if (IsSkipped() || HasFatalFailure())
            return;
        // The model effect and its compiled shaders, as the game's data carries them.
        const std::string data = ZARN_SOURCE_DIR "/data/shaders/";
        for (const char* file : {"model_normal.qsh", "glsl/model_normal.vs.bin", "glsl/model_normal.fs.bin"})
            mRoot.Write(std::string("data/shaders/") + file, zarntest::ReadFile(data + file));
        StartGame();
    }

    void TearDown() override
    {
        DestroyGame();
        mGl.Stop();
        GameTest::TearDown();
    }

    renderertest::CaptureCallback mCallback;
    renderertest::OffscreenGraphics mGl;
};

TEST_F(ModelDrawTest, AProceduralTriangleShowsItsTextureWhereItIsPlaced)
{
    // Two texels side by side: reddish on the left, bluish on the right.
    zarntest::DdsLayout texels = zarntest::PixelLayout(0x41, 32, 0xff0000, 0xff00, 0xff, 0xff000000, 4);
    texels.width = 2;
    texels.height = 1;
    texels.payload = std::string("\x10\x20\xc0\xff\xc0\x30\x10\xff", 8);
    mRoot.Write("data/images/pair.tex", zarntest::DdsFile(texels));
    GameRenderer& renderer = *mGame->GetRenderer();
    const ResourceHandle pair = renderer.GetTextureManager()->Load("images/pair.tex", true, false);
    ASSERT_NE(pair, INVALID_RESOURCE_HANDLE);

    cEntityManager& manager = *mGame->GetSimulation()->GetEntityManager();
    cEntity* entity = manager.CreateEntity();
    entity->CreateWorldNode();
    cModelComponent* model = manager.GetOrCreateComponent<cModelComponent>(entity);
    ASSERT_NE(model, nullptr);
    ModelNode& node = *model->GetNode();
    // Clockwise on screen: models cull counter-clockwise faces.
    node.SetVertexData({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, {{0, 0}, {0, 1}, {1, 0}});
    ASSERT_EQ(node.SetTexture("images/pair.tex", nullptr), ModelNode::kTextureSet);
    // Placed half a unit down and to the left of the clip-space origin.
    zarn::Matrix4 world;
    zarn::Matrix4::MakeTranslationXYZ(world, -0.5f, -0.5f, 0.0f);

    for (int frame = 0; frame < 2; ++frame)
    {
        renderer.BeginFrame();
        zarn::SetViewRect(0, 0, kModelWidth, kModelHeight);
        renderer.SetColorWrite(true);
        renderer.PushStage(5);
        // Identity camera: the world matrix alone takes the mesh to clip space.
        renderer.SetMatrix(GameRenderer::Matrix_View, zarn::Matrix4());
        renderer.SetMatrix(GameRenderer::Matrix_Projection, zarn::Matrix4());
        renderer.SetCurrentPassType(RenderPassType_Normal);
        node.Render(&renderer, world, SceneRenderView(), nullptr, 0, 0, false);
        renderer.PopStage();
        if (frame == 1)
            bgfx::requestScreenShot(BGFX_INVALID_HANDLE, "frame");
        renderer.EndFrame();
        zarninternal::Frame();
    }

    ASSERT_EQ(mCallback.mWidth, kModelWidth);
    const std::vector<int> left = AtClip(mCallback, -0.4f, -0.4f);
    const std::vector<int> right = AtClip(mCallback, 0.3f, -0.4f);
    EXPECT_GT(left[2], 150) << "the left texel's red";
    EXPECT_LT(left[0], 80);
    EXPECT_GT(right[0], 150) << "the right texel's blue";
    EXPECT_LT(right[2], 80);
    // Outside the placed triangle, and where it lies unmoved, the frame's clear black shows.
    for (const auto& [x, y] : {std::pair{0.4f, 0.4f}, std::pair{0.7f, 0.1f}, std::pair{-0.7f, -0.7f}})
    {
        const std::vector<int> pixel = AtClip(mCallback, x, y);
        EXPECT_LT(pixel[0] + pixel[1] + pixel[2], 30) << x << ", " << y;
    }

    renderer.GetTextureManager()->Release(pair);
}

} // namespace
