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

bool QuadtreeCell::Insert(QuadtreeCell* cell, SceneGraphNode* node, const zarn::AABB& box)
{
    // Written so that a NaN coordinate fails every comparison and so fits no cell.
    if (!(box.min.x >= cell->mMinX && box.min.z >= cell->mMinZ && cell->mMaxX >= box.max.x &&
          cell->mMaxZ >= box.max.z))
        return false;
    if (!cell->IsLeaf())
        for (QuadtreeCell* child : cell->mChildren)
            if (Insert(child, node, box))
                return true;
    Hold(cell, node);
    return true;
}

void QuadtreeCell::Hold(QuadtreeCell* cell, SceneGraphNode* node)
{
    if (cell->mNodes.insert(node))
        for (QuadtreeCell* c = cell; c != nullptr; c = c->mParent)
            ++c->mSubtreeNodes;
    node->SetPartitionCell(cell);
}

void QuadtreeCell::Remove(QuadtreeCell* cell, SceneGraphNode* node)
{
    if (cell->mNodes.erase(node) != 0)
        for (QuadtreeCell* c = cell; c != nullptr; c = c->mParent)
            --c->mSubtreeNodes;
    node->SetPartitionCell(nullptr);
}

zarn::AABB QuadtreeCell::Slab(const QuadtreeCell& cell)
{
    return zarn::AABB{{cell.mMinX, -10.0f, cell.mMinZ}, {cell.mMaxX, 10.0f, cell.mMaxZ}};
}

bool QuadtreeCell::InsideEveryPlane(const zarn::Frustum& frustum, const zarn::AABB& box)
{
    // The intersection test of a slab below cannot come out otherwise through rounding: a slab reaches at least
    // its 10 units of half height towards any plane, and the sums here are of a few thousand units at most.
    const zarn::Vector3 centre = (box.min + box.max) * 0.5f;
    const zarn::Vector3 extent = (box.max - box.min) * 0.5f;
    for (const zarn::Plane& plane : frustum.mPlanes)
    {
        const float reach =
            std::fabs(extent.x * plane.n.x) + std::fabs(extent.y * plane.n.y) + std::fabs(extent.z * plane.n.z);
        // Written so that a NaN anywhere answers no, and the cells below are tested one by one.
        if (!(zarn::Dot(plane.n, centre) + plane.d + reach < 0.0f))
            return false;
    }
    return true;
}
