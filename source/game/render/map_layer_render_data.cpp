/*
 * Turns a tile grid into vertex buffers for one ground layer, chunk by chunk. The constructor
 * reads the mask atlas into lists of elements, one list per variant; Build and RebuildAt then
 * choose a variant for a tile from its neighbourhood and an element from its flags, and write the
 * quads into an opaque and an alpha array. BuildChunk uploads the arrays and files the chunk in
 * mChunks, whose entries hold the buffer handles until ReleaseChunk gives them back. The mask
 * coverage has to be known when elements are loaded, since it decides which opaque quads come
 * first in a buffer.
 */
#include "game/render/map_layer_render_data.h"

#include "renderlib/buffer_managers.h"
#include "renderlib/renderer.h"
#include "renderlib/texture_manager.h"
#include "systemlib/file_manager.h"
#include "util/logger.h"
#include "util/xml_attributes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

namespace
{

constexpr float kTile = TileGrid::kTileScale;

void Report(const char* expression)
{
    ReportAssertFailure(expression, __LINE__, __FILE__);
    zarn::DebugBreakIfDebugging();
}

// Six vertices of the quad (x0, z0)-(x1, z1), corners in the order (x0, z0), (x1, z0), (x1, z1), (x0, z1) with
// their texture coordinates.
void PutQuad(std::vector<MapVertex>& out, float x0, float z0, float x1, float z1, const zarn::Vector2 uv[4],
             float cliff)
{
    const float xs[4] = {x0, x1, x1, x0};
    const float zs[4] = {z0, z0, z1, z1};
    // Two triangles that share the diagonal from corner 0 to corner 2. The cliff value is the same
    // in all six vertices, so it stays constant across the quad.
    static constexpr int kOrder[6] = {0, 1, 2, 0, 2, 3};
    for (int c : kOrder)
        out.push_back(MapVertex{xs[c], 0.0f, zs[c], 0.0f, 0.0f, 0.0f, uv[c].x, uv[c].y, 0.0f, 0.0f, cliff, 0.0f});
}

} // namespace

MapLayerRenderData::MapLayerRenderData(Renderer* renderer, FileManager* files, uint8_t type, int32_t style,
                                       const char* maskAtlas, const char* maskTexture, const char* noiseTexture,
                                       const MapLayerColor& tint)
    : mTileType(type), mSampleStyle(style), mRenderer(renderer), mTint(tint)
{
    // Missing names are reported and construction goes on; the lookups below skip a null name.
    if (maskTexture == nullptr)
        Report("mask_texture_filename");
    if (noiseTexture == nullptr)
        Report("noise_texture_filename");
    if (maskAtlas == nullptr)
        Report("mask_atlas_filename");
    TextureManager* textures = renderer != nullptr ? renderer->GetTextureManager() : nullptr;
    if (textures != nullptr && maskTexture != nullptr)
        mMaskTexture = textures->FindHandle(maskTexture);
    ZARN_ASSERT(mMaskTexture != INVALID_RESOURCE_HANDLE);
    if (textures != nullptr && noiseTexture != nullptr)
        mNoiseTexture = textures->FindHandle(noiseTexture);
    ZARN_ASSERT(mNoiseTexture != INVALID_RESOURCE_HANDLE);
    // Must come before LoadElements, which asks the coverage about each element it keeps. A null
    // name gives an empty coverage, and then no element counts as opaque.
    mMaskCoverage = GroundMaskCoverage::FromFile(maskTexture);

    const FileBuffer* atlas =
        files != nullptr && maskAtlas != nullptr ? files->GetResource(files->FindHandle(maskAtlas)) : nullptr;
    // Without atlas text the element lists stay empty, so PickElement finds nothing and the layer
    // builds no quads.
    if (atlas == nullptr || atlas->mData == nullptr)
        return;
    LoadElements(atlas->mData.get(), maskAtlas);
    // Runs whatever LoadElements returned: a layer whose atlas did not parse still gets white in
    // its colour slots.
    for (MapLayerColor& color : mColors)
        color = MapLayerColor{1.0f, 1.0f, 1.0f, 1.0f};
}

// Uses the renderer given at construction, so that renderer has to outlive this object unless the
// chunks were cleared before.
MapLayerRenderData::~MapLayerRenderData()
{
    ClearChunks(mRenderer);
}

// Clears the lists first, so a failed load leaves no variants rather than the old ones. Elements
// that are skipped along the way do not make it fail.
bool MapLayerRenderData::LoadElements(const char* xml, const char* name)
{
    for (std::vector<MapLayerElement>& list : mElements)
        list.clear();
    mFreeIndex = 0;
    if (xml == nullptr)
        return false;
    // The parser works in place, and the text belongs to the file manager: it gets a copy.
    if (std::strncmp(xml, "\xEF\xBB\xBF", 3) == 0)
        xml += 3;
    const size_t length = std::strlen(xml);
    // The nodes and attribute values point into this buffer, so it has to live as long as the
    // document is read. The copy includes the terminating zero, which the parser needs.
    std::unique_ptr<char[]> text(new char[length + 1]);
    std::memcpy(text.get(), xml, length + 1);
    rapidxml::xml_document<> document;
    if (!XmlParse(document, text.get(), name))
        return false;
    const rapidxml::xml_node<>* atlas = document.first_node("Atlas");
    const rapidxml::xml_node<>* texture = atlas != nullptr ? atlas->first_node("Texture") : nullptr;
    const rapidxml::xml_node<>* elements = atlas != nullptr ? atlas->first_node("Elements") : nullptr;
    if (texture == nullptr || elements == nullptr)
        return false;
    std::string textureName;
    XmlGetStringAttribute(texture, "filename", textureName);

    uint32_t count = 0;
    for (const rapidxml::xml_node<>* e = elements->first_node("Element"); e != nullptr; e = e->next_sibling("Element"))
        ++count;
    // Counted in a pass of its own because the loop below checks indices against it, and the
    // elements may come in any order. With 20 elements, for example, index 19 is the highest
    // accepted.
    mFreeIndex = std::min<uint32_t>(count, kVariantCount);

    for (const rapidxml::xml_node<>* e = elements->first_node("Element"); e != nullptr; e = e->next_sibling("Element"))
    {
        std::string name;
        if (!XmlGetStringAttribute(e, "name", name))
            Report("( XMLhelper::GetAttrString( element, \"name\", name ) ) == ( true )");
        // A name that does not start with a number becomes 0 here, which gives index -1 below and
        // drops the element.
        const int n = std::atoi(name.c_str());
        // Name 17 is no variant: the names run 1..16 and 18..49.
        if (n == 17)
            continue;
        MapLayerElement element;
        // A missing coordinate is reported, but the element is still kept.
        if (!XmlGetFloatAttribute(e, "u1", element.mUV1.x))
            Report("( XMLhelper::GetAttrFloat( element, \"u1\", elem.mUV1.x ) ) == ( true )");
        if (!XmlGetFloatAttribute(e, "v1", element.mUV1.y))
            Report("( XMLhelper::GetAttrFloat( element, \"v1\", elem.mUV1.y ) ) == ( true )");
        if (!XmlGetFloatAttribute(e, "u2", element.mUV2.x))
            Report("( XMLhelper::GetAttrFloat( element, \"u2\", elem.mUV2.x ) ) == ( true )");
        if (!XmlGetFloatAttribute(e, "v2", element.mUV2.y))
            Report("( XMLhelper::GetAttrFloat( element, \"v2\", elem.mUV2.y ) ) == ( true )");
        // Closes the gap left by name 17: name 16 gives index 15, name 18 gives 16 and name 49
        // gives 47.
        const int64_t index = n <= 16 ? int64_t(n) - 1 : int64_t(n) - 2;
        // Names of 0 or below, or past the variants the atlas holds, name no list.
        if (index < 0 || index >= int64_t(mFreeIndex))
        {
            Report("idx < mFreeIndex");
            continue;
        }
        element.mMaskOpaque = mMaskCoverage.IsOpaqueOver(element.mUV1, element.mUV2);
        // Elements that share a name collect in one list; they are the alternatives that
        // PickElement chooses from.
        mElements[size_t(index)].push_back(element);
    }
    return true;
}

// Replaces the coverage and judges the loaded elements again. Chunks built earlier keep their old
// split between mask-opaque and other quads until they are rebuilt.
void MapLayerRenderData::SetMaskCoverage(GroundMaskCoverage coverage)
{
    mMaskCoverage = std::move(coverage);
    for (std::vector<MapLayerElement>& list : mElements)
        for (MapLayerElement& element : list)
            element.mMaskOpaque = mMaskCoverage.IsOpaqueOver(element.mUV1, element.mUV2);
}

// A slot outside the range is ignored without a report.
void MapLayerRenderData::SetColor(int32_t slot, const MapLayerColor& color)
{
    if (slot >= 0 && slot < kColorCount)
        mColors[slot] = color;
}

// Without a table the type number is its own priority; with one, a type that is not listed gets 0.
// Type 7 thus ranks 7 with no table and 0 with a table that leaves it out.
int32_t MapLayerRenderData::PriorityOf(uint8_t type, const TilePriorities* priorities)
{
    if (priorities == nullptr)
        return type;
    const auto found = priorities->find(type);
    return found != priorities->end() ? found->second : 0;
}

// The result points into mElements and holds only until the lists are loaded again. Null means
// that the variant is out of range or has no element, and callers then leave the tile without a
// quad.
const MapLayerElement* MapLayerRenderData::PickElement(int32_t variant, uint8_t flags) const
{
    if (variant < 0 || variant >= kVariantCount)
        return nullptr;
    const std::vector<MapLayerElement>& list = mElements[size_t(variant)];
    if (list.empty())
        return nullptr;
    // The choice depends only on the tile's flags, so a rebuilt chunk shows the same picture.
    // Variation bits worth 5 and a list of 3 elements give element 2.
    return &list[size_t(flags & Tile::kVariationMask) % list.size()];
}

// Runs in two modes. The opaque pass draws the layer's own tiles with variant 0; the alpha pass
// draws transitions onto tiles of lower priority, chosen by the blend mask around them. The ranges
// exclude x1 and y1.
void MapLayerRenderData::BuildBlobQuads(std::vector<MapVertex>& out, std::vector<MapVertex>* masked,
                                        const TileGrid& grid, float ox, float oz, int32_t x0, int32_t x1, int32_t y0,
                                        int32_t y1, int32_t layerPriority, const TilePriorities* priorities,
                                        bool alphaPass) const
{
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
        {
            // Dereferenced without a check, so the caller has to clip the ranges to the grid.
            const Tile& tile = *grid.GetTile(x, y);
            int32_t variant = 0;
            if (!alphaPass)
            {
                if (tile.mType != mTileType)
                    continue;
            }
            else
            {
                // Only a tile below the layer takes its transitions, and variant 0 is no transition.
                if (PriorityOf(tile.mType, priorities) >= layerPriority)
                    continue;
                // The table reduces the neighbour mask to a variant index; many masks may share
                // one variant.
                variant = kAutotileVariant[grid.GetBlendMask(mTileType, x, y)];
                if (variant == 0)
                    continue;
            }
            const MapLayerElement* element = PickElement(variant, tile.mFlags);
            if (element == nullptr)
                continue;
            // u runs along Z and v along X.
            const zarn::Vector2 uv[4] = {{element->mUV1.x, element->mUV1.y},
                                         {element->mUV1.x, element->mUV2.y},
                                         {element->mUV2.x, element->mUV2.y},
                                         {element->mUV2.x, element->mUV1.y}};
            const float qx = ox + kTile * float(x);
            const float qz = oz + kTile * float(y);
            // Quads with a fully opaque mask stay in the main array, the others go to the second
            // one. The alpha pass gives no second array, so its quads stay together. The cliff
            // value is 0 on a cliff tile and 1 elsewhere.
            PutQuad(masked != nullptr && !element->mMaskOpaque ? *masked : out, qx, qz, qx + kTile, qz + kTile, uv,
                    (tile.mFlags & Tile::kCliff) != 0 ? 0.0f : 1.0f);
        }
}

// Here the corner mask serves directly as the variant index: mask 7 picks from list 7, which holds
// the elements named 8. One walk over the tiles fills all three arrays.
void MapLayerRenderData::BuildCornerQuads(std::vector<MapVertex>& opaque, std::vector<MapVertex>& masked,
                                          std::vector<MapVertex>& alpha, const TileGrid& grid, float ox, float oz,
                                          int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                                          const TilePriorities* priorities) const
{
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
        {
            const uint8_t mask = grid.GetCornerMask(mTileType, x, y, priorities);
            // A mask of 0 means that the layer touches no corner of this quad.
            if (mask == 0)
                continue;
            const MapLayerElement* element = PickElement(mask, grid.GetTile(x, y)->mFlags);
            if (element == nullptr)
                continue;
            // Half a tile on, u along X and v along Z.
            const zarn::Vector2 uv[4] = {{element->mUV1.x, element->mUV1.y},
                                         {element->mUV2.x, element->mUV1.y},
                                         {element->mUV2.x, element->mUV2.y},
                                         {element->mUV1.x, element->mUV2.y}};
            // The quad reaches from the middle of tile (x, y) to the middle of tile (x + 1, y +
            // 1), so its four corners fall in four different tiles.
            const float qx = ox + kTile * float(x) + kTile * 0.5f;
            const float qz = oz + kTile * float(y) + kTile * 0.5f;
            // Only mask 15, with all four corner bits set, covers the whole quad and may go to the
            // opaque arrays; any other mask has an edge to blend.
            PutQuad(mask != 15 ? alpha : element->mMaskOpaque ? opaque : masked, qx, qz, qx + kTile, qz + kTile, uv,
                    0.0f);
        }
}

// Fills the two arrays and the box without touching the renderer or mChunks. The opaque array is
// ordered with the mask-opaque quads first, so that one buffer can be drawn as two ranges.
void MapLayerRenderData::BuildChunkVertices(const TileGrid& grid, const TilePriorities* priorities, int32_t cx,
                                            int32_t cz, std::vector<MapVertex>& vertices,
                                            std::vector<MapVertex>& alphaVertices, zarn::AABB& bounds,
                                            uint32_t* maskOpaqueVertices) const
{
    // At most one quad a tile in each array: reserved once, the vectors are reused chunk after chunk.
    vertices.clear();
    alphaVertices.clear();
    vertices.reserve(kChunkVertices);
    alphaVertices.reserve(kChunkVertices);
    // Centres the grid on the origin and then moves it by a fixed 2 units along both axes. The box
    // below starts from the same ox and oz, which keeps it around the quads.
    const float ox = float(grid.GetWidth()) * -0.5f * kTile - 2.0f;
    const float oz = float(grid.GetHeight()) * -0.5f * kTile - 2.0f;
    const int32_t x0 = kChunkTiles * cx;
    const int32_t y0 = kChunkTiles * cz;
    // The last chunk of a row or column may be partial; clipping here is what lets the quad
    // builders fetch tiles unchecked.
    const int32_t x1 = std::min(x0 + kChunkTiles, grid.GetWidth());
    const int32_t y1 = std::min(y0 + kChunkTiles, grid.GetHeight());
    // The opaque quads whose mask is not opaque follow the others.
    std::vector<MapVertex> masked;
    if (mSampleStyle == SampleStyle_Blob)
    {
        const int32_t layerPriority = PriorityOf(mTileType, priorities);
        BuildBlobQuads(vertices, &masked, grid, ox, oz, x0, x1, y0, y1, layerPriority, priorities, false);
        BuildBlobQuads(alphaVertices, nullptr, grid, ox, oz, x0, x1, y0, y1, layerPriority, priorities, true);
    }
    else if (mSampleStyle == SampleStyle_Corner)
    {
        BuildCornerQuads(vertices, masked, alphaVertices, grid, ox, oz, x0, x1, y0, y1, priorities);
    }
    // Has to be read before the masked quads are appended. It counts vertices, not quads: 10
    // mask-opaque quads and 4 others give 60 out of 84.
    if (maskOpaqueVertices != nullptr)
        *maskOpaqueVertices = uint32_t(vertices.size());
    vertices.insert(vertices.end(), masked.begin(), masked.end());
    // The box spans a whole chunk, also one cut short by the grid's edge.
    const float shift = mSampleStyle == SampleStyle_Corner ? kTile * 0.5f : 0.0f;
    // Corner quads sit half a tile further on, so their box moves with them. The quads lie at
    // height 0, and the box reaches one unit above and below.
    bounds.min = {ox + kTile * float(x0) + shift, -1.0f, oz + kTile * float(y0) + shift};
    bounds.max = {ox + kTile * float(x0 + kChunkTiles) + shift, 1.0f, oz + kTile * float(y0 + kChunkTiles) + shift};
}

void MapLayerRenderData::BuildChunk(Renderer* renderer, ResourceHandle layout, const TileGrid& grid,
                                    const TilePriorities* priorities, int32_t cx, int32_t cz,
                                    std::vector<MapVertex>& vertices, std::vector<MapVertex>& alphaVertices,
                                    const char* name, const char* alphaName)
{
    MapChunk chunk;
    BuildChunkVertices(grid, priorities, cx, cz, vertices, alphaVertices, chunk.mBounds,
                       &chunk.mMaskOpaqueVertexCount);
    chunk.mVertexCount = uint32_t(vertices.size());
    // An empty chunk is not stored, and an older entry under its key is not removed either.
    // Callers therefore clear or erase the old chunk first.
    if (vertices.empty() && alphaVertices.empty())
        return;
    const int32_t chunksAcross = (grid.GetWidth() + kChunkTiles - 1) / kChunkTiles;
    // Row by row: with 4 chunks across, chunk (1, 2) gets key 9. RebuildAt computes the same key
    // to find the chunk, so the two formulas must stay alike.
    chunk.mKey = cx + cz * chunksAcross;
    // Without a renderer the chunk is still stored with its counts and box, but no buffers are
    // created.
    if (renderer != nullptr)
    {
        if (!vertices.empty())
        {
            chunk.mVertexBuffer = renderer->CreateVertexBuffer(9, uint32_t(vertices.size()), sizeof(MapVertex),
                                                               vertices.data(), name, layout);
            ZARN_ASSERT(chunk.mVertexBuffer != INVALID_RESOURCE_HANDLE);
        }
        if (!alphaVertices.empty())
        {
            chunk.mAlphaVertexBuffer = renderer->CreateVertexBuffer(
                9, uint32_t(alphaVertices.size()), sizeof(MapVertex), alphaVertices.data(), alphaName, layout);
            ZARN_ASSERT(chunk.mAlphaVertexBuffer != INVALID_RESOURCE_HANDLE);
        }
    }
    auto found = mChunks.find(chunk.mKey);
    if (found != mChunks.end())
    {
        // The old handles must be released before the entry is overwritten, since the entry is
        // where they are kept.
        ReleaseChunk(renderer, found->second);
        found->second = chunk;
    }
    else
        mChunks.emplace(chunk.mKey, chunk);
}

void MapLayerRenderData::Build(Renderer* renderer, ResourceHandle layout, const TileGrid& grid,
                               const TilePriorities* priorities)
{
    // Keys depend on the grid's width, so chunks left from a grid of another size would sit under
    // the wrong keys.
    ClearChunks(renderer);
    std::vector<MapVertex> vertices;
    std::vector<MapVertex> alphaVertices;
    // Rounded up, so that leftover tiles at the far edges get a chunk of their own.
    const int32_t chunksAcross = (grid.GetWidth() + kChunkTiles - 1) / kChunkTiles;
    const int32_t chunksDown = (grid.GetHeight() + kChunkTiles - 1) / kChunkTiles;
    for (int32_t cz = 0; cz < chunksDown; ++cz)
        for (int32_t cx = 0; cx < chunksAcross; ++cx)
            BuildChunk(renderer, layout, grid, priorities, cx, cz, vertices, alphaVertices, "MapLayerRenderDataVB2",
                       "MapLayerRenderDataAlphaVB2");
}

// A tile also shapes the transitions of its neighbours, so a change on a chunk's border rebuilds
// the chunks across that border too, up to the diagonal one at a corner. A position outside the
// grid does nothing.
void MapLayerRenderData::RebuildAt(Renderer* renderer, ResourceHandle layout, int32_t x, int32_t y,
                                   const TileGrid& grid, const TilePriorities* priorities)
{
    if (!grid.IsInside(x, y))
        return;
    // True when the tile is on that border and the grid goes on beyond it. If chunks were 8 tiles
    // wide, x = 7 would set right and x = 8 would set left.
    const bool up = y >= 1 && y % kChunkTiles == 0;
    const bool right = x < grid.GetWidth() - 1 && x % kChunkTiles == kChunkTiles - 1;
    const bool down = y < grid.GetHeight() - 1 && y % kChunkTiles == kChunkTiles - 1;
    const bool left = x >= 1 && x % kChunkTiles == 0;
    struct Position
    {
        bool wanted;
        int32_t x, y;
    };
    // The wanted positions fall in different chunks, so no chunk is built twice. Unwanted ones may
    // lie outside the grid and are skipped before use.
    const Position positions[] = {
        {true, x, y},
        {up, x, y - 1},
        {right, x + 1, y},
        {down, x, y + 1},
        {left, x - 1, y},
        {right && up, x + 1, y - 1},
        {right && down, x + 1, y + 1},
        {left && down, x - 1, y + 1},
        {left && up, x - 1, y - 1},
    };
    std::vector<MapVertex> vertices;
    std::vector<MapVertex> alphaVertices;
    const int32_t chunksAcross = (grid.GetWidth() + kChunkTiles - 1) / kChunkTiles;
    for (const Position& p : positions)
    {
        if (!p.wanted)
            continue;
        const int32_t cx = p.x / kChunkTiles;
        const int32_t cz = p.y / kChunkTiles;
        auto found = mChunks.find(cx + cz * chunksAcross);
        if (found != mChunks.end())
        {
            // Erased rather than left to BuildChunk, which stores nothing when the chunk has
            // become empty and would leave the old quads in place.
            ReleaseChunk(renderer, found->second);
            mChunks.erase(found);
        }
        BuildChunk(renderer, layout, grid, priorities, cx, cz, vertices, alphaVertices, "MapLayerRenderDataVB",
                   "MapLayerRenderDataAlphaVB");
    }
}

// Both handles end up invalid whether or not a buffer manager is at hand, so a second call on the
// same chunk releases nothing again.
void MapLayerRenderData::ReleaseChunk(Renderer* renderer, MapChunk& chunk)
{
    VertexBufferManager* buffers = renderer != nullptr ? renderer->GetVertexBufferManager() : nullptr;
    for (ResourceHandle* handle : {&chunk.mVertexBuffer, &chunk.mAlphaVertexBuffer})
    {
        if (*handle != INVALID_RESOURCE_HANDLE && buffers != nullptr)
            buffers->Release(*handle);
        *handle = INVALID_RESOURCE_HANDLE;
    }
}

void MapLayerRenderData::ClearChunks(Renderer* renderer)
{
    // Released before the map is cleared, because the entries are the only record of the handles
    // here.
    for (auto& [key, chunk] : mChunks)
        ReleaseChunk(renderer, chunk);
    mChunks.clear();
}
