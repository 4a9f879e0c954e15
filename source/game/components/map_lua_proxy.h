#pragma once
// The scripts' "Map" class: Entity.AddMap gives the proxy of the entity's Map component, on which level scripts
// size the grids, save and load them as "VRSN" strings, edit and query tiles, list render layers, finalize and
// rebuild, set the overlay, give the walls to physics and ask for walkable points and the entities on a tile.
// Grid sizes are 1 to 4096 a side; every number becomes an integer through the range-checked conversion.

#include "game/components/map_component.h"
#include "simlib/component_lua_class.h"
#include "simlib/lunar.h"

inline constexpr char kMapLuaName[] = "Map";

class MapLuaProxy final : public ComponentLuaProxyOf<cMapComponent, kMapLuaName>
{
public:
    static constexpr int32_t kMaxGridSide = 4096;
    static const Lunar<MapLuaProxy>::RegType sMethods[];

    explicit MapLuaProxy(cMapComponent* component) : ComponentLuaProxyOf(component) {}

    // Registers the class (no constructor) and the adder "AddMap" of the "Entity" class, which must exist
    // already.
    static void RegisterLuaClass(lua_State* L);

    int SetSize(lua_State* L);
    int SetNavSize(lua_State* L);
    int GetSize(lua_State* L);
    int GetStringEncode(lua_State* L);
    int SetFromString(lua_State* L);
    int GetNavStringEncode(lua_State* L);
    int SetNavFromString(lua_State* L);
    int GetTile(lua_State* L);
    int SetTile(lua_State* L);
    int GetRawTile(lua_State* L);
    int Fill(lua_State* L);
    int Replace(lua_State* L);
    int GetTileEdgeMask(lua_State* L);
    int SetTileEdgeMask(lua_State* L);
    int GetIsCliffTile(lua_State* L);
    int SetIsCliffTile(lua_State* L);
    int VisitTile(lua_State* L);
    int TileVisited(lua_State* L);
    int ResetVisited(lua_State* L);
    int GetTileAtXZ(lua_State* L);
    int GetTileXYAtXZ(lua_State* L);
    int GetTileCoordsAtXZ(lua_State* L);
    int GetTileCenterXZ(lua_State* L);
    int IsGroundAtXZ(lua_State* L);
    int IsGroundAtXZ_IncludeOverhang(lua_State* L);
    int GetIslandAtPoint(lua_State* L);
    int GetEntitiesOnTileAtPoint(lua_State* L);
    int IsWalkableAtXZ(lua_State* L);
    int FindClosestXZOnWalkableBoundaryToXZ(lua_State* L);
    int GetWalkableBounds(lua_State* L);
    int AddRenderLayer(lua_State* L);
    int RemoveRenderLayer(lua_State* L);
    int ClearRenderLayers(lua_State* L);
    int SetUndergroundRenderLayer(lua_State* L);
    int SetImpassableType(lua_State* L);
    int Finalize(lua_State* L);
    int RebuildLayer(lua_State* L);
    int Rebuild(lua_State* L);
    int SetOverlayTexture(lua_State* L);
    int SetOverlayLerp(lua_State* L);
    int SetOverlayColor0(lua_State* L);
    int SetOverlayColor1(lua_State* L);
    int SetOverlayColor2(lua_State* L);
    int SetClearColor(lua_State* L);
    int SetCollisionEdges(lua_State* L);
    int SetPhysicsWallDistance(lua_State* L);
    int SetOneWayEdgeCollision(lua_State* L);
    int RenderSkirt(lua_State* L);
    int SetUndergroundFadeHeight(lua_State* L);
};
