// The Map component drawing in the game: nothing is built or drawn before Finalize, the rebuild node builds the
// listed layers' meshes once and then only what edits queue, the map node leaves the render-target stack as it
// found it and draws nothing outside the normal pass, and the light pass draws the ground only once finalized.

#include "game_test_support.h"

#include "simlib/entity.h"
#include "simlib/entity_manager.h"

#include "game/components/map_component.h"
#include "game/components/map_layer_manager_component.h"
#include "game/render/scene_graph_node.h"
#include "gamelib/game_renderer.h"
#include "gamelib/map_renderer.h"
#include "systemlib/file_manager.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

constexpr const char* kMaskAtlas = "<Atlas><Texture filename='mask.tex'/><Elements>"
                                   "<Element name='1' u1='0' v1='0' u2='1' v2='1'/></Elements></Atlas>";

class MapRenderTest : public gametest::GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        WriteGameEffects();
        mRoot.Write("data/levels/mask.xml", kMaskAtlas);
        StartGame();
        mAtlas = mGame->GetFileManager()->Load("levels/mask.xml", true, false);
        ASSERT_NE(mAtlas, INVALID_RESOURCE_HANDLE);
        ASSERT_EQ(Run("e = TheSim:CreateEntity() e:AddTransform() map = e:AddMap() "
                      "lm = TheSim:CreateEntity():AddMapLayerManager() "
                      "h = lm:CreateRenderLayer(1, 'levels/mask.xml', 'levels/mask.tex', 'levels/noise.tex') "
                      "map:SetSize(20, 20) map:Fill(1) map:AddRenderLayer(h) "
                      "return e:GetGUID()"),
                  "0");
        zarntest::ClearCapturedLog();
    }
    void TearDown() override
    {
        if (mGame)
            mGame->GetFileManager()->Release(mAtlas);
        GameTest::TearDown();
    }

    cMapComponent* Map()
    {
        return mGame->GetSimulation()->GetEntityManager()->FindEntity(0)->GetComponent<cMapComponent>();
    }
    cMapLayerManagerComponent* Layers() { return Map()->GetLayerManager(); }
    size_t Chunks()
    {
        cMapLayerManagerComponent* manager = Layers();
        size_t count = 0;
        if (manager != nullptr)
            manager->GetLayers().WithLayer(std::stoi(Run("return h")),
                                           [&](const MapLayerRenderData& layer) { count = layer.GetChunks().size(); });
        return count;
    }
    void Draw(bool rebuild)
    {
        GameRenderer& renderer = *mGame->GetRenderer();
        Map()->Render(&renderer, zarn::Matrix4(), mView, rebuild);
    }

    SceneRenderView mView;
    ResourceHandle mAtlas = INVALID_RESOURCE_HANDLE;
};

TEST_F(MapRenderTest, NothingIsBuiltBeforeFinalizeAndTheRebuildNodeBuildsOnceAfterIt)
{
    ASSERT_NE(Map()->GetGroundRenderer(), nullptr);
    ASSERT_NE(Map()->GetLightsRenderer(), nullptr);
    Draw(true);
    EXPECT_EQ(Map()->GetLayerManager(), nullptr) << "not finalized";
    Run("map:Finalize(false)");
    ASSERT_NE(Layers(), nullptr);
    EXPECT_EQ(Chunks(), 0u);
    // Outside the normal pass nothing happens.
    GameRenderer& renderer = *mGame->GetRenderer();
    renderer.SetCurrentPassType(RenderPassType_Shadow);
    Draw(true);
    EXPECT_EQ(Chunks(), 0u);
    renderer.SetCurrentPassType(RenderPassType_Normal);
    Draw(true);
    EXPECT_EQ(Chunks(), 4u) << "a 20 x 20 map is 2 x 2 chunks";
    EXPECT_FALSE(Map()->AreMeshesDirty());

    // An edit queues the chunks it touches; the next rebuild pass runs them and the queue empties.
    Run("map:SetTile(16, 0, 255) map:RebuildLayer(255, 16, 0)");
    EXPECT_EQ(Map()->GetPendingRebuilds().size(), 1u) << "the one ground layer of type 1; no layer draws 255";
    Draw(true);
    EXPECT_TRUE(Map()->GetPendingRebuilds().empty());
    EXPECT_EQ(Chunks(), 4u);
}

TEST_F(MapRenderTest, TheMapNodeLeavesTheRenderTargetsAsItFoundThem)
{
    Run("map:Finalize(false)");
    Draw(true);
    GameRenderer& renderer = *mGame->GetRenderer();
    const ResourceHandle before = renderer.GetCurrentRenderTarget();
    const uint32_t clear = renderer.GetClearColor();
    Draw(false);
    EXPECT_EQ(renderer.GetCurrentRenderTarget(), before);
    EXPECT_EQ(renderer.GetClearColor(), clear);
    EXPECT_FALSE(renderer.GetRenderState().mDepth.mWrite);
}

TEST_F(MapRenderTest, TheLightPassDrawsTheGroundOnlyOnceFinalized)
{
    GameRenderer& renderer = *mGame->GetRenderer();
    Map()->GetLightsRenderer()->SetLayerManager(nullptr);
    const uint32_t serial = renderer.GetConstantsSerial();
    Map()->RenderToLightBuffer(&renderer, zarn::Matrix4(), mView);
    EXPECT_EQ(renderer.GetConstantsSerial(), serial) << "nothing pushed before Finalize";
    Run("map:Finalize(false)");
    Map()->RenderToLightBuffer(&renderer, zarn::Matrix4(), mView);
    EXPECT_NE(renderer.GetConstantsSerial(), serial);
}

// A script may remove the layer manager's entity while the map lives on: the map then has no layers to ask
// about, rebuild or draw, and never reads the component that went.
TEST_F(MapRenderTest, AMapOutlivesItsLayerManager)
{
    Run("map:SetUndergroundRenderLayer(h) map:Finalize(false)");
    Draw(true);
    ASSERT_EQ(Chunks(), 4u);
    EXPECT_EQ(Run("return map:IsGroundAtXZ(0, 0)"), "false") << "the layer of type 1 is underground";

    cEntityManager* entities = mGame->GetSimulation()->GetEntityManager();
    ASSERT_NE(entities->FindEntity(1), nullptr);
    entities->FindEntity(1)->Retire();
    mGame->GetSimulation()->Update(cSimulation::kTickSeconds, true, true);
    ASSERT_EQ(entities->FindEntity(1), nullptr);

    EXPECT_EQ(Layers(), nullptr);
    EXPECT_EQ(Run("return map:IsGroundAtXZ(0, 0), map:IsGroundAtXZ_IncludeOverhang(0, 0)"), "true|true");
    Run("map:SetTile(0, 0, 1) map:RebuildLayer(1, 0, 0)");
    EXPECT_TRUE(Map()->GetPendingRebuilds().empty());
    Run("map:Rebuild()");
    Draw(true);
    Draw(false);
    Map()->RenderToLightBuffer(mGame->GetRenderer(), zarn::Matrix4(), mView);
    // Finalized again, the map finds no manager to bind.
    Run("map:Finalize(true)");
    EXPECT_EQ(Layers(), nullptr);
    EXPECT_EQ(Run("return map:GetTile(0, 0)"), "1.0");
}

// The map's "SetClearColor" sets the game's own clear colour, the one the frame's "Normal" pass clears the
// scene to; its numbers become bytes with NaN and below 0 as 0 and anything past 1 as 255.
TEST_F(MapRenderTest, TheMapsClearColourIsTheGamesOwn)
{
    EXPECT_EQ(mGame->GetClearColour(), 0xFF000000u);
    Run("map:SetClearColor(1, 0.5, 0, 2)");
    // Bytes R, G, B, A in memory: 255, 128, 0, 255.
    EXPECT_EQ(mGame->GetClearColour(), 0xFF0080FFu);
    Run("map:SetClearColor(0/0, -1, 1e300, 0.001)");
    EXPECT_EQ(mGame->GetClearColour(), 0x00FF0000u);
}

} // namespace
