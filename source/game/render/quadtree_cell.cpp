#include "game/render/quadtree_cell.h"

#include "game/render/scene_graph_node.h"

#include <algorithm>
#include <cmath>

size_t QuadtreeCell::CountFor(int32_t levels)
{
    size_t count = 1;
    size_t layer = 1;
    for (int32_t i = 0; i < levels; ++i)
    {
        layer *= 4;
        count += layer;
    }
    return count;
}

QuadtreeCell* QuadtreeCell::Build(std::vector<QuadtreeCell>& cells, float minX, float minZ, float maxX, float maxZ,
                                  int32_t levels)
{
    // Children point into the block: it must not move while the tree is built.
    if (cells.size() + CountFor(levels) > cells.capacity())
        return nullptr;
    QuadtreeCell* cell = &cells.emplace_back();
    cell->mMinX = minX;
    cell->mMinZ = minZ;
    cell->mMaxX = maxX;
    cell->mMaxZ = maxZ;
    if (levels < 1)
    {
        const float hx = (maxX - minX) * 0.5f;
        const float hz = (maxZ - minZ) * 0.5f;
        cell->mMinX -= hx;
        cell->mMaxX += hx;
        cell->mMinZ -= hz;
        cell->mMaxZ += hz;
        return cell;
    }
    const float cx = (minX + maxX) * 0.5f;
    const float cz = (minZ + maxZ) * 0.5f;
    cell->mChildren[0] = Build(cells, minX, minZ, cx, cz, levels - 1);
    cell->mChildren[1] = Build(cells, cx, minZ, maxX, cz, levels - 1);
    cell->mChildren[2] = Build(cells, minX, cz, cx, maxZ, levels - 1);
    cell->mChildren[3] = Build(cells, cx, cz, maxX, maxZ, levels - 1);
    for (QuadtreeCell* child : cell->mChildren)
    {
        child->mParent = cell;
        cell->mMinX = std::min(cell->mMinX, child->mMinX);
        cell->mMinZ = std::min(cell->mMinZ, child->mMinZ);
        cell->mMaxX = std::max(cell->mMaxX, child->mMaxX);
        cell->mMaxZ = std::max(cell->mMaxZ, child->mMaxZ);
    }
    return cell;
}

namespace
{

// Written so that a NaN coordinate fails every comparison and so fits no cell.
bool CellHoldsBox(const QuadtreeCell& cell, const zarn::AABB& box)
{
    return box.min.x >= cell.mMinX && box.min.z >= cell.mMinZ && cell.mMaxX >= box.max.x && cell.mMaxZ >= box.max.z;
}

// CellHoldsBox, each comparison it makes noted in the placement.
bool CellHoldsBoxNoted(const QuadtreeCell& cell, const zarn::AABB& box, QuadtreePlacement& placement)
{
    bool outcome = box.min.x >= cell.mMinX;
    placement.MinAtLeast(placement.mMinXLow, placement.mMinXHigh, cell.mMinX, outcome);
    if (!outcome)
        return false;
    outcome = box.min.z >= cell.mMinZ;
    placement.MinAtLeast(placement.mMinZLow, placement.mMinZHigh, cell.mMinZ, outcome);
    if (!outcome)
        return false;
    outcome = cell.mMaxX >= box.max.x;
    placement.MaxAtMost(placement.mMaxXLow, placement.mMaxXHigh, cell.mMaxX, outcome);
    if (!outcome)
        return false;
    outcome = cell.mMaxZ >= box.max.z;
    placement.MaxAtMost(placement.mMaxZLow, placement.mMaxZHigh, cell.mMaxZ, outcome);
    return outcome;
}

template <class Holds> QuadtreeCell* FindBy(QuadtreeCell* cell, Holds&& holds)
{
    if (!holds(*cell))
        return nullptr;
    // Down the first child that holds the box, in child order, as far as one does.
    while (!cell->IsLeaf())
    {
        QuadtreeCell* next = nullptr;
        for (QuadtreeCell* child : cell->mChildren)
            if (holds(*child))
            {
                next = child;
                break;
            }
        if (next == nullptr)
            break;
        cell = next;
    }
    return cell;
}

} // namespace

QuadtreeCell* QuadtreeCell::Find(QuadtreeCell* cell, const zarn::AABB& box, QuadtreePlacement* placement)
{
    if (placement == nullptr)
        return FindBy(cell, [&box](const QuadtreeCell& c) { return CellHoldsBox(c, box); });
    *placement = QuadtreePlacement();
    return FindBy(cell, [&box, placement](const QuadtreeCell& c) { return CellHoldsBoxNoted(c, box, *placement); });
}

bool QuadtreeCell::Insert(QuadtreeCell* cell, SceneGraphNode* node, const zarn::AABB& box)
{
    QuadtreeCell* target = Find(cell, box);
    if (target == nullptr)
        return false;
    Hold(target, node);
    return true;
}

namespace
{

uint8_t ChildBit(const QuadtreeCell* parent, const QuadtreeCell* child)
{
    for (int i = 0; i < 4; ++i)
        if (parent->mChildren[i] == child)
            return uint8_t(1u << i);
    return 0;
}

} // namespace

void QuadtreeCell::Hold(QuadtreeCell* cell, SceneGraphNode* node)
{
    if (cell->mNodes.insert(node))
    {
        for (QuadtreeCell* c = cell; c != nullptr; c = c->mParent)
            if (++c->mSubtreeNodes == 1 && c->mParent != nullptr)
                c->mParent->mFilledChildren |= ChildBit(c->mParent, c);
        const zarn::AABB& box = node->mWorldBounds;
        node->mPlacedUnbounded = !Bounds(box);
        if (node->mPlacedUnbounded)
        {
            ++cell->mUnboundedHeld;
        }
        else
        {
            zarn::AABB& held = cell->mHeldBounds;
            held.min = {std::min(held.min.x, box.min.x), std::min(held.min.y, box.min.y),
                        std::min(held.min.z, box.min.z)};
            held.max = {std::max(held.max.x, box.max.x), std::max(held.max.y, box.max.y),
                        std::max(held.max.z, box.max.z)};
        }
    }
    node->SetPartitionCell(cell);
}

void QuadtreeCell::Remove(QuadtreeCell* cell, SceneGraphNode* node)
{
    if (cell->mNodes.erase(node) != 0)
    {
        for (QuadtreeCell* c = cell; c != nullptr; c = c->mParent)
            if (--c->mSubtreeNodes == 0 && c->mParent != nullptr)
                c->mParent->mFilledChildren &= uint8_t(~ChildBit(c->mParent, c));
        if (node->mPlacedUnbounded)
            --cell->mUnboundedHeld;
        node->mPlacedUnbounded = false;
        if (cell->mNodes.empty())
            cell->mHeldBounds = kNothingHeld;
    }
    node->SetPartitionCell(nullptr);
}

namespace
{

// The counts of the cell and of every cell above it, changed by the nodes it gained or lost, with the filled
// marks of the subtrees that became empty or stopped being so.
void CountIn(QuadtreeCell* cell, uint32_t gained)
{
    for (QuadtreeCell* c = cell; c != nullptr; c = c->mParent)
    {
        const bool wasEmpty = c->mSubtreeNodes == 0;
        c->mSubtreeNodes += gained;
        if (wasEmpty && c->mParent != nullptr)
            c->mParent->mFilledChildren |= ChildBit(c->mParent, c);
    }
}

void CountOut(QuadtreeCell* cell, uint32_t lost)
{
    for (QuadtreeCell* c = cell; c != nullptr; c = c->mParent)
    {
        c->mSubtreeNodes -= lost;
        if (c->mSubtreeNodes == 0 && c->mParent != nullptr)
            c->mParent->mFilledChildren &= uint8_t(~ChildBit(c->mParent, c));
    }
}

} // namespace

void QuadtreeCell::HoldAll(QuadtreeCell* cell, SceneGraphNode** nodes, size_t count)
{
    std::sort(nodes, nodes + count, std::less<>());
    zarn::AABB& held = cell->mHeldBounds;
    const size_t added = cell->mNodes.InsertSorted(nodes, count, [cell, &held](SceneGraphNode* node) {
        const zarn::AABB& box = node->mWorldBounds;
        node->mPlacedUnbounded = !Bounds(box);
        if (node->mPlacedUnbounded)
        {
            ++cell->mUnboundedHeld;
            return;
        }
        held.min = {std::min(held.min.x, box.min.x), std::min(held.min.y, box.min.y), std::min(held.min.z, box.min.z)};
        held.max = {std::max(held.max.x, box.max.x), std::max(held.max.y, box.max.y), std::max(held.max.z, box.max.z)};
    });
    if (added > 0)
        CountIn(cell, uint32_t(added));
    for (size_t i = 0; i < count; ++i)
        nodes[i]->SetPartitionCell(cell);
}

void QuadtreeCell::RemoveAll(QuadtreeCell* cell, SceneGraphNode** nodes, size_t count)
{
    std::sort(nodes, nodes + count, std::less<>());
    const size_t gone = cell->mNodes.EraseSorted(nodes, count, [cell](SceneGraphNode* node) {
        if (node->mPlacedUnbounded)
            --cell->mUnboundedHeld;
        node->mPlacedUnbounded = false;
    });
    if (gone > 0)
    {
        CountOut(cell, uint32_t(gone));
        if (cell->mNodes.empty())
            cell->mHeldBounds = kNothingHeld;
    }
    for (size_t i = 0; i < count; ++i)
        nodes[i]->SetPartitionCell(nullptr);
}

void QuadtreeCell::Refresh(QuadtreeCell* cell, SceneGraphNode* node)
{
    RefreshHeld(cell, node->mWorldBounds, node->mPlacedUnbounded);
}

bool QuadtreeCell::Beyond(const Planes& planes, const zarn::AABB& box)
{
    return Measure(planes, box).beyond != 0;
}

zarn::AABB QuadtreeCell::Slab(const QuadtreeCell& cell)
{
    return zarn::AABB{{cell.mMinX, -kSlabHalfHeight, cell.mMinZ}, {cell.mMaxX, kSlabHalfHeight, cell.mMaxZ}};
}

QuadtreeCell::Planes::Planes(const zarn::Frustum& frustum)
{
    for (int i = 0; i < kCount; ++i)
    {
        // The padding: every box is a unit inside it, at no reach.
        const zarn::Plane plane = i < 6 ? frustum.mPlanes[i] : zarn::Plane{{0.0f, 0.0f, 0.0f}, -1.0f};
        nx[i] = plane.n.x;
        ny[i] = plane.n.y;
        nz[i] = plane.n.z;
        d[i] = plane.d;
    }
}

QuadtreeCell::Sides QuadtreeCell::Measure(const Planes& planes, const zarn::AABB& box)
{
    // Each plane's terms are those of the frustum's own box test, summed in the same order, so that the two never
    // disagree on what is outside; the planes are only taken side by side.
    //
    // Inside: the box test of a slab below cannot come out otherwise through rounding, since a slab reaches at
    // least its 10 units of half height towards any plane and the sums here are of a few thousand units at most.
    //
    // Clear: a box within this one has a centre and extent no larger than this box's corners, so the box test's
    // terms for it are bounded by the sum of the magnitudes below, and each of its handful of roundings errs by at
    // most 2^-24 of that sum. Inside by more than 2^-16 of the sum, every box within stays inside through the
    // test's rounding: its distance stays below 0, never above its reach. Beyond is the mirror of clear: a box
    // within lies at least as far beyond the plane, and the test's roundings for it err by far less.
    //
    // Comparisons are written so that a NaN anywhere answers neither outside, inside nor beyond: the cells below
    // are then tested one by one.
    Sides sides;
#if defined(__SSE__) || defined(_M_X64) || defined(_M_AMD64)
    // Four planes a step, each lane with the scalar terms below in the same order.
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 zero = _mm_setzero_ps();
    const __m128 marginScale = _mm_set1_ps(1.0f / 65536.0f);
    const BoxLanes lanes(box);
    for (int i = 0; i < Planes::kCount; i += 4)
    {
        const PlaneTerms t(planes, i, lanes);
        const __m128 magnitude = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_andnot_ps(signBit, t.px), _mm_andnot_ps(signBit, t.py)),
                                  _mm_andnot_ps(signBit, t.pz)),
                       _mm_andnot_ps(signBit, t.d)),
            t.reach);
        const __m128 margin = _mm_mul_ps(magnitude, marginScale);
        const __m128 near = _mm_add_ps(t.distance, t.reach);
        sides.outside |= uint32_t(_mm_movemask_ps(_mm_cmpgt_ps(t.distance, t.reach))) << i;
        sides.inside |= uint32_t(_mm_movemask_ps(_mm_cmplt_ps(near, zero))) << i;
        sides.clear |= uint32_t(_mm_movemask_ps(_mm_cmplt_ps(near, _mm_xor_ps(margin, signBit)))) << i;
        sides.beyond |= uint32_t(_mm_movemask_ps(_mm_cmpgt_ps(_mm_sub_ps(t.distance, t.reach), margin))) << i;
    }
#else
    const zarn::Vector3 centre = (box.min + box.max) * 0.5f;
    const zarn::Vector3 extent = (box.max - box.min) * 0.5f;
    for (int i = 0; i < Planes::kCount; ++i)
    {
        const float reach = std::fabs(extent.x * planes.nx[i]) + std::fabs(extent.y * planes.ny[i]) +
                            std::fabs(extent.z * planes.nz[i]);
        const float distance =
            planes.nx[i] * centre.x + planes.ny[i] * centre.y + planes.nz[i] * centre.z + planes.d[i];
        const float magnitude = std::fabs(planes.nx[i] * centre.x) + std::fabs(planes.ny[i] * centre.y) +
                                std::fabs(planes.nz[i] * centre.z) + std::fabs(planes.d[i]) + reach;
        const float margin = magnitude * (1.0f / 65536.0f);
        const uint32_t plane = 1u << i;
        sides.outside |= distance > reach ? plane : 0;
        sides.inside |= distance + reach < 0.0f ? plane : 0;
        sides.clear |= distance + reach < -margin ? plane : 0;
        sides.beyond |= distance - reach > margin ? plane : 0;
    }
#endif
    return sides;
}

QuadtreeCell::Meeting QuadtreeCell::Meet(const Planes& planes, const zarn::AABB& box)
{
    const Sides sides = Measure(planes, box);
    if (sides.outside != 0)
        return Meeting::Outside;
    if (sides.inside != kEveryPlane)
        return Meeting::Crosses;
    return sides.clear == kEveryPlane ? Meeting::Clear : Meeting::Inside;
}
