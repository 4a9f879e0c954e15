#pragma once
// The transpose of a row-major 4x4 float matrix as four row loads and four stores, for code that writes many
// matrices transposed (the batcher hands every instance matrix to the effects this way) and cannot afford a call
// for each. All rows are read before any is written, so out may be m. A copy of the elements in another order:
// the bits are the same whichever form runs.

#if defined(__SSE__) || defined(_M_X64) || defined(_M_AMD64)
#include <xmmintrin.h>
#endif

namespace zarn
{

[[gnu::always_inline]] inline void TransposeRows(float* out, const float* m)
{
#if defined(__SSE__) || defined(_M_X64) || defined(_M_AMD64)
    __m128 r0 = _mm_loadu_ps(m);
    __m128 r1 = _mm_loadu_ps(m + 4);
    __m128 r2 = _mm_loadu_ps(m + 8);
    __m128 r3 = _mm_loadu_ps(m + 12);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(out, r0);
    _mm_storeu_ps(out + 4, r1);
    _mm_storeu_ps(out + 8, r2);
    _mm_storeu_ps(out + 12, r3);
#else
    float t[16];
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            t[column * 4 + row] = m[row * 4 + column];
    for (int i = 0; i < 16; ++i)
        out[i] = t[i];
#endif
}

} // namespace zarn
