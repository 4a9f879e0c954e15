#pragma once
#include "mathlib/matrix4.h"
#include "mathlib/vector.h"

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

} // namespace zarn
