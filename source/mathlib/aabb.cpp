#include "mathlib/aabb.h"

#include <algorithm>
#include <cmath>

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

// For a matrix without projection (bottom row 0 0 0 1, so every w is exactly 1), the least and the greatest of
// each output coordinate over the corners take, term by term, the lesser and the greater of the two products:
// rounding is monotonic, so summed in the corners' order they are exactly the corners' own extremes.
void TransformAffineExtent(AffineExtent& out, const float* e, const AABB& box)
{
    const float lows[3] = {box.min.x, box.min.y, box.min.z};
    const float highs[3] = {box.max.x, box.max.y, box.max.z};
    for (int row = 0; row < 3; ++row)
    {
        float low = 0.0f;
        float high = 0.0f;
        for (int column = 0; column < 3; ++column)
        {
            const float a = e[row * 4 + column] * lows[column];
            const float b = e[row * 4 + column] * highs[column];
            const float lesser = std::min(a, b);
            const float greater = std::max(a, b);
            low = column == 0 ? lesser : low + lesser;
            high = column == 0 ? greater : high + greater;
        }
        out.least[row] = low;
        out.greatest[row] = high;
    }
}

namespace
{

// False when a result is not finite, where the corners are taken one by one.
bool TransformAffineAABB(AABB& out, const float* e, const AABB& box)
{
    AffineExtent extent;
    TransformAffineExtent(extent, e, box);
    return TranslateAffineExtent(out, extent, e[3], e[7], e[11]);
}

} // namespace

void TransformAABB(AABB& out, const Matrix4& m, const AABB& box)
{
    if (m.mElements[12] == 0.0f && m.mElements[13] == 0.0f && m.mElements[14] == 0.0f && m.mElements[15] == 1.0f &&
        TransformAffineAABB(out, m.mElements, box))
        return;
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
