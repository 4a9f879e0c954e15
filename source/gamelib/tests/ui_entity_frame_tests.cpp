// Interface entities in a started game on the recording back end: the scripts' interface entities hang their UI
// nodes under the game's interface root, or under their parent entity's node, whichever order the scripts set
// them up in; the frame draws their widgets through the interface pass with a view that puts the window's
// bottom-left corner at the interface origin; a retired entity's node leaves the tree and draws no more.

#include "recording_game_fixture.h"

#include "game/render/scene_graph_node.h"
#include "gamelib/window_manager.h"
#include "renderlib/tests/renderer_fixture.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace gametest
{
namespace
{

constexpr const char* kTexture = "images/hud.tex";

// The scripts' removal of an entity, through which a retired entity's children go with it.
constexpr const char* kRemoveEntity = "function RemoveEntity(guid) Ents[guid].Entity:Retire() end\n";

class UIEntityFrameTest : public RecordingGameTest
{
protected:
    void SetUp() override
    {
        RecordingGameTest::SetUp();
        if (HasFatalFailure())
            return;
        mTexture = NewTexture(kTexture);
    }

    void WriteData() override
    {
        WriteScript(std::string(kCountingScript) + kRemoveEntity);
        RecordingGameTest::WriteData();
    }

    // A script global holding an interface entity with an image of the test texture, 16 x 16.
    void NewImage(const std::string& name)
    {
        ASSERT_EQ(Run(name + " = TheSim:CreateEntity() " + name + "_t = " + name + ":AddUITransform() " + name +
                      "_w = " + name + ":AddImageWidget() " + name + "_w:SetTexture(0, '" + kTexture + "', 0) " + name +
                      "_w:SetSize(16, 16)"),
                  "");
    }

    uint32_t GuidOf(const std::string& global) { return uint32_t(std::stoul(Run("return " + global + ":GetGUID()"))); }
    cEntity* Find(uint32_t guid) { return mGame->GetSimulation()->GetEntityManager()->FindEntity(guid); }
    cEntity* EntityOf(const std::string& global) { return Find(GuidOf(global)); }
    SceneGraphNode* NodeOf(const std::string& global)
    {
        const cEntity* entity = EntityOf(global);
        return entity != nullptr ? entity->GetUINode() : nullptr;
    }
    SceneGraphNode* Root() const { return mGame->GetUISceneGraph(); }
    static bool HasChild(const SceneGraphNode* parent, const SceneGraphNode* child)
    {
        const std::vector<SceneGraphNode*>& children = parent->GetChildren();
        return std::find(children.begin(), children.end(), child) != children.end();
    }

    // The draws of the last executed frame that sampled the test texture.
    std::vector<bgfx::DrawRecord> ImageDraws()
    {
        std::vector<bgfx::DrawRecord> draws;
        for (const bgfx::DrawRecord& draw : Draws())
            if (draw.bindings[0].kind == bgfx::DrawBinding::Texture && draw.bindings[0].handle == GpuTexture(mTexture))
                draws.push_back(draw);
        return draws;
    }

    ResourceHandle mTexture = INVALID_RESOURCE_HANDLE;
};

TEST_F(UIEntityFrameTest, AnInterfaceEntitysImageDrawsInTheFrameUntilTheEntityIsRetired)
{
    NewImage("hud");
    const uint32_t guid = GuidOf("hud");
    SceneGraphNode* node = NodeOf("hud");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetParent(), Root());

    ASSERT_TRUE(ExecutedFrame());
    const std::vector<bgfx::DrawRecord> draws = ImageDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].numVertices, 6u);

    // The interface is seen with the window's bottom-left corner at the origin, one unit a pixel, y up: the
    // window's corners in interface units land on the corners of clip space.
    const std::vector<float> pvw = renderertest::UniformAtDraw(draws[0], "matrixpvw", bgfx::UniformType::Mat4);
    ASSERT_EQ(pvw.size(), 16u);
    const float width = mGame->GetWindowManager()->GetWidth();
    const float height = mGame->GetWindowManager()->GetHeight();
    ASSERT_GT(width, 0.0f);
    ASSERT_GT(height, 0.0f);
    // Shader constants are stored transposed: element (row, column) of the matrix is at column * 4 + row.
    const auto clip = [&pvw](float x, float y, int row)
    { return pvw[0 * 4 + row] * x + pvw[1 * 4 + row] * y + pvw[3 * 4 + row]; };
    const struct
    {
        const char* corner;
        float x, y, clipX, clipY;
    } corners[] = {
        {"bottom left", 0.0f, 0.0f, -1.0f, -1.0f},
        {"top right", width, height, 1.0f, 1.0f},
        {"centre", width / 2, height / 2, 0.0f, 0.0f},
    };
    for (const auto& c : corners)
    {
        EXPECT_NEAR(clip(c.x, c.y, 0) / clip(c.x, c.y, 3), c.clipX, 1e-5f) << c.corner;
        EXPECT_NEAR(clip(c.x, c.y, 1) / clip(c.x, c.y, 3), c.clipY, 1e-5f) << c.corner;
    }

    ASSERT_EQ(Run("hud:Retire()"), "");
    ASSERT_TRUE(ExecutedFrame());
    EXPECT_TRUE(ImageDraws().empty());
    // Gone from the tree with the entity.
    EXPECT_EQ(Find(guid), nullptr);
    EXPECT_TRUE(Root()->GetChildren().empty());
}

// Children hang under their parent's node whether the parent is set before or after the child's UITransform,
// follow the parent when it moves, go back to the root when they lose their parent, and leave with a retired
// parent.
TEST_F(UIEntityFrameTest, ChildrenHangUnderTheirParentsNodeAndFollowIt)
{
    NewImage("panel");
    // Parent first, then the UITransform; and the other way round.
    ASSERT_EQ(Run("early = TheSim:CreateEntity() early:SetParent(panel) early_t = early:AddUITransform() "
                  "early_w = early:AddImageWidget() early_w:SetTexture(0, 'images/hud.tex', 0) "
                  "early_w:SetSize(16, 16)"),
              "");
    const uint32_t early = GuidOf("early");
    NewImage("late");
    ASSERT_EQ(Run("late:SetParent(panel)"), "");
    SceneGraphNode* panel = NodeOf("panel");
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->GetParent(), Root());
    for (const char* child : {"early", "late"})
    {
        SCOPED_TRACE(child);
        SceneGraphNode* node = NodeOf(child);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetParent(), panel);
        EXPECT_FALSE(HasChild(Root(), node));
    }

    // A child's image is placed from its parent's position.
    ASSERT_EQ(Run("late_t:SetPosition(10, 5) panel_t:SetPosition(100, 50)"), "");
    const SceneGraphNode* image = NodeOf("late")->GetChildren().at(0);
    zarn::Matrix4 world = image->GetWorldTransform();
    EXPECT_FLOAT_EQ(world[3], 110.0f);
    EXPECT_FLOAT_EQ(world[7], 55.0f);
    ASSERT_TRUE(ExecutedFrame());
    EXPECT_EQ(ImageDraws().size(), 1u) << "the three images in one batch";
    EXPECT_EQ(ImageDraws().at(0).numVertices, 18u);

    ASSERT_EQ(Run("late:SetParent(nil)"), "");
    EXPECT_EQ(NodeOf("late")->GetParent(), Root());
    world = image->GetWorldTransform();
    EXPECT_FLOAT_EQ(world[3], 10.0f);
    EXPECT_FLOAT_EQ(world[7], 5.0f);

    // The retired panel takes its remaining child with it; the detached one stays.
    ASSERT_EQ(Run("panel:Retire()"), "");
    ASSERT_TRUE(ExecutedFrame());
    EXPECT_EQ(Find(early), nullptr);
    ASSERT_EQ(Root()->GetChildren().size(), 1u);
    EXPECT_EQ(Root()->GetChildren()[0], NodeOf("late"));
    ASSERT_EQ(ImageDraws().size(), 1u);
    EXPECT_EQ(ImageDraws()[0].numVertices, 6u);
}

// The roots go with a restart and come back with the new simulation: entities of the new one hang under the
// new root.
TEST_F(UIEntityFrameTest, AfterARestartNewEntitiesHangUnderTheNewRoot)
{
    NewImage("before");
    mGame->RequestReset();
    ASSERT_TRUE(ExecutedFrame());
    ASSERT_TRUE(ExecutedFrame());
    ASSERT_NE(Root(), nullptr);
    EXPECT_TRUE(Root()->GetChildren().empty());
    NewImage("after");
    ASSERT_NE(NodeOf("after"), nullptr);
    EXPECT_EQ(NodeOf("after")->GetParent(), Root());
}

} // namespace
} // namespace gametest
