#include "game/render/scene_graph_node.h"

#include "game/render/partitioned_scene_graph_node.h"
#include "mathlib/vector4.h"
#include "util/logger.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>

namespace
{

EntityDumpFunction sEntityDump = nullptr;

// Pixel values are kept in 16 bits; a rectangle far off screen must not overflow the conversion.
int16_t ToPixel(float value)
{
    if (std::isnan(value))
        return 0;
    const float clamped = std::clamp(value, -32768.0f, 32767.0f);
    return int16_t(clamped);
}

} // namespace

void SetEntityDumpFunction(EntityDumpFunction function)
{
    sEntityDump = function;
}

SceneRenderView::SceneRenderView(const zarn::Matrix4& projection, const zarn::Matrix4& view)
    : mProjection(projection), mView(view)
{
    zarn::Matrix4::Multiply(mViewProjection, projection, view);
    mFrustum = zarn::Frustum(mViewProjection);
}

SceneGraphNode::SceneGraphNode() = default;

SceneGraphNode::SceneGraphNode(cGame* owner, const HashedString& name) : mOwner(owner), mName(name) {}

SceneGraphNode::~SceneGraphNode()
{
    for (SceneGraphNode* child = mFirstChild; child != nullptr;)
    {
        SceneGraphNode* next = child->mNextSibling;
        child->mParent = nullptr;
        child->mPrevSibling = nullptr;
        child->mNextSibling = nullptr;
        child = next;
    }
    mFirstChild = nullptr;
    mLastChild = nullptr;
    mChildCount = 0;
    if (mParent != nullptr)
        mParent->RemoveChild(this);
}

void SceneGraphNode::Render(GameRenderer*, const zarn::Matrix4&, const SceneRenderView&, const SceneScissorRect*,
                            uint8_t, int32_t, bool)
{
}

std::vector<SceneGraphNode*> SceneGraphNode::GetChildren() const
{
    std::vector<SceneGraphNode*> children;
    children.reserve(mChildCount);
    for (SceneGraphNode* child = mFirstChild; child != nullptr; child = child->mNextSibling)
        children.push_back(child);
    return children;
}

void SceneGraphNode::LinkChild(SceneGraphNode* child, SceneGraphNode* next)
{
    SceneGraphNode* previous = next != nullptr ? next->mPrevSibling : mLastChild;
    child->mPrevSibling = previous;
    child->mNextSibling = next;
    (previous != nullptr ? previous->mNextSibling : mFirstChild) = child;
    (next != nullptr ? next->mPrevSibling : mLastChild) = child;
    child->mParent = this;
    ++mChildCount;
}

void SceneGraphNode::UnlinkChild(SceneGraphNode* child)
{
    (child->mPrevSibling != nullptr ? child->mPrevSibling->mNextSibling : mFirstChild) = child->mNextSibling;
    (child->mNextSibling != nullptr ? child->mNextSibling->mPrevSibling : mLastChild) = child->mPrevSibling;
    child->mPrevSibling = nullptr;
    child->mNextSibling = nullptr;
    child->mParent = nullptr;
    --mChildCount;
}

bool SceneGraphNode::AddChild(SceneGraphNode* child, int32_t index)
{
    if (child == nullptr)
        return false;
    // A node under itself would make every walk of the graph endless.
    for (const SceneGraphNode* ancestor = this; ancestor != nullptr; ancestor = ancestor->mParent)
        if (ancestor == child)
            return false;
    if (child->mParent != nullptr)
        child->mParent->RemoveChild(child);
    // A child that its parent would not let go (a parent whose removal refuses it) stays where it is.
    if (child->mParent != nullptr)
        return false;
    SceneGraphNode* next = nullptr;
    if (index >= 0 && uint32_t(index) < mChildCount)
    {
        // The child that stands at index now, reached from the nearer end.
        if (uint32_t(index) <= mChildCount / 2)
        {
            next = mFirstChild;
            for (int32_t i = 0; i < index; ++i)
                next = next->mNextSibling;
        }
        else
        {
            next = mLastChild;
            for (uint32_t i = mChildCount - 1; i > uint32_t(index); --i)
                next = next->mPrevSibling;
        }
    }
    LinkChild(child, next);
    InvalidateBounds();
    return true;
}

bool SceneGraphNode::RemoveChild(SceneGraphNode* child)
{
    if (child == nullptr || child->mParent != this)
        return false;
    UnlinkChild(child);
    InvalidateBounds();
    return true;
}

zarn::AABB SceneGraphNode::ComputeBounds(const zarn::Matrix4& world, const zarn::Matrix4&) const
{
    const zarn::Vector3 at{world[3], world[7], world[11]};
    return zarn::AABB{at, at};
}

void SceneGraphNode::MoveToBack()
{
    if (mParent != nullptr)
    {
        SceneGraphNode* parent = mParent;
        if (parent->RemoveChild(this))
            parent->AddChild(this, 0);
    }
}

void SceneGraphNode::MoveToFront()
{
    if (mParent != nullptr)
    {
        SceneGraphNode* parent = mParent;
        if (parent->RemoveChild(this))
            parent->AddChild(this, -1);
    }
}

void SceneGraphNode::DumpEntityInfo()
{
    LogPrintf(LogLevel_Error, LogChannel_General, "*** START DUMP ENTITY INFO ***");
    if (sEntityDump != nullptr && mOwner != nullptr)
        sEntityDump(mOwner, this);
    LogPrintf(LogLevel_Error, LogChannel_General, "*** END DUMP ENTITY INFO ***");
}

void SceneGraphNode::SetTransform(const zarn::Matrix4& local)
{
    if (zarn::Matrix4::HasNaN(local))
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "SetTransform contains NAN! ");
        DumpEntityInfo();
    }
    mLocalTransform = local;
    InvalidateBounds();
}

void SceneGraphNode::SetTranslation(float x, float y, float z)
{
    mLocalTransform[3] = x;
    mLocalTransform[7] = y;
    mLocalTransform[11] = z;
    if (x != x || y != y || z != z) [[unlikely]]
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "SetTransform contains NAN! ");
        DumpEntityInfo();
    }
    InvalidateBounds();
}

zarn::Matrix4 SceneGraphNode::GetWorldTransform() const
{
    if (IsPlacedInWorldSpace())
        return mLocalTransform;
    zarn::Matrix4 world;
    zarn::Matrix4::Multiply(world, mParent->GetWorldTransform(), mLocalTransform);
    return world;
}

bool SceneGraphNode::IsHiddenInHierarchy() const
{
    for (const SceneGraphNode* node = this; node != nullptr; node = node->mParent)
        if (node->mHidden)
            return true;
    return false;
}

void SceneGraphNode::InvalidateBounds()
{
    if (mBoundsDirty)
        return;
    // The usual change, a world root's child moved while the root's own bounds are dirty already (nothing asks
    // for them between collections): the queue's push is the last step, so the call saves nothing for after it.
    if (mPartitionCell != nullptr && mParent != nullptr && mParent->mBoundsDirty)
    {
        mBoundsDirty = true;
        return static_cast<PartitionedSceneGraphNode*>(mParent)->QueueReinsert(this);
    }
    InvalidateBoundsUpwards();
}

void SceneGraphNode::InvalidateBoundsUpwards()
{
    for (SceneGraphNode* node = this; node != nullptr && !node->mBoundsDirty; node = node->mParent)
    {
        node->mBoundsDirty = true;
        if (node->mParent == nullptr)
            break;
        // Only the world root places its children in cells.
        if (node->mPartitionCell != nullptr)
            static_cast<PartitionedSceneGraphNode*>(node->mParent)->QueueReinsert(node);
    }
}

void SceneGraphNode::LearnBoundsKind()
{
    // Only the class itself is known to keep the point box: a derived one may answer with its own at any time.
    mBoundsKind = typeid(*this) == typeid(SceneGraphNode) ? BoundsKind::Point : BoundsKind::Own;
}

void SceneGraphNode::UpdateBounds(const zarn::Matrix4& view)
{
    // A node placed in world space (the world root's children, which move most) is its own world: taken as it
    // stands, without the copy GetWorldTransform makes.
    if (IsPlacedInWorldSpace())
        UpdateBoundsAt(mLocalTransform, view);
    else
        UpdateBoundsAt(GetWorldTransform(), view);
}

void SceneGraphNode::UpdateBoundsAt(const zarn::Matrix4& world, const zarn::Matrix4& view)
{
    // Most nodes are entities' own nodes, whose box is the point of their translation: taken here rather than
    // through a call that returns it through memory.
    if (HasPointBounds())
    {
        const zarn::Vector3 at{world[3], world[7], world[11]};
        mWorldBounds = zarn::AABB{at, at};
    }
    else
        mWorldBounds = ComputeBounds(world, view);
    // Each child's world is this one's times its own, the product GetWorldTransform would make again from the
    // root down for each.
    for (SceneGraphNode* child = mFirstChild; child != nullptr; child = child->mNextSibling)
    {
        if (child->IsPlacedInWorldSpace())
            child->UpdateBoundsAt(child->mLocalTransform, view);
        else
        {
            zarn::Matrix4 childWorld;
            zarn::Matrix4::Multiply(childWorld, world, child->mLocalTransform);
            child->UpdateBoundsAt(childWorld, view);
        }
        const zarn::AABB& box = child->mWorldBounds;
        mWorldBounds.min = {std::min(mWorldBounds.min.x, box.min.x), std::min(mWorldBounds.min.y, box.min.y),
                            std::min(mWorldBounds.min.z, box.min.z)};
        mWorldBounds.max = {std::max(mWorldBounds.max.x, box.max.x), std::max(mWorldBounds.max.y, box.max.y),
                            std::max(mWorldBounds.max.z, box.max.z)};
    }
    mBoundsDirty = false;
}

void SceneGraphNode::SetPartitionCell(QuadtreeCell* cell)
{
    mPartitionCell = cell;
    if (cell != nullptr && mBoundsDirty && mParent != nullptr)
        static_cast<PartitionedSceneGraphNode*>(mParent)->QueueReinsert(this);
}

uint32_t SceneGraphNode::ComputeSortDepth(const zarn::Matrix4& world, const zarn::Matrix4& view)
{
    const zarn::Vector3 p{world[3], world[7], world[11]};
    const zarn::Matrix4& v = view;
    const float numerator = v[9] == 1.0f ? v[11] - p.z : v[8] * p.x + v[9] * p.y + v[10] * p.z + v[11];
    const float denominator = v[12] * p.x + v[13] * p.y + v[14] * p.z + v[15];
    // A view keeps w at 1, and x / 1 is x for every x: the division is left for the views that need it.
    float z = denominator == 1.0f ? numerator : numerator / denominator;
    // Written so that a NaN takes the reporting path too.
    if (!(z >= kSortNear && z <= kSortFar))
        z = ReportDepthOutOfRange(z, view);
    // The quotient by the range, taken in double through its reciprocal and rounded once to float, is the
    // correctly rounded float quotient for every depth in the range (the product's error is far below the
    // distance of any such quotient from a float rounding boundary), at the cost of a multiply.
    static constexpr double kInverseRange = 1.0 / (double(kSortNear) - double(kSortFar));
    const float d = std::clamp(float(double(z - kSortFar) * kInverseRange), 0.0f, 1.0f);
    return uint32_t(d * 16777215.0f);
}

float SceneGraphNode::ReportDepthOutOfRange(float z, const zarn::Matrix4& view)
{
    if (std::isnan(z))
    {
        LogPrintf(LogLevel_Warning, LogChannel_General, "transformed z-value is nan.  Dumping info...");
        LogPrintf(LogLevel_Error, LogChannel_General, "   %s contains nan.",
                  zarn::Matrix4::HasNaN(view) ? "Camera View" : "World Position");
        DumpEntityInfo();
        // Drawn in the middle of the range, so that it neither hides nor covers everything else.
        z = 0.0f;
    }
    const float clamped = std::clamp(z, kSortNear, kSortFar);
    if (clamped != z)
        LogPrintf(LogLevel_Warning, LogChannel_General,
                  "z-value %.2f is outside of quantizable range...clamping it to %.2f", double(z), double(clamped));
    return clamped;
}

uint64_t SceneGraphNode::ComputeSortKey(const zarn::Matrix4& world, const zarn::Matrix4& view)
{
    return ComputeSortKey(world, view, IsTransparent());
}

uint64_t SceneGraphNode::ComputeSortKey(const zarn::Matrix4& world, const zarn::Matrix4& view, bool transparent)
{
    uint32_t depth = ComputeSortDepth(world, view);
    if (transparent)
        depth = 0xFFFFFFu - depth;
    const uint64_t layer = uint64_t((int32_t(int8_t(GetLayer())) + 7) & 15);
    return (uint64_t(mRenderStage & 7) << 60) | (uint64_t(transparent ? 1 : 0) << 59) |
           (uint64_t((int32_t(GetPassBias()) + 3) & 7) << 56) | (uint64_t(depth & 0xFFFFFFu) << 32) | (layer << 16) |
           uint64_t(mSortOrder);
}

SceneScissorRect SceneGraphNode::ComputeScissor(const zarn::Matrix4& projection, const zarn::Matrix4& viewMatrix,
                                                float viewportWidth, float viewportHeight,
                                                const SceneScissorRect* parent) const
{
    zarn::Matrix4 world = mLocalTransform;
    if (mParent != nullptr && mPartitionCell == nullptr && mInheritTransform)
        zarn::Matrix4::Multiply(world, mParent->GetWorldTransform(), mLocalTransform);
    zarn::Matrix4 viewProjection;
    zarn::Matrix4::Multiply(viewProjection, projection, viewMatrix);
    zarn::Matrix4 m;
    zarn::Matrix4::Multiply(m, viewProjection, world);
    const SceneScissorRect& r = mScissorRect;
    const zarn::Vector4 c1 = zarn::TransformVector4(m, {float(r.x), float(r.y), 0.0f, 1.0f});
    const zarn::Vector4 c2 = zarn::TransformVector4(m, {float(r.x) + float(r.w), float(r.y) + float(r.h), 0.0f, 1.0f});
    const float left = std::min(c1.x, c2.x);
    const float right = std::max(c1.x, c2.x);
    const float bottom = std::min(-c1.y, -c2.y);
    const float top = std::max(-c1.y, -c2.y);
    int32_t x = ToPixel((left * 0.5f + 0.5f) * viewportWidth);
    int32_t w = ToPixel((right - left) * 0.5f * viewportWidth);
    int32_t y = ToPixel((bottom * 0.5f + 0.5f) * viewportHeight);
    int32_t h = ToPixel((top - bottom) * 0.5f * viewportHeight);
    if (x < 0)
    {
        w += x;
        x = 0;
    }
    if (y < 0)
    {
        h += y;
        y = 0;
    }
    if (parent != nullptr)
    {
        const int32_t ix = std::max(x, int32_t(parent->x));
        const int32_t iy = std::max(y, int32_t(parent->y));
        w = std::min(x + w, int32_t(parent->x) + int32_t(parent->w)) - ix;
        h = std::min(y + h, int32_t(parent->y) + int32_t(parent->h)) - iy;
        x = ix;
        y = iy;
    }
    auto narrow = [](int32_t value) { return int16_t(std::clamp(value, -32768, 32767)); };
    return SceneScissorRect{narrow(x), narrow(y), narrow(w), narrow(h)};
}

const zarn::Matrix4& SceneGraphNode::IdentityParentWorld()
{
    static const zarn::Matrix4 identity;
    return identity;
}

void SceneGraphNode::CollectRenderItems(const SceneRenderView& view, const zarn::Matrix4& parentWorld,
                                        std::vector<SceneRenderItem>& items, const zarn::Matrix4& projection,
                                        const zarn::Matrix4& viewMatrix, float viewportWidth, float viewportHeight,
                                        uint64_t inheritedKey, const SceneScissorRect* parentScissor,
                                        int32_t stencilWriteMode, bool stencilTest, uint8_t stencilRef,
                                        uint8_t* stencilCounter)
{
    const SceneCollection collection{view,          items,          projection,    viewMatrix,
                                     viewportWidth, viewportHeight, stencilCounter};
    CollectBase(collection, parentWorld, inheritedKey, parentScissor,
                SceneStencil{stencilWriteMode, stencilTest, stencilRef});
}

void SceneGraphNode::CollectBase(const SceneCollection& collection, const zarn::Matrix4& parentWorld,
                                 uint64_t inheritedKey, const SceneScissorRect* parentScissor, SceneStencil stencil)
{
    if (mHidden)
        return;
    SceneScissorRect ownScissor;
    const SceneScissorRect* scissor = parentScissor;
    if (mHasScissorRect)
    {
        ownScissor = ComputeScissor(collection.projection, collection.viewMatrix, collection.viewportWidth,
                                    collection.viewportHeight, parentScissor);
        scissor = &ownScissor;
    }
    uint8_t reference = stencil.ref;
    if (mStencilContext && collection.stencilCounter != nullptr)
    {
        reference = *collection.stencilCounter;
        // 0 is what the stencil is cleared to: a context given it would match every untouched pixel.
        if (++*collection.stencilCounter == 0)
            *collection.stencilCounter = 1;
    }
    // Read in place when no product is needed: a copy read back at once can wait on its own stores.
    zarn::Matrix4 product;
    const zarn::Matrix4* worldMatrix = &mLocalTransform;
    if (mInheritTransform && &parentWorld != &IdentityParentWorld())
    {
        zarn::Matrix4::Multiply(product, parentWorld, mLocalTransform);
        worldMatrix = &product;
    }
    const zarn::Matrix4& world = *worldMatrix;
    uint64_t key = inheritedKey;
    // Asked once: the key needs the answer too.
    const bool transparent = IsTransparent();
    if (transparent || IsOpaque())
    {
        key = inheritedKey != SceneRenderItem::kNoInheritedKey
                  ? (inheritedKey & ~uint64_t(0xFFFF)) | mSortOrder
                  : ComputeSortKey(world, collection.view.mView, transparent);
        // Made whole in place: a default-made item would first be cleared and given an identity matrix, only to
        // have every field written again.
        collection.items.push_back(SceneRenderItem{key, world, this, scissor != nullptr ? *scissor : SceneScissorRect{},
                                                   stencil.writeMode, uint8_t(stencil.test ? 1 : 0), reference,
                                                   GetDrawnPasses()});
    }
    const SceneStencil childStencil{int32_t(mStencilWriteMode), stencil.test || mStencilTest, reference};
    for (SceneGraphNode* child = mFirstChild; child != nullptr; child = child->mNextSibling)
        Collect(child, collection, world, key, scissor, childStencil);
}
