/*
 * Keeps the world's tile grids, one per draw layer plus a navigation grid, and answers tile and
 * ground questions from them. Grids come from SetSize, and most queries fall back to a neutral
 * answer before that. Render layers are listed by handle; Finalize finds the layer manager,
 * derives tile priorities from those lists and asks for a full mesh build, so the lists must be
 * filled first. Later tile edits reach the meshes through RebuildLayer, which queues work that
 * UpdateMeshes carries out. Walls and walkability are passed on to the physics world.
 */
#include "game/components/map_component.h"

#include "game/components/map_layer_manager_component.h"
#include "game/components/physics_world.h"
#include "game/components/transform_component.h"
#include "gamelib/map_renderer.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/simulation.h"
#include "util/logger.h"

#include <algorithm>
#include <cmath>

namespace
{

// Reports a failed check and returns, so callers must still handle the bad value themselves. The
// line is passed in because __LINE__ here would name this function instead of the failed check.
void Report(const char* expression, int line)
{
    ReportAssertFailure(expression, line, __FILE__);
    zarn::DebugBreakIfDebugging();
}

} // namespace

// Each renderer is released before its owner pointer destroys it. The null tests let this run
// twice, or before the renderers exist.
void cMapComponent::ReleaseRenderers()
{
    if (mLightsRenderer)
        mLightsRenderer->Release();
    mLightsRenderer.reset();
    if (mGroundRenderer)
        mGroundRenderer->Release();
    mGroundRenderer.reset();
}

void cMapComponent::SetSize(int32_t width, int32_t height)
{
    // Half of the map is 2 units per tile, so a width of 100 spans -200 to 200. The box is flat,
    // with y at 0.
    mBounds.min = {-2.0f * float(width), 0.0f, -2.0f * float(height)};
    mBounds.max = {2.0f * float(width), 0.0f, 2.0f * float(height)};
    // Every draw layer gets a fresh grid of the same size, so earlier tiles and flags are lost.
    // The navigation grid is not touched and must be resized through SetNavSize to match.
    for (std::unique_ptr<TileGrid>& grid : mTileGrid)
        grid = std::make_unique<TileGrid>(width, height);
    // Requests queued for the old grids name tiles the new ones may not have.
    mPendingRebuilds.clear();
}

void cMapComponent::SetNavSize(int32_t width, int32_t height)
{
    mNavGrid = std::make_unique<TileGrid>(width, height);
}

TileGrid* cMapComponent::GetGrid(int32_t drawLayer)
{
    // Null both for an index that is no draw layer and before SetSize, so callers need a single
    // test.
    return IsDrawLayer(drawLayer) ? mTileGrid[drawLayer].get() : nullptr;
}

const TileGrid* cMapComponent::GetGrid(int32_t drawLayer) const
{
    return IsDrawLayer(drawLayer) ? mTileGrid[drawLayer].get() : nullptr;
}

// Gives null without a ground grid or for a tile outside it, which lets callers pass neighbours
// beyond the border.
Tile* cMapComponent::GroundTile(int32_t x, int32_t y)
{
    TileGrid* grid = mTileGrid[DrawLayer_Ground].get();
    return grid != nullptr ? grid->GetTile(x, y) : nullptr;
}

const Tile* cMapComponent::GroundTile(int32_t x, int32_t y) const
{
    const TileGrid* grid = mTileGrid[DrawLayer_Ground].get();
    return grid != nullptr ? grid->GetTile(x, y) : nullptr;
}

uint8_t cMapComponent::GetTile(int32_t x, int32_t y, int32_t drawLayer) const
{
    const TileGrid* grid = GetGrid(drawLayer);
    const Tile* tile = grid != nullptr ? grid->GetTile(x, y) : nullptr;
    return tile != nullptr ? tile->mType : Tile::kNoTile;
}

// Changes the grid alone: the mesh keeps its old look until RebuildLayer queues the tile or
// Finalize asks for a full build. Tiles outside the grid are ignored.
void cMapComponent::SetTile(int32_t x, int32_t y, uint8_t type, int32_t drawLayer)
{
    TileGrid* grid = GetGrid(drawLayer);
    if (Tile* tile = grid != nullptr ? grid->GetTile(x, y) : nullptr)
        tile->mType = type;
}

uint8_t cMapComponent::GetTileEdgeMask(int32_t x, int32_t y) const
{
    const TileGrid* grid = mTileGrid[DrawLayer_Ground].get();
    return grid != nullptr ? grid->GetEdgeMask(x, y) : 0;
}

void cMapComponent::SetTileEdgeMask(int32_t x, int32_t y, uint8_t mask)
{
    if (TileGrid* grid = mTileGrid[DrawLayer_Ground].get())
        grid->SetEdgeMask(x, y, mask);
}

bool cMapComponent::IsCliffTile(int32_t x, int32_t y) const
{
    const Tile* tile = GroundTile(x, y);
    return tile != nullptr && (tile->mFlags & Tile::kCliff) != 0;
}

void cMapComponent::SetIsCliffTile(int32_t x, int32_t y, bool cliff)
{
    if (Tile* tile = GroundTile(x, y))
        tile->mFlags = uint8_t(cliff ? (tile->mFlags | Tile::kCliff) : (tile->mFlags & ~Tile::kCliff));
}

void cMapComponent::VisitTile(int32_t x, int32_t y)
{
    // A missing grid is quietly accepted, while a tile outside an existing grid is reported.
    const TileGrid* grid = mTileGrid[DrawLayer_Ground].get();
    if (grid == nullptr)
        return;
    if (Tile* tile = GroundTile(x, y))
        tile->mFlags = uint8_t(tile->mFlags | Tile::kVisited);
    else
        Report("0 <= x && x < tileGrid->Width() && 0 <= y && y < tileGrid->Height()", __LINE__);
}

bool cMapComponent::TileVisited(int32_t x, int32_t y) const
{
    const TileGrid* grid = mTileGrid[DrawLayer_Ground].get();
    if (grid == nullptr)
        return false;
    // The axes are tested apart so that the report names the one that failed. Execution goes on,
    // and the null test below turns such a tile into "not visited".
    if (x < 0 || x >= grid->GetWidth())
        Report("0 <= x && x < tileGrid->Width()", __LINE__);
    if (y < 0 || y >= grid->GetHeight())
        Report("0 <= y && y < tileGrid->Height()", __LINE__);
    const Tile* tile = grid->GetTile(x, y);
    return tile != nullptr && (tile->mFlags & Tile::kVisited) != 0;
}

// Clears the visited bit alone, leaving cliff marks. The loops stay inside the grid, so the tile
// pointer needs no test.
void cMapComponent::ResetVisited()
{
    TileGrid* grid = mTileGrid[DrawLayer_Ground].get();
    if (grid == nullptr)
        return;
    for (int32_t y = 0; y < grid->GetHeight(); ++y)
        for (int32_t x = 0; x < grid->GetWidth(); ++x)
            grid->GetTile(x, y)->mFlags = uint8_t(grid->GetTile(x, y)->mFlags & ~Tile::kVisited);
}

// Overwrites the ground types but keeps the flags, and queues no mesh work.
void cMapComponent::Fill(uint8_t type)
{
    TileGrid* grid = mTileGrid[DrawLayer_Ground].get();
    if (grid == nullptr)
        return;
    for (int32_t y = 0; y < grid->GetHeight(); ++y)
        for (int32_t x = 0; x < grid->GetWidth(); ++x)
            grid->GetTile(x, y)->mType = type;
}

// Each tile is compared and written once, so a tile changed to the new type is not examined again.
void cMapComponent::Replace(uint8_t from, uint8_t to)
{
    TileGrid* grid = mTileGrid[DrawLayer_Ground].get();
    if (grid == nullptr)
        return;
    for (int32_t y = 0; y < grid->GetHeight(); ++y)
        for (int32_t x = 0; x < grid->GetWidth(); ++x)
            if (grid->GetTile(x, y)->mType == from)
                grid->GetTile(x, y)->mType = to;
}

bool cMapComponent::GetTileXYAtPoint(const zarn::Vector3& point, int32_t& x, int32_t& y) const
{
    const TileGrid* grid = mTileGrid[DrawLayer_Ground].get();
    x = y = 0;
    if (grid == nullptr)
        return false;
    grid->GetTileXYAtPoint(point.x, point.z, x, y);
    // True means only that a grid exists. The grid's own answer about the point is dropped, so
    // callers that need a point inside the map must check the coordinates.
    return true;
}

bool cMapComponent::GetTileCoordsAtPoint(const zarn::Vector3& point, float& x, float& y) const
{
    const TileGrid* grid = mTileGrid[DrawLayer_Ground].get();
    x = y = 0.0f;
    if (grid == nullptr)
        return false;
    // With a tile scale of 4 and a width of 100, x = 0 gives (200 + 2) / 4 = 50.5: the whole part
    // is tile 50 and the fraction 0.5 its middle. The added 2 is half a tile, which puts tile
    // centres at fraction 0.5.
    x = (float(grid->GetWidth()) * TileGrid::kTileScale * 0.5f + (point.x + 2.0f)) * 0.25f;
    y = (float(grid->GetHeight()) * TileGrid::kTileScale * 0.5f + (point.z + 2.0f)) * 0.25f;
    return true;
}

uint8_t cMapComponent::GetTileAtPoint(const zarn::Vector3& point) const
{
    const TileGrid* grid = mTileGrid[DrawLayer_Ground].get();
    int32_t x = 0, y = 0;
    if (grid == nullptr || !grid->GetTileXYAtPoint(point.x, point.z, x, y))
        return Tile::kNoTile;
    return grid->GetTile(x, y)->mType;
}

// On failure the output is left as it was, so the caller must test the result before using it.
bool cMapComponent::GetTileCenter(int32_t x, int32_t y, zarn::Vector3& centre) const
{
    const TileGrid* grid = mTileGrid[DrawLayer_Ground].get();
    if (grid == nullptr || !grid->IsInside(x, y))
        return false;
    grid->GetTileCenter(x, y, centre.x, centre.z);
    centre.y = 0.0f;
    return true;
}

bool cMapComponent::GetTileCenterAtPoint(const zarn::Vector3& point, zarn::Vector3& centre) const
{
    const TileGrid* grid = mTileGrid[DrawLayer_Ground].get();
    int32_t x = 0, y = 0;
    if (grid == nullptr || !grid->GetTileXYAtPoint(point.x, point.z, x, y))
        return false;
    return GetTileCenter(x, y, centre);
}

// Looks the manager up by entity id each time instead of keeping a pointer, which could outlive
// the entity. It gives null before Finalize has found one and once the entity can no longer be
// found.
cMapLayerManagerComponent* cMapComponent::GetLayerManager() const
{
    const cEntity* entity = GetEntity();
    const cEntityManager* entities = entity != nullptr ? entity->GetManager() : nullptr;
    const cEntity* owner = entities != nullptr && mLayerManagerEntity != cEntity::INVALID
                               ? entities->FindEntity(mLayerManagerEntity)
                               : nullptr;
    return owner != nullptr ? owner->GetComponent<cMapLayerManagerComponent>() : nullptr;
}

bool cMapComponent::IsUndergroundType(uint8_t type) const
{
    return IsUndergroundType(GetLayerManager(), type);
}

// Takes the manager as an argument so that a loop over many tiles, as in Finalize, looks it up
// once. Without a manager no type counts as underground.
bool cMapComponent::IsUndergroundType(cMapLayerManagerComponent* manager, uint8_t type) const
{
    if (manager == nullptr)
        return false;
    bool underground = false;
    // The flag is carried through the whole list, since the callback cannot end the loop; once
    // true it stays true.
    for (ResourceHandle handle : mUndergroundLayers)
        manager->GetLayers().WithLayer(handle, [&](const MapLayerRenderData& layer)
                                       { underground = underground || layer.GetTileType() == type; });
    return underground;
}

bool cMapComponent::IsGroundType(uint8_t type) const
{
    // The two plain comparisons come first, so empty and impassable tiles skip the manager lookup
    // and the walk over the layers.
    return type != Tile::kNoTile && type != mImpassableType && !IsUndergroundType(type);
}

bool cMapComponent::IsGroundAtPoint(const zarn::Vector3& point) const
{
    const TileGrid* grid = mTileGrid[DrawLayer_Ground].get();
    int32_t x = 0, y = 0;
    if (grid == nullptr || !grid->GetTileXYAtPoint(point.x, point.z, x, y))
        return false;
    return IsGroundType(grid->GetTile(x, y)->mType);
}

// Builds one bit per surrounding ground tile: 1, 2, 4, 8 for the sides at y-1, x+1, y+1, x-1, and
// the high four bits for the corners. Ground at y-1 and x-1 alone gives 0x09. Neighbours outside
// the grid are null and leave their bit clear.
uint8_t cMapComponent::GetGroundNeighbourMask(int32_t x, int32_t y) const
{
    struct Neighbour
    {
        int32_t dx, dy;
        uint8_t bit;
    };
    static constexpr Neighbour kNeighbours[8] = {{0, -1, 0x01}, {1, 0, 0x02}, {0, 1, 0x04},  {-1, 0, 0x08},
                                                 {1, -1, 0x10}, {1, 1, 0x20}, {-1, 1, 0x40}, {-1, -1, 0x80}};
    uint8_t mask = 0;
    for (const Neighbour& n : kNeighbours)
        if (const Tile* tile = GroundTile(x + n.dx, y + n.dy); tile != nullptr && IsGroundType(tile->mType))
            mask = uint8_t(mask | n.bit);
    return mask;
}

// Ground reaches a quarter tile over its edge into a neighbouring tile that is not ground. A
// ground tile answers at once; otherwise the neighbour mask tells which sides and corners reach
// in, and the point's place within the tile decides.
bool cMapComponent::IsGroundAtPointIncludeOverhang(const zarn::Vector3& point) const
{
    const TileGrid* grid = mTileGrid[DrawLayer_Ground].get();
    int32_t x = 0, y = 0;
    if (grid == nullptr || !grid->GetTileXYAtPoint(point.x, point.z, x, y))
        return false;
    if (IsGroundType(grid->GetTile(x, y)->mType))
        return true;
    const uint8_t m = GetGroundNeighbourMask(x, y);
    if (m == 0)
        return false;
    float cx = 0.0f, cy = 0.0f;
    GetTileCoordsAtPoint(point, cx, cy);
    // Position within the tile, from 0 up to 1, with (0, 0) at the corner towards x-1, y-1.
    // std::floor, unlike a cast, also rounds negative coordinates down.
    const float u = cx - std::floor(cx);
    const float v = cy - std::floor(cy);
    // Edges.
    if (((m & 0x01) && v <= 0.25f) || ((m & 0x04) && v >= 0.75f) || ((m & 0x08) && u <= 0.25f) ||
        ((m & 0x02) && u >= 0.75f))
        return true;
    // Corners: two edges with or without their corner tile, or a corner tile alone.
    const uint8_t nw = m & 0x89, ne = m & 0x13, sw = m & 0x4C, se = m & 0x26;
    // Where two sides meet, the inner angle is cut diagonally. With mask 0x09 the point u = v =
    // 0.3 lies outside both quarter strips, yet 0.3 + 0.3 = 0.6 is below 0.75, so it counts as
    // ground. The other three corners are mirror images.
    if (((nw == 0x89 || nw == 0x09) && u + v < 0.75f) || ((ne == 0x13 || ne == 0x03) && v < u - 0.25f) ||
        ((sw == 0x4C || sw == 0x0C) && v > u + 0.25f) || ((se == 0x26 || se == 0x06) && u + v > 1.25f))
        return true;
    // A lone corner tile reaches in as a small triangle: with 0x80 the point (0.1, 0.1) sums to
    // 0.2 and is ground, while (0.2, 0.2) sums to 0.4 and is not.
    return (nw == 0x80 && u + v < 0.25f) || (ne == 0x10 && v < u - 0.75f) || (sw == 0x40 && v > u + 0.75f) ||
           (se == 0x20 && u + v > 1.75f);
}

bool cMapComponent::GetIslandAtPoint(const zarn::Vector3& point, int32_t& island) const
{
    const TileGrid* grid = mTileGrid[DrawLayer_Ground].get();
    if (mNavGrid == nullptr || grid == nullptr)
        return false;
    // Tile coordinates are worked out on the ground grid and then used in the navigation grid, so
    // both must have the same size. A mismatch is reported, but the lookup goes on.
    if (mNavGrid->GetWidth() != grid->GetWidth())
        Report("mNavGrid->Width() == mTileGrid[DrawLayer_Ground]->Width()", __LINE__);
    if (mNavGrid->GetHeight() != grid->GetHeight())
        Report("mNavGrid->Height() == mTileGrid[DrawLayer_Ground]->Height()", __LINE__);
    int32_t x = 0, y = 0;
    grid->GetTileXYAtPoint(point.x, point.z, x, y);
    const Tile* tile = mNavGrid->GetTile(x, y);
    if (tile == nullptr)
        return false;
    // The island number is the low seven bits, 0 to 127; flags of 0x85 give island 5.
    island = tile->mFlags & 0x7F;
    return true;
}

void cMapComponent::AddRenderLayer(ResourceHandle layer, int32_t drawLayer)
{
    if (IsDrawLayer(drawLayer))
        mRenderLayers[drawLayer].push_back(layer);
}

void cMapComponent::RemoveRenderLayer(ResourceHandle layer, int32_t drawLayer)
{
    if (!IsDrawLayer(drawLayer))
        return;
    std::vector<ResourceHandle>& list = mRenderLayers[drawLayer];
    const auto found = std::find(list.begin(), list.end(), layer);
    // Removes the first match only, so a handle that was added twice stays listed once.
    if (found != list.end())
        list.erase(found);
}

void cMapComponent::ClearRenderLayers(int32_t drawLayer)
{
    if (IsDrawLayer(drawLayer))
        mRenderLayers[drawLayer].clear();
}

void cMapComponent::SetUndergroundRenderLayer(ResourceHandle layer)
{
    // Replaces the whole list, so at most one underground layer is held at a time.
    mUndergroundLayers.assign(1, layer);
}

const std::vector<ResourceHandle>& cMapComponent::GetRenderLayers(int32_t drawLayer) const
{
    // The empty list is static so that the returned reference stays valid for an index that is no
    // draw layer.
    static const std::vector<ResourceHandle> sNone;
    return IsDrawLayer(drawLayer) ? mRenderLayers[drawLayer] : sNone;
}

const TilePriorities& cMapComponent::GetPriorities(int32_t drawLayer) const
{
    static const TilePriorities sNone;
    return IsDrawLayer(drawLayer) ? mLayerPriorities[drawLayer] : sNone;
}

// Run after the render layers are listed and again when they change, since priorities are rebuilt
// only here.
void cMapComponent::Finalize(bool replaceUnderground)
{
    cEntityManager* entities = GetEntity() != nullptr ? GetEntity()->GetManager() : nullptr;
    const UpdateList* managers =
        entities != nullptr ? entities->FindUpdateList(cMapLayerManagerComponent::ComponentID()) : nullptr;
    cMapLayerManagerComponent* manager = nullptr;
    // Takes the first manager whose entity is still in use, skipping empty slots and retired
    // entities.
    if (managers != nullptr)
        for (cComponent* component : managers->mAll)
            if (component != nullptr && !component->IsEntityRetired() && component->GetEntity() != nullptr)
            {
                manager = static_cast<cMapLayerManagerComponent*>(component);
                break;
            }
    // Stores the id that GetLayerManager resolves later; with no manager found it is INVALID, and
    // mesh building then does nothing.
    mLayerManagerEntity = manager != nullptr ? manager->GetEntity()->GetGUID() : cEntity::INVALID;

    for (int32_t drawLayer = 0; drawLayer < kDrawLayerCount; ++drawLayer)
    {
        TilePriorities& priorities = mLayerPriorities[drawLayer];
        priorities.clear();
        if (manager == nullptr)
            continue;
        for (ResourceHandle handle : mRenderLayers[drawLayer])
            manager->GetLayers().WithLayer(handle,
                                           [&](const MapLayerRenderData& layer)
                                           {
                                               // Inserting the type first makes the size below
                                               // include it, so the first type gets priority 2 and
                                               // the second 3. A type listed again is renumbered
                                               // from the count at that moment.
                                               priorities[layer.GetTileType()] = 0;
                                               priorities[layer.GetTileType()] = int32_t(priorities.size()) + 1;
                                           });
    }

    // Writes over the tile types, so the former underground types cannot be recovered from the
    // grid afterwards.
    if (replaceUnderground)
        if (TileGrid* grid = mTileGrid[DrawLayer_Ground].get())
            for (int32_t y = 0; y < grid->GetHeight(); ++y)
                for (int32_t x = 0; x < grid->GetWidth(); ++x)
                    if (IsUndergroundType(manager, grid->GetTile(x, y)->mType))
                        grid->GetTile(x, y)->mType = mImpassableType;
    mMeshesDirty = true;
    mFinalized = true;
}

// Queues a rebuild around one tile for the layers that could change there: those drawing the given
// type or the type of one of the eight neighbours. The tile's own stored type is not read, so a
// type it no longer has must be passed in to refresh that layer.
void cMapComponent::RebuildLayer(uint8_t type, int32_t x, int32_t y, int32_t drawLayer)
{
    const TileGrid* grid = GetGrid(drawLayer);
    if (grid == nullptr || !grid->IsInside(x, y))
        return;
    std::vector<uint8_t> types{type};
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx)
        {
            if (dx == 0 && dy == 0)
                continue;
            // At a border the clamped tiles repeat.
            const int32_t nx = std::clamp(x + dx, 0, grid->GetWidth() - 1);
            const int32_t ny = std::clamp(y + dy, 0, grid->GetHeight() - 1);
            types.push_back(grid->GetTile(nx, ny)->mType);
        }
    // std::unique drops only adjacent repeats, hence the sort. Without this step a layer would be
    // queued once for each neighbour of its type.
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    cMapLayerManagerComponent* manager = GetLayerManager();
    if (manager == nullptr)
        return;
    for (uint8_t t : types)
        for (ResourceHandle handle : mRenderLayers[drawLayer])
            manager->GetLayers().WithLayer(handle,
                                           [&](const MapLayerRenderData& layer)
                                           {
                                               // The request holds a handle and a position, not
                                               // tile data; the grid is read when UpdateMeshes
                                               // runs, so edits made before then are included.
                                               if (layer.GetTileType() == t)
                                                   mPendingRebuilds.push_back({handle, x, y, drawLayer});
                                           });
}

// Does the full build first if one is due, then the queued single rebuilds, each with its draw
// layer's grid and priorities. Without a ground renderer the vertex layout handed on is the
// invalid handle.
void cMapComponent::UpdateMeshes(Renderer* renderer)
{
    const ResourceHandle layout = mGroundRenderer ? mGroundRenderer->GetVertexLayout() : INVALID_RESOURCE_HANDLE;
    cMapLayerManagerComponent* manager = GetLayerManager();
    if (mMeshesDirty)
    {
        // Cleared even when no manager is found; the next Finalize sets it again.
        mMeshesDirty = false;
        if (manager != nullptr)
            for (int32_t drawLayer = 0; drawLayer < kDrawLayerCount; ++drawLayer)
                if (const TileGrid* grid = mTileGrid[drawLayer].get())
                    manager->BuildLayers(mRenderLayers[drawLayer], renderer, layout, *grid,
                                         &mLayerPriorities[drawLayer]);
    }
    if (manager != nullptr)
        for (const ChunkRebuildRequest& request : mPendingRebuilds)
            if (const TileGrid* grid = GetGrid(request.drawLayer))
                manager->GetLayers().WithLayer(request.layer,
                                               [&](MapLayerRenderData& layer) {
                                                   layer.RebuildAt(renderer, layout, request.x, request.y, *grid,
                                                                   &mLayerPriorities[request.drawLayer]);
                                               });
    // Requests are dropped whether or not a manager was there to serve them, so the queue cannot
    // grow from call to call.
    mPendingRebuilds.clear();
}

void cMapComponent::SetOverlayTexture(const char* name)
{
    // The name goes straight to the ground renderer and is not kept here, so a call made before
    // the renderer exists is lost.
    if (mGroundRenderer)
        mGroundRenderer->SetOverlayTexture(name);
}

void cMapComponent::SetOverlayLerp(float lerp)
{
    if (mGroundRenderer)
        mGroundRenderer->SetOverlayLerp(lerp);
}

void cMapComponent::SetOverlayColor(int32_t index, const MapLayerColor& color)
{
    // Colours, unlike the overlay texture and blend, are stored in the component and need no
    // renderer. Indexes other than 0 to 2 are ignored.
    if (index >= 0 && index < 3)
        mOverlayColors[index] = color;
}

void cMapComponent::SetCollisionEdges(const std::vector<zarn::Vector2>& points)
{
    cSimulation* simulation = GetEntity() != nullptr ? GetEntity()->GetSimulation() : nullptr;
    if (PhysicsWorld* world = simulation != nullptr ? simulation->GetPhysicsWorld() : nullptr)
    {
        // The walls are handed over with the map's entity and wall category, and the world that
        // took them is remembered. Without a physics world the points are dropped.
        world->SetCollisionEdges(points, mWallCategory, GetEntity());
        mWallWorld = world;
    }
}

void cMapComponent::SetCollisionLoop(const std::vector<zarn::Vector2>& points)
{
    cSimulation* simulation = GetEntity() != nullptr ? GetEntity()->GetSimulation() : nullptr;
    if (PhysicsWorld* world = simulation != nullptr ? simulation->GetPhysicsWorld() : nullptr)
    {
        world->SetCollisionLoop(points, mWallCategory, GetEntity());
        mWallWorld = world;
    }
}

bool cMapComponent::IsWalkableAt(float x, float z) const
{
    cSimulation* simulation = GetEntity() != nullptr ? GetEntity()->GetSimulation() : nullptr;
    const PhysicsWorld* world = simulation != nullptr ? simulation->GetPhysicsWorld() : nullptr;
    // Without a physics world nowhere is walkable.
    return world != nullptr && world->IsWalkableAt(x, z);
}

float cMapComponent::FindClosestPointOnWalkableBoundary(float x, float z, zarn::Vector2& out) const
{
    cSimulation* simulation = GetEntity() != nullptr ? GetEntity()->GetSimulation() : nullptr;
    const PhysicsWorld* world = simulation != nullptr ? simulation->GetPhysicsWorld() : nullptr;
    // Presets the result to the query point, so it holds a usable value even when no physics world
    // exists and -1 is returned.
    out = zarn::Vector2(x, z);
    return world != nullptr ? world->FindClosestPointOnWalkableBoundary(x, z, out) : -1.0f;
}

void cMapComponent::GetBounds(zarn::AABB& out, int32_t a, int32_t b)
{
    (void)a;
    (void)b;
    // The box follows the size given to SetSize; neither integer argument affects it.
    out = mBounds;
}
