#pragma once
// A loose quadtree over the X/Z ground plane: each cell's bounds reach half a cell beyond its nominal square,
// so that a node near a split still fits one child. Cells hold the nodes that fit no smaller cell.

#include "game/render/quadtree_placement.h"
#include "mathlib/aabb.h"
#include "mathlib/frustum.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#if defined(__SSE__) || defined(_M_X64) || defined(_M_AMD64)
#include <xmmintrin.h>
#endif

class SceneGraphNode;

struct QuadtreeCell
{
    // The nodes placed in a cell, in address order and each once. Most cells hold none or a few, so they lie in
    // one array rather than in a tree of allocations of their own, and a query reads them in one go.
    class NodeSet
    {
    public:
        using const_iterator = std::vector<SceneGraphNode*>::const_iterator;

        // False when the node is there already.
        bool insert(SceneGraphNode* node)
        {
            const auto it = std::lower_bound(mNodes.begin(), mNodes.end(), node, std::less<>());
            if (it != mNodes.end() && *it == node)
                return false;
            mNodes.insert(it, node);
            return true;
        }
        size_t erase(SceneGraphNode* node)
        {
            const auto it = std::lower_bound(mNodes.begin(), mNodes.end(), node, std::less<>());
            if (it == mNodes.end() || *it != node)
                return 0;
            mNodes.erase(it);
            return 1;
        }
        size_t count(SceneGraphNode* node) const
        {
            return std::binary_search(mNodes.begin(), mNodes.end(), node, std::less<>()) ? 1 : 0;
        }
        // Inserts those of the nodes (in address order) that are not there yet, calling inserted(node) for each:
        // the set grows once and is merged from its end, so that each node already there moves once at most.
        template <class Inserted> size_t InsertSorted(SceneGraphNode* const* sorted, size_t count, Inserted&& inserted)
        {
            size_t added = 0;
            for (size_t j = 0; j < count; ++j)
                if ((j == 0 || sorted[j] != sorted[j - 1]) &&
                    !std::binary_search(mNodes.begin(), mNodes.end(), sorted[j], std::less<>()))
                    ++added;
            if (added == 0)
                return 0;
            size_t kept = mNodes.size();
            mNodes.resize(kept + added);
            size_t to = mNodes.size();
            for (size_t j = count; j > 0;)
            {
                SceneGraphNode* node = sorted[j - 1];
                if (j > 1 && sorted[j - 2] == node)
                {
                    --j;
                    continue;
                }
                if (kept > 0 && std::less<>()(node, mNodes[kept - 1]))
                {
                    mNodes[--to] = mNodes[--kept];
                    continue;
                }
                --j;
                if (kept > 0 && mNodes[kept - 1] == node)
                    continue;
                mNodes[--to] = node;
                inserted(node);
            }
            return added;
        }
        // Erases those of the nodes (in address order) that are there, calling erased(node) for each, in one
        // pass over the set.
        template <class Erased> size_t EraseSorted(SceneGraphNode* const* sorted, size_t count, Erased&& erased)
        {
            size_t to = 0;
            size_t j = 0;
            for (size_t from = 0; from < mNodes.size(); ++from)
            {
                SceneGraphNode* node = mNodes[from];
                while (j < count && std::less<>()(sorted[j], node))
                    ++j;
                if (j < count && sorted[j] == node)
                {
                    erased(node);
                    ++j;
                    continue;
                }
                mNodes[to++] = node;
            }
            const size_t gone = mNodes.size() - to;
            mNodes.resize(to);
            return gone;
        }
        size_t size() const { return mNodes.size(); }
        bool empty() const { return mNodes.empty(); }
        const_iterator begin() const { return mNodes.begin(); }
        const_iterator end() const { return mNodes.end(); }

    private:
        std::vector<SceneGraphNode*> mNodes;
    };

    // The cell over [min, max] with levels more levels of children below it (0: a leaf), made in cells, which
    // must have room for CountFor(levels) more cells: the tree is built once and lives in one block.
    static QuadtreeCell* Build(std::vector<QuadtreeCell>& cells, float minX, float minZ, float maxX, float maxZ,
                               int32_t levels);
    static size_t CountFor(int32_t levels);
    // Places the node in the smallest cell below this one whose bounds hold the box on the ground axes (the
    // first child that takes it, in child order); false when this cell does not hold it.
    static bool Insert(QuadtreeCell* cell, SceneGraphNode* node, const zarn::AABB& box);
    // The cell Insert would place a node with that box in; null when this cell does not hold it. placement, when
    // given, receives the boxes that the same search would place in the same cell.
    static QuadtreeCell* Find(QuadtreeCell* cell, const zarn::AABB& box, QuadtreePlacement* placement = nullptr);
    // Puts the node in this very cell, whatever its bounds: the root's place for what fits nowhere.
    static void Hold(QuadtreeCell* cell, SceneGraphNode* node);
    static void Remove(QuadtreeCell* cell, SceneGraphNode* node);
    // Hold and Remove for many nodes of one cell at once, in address order (the order is changed), each in one
    // pass over the cell's set: a spawn of thousands of nodes enters and leaves one cell together.
    static void HoldAll(QuadtreeCell* cell, SceneGraphNode** nodes, size_t count);
    static void RemoveAll(QuadtreeCell* cell, SceneGraphNode** nodes, size_t count);
    // The node stays in this cell, which it is in, with its bounds changed: the cell's record of what it holds
    // becomes what removing the node and holding it again would make it.
    static void Refresh(QuadtreeCell* cell, SceneGraphNode* node);
    // Refresh of a node with that box and that record of being placed unbounded, which it updates: taken inline
    // where thousands of nodes stay in their cells each frame.
    static void RefreshHeld(QuadtreeCell* cell, const zarn::AABB& box, bool& placedUnbounded)
    {
        RefreshHeldAs(cell, !Bounds(box), box.min, box.max, placedUnbounded);
    }
    // The same for a node whose box is the point at: from the coordinates as they stand, without reading back the
    // box just written.
    static void RefreshHeldPoint(QuadtreeCell* cell, const zarn::Vector3& at, bool& placedUnbounded)
    {
        RefreshHeldAs(cell, !PointBounds(at), at, at, placedUnbounded);
    }
    static zarn::AABB Slab(const QuadtreeCell& cell);
    enum class Meeting
    {
        Outside,
        Crosses,
        // Wholly on the inner side of every plane.
        Inside,
        // Inside, and further from every plane than the rounding of the frustum's box test can reach for any
        // box within it: that test passes for every such box, so it need not be made.
        Clear,
    };
    // A frustum's planes laid out by coordinate, padded to eight with planes that every box lies clear of, so
    // that a slab is tested against all of them at once.
    struct Planes
    {
        static constexpr int kCount = 8;
        explicit Planes(const zarn::Frustum& frustum);
        float nx[kCount];
        float ny[kCount];
        float nz[kCount];
        float d[kCount];
    };
    // Calls visit(node, clearCell) for the nodes of every cell at and below this one whose slab, 20 units high
    // around the ground whatever the heights of its nodes, the frustum of the planes meets: each cell's
    // children's nodes first, children in order, then its own in set order. The nodes' own bounds are the
    // visitor's to test, against the same planes (see Intersects); clearCell is the node's cell when that cell's
    // slab lies inside the frustum by more than rounding can eat (see Clear), else null.
    template <class Visit> static void Query(const QuadtreeCell* cell, const Planes& planes, Visit&& visit)
    {
        QueryBelow(cell, planes, Meeting::Crosses, visit);
    }
    // Outside exactly when the frustum's box test fails. One pass over the planes serves every question.
    static Meeting Meet(const Planes& planes, const zarn::AABB& box);
    // The frustum's box test itself, with the same terms summed in the same order, so the same answer for every
    // box: all planes at once and without a branch per plane, which a node test in a cell the frustum crosses
    // would mispredict about as often as not.
    static bool Intersects(const Planes& planes, const zarn::AABB& box)
    {
#if defined(__SSE__) || defined(_M_X64) || defined(_M_AMD64)
        // A NaN compares false, as in the frustum's own test.
        const BoxLanes lanes(box);
        __m128 outside = _mm_setzero_ps();
        for (int i = 0; i < Planes::kCount; i += 4)
        {
            const PlaneTerms terms(planes, i, lanes);
            outside = _mm_or_ps(outside, _mm_cmpgt_ps(terms.distance, terms.reach));
        }
        return _mm_movemask_ps(outside) == 0;
#else
        return Measure(planes, box).outside == 0;
#endif
    }
    // Whether the box lies beyond one of the planes by more than the rounding of the frustum's box test can eat
    // for any box within it (see Measure): that test then fails for every such box.
    static bool Beyond(const Planes& planes, const zarn::AABB& box);
    // One pass over the planes for every question above, each answer a mask with bit i for plane i: the planes
    // the box is outside of, inside of, clear of and well beyond.
    struct Sides
    {
        uint32_t outside = 0;
        uint32_t inside = 0;
        uint32_t clear = 0;
        uint32_t beyond = 0;
    };
    static constexpr uint32_t kEveryPlane = (1u << Planes::kCount) - 1;
    static Sides Measure(const Planes& planes, const zarn::AABB& box);
#if defined(__SSE__) || defined(_M_X64) || defined(_M_AMD64)
    // A box's centre and extent, each coordinate in every lane.
    struct BoxLanes
    {
        explicit BoxLanes(const zarn::AABB& box)
        {
            const zarn::Vector3 centre = (box.min + box.max) * 0.5f;
            const zarn::Vector3 extent = (box.max - box.min) * 0.5f;
            cx = _mm_set1_ps(centre.x);
            cy = _mm_set1_ps(centre.y);
            cz = _mm_set1_ps(centre.z);
            ex = _mm_set1_ps(extent.x);
            ey = _mm_set1_ps(extent.y);
            ez = _mm_set1_ps(extent.z);
        }
        __m128 cx, cy, cz, ex, ey, ez;
    };
    // The frustum's box test terms for planes i to i + 3, a plane a lane, each summed in that test's order: the
    // products of the normal with the centre, the box's reach towards the plane and the centre's distance.
    struct PlaneTerms
    {
        PlaneTerms(const Planes& planes, int i, const BoxLanes& box)
        {
            const __m128 signBit = _mm_set1_ps(-0.0f);
            const __m128 nx = _mm_loadu_ps(planes.nx + i);
            const __m128 ny = _mm_loadu_ps(planes.ny + i);
            const __m128 nz = _mm_loadu_ps(planes.nz + i);
            d = _mm_loadu_ps(planes.d + i);
            reach = _mm_add_ps(_mm_add_ps(_mm_andnot_ps(signBit, _mm_mul_ps(box.ex, nx)),
                                          _mm_andnot_ps(signBit, _mm_mul_ps(box.ey, ny))),
                               _mm_andnot_ps(signBit, _mm_mul_ps(box.ez, nz)));
            px = _mm_mul_ps(nx, box.cx);
            py = _mm_mul_ps(ny, box.cy);
            pz = _mm_mul_ps(nz, box.cz);
            distance = _mm_add_ps(_mm_add_ps(_mm_add_ps(px, py), pz), d);
        }
        __m128 d, reach, px, py, pz, distance;
    };
#endif
    // Whether a node's box is one a cell can cull it by: finite, and not reversed on any axis. Written so that
    // a NaN fails; the largest finite float passes, infinity does not. Every placement asks it.
    static bool Bounds(const zarn::AABB& box)
    {
        constexpr float kLargest = 3.4028235e38f;
#if defined(__SSE__) || defined(_M_X64) || defined(_M_AMD64)
        static_assert(sizeof(zarn::AABB) == 6 * sizeof(float), "a box is its six coordinates");
        // The minimums in lanes 0 to 2 of the first six floats, the maximums in lanes 0 to 2 of the last four
        // moved down a lane: every load stays within the box. Each lane answers its axis's three tests at once.
        const float* coordinates = &box.min.x;
        const __m128 low = _mm_loadu_ps(coordinates);
        const __m128 high = _mm_loadu_ps(coordinates + 2);
        const __m128 max = _mm_shuffle_ps(high, high, _MM_SHUFFLE(3, 3, 2, 1));
        const __m128 ok = _mm_and_ps(_mm_and_ps(_mm_cmple_ps(low, max), _mm_cmpge_ps(low, _mm_set1_ps(-kLargest))),
                                     _mm_cmple_ps(max, _mm_set1_ps(kLargest)));
        return (_mm_movemask_ps(ok) & 7) == 7;
#else
        return box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z &&
               box.min.x >= -kLargest && box.min.y >= -kLargest && box.min.z >= -kLargest && box.max.x <= kLargest &&
               box.max.y <= kLargest && box.max.z <= kLargest;
#endif
    }
    // Bounds of the box that is the point at: every coordinate finite (a NaN fails, as above).
    static bool PointBounds(const zarn::Vector3& at)
    {
        constexpr float kLargest = 3.4028235e38f;
        return std::fabs(at.x) <= kLargest && std::fabs(at.y) <= kLargest && std::fabs(at.z) <= kLargest;
    }
    // Whether the box lies within the cell's slab (a NaN anywhere answers no).
    static bool SlabHolds(const QuadtreeCell& cell, const zarn::AABB& box)
    {
        return box.min.x >= cell.mMinX && box.min.z >= cell.mMinZ && box.min.y >= -kSlabHalfHeight &&
               cell.mMaxX >= box.max.x && cell.mMaxZ >= box.max.z && kSlabHalfHeight >= box.max.y;
    }
    static constexpr float kSlabHalfHeight = 10.0f;

    bool IsLeaf() const
    {
        return mChildren[0] == nullptr;
    }

    float mMinX = 0.0f;
    float mMinZ = 0.0f;
    float mMaxX = 0.0f;
    float mMaxZ = 0.0f;
    QuadtreeCell* mChildren[4] = {};
    NodeSet mNodes;
    // Null at the root.
    QuadtreeCell* mParent = nullptr;
    // The nodes held by this cell and every cell below it, so that a query passes over empty parts of the
    // world without testing them.
    uint32_t mSubtreeNodes = 0;
    // Bit i set while child i's subtree holds a node: the query passes over empty children without reading them.
    uint8_t mFilledChildren = 0;
    // The union of the bounds this cell's own nodes were placed with, and how many of them were placed with a box
    // that bounds nothing (empty, reversed or not finite). Every node is placed again once its bounds change, so
    // while all are bounded the box holds every one of them at query time, and a cell whose nodes all lie well
    // beyond a plane is passed over without reading them. The box only grows until the cell is empty again.
    static constexpr zarn::AABB kNothingHeld{{3.4028235e38f, 3.4028235e38f, 3.4028235e38f},
                                             {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f}};
    zarn::AABB mHeldBounds = kNothingHeld;
    uint32_t mUnboundedHeld = 0;

private:
    // RefreshHeld's record: unbounded is whether the node's box [min, max] bounds nothing.
    static void RefreshHeldAs(QuadtreeCell* cell, bool unbounded, const zarn::Vector3& min, const zarn::Vector3& max,
                              bool& placedUnbounded)
    {
        if (placedUnbounded != unbounded) [[unlikely]]
        {
            if (unbounded)
                ++cell->mUnboundedHeld;
            else
                --cell->mUnboundedHeld;
            placedUnbounded = unbounded;
        }
        // Taken out, the only node would have emptied the box; any other's bounds stay in it.
        zarn::AABB& held = cell->mHeldBounds;
        if (cell->mNodes.size() == 1)
            held = kNothingHeld;
        if (!unbounded)
        {
            held.min = {std::min(held.min.x, min.x), std::min(held.min.y, min.y), std::min(held.min.z, min.z)};
            held.max = {std::max(held.max.x, max.x), std::max(held.max.y, max.y), std::max(held.max.z, max.z)};
        }
    }

    // Every cell's slab lies within its parent's, so the frustum meets all the slabs below one that is inside
    // it: those are taken without their test, and those below a clear one are clear too.
    template <class Visit>
    static void QueryBelow(const QuadtreeCell* cell, const Planes& planes, Meeting meeting, Visit& visit)
    {
        // An empty part of the world gives nothing, whatever its test would say.
        if (cell->mSubtreeNodes == 0)
            return;
        if (meeting == Meeting::Crosses)
        {
            meeting = Meet(planes, Slab(*cell));
            if (meeting == Meeting::Outside)
                return;
        }
        if (!cell->IsLeaf())
        {
            // The walk reaches the children one after another, each only once the one before is done: asked for
            // now, their memory arrives while the first is taken.
            const uint8_t filled = cell->mFilledChildren;
            for (int i = 0; i < 4; ++i)
                if ((filled & (1u << i)) != 0)
                {
                    __builtin_prefetch(cell->mChildren[i]);
                    __builtin_prefetch(reinterpret_cast<const char*>(cell->mChildren[i]) + sizeof(QuadtreeCell) - 1);
                }
            for (int i = 0; i < 4; ++i)
                if ((filled & (1u << i)) != 0)
                    QueryBelow(cell->mChildren[i], planes, meeting, visit);
        }
        if (meeting != Meeting::Clear && cell->mUnboundedHeld == 0 && !cell->mNodes.empty() &&
            Beyond(planes, cell->mHeldBounds))
            return;
        const QuadtreeCell* clearCell = meeting == Meeting::Clear ? cell : nullptr;
        for (SceneGraphNode* node : cell->mNodes)
            visit(node, clearCell);
    }
};
