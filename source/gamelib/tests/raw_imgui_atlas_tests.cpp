// TheRawImgui's atlas images in a started game: regions found through the game's atlas manager without loading
// anything, drawn with the atlas texture's bare handle and their v coordinates swapped.

#include "game_test_support.h"

#include "game/render/atlas_manager.h"
#include "gamelib/game_renderer.h"
#include "gamelib/imgui_glue.h"
#include "platform/gfx/bgfx.h"
#include "renderlib/texture.h"
#include "renderlib/texture_manager.h"
#include "support/texture_files.h"
#include "zarn/imgui/zarn_imgui.h"
#include "zarn/textures.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

namespace
{

class RawImguiAtlasTest : public gametest::GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        mGameObject = &StartGame();
        ASSERT_TRUE(bgfx::init(bgfx::Init{}));
        mRoot.Write("data/images/hud.tex", zarntest::QtexVersion1(24, 1, 4, 4, 4, 4, std::string(64, '\1')));
        mRoot.Write("data/images/hud.xml", "<Atlas><Texture filename='hud.tex'/><Elements>"
                                           "<Element name='heart.tex' u1='0' v1='0' u2='0.5' v2='0.25'/>"
                                           "</Elements></Atlas>");
    }
    void TearDown() override
    {
        if (ImGui_IsFrameOpen())
            ImGui_Render();
        DestroyGame();
        bgfx::shutdown();
        GameTest::TearDown();
    }

    // Runs the script in an open ImGui frame and gives the window's draw list before the frame ends.
    const ImDrawList* InWindow(const std::string& script, std::string* result = nullptr)
    {
        ImGui_NewFrame(1.0f / 60.0f, 640, 480);
        const std::string out = Run("TheRawImgui:Begin('images') local results = table.pack(pcall(function() " +
                                    script + " end)) TheRawImgui:End() "
                                    "if not results[1] then error(results[2]) end return table.unpack(results, 2, results.n)");
        if (result != nullptr)
            *result = out;
        return ImGui::FindWindowByName("images")->DrawList;
    }

    // The texture of the last command that draws something (a trailing one is often empty).
    static uint64_t LastDrawnTexture(const ImDrawList* list)
    {
        for (int i = list->CmdBuffer.Size - 1; i >= 0; --i)
            if (list->CmdBuffer[i].ElemCount != 0)
                return zarn::ImguiTextureBits(list->CmdBuffer[i].TextureId);
        return ~uint64_t(0);
    }

    uint64_t HudTextureBits()
    {
        TextureManager* textures = mGameObject->GetRenderer()->GetTextureManager();
        Texture* texture = textures->GetTexture(textures->FindHandle("images/hud.tex"));
        return texture != nullptr
                   ? zarn::MakeImguiTextureBits(zarn::GetBgfxTextureHandle(uint32_t(texture->GetTextureId())).idx, false, 0)
                   : 0xFFFFFFFF;
    }

    // The indices the list draws with the atlas's texture.
    unsigned HudIndices(const ImDrawList* list)
    {
        unsigned indices = 0;
        for (const ImDrawCmd& command : list->CmdBuffer)
            indices += zarn::ImguiTextureBits(command.TextureId) == HudTextureBits() ? command.ElemCount : 0;
        return indices;
    }

    gametest::TestGame* mGameObject = nullptr;
};

TEST_F(RawImguiAtlasTest, AnAtlasRegionIsDrawnWithItsTextureAndSwappedV)
{
    // Not loaded by the game: nothing is drawn, nothing is loaded.
    const ImDrawList* list = InWindow("TheRawImgui:AtlasImage('images/hud.xml', 'heart.tex', 32, 16)");
    const int before = list->VtxBuffer.Size;
    ImGui_Render();
    EXPECT_EQ(mGameObject->GetAtlasManager()->FindHandle("images/hud.xml"), -1);

    Run("TheSim:LoadAtlas('images/hud.xml')");
    list = InWindow("TheRawImgui:AtlasImage('images/hud.xml', 'heart.tex', 32, 16)");
    ASSERT_EQ(list->VtxBuffer.Size, before + 4);
    const ImDrawVert* quad = list->VtxBuffer.Data + before;
    EXPECT_EQ(quad[0].uv.x, 0.0f);
    EXPECT_EQ(quad[0].uv.y, 0.25f);
    EXPECT_EQ(quad[2].uv.x, 0.5f);
    EXPECT_EQ(quad[2].uv.y, 0.0f);
    EXPECT_EQ(quad[2].pos.x - quad[0].pos.x, 32.0f);
    // The handle alone (no blending, mip 0), told apart from the font's 0 when it is handle 0 (as here).
    EXPECT_EQ(LastDrawnTexture(list), HudTextureBits());
    EXPECT_NE(HudTextureBits(), 0u);
    ImGui_Render();
}

TEST_F(RawImguiAtlasTest, UnknownRegionsAndAtlasesDrawNothingAndButtonsReturnFalse)
{
    Run("TheSim:LoadAtlas('images/hud.xml')");
    std::string result;
    const ImDrawList* list = InWindow("return TheRawImgui:ImageButton('b', 'images/hud.xml', 'lung.tex', 8, 8), "
                                      "TheRawImgui:ImageButton('c', 'images/gone.xml', 'heart.tex', 8, 8), "
                                      "TheRawImgui:ImageButton('d', 'images/hud.xml', 'heart.tex', 8, 8)",
                                      &result);
    EXPECT_EQ(result, "false|false|false");
    EXPECT_EQ(HudIndices(list), 6u) << "only the known region drew, one quad";
    ImGui_Render();

    // Draw-list images take target 0 relative to the window; a fractional target is refused.
    list = InWindow("TheRawImgui:DrawImage(2, 'images/hud.xml', 'heart.tex', 0, 0, 4, 4) "
                    "TheRawImgui:DrawImageRounded(0, 'images/hud.xml', 'heart.tex', 0, 0, 4, 4, {1, 1, 1})",
                    &result);
    EXPECT_EQ(result, "");
    EXPECT_EQ(LastDrawnTexture(ImGui::GetForegroundDrawList()), HudTextureBits());
    ImGui_Render();
    InWindow("TheRawImgui:DrawImage(0.5, 'images/hud.xml', 'heart.tex', 0, 0, 4, 4)", &result);
    EXPECT_NE(result.find("number has no integer representation"), std::string::npos) << result;
    ImGui_Render();
    InWindow("TheRawImgui:AtlasImage('images/hud.xml', 'heart.tex', 4, 4, 'white')", &result);
    EXPECT_NE(result.find("table or nil expected for color"), std::string::npos) << result;
}

// A rounded frame or corner of no number, or past the int range, was turned into an index far outside the draw
// list's tables (a SEGV); such numbers draw within the list, and ordinary ones as before.
TEST_F(RawImguiAtlasTest, RoundedImagesOfNoNumberOrOfAnySizeStayWithinTheDrawList)
{
    Run("TheSim:LoadAtlas('images/hud.xml')");
    const char* scripts[] = {
        "TheRawImgui:ImageButton('b', 'images/hud.xml', 'heart.tex', 0/0, 0/0)",
        "TheRawImgui:ImageButton('b', 'images/hud.xml', 'heart.tex', 1/0, -1/0)",
        "TheRawImgui:DrawImageRounded(0, 'images/hud.xml', 'heart.tex', 0, 0, 0/0, 0/0)",
        "TheRawImgui:DrawImageRounded(1, 'images/hud.xml', 'heart.tex', 0/0, 0/0, 0, 0, nil, 0.5000001)",
        "TheRawImgui:DrawImageRounded(2, 'images/hud.xml', 'heart.tex', 0, 0, 1e30, 1e30, nil, 1e30)",
        "TheRawImgui:DrawImageRounded(3, 'images/hud.xml', 'heart.tex', 0, 0, -1e30, -1e30, nil, 0/0)",
        "TheRawImgui:DrawImageRounded(0, 'images/hud.xml', 'heart.tex', 0, 0, 1/0, -1/0, nil, 2^31, 3)",
    };
    for (const char* script : scripts)
    {
        std::string result;
        InWindow(script, &result);
        EXPECT_EQ(result, "") << script;
        for (const ImDrawList* list : {ImGui::FindWindowByName("images")->DrawList, ImGui::GetForegroundDrawList(),
                                       ImGui::GetBackgroundDrawList()})
            for (const ImDrawVert& vertex : list->VtxBuffer)
                ASSERT_TRUE(std::isfinite(vertex.pos.x) && std::isfinite(vertex.pos.y)) << script;
        ImGui_Render();
    }

    // A rounding of 8 on a square of 40 draws its four arcs, a button of 8 by 8 its image's quad.
    std::string result;
    const ImDrawList* list =
        InWindow("TheRawImgui:DrawImageRounded(0, 'images/hud.xml', 'heart.tex', 0, 0, 40, 40, nil, 8) "
                 "return TheRawImgui:ImageButton('b', 'images/hud.xml', 'heart.tex', 8, 8)",
                 &result);
    EXPECT_EQ(result, "false");
    EXPECT_GT(HudIndices(list), 6u * 4u);
    ImGui_Render();
}

} // namespace
