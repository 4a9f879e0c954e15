#include "game/render/quadtree_cell.h"

#include "game/render/scene_graph_node.h"

#include <algorithm>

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
    for (const QuadtreeCell* child : cell->mChildren)
    {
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
    cell->mNodes.insert(node);
    node->SetPartitionCell(cell);
    return true;
}

void QuadtreeCell::Remove(QuadtreeCell* cell, SceneGraphNode* node)
{
    cell->mNodes.erase(node);
    node->SetPartitionCell(nullptr);
}
