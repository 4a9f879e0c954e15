// The interface's quad batcher inside a running game: it is made with the game renderer, draws its batch with
// the batch's stencil through the game's stencil state, and gives the game back the state it had.

#include "game_test_support.h"

#include "game/render/batcher.h"
#include "game/render/ui_render_asset_manager.h"
#include "game/render/stencil_write_mode.h"
#include "platform/gfx/draw_log.h"
#include "zarn/engine.h"
#include "zarn/views.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace gametest
{
namespace
{

TEST_F(GameTest, TheInterfaceBatcherDrawsWithItsStencilAndGivesTheGameItsOwnBack)
{
    // The game's effects with the build's compiled shaders, copied: the game writes into its default mount.
    WriteGameEffects();
    WriteCompiledShaders("dx11");
    ASSERT_TRUE(bgfx::init(bgfx::Init{}));
    TestGame& game = StartGame();
    GameRenderer* renderer = game.GetRenderer();
    UIRenderAssetManager* assets = renderer->GetUIRenderAssetManager();
    EXPECT_NE(assets, nullptr);
    // No early return: the GPU layer is shut down after the game in every case.
    if (assets != nullptr && assets->GetUIEffect() != INVALID_RESOURCE_HANDLE)
    {
        Batcher& batcher = *assets->GetBatcher();

        zarn::SetViewRect(0, 0, 1280, 720);
        renderer->BeginFrame();
        renderer->PushStage(7);
        // What the game had set for its own drawing: a test against 1.
        game.SetStencilState(1, int32_t(StencilWriteMode::Off), true);
        batcher.SetEffect(assets->GetUIEffect());
        batcher.SetStencil(5, int32_t(StencilWriteMode::Write), false);
        const float uv[4] = {0, 0, 1, 1};
        batcher.AddQuad(zarn::Matrix4(), 0xFFFFFFFFu, uv);
        batcher.Flush();
        uint8_t ref = 0;
        int32_t writeMode = -1;
        bool test = false;
        game.GetStencilState(ref, writeMode, test);
        EXPECT_EQ(ref, 1);
        EXPECT_EQ(writeMode, int32_t(StencilWriteMode::Off));
        EXPECT_TRUE(test);
        renderer->PopStage();
        renderer->EndFrame();
        zarninternal::Frame();

        const bgfx::DrawLog& log = bgfx::getDrawLog();
        EXPECT_EQ(log.draws.size(), 1u);
        if (!log.draws.empty())
        {
            EXPECT_EQ(log.draws[0].numVertices, 6u);
            // The batch wrote its own reference, 5, whatever passed.
            EXPECT_EQ(log.draws[0].stencilFront & BGFX_STENCIL_FUNC_REF_MASK, 5u);
            EXPECT_EQ(log.draws[0].stencilFront & BGFX_STENCIL_TEST_MASK, BGFX_STENCIL_TEST_ALWAYS);
        }
    }
    else
        ADD_FAILURE() << "the interface's effect did not load";
    DestroyGame();
    bgfx::shutdown();
}

} // namespace
} // namespace gametest
