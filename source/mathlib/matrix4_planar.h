#pragma once
// The products m x e of one matrix m with many planar matrices e, each given by its six values (a, b, c, d, tx, ty)
// as the rows (a, c, 0, tx), (b, d, 0, ty), (0, 0, 1, 0), (0, 0, 0, 1): an animation node's matrix times each of
// its elements' transforms. Every product is the one Matrix4::Multiply makes, to the bit: each element's four
// products summed from the left, the terms of e's zeros and ones included, as they decide the signs of zeros and
// the NaNs. It is made column by column, so that m's columns, and the terms of e's constant rows and columns, are
// taken once for all the products; a column of the product is a row of its transpose, which is what the effects
// read, so the transpose costs nothing and the product as it stands costs a transpose.

#include "mathlib/matrix4.h"
#include "mathlib/matrix4_transpose.h"

#if defined(__SSE__) || defined(_M_X64) || defined(_M_AMD64)
#include <xmmintrin.h>
#define ZARN_PLANAR_VECTOR 1
#else
#define ZARN_PLANAR_VECTOR 0
#endif

namespace zarn
{

class PlanarProducts
{
public:
    explicit PlanarProducts(const Matrix4& m)
    {
        for (int row = 0; row < 4; ++row)
        {
            const float* r = &m.mElements[row * 4];
            mColumn0[row] = r[0];
            mColumn1[row] = r[1];
            // The product's element (row, 2) is ((r0 0 + r1 0) + r2 1) + r3 0, and every other column adds
            // r2 0 and r3 0 or r3 1 to its first two terms.
            mZero2[row] = r[2] * 0.0f;
            mZero3[row] = r[3] * 0.0f;
            mUnit3[row] = r[3] * 1.0f;
            mColumn2[row] = ((r[0] * 0.0f + r[1] * 0.0f) + r[2] * 1.0f) + mZero3[row];
        }
    }

    // (m x e) transposed, from e's six values.
    [[gnu::always_inline]] void Transposed(float out[16], const float t[6]) const
    {
#if ZARN_PLANAR_VECTOR
        const __m128 c0 = _mm_loadu_ps(mColumn0);
        const __m128 c1 = _mm_loadu_ps(mColumn1);
        const __m128 z2 = _mm_loadu_ps(mZero2);
        const __m128 z3 = _mm_loadu_ps(mZero3);
        // The row of the transpose for e's column of x and y: (m's row . (x, y, 0, 0 or 1)) for every row.
        const auto column = [&](float x, float y, __m128 last)
        {
            __m128 sum = _mm_mul_ps(c0, _mm_set1_ps(x));
            sum = _mm_add_ps(sum, _mm_mul_ps(c1, _mm_set1_ps(y)));
            sum = _mm_add_ps(sum, z2);
            return _mm_add_ps(sum, last);
        };
        const __m128 row0 = column(t[0], t[1], z3);
        const __m128 row1 = column(t[2], t[3], z3);
        const __m128 row3 = column(t[4], t[5], _mm_loadu_ps(mUnit3));
        _mm_storeu_ps(out, row0);
        _mm_storeu_ps(out + 4, row1);
        _mm_storeu_ps(out + 8, _mm_loadu_ps(mColumn2));
        _mm_storeu_ps(out + 12, row3);
#else
        for (int row = 0; row < 4; ++row)
        {
            out[row] = ((mColumn0[row] * t[0] + mColumn1[row] * t[1]) + mZero2[row]) + mZero3[row];
            out[4 + row] = ((mColumn0[row] * t[2] + mColumn1[row] * t[3]) + mZero2[row]) + mZero3[row];
            out[8 + row] = mColumn2[row];
            out[12 + row] = ((mColumn0[row] * t[4] + mColumn1[row] * t[5]) + mZero2[row]) + mUnit3[row];
        }
#endif
    }

    // m x e as it stands.
    [[gnu::always_inline]] void Product(float out[16], const float t[6]) const
    {
        Transposed(out, t);
        TransposeRows(out, out);
    }

private:
    float mColumn0[4];
    float mColumn1[4];
    float mColumn2[4];
    float mZero2[4];
    float mZero3[4];
    float mUnit3[4];
};

} // namespace zarn
