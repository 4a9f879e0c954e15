/*
 * Turns a size, two split lines per axis and a border scale into a grid of 16 vertices, and draws
 * it as one triangle strip. The size, split and scale setters only store values and mark the
 * geometry dirty; the mesh is made at the next Render or on a direct call to rebuild.
 * GetTextureSize feeds GetBorders, which in turn feeds the size getters, the bounding box and
 * RebuildGeometry, so measuring and drawing follow the same arithmetic. The constructor and
 * destructor count the nodes that use one file-wide record of the vertex layout and index buffer.
 */
#include "game/render/nine_slice_node.h"

#include "game/render/atlas.h"
#include "game/render/atlas_manager.h"
#include "game/render/ui_render_asset_manager.h"
#include "gamelib/game_renderer.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/effect_manager.h"
#include "renderlib/renderer.h"
#include "renderlib/texture.h"
#include "renderlib/texture_manager.h"
#include "renderlib/vertex_description.h"

#include <algorithm>

namespace
{

// A triangle strip down the three columns of cells of the 4 x 4 vertex grid, joined by repeated indices.
constexpr uint16_t kIndices[NineSliceNode::kIndexCount] = {0, 1, 4, 5, 8, 9, 12, 13, 13, 1, 1, 2, 5, 6,
                                                            9, 10, 13, 14, 14, 2, 2, 3, 6, 7, 10, 11, 14, 15};

// One record for the whole process, made by the first node and given back by the last.
struct NineSliceSharedResources
{
    // Kept so that the last release goes to the managers of the renderer that made the handles.
    Renderer* mRenderer = nullptr;
    ResourceHandle mVertexDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mIndexBuffer = INVALID_RESOURCE_HANDLE;
    int32_t mNodeCount = 0;
};

// Null exactly while no node holds the record; the static getters rely on that to answer with the
// invalid handle.
NineSliceSharedResources* sShared = nullptr;

void AcquireShared(Renderer* renderer)
{
    if (sShared != nullptr)
    {
        ++sShared->mNodeCount;
        return;
    }
    sShared = new NineSliceSharedResources;
    sShared->mRenderer = renderer;
    sShared->mNodeCount = 1;
    // The record exists and is counted even without a renderer; its two handles then stay invalid.
    if (renderer == nullptr)
        return;
    if (VertexDescriptionManager* descriptions = renderer->GetVertexDescriptionManager())
    {
        auto* description = new VertexDescription;
        // Order and types must match NineSliceVertex: 12 bytes of position, 8 of texture
        // coordinates and 4 of colour, 24 in all.
        description->AddAttribute(VertexAttribute_Position, VertexElement_Float, 3);
        description->AddAttribute(VertexAttribute_TexCoord0, VertexElement_Float, 2);
        description->AddAttribute(VertexAttribute_Color0, VertexElement_Uint8Normalized, 4);
        sShared->mVertexDescription =
            descriptions->AddByName(description, NineSliceNode::kSharedVertexDescriptionName);
    }
    sShared->mIndexBuffer = renderer->CreateIndexBuffer(0, NineSliceNode::kIndexCount, sizeof(uint16_t), kIndices,
                                                        NineSliceNode::kSharedIndexBufferName);
}

void ReleaseShared()
{
    // The count drops only when a record exists, and everything below runs just for the node that
    // brings it to zero.
    if (sShared == nullptr || --sShared->mNodeCount > 0)
        return;
    if (Renderer* renderer = sShared->mRenderer)
    {
        if (IndexBufferManager* indices = renderer->GetIndexBufferManager())
            indices->Release(sShared->mIndexBuffer);
        if (VertexDescriptionManager* descriptions = renderer->GetVertexDescriptionManager())
            descriptions->Release(sShared->mVertexDescription);
    }
    delete sShared;
    sShared = nullptr;
}

} // namespace

NineSliceNode::NineSliceNode(cGame* owner, const HashedString& name, Renderer* renderer, AtlasManager* atlases)
    : AtlasRegionNode(owner, name, renderer, atlases, "NineSlice")
{
    AcquireShared(renderer);
    Reset();
}

NineSliceNode::~NineSliceNode()
{
    ReleaseShared();
    ReleaseVertexBuffer(mVertexBuffer);
}

ResourceHandle NineSliceNode::GetSharedVertexDescription()
{
    return sShared != nullptr ? sShared->mVertexDescription : INVALID_RESOURCE_HANDLE;
}

ResourceHandle NineSliceNode::GetSharedIndexBuffer()
{
    return sShared != nullptr ? sShared->mIndexBuffer : INVALID_RESOURCE_HANDLE;
}

void NineSliceNode::Reset()
{
    mWidth = 100.0f;
    mHeight = 100.0f;
    mInteriorUMax = 0.66f;
    mInteriorVMax = 0.66f;
    mInteriorUMin = 0.33f;
    mInteriorVMin = 0.33f;
    mOuterSize = false;
    mGeometryDirty = true;
    ClearAtlas();
    mEffect = INVALID_RESOURCE_HANDLE;
    ReleaseVertexBuffer(mVertexBuffer);
}

int32_t NineSliceNode::SetEffect(const char* name)
{
    EffectManager* effects = mRenderer != nullptr ? mRenderer->GetEffectManager() : nullptr;
    mEffect = effects != nullptr && name != nullptr ? effects->FindHandle(name) : INVALID_RESOURCE_HANDLE;
    return mEffect == INVALID_RESOURCE_HANDLE ? 1 : 0;
}

void NineSliceNode::SetInnerSize(float width, float height)
{
    // What these two numbers measure depends on mOuterSize, so size and flag are set together here
    // and in SetSize.
    mWidth = width;
    mHeight = height;
    mOuterSize = false;
    mGeometryDirty = true;
}

void NineSliceNode::SetSize(float width, float height)
{
    mWidth = width;
    mHeight = height;
    mOuterSize = true;
    mGeometryDirty = true;
}

void NineSliceNode::SetInteriorPercent(float x, float y)
{
    // The rest of the region is split evenly between both sides: x = 0.5 gives 0.25 here and 0.75
    // for the maximum.
    mInteriorUMin = (1.0f - x) / 2.0f;
    mInteriorVMin = (1.0f - y) / 2.0f;
    mInteriorUMax = 1.0f - mInteriorUMin;
    mInteriorVMax = 1.0f - mInteriorVMin;
    mGeometryDirty = true;
}

void NineSliceNode::SetInnerUVs(float uMin, float vMin, float uMax, float vMax)
{
    mInteriorUMin = uMin;
    mInteriorVMin = vMin;
    mInteriorUMax = uMax;
    mInteriorVMax = vMax;
    mGeometryDirty = true;
}

void NineSliceNode::GetInnerUVs(float uvs[4]) const
{
    uvs[0] = mInteriorUMin;
    uvs[1] = mInteriorVMin;
    uvs[2] = mInteriorUMax;
    uvs[3] = mInteriorVMax;
}

void NineSliceNode::SetBorderScale(float scale)
{
    mBorderScale = scale;
    mGeometryDirty = true;
}

void NineSliceNode::GetTextureSize(float& width, float& height)
{
    // Zeroed first, so both early returns leave a size of 0, from which GetBorders makes borders
    // of 0.
    width = 0.0f;
    height = 0.0f;
    Atlas* atlas = nullptr;
    const AtlasRegion* region = FindRegion(&atlas);
    if (region == nullptr)
        return;
    TextureManager* textures = GetTextureManager();
    const Texture* texture = textures != nullptr ? textures->GetTexture(GetAtlasTexture(atlas)) : nullptr;
    if (texture == nullptr)
        return;
    width = (region->mUVParams[2] - region->mUVParams[0]) * float(texture->GetWidth());
    // The v difference is taken the other way round from u, since the region's second value is
    // expected to be the larger: 0.75 and 0.5 on a texture 256 pixels high give 64.
    height = (region->mUVParams[1] - region->mUVParams[3]) * float(texture->GetHeight());
}

// Each border is the share of the region outside its split line, in texture pixels, times the
// border scale. With the default splits, a region 100 pixels wide and a scale of 1, left is 33 and
// right is 34; a scale of 2 doubles both.
void NineSliceNode::GetBorders(float& left, float& right, float& top, float& bottom)
{
    float width = 0.0f;
    float height = 0.0f;
    GetTextureSize(width, height);
    left = mInteriorUMin * width * mBorderScale;
    right = (1.0f - mInteriorUMax) * width * mBorderScale;
    top = mInteriorVMin * height * mBorderScale;
    bottom = (1.0f - mInteriorVMax) * height * mBorderScale;
}

void NineSliceNode::GetInnerSize(float& width, float& height)
{
    if (!mOuterSize)
    {
        width = mWidth;
        height = mHeight;
        return;
    }
    float left, right, top, bottom;
    GetBorders(left, right, top, bottom);
    // An outer width of 200 with borders of 33 and 34 leaves 133. At 50 the middle is held at 0
    // instead of turning negative, and GetOuterSize then reports 67, more than was asked for.
    width = std::max(0.0f, mWidth - left - right);
    height = std::max(0.0f, mHeight - top - bottom);
}

void NineSliceNode::GetOuterSize(float& width, float& height)
{
    float left, right, top, bottom;
    GetBorders(left, right, top, bottom);
    // Has to come before the additions, because it overwrites both outputs with the middle cell's
    // size.
    GetInnerSize(width, height);
    width += left + right;
    height += top + bottom;
}

void NineSliceNode::GetBoundingBox(float box[4])
{
    float left, right, top, bottom;
    GetBorders(left, right, top, bottom);
    float width, height;
    GetInnerSize(width, height);
    // The middle cell is centred on the origin, not the whole grid, so unequal borders shift the
    // box: a middle of 100 with borders 33 and 34 spans -83 to 84.
    box[0] = -width / 2.0f - left;
    box[1] = -height / 2.0f - bottom;
    box[2] = width / 2.0f + right;
    box[3] = height / 2.0f + top;
}

void NineSliceNode::RebuildGeometryIfDirty()
{
    if (mGeometryDirty)
        RebuildGeometry();
}

void NineSliceNode::RebuildGeometry()
{
    float left, right, top, bottom;
    GetBorders(left, right, top, bottom);
    float width, height;
    GetInnerSize(width, height);
    float uv[4];
    GetRegionUVs(uv);
    const float u1 = uv[0];
    const float v1 = uv[1];
    const float u2 = uv[2];
    const float v2 = uv[3];

    // Entry i of xs pairs with entry i of us, and likewise ys with vs, so each split line falls on
    // an edge of the middle cell.
    const float xs[4] = {-width / 2.0f - left, -width / 2.0f, width / 2.0f, width / 2.0f + right};
    const float us[4] = {u1, u1 + (u2 - u1) * mInteriorUMin, u1 + (u2 - u1) * mInteriorUMax, u2};
    // Rows run from the top down, so y decreases while v goes from v2 towards v1, the direction in
    // which mInteriorVMin counts.
    const float ys[4] = {height / 2.0f + top, height / 2.0f, -height / 2.0f, -height / 2.0f - bottom};
    const float vs[4] = {v2, v2 + (v1 - v2) * mInteriorVMin, v2 + (v1 - v2) * mInteriorVMax, v1};
    // The row * 4 + column numbering is the one kIndices is written for. The colour is opaque
    // white in every vertex.
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t column = 0; column < 4; ++column)
            mVertices[row * 4 + column] = {xs[column], ys[row], 0.0f, us[column], vs[row], 0xFFFFFFFFu};

    // The old buffer is given back before its handle is overwritten below. Without a renderer only
    // mVertices is refreshed.
    ReleaseVertexBuffer(mVertexBuffer);
    if (mRenderer != nullptr)
        mVertexBuffer = mRenderer->CreateVertexBuffer(0, kVertexCount, sizeof(NineSliceVertex), mVertices,
                                                      "NineSliceVB", GetSharedVertexDescription());
    mGeometryDirty = false;
}

void NineSliceNode::Render(GameRenderer* renderer, const zarn::Matrix4& world, const SceneRenderView&,
                           const SceneScissorRect*, uint8_t, int32_t, bool)
{
    if (renderer == nullptr)
        return;
    FlushBatchedDraws(renderer);
    // Must run before mVertexBuffer is copied into the draw, since a rebuild replaces that handle.
    RebuildGeometryIfDirty();
    const UIRenderAssetManager* assets = renderer->GetUIRenderAssetManager();
    MeshDraw draw;
    draw.mVertexBuffer = mVertexBuffer;
    draw.mIndexBuffer = GetSharedIndexBuffer();
    draw.mEffect = mEffect;
    draw.mGradientEffect = assets != nullptr ? assets->GetGradientEffect() : INVALID_RESOURCE_HANDLE;
    // kIndices is laid out as a strip with repeated indices joining its columns; another primitive
    // type would read it as different triangles.
    draw.mPrimitive = PrimitiveType_TriangleStrip;
    DrawMesh(renderer, world, draw);
}
