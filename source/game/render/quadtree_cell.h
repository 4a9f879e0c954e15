#pragma once
// A loose quadtree over the X/Z ground plane: each cell's bounds reach half a cell beyond its nominal square,
// so that a node near a split still fits one child. Cells hold the nodes that fit no smaller cell.

#include "mathlib/aabb.h"
#include "mathlib/frustum.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

class SceneGraphNode;

struct QuadtreeCell
{
    // The cell over [min, max] with levels more levels of children below it (0: a leaf), made in cells, which
    // must have room for CountFor(levels) more cells: the tree is built once and lives in one block.
    static QuadtreeCell* Build(std::vector<QuadtreeCell>& cells, float minX, float minZ, float maxX, float maxZ,
                               int32_t levels);
    static size_t CountFor(int32_t levels);
    // Places the node in the smallest cell below this one whose bounds hold the box on the ground axes (the
    // first child that takes it, in child order); false when this cell does not hold it.
    static bool Insert(QuadtreeCell* cell, SceneGraphNode* node, const zarn::AABB& box);
    static void Remove(QuadtreeCell* cell, SceneGraphNode* node);

    bool IsLeaf() const { return mChildren[0] == nullptr; }

    float mMinX = 0.0f;
    float mMinZ = 0.0f;
    float mMaxX = 0.0f;
    float mMaxZ = 0.0f;
    QuadtreeCell* mChildren[4] = {};
    std::set<SceneGraphNode*> mNodes;
};
