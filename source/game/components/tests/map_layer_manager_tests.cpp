// The map layer manager through the scripts' "MapLayerManager" class: layers made with their tint, type and
// sample style, colours set by handle, layers that share an atlas kept apart, releases, the builds the Map
// component asks for, the component's destruction and the stale proxy.

#include "map_test_support.h"

#include "game/components/map_layer_manager_component.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using testing::MatchesRegex;

// Render layers are created, coloured, built and released through Lua, and the stored layers are
// then read back in C++. Handles link the two sides: scripts return them as numbers, Handle parses
// them, and Layer looks them up in the manager's collection. A handle stays usable until its layer
// is released or the component goes away, and scripts can keep it in globals between Run calls.
// The entity made in SetUp has GUID 0, which is how Manager0 finds the component, so it must still
// exist when Manager0 or Layer is called.
class MapLayerManagerTest : public maptest::MapTest
{
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        ASSERT_EQ(Run("e = TheSim:CreateEntity() m = e:AddMapLayerManager() return e:GetGUID()"), "0");
    }
    cMapLayerManagerComponent* Manager0() { return Manager().FindEntity(0)->GetComponent<cMapLayerManagerComponent>(); }
    // The layer of a handle, read while it resolves; false when it does not.
    template <typename F> bool Layer(int32_t handle, F&& check)
    {
        // The check runs only when the handle resolves, so callers must also test the returned
        // bool. Otherwise the expectations inside the check would be skipped without a failure.
        return Manager0()->GetLayers().WithLayer(handle, check);
    }
    // The script must return a number first: std::stoi throws on text without one, and it ignores
    // what follows the digits.
    int32_t Handle(const std::string& script) { return std::stoi(Run(script)); }
};

TEST_F(MapLayerManagerTest, TheAdderGivesAProxyWithoutConstructor)
{
    EXPECT_THAT(Run("return tostring(m)"), MatchesRegex("MapLayerManager \\(0x[0-9a-f]+\\)"));
    EXPECT_EQ(Run("return rawequal(Ents[0].MapLayerManager, m), MapLayerManager.new"), "true|nil");
    EXPECT_EQ(cMapLayerManagerComponent::ComponentID(), 0xFE8CD8B8u);
    EXPECT_EQ(std::string(Manager0()->GetTypeName()), "MapLayerManager");
}

TEST_F(MapLayerManagerTest, LayersTakeTheirTypeTintAndTheStyleOfTheirCreation)
{
    struct Case
    {
        const char* arguments;
        uint8_t type;
        MapLayerColor tint;
    };
    // A table that is too short leaves the missing parts at 0, so {0.5, 1, 1} has alpha 0, while
    // an argument that is no table gives plain white. In the metatable case any lookup through
    // __index would call error and fail the script. 300.9 becomes 300, and 300 - 256 = 44 is what
    // one byte keeps.
    const Case cases[] = {
        {"3, 'a.xml', 'm.tex', 'n.tex'", 3, {1, 1, 1, 1}},
        {"3, 'a.xml', 'm.tex', 'n.tex', {0.5, 1, 1}", 3, {0.5f, 1, 1, 0}},
        // What is no number reads 0; the table's metamethods are not run.
        {"4, 'a.xml', 'm.tex', 'n.tex', setmetatable({'x', 0.25, nil, 1}, {__index = error})", 4, {0, 0.25f, 0, 1}},
        {"4, 'a.xml', 'm.tex', 'n.tex', 'not a table'", 4, {1, 1, 1, 1}},
        // The type is kept in one byte.
        {"300.9, 'a.xml', 'm.tex', 'n.tex'", 44, {1, 1, 1, 1}},
    };
    for (const Case& c : cases)
    {
        // The script creates two layers: the first shows that the handle is an integer and not a
        // float, the second is the one returned. A handle of another type gives -2, which the
        // assertion below rejects.
        const int32_t handle = Handle(std::string("return math.type(m:CreateRenderLayer(") + c.arguments +
                                      ")) == 'integer' and m:CreateRenderLayer(" + c.arguments + ") or -2");
        ASSERT_GE(handle, 0) << c.arguments;
        EXPECT_TRUE(Layer(handle,
                          [&](const MapLayerRenderData& layer)
                          {
                              EXPECT_EQ(layer.GetTileType(), c.type) << c.arguments;
                              // No style has been set yet, so this is the manager's starting
                              // style.
                              EXPECT_EQ(layer.GetSampleStyle(), SampleStyle_Blob);
                              EXPECT_EQ(layer.GetTint().r, c.tint.r) << c.arguments;
                              EXPECT_EQ(layer.GetTint().g, c.tint.g) << c.arguments;
                              EXPECT_EQ(layer.GetTint().b, c.tint.b) << c.arguments;
                              EXPECT_EQ(layer.GetTint().a, c.tint.a) << c.arguments;
                          }));
    }

    const int32_t before = Handle("return m:CreateRenderLayer(1, 'a.xml', 'm.tex', 'n.tex')");
    // The style belongs to the manager and lasts until it is changed: one call, in which 1.7 is
    // accepted for the corner style, covers both layers made after it.
    const std::string corner = Run("m:SetSampleStyle(1.7) return m:CreateRenderLayer(1, 'a.xml', 'm.tex', 'n.tex'), "
                                   "m:CreateRenderLayer(2, 'a.xml', 'm.tex', 'n.tex')");
    const int32_t first = std::stoi(corner.substr(0, corner.find('|')));
    const int32_t second = std::stoi(corner.substr(corner.find('|') + 1));
    for (int32_t handle : {first, second})
        EXPECT_TRUE(Layer(handle, [](const MapLayerRenderData& layer)
                          { EXPECT_EQ(layer.GetSampleStyle(), SampleStyle_Corner); }));
    // Layers copy the style when they are made, so the earlier one does not follow the change.
    EXPECT_TRUE(Layer(before, [](const MapLayerRenderData& layer)
                      { EXPECT_EQ(layer.GetSampleStyle(), SampleStyle_Blob) << "made before the change"; }));
    EXPECT_NE(first, second) << "layers that share an atlas name are layers of their own";
    EXPECT_TRUE(Layer(second, [](const MapLayerRenderData& layer) { EXPECT_EQ(layer.GetTileType(), 2); }));

    // A texture name is required; nil raises a script error, which pcall reports as false.
    EXPECT_THAT(Run("return pcall(m.CreateRenderLayer, m, 1, 'a.xml', nil, 'n.tex')"), testing::HasSubstr("false|"));
}

TEST_F(MapLayerManagerTest, ColourSettersReachTheirSlotAndIgnoreHandlesThatDoNotResolve)
{
    // The handle is kept twice, in the script's global h for the setters and here for reading the
    // layer back.
    const int32_t handle = Handle("h = m:CreateRenderLayer(1, 'a.xml', 'm.tex', 'n.tex') return h");
    // The colours differ in where their values are, so a setter that wrote to the wrong slot would
    // show in the checks below.
    EXPECT_EQ(Run("m:SetPrimaryColor(h, 0.1, 0.2, 0.3, 0.4) m:SetSecondaryColor(h, 1, 0, 0, 1) "
                  "m:SetSecondaryColorDusk(h, 0, 1, 0, 1) m:SetMinimapColor(h, 0, 0, 1, 0.5)"),
              "");
    EXPECT_TRUE(Layer(handle,
                      [](const MapLayerRenderData& layer)
                      {
                          EXPECT_FLOAT_EQ(layer.GetColor(MapLayerRenderData::Color_Primary).g, 0.2f);
                          EXPECT_FLOAT_EQ(layer.GetColor(MapLayerRenderData::Color_Primary).a, 0.4f);
                          EXPECT_EQ(layer.GetColor(MapLayerRenderData::Color_Secondary).r, 1.0f);
                          EXPECT_EQ(layer.GetColor(MapLayerRenderData::Color_SecondaryDusk).g, 1.0f);
                          EXPECT_EQ(layer.GetColor(MapLayerRenderData::Color_Minimap).a, 0.5f);
                      }));
    // Handles no layer has: nothing changes, nothing fails.
    EXPECT_EQ(Run("for _, x in ipairs({-1, 99, 0/0, 1e300, -1e300}) do m:SetPrimaryColor(x, 1, 1, 1, 1) end"), "");
    // The handle is good here, but two colour components are missing. That is a script error,
    // unlike an unknown handle, which is ignored.
    EXPECT_THAT(Run("return pcall(m.SetPrimaryColor, m, h, 1, 1)"), testing::HasSubstr("false|"));
}

TEST_F(MapLayerManagerTest, AReleasedLayerNoLongerResolvesAndASecondReleaseIsRefused)
{
    const int32_t handle = Handle("h = m:CreateRenderLayer(1, 'a.xml', 'm.tex', 'n.tex') return h");
    EXPECT_EQ(Run("m:ReleaseRenderLayer(h)"), "");
    // The check is empty because only the returned bool matters: the handle must not resolve any
    // more.
    EXPECT_FALSE(Layer(handle, [](const MapLayerRenderData&) {}));
    zarntest::ClearCapturedLog();
    // Releasing h again, a handle that was not given out and a negative one raise no script error.
    // The refusals show up in the log instead, where at least two are expected.
    EXPECT_EQ(Run("m:ReleaseRenderLayer(h) m:ReleaseRenderLayer(12345) m:ReleaseRenderLayer(-7)"), "");
    EXPECT_GE(luatest::CountLogged("Assert failure"), 2u);
}

TEST_F(MapLayerManagerTest, BuildLayersBuildsTheListedLayersAndSkipsReleasedOnes)
{
    // Both layers share one atlas name, and b is released before the build, so its handle is
    // already dead when it is listed.
    const std::string handles = Run("a = m:CreateRenderLayer(1, 'a.xml', 'm.tex', 'n.tex') "
                                    "b = m:CreateRenderLayer(2, 'a.xml', 'm.tex', 'n.tex') m:ReleaseRenderLayer(b) "
                                    "return a, b");
    const int32_t a = std::stoi(handles.substr(0, handles.find('|')));
    const int32_t b = std::stoi(handles.substr(handles.find('|') + 1));
    TileGrid grid(20, 4);
    // Both tiles have type 1, the type of layer a. They lie 16 columns apart on a grid 20 wide,
    // far enough to fall into different chunks.
    grid.GetTile(18, 1)->mType = 1;
    grid.GetTile(2, 1)->mType = 1;
    // No atlas is loaded, so the layer has no variants to draw: its build leaves no chunk. An atlas given
    // afterwards lets the same build make the two chunks.
    Manager0()->BuildLayers({a, b, 77}, nullptr, INVALID_RESOURCE_HANDLE, grid, nullptr);
    EXPECT_TRUE(Layer(a, [](const MapLayerRenderData& layer) { EXPECT_TRUE(layer.GetChunks().empty()); }));
    Manager0()->GetLayers().WithLayer(
        a,
        [](MapLayerRenderData& layer)
        {
            // A single element named '1' that covers the whole texture gives the layer a variant
            // to draw.
            layer.LoadElements("<Atlas><Texture/><Elements><Element name='1' u1='0' v1='0' u2='1' v2='1'/>"
                               "</Elements></Atlas>");
        });
    Manager0()->BuildLayers({a, b, 77}, nullptr, INVALID_RESOURCE_HANDLE, grid, nullptr);
    // One chunk for the tile in column 2 and one for the tile in column 18. The released b and the
    // unknown 77 were listed in both builds and did not stop a from being built.
    EXPECT_TRUE(Layer(a, [](const MapLayerRenderData& layer) { EXPECT_EQ(layer.GetChunks().size(), 2u); }));
}

TEST_F(MapLayerManagerTest, TheComponentTakesItsLayersAlongAndItsProxyGoesStale)
{
    // Five layers are still held when the entity goes and a sixth has already been released, so
    // the clean-up meets both kinds.
    Run("for i = 1, 5 do m:CreateRenderLayer(i, 'a.xml', 'm.tex', 'n.tex') end "
        "m:ReleaseRenderLayer(m:CreateRenderLayer(9, 'b.xml', 'm.tex', 'n.tex'))");
    Run("e:Retire()");
    // The log is cleared before the update in which the entity goes away, so the counts below
    // cover its destruction.
    zarntest::ClearCapturedLog();
    mSimulation->Update(cSimulation::kTickSeconds, true, true);
    ASSERT_EQ(Manager().FindEntity(0), nullptr);
    // The search is for exact text, so the two spellings are counted separately. A layer still
    // held when its collection is destroyed would be reported here.
    EXPECT_EQ(luatest::CountLogged("ORPHANED"), 0u);
    EXPECT_EQ(luatest::CountLogged("Orphaned"), 0u);
    zarntest::ClearCapturedLog();
    // A stale proxy returns no value at all, not a nil or an invalid handle.
    EXPECT_EQ(Run("return select('#', m:CreateRenderLayer(1, 'a.xml', 'm.tex', 'n.tex'))"), "0");
    EXPECT_EQ(Run("m:SetSampleStyle(1) m:SetMinimapColor(0, 1, 1, 1, 1) m:ReleaseRenderLayer(0)"), "");
    // One report from CreateRenderLayer and one from each of the three calls after it.
    EXPECT_EQ(luatest::CountLogged("Stale Component Reference: GUID 0, test:1"), 4u);
}

} // namespace
