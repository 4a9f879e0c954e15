#pragma once
// Four-component vectors and the full product of a matrix with one, without the division by w that
// TransformPoint makes: clip-space corners (scissor rectangles) and homogeneous points.

#include "mathlib/matrix4.h"

namespace zarn
{

struct Vector4
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Vector4() = default;
    constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr bool operator==(const Vector4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};

// m x v.
Vector4 TransformVector4(const Matrix4& m, const Vector4& v);

} // namespace zarn
