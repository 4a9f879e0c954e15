#pragma once
#include "mathlib/matrix4.h"
#include "mathlib/vector.h"

#include <cmath>

namespace zarn
{

// An axis-aligned box.
struct AABB
{
    Vector3 min;
    Vector3 max;

    // (min, min, min), (min, min, max), (min, max, min), (max, min, min), (min, max, max), (max, min, max),
    // (max, max, min), (max, max, max), each written (x, y, z).
    static void GetCorners(const AABB& box, Vector3 corners[8]);
};

// The box around the eight corners of box transformed by m, each divided by its w.
void TransformAABB(AABB& out, const Matrix4& m, const AABB& box);

// TransformAABB of a matrix without projection in its two steps, for a caller that keeps the first while only
// the translation moves: the same sums in the same order, so the same box to the bit. The extent is that of the
// matrix's upper 3 x 3 alone; the translation is then added to it, false when a result is not finite (where
// TransformAABB takes the corners one by one).
struct AffineExtent
{
    float least[3];
    float greatest[3];
};
void TransformAffineExtent(AffineExtent& out, const float* e, const AABB& box);
inline bool TranslateAffineExtent(AABB& out, const AffineExtent& extent, float x, float y, float z)
{
    const AABB box{{extent.least[0] + x, extent.least[1] + y, extent.least[2] + z},
                   {extent.greatest[0] + x, extent.greatest[1] + y, extent.greatest[2] + z}};
    // One test for the six, without a branch each; a NaN fails it.
    constexpr float kLargest = 3.4028235e38f;
    const auto within = [](float value) { return unsigned(std::fabs(value) <= kLargest); };
    const bool finite = (within(box.min.x) & within(box.min.y) & within(box.min.z) & within(box.max.x) &
                         within(box.max.y) & within(box.max.z)) != 0;
    if (!finite)
        return false;
    out = box;
    return true;
}

} // namespace zarn
