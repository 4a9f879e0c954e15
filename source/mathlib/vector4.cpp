/*
 * Multiplies the row-major matrix by a column vector, so e[3], e[7] and e[11] add a translation
 * scaled by w.
 */
#include "mathlib/vector4.h"

namespace zarn
{

Vector4 TransformVector4(const Matrix4& m, const Vector4& v)
{
    const float* e = m.mElements;
    return {e[0] * v.x + e[1] * v.y + e[2] * v.z + e[3] * v.w, e[4] * v.x + e[5] * v.y + e[6] * v.z + e[7] * v.w,
            e[8] * v.x + e[9] * v.y + e[10] * v.z + e[11] * v.w, e[12] * v.x + e[13] * v.y + e[14] * v.z + e[15] * v.w};
}

} // namespace zarn
