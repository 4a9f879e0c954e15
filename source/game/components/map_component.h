#pragma once
// The tile map of a level: a ground grid and a shadow grid, an optional navigation grid, and per grid an ordered
// list of map-layer handles saying which tile types are drawn and in which priority. It answers the scripts'
// tile and ground queries, keeps the layers' chunk meshes up to date (a full build after Finalize or Rebuild,
// else only the chunks an edit touches), draws them, feeds the light pass, gives its walls to the physics world
// and is its entity's bounds provider.
//
// Until SetSize there is no grid: every query answers as for a point outside and every edit does nothing. A draw
// layer other than the ground (0) and the shadow (1) names no grid and is treated the same way. Queued chunk
// rebuilds hold layer handles, resolved when they run, so a layer released meanwhile is simply skipped.

#include "game/components/entity_bounds_provider.h"
#include "game/render/map_layer_render_data.h"
#include "mathlib/aabb.h"
#include "mathlib/vector.h"
#include "simlib/component.h"
#include "systemlib/resource_manager.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class FrameRenderer;
class MapRenderer;
class PhysicsWorld;
class Renderer;
class cMapLayerManagerComponent;
class cTransformComponent;
struct SceneRenderView;
namespace zarn
{
struct Matrix4;
}

class cMapComponent : public cComponent, public IEntityBoundsProvider
{
public:
    ZARN_COMPONENT_TYPE("Map", 0xFDF0D3A1u)

    enum DrawLayer : int32_t
    {
        DrawLayer_Ground = 0,
        DrawLayer_Shadow = 1,
        kDrawLayerCount = 2,
    };
    static constexpr uint8_t kDefaultImpassableType = 255;
    static constexpr uint16_t kWallCategory = 0x40;
    // Named constant of the ground effects: world units to noise repeats.
    static constexpr uint32_t kTileScaleHash = 0x6EE44CC0u;

    struct ChunkRebuildRequest
    {
        ResourceHandle layer;
        int32_t x, y;
        int32_t drawLayer;
    };

    cMapComponent();
    ~cMapComponent() override;

    // Takes the entity's Transform (reported when there is none), hangs the map's nodes under the entity's scene
    // node, makes the two renderers on the game's renderer and becomes the entity's bounds provider.
    void OnAddedToEntity() override;

    // New empty grids of the size (the old ones and their tiles are gone), and the map's bounds.
    void SetSize(int32_t width, int32_t height);
    void SetNavSize(int32_t width, int32_t height);
    // Null before the size is set, and for draw layers other than 0 and 1.
    TileGrid* GetGrid(int32_t drawLayer);
    const TileGrid* GetGrid(int32_t drawLayer) const;
    TileGrid* GetNavGrid() { return mNavGrid.get(); }

    // The tile's type, 255 outside the grid. Writing changes the type only, inside the grid, and queues no
    // rebuild.
    uint8_t GetTile(int32_t x, int32_t y, int32_t drawLayer) const;
    virtual void SetTile(int32_t x, int32_t y, uint8_t type, int32_t drawLayer);

    // Ground tiles. Outside the grid the getters give 0 or false and the setters do nothing; VisitTile and
    // TileVisited report such coordinates.
    uint8_t GetTileEdgeMask(int32_t x, int32_t y) const;
    void SetTileEdgeMask(int32_t x, int32_t y, uint8_t mask);
    bool IsCliffTile(int32_t x, int32_t y) const;
    void SetIsCliffTile(int32_t x, int32_t y, bool cliff);
    void VisitTile(int32_t x, int32_t y);
    bool TileVisited(int32_t x, int32_t y) const;
    void ResetVisited();
    void Fill(uint8_t type);
    void Replace(uint8_t from, uint8_t to);

    // World points (X and Z used) on the ground grid; false/255 outside or before the size is set. The tile
    // coordinates are truncated towards zero and not range checked.
    bool GetTileXYAtPoint(const zarn::Vector3& point, int32_t& x, int32_t& y) const;
    bool GetTileCoordsAtPoint(const zarn::Vector3& point, float& x, float& y) const;
    uint8_t GetTileAtPoint(const zarn::Vector3& point) const;
    bool GetTileCenterAtPoint(const zarn::Vector3& point, zarn::Vector3& centre) const;
    bool GetTileCenter(int32_t x, int32_t y, zarn::Vector3& centre) const;
    bool IsGroundType(uint8_t type) const;
    bool IsUndergroundType(uint8_t type) const;
    bool IsGroundAtPoint(const zarn::Vector3& point) const;
    // Ground tiles are drawn a quarter tile into empty neighbours; this follows that outline.
    bool IsGroundAtPointIncludeOverhang(const zarn::Vector3& point) const;
    // Bits N, E, S, W, NE, SE, SW, NW of the neighbours inside the grid that are ground.
    uint8_t GetGroundNeighbourMask(int32_t x, int32_t y) const;
    // The island number of the navigation tile under the point (its flags & 0x7F).
    bool GetIslandAtPoint(const zarn::Vector3& point, int32_t& island) const;

    // The layer lists of a draw layer.
    void AddRenderLayer(ResourceHandle layer, int32_t drawLayer);
    void RemoveRenderLayer(ResourceHandle layer, int32_t drawLayer);
    void ClearRenderLayers(int32_t drawLayer);
    void SetUndergroundRenderLayer(ResourceHandle layer);
    const std::vector<ResourceHandle>& GetRenderLayers(int32_t drawLayer) const;
    // Binds the simulation's layer manager, builds the priorities and marks every mesh for a rebuild.
    void Finalize(bool replaceUnderground);
    bool IsFinalized() const { return mFinalized; }
    const TilePriorities& GetPriorities(int32_t drawLayer) const;
    // Queues the chunks around (x, y) of every layer drawing the type or one of its eight neighbours' types.
    void RebuildLayer(uint8_t type, int32_t x, int32_t y, int32_t drawLayer);
    void Rebuild() { mMeshesDirty = true; }
    const std::vector<ChunkRebuildRequest>& GetPendingRebuilds() const { return mPendingRebuilds; }
    bool AreMeshesDirty() const { return mMeshesDirty; }
    // The full build when marked, then the queued rebuilds; run before the map draws.
    void UpdateMeshes(Renderer* renderer);

    // Drawing: the rebuild pass updates the meshes, the other draws the shadow layers into the ground-shadow
    // target and then the ground. Only in the normal pass.
    void Render(FrameRenderer* renderer, const zarn::Matrix4& world, const SceneRenderView& view, bool rebuild);
    // The ground into the light texture; nothing before Finalize.
    virtual void RenderToLightBuffer(Renderer* renderer, const zarn::Matrix4& world, const SceneRenderView& view);
    void SetOverlayTexture(const char* name);
    void SetOverlayLerp(float lerp);
    void SetOverlayColor(int32_t index, const MapLayerColor& color);
    const MapLayerColor& GetOverlayColor(int32_t index) const { return mOverlayColors[index]; }
    MapRenderer* GetGroundRenderer() const { return mGroundRenderer.get(); }
    MapRenderer* GetLightsRenderer() const { return mLightsRenderer.get(); }

    // Walls for the physics world: consecutive pairs of points as separate segments (an odd last point is
    // dropped), or one closed loop. The walkable area comes with the segments.
    void SetCollisionEdges(const std::vector<zarn::Vector2>& points);
    void SetCollisionLoop(const std::vector<zarn::Vector2>& points);
    bool IsWalkableAt(float x, float z) const;
    // The squared distance to the walkable area's boundary; -1 without a physics world.
    float FindClosestPointOnWalkableBoundary(float x, float z, zarn::Vector2& out) const;

    // The map's own box: a ray through the screen point from the active camera, met in the map's space.
    bool HitTest(bool worldQuery, const zarn::Vector2& point, zarn::Vector3& hit) override;
    void GetBounds(zarn::AABB& out, int32_t a, int32_t b) override;
    const zarn::AABB& GetMapBounds() const { return mBounds; }

    void SetPhysicsWallDistance(float distance) { mPhysicsWallDistance = distance; }
    void SetUndergroundFadeHeight(float height) { mUndergroundFadeHeight = height; }
    void SetOneWayEdgeCollision(bool on) { mOneWayEdgeCollision = on; }
    void SetRenderSkirt(bool on) { mRenderSkirt = on; }
    void SetImpassableType(uint8_t type) { mImpassableType = type; }
    uint8_t GetImpassableType() const { return mImpassableType; }
    float GetPhysicsWallDistance() const { return mPhysicsWallDistance; }
    float GetUndergroundFadeHeight() const { return mUndergroundFadeHeight; }
    bool GetOneWayEdgeCollision() const { return mOneWayEdgeCollision; }
    bool GetRenderSkirt() const { return mRenderSkirt; }
    // The layer manager Finalize bound, found again through its entity at every use: null once that entity
    // is gone, so a script that removes it leaves the map without layers instead of reading a freed component.
    cMapLayerManagerComponent* GetLayerManager() const;
    // The clear colour the scripts ask of the game (bytes R, G, B, A in memory). The game object has no way in
    // for it yet, so the map keeps it until the frame reads it from here.
    // The colour the game's scene is cleared to (bytes R, G, B, A in memory): the game's own, which the map
    // sets for it; nothing outside a game.
    void SetClearColor(uint32_t rgba);

private:
    class MapNode;
    class RebuildNode;
    friend class MapNode;
    friend class RebuildNode;

    static bool IsDrawLayer(int32_t drawLayer) { return drawLayer >= 0 && drawLayer < kDrawLayerCount; }
    // With the manager already looked up, for walks over every tile.
    bool IsUndergroundType(cMapLayerManagerComponent* manager, uint8_t type) const;
    Tile* GroundTile(int32_t x, int32_t y);
    const Tile* GroundTile(int32_t x, int32_t y) const;
    void DrawLayers(int32_t drawLayer, MapRenderer& renderer, int32_t pass, FrameRenderer* frame,
                    const zarn::Matrix4& world, const SceneRenderView& view);
    void ReleaseRenderers();

    std::unique_ptr<MapNode> mMapNode;
    std::vector<ChunkRebuildRequest> mPendingRebuilds;
    TilePriorities mLayerPriorities[kDrawLayerCount];
    MapLayerColor mOverlayColors[3];
    std::unique_ptr<RebuildNode> mRebuildNode;
    bool mMeshesDirty = false;
    std::unique_ptr<TileGrid> mNavGrid;
    std::unique_ptr<MapRenderer> mLightsRenderer;
    uint16_t mWallCategory = kWallCategory;
    // The world this map last gave walls to, told when the map goes.
    PhysicsWorld* mWallWorld = nullptr;
    float mPhysicsWallDistance = 0.25f;
    float mUndergroundFadeHeight = 0.0f;
    bool mFinalized = false;
    bool mOneWayEdgeCollision = true;
    bool mRenderSkirt = true;
    zarn::AABB mBounds;
    std::vector<ResourceHandle> mUndergroundLayers;
    std::vector<ResourceHandle> mRenderLayers[kDrawLayerCount];
    std::unique_ptr<TileGrid> mTileGrid[kDrawLayerCount];
    cTransformComponent* mTransform = nullptr;
    // The GUID of the layer manager's entity; cEntity::INVALID until Finalize finds one.
    uint32_t mLayerManagerEntity = 0xFFFFFFFFu;
    uint8_t mImpassableType = kDefaultImpassableType;
    std::unique_ptr<MapRenderer> mGroundRenderer;
    Renderer* mRenderer = nullptr;
};
