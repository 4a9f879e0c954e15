/*
 * Helpers shared by the matrix and colour tests: a comparison of all sixteen elements within a
 * tolerance, and a matrix times point product that keeps w so that callers can check it or divide
 * by it themselves.
 */
#pragma once
#include "mathlib/matrix4.h"

#include <gtest/gtest.h>

#include <array>

namespace mathtest
{

inline void ExpectMatrixNear(const zarn::Matrix4& actual, const std::array<float, 16>& expected,
                             float tolerance = 1e-6f)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

struct Vector4
{
    float x, y, z, w;
};

// m x (x, y, z, 1), without the divide.
inline Vector4 Apply(const zarn::Matrix4& m, float x, float y, float z)
{
    return {m[0] * x + m[1] * y + m[2] * z + m[3], m[4] * x + m[5] * y + m[6] * z + m[7],
            m[8] * x + m[9] * y + m[10] * z + m[11], m[12] * x + m[13] * y + m[14] * z + m[15]};
}

} // namespace mathtest
