// The bundled sample scene's scripts in a started game on the recording back end, played through the game's
// own input queue: the character idles while it stands, walks while a key is held and faces the way it goes;
// the interface's readout shows the frame rate and the entity count and follows the count as it changes; the
// animated entities, the smoke and the crate by the fire are drawn; the scene sets itself up without a script error or a missing
// asset; what is typed into the developer window stays there.

#include "recording_game_fixture.h"


#include "animlib/anim_manager.h"
#include "animlib/anim_optimization.h"
#include "animlib/fast_anims.h"
#include "game/components/anim_state_component.h"
#include "game/components/image_widget.h"
#include "game/components/nine_slice_component.h"
#include "game/components/radial_progress_component.h"
#include "game/components/text_widget.h"
#include "game/components/transform_component.h"
#include "gamelib/perf_average.h"
#include "gamelib/model_component.h"
#include "gamelib/model_node.h"
#include "modellib/model_mesh.h"
#include "game/render/radial_progress_node.h"
#include "renderlib/tests/renderer_fixture.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "util/string_hash.h"
#include "support/lua_run.h"
#include "zarn/input_event.h"
#include "zarn/views.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace gametest
{
namespace
{

namespace fs = std::filesystem;

// The engine's key codes the scene's controls read.
constexpr int32_t kKeyUp = 6;
constexpr int32_t kKeyA = 60;
constexpr int32_t kKeyD = 63;
constexpr int32_t kKeyS = 78;
constexpr int32_t kKeyLeft = 8;
constexpr int32_t kKeyF1 = 28;
// Facing indexes of a four-faced Transform.
constexpr uint32_t kFacingRight = 0;
constexpr uint32_t kFacingUp = 1;
constexpr uint32_t kFacingLeft = 2;
constexpr uint32_t kFacingDown = 3;

// The scene's GUIDs are handed out from 1 upwards; a scene of a few dozen entities stays far below this.
constexpr uint32_t kHighestGuid = 4096;
// The readout changes every quarter of a second; half a second of frames sees it change.
constexpr int kReadoutFrames = 30;

class SampleSceneScriptTest : public RecordingGameTest
{
protected:
    void WriteData() override
    {
        // The scripts with the assets, the built-in font and the compiled shaders the build wrote beside them.
        fs::copy(fs::path(ZARN_SOURCE_DIR) / "data", mRoot.Path() / "data",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }

    void SetUp() override
    {
        // The animation optimisations as the program's start-up sets them by default: the builds' textures
        // are packed onto the shared pages, which the drawing then samples.
        SetAnimOptimizationLevel(2);
        RecordingGameTest::SetUp();
        if (HasFatalFailure())
            return;
        // Start runs on the first frames of play; a few seconds of frames bound the wait.
        for (int frame = 0; frame < 600 && (mPlayer = Tagged("player")) == nullptr; ++frame)
            ASSERT_TRUE(Step());
        ASSERT_NE(mPlayer, nullptr) << Log();
        mAnim = mPlayer->GetComponent<cAnimStateComponent>();
        ASSERT_NE(mAnim, nullptr) << "the character has no AnimState";
    }

    // One frame as the main loop makes it, the back buffer's rectangle set first as the event pump sets it.
    bool Step()
    {
        zarn::SetViewRect(0, 0, 1280, 720);
        return ExecutedFrame();
    }

    void TearDown() override
    {
        RecordingGameTest::TearDown();
        SetAnimOptimizationLevel(0);
    }

    cEntity* Find(uint32_t guid) { return mGame->GetSimulation()->GetEntityManager()->FindEntity(guid); }
    cEntity* Tagged(const char* tag)
    {
        return mGame->GetSimulation()->GetEntityManager()->FindFirstEntityWithTag(HashString(tag));
    }

    // Every live entity that carries the component.
    template <class T> std::vector<T*> All()
    {
        std::vector<T*> found;
        for (uint32_t guid = 1; guid <= kHighestGuid; ++guid)
            if (cEntity* entity = Find(guid))
                if (T* component = entity->GetComponent<T>())
                    found.push_back(component);
        return found;
    }

    // The interface text that reads "<n> fps, <m> entities"; empty when there is none.
    std::string Readout()
    {
        for (cTextWidget* widget : All<cTextWidget>())
        {
            const std::string& text = widget->GetNode() != nullptr ? widget->GetNode()->GetString() : std::string();
            if (text.find(" entities") != std::string::npos)
                return text;
        }
        return {};
    }

    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(Step());
    }

    void Key(InputEventType type, int32_t key) { mGame->QueueInputEvent(InputEvent::MakeKey(type, key, 0)); }

    std::string Animation() const
    {
        const char* name = mAnim->GetCurrentAnimationName();
        return name != nullptr ? name : "(none)";
    }

    float PlayerX() const { return mPlayer->GetComponent<cTransformComponent>()->GetWorldPosition().x; }

    std::string Log() const
    {
        std::string text;
        for (const std::string& line : LogLines())
            text += line + "\n";
        return text;
    }

    cEntity* mPlayer = nullptr;
    cAnimStateComponent* mAnim = nullptr;
};

TEST_F(SampleSceneScriptTest, TheSceneSetsItselfUpWithoutAScriptErrorOrAMissingAsset)
{
    Frames(kReadoutFrames);
    const std::string log = Log();
    for (const char* bad :
         {"Script error", "stack traceback", "attempt to", "Assert failure", "ORPHANED", "Could not find region",
          "Looking for default texture", "Missing registered font", "Failed to find animation"})
        EXPECT_EQ(log.find(bad), std::string::npos) << "the log holds \"" << bad << "\"\n" << log;

    // The character's build and bank came from its own animation file, and its node shows a frame of it.
    EXPECT_STREQ(mAnim->GetCurrentBankName(), "player");
    EXPECT_TRUE(mAnim->HasAnimation()) << "the node resolved no animation from the bank and build";
    EXPECT_GT(mAnim->GetCurrentAnimationNumFrames(), 1u);

    // One of each widget the interface is made of.
    EXPECT_EQ(All<cImageWidget>().size(), 1u);
    EXPECT_EQ(All<cNineSliceComponent>().size(), 1u);
    EXPECT_EQ(All<cRadialProgressComponent>().size(), 1u);
    EXPECT_GE(All<cTextWidget>().size(), 2u) << "the readout and the panel's text";
}

// The scene's start-up chose the graphics switches, so the animations have an effect to draw with: a frame
// submits the batcher's animation draws (the only draws that read the per-draw data buffer) and the camp
// fire's smoke (the only effect with an erode bias).
TEST_F(SampleSceneScriptTest, AFrameDrawsTheAnimatedEntitiesAndTheSmoke)
{
    Frames(kReadoutFrames);
    ASSERT_NE(mGame->GetAnimManager(), nullptr);
    EXPECT_NE(mGame->GetAnimManager()->GetCurrentEffect(), INVALID_RESOURCE_HANDLE)
        << "no bloom switch reached the animation manager";
    size_t animations = 0;
    size_t smoke = 0;
    for (const bgfx::DrawRecord& draw : Draws())
    {
        animations += draw.bindings[FastAnims::kInstanceStage].kind == bgfx::DrawBinding::Buffer ? 1 : 0;
        smoke += renderertest::UniformAtDraw(draw, "erode_bias").empty() ? 0 : 1;
    }
    EXPECT_GE(animations, 1u) << "the character's and the creatures' draws";
    EXPECT_GE(smoke, 1u) << "the camp fire's smoke";
}

// The crate by the camp fire is a Model built by the script from a box's vertex data, with its own picture:
// it stands beside the fire, and a frame submits one draw of its twelve triangles through the model effect
// (the only effect with a texture rectangle constant) with its picture bound.
TEST_F(SampleSceneScriptTest, TheCrateIsABoxModelBesideTheFireThatAFrameDraws)
{
    cEntity* crate = Tagged("crate");
    ASSERT_NE(crate, nullptr) << Log();
    const cModelComponent* model = crate->GetComponent<cModelComponent>();
    ASSERT_NE(model, nullptr) << "the crate has no Model";
    const ModelNode* node = model->GetNode();
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->GetMesh(), nullptr) << "no mesh from the vertex data";
    EXPECT_TRUE(node->OwnsMesh()) << "the mesh is the script's own, not a model file's";
    EXPECT_NE(node->GetTextureHandle(), INVALID_RESOURCE_HANDLE) << "the crate's picture was not loaded";
    const zarn::Vector3 at = crate->GetComponent<cTransformComponent>()->GetWorldPosition();
    EXPECT_LT(std::abs(at.x - 8.0f) + std::abs(at.z + 6.0f), 4.0f) << "the crate stands away from the fire";
    const zarn::AABB box = node->GetBounds();
    EXPECT_NEAR(box.min.y, 0.0f, 1e-4f) << "the box stands on the ground";
    EXPECT_GT(box.max.y, 0.5f);

    Frames(2);
    size_t crates = 0;
    for (const bgfx::DrawRecord& draw : Draws())
        if (!renderertest::UniformAtDraw(draw, "uv_params").empty())
        {
            ++crates;
            EXPECT_EQ(draw.numVertices, 36u) << "six faces of two triangles";
            EXPECT_EQ(draw.bindings[0].kind, bgfx::DrawBinding::Texture) << "the crate's picture";
        }
    EXPECT_GE(crates, 1u) << "no model draw in the frame";
}

TEST_F(SampleSceneScriptTest, TheReadoutShowsTheFrameRateAndFollowsTheEntityCount)
{
    // The rate is the program's average over its last frames: in a run of many tests in one process the frames of
    // earlier tests, of other lengths, would still be in it.
    PerfAverages::FramesPerSecond() = PerfAverage();
    Frames(kReadoutFrames);
    const int entities = std::stoi(Run("return TheSim:GetNumberOfEntities()"));
    // The fixture's frames are 1/60 s each.
    EXPECT_EQ(Readout(), "60 fps, " + std::to_string(entities) + " entities");

    ASSERT_EQ(Run("extra1 = TheSim:CreateEntity() extra2 = TheSim:CreateEntity()"), "");
    Frames(kReadoutFrames);
    EXPECT_EQ(Readout(), "60 fps, " + std::to_string(entities + 2) + " entities");
    ASSERT_EQ(Run("extra1:Retire() extra2:Retire()"), "");
    Frames(kReadoutFrames);
    EXPECT_EQ(Readout(), "60 fps, " + std::to_string(entities) + " entities");
}

// Each way of walking: the character walks while the key is held, turned the way it goes, and idles, still
// turned that way, once the key is let go.
TEST_F(SampleSceneScriptTest, TheCharacterWalksFacingItsWayWhileAKeyIsHeldAndIdlesWhenLetGo)
{
    EXPECT_EQ(Animation(), "idle");
    const struct
    {
        const char* name;
        int32_t key;
        uint32_t facing;
    } walks[] = {
        {"D", kKeyD, kFacingRight}, {"arrow up", kKeyUp, kFacingUp},       {"A", kKeyA, kFacingLeft},
        {"S", kKeyS, kFacingDown},  {"arrow left", kKeyLeft, kFacingLeft},
    };
    for (const auto& walk : walks)
    {
        Key(InputEventType::KeyboardKeyDown, walk.key);
        Frames(20);
        EXPECT_EQ(Animation(), "walk") << walk.name;
        EXPECT_EQ(mAnim->GetCurrentFacing(), walk.facing) << walk.name;
        Key(InputEventType::KeyboardKeyUp, walk.key);
        Frames(10);
        EXPECT_EQ(Animation(), "idle") << walk.name;
        EXPECT_EQ(mAnim->GetCurrentFacing(), walk.facing) << walk.name << " after stopping";
    }
}

TEST_F(SampleSceneScriptTest, TheRingFillsWhileTheCharacterWalksAndEmptiesWhileItRests)
{
    const std::vector<cRadialProgressComponent*> rings = All<cRadialProgressComponent>();
    ASSERT_EQ(rings.size(), 1u);
    const RadialProgressNode* ring = rings[0]->GetNode();
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->GetProgress(), 0.0f);

    const float startX = PlayerX();
    Key(InputEventType::KeyboardKeyDown, kKeyD);
    Frames(60);
    EXPECT_GT(PlayerX() - startX, 4.0f) << "a second's walk to the right";
    EXPECT_GT(ring->GetProgress(), 0.2f);
    EXPECT_LT(ring->GetProgress(), 0.5f);
    Key(InputEventType::KeyboardKeyUp, kKeyD);
    Frames(120);
    EXPECT_EQ(ring->GetProgress(), 0.0f);
}

TEST_F(SampleSceneScriptTest, TypingInTheDeveloperWindowStaysThereAndDoesNotWalkTheCharacter)
{
    Key(InputEventType::KeyboardKeyDown, kKeyF1);
    Key(InputEventType::KeyboardKeyUp, kKeyF1);
    Frames(3);
    const ImGuiWindow* window = ImGui::FindWindowByName("Sample scene");
    ASSERT_NE(window, nullptr) << Log();
    ASSERT_TRUE(window->Active);
    // The note field is the third line of the window: a click there gives it the keyboard.
    const ImGuiContext& g = *GImGui;
    const ImVec2 start = window->DC.CursorStartPos;
    const int32_t x = int32_t(start.x + 40.0f);
    const int32_t y = int32_t(start.y + 2.0f * (g.FontSize + g.Style.ItemSpacing.y) + g.FontSize * 0.5f + 3.0f);
    mGame->QueueInputEvent(InputEvent::MakeMouseButton(InputEventType::MouseButtonDown, x, y, 0));
    Frames(1);
    mGame->QueueInputEvent(InputEvent::MakeMouseButton(InputEventType::MouseButtonUp, x, y, 0));
    Frames(2);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);

    const float startX = PlayerX();
    Key(InputEventType::KeyboardKeyDown, kKeyD);
    mGame->QueueInputEvent(InputEvent::MakeText(InputEventType::TextInputEvent, 1, "d"));
    Frames(20);
    EXPECT_EQ(Animation(), "idle");
    EXPECT_EQ(PlayerX(), startX);
    Key(InputEventType::KeyboardKeyUp, kKeyD);
    Frames(2);
    EXPECT_EQ(zarntest::RunLua(mGame->GetSimulation()->GetLuaState(), "return require('sample.developer').Note()"),
              "d");

    // A click beside the window gives the keyboard back to the game.
    mGame->QueueInputEvent(InputEvent::MakeMouseButton(InputEventType::MouseButtonDown, 1000, 600, 0));
    Frames(1);
    mGame->QueueInputEvent(InputEvent::MakeMouseButton(InputEventType::MouseButtonUp, 1000, 600, 0));
    Frames(2);
    Key(InputEventType::KeyboardKeyDown, kKeyD);
    Frames(20);
    EXPECT_EQ(Animation(), "walk");
    Key(InputEventType::KeyboardKeyUp, kKeyD);
    Frames(2);
}

} // namespace
} // namespace gametest
