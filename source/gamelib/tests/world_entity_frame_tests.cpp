// World entities in a started game on the recording back end: the scripts' world entities hang their world
// nodes under the game's world root "ROOT", or under their parent entity's node, and the world root hands what
// they carry to the world passes until the entity is retired.

#include "recording_game_fixture.h"

#include "game/render/partitioned_scene_graph_node.h"
#include "gamelib/model_component.h"
#include "gamelib/model_node.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gametest
{
namespace
{

class WorldEntityFrameTest : public RecordingGameTest
{
protected:
    uint32_t GuidOf(const std::string& global) { return uint32_t(std::stoul(Run("return " + global + ":GetGUID()"))); }
    cEntity* Find(uint32_t guid) { return mGame->GetSimulation()->GetEntityManager()->FindEntity(guid); }
    SceneGraphNode* NodeOf(const std::string& global)
    {
        const cEntity* entity = Find(GuidOf(global));
        return entity != nullptr ? entity->GetWorldNode() : nullptr;
    }
    SceneGraphNode* Root() const { return mGame->GetWorldSceneGraph(); }

    // The items the world root collects through an identity camera, as the frame's world passes do.
    std::vector<SceneRenderItem> Collected()
    {
        const zarn::Matrix4 identity;
        const SceneRenderView view(identity, identity);
        std::vector<SceneRenderItem> items;
        uint8_t stencilCounter = 2;
        Root()->CollectRenderItems(view, identity, items, identity, identity, 1280.0f, 720.0f,
                                   SceneRenderItem::kNoInheritedKey, nullptr, 0, false, 1, &stencilCounter);
        return items;
    }
};

TEST_F(WorldEntityFrameTest, AWorldEntitysModelIsCollectedFromTheWorldRootUntilTheEntityIsRetired)
{
    ASSERT_EQ(Run("e = TheSim:CreateEntity() e:AddTransform() e:AddModel()"), "");
    const uint32_t guid = GuidOf("e");
    SceneGraphNode* node = NodeOf("e");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetParent(), Root());
    cModelComponent* model = Find(guid)->GetComponent<cModelComponent>();
    ASSERT_NE(model, nullptr);
    model->GetNode()->SetVertexData({{0, 0, 0}, {0, 0.5f, 0}, {0.5f, 0, 0}}, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}},
                                    {{0, 0}, {0, 1}, {1, 0}});
    // The mesh is given straight to the node, past the component: the world root learns of its new extent.
    model->GetNode()->InvalidateBounds();
    ASSERT_TRUE(ExecutedFrame());
    const std::vector<SceneRenderItem> items = Collected();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].mNode, model->GetNode());

    ASSERT_EQ(Run("e:Retire()"), "");
    ASSERT_TRUE(ExecutedFrame());
    EXPECT_EQ(Find(guid), nullptr);
    EXPECT_TRUE(Root()->GetChildren().empty());
    EXPECT_TRUE(Collected().empty());
}

TEST_F(WorldEntityFrameTest, AChildsWorldNodeHangsUnderItsParentsAndGoesBackToTheRootWithoutOne)
{
    ASSERT_EQ(Run("parent = TheSim:CreateEntity() parent:AddTransform() "
                  "early = TheSim:CreateEntity() early:SetParent(parent) early:AddTransform() "
                  "late = TheSim:CreateEntity() late:AddTransform() late:SetParent(parent)"),
              "");
    SceneGraphNode* parent = NodeOf("parent");
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->GetParent(), Root());
    for (const char* child : {"early", "late"})
    {
        ASSERT_NE(NodeOf(child), nullptr) << child;
        EXPECT_EQ(NodeOf(child)->GetParent(), parent) << child;
    }
    ASSERT_EQ(Run("late:SetParent(nil)"), "");
    EXPECT_EQ(NodeOf("late")->GetParent(), Root());
}

} // namespace
} // namespace gametest
