// The Model component through the scripts' "Model" class: meshes of model files found once both names are
// set and held while drawn, procedural meshes from vertex lists and their refusals, textures and atlas regions
// with their errors, layers of world and interface entities, bounds and picking through the mesh.

#include "game/components/transform_component.h"
#include "game/render/atlas_manager.h"
#include "game/render/camera.h"
#include "game/render/partitioned_scene_graph_node.h"
#include "game_test_support.h"
#include "gamelib/model_component.h"
#include "gamelib/model_node.h"
#include "modellib/model_manager.h"
#include "renderlib/texture_manager.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "util/string_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

void PutU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((value >> (8 * i)) & 0xFF));
}

// A model file of named meshes, each a triangle list of the given positions (normal +z, uv 0).
std::string ModelFileBytes(const std::string& name,
                           const std::vector<std::pair<std::string, std::vector<zarn::Vector3>>>& meshes)
{
    std::string out;
    PutU32(out, uint32_t(name.size()));
    out += name;
    PutU32(out, uint32_t(meshes.size()));
    for (const auto& [meshName, positions] : meshes)
    {
        PutU32(out, uint32_t(meshName.size()));
        out += meshName;
        PutU32(out, uint32_t(positions.size()));
        for (const zarn::Vector3& p : positions)
        {
            const ModelVertex vertex{p.x, p.y, p.z, 0, 0, 1, 0, 0};
            out.append(reinterpret_cast<const char*>(&vertex), sizeof(vertex));
        }
    }
    return out;
}

constexpr char kUnitTriangle[] = "{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1, 0, 0, 1}, {0, 0, 1, 0, 0, 1}";

class ModelTest : public gametest::GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        mRoot.Write("data/models/crate.mdl",
                    ModelFileBytes("crate", {{"lid", {{0, 0, 0}, {2, 0, 0}, {0, 3, 1}}},
                                             {"body", {{-1, -1, -1}, {1, 1, 1}, {1, -1, 1}}}}));
        StartGame();
        zarntest::ClearCapturedLog();
    }

    cEntityManager& Manager() { return *mGame->GetSimulation()->GetEntityManager(); }
    // The Model component of the entity the scripts keep in the global e.
    cModelComponent* ModelOfE()
    {
        const long guid = std::stol(Run("return e:GetGUID()"));
        cEntity* entity = Manager().FindEntity(uint32_t(guid));
        return entity != nullptr ? entity->GetComponent<cModelComponent>() : nullptr;
    }
    const ModelMesh* MeshOfE()
    {
        cModelComponent* model = ModelOfE();
        return model != nullptr ? model->GetNode()->GetMesh() : nullptr;
    }
    size_t Logged(const std::string& text) { return CountLogLines(text); }
    // Whether the code raises a Lua error with the message.
    bool Raises(const std::string& code, const std::string& message)
    {
        const std::string result = Run(code);
        return result.rfind("error: ", 0) == 0 && result.find(message) != std::string::npos;
    }
    // The failed assertions of the expression reported so far.
    size_t Reported(const std::string& expression)
    {
        size_t count = 0;
        for (const std::string& line : LogLines())
            count += line.find("Assert failure '" + expression + "'") != std::string::npos ? 1 : 0;
        return count;
    }
};

TEST_F(ModelTest, AFileMeshIsFoundOnceBothNamesAreSetAndIsHeldWhileTheNodeDrawsIt)
{
    // A prefab loads the file as its "MODEL" asset.
    Run("TheSim:RegisterPrefab('crate', {{type = 'MODEL', file = 'models/crate.mdl'}}, {}) "
        "TheSim:LoadPrefabs({'crate'})");
    ModelManager& models = *mGame->GetModelManager();
    const ResourceHandle handle = models.FindHandle("models/crate.mdl");
    ASSERT_NE(handle, INVALID_RESOURCE_HANDLE);
    const ModelFile& file = *models.GetResource(handle);

    // The mesh first: nothing is looked up until the file is named too.
    Run("e = TheSim:CreateEntity() e:AddTransform() m = e:AddModel() m:SetMesh('lid')");
    EXPECT_EQ(MeshOfE(), nullptr);
    EXPECT_EQ(Logged("Model not found"), 0u);
    Run("m:SetModelFile('models/crate.mdl')");
    EXPECT_EQ(MeshOfE(), file.mMeshes[0].get());
    StringBuilder text(0);
    ModelOfE()->GetDebugString(text);
    EXPECT_EQ(std::string(text.GetText()), "ModelFile: models/crate.mdl mesh: lid ");

    // The prefab's unload leaves the file to the node that draws from it.
    Run("TheSim:UnloadPrefabs({'crate'})");
    ASSERT_EQ(models.GetResource(handle), &file);
    EXPECT_EQ(MeshOfE(), file.mMeshes[0].get());

    // A mesh the file lacks: reported once, however often it is set again.
    Run("m:SetMesh('handle') m:SetMesh('handle') m:SetModelFile('models/crate.mdl')");
    EXPECT_EQ(Logged("Model not found"), 1u);
    EXPECT_EQ(MeshOfE(), nullptr);
    EXPECT_EQ(models.GetResource(handle), nullptr) << "the node let go of the file with its mesh";

    // A file that is not loaded is not found either.
    Run("m:SetModelFile('models/barrel.mdl')");
    EXPECT_EQ(Logged("Model not found"), 2u);
    EXPECT_EQ(MeshOfE(), nullptr);

    // Gone with the entity: the node's reference goes with it.
    const ResourceHandle again = models.Load("models/crate.mdl", true, false);
    Run("m:SetModelFile('models/crate.mdl') m:SetMesh('body')");
    EXPECT_EQ(MeshOfE(), models.GetResource(again)->mMeshes[1].get());
    models.Release(again);
    ASSERT_NE(models.GetResource(again), nullptr);
    Run("e:Retire()");
    Frame();
    EXPECT_EQ(models.GetResource(again), nullptr);
}

TEST_F(ModelTest, VertexListsBuildTheNodesOwnMeshAndWrongLengthsAreRefused)
{
    Run(std::string("e = TheSim:CreateEntity() e:AddTransform():SetPosition(5, 0, 2) m = e:AddModel() "
                    "m:SetVertexData(") +
        kUnitTriangle + ")");
    const ModelMesh* mesh = MeshOfE();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->mName, "ProceduralMesh");
    EXPECT_EQ(mesh->mOwner, nullptr);
    EXPECT_EQ(mesh->mVertexCount, 3u);
    EXPECT_EQ(mesh->mBounds.min, zarn::Vector3(0, 0, 0));
    EXPECT_EQ(mesh->mBounds.max, zarn::Vector3(1, 1, 0));
    EXPECT_TRUE(ModelOfE()->GetNode()->OwnsMesh());
    // The entity's box is the mesh's moved to where the entity is.
    cEntity* entity = ModelOfE()->GetEntity();
    zarn::AABB box;
    entity->GetBounds(box, 0, 0);
    EXPECT_EQ(box.min, zarn::Vector3(5, 0, 2));
    EXPECT_EQ(box.max, zarn::Vector3(6, 1, 2));

    const struct
    {
        const char* lists;
        const char* assertion;
    } refused[] = {
        {"{0, 0, 0, 1}, {0, 0, 1}, {0, 0}", "num % 3 == 0"},
        {"{0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0}", "num % 3 == 0"},
        {"{0, 0, 0}, {0, 0, 1}, {0, 0, 1}", "num % 2 == 0"},
        {"{0, 0, 0, 1, 1, 1}, {0, 0, 1}, {0, 0, 1, 1}", "vertices.size() == normals.size()"},
        {"{0, 0, 0}, {0, 0, 1}, {0, 0, 1, 1}", "vertices.size() == uvs.size()"},
        {"{0, 0, 0}, {0, 0, 1}, nil", "vertices.size() == uvs.size()"},
    };
    for (const auto& c : refused)
    {
        const size_t before = Reported(c.assertion);
        EXPECT_EQ(Run(std::string("m:SetVertexData(") + c.lists + ")"), "") << c.lists;
        EXPECT_EQ(Reported(c.assertion), before + 1) << c.lists;
        EXPECT_EQ(MeshOfE(), mesh) << "the mesh stays: " << c.lists;
    }

    // New lists replace the node's mesh; a file mesh set later replaces it too. Either way the old one is freed
    // (the leak check sees it otherwise).
    Run("m:SetVertexData({0, 0, 0, 2, 0, 0, 0, 2, 0}, {0, 0, 1, 0, 0, 1, 0, 0, 1}, {0, 0, 1, 0, 0, 1})");
    ASSERT_NE(MeshOfE(), nullptr);
    EXPECT_EQ(MeshOfE()->mBounds.max, zarn::Vector3(2, 2, 0));
    mGame->GetModelManager()->Load("models/crate.mdl", true, false);
    Run("m:SetModelFile('models/crate.mdl') m:SetMesh('lid')");
    EXPECT_FALSE(ModelOfE()->GetNode()->OwnsMesh());
    EXPECT_EQ(MeshOfE()->mName, "lid");
}

// The entity's world node keeps the box that the world partition files it by and the frustum culls it with. A
// new mesh, from vertex lists or from a model file, must reach that box at the next placement.
TEST_F(ModelTest, ANewMeshReachesTheBoxTheWorldPartitionCullsBy)
{
    mGame->GetModelManager()->Load("models/crate.mdl", true, false);
    Run(std::string("e = TheSim:CreateEntity() e:AddTransform():SetPosition(5, 0, 2) m = e:AddModel() "
                    "m:SetVertexData(") +
        kUnitTriangle + ")");
    cEntity* entity = ModelOfE()->GetEntity();
    SceneGraphNode* node = entity->GetWorldNode();
    ASSERT_NE(node, nullptr);
    auto* root = dynamic_cast<PartitionedSceneGraphNode*>(node->GetParent());
    ASSERT_NE(root, nullptr);
    const zarn::Matrix4 view;
    root->ProcessReinserts(view);
    ASSERT_FALSE(node->AreBoundsDirty());
    EXPECT_EQ(node->mWorldBounds.max, zarn::Vector3(6, 1, 2));

    const struct
    {
        const char* change;
        zarn::Vector3 min, max;
    } changes[] = {
        {"m:SetVertexData({0, 0, 0, 40, 0, 0, 0, 30, 0}, {0, 0, 1, 0, 0, 1, 0, 0, 1}, {0, 0, 1, 0, 0, 1})",
         {5, 0, 2}, {45, 30, 2}},
        {"m:SetVertexData({-20, -1, 0, 0, 0, -9, 1, 1, 0}, {0, 0, 1, 0, 0, 1, 0, 0, 1}, {0, 0, 1, 0, 0, 1})",
         {-15, -1, -7}, {6, 1, 2}},
        // The file's "lid" spans (0, 0, 0) to (2, 3, 1).
        {"m:SetModelFile('models/crate.mdl') m:SetMesh('lid')", {5, 0, 2}, {7, 3, 3}},
        {"m:SetMesh('body')", {4, -1, 1}, {6, 1, 3}},
    };
    for (const auto& c : changes)
    {
        SCOPED_TRACE(c.change);
        ASSERT_EQ(Run(c.change), "");
        EXPECT_TRUE(node->AreBoundsDirty());
        EXPECT_EQ(root->GetReinsertQueue().count(node), 1u) << "placed again by its new box";
        root->ProcessReinserts(view);
        EXPECT_EQ(node->mWorldBounds.min, c.min);
        EXPECT_EQ(node->mWorldBounds.max, c.max);
    }
}

TEST_F(ModelTest, TexturesAndRegionsAreLookedUpAmongWhatIsLoaded)
{
    Run("e = TheSim:CreateEntity() e:AddTransform() m = e:AddModel()");
    EXPECT_TRUE(Raises("m:SetTexture('images/skin.tex')", "Invalid texture file passed to ModelNode::SetTexture!"));
    EXPECT_TRUE(Raises("m:SetTopTexture('images/skin.tex')", "Invalid texture file passed to ModelNode::SetTopTexture!"));

    TextureManager& textures = *mGame->GetRenderer()->GetTextureManager();
    const ResourceHandle skin = mGame->GetRenderer()->CreateTextureFromMemory(0, nullptr, "images/skin.tex");
    ASSERT_NE(skin, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(Run("m:SetTexture('images/skin.tex') m:SetTopTexture('images/skin.tex')"), "");
    ModelNode& node = *ModelOfE()->GetNode();
    EXPECT_EQ(node.GetTextureHandle(), skin);
    EXPECT_EQ(node.GetTopTexture(), skin);

    // An atlas by name: a region it lacks is refused, with the atlas kept.
    mRoot.Write("data/images/ui.xml", "<Atlas><Texture filename='ui.tex'/><Elements>"
                                      "<Element name='button' u1='0.25' v1='0.5' u2='0.75' v2='1'/></Elements></Atlas>");
    AtlasManager& atlases = *mGame->GetAtlasManager();
    const ResourceHandle atlas = atlases.Load("images/ui.xml", true, true);
    ASSERT_NE(atlas, INVALID_RESOURCE_HANDLE);
    EXPECT_TRUE(Raises("m:SetTexture('images/ui.xml', 'knob')", "Invalid region passed to ModelNode::SetTexture!"));
    EXPECT_EQ(node.GetAtlas(), atlas);
    EXPECT_EQ(node.GetTextureHandle(), skin) << "the plain texture stays as it was";
    EXPECT_EQ(Run("m:SetTexture('images/ui.xml', 'button')"), "");
    EXPECT_EQ(node.GetRegion(), HashString("button"));
    EXPECT_TRUE(Raises("m:SetTexture('images/none.xml', 'button')", "Invalid texture file passed to ModelNode::SetTexture!"));
    EXPECT_EQ(node.GetAtlas(), INVALID_RESOURCE_HANDLE);

    // A missing top texture clears the one set before.
    Run("m:SetTopTexture('images/gone.tex')");
    EXPECT_EQ(node.GetTopTexture(), INVALID_RESOURCE_HANDLE);
    atlases.Release(atlas);
    textures.Release(skin);
}

TEST_F(ModelTest, WorldModelsJoinTheWorldNodeAndInterfaceModelsTheInterfaceAtLayerSeven)
{
    Run("w = TheSim:CreateEntity() w:AddTransform() wm = w:AddModel() "
        "u = TheSim:CreateEntity() um = u:AddModel()");
    cEntity* world = Manager().FindEntity(uint32_t(std::stol(Run("return w:GetGUID()"))));
    cEntity* ui = Manager().FindEntity(uint32_t(std::stol(Run("return u:GetGUID()"))));
    ModelNode* worldNode = world->GetComponent<cModelComponent>()->GetNode();
    ModelNode* uiNode = ui->GetComponent<cModelComponent>()->GetNode();
    EXPECT_EQ(worldNode->GetParent(), world->GetWorldNode());
    EXPECT_EQ(world->GetWorldNode()->GetChildren().back(), worldNode);
    EXPECT_EQ(uiNode->GetParent(), ui->GetUINode());
    EXPECT_EQ(uiNode->mRenderStage, 7u);
    EXPECT_EQ(worldNode->mSortOrder, uint16_t(world->GetGUID() & 0xFFFF));
    Run("um:SetLayer(3.9)");
    EXPECT_EQ(uiNode->mRenderStage, 3u);
    EXPECT_EQ(world->GetBoundsProvider(), world->GetComponent<cModelComponent>());

    // A stale proxy reports and does nothing.
    Run("u:Retire()");
    Frame();
    zarntest::ClearCapturedLog();
    EXPECT_EQ(Run("um:SetLayer(2) um:SetVertexData({}, {}, {})"), "");
}

TEST_F(ModelTest, AScreenPointPicksTheModelThroughItsMesh)
{
    // The game camera looks along +z from 10 units before the origin, 90 degrees high over 1280 x 720 pixels.
    cCamera& camera = *mGame->GetSimulation()->GetActiveCamera();
    camera.SetPosition({0, 0, -10});
    camera.SetDirection({0, 0, 1});
    camera.SetUp({0, 1, 0});
    camera.SetFOV(90);
    camera.SetViewportSize(1280, 720);
    Run(std::string("e = TheSim:CreateEntity() e:AddTransform():SetPosition(2, 0, 0) m = e:AddModel() "
                    "m:SetVertexData(") +
        kUnitTriangle + ")");
    cEntity* entity = ModelOfE()->GetEntity();
    // The pixel of world (x, y, 0), its row counted from the bottom as the camera's ray counts it.
    const auto Pixel = [](float x, float y)
    {
        const float aspect = 1280.0f / 720.0f;
        return zarn::Vector2((x / (10.0f * aspect) + 1.0f) * 640.0f, (1.0f + y / 10.0f) * 360.0f);
    };
    zarn::Vector3 hit;
    ASSERT_TRUE(entity->HitTest(Pixel(2.5f, 0.5f), hit));
    EXPECT_NEAR(hit.x, 2.5f, 1e-3f);
    EXPECT_NEAR(hit.y, 0.5f, 1e-3f);
    EXPECT_NEAR(hit.z, 0.0f, 1e-3f);
    EXPECT_FALSE(entity->HitTest(Pixel(0.5f, 0.5f), hit)) << "where the mesh would be unmoved";
    EXPECT_FALSE(entity->HitTest(Pixel(3.5f, 0.5f), hit));
    // Interface points never pick a model.
    EXPECT_FALSE(ModelOfE()->HitTest(false, Pixel(2.5f, 0.5f), hit));
}

} // namespace
