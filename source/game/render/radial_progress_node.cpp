/*
 * Draws an atlas region as a pie that fills clockwise from the middle of the rectangle's +y edge,
 * cut off at the rectangle's sides. The setters only store values and mark the geometry dirty;
 * Render rebuilds the vertex buffer when needed and then hands it to DrawMesh. The index buffer,
 * vertex description and effect handles sit in one record counted by the living nodes, so a node
 * must take its share before it reads any of them.
 */
#include "game/render/radial_progress_node.h"

#include "game/render/atlas_manager.h"
#include "gamelib/game_renderer.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/effect_manager.h"
#include "renderlib/renderer.h"
#include "renderlib/vertex_description.h"

#include <algorithm>
#include <cmath>

namespace
{

// A fan of five triangles around vertex 0; triangles past the last vertex built have no area.
constexpr uint16_t kIndices[RadialProgressNode::kIndexCount] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5, 0, 5, 6};
constexpr float kPi = 3.14159265358979323846f;

// One record for the whole process, made by the first node and given back by the last.
struct RadialProgressSharedResources
{
    // The first node's renderer. The last node's release goes through it, so it must outlive every
    // node.
    Renderer* mRenderer = nullptr;
    ResourceHandle mVertexDescription = INVALID_RESOURCE_HANDLE;
    ResourceHandle mIndexBuffer = INVALID_RESOURCE_HANDLE;
    ResourceHandle mPlainEffect = INVALID_RESOURCE_HANDLE;
    ResourceHandle mGradientEffect = INVALID_RESOURCE_HANDLE;
    int32_t mNodeCount = 0;
};

// Null while no node holds a share; the static getters then answer the invalid handle.
RadialProgressSharedResources* sShared = nullptr;

// Only the call that makes the record uses its renderer; later calls just add to the count.
void AcquireShared(Renderer* renderer)
{
    if (sShared != nullptr)
    {
        ++sShared->mNodeCount;
        return;
    }
    sShared = new RadialProgressSharedResources;
    sShared->mRenderer = renderer;
    sShared->mNodeCount = 1;
    // The record exists and is counted even without a renderer, so that each node's release has
    // something to count down; its handles stay invalid.
    if (renderer == nullptr)
        return;
    if (VertexDescriptionManager* descriptions = renderer->GetVertexDescriptionManager())
    {
        auto* description = new VertexDescription;
        // Two floats of position, then two of texture coordinates: the order in which
        // RebuildGeometry fills a vertex.
        description->AddAttribute(VertexAttribute_Position, VertexElement_Float, 2);
        description->AddAttribute(VertexAttribute_TexCoord0, VertexElement_Float, 2);
        sShared->mVertexDescription = descriptions->InsertNamed(description, "RadialProgressModelSharedVD");
    }
    sShared->mIndexBuffer = renderer->CreateIndexBuffer(0, RadialProgressNode::kIndexCount, sizeof(uint16_t), kIndices,
                                                        RadialProgressNode::kSharedIndexBufferName);
    if (EffectManager* effects = renderer->GetEffectManager())
    {
        sShared->mPlainEffect = effects->FindHandle(RadialProgressNode::kPlainEffectName);
        sShared->mGradientEffect = effects->FindHandle(RadialProgressNode::kGradientEffectName);
    }
}

void ReleaseShared()
{
    // With two nodes the first release takes the count to 1 and stops here; the second takes it to
    // 0 and goes on to free the record.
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

RadialProgressNode::RadialProgressNode(cGame* owner, const HashedString& name, Renderer* renderer,
                                       AtlasManager* atlases)
    : AtlasRegionNode(owner, name, renderer, atlases, "RadialProgressNode")
{
    // Comes before Reset, which reads the plain effect from the shared record.
    AcquireShared(renderer);
    Reset();
}

RadialProgressNode::~RadialProgressNode()
{
    ReleaseShared();
    ReleaseVertexBuffer(mVertexBuffer);
}

ResourceHandle RadialProgressNode::GetSharedVertexDescription()
{
    return sShared != nullptr ? sShared->mVertexDescription : INVALID_RESOURCE_HANDLE;
}

ResourceHandle RadialProgressNode::GetSharedIndexBuffer()
{
    return sShared != nullptr ? sShared->mIndexBuffer : INVALID_RESOURCE_HANDLE;
}

ResourceHandle RadialProgressNode::GetPlainEffect()
{
    return sShared != nullptr ? sShared->mPlainEffect : INVALID_RESOURCE_HANDLE;
}

ResourceHandle RadialProgressNode::GetGradientEffect()
{
    return sShared != nullptr ? sShared->mGradientEffect : INVALID_RESOURCE_HANDLE;
}

void RadialProgressNode::Reset()
{
    mWidth = 100.0f;
    mHeight = 10.0f;
    mGeometryDirty = true;
    ClearAtlas();
    mEffect = GetPlainEffect();
    ReleaseVertexBuffer(mVertexBuffer);
}

// A null name or a missing effect manager leaves the node with the invalid handle, not its former
// effect. The geometry stays valid, as no vertex depends on the effect.
ResourceHandle RadialProgressNode::SetEffect(const char* name)
{
    EffectManager* effects = mRenderer != nullptr ? mRenderer->GetEffectManager() : nullptr;
    mEffect = effects != nullptr && name != nullptr ? effects->FindHandle(name) : INVALID_RESOURCE_HANDLE;
    return mEffect;
}

void RadialProgressNode::SetProgress(float progress)
{
    // NaN counts as empty.
    mProgress = progress > 0.0f ? std::min(progress, 1.0f) : 0.0f;
    // However many setters run before the next rebuild, they cost one buffer.
    mGeometryDirty = true;
}

void RadialProgressNode::SetSize(float width, float height)
{
    mWidth = width;
    mHeight = height;
    mGeometryDirty = true;
}

void RadialProgressNode::GetSize(float& width, float& height) const
{
    width = mWidth;
    height = mHeight;
}

// Min x, min y, max x, max y around the origin, for the full rectangle whatever the progress: 100
// by 10 gives -50, -5, 50, 5.
void RadialProgressNode::GetBoundingBox(float box[4]) const
{
    box[0] = -mWidth / 2.0f;
    box[1] = -mHeight / 2.0f;
    box[2] = mWidth / 2.0f;
    box[3] = mHeight / 2.0f;
}

void RadialProgressNode::RebuildGeometryIfDirty()
{
    if (mGeometryDirty)
        RebuildGeometry();
}

void RadialProgressNode::RebuildGeometry()
{
    // Returning here leaves the dirty flag set, so a later call tries again once there is progress
    // and an atlas. The previous vertex buffer stays as it was.
    if (mProgress <= 0.0f || ResolveAtlas() == INVALID_RESOURCE_HANDLE)
        return;
    float uv[4];
    GetRegionUVs(uv);
    const float u1 = uv[0];
    const float v1 = uv[1];
    const float u2 = uv[2];
    const float v2 = uv[3];
    const float cu = (u1 + u2) / 2.0f;
    const float cv = (v1 + v2) / 2.0f;
    const float hw = mWidth / 2.0f;
    const float hh = mHeight / 2.0f;
    const float a = mProgress * 2.0f * kPi;

    RadialProgressVertex* v = mVertices;
    // Unused vertices must fall back onto the centre: mVertices keeps its values between rebuilds,
    // and leftovers of a larger progress would still be drawn by the fixed index list.
    for (int32_t i = 0; i < kVertexCount; ++i)
        v[i] = {0.0f, 0.0f, 0.0f, 0.0f};
    v[0] = {0.0f, 0.0f, cu, cv};
    v[1] = {0.0f, hh, cu, v2};
    // Clockwise: each corner the angle has passed, then the point on the edge it ends on.
    if (a <= kPi / 4.0f)
    {
        // The angle is measured on a square and then stretched to the rectangle, so corners are
        // reached at odd eighths of progress. Here t runs from 0 at the start to 1 at the first
        // corner: progress 0.1 gives tan 0.727, so x is about 36 for a width of 100.
        const float t = std::tan(a);
        v[2] = {hw * t, hh, cu + (u2 - cu) * t, v2};
    }
    else
    {
        v[2] = {hw, hh, u2, v2};
        if (a <= 3.0f * kPi / 4.0f)
        {
            // The cotangent falls from 1 to -1 down this side, so t runs from 0 to 1: progress
            // 0.25 gives t = 0.5 and y = 0.
            const float t = (1.0f - 1.0f / std::tan(a)) / 2.0f;
            v[3] = {hw, hh - 2.0f * hh * t, u2, v2 + (v1 - v2) * t};
        }
        else
        {
            v[3] = {hw, -hh, u2, v1};
            if (a <= 5.0f * kPi / 4.0f)
            {
                // The tangent rises from -1 to 1 along the -y edge: progress 0.5 gives t = 0.5 and
                // x = 0.
                const float t = (1.0f + std::tan(a)) / 2.0f;
                v[4] = {hw - 2.0f * hw * t, -hh, u2 + (u1 - u2) * t, v1};
            }
            else
            {
                v[4] = {-hw, -hh, u1, v1};
                if (a <= 7.0f * kPi / 4.0f)
                {
                    // The cotangent again falls from 1 to -1, now going up: progress 0.75 gives y
                    // = 0.
                    const float t = (1.0f - 1.0f / std::tan(a)) / 2.0f;
                    v[5] = {-hw, -hh + 2.0f * hh * t, u1, v1 + (v2 - v1) * t};
                }
                else
                {
                    v[5] = {-hw, hh, u1, v2};
                    // The tangent goes from -1 to 0, so full progress ends at the start point,
                    // closing the pie with all five triangles in use.
                    const float t = 1.0f + std::tan(a);
                    v[6] = {-hw + hw * t, hh, u1 + (cu - u1) * t, v2};
                }
            }
        }
    }

    // The old buffer goes first, since its handle is overwritten below.
    ReleaseVertexBuffer(mVertexBuffer);
    if (mRenderer != nullptr)
        mVertexBuffer = mRenderer->CreateVertexBuffer(0, kVertexCount, sizeof(RadialProgressVertex), mVertices,
                                                      "RadialProgressVB", GetSharedVertexDescription());
    mGeometryDirty = false;
}

void RadialProgressNode::Render(GameRenderer* renderer, const zarn::Matrix4& world, const SceneRenderView&,
                                const SceneScissorRect*, uint8_t, int32_t, bool)
{
    if (renderer == nullptr)
        return;
    FlushBatchedDraws(renderer);
    RebuildGeometryIfDirty();
    // Progress is tested here too: after a drop from 0.5 to 0 the rebuild returns early, and the
    // buffer still holds the half pie.
    if (mVertexBuffer == INVALID_RESOURCE_HANDLE || ResolveAtlas() == INVALID_RESOURCE_HANDLE || mProgress <= 0.0f)
        return;
    MeshDraw draw;
    draw.mVertexBuffer = mVertexBuffer;
    draw.mIndexBuffer = GetSharedIndexBuffer();
    draw.mEffect = mEffect;
    draw.mGradientEffect = GetGradientEffect();
    draw.mPrimitive = PrimitiveType_Triangles;
    draw.mBrightnessInParams = true;
    draw.mColorWriteOnAfter = true;
    DrawMesh(renderer, world, draw);
}
