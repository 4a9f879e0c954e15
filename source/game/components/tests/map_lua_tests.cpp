// The Map component through the scripts' "Map" class: sizes and their bounds, the "VRSN" strings, tile edits and
// queries inside and outside the grid and before it exists, the overhang outline, islands, layer priorities and
// queued rebuilds, walls handed to physics, the clear colour, the entities on a tile and the stale proxy.

#include "map_test_support.h"

#include "game/components/map_component.h"
#include "game/components/map_layer_manager_component.h"
#include "game/components/physics_world.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using testing::HasSubstr;
using testing::MatchesRegex;

// The Map component is exercised from Lua, and the results are read back as script values, from
// the C++ component or from the physics world. SetUp creates entity 0 with a transform and a map
// and keeps both in the script globals e and map, so several Run calls in a test act on one map.
// That map has no grid until SetSize is called, which is why most tests begin with it. Map is for
// use while entity 0 exists, and WallEdges measures what SetCollisionEdges handed to physics.
class MapLuaTest : public maptest::MapTest
{
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        ASSERT_EQ(Run("e = TheSim:CreateEntity() e:AddTransform() map = e:AddMap() return e:GetGUID()"), "0");
    }
    cMapComponent* Map() { return Manager().FindEntity(0)->GetComponent<cMapComponent>(); }
    size_t WallEdges()
    {
        const b2Body* wall = mSimulation->GetPhysicsWorld()->GetWallBody();
        size_t count = 0;
        for (const b2Fixture* fixture = wall != nullptr ? wall->GetFixtureList() : nullptr; fixture != nullptr;
             fixture = fixture->GetNext())
            ++count;
        return count;
    }
};

TEST_F(MapLuaTest, TheAdderGivesAProxyWithoutConstructorAndTheMapIsItsEntitysBoundsProvider)
{
    EXPECT_THAT(Run("return tostring(map)"), MatchesRegex("Map \\(0x[0-9a-f]+\\)"));
    EXPECT_EQ(Run("return rawequal(Ents[0].Map, map), Map.new"), "true|nil");
    EXPECT_EQ(cMapComponent::ComponentID(), 0xFDF0D3A1u);
    EXPECT_EQ(Manager().FindEntity(0)->GetBoundsProvider(), static_cast<IEntityBoundsProvider*>(Map()));
    // Tiles are 4 units wide and the map is centred on the origin: 10 * 4 / 2 = 20 along X and 6 *
    // 4 / 2 = 12 along Z.
    Run("map:SetSize(10, 6)");
    zarn::AABB bounds;
    Map()->GetBounds(bounds, 0, 0);
    EXPECT_EQ(bounds.min.x, -20.0f);
    EXPECT_EQ(bounds.min.z, -12.0f);
    EXPECT_EQ(bounds.max.x, 20.0f);
    EXPECT_EQ(bounds.max.z, 12.0f);
    EXPECT_EQ(bounds.max.y, 0.0f);
}

TEST_F(MapLuaTest, SidesOutsideOneTo4096AreRefusedAndChangeNothing)
{
    // A valid size comes first, so that the 3|2 read after the refusals shows that none of them
    // touched the grid.
    Run("map:SetSize(3, 2)");
    // The bounds are checked on the script's numbers: 1e12 and 0/0 are refused like any other bad
    // side and do not become some valid integer.
    for (const char* size : {"0, 5", "5, 0", "-1, -1", "4097, 1", "1, 1e12", "0/0, 2"})
    {
        EXPECT_THAT(Run(std::string("return pcall(map.SetSize, map, ") + size + ")"),
                    HasSubstr("a map side must be 1 to 4096 tiles"))
            << size;
        EXPECT_THAT(Run(std::string("return pcall(map.SetNavSize, map, ") + size + ")"),
                    HasSubstr("a map side must be 1 to 4096 tiles"))
            << size;
    }
    EXPECT_EQ(Run("return map:GetSize()"), "3|2");
    // The upper bound itself is allowed.
    EXPECT_EQ(Run("map:SetSize(4096, 1) return map:GetSize()"), "4096|1");
}

TEST_F(MapLuaTest, GridsTravelAsStringsWithTheirFlagsAndADamagedStringChangesNothing)
{
    const std::string six = "VlJTTgABAAAAAQACgP8DABAHD/6R";
    // Six tiles are read back row by row, and then a cliff flag and a visited flag, because the
    // string carries the flags along with the types.
    EXPECT_EQ(Run("map:SetSize(3, 2) map:SetFromString('" + six +
                  "') return map:GetTile(0, 0), map:GetTile(1, 0), map:GetTile(2, 0), map:GetTile(0, 1), "
                  "map:GetTile(1, 1), map:GetTile(2, 1), map:GetIsCliffTile(1, 0), map:TileVisited(0, 1)"),
              "1.0|2.0|255.0|0.0|7.0|254.0|true|true");
    // Encoding the grid again gives the same text, so nothing is lost by loading it.
    EXPECT_EQ(Run("return map:GetStringEncode()"), six);
    EXPECT_EQ(Run("return map:GetStringEncode(1) ~= map:GetStringEncode(0)"), "true") << "the shadow grid is its own";
    zarntest::ClearCapturedLog();
    // The damaged text fails the version check before any tile is written: tile (0, 0) still has
    // the 1 loaded above.
    EXPECT_EQ(Run("map:SetFromString('QUJDRA==') return map:GetTile(0, 0)"), "1.0");
    EXPECT_EQ(luatest::CountLogged("version > 0"), 1u);
    // The shadow grid by its layer argument, and a layer that names no grid.
    EXPECT_EQ(Run("map:SetFromString('" + six + "', 1) return map:GetTile(2, 1, 1)"), "254.0");
    // Draw layer 2 has no grid to load into, and asking for layer 7 returns no value at all.
    EXPECT_EQ(Run("map:SetFromString('" + six + "', 2) return select('#', map:GetStringEncode(7))"), "0");
    // The navigation grid: nothing before its size, then its own string.
    EXPECT_EQ(Run("return select('#', map:GetNavStringEncode())"), "0");
    // The first load comes before the navigation grid has a size and must do nothing. Only the one
    // after SetNavSize fills the grid.
    EXPECT_EQ(Run("map:SetNavFromString('" + six + "') map:SetNavSize(3, 2) map:SetNavFromString('" + six +
                  "') return map:GetNavStringEncode()"),
              six);
}

TEST_F(MapLuaTest, BeforeTheSizeIsSetThereIsNoGridAndNothingFails)
{
    EXPECT_EQ(Run("return map:GetSize()"), "0|0");
    EXPECT_EQ(Run("return select('#', map:GetStringEncode())"), "0");
    // The edits have nothing to write to and are ignored. The reads then answer 255 for a tile, 0
    // for a mask, false for the flags and the ground, and no value for a tile centre.
    EXPECT_EQ(Run("map:SetFromString('VlJTTgABAAAAAQACgP8DABAHD/6R') map:SetTile(0, 0, 3) map:Fill(2) "
                  "map:Replace(2, 3) map:SetTileEdgeMask(0, 0, 1) map:SetIsCliffTile(0, 0) map:VisitTile(0, 0) "
                  "map:ResetVisited() map:RebuildLayer(1, 0, 0) map:Finalize(true) "
                  "return map:GetTile(0, 0), map:GetTileAtXZ(0, 0), map:GetTileEdgeMask(0, 0), "
                  "map:GetIsCliffTile(0, 0), map:TileVisited(0, 0), map:IsGroundAtXZ(0, 0), "
                  "map:IsGroundAtXZ_IncludeOverhang(0, 0), select('#', map:GetTileCenterXZ(0, 0))"),
              "255.0|255|0|false|false|false|false|0");
    EXPECT_EQ(Run("return select('#', map:GetIslandAtPoint(0, 0, 0))"), "0");
}

TEST_F(MapLuaTest, PointsAndTilesOfATenBySixMap)
{
    Run("map:SetSize(10, 6)");
    struct Case
    {
        const char* script;
        const char* expected;
    };
    // A coordinate becomes a column by x / 4 + 10 / 2 + 0.5, cut towards zero. For -23 that is
    // -0.25, so column 0; for -26 it is -1. Tile (5, 3) is centred on the origin, which explains
    // 5.5|3.5 and the centre 0.0|0.0. A centre goes back the other way: (-19, 9) is on tile (0,
    // 5), centred at ((0 - 5) * 4, (5 - 3) * 4) = (-20, 8). Only the low byte of an edge mask is
    // kept, so 0x1F0 reads 240.
    const Case cases[] = {
        {"return map:GetTileXYAtXZ(-23, 0)", "0|3"},
        // Truncation towards zero: a point past the left edge still reads column 0, further out -1.
        {"return map:GetTileXYAtXZ(-26, 0)", "-1|3"},
        {"return map:GetTileXYAtXZ(-2 * 10 - 3, 0)", "0|3"},
        {"return map:GetTileCoordsAtXZ(0, 0)", "5.5|3.5"},
        {"return map:GetTile(0, 0), math.type(map:GetTileAtXZ(0, 0)), map:GetTileAtXZ(0, 0)", "255.0|integer|255"},
        {"map:SetTile(5, 3, 9) return map:GetTileAtXZ(0, 0), map:GetTile(5, 3)", "9|9.0"},
        {"return map:GetTileCenterXZ(1, 1)", "0.0|0.0"},
        {"return map:GetTileCenterXZ(-19, 9)", "-20.0|8.0"},
        {"return select('#', map:GetTileCenterXZ(-30, 0))", "0"},
        // Outside, other draw layers and coordinates far out: 255 and no change.
        {"map:SetTile(10, 0, 4) map:SetTile(-1, 0, 4) map:SetTile(0, 0, 4, 2) map:SetTile(1e300, 0, 4) "
         "return map:GetTile(10, 0), map:GetTile(0, 0, 2), map:GetTile(0/0, 0), map:GetTile(0, 0)",
         "255.0|255.0|255.0|255.0"},
        {"map:SetTileEdgeMask(2, 2, 0x1F0) map:SetTileEdgeMask(99, 2, 1) return map:GetTileEdgeMask(2, 2), "
         "map:GetTileEdgeMask(99, 2)",
         "240|0"},
        {"map:SetIsCliffTile(4, 4) map:SetIsCliffTile(5, 4, true) map:SetIsCliffTile(5, 4, false) "
         "map:SetIsCliffTile(-4, 4) return map:GetIsCliffTile(4, 4), map:GetIsCliffTile(5, 4), "
         "map:GetIsCliffTile(-4, 4)",
         "true|false|false"},
        {"map:Fill(3) map:SetTile(0, 0, 4) map:Replace(3, 5) return map:GetTile(0, 0), map:GetTile(9, 5)", "4.0|5.0"},
        {"map:VisitTile(2, 2) local a = map:TileVisited(2, 2) map:ResetVisited() return a, map:TileVisited(2, 2)",
         "true|false"},
        {"map:SetImpassableType(7) map:SetTile(5, 3, 7) return map:IsGroundAtXZ(0, 0)", "false"},
        {"map:SetTile(5, 3, 6) return map:IsGroundAtXZ(0, 0), map:IsGroundAtXZ(100, 0)", "true|false"},
        {"return map:GetRawTile(1, 2)", "2"},
    };
    // The cases share one map and run in order, so each sees the edits of those before it. Moving
    // a case can change what it reads, as with the fill, the replacement and the impassable type.
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.script), c.expected) << c.script;
    // The third argument may be left out and then means true, but when given it must be a boolean.
    EXPECT_THAT(Run("return pcall(map.SetIsCliffTile, map, 1, 1, 'yes')"), HasSubstr("Expected boolean"));
    EXPECT_THAT(Run("return pcall(map.GetRawTile, map, 1)"), HasSubstr("false|"));

    zarntest::ClearCapturedLog();
    // VisitTile checks both coordinates in one condition, TileVisited checks each in its own. With
    // x = -1 and y = 7 on a map 6 deep, both of the latter fail.
    Run("map:VisitTile(10, 0) map:TileVisited(-1, 7)");
    EXPECT_EQ(luatest::CountLogged("0 <= x && x < tileGrid->Width() && 0 <= y && y < tileGrid->Height()"), 1u);
    // The quotes are part of the searched text: without them the single conditions would also
    // match inside the combined one that VisitTile logs.
    EXPECT_EQ(luatest::CountLogged("'0 <= x && x < tileGrid->Width()'"), 1u);
    EXPECT_EQ(luatest::CountLogged("'0 <= y && y < tileGrid->Height()'"), 1u);
}

TEST_F(MapLuaTest, TheOverhangReachesAQuarterTileIntoEmptyNeighbours)
{
    // Tile (5, 3) spans X -2..2 and Z -2..2 of a 10 x 6 map: u = (X + 2) / 4, v = (Z + 2) / 4.
    Run("map:SetSize(10, 6)");
    struct Case
    {
        const char* ground; // tiles made ground around (5, 3)
        float u, v;
        bool expected;
    };
    // A ground neighbour covers the nearest quarter: from the left u 0.2 is inside 0.25 and 0.3 is
    // not, and from the right 0.8 is past 0.75. With two sides and their shared corner as ground,
    // the inner corner is filled in a little further, so (0.3, 0.4) counts although both are above
    // 0.25. A lone corner is cut off, so (0.2, 0.1) misses although both are below 0.25.
    const Case cases[] = {
        {"map:SetTile(4, 3, 1)", 0.2f, 0.5f, true},
        {"map:SetTile(4, 3, 1)", 0.3f, 0.5f, false},
        {"map:SetTile(6, 3, 1)", 0.8f, 0.5f, true},
        {"map:SetTile(5, 2, 1)", 0.5f, 0.2f, true},
        {"map:SetTile(5, 4, 1)", 0.5f, 0.7f, false},
        {"map:SetTile(5, 2, 1) map:SetTile(4, 3, 1) map:SetTile(4, 2, 1)", 0.3f, 0.4f, true},
        {"map:SetTile(5, 2, 1) map:SetTile(4, 3, 1) map:SetTile(4, 2, 1)", 0.4f, 0.4f, false},
        // A lone corner reaches less far.
        {"map:SetTile(4, 2, 1)", 0.1f, 0.1f, true},
        {"map:SetTile(4, 2, 1)", 0.2f, 0.1f, false},
        {"", 0.0f, 0.0f, false},
    };
    for (const Case& c : cases)
    {
        // Filling with 255 first removes the neighbours of the previous case. The fractions are
        // then turned back into world coordinates: u 0.2 becomes 0.2 * 4 - 2 = -1.2.
        const std::string script = std::string("map:Fill(255) ") + c.ground +
                                   " return map:IsGroundAtXZ_IncludeOverhang(" + std::to_string(c.u * 4 - 2) + ", " +
                                   std::to_string(c.v * 4 - 2) + ")";
        EXPECT_EQ(Run(script), c.expected ? "true" : "false") << c.ground << " at " << c.u << "," << c.v;
    }
    // When the tile under the point is ground itself, its neighbours do not matter, even at the
    // tile's centre.
    EXPECT_EQ(Run("map:Fill(255) map:SetTile(5, 3, 2) return map:IsGroundAtXZ_IncludeOverhang(0, 0)"), "true");
}

TEST_F(MapLuaTest, IslandsComeFromTheNavigationGrid)
{
    Run("map:SetSize(3, 2)");
    // A tile grid alone is not enough: without a navigation grid there is no island to report.
    EXPECT_EQ(Run("return select('#', map:GetIslandAtPoint(0, 0, 0))"), "0");
    // The six tiles' flags: 0x00, 0x80, 0x03, 0x10, 0x0F, 0x91.
    EXPECT_EQ(Run("map:SetNavSize(3, 2) map:SetNavFromString('VlJTTgABAAAAAQACgP8DABAHD/6R') "
                  "return map:GetIslandAtPoint(-4, 0, -4), map:GetIslandAtPoint(2, 0, 0), "
                  "select('#', map:GetIslandAtPoint(40, 0, 0))"),
              "0|17|0");
    zarntest::ClearCapturedLog();
    // The navigation grid is now 4 wide and the ground grid 3. The island lookup needs both to be
    // the same size, and the mismatch is logged.
    Run("map:SetNavSize(4, 2) map:GetIslandAtPoint(0, 0, 0)");
    EXPECT_EQ(luatest::CountLogged("mNavGrid->Width() == mTileGrid[DrawLayer_Ground]->Width()"), 1u);
}

// Adds a layer manager on a second entity and four layers, whose handles are in the script globals
// A, B, C and E. A and C share tile type 2, B has type 4 and E has type 255, which lets the tests
// tell what is counted per layer from what is counted per type. The map stays on entity 0, so the
// inherited helpers still work.
class MapLayersLuaTest : public MapLuaTest
{
protected:
    void SetUp() override
    {
        MapLuaTest::SetUp();
        ASSERT_EQ(Run("lm = TheSim:CreateEntity():AddMapLayerManager() "
                      "A = lm:CreateRenderLayer(2, 'a.xml', 'm.tex', 'n.tex') "
                      "B = lm:CreateRenderLayer(4, 'a.xml', 'm.tex', 'n.tex') "
                      "C = lm:CreateRenderLayer(2, 'a.xml', 'm.tex', 'n.tex') "
                      "E = lm:CreateRenderLayer(255, 'a.xml', 'm.tex', 'n.tex') return 1"),
                  "1");
    }
};

TEST_F(MapLayersLuaTest, FinalizeGivesEachTypeTheCountOfTypesSoFarPlusOne)
{
    // A, B and C go to draw layer 0 and E to draw layer 1. The last call names a draw layer 5 that
    // does not exist and must change nothing.
    Run("map:SetSize(4, 4) map:AddRenderLayer(A) map:AddRenderLayer(B) map:AddRenderLayer(C) "
        "map:AddRenderLayer(E, 1) map:AddRenderLayer(B, 5)");
    EXPECT_FALSE(Map()->IsFinalized());
    Run("map:Finalize(false)");
    EXPECT_TRUE(Map()->IsFinalized());
    EXPECT_TRUE(Map()->AreMeshesDirty());
    // The manager is found although it belongs to a different entity than the map.
    EXPECT_NE(Map()->GetLayerManager(), nullptr);
    // Going through A, B and C, type 2 first gets 1 + 1 = 2 and type 4 gets 2 + 1 = 3. C brings
    // type 2 again while two types are known, so its value is replaced by 3.
    EXPECT_EQ(Map()->GetPriorities(0), (TilePriorities{{2, 3}, {4, 3}}));
    EXPECT_EQ(Map()->GetPriorities(1), (TilePriorities{{255, 2}}));
    // A layer removed and one released before the next Finalize no longer count.
    Run("map:RemoveRenderLayer(C) lm:ReleaseRenderLayer(B) map:Finalize(false)");
    // Only A still counts: C was taken off the list, and B's handle no longer resolves to a type.
    // One type plus one gives 2.
    EXPECT_EQ(Map()->GetPriorities(0), (TilePriorities{{2, 2}}));
    Run("map:ClearRenderLayers() map:Finalize(false)");
    EXPECT_TRUE(Map()->GetPriorities(0).empty());
}

TEST_F(MapLayersLuaTest, UndergroundTilesAreNoGroundAndFinalizeCanMakeThemImpassable)
{
    Run("map:SetSize(4, 4) map:Fill(2) map:SetTile(1, 1, 4) map:SetUndergroundRenderLayer(B) map:SetImpassableType(9)");
    // Naming the underground layer does not alter any tile; the type is replaced only by
    // Finalize(true).
    EXPECT_EQ(Run("return map:GetTile(1, 1)"), "4.0");
    Run("map:Finalize(true)");
    // Tile (1, 1) had the underground layer's type 4 and now has the impassable 9, while the tiles
    // of type 2 stay. The point (-4, -4) lies on that tile: -4 / 4 + 2 + 0.5 = 1.5, cut to 1.
    EXPECT_EQ(Run("return map:GetTile(1, 1), map:GetTile(0, 0), map:IsGroundAtXZ(-4, -4)"), "9.0|2.0|false");
}

TEST_F(MapLayersLuaTest, RebuildsAreQueuedPerLayerOfEachTypeAroundTheTileAndRunOnce)
{
    // The corner has two tiles of type 2 among tiles of 255, and no tile of type 4. Layers for all
    // three types are listed, so a request for B would mean that the types around the tile were
    // not looked at.
    Run("map:SetSize(20, 4) map:Fill(255) map:SetTile(0, 0, 2) map:SetTile(1, 0, 2) "
        "map:AddRenderLayer(A) map:AddRenderLayer(B) map:AddRenderLayer(E) map:Finalize(false)");
    Run("map:RebuildLayer(2, 0, 0)");
    std::vector<ResourceHandle> layers;
    for (const cMapComponent::ChunkRebuildRequest& request : Map()->GetPendingRebuilds())
    {
        layers.push_back(request.layer);
        EXPECT_EQ(request.x, 0);
        EXPECT_EQ(request.y, 0);
    }
    const int32_t a = std::stoi(Run("return A"));
    const int32_t e = std::stoi(Run("return E"));
    // Two neighbouring tiles of type 2 still give a single request for A, and E is queued because
    // tiles of 255 surround them.
    EXPECT_EQ(layers, (std::vector<ResourceHandle>{a, e})) << "type 2 then type 255, each once; no layer of type 4";
    // Outside the grid or another draw layer's missing list: nothing queued.
    Run("map:RebuildLayer(2, 20, 0) map:RebuildLayer(2, -1, 0) map:RebuildLayer(2, 0, 0, 3)");
    // The count is still that of the first call, so the three calls above added nothing.
    EXPECT_EQ(Map()->GetPendingRebuilds().size(), 2u);
    // A layer released before the queue runs is skipped when it runs, and the queue empties.
    Run("lm:ReleaseRenderLayer(A)");
    // Requests hold handles, not layers, so a layer can be released while it waits. Its handle
    // then fails to resolve here.
    Map()->UpdateMeshes(nullptr);
    EXPECT_TRUE(Map()->GetPendingRebuilds().empty());
    EXPECT_FALSE(Map()->AreMeshesDirty());
}

TEST_F(MapLuaTest, WallsReachThePhysicsWorldAsSegmentsOrAsALoop)
{
    Run("map:SetCollisionEdges({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, false)");
    // Without the loop the points are taken in pairs: (0, 0) to (4, 0) and (4, 4) to (0, 4). As a
    // loop the same four points give four edges, the last one leading back to the first point.
    EXPECT_EQ(WallEdges(), 2u);
    // The body of the walls carries the map's entity, so a collision with a wall can be traced to
    // the map.
    EXPECT_EQ(PhysicsBodyData::GetEntity(PhysicsBodyData::Of(mSimulation->GetPhysicsWorld()->GetWallBody())),
              Manager().FindEntity(0));
    // The order is smallest x, smallest z, largest x, largest z.
    EXPECT_EQ(Run("return map:GetWalkableBounds()"), "0.0|0.0|4.0|4.0");
    Run("map:SetCollisionEdges({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, true)");
    // A new set of edges replaces the old one; otherwise 2 + 4 = 6 edges would be counted.
    EXPECT_EQ(WallEdges(), 4u);
    // An odd last point is dropped; entries that are no pair are reported.
    zarntest::ClearCapturedLog();
    Run("map:SetCollisionEdges({{0, 0}, {4, 0}, 'x', {9, 9, 9}}, false)");
    EXPECT_EQ(WallEdges(), 1u);
    EXPECT_EQ(luatest::CountLogged("lua_istable(lua, -1)"), 1u);
    EXPECT_EQ(luatest::CountLogged("num == 2"), 1u);
    // Passing nil for the points removes the walls, but the loop argument may not be left out, as
    // the last check of this group shows.
    Run("map:SetCollisionEdges(nil, false)");
    EXPECT_EQ(WallEdges(), 0u);
    EXPECT_THAT(Run("return pcall(map.SetCollisionEdges, map, {})"), HasSubstr("Expected boolean"));

    // The points are listed in pairs, so each corner of the 20 by 20 square appears twice to close
    // it with four separate segments.
    Run("map:SetCollisionEdges({{-10, -10}, {10, -10}, {10, -10}, {10, 10}, {10, 10}, {-10, 10}, {-10, 10}, "
        "{-10, -10}}, false)");
    EXPECT_EQ(Run("return map:IsWalkableAtXZ(0, 0), map:IsWalkableAtXZ(20, 0)"), "true|false");
    // From (8, 0) the nearest wall point is (10, 0). The third value is the squared distance, 2 *
    // 2 = 4.
    EXPECT_EQ(Run("return map:FindClosestXZOnWalkableBoundaryToXZ(8, 0)"), "10.0|0.0|4.0");
}

// The walls outlast their map's entity but stand for no entity once it is gone: whatever entity takes its place
// in the pool, however far away, is never reported as what a body ran into, and the walls still hold.
TEST_F(MapLuaTest, WallsStandForNoEntityOnceTheirMapIsGone)
{
    // Scripts that take the removal and the new bodies' wakes, so that they go on running to hear of collisions.
    mData.Write("scripts/main.lua",
                std::string(luatest::kRecordingEntryPoints) + componenttest::kComponentScript +
                    "function PushEntityEvent() end function RemoveEntity() end function OnEntityWake() end\n");
    // Resetting starts the simulation again with the script written above. The entity and map made
    // in SetUp do not carry over, so they are created anew below and again get GUID 0.
    ASSERT_TRUE(mSimulation->Reset());
    ASSERT_EQ(Run("e = TheSim:CreateEntity() e:AddTransform() map = e:AddMap() return e:GetGUID()"), "0");
    // A single wall at x = 1, running from z 5 to -5, right in the mover's path.
    Run("map:SetCollisionEdges({{1, 5}, {1, -5}}, false)");
    Manager().FindEntity(0)->Retire();
    const auto tick = [this] { mSimulation->Update(cSimulation::kTickSeconds, true, true); };
    tick();
    tick();
    ASSERT_EQ(Manager().FindEntity(0), nullptr);
    const b2Body* walls = mSimulation->GetPhysicsWorld()->GetWallBody();
    // The wall body is still there after its map has gone, but its data no longer leads to an
    // entity.
    EXPECT_EQ(PhysicsBodyData::GetEntity(PhysicsBodyData::Of(walls)), nullptr);

    const auto body = [this](float x, float z)
    {
        cTransformComponent* transform = Add<cTransformComponent>(NewEntity());
        transform->SetLocalPosition(x, 0, z);
        cPhysicsComponent* physics = Add<cPhysicsComponent>(transform->GetEntity());
        // Without damping the mover keeps its speed, so only the wall can slow it down.
        physics->SetDamping(0);
        physics->SetMass(1);
        physics->SetShape(cPhysicsComponent::kCircle, 0.5f);
        // Collision reports are switched on, so a wrong entity on the wall's body would end up in
        // the script's collisions list.
        physics->SetCollisionCallback(true);
        Manager().PostUpdate();
        return physics;
    };
    // The first entity made after the removal is the one to take the map's place in the pool. It
    // stands far from the wall, so it cannot really touch the mover.
    body(50, 50);
    cPhysicsComponent* mover = body(0.2f, 0);
    // The mover collides with walls only, so other bodies cannot influence where it stops.
    mover->SetCollisionMask(cMapComponent::kWallCategory);
    mover->SetVelocity({3, 0, 0});
    for (int i = 0; i < 10; ++i)
        tick();
    // The mover does meet the wall, but with no entity on the other side there is nothing to
    // report.
    EXPECT_EQ(Run("return table.concat(collisions, ' ')"), "");
    const float x = mover->GetEntity()->GetCachedWorldPosition().x;
    // The mover starts at 0.2 with a radius of 0.5, so it touches the wall at x = 1 when its
    // centre reaches 0.5. Between 0.4 and 0.6 means that it arrived and was held.
    EXPECT_GT(x, 0.4f) << "it moved";
    EXPECT_LT(x, 0.6f) << "the walls hold";
}

// The clear colour goes to the game, whose frame clears with it (gamelib's map render tests).
TEST_F(MapLuaTest, SettingsAndTheClearColour)
{
    // These settings are written from the script and read back on the component below, because
    // they have no effect to observe without a rendered frame.
    Run("map:SetPhysicsWallDistance(0.5) map:SetOneWayEdgeCollision(false) map:RenderSkirt(false) "
        "map:SetUndergroundFadeHeight(3) map:SetOverlayColor1(0.25, 0.5, 1, 1)");
    EXPECT_EQ(Run("map:SetClearColor(1, 0.5, 0, 2)"), "") << "outside a game it has nowhere to go";
    EXPECT_EQ(Map()->GetPhysicsWallDistance(), 0.5f);
    EXPECT_FALSE(Map()->GetOneWayEdgeCollision());
    EXPECT_FALSE(Map()->GetRenderSkirt());
    EXPECT_EQ(Map()->GetUndergroundFadeHeight(), 3.0f);
    // The number in the setter's name is the slot: SetOverlayColor1 fills slot 1 and leaves slot 0
    // at its default.
    EXPECT_EQ(Map()->GetOverlayColor(1).g, 0.5f);
    EXPECT_EQ(Map()->GetOverlayColor(0).r, 1.0f) << "white by default";
}

TEST_F(MapLuaTest, TheEntitiesOnATileAreThoseStandingInItAndNoneWithAHiddenTag)
{
    // a is on tile (7, 2), since 8.5 / 4 + 5.5 = 7.625 and -3.5 / 4 + 3.5 = 2.625. For b, 10.5 / 4
    // + 5.5 = 8.125 puts it in column 8, and c shares a's tile but has the tag FX. The entities
    // are entered in Ents so that the query's result can be compared with the script's own object
    // a.
    Run("map:SetSize(10, 6) "
        "a = TheSim:CreateEntity() a:AddTransform():SetPosition(8.5, 0, -3.5) "
        "b = TheSim:CreateEntity() b:AddTransform():SetPosition(10.5, 0, -4) "
        "c = TheSim:CreateEntity() c:AddTransform():SetPosition(7.5, 0, -3) c:AddTag('FX') "
        "for _, x in ipairs({a, b, c}) do Ents[x:GetGUID()] = x end");
    mSimulation->Update(cSimulation::kTickSeconds, true, true);
    // b is within the search radius of the tile's centre but stands on the next tile; c is hidden.
    // Tile (7, 2), centred at (8, -4).
    EXPECT_EQ(Run("local t = map:GetEntitiesOnTileAtPoint(8, 0, -4) return #t, t[1] == a"), "1|true");
    // The point (8, 0) belongs to tile (7, 3), the one next to a's, which is empty.
    EXPECT_EQ(Run("return #map:GetEntitiesOnTileAtPoint(8, 0, 0)"), "0");
    // A point outside the map gives an empty table and not nil, so a script can take the length or
    // loop without a check.
    EXPECT_EQ(Run("return #map:GetEntitiesOnTileAtPoint(100, 0, 0)"), "0");
}

TEST_F(MapLuaTest, AProxyOfARemovedEntityReportsAndReturnsNothing)
{
    Run("map:SetSize(3, 3) e:Retire()");
    mSimulation->Update(cSimulation::kTickSeconds, true, true);
    ASSERT_EQ(Manager().FindEntity(0), nullptr);
    zarntest::ClearCapturedLog();
    // No values come back, unlike the 0|0 of a living map that has no grid yet.
    EXPECT_EQ(Run("return select('#', map:GetSize())"), "0");
    EXPECT_EQ(Run("map:SetTile(0, 0, 1)"), "");
    // One report for GetSize and one for SetTile; neither raises a script error.
    EXPECT_EQ(luatest::CountLogged("Stale Component Reference: GUID 0, test:1"), 2u);
}

} // namespace
