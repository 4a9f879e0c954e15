#pragma once
// The boxes the world partition's search would place exactly where it placed one box: the search only ever
// compares one of a box's four ground coordinates (min x, min z, max x, max z) with a fixed cell edge, so every
// box whose coordinates fall on the same side of each edge it compared takes the same path to the same cell.
// Those sides make an interval for each coordinate: [low, high) for the min ones, (low, high] for the max ones.

#include "mathlib/aabb.h"

#include <algorithm>
#include <limits>

struct QuadtreePlacement
{
    static constexpr float kInfinity = std::numeric_limits<float>::infinity();

    // Whether the search would compare box as it compared the one recorded; a NaN answers no.
    bool Holds(const zarn::AABB& box) const
    {
        return box.min.x >= mMinXLow && box.min.x < mMinXHigh && box.min.z >= mMinZLow && box.min.z < mMinZHigh &&
               box.max.x > mMaxXLow && box.max.x <= mMaxXHigh && box.max.z > mMaxZLow && box.max.z <= mMaxZHigh;
    }

    // The outcomes of the search's comparisons: "coordinate >= edge" for a min coordinate, "edge >= coordinate"
    // for a max one.
    void MinAtLeast(float& low, float& high, float edge, bool outcome)
    {
        if (outcome)
            low = std::max(low, edge);
        else
            high = std::min(high, edge);
    }
    void MaxAtMost(float& low, float& high, float edge, bool outcome)
    {
        if (outcome)
            high = std::min(high, edge);
        else
            low = std::max(low, edge);
    }

    float mMinXLow = -kInfinity;
    float mMinXHigh = kInfinity;
    float mMinZLow = -kInfinity;
    float mMinZHigh = kInfinity;
    float mMaxXLow = -kInfinity;
    float mMaxXHigh = kInfinity;
    float mMaxZLow = -kInfinity;
    float mMaxZHigh = kInfinity;
};
