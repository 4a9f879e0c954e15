// The interface widgets ImageWidget, NineSlice and RadialProgress through the scripts' classes in a started game
// on the recording back end: the image's bounds and UI hit test after its anchors, the scripts' screen point
// picking the image drawn there, through a parent's scissor too, the texture and default-region
// fall-backs with their warnings, texture handles taken only when live and held, the nine-slice's interior
// percentages and region errors, the radial box and progress, the methods the classes share, the setters that
// rebuild the geometry and those that do not, stale proxies, and widgets refused on an entity without a UI node.

#include "game_test_support.h"

#include "game/components/image_widget.h"
#include "game/components/nine_slice_component.h"
#include "game/components/radial_progress_component.h"
#include "game/render/atlas_manager.h"
#include "game/render/image_node.h"
#include "game/render/nine_slice_node.h"
#include "game/render/radial_progress_node.h"
#include "platform/gfx/bgfx.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "support/texture_files.h"
#include "util/string_hash.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

using testing::ElementsAre;
using testing::HasSubstr;

constexpr const char* kAtlas = "images/ui.xml";

class UIWidgetTest : public gametest::GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        WriteGameEffects();
        WriteCompiledShaders("dx11");
        mRoot.Write("data/images/ui.tex",
                    zarntest::QtexVersion1(24, 1, 256, 256, 256, 256, std::string(256 * 256 * 4, '\5')));
        // "wide" is 64 x 32 pixels, "square" 64 x 64.
        mRoot.Write("data/images/ui.xml", "<Atlas><Texture filename=\"ui.tex\" /><Elements>"
                                          "<Element name=\"wide\" u1=\"0\" v1=\"0.125\" u2=\"0.25\" v2=\"0\" />"
                                          "<Element name=\"square\" u1=\"0.5\" v1=\"0.25\" u2=\"0.75\" v2=\"0\" />"
                                          "</Elements></Atlas>");
        mGpu = bgfx::init(bgfx::Init{});
        ASSERT_TRUE(mGpu);
        StartGame();
        mAtlas = mGame->GetAtlasManager()->Load(kAtlas, true, false);
        ASSERT_NE(mAtlas, INVALID_RESOURCE_HANDLE);
        zarntest::ClearCapturedLog();
    }

    void TearDown() override
    {
        if (mGame != nullptr && mGame->GetAtlasManager() != nullptr)
            mGame->GetAtlasManager()->Release(mAtlas);
        DestroyGame();
        if (mGpu)
            bgfx::shutdown();
        GameTest::TearDown();
    }

    cEntity* EntityOf(const std::string& global)
    {
        const std::string guid = Run("return " + global + ":GetGUID()");
        return mGame->GetSimulation()->GetEntityManager()->FindEntity(uint32_t(std::stoul(guid)));
    }
    // The script global "name" holds an interface entity, "name_t" its UITransform and "name_w" its widget of
    // the class.
    template <class T> T* NewWidget(const std::string& name, const std::string& widgetClass)
    {
        Run(name + " = TheSim:CreateEntity() " + name + "_t = " + name + ":AddUITransform() " + name + "_w = " + name +
            ":Add" + widgetClass + "()");
        cEntity* entity = EntityOf(name);
        return entity != nullptr ? entity->GetComponent<T>() : nullptr;
    }
    // Log lines (the multi-line warnings by their first line) that start with any of the texts, in order.
    std::vector<std::string> LinesStartingWith(const std::vector<std::string>& starts) const
    {
        std::vector<std::string> found;
        for (const std::string& line : LogLines())
            for (const std::string& start : starts)
                if (line.rfind(start, 0) == 0)
                    found.push_back(line);
        return found;
    }
    size_t CountContaining(const std::string& text) const
    {
        size_t count = 0;
        for (const std::string& line : LogLines())
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    bool mGpu = false;
    ResourceHandle mAtlas = INVALID_RESOURCE_HANDLE;
};

TEST_F(UIWidgetTest, AnImageIsBoundedAndHitAfterItsAnchors)
{
    cImageWidget* image = NewWidget<cImageWidget>("e", "ImageWidget");
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->GetNode(), nullptr);
    EXPECT_EQ(image->GetNode()->GetParent(), image->GetEntity()->GetUINode());
    EXPECT_EQ(image->GetNode()->mRenderStage, 7);
    EXPECT_EQ(image->GetEntity()->GetBoundsProvider(), image);
    Run("e_t:SetPosition(200, 100) e_w:SetSize(100, 50)");

    const struct
    {
        const char* anchors;
        zarn::Vector3 min, max;
    } cases[] = {
        {"e_w:SetHAnchor(2) e_w:SetVAnchor(1)", {-100, -50, 0}, {0, 0, 0}},
        {"e_w:SetHAnchor(1) e_w:SetVAnchor(2)", {0, 0, 0}, {100, 50, 0}},
        // No anchor draws the image centred on the entity, and so it is bounded.
        {"e_w:SetHAnchor(3) e_w:SetVAnchor(3)", {-50, -25, 0}, {50, 25, 0}},
        {"e_w:SetHAnchor(3) e_w:SetVAnchor(1)", {-50, -50, 0}, {50, 0, 0}},
        {"e_w:SetHAnchor(0) e_w:SetVAnchor(0)", {-50, -25, 0}, {50, 25, 0}},
        // Out of range: nothing changes.
        {"e_w:SetHAnchor(4) e_w:SetHAnchor(-1) e_w:SetVAnchor(7)", {-50, -25, 0}, {50, 25, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.anchors);
        Run(c.anchors);
        zarn::AABB box;
        image->GetEntity()->GetBounds(box, 0, 0);
        EXPECT_EQ(box.min, c.min);
        EXPECT_EQ(box.max, c.max);
    }

    // Anchored right and top at (200, 100): the image spans x 100..200 and y 50..100, its edges excluded.
    Run("e_w:SetHAnchor(2) e_w:SetVAnchor(1)");
    const struct
    {
        float x, y;
        bool hit;
    } points[] = {{150, 75, true}, {101, 51, true}, {100, 75, false}, {200, 75, false},
                  {150, 50, false}, {150, 100, false}, {250, 75, false}};
    for (const auto& p : points)
    {
        zarn::Vector3 hit;
        EXPECT_EQ(image->HitTest(false, {p.x, p.y}, hit), p.hit) << p.x << ", " << p.y;
    }
    zarn::Vector3 hit;
    EXPECT_FALSE(image->HitTest(true, {150, 75}, hit)) << "no world picks";
}

// The scripts' screen point (rows from the top of the 1280 x 720 view, as their mouse positions come) picks the
// image that the interface draws there, in window pixels from the bottom-left corner, y up:
// - "badge", 100 x 50, centred 100 left of and 60 above the bottom-right corner: x 1130..1230, y 35..85;
// - "clipped", 200 x 200, centred on "panel", which is anchored 200 right of and 150 below the top-left corner
//   and keeps its children to its scissor x 160..240, y 550..590 (the image alone spans x 100..300, y 470..670);
// - "loose", 60 x 40 with no anchor of its own, on the window's centre: drawn x 610..670, y 340..380.
TEST_F(UIWidgetTest, AScreenPointPicksTheImageTheInterfaceDrawsThere)
{
    ASSERT_EQ(Run("root = TheSim:CreateEntity() root:AddUITransform() TheSim:SetUIRoot(root) "
                  "badge = TheSim:CreateEntity() badge:SetParent(root) local t = badge:AddUITransform() "
                  "t:SetHAnchor(2) t:SetVAnchor(2) t:SetPosition(-100, 60) badge:AddImageWidget():SetSize(100, 50) "
                  "panel = TheSim:CreateEntity() panel:SetParent(root) t = panel:AddUITransform() "
                  "t:SetHAnchor(1) t:SetVAnchor(1) t:SetPosition(200, -150) t:SetScissor(-40, -20, 80, 40) "
                  "clipped = TheSim:CreateEntity() clipped:SetParent(panel) clipped:AddUITransform() "
                  "clipped:AddImageWidget():SetSize(200, 200) "
                  "loose = TheSim:CreateEntity() loose:SetParent(root) t = loose:AddUITransform() "
                  "t:SetHAnchor(0) t:SetVAnchor(0) local w = loose:AddImageWidget() w:SetSize(60, 40) "
                  "w:SetHAnchor(3) w:SetVAnchor(3) "
                  "function Picked(x, row) "
                  "  local names = {badge = badge, panel = panel, clipped = clipped, loose = loose, root = root} "
                  "  local function name(t) "
                  "    if t == nil then return 'none' end "
                  "    for k, v in pairs(names) do if t == Ents[v:GetGUID()] then return k end end "
                  "    return '?' "
                  "  end "
                  "  local all = TheSim:GetEntitiesAtScreenPoint(x, row) "
                  "  return name(TheSim:GetEntityAtScreenPoint(x, row)) .. ' ' .. #all .. ' ' .. name(all[1]) "
                  "end"),
              "");
    const struct
    {
        const char* where;
        float x, row;
        const char* picked;
    } points[] = {
        {"the badge's middle", 1180, 660, "badge"},
        {"near its bottom-left corner", 1135, 680, "badge"},
        {"above it", 1180, 630, "none"},
        {"right of it", 1235, 660, "none"},
        {"its row counted from the bottom instead", 1180, 60, "none"},
        {"the middle of the panel's scissor", 200, 150, "clipped"},
        {"near the scissor's corner", 165, 165, "clipped"},
        {"the image left of the scissor", 150, 150, "none"},
        {"the image below the scissor", 200, 185, "none"},
        {"the image above the scissor", 200, 120, "none"},
        {"the loose image's lower left", 620, 370, "loose"},
        {"its upper right", 665, 345, "loose"},
        {"beyond it, where a box from its corner would reach", 690, 330, "none"},
    };
    for (const auto& p : points)
    {
        // The single pick, the length of the list and its first entity.
        const std::string picked = p.picked;
        const std::string expected = picked == "none" ? "none 0 none" : picked + " 1 " + picked;
        EXPECT_EQ(Run("return Picked(" + std::to_string(p.x) + ", " + std::to_string(p.row) + ")"), expected)
            << p.where << " (" << p.x << ", row " << p.row << ")";
    }
    // Over the badge, the flag turns an interface hit into no result, and without the interface check only the
    // (empty) world is searched.
    EXPECT_EQ(Run("return TheSim:GetEntityAtScreenPoint(1180, 660, true, true), "
                  "#TheSim:GetEntitiesAtScreenPoint(1180, 660, true, true), "
                  "TheSim:GetEntityAtScreenPoint(1180, 660, false), #TheSim:GetEntitiesAtScreenPoint(1180, 660, false)"),
              "nil|0|nil|0");
}

TEST_F(UIWidgetTest, SetTextureFallsBackOnTheDefaultRegionWithItsWarnings)
{
    cImageWidget* image = NewWidget<cImageWidget>("e", "ImageWidget");
    ASSERT_NE(image, nullptr);
    const std::vector<std::string> messages = {"WARNING!", "Looking for default texture", "Error Looking"};
    const std::vector<uint32_t> pixels(3 * 5, 0xFFFFFFFFu);
    TextureManager* textures = mGame->GetRenderer()->GetTextureManager();
    const ResourceHandle white = textures->AddFromMemory("white", 3, 5, 1, false, TextureFormat::RGBA8,
                                                         TextureUsage::Default, pixels.data(), 3 * 5 * 4);
    ASSERT_NE(white, INVALID_RESOURCE_HANDLE);
    const std::string atlasHash = std::to_string(HashString(kAtlas));
    const std::string squareHash = std::to_string(HashString("square"));

    const struct
    {
        std::string call;
        std::vector<std::string> lines;
        float width, height;
    } cases[] = {
        // A texture by name and region 0: bound when the texture manager knows it, silently.
        {"e_w:SetTexture(0, 'white', 0)", {}, 3, 5},
        {"e_w:SetTexture(0, 'nothing', 0)",
         {"Looking for default texture '' from atlas 'nothing'.", "Error Looking for default texture in from atlas 'nothing'."},
         3, 5},
        {"e_w:SetTexture(0, 'images/ui.xml', 'wide')", {}, 64, 32},
        // The default region takes over from one the atlas lacks.
        {"e_w:SetTexture(0, 'images/ui.xml', 'missing', 'square')",
         {"WARNING! Could not find region 'missing' from atlas 'images/ui.xml'. Is the region specified in the atlas?",
          "Looking for default texture 'square' from atlas 'images/ui.xml'."},
         64, 64},
        {"e_w:SetTexture(0, 'images/ui.xml', 'missing', 'absent')",
         {"WARNING! Could not find region 'missing' from atlas 'images/ui.xml'. Is the region specified in the atlas?",
          "Looking for default texture 'absent' from atlas 'images/ui.xml'.",
          "WARNING! Could not find region 'absent' from atlas 'images/ui.xml'. Is the region specified in the atlas?",
          "Error Looking for default texture in from atlas 'images/ui.xml'."},
         64, 64},
        // An atlas that is not loaded leaves the image as it was.
        {"e_w:SetTexture(0, 'images/none.xml', 'wide')",
         {"WARNING! Invalid resource handle for atlas 'images/none.xml', load it in a prefab like this:",
          "Looking for default texture '' from atlas 'images/none.xml'.",
          "Error Looking for default texture in from atlas 'images/none.xml'."},
         64, 64},
        // Names may be given by their hashes.
        {"e_w:SetTexture(0, 'images/ui.xml', 'wide') e_w:SetTexture(0, " + atlasHash + ", " + squareHash + ")", {}, 64,
         64},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.call);
        zarntest::ClearCapturedLog();
        const size_t before = LinesStartingWith(messages).size();
        EXPECT_EQ(Run(c.call), "");
        const std::vector<std::string> lines = LinesStartingWith(messages);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + std::ptrdiff_t(before), lines.end()), c.lines);
        EXPECT_EQ(Run("return e_w:GetSize()"), std::to_string(int(c.width)) + ".0|" + std::to_string(int(c.height)) + ".0");
    }
    EXPECT_EQ(image->GetNode()->GetTexture(0),
              mGame->GetAtlasManager()->GetResource(mAtlas)->GetTextureHandle(textures));
    textures->Release(white);
}

TEST_F(UIWidgetTest, SetTextureHandleTakesOnlyALiveTextureAndHoldsIt)
{
    cImageWidget* image = NewWidget<cImageWidget>("e", "ImageWidget");
    ASSERT_NE(image, nullptr);
    const uint32_t pixels[6] = {};
    TextureManager* textures = mGame->GetRenderer()->GetTextureManager();
    const ResourceHandle shot =
        textures->AddFromMemory("shot", 2, 3, 1, false, TextureFormat::RGBA8, TextureUsage::Default, pixels, 24);
    ASSERT_NE(shot, INVALID_RESOURCE_HANDLE);
    Run("e_w:SetTextureHandle(" + std::to_string(shot) + ")");
    EXPECT_EQ(image->GetNode()->GetTexture(0), shot);
    EXPECT_EQ(Run("return e_w:GetSize()"), "2.0|3.0");
    textures->Release(shot);
    EXPECT_EQ(textures->FindHandle("shot"), shot) << "the widget's image still holds it";

    EXPECT_EQ(Run("e_w:SetTextureHandle(-1)"), "");
    EXPECT_EQ(CountContaining("h != INVALID_RESOURCE_HANDLE"), 1u);
    EXPECT_EQ(Run("e_w:SetTextureHandle(9999)"), "");
    EXPECT_EQ(CountContaining("tex != NULL"), 1u);
    EXPECT_EQ(image->GetNode()->GetTexture(0), shot) << "what was refused changed nothing";

    // The entity's end gives the texture back.
    const uint32_t guid = image->GetEntity()->GetGUID();
    Run("e:Retire()");
    Frame(0.1f);
    EXPECT_EQ(mGame->GetSimulation()->GetEntityManager()->FindEntity(guid), nullptr);
    EXPECT_EQ(textures->FindHandle("shot"), INVALID_RESOURCE_HANDLE);
}

TEST_F(UIWidgetTest, AWidgetOnAnEntityWithoutAUINodeIsRefused)
{
    Run("bare = TheSim:CreateEntity() img = bare:AddImageWidget() frame = bare:AddNineSlice() "
        "timer = bare:AddRadialProgress()");
    cEntity* bare = EntityOf("bare");
    ASSERT_NE(bare, nullptr);
    const uint32_t guid = bare->GetGUID();
    for (const char* type : {"ImageWidget", "NineSlice", "RadialProgress"})
        EXPECT_EQ(CountLogLines(std::string(type) + " added to entity " + std::to_string(guid) +
                                " () without a UI node: add a UITransform first. It shows nothing."),
                  1u)
            << type;
    EXPECT_EQ(bare->GetComponent<cImageWidget>()->GetNode(), nullptr);
    EXPECT_EQ(bare->GetBoundsProvider(), nullptr);
    // Their methods do nothing and answer zeros; a region cannot be set.
    EXPECT_EQ(Run("img:SetTexture(0, 'images/ui.xml', 'wide') img:SetSize(4, 4) img:SetHue(0.5) "
                  "return img:GetSize()"),
              "0.0|0.0");
    EXPECT_EQ(Run("timer:SetProgress(0.5) timer:SetSize(4, 4) return timer:GetBoundingBox()"), "0.0|0.0|0.0|0.0");
    EXPECT_THAT(Run("return select(2, pcall(frame.SetTexture, frame, 'images/ui.xml', 'wide'))"),
                HasSubstr("Invalid atlas passed to NineSlice:SetTexture!"));
}

TEST_F(UIWidgetTest, ANineSliceTakesItsInteriorAndReportsWhatItCannotFind)
{
    cNineSliceComponent* frame = NewWidget<cNineSliceComponent>("e", "NineSlice");
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->GetNode(), nullptr);
    EXPECT_EQ(frame->GetNode()->GetParent(), frame->GetEntity()->GetUINode());
    EXPECT_EQ(frame->GetNode()->mRenderStage, 7);
    EXPECT_EQ(frame->GetEntity()->GetBoundsProvider(), nullptr);
    const struct
    {
        const char* percent;
        float uvs[4];
    } cases[] = {
        {"0.5, 0.25", {0.25f, 0.375f, 0.75f, 0.625f}},
        {"1, 1", {0.0f, 0.0f, 1.0f, 1.0f}},
        {"0, 0", {0.5f, 0.5f, 0.5f, 0.5f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.percent);
        Run(std::string("e_w:SetInteriorPercent(") + c.percent + ")");
        float uvs[4];
        frame->GetNode()->GetInnerUVs(uvs);
        EXPECT_THAT(uvs, ElementsAre(c.uvs[0], c.uvs[1], c.uvs[2], c.uvs[3]));
    }
    Run("e_w:SetInnerUVS(0.1, 0.2, 0.7, 0.8)");
    float uvs[4];
    frame->GetNode()->GetInnerUVs(uvs);
    EXPECT_THAT(uvs, ElementsAre(0.1f, 0.2f, 0.7f, 0.8f));

    EXPECT_THAT(Run("return select(2, pcall(e_w.SetTexture, e_w, 'images/none.xml', 'square'))"),
                HasSubstr("Invalid atlas passed to NineSlice:SetTexture!"));
    EXPECT_THAT(Run("return select(2, pcall(e_w.SetTexture, e_w, 'images/ui.xml', 'missing'))"),
                HasSubstr("Invalid region passed to NineSlice:SetTexture!"));
    EXPECT_EQ(Run("e_w:SetTexture('images/ui.xml', 'square') e_w:SetInteriorPercent(0.5, 0.5) "
                  "e_w:SetInnerSize(100, 50) local w, h = e_w:GetTextureSize() local ow, oh = e_w:GetOuterSize() "
                  "local iw, ih = e_w:GetInnerSize() return w, h, ow, oh, iw, ih"),
              "64.0|64.0|132.0|82.0|100.0|50.0");
    EXPECT_EQ(Run("e_w:SetSize(132, 82) e_w:SetBorderScale(2) return e_w:GetInnerSize()"), "68.0|18.0");
    EXPECT_EQ(Run("return e_w:GetBoundingBox()"), "-66.0|-41.0|66.0|41.0");
    // An effect that is missing raises nothing.
    EXPECT_EQ(Run("e_w:SetEffect('shaders/none.qsh')"), "");
    frame->OnPostReloadAssets();
    EXPECT_TRUE(frame->GetNode()->IsGeometryDirty());
}

TEST_F(UIWidgetTest, ARadialProgressSharesTheNineSlicesColourMethods)
{
    cRadialProgressComponent* timer = NewWidget<cRadialProgressComponent>("r", "RadialProgress");
    cNineSliceComponent* frame = NewWidget<cNineSliceComponent>("n", "NineSlice");
    ASSERT_NE(timer, nullptr);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(timer->GetNode(), nullptr);
    EXPECT_EQ(Run("r_w:SetSize(64, 32) return r_w:GetBoundingBox()"), "-32.0|-16.0|32.0|16.0");
    EXPECT_EQ(Run("return r_w:GetSize()"), "64.0|32.0");
    Run("r_w:SetProgress(1.5)");
    EXPECT_EQ(timer->GetNode()->GetProgress(), 1.0f);
    EXPECT_THAT(Run("return select(2, pcall(r_w.SetTexture, r_w, 'images/ui.xml', 'missing'))"),
                HasSubstr("Invalid region passed to NineSlice:SetTexture!"));

    // One set of methods adjusts either node's colour transform alike.
    Run("r_w:SetHue(0.25) n_w:SetHue(0.25) r_w:SetSaturation(0.5) n_w:SetSaturation(0.5) "
        "r_w:SetBrightness(2) n_w:SetBrightness(2) r_w:SetMultColor(1, 0, 0, 1) n_w:SetMultColor(1, 0, 0, 1) "
        "r_w:SetColorWrite(false) n_w:SetColorWrite(false)");
    for (AtlasRegionNode* node : {static_cast<AtlasRegionNode*>(timer->GetNode()),
                                  static_cast<AtlasRegionNode*>(frame->GetNode())})
    {
        cColorTransform& colour = node->GetColorTransform();
        EXPECT_EQ(colour.GetHue(), 0.25f);
        EXPECT_EQ(colour.GetSaturation(), 0.5f);
        EXPECT_EQ(colour.GetBrightness(), 2.0f);
        EXPECT_EQ(colour.GetMultColor(), 0xFF0000FFu);
        EXPECT_FALSE(node->GetColorWrite());
    }
    EXPECT_TRUE(timer->GetNode()->GetColorTransform().GetMatrix() == frame->GetNode()->GetColorTransform().GetMatrix());

    // A brightness map is set and switched off through the same methods.
    Run("r_w:SetBrightnessMap('images/ui.xml', 'wide') n_w:SetBrightnessMap('images/ui.xml', 'wide', 0.5)");
    EXPECT_TRUE(timer->GetNode()->GetBrightnessMap().IsSet());
    EXPECT_EQ(timer->GetNode()->GetBrightnessMap().GetParams()[3], 1.0f) << "the value defaults to 1";
    EXPECT_EQ(frame->GetNode()->GetBrightnessMap().GetParams()[3], 0.5f);
    Run("r_w:ClearBrightnessMap() n_w:ClearBrightnessMap()");
    EXPECT_FALSE(timer->GetNode()->GetBrightnessMap().IsSet());
    EXPECT_FALSE(frame->GetNode()->GetBrightnessMap().IsSet());
}

// Every setter that changes the shape of a node leaves its geometry to be built again, and only those do.
TEST_F(UIWidgetTest, TheNineSliceAndRadialSettersRebuildOnlyWhatTheyChange)
{
    cNineSliceComponent* frame = NewWidget<cNineSliceComponent>("n", "NineSlice");
    cRadialProgressComponent* timer = NewWidget<cRadialProgressComponent>("r", "RadialProgress");
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(timer, nullptr);
    NineSliceNode* slice = frame->GetNode();
    RadialProgressNode* radial = timer->GetNode();
    ASSERT_NE(slice, nullptr);
    ASSERT_NE(radial, nullptr);
    EXPECT_EQ(slice->GetName().GetHash(), HashedString("nineslice").GetHash());
    EXPECT_EQ(radial->GetName().GetHash(), HashedString("radialprogress").GetHash());
    EXPECT_EQ(radial->mRenderStage, 7);
    EXPECT_EQ(radial->GetParent(), timer->GetEntity()->GetUINode());
    EXPECT_EQ(timer->GetEntity()->GetBoundsProvider(), nullptr);
    Run("n_w:SetTexture('images/ui.xml', 'square') r_w:SetTexture('images/ui.xml', 'wide') r_w:SetProgress(1)");

    const struct
    {
        const char* call;
        std::function<bool()> holds;
        bool rebuild;
    } cases[] = {
        {"n_w:SetBorderScale(2)", [&] { return slice->GetBorderScale() == 2.0f; }, true},
        {"n_w:SetSize(120, 80)", [&] { return slice->IsOuterSize(); }, true},
        {"n_w:SetInnerSize(100, 50)", [&] { return !slice->IsOuterSize(); }, true},
        {"n_w:SetInnerUVS(0.2, 0.2, 0.8, 0.8)", [] { return true; }, true},
        {"n_w:SetInteriorPercent(0.5, 0.5)", [] { return true; }, true},
        {"n_w:SetAddColor(0.1, 0.2, 0.3, 0)", [&] { return slice->GetColorTransform().GetAddColor() == 0x004D331Au; },
         false},
        {"n_w:SetColorWrite(true)", [&] { return slice->GetColorWrite(); }, false},
        {"r_w:SetSize(64, 32)", [] { return true; }, true},
        {"r_w:SetProgress(0.5)", [&] { return radial->GetProgress() == 0.5f; }, true},
        {"r_w:SetAddColor(0, 0, 1, 1)", [&] { return radial->GetColorTransform().GetAddColor() == 0xFFFF0000u; },
         false},
        // Nothing to draw: the geometry waits for a progress.
        {"r_w:SetProgress(-1)", [&] { return radial->GetProgress() == 0.0f; }, true},
    };
    for (const auto& c : cases)
    {
        slice->RebuildGeometry();
        radial->RebuildGeometry();
        EXPECT_EQ(Run(c.call), "") << c.call;
        EXPECT_TRUE(c.holds()) << c.call;
        EXPECT_EQ(slice->IsGeometryDirty() || radial->IsGeometryDirty(), c.rebuild) << c.call;
    }
    EXPECT_EQ(Run("return n_w:GetInnerSize()"), "100.0|50.0");
    EXPECT_EQ(Run("return r_w:GetSize()"), "64.0|32.0");
    for (const char* bad : {"n_w:SetColorWrite(1)", "r_w:SetColorWrite('no')"})
        EXPECT_NE(Run(bad).find("Expected boolean"), std::string::npos) << bad;
    for (const char* bad : {"n_w:SetSize(1)", "r_w:SetMultColor(1, 1, 1)", "n_w:SetInnerUVS(0, 0, 1)"})
        EXPECT_EQ(Run(bad).rfind("error: ", 0), 0u) << bad;

    // Once the entity is gone, the methods answer nothing.
    Run("n:Retire() r:Retire()");
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(Run("return n_w:GetOuterSize()"), "");
    EXPECT_EQ(Run("return r_w:GetSize()"), "");
    EXPECT_EQ(CountContaining("Stale Component Reference: GUID "), 2u);
}

} // namespace
