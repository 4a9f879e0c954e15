#pragma once
// 4 x 4 matrices as the layer receives them: 16 floats, column after column (translation in 12, 13, 14).

namespace zarn::gfx
{

// out = a * b (b applied first); out may not alias a or b.
inline void MatrixMultiply(float* out, const float* a, const float* b)
{
    for (int column = 0; column < 4; ++column)
    {
        for (int row = 0; row < 4; ++row)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
            {
                sum += a[k * 4 + row] * b[column * 4 + k];
            }
            out[column * 4 + row] = sum;
        }
    }
}

// The inverse; the identity for a singular matrix.
void MatrixInverse(float* out, const float* m);

} // namespace zarn::gfx
