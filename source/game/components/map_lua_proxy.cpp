/*
 * Gives scripts access to the map component: its tile grids, point queries, render layers, overlay
 * and collision edges. Every handler in the table begins with Live and returns no values when the
 * component is gone, so the script then sees nil. With a live map it reads its arguments, calls
 * the component and returns the number of results it pushed. The proxy keeps no map state of its
 * own in these handlers; tiles, marks and settings stay in the component. Lua errors may jump out
 * of a handler, so arguments are generally read before C++ containers are built or the map is
 * changed.
 */
#include "game/components/map_lua_proxy.h"

#include "game/components/physics_world.h"
#include "game/components/transform_component.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/lua_args.h"
#include "simlib/simulation.h"
#include "util/logger.h"
#include "util/tag_set.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// Each row ties the name scripts use to its handler, and the row of nulls closes the table.
// Renaming a row breaks the scripts that call it, without any error when this is compiled.
const Lunar<MapLuaProxy>::RegType MapLuaProxy::sMethods[] = {
    {"SetSize", &MapLuaProxy::SetSize, nullptr},
    {"SetNavSize", &MapLuaProxy::SetNavSize, nullptr},
    {"GetSize", &MapLuaProxy::GetSize, nullptr},
    {"GetStringEncode", &MapLuaProxy::GetStringEncode, nullptr},
    {"SetFromString", &MapLuaProxy::SetFromString, nullptr},
    {"GetNavStringEncode", &MapLuaProxy::GetNavStringEncode, nullptr},
    {"SetNavFromString", &MapLuaProxy::SetNavFromString, nullptr},
    {"GetTile", &MapLuaProxy::GetTile, nullptr},
    {"SetTile", &MapLuaProxy::SetTile, nullptr},
    {"GetRawTile", &MapLuaProxy::GetRawTile, nullptr},
    {"Fill", &MapLuaProxy::Fill, nullptr},
    {"Replace", &MapLuaProxy::Replace, nullptr},
    {"GetTileEdgeMask", &MapLuaProxy::GetTileEdgeMask, nullptr},
    {"SetTileEdgeMask", &MapLuaProxy::SetTileEdgeMask, nullptr},
    {"GetIsCliffTile", &MapLuaProxy::GetIsCliffTile, nullptr},
    {"SetIsCliffTile", &MapLuaProxy::SetIsCliffTile, nullptr},
    {"VisitTile", &MapLuaProxy::VisitTile, nullptr},
    {"TileVisited", &MapLuaProxy::TileVisited, nullptr},
    {"ResetVisited", &MapLuaProxy::ResetVisited, nullptr},
    {"GetTileAtXZ", &MapLuaProxy::GetTileAtXZ, nullptr},
    {"GetTileXYAtXZ", &MapLuaProxy::GetTileXYAtXZ, nullptr},
    {"GetTileCoordsAtXZ", &MapLuaProxy::GetTileCoordsAtXZ, nullptr},
    {"GetTileCenterXZ", &MapLuaProxy::GetTileCenterXZ, nullptr},
    {"IsGroundAtXZ", &MapLuaProxy::IsGroundAtXZ, nullptr},
    {"IsGroundAtXZ_IncludeOverhang", &MapLuaProxy::IsGroundAtXZ_IncludeOverhang, nullptr},
    {"GetIslandAtPoint", &MapLuaProxy::GetIslandAtPoint, nullptr},
    {"GetEntitiesOnTileAtPoint", &MapLuaProxy::GetEntitiesOnTileAtPoint, nullptr},
    {"IsWalkableAtXZ", &MapLuaProxy::IsWalkableAtXZ, nullptr},
    {"FindClosestXZOnWalkableBoundaryToXZ", &MapLuaProxy::FindClosestXZOnWalkableBoundaryToXZ, nullptr},
    {"GetWalkableBounds", &MapLuaProxy::GetWalkableBounds, nullptr},
    {"AddRenderLayer", &MapLuaProxy::AddRenderLayer, nullptr},
    {"RemoveRenderLayer", &MapLuaProxy::RemoveRenderLayer, nullptr},
    {"ClearRenderLayers", &MapLuaProxy::ClearRenderLayers, nullptr},
    {"SetUndergroundRenderLayer", &MapLuaProxy::SetUndergroundRenderLayer, nullptr},
    {"SetImpassableType", &MapLuaProxy::SetImpassableType, nullptr},
    {"Finalize", &MapLuaProxy::Finalize, nullptr},
    {"RebuildLayer", &MapLuaProxy::RebuildLayer, nullptr},
    {"Rebuild", &MapLuaProxy::Rebuild, nullptr},
    {"SetOverlayTexture", &MapLuaProxy::SetOverlayTexture, nullptr},
    {"SetOverlayLerp", &MapLuaProxy::SetOverlayLerp, nullptr},
    {"SetOverlayColor0", &MapLuaProxy::SetOverlayColor0, nullptr},
    {"SetOverlayColor1", &MapLuaProxy::SetOverlayColor1, nullptr},
    {"SetOverlayColor2", &MapLuaProxy::SetOverlayColor2, nullptr},
    {"SetClearColor", &MapLuaProxy::SetClearColor, nullptr},
    {"SetCollisionEdges", &MapLuaProxy::SetCollisionEdges, nullptr},
    {"SetPhysicsWallDistance", &MapLuaProxy::SetPhysicsWallDistance, nullptr},
    {"SetOneWayEdgeCollision", &MapLuaProxy::SetOneWayEdgeCollision, nullptr},
    {"RenderSkirt", &MapLuaProxy::RenderSkirt, nullptr},
    {"SetUndergroundFadeHeight", &MapLuaProxy::SetUndergroundFadeHeight, nullptr},
    {nullptr, nullptr, nullptr},
};

void MapLuaProxy::RegisterLuaClass(lua_State* L)
{
    RegisterComponentLuaClass<MapLuaProxy>(L);
}

namespace
{

// Entities tagged "CLASSIFIED", "INLIMBO" or "FX" are never found on a tile.
constexpr uint32_t kHiddenTags[3] = {0x321A0C13u, 0x51C00138u, 0x00661992u};
// Two tiles' half diagonal and a little: every entity whose position can lie in the tile.
constexpr float kTileSearchRadius = 2.8384271f;

// The optional draw layer argument, 0 when absent.
int32_t OptLayer(lua_State* L, int index)
{
    // An explicit nil counts as absent, so a script can pass on an optional value of its own
    // without testing it.
    return lua_isnoneornil(L, index) ? cMapComponent::DrawLayer_Ground : LuaCheckInt32(L, index);
}

// A grid side: refused with an error outside 1 to 4096, before anything is changed.
int32_t CheckSide(lua_State* L, int index)
{
    const int32_t side = LuaCheckInt32(L, index);
    if (side < 1 || side > MapLuaProxy::kMaxGridSide)
        luaL_error(L, "a map side must be 1 to %d tiles, not %d", MapLuaProxy::kMaxGridSide, int(side));
    // luaL_error does not return, so a side that gets here is in range. A grid therefore has at
    // most 4096 * 4096 = 16,777,216 tiles, which fits an int32_t.
    return side;
}

// Reads two neighbouring arguments as a point on the ground plane, with height 0. Arguments 10 and
// -6 give (10, 0, -6).
zarn::Vector3 CheckXZ(lua_State* L, int first)
{
    return zarn::Vector3(LuaCheckFloat(L, first), 0.0f, LuaCheckFloat(L, first + 1));
}

// The grid's string, pushed by the caller after this frame's std::string is gone.
bool PushEncoded(lua_State* L, const TileGrid* grid)
{
    if (grid == nullptr)
        return false;
    // The text is copied onto the stack through a userdata buffer, so that no C++ string is alive when Lua may
    // raise a memory error.
    size_t size = 0;
    char* buffer = nullptr;
    {
        // The inner scope ends the string's life before the push below, which allocates and can
        // raise an error.
        const std::string text = grid->GetStringEncode();
        size = text.size();
        // The extra byte keeps the block from being empty when the text is.
        buffer = static_cast<char*>(lua_newuserdatauv(L, size + 1, 0));
        std::copy(text.begin(), text.end(), buffer);
    }
    // The length is passed along, so zero bytes inside the text survive. The userdata has to stay
    // on the stack until this copy is made, or the collector could free it.
    lua_pushlstring(L, buffer, size);
    // The new string lies on top and the buffer just below it; removing the buffer leaves one
    // result.
    lua_remove(L, -2);
    return true;
}

// Reads the colour from arguments 1 to 4. The index is fixed by the calling handler and is not a
// script argument.
int SetColor(lua_State* L, cMapComponent* map, int32_t index)
{
    if (map == nullptr)
        return 0;
    map->SetOverlayColor(
        index, MapLayerColor{LuaCheckFloat(L, 1), LuaCheckFloat(L, 2), LuaCheckFloat(L, 3), LuaCheckFloat(L, 4)});
    return 0;
}

uint8_t ColourByte(float value)
{
    // Adding a half before cutting the fraction rounds to nearest: 0.5 gives 127.5 + 0.5 = 128,
    // and 1.0 gives 255.5, cut to 255. The range is tested on the float, because converting an
    // out-of-range float to uint8_t is undefined.
    const float scaled = std::trunc(value * 255.0f + 0.5f);
    // NaN compares false both ways and becomes 0.
    return scaled >= 255.0f ? 255 : (scaled > 0.0f ? uint8_t(scaled) : 0);
}

} // namespace

int MapLuaProxy::SetSize(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    const int32_t width = CheckSide(L, 1);
    // Both sides are checked before the map is touched, so a bad height does not leave a new width
    // behind.
    const int32_t height = CheckSide(L, 2);
    map->SetSize(width, height);
    return 0;
}

int MapLuaProxy::SetNavSize(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    const int32_t width = CheckSide(L, 1);
    const int32_t height = CheckSide(L, 2);
    map->SetNavSize(width, height);
    return 0;
}

int MapLuaProxy::GetSize(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    // The size is that of the ground layer's grid. A live map without that grid gives 0, 0, while
    // a missing component gives nil.
    const TileGrid* grid = map->GetGrid(cMapComponent::DrawLayer_Ground);
    lua_pushinteger(L, grid != nullptr ? grid->GetWidth() : 0);
    lua_pushinteger(L, grid != nullptr ? grid->GetHeight() : 0);
    return 2;
}

int MapLuaProxy::GetStringEncode(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    // A draw layer without a grid returns nil, which a script can tell from an empty string.
    return PushEncoded(L, map->GetGrid(OptLayer(L, 1))) ? 1 : 0;
}

int MapLuaProxy::SetFromString(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    size_t length = 0;
    // Taken with its length, so the text may hold zero bytes.
    const char* text = luaL_checklstring(L, 1, &length);
    TileGrid* grid = map->GetGrid(OptLayer(L, 2));
    // The std::string is built last, after both arguments are checked, so no argument error can
    // skip its destructor. Without a grid the text is ignored and no error is raised.
    if (grid != nullptr)
        grid->SetFromString(std::string(text, length));
    return 0;
}

int MapLuaProxy::GetNavStringEncode(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    // The navigation grid has no draw layers, so no layer argument is read.
    return PushEncoded(L, map->GetNavGrid()) ? 1 : 0;
}

int MapLuaProxy::SetNavFromString(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    // As in SetFromString, the copy is made only after the argument check, and a missing grid
    // means nothing happens.
    if (TileGrid* grid = map->GetNavGrid())
        grid->SetFromString(std::string(text, length));
    return 0;
}

int MapLuaProxy::GetTile(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    const int32_t x = LuaCheckInt32(L, 1);
    const int32_t y = LuaCheckInt32(L, 2);
    // Pushed as a Lua float, whereas GetTileAtXZ pushes an integer. The two still compare equal
    // and index the same table entry, but tile 3 prints as 3.0 here.
    lua_pushnumber(L, lua_Number(map->GetTile(x, y, OptLayer(L, 3))));
    return 1;
}

int MapLuaProxy::SetTile(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    const int32_t x = LuaCheckInt32(L, 1);
    const int32_t y = LuaCheckInt32(L, 2);
    // Only the low byte is kept, so 257 sets type 1 and -1 sets type 255.
    const uint8_t type = uint8_t(LuaCheckInt32(L, 3));
    map->SetTile(x, y, type, OptLayer(L, 4));
    return 0;
}

int MapLuaProxy::GetRawTile(lua_State* L)
{
    if (Live(L) == nullptr)
        return 0;
    // Both coordinates must be numbers; the call gives back its last argument, as scripts have seen it do.
    luaL_checknumber(L, 1);
    luaL_checknumber(L, 2);
    // Cuts extra arguments away so that the second one is on top: for 3, 7, 9 the result is 7. The
    // map's tiles are not consulted.
    lua_settop(L, 2);
    return 1;
}

int MapLuaProxy::Fill(lua_State* L)
{
    if (cMapComponent* map = Live(L))
        map->Fill(uint8_t(LuaCheckInt32(L, 1)));
    return 0;
}

int MapLuaProxy::Replace(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    // Both types are narrowed in the same way before the map compares anything, so a from of 256
    // means type 0.
    const uint8_t from = uint8_t(LuaCheckInt32(L, 1));
    const uint8_t to = uint8_t(LuaCheckInt32(L, 2));
    map->Replace(from, to);
    return 0;
}

int MapLuaProxy::GetTileEdgeMask(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    const int32_t x = LuaCheckInt32(L, 1);
    const int32_t y = LuaCheckInt32(L, 2);
    lua_pushinteger(L, map->GetTileEdgeMask(x, y));
    return 1;
}

int MapLuaProxy::SetTileEdgeMask(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    const int32_t x = LuaCheckInt32(L, 1);
    const int32_t y = LuaCheckInt32(L, 2);
    // The mask is eight bits wide; higher bits are dropped without an error.
    const uint8_t mask = uint8_t(LuaCheckInt32(L, 3));
    map->SetTileEdgeMask(x, y, mask);
    return 0;
}

int MapLuaProxy::GetIsCliffTile(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    const int32_t x = LuaCheckInt32(L, 1);
    const int32_t y = LuaCheckInt32(L, 2);
    lua_pushboolean(L, map->IsCliffTile(x, y) ? 1 : 0);
    return 1;
}

int MapLuaProxy::SetIsCliffTile(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    const int32_t x = LuaCheckInt32(L, 1);
    const int32_t y = LuaCheckInt32(L, 2);
    // Leaving out the third argument marks the tile; clearing the mark takes an explicit false,
    // because nil counts as left out.
    const bool cliff = lua_isnoneornil(L, 3) ? true : LuaCheckBoolean(L, 3);
    map->SetIsCliffTile(x, y, cliff);
    return 0;
}

int MapLuaProxy::VisitTile(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    const int32_t x = LuaCheckInt32(L, 1);
    const int32_t y = LuaCheckInt32(L, 2);
    // The mark is kept by the map component, so all scripts that use the same map share one set of
    // marks through VisitTile, TileVisited and ResetVisited.
    map->VisitTile(x, y);
    return 0;
}

int MapLuaProxy::TileVisited(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    const int32_t x = LuaCheckInt32(L, 1);
    const int32_t y = LuaCheckInt32(L, 2);
    lua_pushboolean(L, map->TileVisited(x, y) ? 1 : 0);
    return 1;
}

int MapLuaProxy::ResetVisited(lua_State* L)
{
    if (cMapComponent* map = Live(L))
        map->ResetVisited();
    return 0;
}

int MapLuaProxy::GetTileAtXZ(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    lua_pushinteger(L, map->GetTileAtPoint(CheckXZ(L, 1)));
    return 1;
}

int MapLuaProxy::GetTileXYAtXZ(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    // Zeroed so that defined numbers are pushed even if the map were to leave them unset. The call
    // reports no failure that could be tested here.
    int32_t x = 0, y = 0;
    map->GetTileXYAtPoint(CheckXZ(L, 1), x, y);
    lua_pushinteger(L, x);
    lua_pushinteger(L, y);
    return 2;
}

int MapLuaProxy::GetTileCoordsAtXZ(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    // These stay floats, so a fraction of a tile is kept, unlike the whole indices of
    // GetTileXYAtXZ.
    float x = 0.0f, y = 0.0f;
    map->GetTileCoordsAtPoint(CheckXZ(L, 1), x, y);
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    return 2;
}

int MapLuaProxy::GetTileCenterXZ(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    zarn::Vector3 centre;
    // When the map finds no centre the script gets nil instead of a made-up position. The height
    // of the centre is not returned.
    if (!map->GetTileCenterAtPoint(CheckXZ(L, 1), centre))
        return 0;
    lua_pushnumber(L, centre.x);
    lua_pushnumber(L, centre.z);
    return 2;
}

int MapLuaProxy::IsGroundAtXZ(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    lua_pushboolean(L, map->IsGroundAtPoint(CheckXZ(L, 1)) ? 1 : 0);
    return 1;
}

int MapLuaProxy::IsGroundAtXZ_IncludeOverhang(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    lua_pushboolean(L, map->IsGroundAtPointIncludeOverhang(CheckXZ(L, 1)) ? 1 : 0);
    return 1;
}

int MapLuaProxy::GetIslandAtPoint(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    // This query takes a full point with its height, so z is the third argument here and not the
    // second as in the XZ handlers.
    const zarn::Vector3 point(LuaCheckFloat(L, 1), LuaCheckFloat(L, 2), LuaCheckFloat(L, 3));
    int32_t island = 0;
    // A point without an island gives nil, so the 0 set above cannot be mistaken for an island's
    // number.
    if (!map->GetIslandAtPoint(point, island))
        return 0;
    lua_pushinteger(L, island);
    return 1;
}

// Lists the script objects of the entities standing on the tile under a point. A circle around the
// tile's centre gathers candidates, then each candidate's own tile is compared with the wanted
// one, and those that match are looked up in the global Ents table by GUID.
int MapLuaProxy::GetEntitiesOnTileAtPoint(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    const zarn::Vector3 point(LuaCheckFloat(L, 1), LuaCheckFloat(L, 2), LuaCheckFloat(L, 3));
    // Made before the tests below, so the early exit returns an empty table and scripts can loop
    // over the result without a nil check.
    lua_newtable(L);
    int32_t x = 0, y = 0;
    zarn::Vector3 centre;
    map->GetTileXYAtPoint(point, x, y);
    cEntityManager* manager = map->GetEntity() != nullptr ? map->GetEntity()->GetManager() : nullptr;
    // A tile without a centre cannot be searched, and without a manager there are no entities to
    // ask for.
    if (manager == nullptr || !map->GetTileCenter(x, y, centre))
        return 1;
    lua_Integer slot = 1;
    {
        // The tag set and the vector live in this inner scope, so both are gone before the handler
        // returns to Lua.
        cTagSet hidden;
        for (uint32_t tag : kHiddenTags)
            hidden.AddTagHash(tag);
        std::vector<cEntity*> found;
        // The search is centred on the tile and not on the point, so any point within one tile
        // gives the same candidates.
        manager->FindEntitiesInRange(zarn::Vector3(centre.x, 0.0f, centre.z), nullptr, &hidden, nullptr,
                                     kTileSearchRadius, found);
        for (cEntity* entity : found)
        {
            const cTransformComponent* transform = entity->GetComponent<cTransformComponent>();
            // Without a transform there is no position to compare.
            if (transform == nullptr)
                continue;
            int32_t ex = 0, ey = 0;
            // The position goes through the same conversion as the point, so an entity exactly on
            // a border falls to one side by the same rule. This test is needed because a circle
            // that covers a square tile also reaches into its neighbours.
            map->GetTileXYAtPoint(transform->GetWorldPosition(), ex, ey);
            if (ex != x || ey != y)
                continue;
            // Ents[guid]; a raw read, so no script code runs while the list is alive.
            lua_getglobal(L, "Ents");
            if (lua_type(L, -1) == LUA_TTABLE)
                lua_rawgeti(L, -1, lua_Integer(entity->GetGUID()));
            else
                lua_pushnil(L);
            // Whichever branch ran, the entry is on top with the Ents value under it; removing
            // that leaves the result table at -2 for the store below.
            lua_remove(L, -2);
            // The store pops the entry, so each pass ends with just the result table on top. Slots
            // count from 1, as Lua lists do.
            lua_rawseti(L, -2, slot++);
        }
    }
    return 1;
}

int MapLuaProxy::IsWalkableAtXZ(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    const zarn::Vector3 point = CheckXZ(L, 1);
    lua_pushboolean(L, map->IsWalkableAt(point.x, point.z) ? 1 : 0);
    return 1;
}

int MapLuaProxy::FindClosestXZOnWalkableBoundaryToXZ(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    const zarn::Vector3 point = CheckXZ(L, 1);
    zarn::Vector2 closest;
    // The result is a two-dimensional point, so its y member carries the world's z. The distance
    // comes third, which lets a script that needs only the position ignore it.
    const float distance = map->FindClosestPointOnWalkableBoundary(point.x, point.z, closest);
    lua_pushnumber(L, closest.x);
    lua_pushnumber(L, closest.y);
    lua_pushnumber(L, distance);
    return 3;
}

int MapLuaProxy::GetWalkableBounds(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    // The bounds belong to the simulation's physics world and not to the map, so the path goes
    // through the entity. A break in it gives nil for all four results.
    cSimulation* simulation = map->GetEntity() != nullptr ? map->GetEntity()->GetSimulation() : nullptr;
    const PhysicsWorld* world = simulation != nullptr ? simulation->GetPhysicsWorld() : nullptr;
    if (world == nullptr)
        return 0;
    const PhysicsWorld::Bounds& bounds = world->GetWalkableBounds();
    // The order is the minimum corner and then the maximum corner, x before z in both. Scripts
    // unpack by position, so it must not change.
    lua_pushnumber(L, bounds.minX);
    lua_pushnumber(L, bounds.minZ);
    lua_pushnumber(L, bounds.maxX);
    lua_pushnumber(L, bounds.maxZ);
    return 4;
}

int MapLuaProxy::AddRenderLayer(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    // The handle is the integer that MapLayerManager's CreateRenderLayer returned. It is passed on
    // as a number and not resolved here.
    const ResourceHandle handle = LuaCheckInt32(L, 1);
    map->AddRenderLayer(handle, OptLayer(L, 2));
    return 0;
}

int MapLuaProxy::RemoveRenderLayer(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    const ResourceHandle handle = LuaCheckInt32(L, 1);
    // The draw layer is optional here as in AddRenderLayer, so a layer added to another draw layer
    // needs the same second argument again.
    map->RemoveRenderLayer(handle, OptLayer(L, 2));
    return 0;
}

int MapLuaProxy::ClearRenderLayers(lua_State* L)
{
    if (cMapComponent* map = Live(L))
        map->ClearRenderLayers(OptLayer(L, 1));
    return 0;
}

int MapLuaProxy::SetUndergroundRenderLayer(lua_State* L)
{
    if (cMapComponent* map = Live(L))
        map->SetUndergroundRenderLayer(LuaCheckInt32(L, 1));
    return 0;
}

int MapLuaProxy::SetImpassableType(lua_State* L)
{
    if (cMapComponent* map = Live(L))
        map->SetImpassableType(uint8_t(LuaCheckInt32(L, 1)));
    return 0;
}

int MapLuaProxy::Finalize(lua_State* L)
{
    if (cMapComponent* map = Live(L))
        map->Finalize(LuaCheckBoolean(L, 1));
    return 0;
}

int MapLuaProxy::RebuildLayer(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    const uint8_t type = uint8_t(LuaCheckInt32(L, 1));
    const int32_t x = LuaCheckInt32(L, 2);
    const int32_t y = LuaCheckInt32(L, 3);
    // The tile type comes first and the position after it, the reverse of SetTile.
    map->RebuildLayer(type, x, y, OptLayer(L, 4));
    return 0;
}

int MapLuaProxy::Rebuild(lua_State* L)
{
    if (cMapComponent* map = Live(L))
        map->Rebuild();
    return 0;
}

int MapLuaProxy::SetOverlayTexture(lua_State* L)
{
    if (cMapComponent* map = Live(L))
        map->SetOverlayTexture(luaL_checkstring(L, 1));
    return 0;
}

int MapLuaProxy::SetOverlayLerp(lua_State* L)
{
    if (cMapComponent* map = Live(L))
        map->SetOverlayLerp(LuaCheckFloat(L, 1));
    return 0;
}

int MapLuaProxy::SetOverlayColor0(lua_State* L)
{
    return SetColor(L, Live(L), 0);
}

int MapLuaProxy::SetOverlayColor1(lua_State* L)
{
    return SetColor(L, Live(L), 1);
}

int MapLuaProxy::SetOverlayColor2(lua_State* L)
{
    return SetColor(L, Live(L), 2);
}

int MapLuaProxy::SetClearColor(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    const uint8_t r = ColourByte(LuaCheckFloat(L, 1));
    const uint8_t g = ColourByte(LuaCheckFloat(L, 2));
    const uint8_t b = ColourByte(LuaCheckFloat(L, 3));
    const uint8_t a = ColourByte(LuaCheckFloat(L, 4));
    // Red goes into the lowest byte and alpha into the highest. For 1, 0.5, 0, 1 the bytes are
    // 255, 128, 0, 255 and the value is 0xFF0080FF. Each byte is widened before its shift, because
    // alpha shifted by 24 would overflow a signed int.
    map->SetClearColor(uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24);
    return 0;
}

// Turns a Lua list of {x, z} pairs into points and hands them over as a closed loop or as plain
// edges. For {{0, 0}, 5, {4}} the 5 is reported and skipped and {4} is reported but kept, which
// leaves (0, 0) and (4, 0).
int MapLuaProxy::SetCollisionEdges(lua_State* L)
{
    cMapComponent* map = Live(L);
    if (map == nullptr)
        return 0;
    // The second argument is read first because the check may raise an error, and no vector exists
    // yet whose destructor could be skipped.
    const bool closed = LuaCheckBoolean(L, 2);
    // Read whole before the list is made: reading raises no error, and nothing of the script runs.
    const lua_Integer count = lua_istable(L, 1) ? lua_Integer(lua_rawlen(L, 1)) : 0;
    std::vector<zarn::Vector2> points;
    // Room for every entry is taken once; skipped entries only leave some of it unused.
    points.reserve(size_t(count));
    for (lua_Integer i = 1; i <= count; ++i)
    {
        lua_rawgeti(L, 1, i);
        if (!lua_istable(L, -1))
        {
            ReportAssertFailure("lua_istable(lua, -1)", __LINE__, __FILE__);
            lua_pop(L, 1);
            // The entry is popped before moving on, or the stack would grow with each bad entry.
            continue;
        }
        // A wrong length is only reported. The first two values are still used: {1, 2, 3} gives
        // (1, 2).
        if (lua_rawlen(L, -1) != 2)
            ReportAssertFailure("num == 2", __LINE__, __FILE__);
        lua_rawgeti(L, -1, 1);
        // The entry has moved down to -2, since its first value now lies on top of it.
        lua_rawgeti(L, -2, 2);
        // Now x is at -2, z at -1 and the entry at -3, which is why three values are popped below.
        // Anything that is not a number reads 0.
        const float x = lua_type(L, -2) == LUA_TNUMBER ? float(lua_tonumber(L, -2)) : 0.0f;
        const float z = lua_type(L, -1) == LUA_TNUMBER ? float(lua_tonumber(L, -1)) : 0.0f;
        lua_pop(L, 3);
        points.emplace_back(x, z);
    }
    // An empty list, also the result of a first argument that is no table, is still passed on, so
    // the map is called in every case.
    if (closed)
        map->SetCollisionLoop(points);
    else
        map->SetCollisionEdges(points);
    return 0;
}

int MapLuaProxy::SetPhysicsWallDistance(lua_State* L)
{
    if (cMapComponent* map = Live(L))
        map->SetPhysicsWallDistance(LuaCheckFloat(L, 1));
    return 0;
}

int MapLuaProxy::SetOneWayEdgeCollision(lua_State* L)
{
    if (cMapComponent* map = Live(L))
        map->SetOneWayEdgeCollision(LuaCheckBoolean(L, 1));
    return 0;
}

// Despite its name this draws nothing itself; it hands the map a switch.
int MapLuaProxy::RenderSkirt(lua_State* L)
{
    if (cMapComponent* map = Live(L))
        map->SetRenderSkirt(LuaCheckBoolean(L, 1));
    return 0;
}

int MapLuaProxy::SetUndergroundFadeHeight(lua_State* L)
{
    if (cMapComponent* map = Live(L))
        map->SetUndergroundFadeHeight(LuaCheckFloat(L, 1));
    return 0;
}
