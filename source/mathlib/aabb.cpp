#include "mathlib/aabb.h"

#include <algorithm>

namespace zarn
{

void AABB::GetCorners(const AABB& box, Vector3 corners[8])
{
    const Vector3& a = box.min;
    const Vector3& b = box.max;
    corners[0] = {a.x, a.y, a.z};
    corners[1] = {a.x, a.y, b.z};
    corners[2] = {a.x, b.y, a.z};
    corners[3] = {b.x, a.y, a.z};
    corners[4] = {a.x, b.y, b.z};
    corners[5] = {b.x, a.y, b.z};
    corners[6] = {b.x, b.y, a.z};
    corners[7] = {b.x, b.y, b.z};
}

void TransformAABB(AABB& out, const Matrix4& m, const AABB& box)
{
    Vector3 corners[8];
    AABB::GetCorners(box, corners);
    const float* e = m.mElements;
    AABB result;
    for (int i = 0; i < 8; ++i)
    {
        const Vector3& c = corners[i];
        const float w = e[12] * c.x + e[13] * c.y + e[14] * c.z + e[15];
        const Vector3 p{(e[0] * c.x + e[1] * c.y + e[2] * c.z + e[3]) / w,
                        (e[4] * c.x + e[5] * c.y + e[6] * c.z + e[7]) / w,
                        (e[8] * c.x + e[9] * c.y + e[10] * c.z + e[11]) / w};
        if (i == 0)
        {
            result.min = p;
            result.max = p;
            continue;
        }
        result.min = {std::min(result.min.x, p.x), std::min(result.min.y, p.y), std::min(result.min.z, p.z)};
        result.max = {std::max(result.max.x, p.x), std::max(result.max.y, p.y), std::max(result.max.z, p.z)};
    }
    out = result;
}

} // namespace zarn
