#pragma once
// The node of the world and UI scene graphs: a local transform, a render stage, layer and sort order, stencil
// and scissor settings and the children it draws over. Once a frame the roots collect render items: each
// visible node that draws appends one item with its 64-bit sort key, world matrix and the stencil and scissor
// state it inherited; the frame sorts them by key and renders each node. Parents never own their children.

#include "game/render/quadtree_placement.h"
#include "game/render/stencil_write_mode.h"
#include "mathlib/aabb.h"
#include "mathlib/frustum.h"
#include "mathlib/matrix4.h"
#include "util/string_hash.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class cGame;
class GameRenderer;
class SceneGraphNode;
struct QuadtreeCell;

// A clip rectangle; in pixels on a render item, rows counted from the top of the viewport.
struct SceneScissorRect
{
    int16_t x = -1;
    int16_t y = -1;
    int16_t w = -1;
    int16_t h = -1;
    bool operator==(const SceneScissorRect&) const = default;
};

// What a pass is drawn through; nodes only read it.
struct SceneRenderView
{
    SceneRenderView() = default;
    SceneRenderView(const zarn::Matrix4& projection, const zarn::Matrix4& view);

    zarn::Matrix4 mProjection;
    zarn::Matrix4 mView;
    zarn::Matrix4 mViewProjection;
    zarn::Frustum mFrustum;
};

struct SceneRenderItem
{
    // Keys never set bit 63, so this marks "no key to inherit": a computed key may be 0 itself.
    static constexpr uint64_t kNoInheritedKey = 0x8000000000000000ull;

    uint64_t mKey = 0;
    zarn::Matrix4 mWorld;
    SceneGraphNode* mNode = nullptr;
    SceneScissorRect mScissor;
    int32_t mStencilWriteMode = 0;
    uint8_t mStencilTest = 0;
    uint8_t mStencilRef = 0;
    // The node's answer to GetDrawnPasses when it was collected.
    uint8_t mDrawnPasses = 0xFF;

    // Whether the node draws anything in passes of the type; types past the mask's bits are always asked.
    bool DrawsIn(int32_t passType) const
    {
        return passType < 0 || passType >= 8 || ((mDrawnPasses >> passType) & 1u) != 0;
    }
};

// The game logs the entities behind a node whose transform or depth is not a number; the scene graph sits below
// the game and reaches that dump through this function, which the game installs.
using EntityDumpFunction = void (*)(cGame* owner, SceneGraphNode* node);
void SetEntityDumpFunction(EntityDumpFunction function);

// What every node of one collection shares: gathered once at the root of the walk and handed on as one
// reference, where each node would otherwise take and pass on seven more arguments.
struct SceneCollection
{
    const SceneRenderView& view;
    std::vector<SceneRenderItem>& items;
    const zarn::Matrix4& projection;
    const zarn::Matrix4& viewMatrix;
    float viewportWidth;
    float viewportHeight;
    uint8_t* stencilCounter;
};

// The stencil settings a node hands on to its children, small enough to travel in one register.
struct SceneStencil
{
    int32_t writeMode = 0;
    bool test = false;
    uint8_t ref = 0;
};

class SceneGraphNode
{
public:
    static constexpr int32_t kUIRenderStage = 7;
    static constexpr int32_t kWorldRenderStage = 5;
    // The view-space depth range the sort key quantises.
    static constexpr float kSortNear = -250.0f;
    static constexpr float kSortFar = 250.0f;

    // For nodes embedded in components: no owner, name hash 0.
    SceneGraphNode();
    SceneGraphNode(cGame* owner, const HashedString& name);
    // Its children are left without a parent (each belongs to its own owner); it leaves its own parent.
    virtual ~SceneGraphNode();

    SceneGraphNode(const SceneGraphNode&) = delete;
    SceneGraphNode& operator=(const SceneGraphNode&) = delete;

    // What the node draws: nodes that answer neither emit no item of their own and only pass the walk on.
    virtual bool IsTransparent() const { return false; }
    // Placed before the transparent items of its stage.
    virtual bool IsOpaque() const { return false; }
    // -3..4
    virtual int8_t GetPassBias() const { return 0; }
    // The types of the game's render passes the node may draw in, one bit each (bit t for type t): asked as its
    // item is collected, so that a pass can pass the items of nodes that take no part in it by without reaching
    // them. A node that answers so must draw nothing in the others. Every pass unless a class knows better.
    virtual uint8_t GetDrawnPasses() const { return 0xFF; }
    virtual uint8_t GetLayer() const { return uint8_t(mLayer); }
    virtual void Render(GameRenderer* renderer, const zarn::Matrix4& world, const SceneRenderView& view,
                        const SceneScissorRect* scissor, uint8_t stencilRef, int32_t stencilWriteMode,
                        bool stencilTest);
    // Appends this node's item and those of its subtree. inheritedKey is SceneRenderItem::kNoInheritedKey at a
    // root: the topmost emitting node of a subtree computes the key its emitting descendants share. A class that
    // overrides it sets mOwnCollection, or the walk below a node passes its override by.
    virtual void CollectRenderItems(const SceneRenderView& view, const zarn::Matrix4& parentWorld,
                                    std::vector<SceneRenderItem>& items, const zarn::Matrix4& projection,
                                    const zarn::Matrix4& viewMatrix, float viewportWidth, float viewportHeight,
                                    uint64_t inheritedKey, const SceneScissorRect* parentScissor,
                                    int32_t stencilWriteMode, bool stencilTest, uint8_t stencilRef,
                                    uint8_t* stencilCounter);
    // The node's part of a collection: CollectRenderItems for a node whose class keeps the base walk, taken
    // without the virtual call and its spelled-out arguments; the override for one whose class has its own.
    static void Collect(SceneGraphNode* node, const SceneCollection& collection, const zarn::Matrix4& parentWorld,
                        uint64_t inheritedKey, const SceneScissorRect* parentScissor, SceneStencil stencil)
    {
        if (node->mOwnCollection)
            node->CollectRenderItems(collection.view, parentWorld, collection.items, collection.projection,
                                     collection.viewMatrix, collection.viewportWidth, collection.viewportHeight,
                                     inheritedKey, parentScissor, stencil.writeMode, stencil.test, stencil.ref,
                                     collection.stencilCounter);
        else
            node->CollectBase(collection, parentWorld, inheritedKey, parentScissor, stencil);
    }
    // The identity matrix as a parent world: handed to CollectRenderItems as this very object, it tells the walk
    // that the world is the local transform itself, which it then takes without a matrix product. A walk over
    // many nodes placed in world space (the world root's children) saves that product for each.
    static const zarn::Matrix4& IdentityParentWorld();
    // Takes the child from its previous parent; inserts at index when 0 <= index < child count, else appends.
    // False for the node itself or one of its ancestors (a loop). Appending, putting first and removing cost
    // the same however many children there are (a world root holds every world entity's node); an index
    // within the list is walked to from the nearer end.
    virtual bool AddChild(SceneGraphNode* child, int32_t index);
    virtual bool RemoveChild(SceneGraphNode* child);
    // Base: a point box at the world translation.
    virtual zarn::AABB ComputeBounds(const zarn::Matrix4& world, const zarn::Matrix4& view) const;

    // First (drawn first) or last child of its parent; nothing without a parent.
    void MoveToBack();
    void MoveToFront();

    // A transform with a NaN is reported with the entities behind the node and kept.
    void SetTransform(const zarn::Matrix4& local);
    // SetTransform of the transform now held with only its translation changed: most changes are moves, and
    // the other terms, already checked, need neither a copy nor a check.
    void SetTranslation(float x, float y, float z);
    const zarn::Matrix4& GetLocalTransform() const { return mLocalTransform; }
    // Nodes held by a world partition are placed in world space: their local transform is their world one.
    zarn::Matrix4 GetWorldTransform() const;
    bool IsHiddenInHierarchy() const;

    // Marks this node and its ancestors dirty, up to the first that already is; a partitioned child is queued
    // for placement again.
    void InvalidateBounds();
    void UpdateBounds(const zarn::Matrix4& view);
    void UpdateBoundsIfDirty(const zarn::Matrix4& view)
    {
        if (!mBoundsDirty)
            return;
        zarn::Vector3 at;
        if (!TakeDirtyPoint(at))
            UpdateBounds(view);
    }
    // Most of what the world root places again each frame are entities' own nodes without children: their box
    // is the point of their translation, taken here without a call. When the node's bounds are dirty and its box
    // is that point, the box is made and the point handed back in at, so that its placing can go on from it as it
    // stands; else the node is left as it was.
    bool TakeDirtyPoint(zarn::Vector3& at)
    {
        if (!mBoundsDirty || mFirstChild != nullptr || mBoundsKind != BoundsKind::Point || !IsPlacedInWorldSpace())
            return false;
        at = {mLocalTransform[3], mLocalTransform[7], mLocalTransform[11]};
        mWorldBounds = zarn::AABB{at, at};
        mBoundsDirty = false;
        return true;
    }
    bool AreBoundsDirty() const { return mBoundsDirty; }
    void SetPartitionCell(QuadtreeCell* cell);
    QuadtreeCell* GetPartitionCell() const { return mPartitionCell; }

    // The quantised depth of an item at world, 0 (z = 250) .. 0xFFFFFF (z = -250), before the flip of
    // transparent nodes; out-of-range and NaN depths are reported.
    uint32_t ComputeSortDepth(const zarn::Matrix4& world, const zarn::Matrix4& view);
    // The key of a node that computes its own.
    uint64_t ComputeSortKey(const zarn::Matrix4& world, const zarn::Matrix4& view);

    // The clip rectangle in the node's local units. The node keeps its own copy, so whoever set it may go
    // first; null when none is set.
    void SetScissorRect(const SceneScissorRect& rect)
    {
        mScissorRect = rect;
        mHasScissorRect = true;
    }
    void ClearScissorRect() { mHasScissorRect = false; }
    const SceneScissorRect* GetScissorRect() const { return mHasScissorRect ? &mScissorRect : nullptr; }

    SceneGraphNode* GetParent() const { return mParent; }
    // The children in order (drawn first to last), as a copy.
    std::vector<SceneGraphNode*> GetChildren() const;
    // The walk over the children without a copy: the first, then each one's next.
    SceneGraphNode* GetFirstChild() const { return mFirstChild; }
    SceneGraphNode* GetNextSibling() const { return mNextSibling; }
    size_t GetChildCount() const { return mChildCount; }
    const HashedString& GetName() const { return mName; }
    cGame* GetOwner() const { return mOwner; }

    // Asked for ahead by the passes over many nodes, from the node's start: a move writes the first two of the
    // lines below, the placing and the collection read the first three.
    static constexpr size_t kMovedBytes = 128;
    static constexpr size_t kWalkedBytes = 192;

protected:
    void DumpEntityInfo();

private:
    // Whether the node's class keeps the base's box, a point at the translation; learnt at the first update,
    // once the node's class is known.
    enum class BoundsKind : uint8_t
    {
        Unknown,
        Point,
        Own,
    };

    // Links the child, which has no parent, in before next (at the end for none).
    void LinkChild(SceneGraphNode* child, SceneGraphNode* next);
    // A node whose world transform is its local one: the world root's children (asked first: they are the most
    // often asked), a root, one that inherits none.
    bool IsPlacedInWorldSpace() const { return mPartitionCell != nullptr || mParent == nullptr || !mInheritTransform; }
    bool HasPointBounds()
    {
        if (mBoundsKind == BoundsKind::Unknown) [[unlikely]]
            LearnBoundsKind();
        return mBoundsKind == BoundsKind::Point;
    }
    [[gnu::noinline]] void LearnBoundsKind();
    // InvalidateBounds past its usual case, out of line so that the usual one keeps no registers for it.
    [[gnu::noinline]] void InvalidateBoundsUpwards();
    void UnlinkChild(SceneGraphNode* child);
    // UpdateBounds of the node whose world transform is world.
    void UpdateBoundsAt(const zarn::Matrix4& world, const zarn::Matrix4& view);
    void CollectBase(const SceneCollection& collection, const zarn::Matrix4& parentWorld, uint64_t inheritedKey,
                     const SceneScissorRect* parentScissor, SceneStencil stencil);
    [[gnu::always_inline]] inline uint64_t ComputeSortKey(const zarn::Matrix4& world, const zarn::Matrix4& view,
                                                          bool transparent);
    // Reports a depth that is not a number or lies outside the quantised range; the depth to key it at.
    [[gnu::cold, gnu::noinline]] float ReportDepthOutOfRange(float z, const zarn::Matrix4& view);
    // The pixel rectangle of the scissor rectangle, clipped by the parent's.
    SceneScissorRect ComputeScissor(const zarn::Matrix4& projection, const zarn::Matrix4& viewMatrix,
                                    float viewportWidth, float viewportHeight, const SceneScissorRect* parent) const;

    // The members in the order of the lines the passes over many nodes read, for a node that starts on a line
    // (the entities' world nodes do). The first line holds the links and flags that every pass reads: a move
    // tests and sets the dirty flag and queues the node through its parent and cell, the placing tests the kind
    // of box and the children, the collection the flags, the class and the sort fields.
    SceneGraphNode* mParent = nullptr;
    QuadtreeCell* mPartitionCell = nullptr;

protected:
    // The children, linked through their sibling links in draw order.
    SceneGraphNode* mFirstChild = nullptr;
    SceneGraphNode* mNextSibling = nullptr;

public:
    // Set by the world partition: where the node stands in its queue of children to place again, -1 when it is
    // not queued.
    int32_t mReinsertSlot = -1;
    int32_t mRenderStage = kWorldRenderStage;
    StencilWriteMode mStencilWriteMode = StencilWriteMode::Off;
    uint16_t mSortOrder = 0;
    int8_t mLayer = 0;
    bool mHidden = false;
    bool mInheritTransform = true;
    bool mStencilTest = false;
    bool mStencilContext = false;

protected:
    // Set by every class that overrides CollectRenderItems, so that the walk calls it.
    bool mOwnCollection = false;

private:
    bool mBoundsDirty = true;
    bool mHasScissorRect = false;
    BoundsKind mBoundsKind = BoundsKind::Unknown;

public:
    // Set by the world partition: the node was placed in its cell with bounds that give the cell nothing to cull
    // by.
    bool mPlacedUnbounded = false;

protected:
    // The second line, whole: a move writes its translation, the placing and the collection read it.
    zarn::Matrix4 mLocalTransform;

public:
    // The third: the box, and what the placing keeps of its last search. Set by the world partition: the cell its
    // search last chose for the node and the boxes it would choose that cell for again, so that a node moved
    // within them keeps its cell without a search.
    zarn::AABB mWorldBounds{{3.4028235e38f, 3.4028235e38f, 3.4028235e38f},
                            {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f}};
    QuadtreePlacement mSearchedPlacement;
    const QuadtreeCell* mSearchedCell = nullptr;

protected:
    // What only the changes of the graph and the diagnostics read.
    SceneGraphNode* mLastChild = nullptr;
    SceneGraphNode* mPrevSibling = nullptr;
    uint32_t mChildCount = 0;

private:
    SceneScissorRect mScissorRect;
    cGame* mOwner = nullptr;
    HashedString mName;
    // The fourth line filled: the members of a derived class start on the line after the node's own wherever the
    // node starts on one, and the nodes of a pool follow one another without a gap.
    [[maybe_unused]] uint8_t mFourthLineEnd[8] = {};
};
