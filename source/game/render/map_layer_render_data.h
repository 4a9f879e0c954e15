#pragma once
// One render layer of a tile map: the tiles of one type, drawn with a mask atlas of up to 48 variants, a mask
// texture, a noise texture and a tint. It turns a tile grid into static vertex buffers per 16 x 16-tile chunk:
// an opaque buffer of full tiles and an alpha buffer of the transitions by which a type of higher priority
// bleeds over the edges of its lower neighbours. Blob style picks one of 47 variants from the eight neighbours;
// corner style lays a dual grid of corner tiles with 16 variants.

#include "game/render/ground_mask_coverage.h"
#include "game/render/tile_grid.h"
#include "mathlib/aabb.h"
#include "mathlib/vector.h"
#include "systemlib/resource_manager.h"

#include <cstdint>
#include <map>
#include <vector>

class FileManager;
class Renderer;

enum SampleStyle : int32_t
{
    SampleStyle_Blob = 0,
    SampleStyle_Corner = 1,
};

// One alternative UV rectangle of a variant, and whether the layer's mask is opaque over all of it.
struct MapLayerElement
{
    zarn::Vector2 mUV1;
    zarn::Vector2 mUV2;
    bool mMaskOpaque = false;
};

struct MapChunk
{
    int32_t mKey = 0;
    zarn::AABB mBounds;
    ResourceHandle mVertexBuffer = INVALID_RESOURCE_HANDLE;
    ResourceHandle mAlphaVertexBuffer = INVALID_RESOURCE_HANDLE;
    // The opaque buffer's vertices, and how many at its start are of elements whose mask is opaque.
    uint32_t mVertexCount = 0;
    uint32_t mMaskOpaqueVertexCount = 0;
};

// The vertex of "MapRendererVD": position, a zero normal, the atlas UV, a zero second UV, and the cliff marker.
struct MapVertex
{
    float x, y, z;
    float nx, ny, nz;
    float u0, v0;
    float u1, v1;
    float u2, v2;
};
static_assert(sizeof(MapVertex) == 48, "map vertices are 48 bytes");

struct MapLayerColor
{
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

class MapLayerRenderData
{
public:
    static constexpr int32_t kVariantCount = 48;
    static constexpr int32_t kChunkTiles = 16;
    static constexpr int32_t kChunkVertices = kChunkTiles * kChunkTiles * 6;
    enum ColorSlot
    {
        Color_Primary = 0,
        Color_Secondary = 1,
        Color_SecondaryDusk = 2,
        Color_Minimap = 3,
        kColorCount = 4
    };

    // Textures are found among those already loaded, never loaded here; the mask atlas is read from the file
    // manager when it holds it. Without it the layer has no elements and its colours stay 0. The mask's file is
    // read for its coverage (see GroundMaskCoverage).
    MapLayerRenderData(Renderer* renderer, FileManager* files, uint8_t type, int32_t style, const char* maskAtlas,
                       const char* maskTexture, const char* noiseTexture, const MapLayerColor& tint);
    ~MapLayerRenderData();
    MapLayerRenderData(const MapLayerRenderData&) = delete;
    MapLayerRenderData& operator=(const MapLayerRenderData&) = delete;

    // Reads the variants' UV rectangles from the atlas text (parsed from a copy of it); false when it is no
    // atlas document. The name, when given, is what the log calls the text.
    bool LoadElements(const char* xml, const char* name = nullptr);
    // Replaces the mask's coverage and marks the elements by it; chunks built before keep their marks until
    // they are built again.
    void SetMaskCoverage(GroundMaskCoverage coverage);

    // Every chunk, anew.
    void Build(Renderer* renderer, ResourceHandle layout, const TileGrid& grid, const TilePriorities* priorities);
    // The chunks a change of the tile touches: its own, and the neighbours across a chunk border next to it.
    void RebuildAt(Renderer* renderer, ResourceHandle layout, int32_t x, int32_t y, const TileGrid& grid,
                   const TilePriorities* priorities);
    void ClearChunks(Renderer* renderer);
    // The vertices of one chunk (opaque and alpha) and its box, as a build makes them, without any buffer. The
    // opaque quads of elements whose mask is opaque come first, as many vertices as maskOpaqueVertices gives;
    // no two quads of the opaque vertices overlap, so their order changes no pixel.
    void BuildChunkVertices(const TileGrid& grid, const TilePriorities* priorities, int32_t cx, int32_t cz,
                            std::vector<MapVertex>& vertices, std::vector<MapVertex>& alphaVertices,
                            zarn::AABB& bounds, uint32_t* maskOpaqueVertices = nullptr) const;

    uint8_t GetTileType() const { return mTileType; }
    int32_t GetSampleStyle() const { return mSampleStyle; }
    ResourceHandle GetMaskTexture() const { return mMaskTexture; }
    ResourceHandle GetNoiseTexture() const { return mNoiseTexture; }
    const MapLayerColor& GetTint() const { return mTint; }
    const MapLayerColor& GetColor(int32_t slot) const { return mColors[slot]; }
    void SetColor(int32_t slot, const MapLayerColor& color);
    const std::map<int32_t, MapChunk>& GetChunks() const { return mChunks; }
    // The alternatives of a variant; empty for one the atlas did not give.
    const std::vector<MapLayerElement>& GetElements(int32_t variant) const { return mElements[size_t(variant)]; }
    uint32_t GetFreeIndex() const { return mFreeIndex; }

    // A type's priority: from the map when there is one (0 when absent), else the type's own value.
    static int32_t PriorityOf(uint8_t type, const TilePriorities* priorities);

private:
    // Appends the quads of the tiles in [x0, x1) x [y0, y1).
    // Opaque quads of elements whose mask is not opaque go to masked when it is given.
    void BuildBlobQuads(std::vector<MapVertex>& out, std::vector<MapVertex>* masked, const TileGrid& grid, float ox,
                        float oz, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t layerPriority,
                        const TilePriorities* priorities, bool alphaPass) const;
    void BuildCornerQuads(std::vector<MapVertex>& opaque, std::vector<MapVertex>& masked, std::vector<MapVertex>& alpha,
                          const TileGrid& grid, float ox, float oz, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                          const TilePriorities* priorities) const;
    void BuildChunk(Renderer* renderer, ResourceHandle layout, const TileGrid& grid, const TilePriorities* priorities,
                    int32_t cx, int32_t cz, std::vector<MapVertex>& vertices, std::vector<MapVertex>& alphaVertices,
                    const char* name, const char* alphaName);
    // The element a tile's variation picks, or null when the variant has none.
    const MapLayerElement* PickElement(int32_t variant, uint8_t flags) const;
    void ReleaseChunk(Renderer* renderer, MapChunk& chunk);

    uint8_t mTileType;
    int32_t mSampleStyle;
    ResourceHandle mMaskTexture = INVALID_RESOURCE_HANDLE;
    ResourceHandle mNoiseTexture = INVALID_RESOURCE_HANDLE;
    Renderer* mRenderer;
    MapLayerColor mColors[kColorCount];
    MapLayerColor mTint;
    std::vector<MapLayerElement> mElements[kVariantCount];
    GroundMaskCoverage mMaskCoverage;
    uint32_t mFreeIndex = 0;
    std::map<int32_t, MapChunk> mChunks;
};
