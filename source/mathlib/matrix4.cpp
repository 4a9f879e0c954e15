/*
 * Multiplies, transposes, inverts and checks 4x4 matrices and builds the view, projection, scale,
 * translation and rotation matrices. Products and transposes take one of three routes to the same
 * result: AVX kernels where the processor has them, SSE row code otherwise, and plain loops on
 * builds without SSE. The AVX choice is made once during static initialisation and is then only
 * read. The projection builders depend on one shared flag, the depth range, so it has to be set
 * before they are called. Results are formed in locals or temporaries wherever an input may also
 * be the output.
 */
#include "mathlib/matrix4.h"

#include <atomic>
#include <cmath>

#include "mathlib/matrix4_kernels.h"
#include "mathlib/matrix4_transpose.h"

#if defined(__SSE__) || defined(_M_X64) || defined(_M_AMD64)
#include <xmmintrin.h>
#endif

namespace zarn
{

namespace
{
// Relaxed order is enough because the flag stands alone: no other data is published through it.
std::atomic<bool> sHomogeneousDepth{false};
} // namespace

// Affects only projections built afterwards; a matrix already made keeps the depth range it was
// built with.
void SetHomogeneousDepth(bool homogeneous)
{
    sHomogeneousDepth.store(homogeneous, std::memory_order_relaxed);
}

bool IsHomogeneousDepth()
{
    return sHomogeneousDepth.load(std::memory_order_relaxed);
}

Matrix4 Matrix4::Zero()
{
    // A default Matrix4 is the identity, so the diagonal has to be cleared as well.
    Matrix4 zero;
    for (float& element : zero.mElements)
        element = 0.0f;
    return zero;
}

#if defined(__SSE__) || defined(_M_X64) || defined(_M_AMD64)
namespace
{

// A row of the product is a[row][0] x b's row 0 + ... + a[row][3] x b's row 3, summed left to right: the same
// products added in the same order as the element-wise form, so every bit of the result is the same, four
// columns at a time. All rows are formed before any is stored, as out may be a or b.
[[gnu::always_inline]] inline void MultiplyRows(float* out, const float* a, const float* b)
{
    // Unaligned loads, because Matrix4 is a plain float array with no 16-byte alignment promised.
    const __m128 b0 = _mm_loadu_ps(b);
    const __m128 b1 = _mm_loadu_ps(b + 4);
    const __m128 b2 = _mm_loadu_ps(b + 8);
    const __m128 b3 = _mm_loadu_ps(b + 12);
    // Written out row by row: as a loop the compiler kept it rolled and passed the rows through the stack.
    const auto row = [&](const float* r)
    {
        __m128 sum = _mm_mul_ps(_mm_set1_ps(r[0]), b0);
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(r[1]), b1));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(r[2]), b2));
        return _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(r[3]), b3));
    };
    const __m128 row0 = row(a);
    const __m128 row1 = row(a + 4);
    const __m128 row2 = row(a + 8);
    const __m128 row3 = row(a + 12);
    _mm_storeu_ps(out, row0);
    _mm_storeu_ps(out + 4, row1);
    _mm_storeu_ps(out + 8, row2);
    _mm_storeu_ps(out + 12, row3);
}

} // namespace

namespace matrixkernels
{

// A callable wrapper, so that the baseline can be run by name beside the wide form;
// Matrix4::Multiply inlines the same row code for itself.
void MultiplyBaseline(Matrix4& out, const Matrix4& a, const Matrix4& b)
{
    MultiplyRows(out.mElements, a.mElements, b.mElements);
}

void TransposedBaseline(Matrix4& out, const Matrix4& m)
{
    TransposeRows(out.mElements, m.mElements);
}

#if ZARN_MATRIX_WIDE_KERNELS
// The same operations in the three-operand encoding, with broadcasts from memory: about a third fewer
// instructions, and no fused multiply-add, so the results are the baseline's to the bit.
__attribute__((target("avx"))) void MultiplyWide(Matrix4& out, const Matrix4& a, const Matrix4& b)
{
    MultiplyRows(out.mElements, a.mElements, b.mElements);
}

__attribute__((target("avx"))) void TransposedWide(Matrix4& out, const Matrix4& m)
{
    TransposeRows(out.mElements, m.mElements);
}

namespace
{

bool DetectWideKernels()
{
    // This runs during static initialisation, so the processor data that __builtin_cpu_supports
    // reads is set up explicitly first.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}

// Read on every product without a guard: a product made before this is initialised takes the baseline, which
// gives the same bits.
const bool sWideKernels = DetectWideKernels();

} // namespace

bool HasWideKernels()
{
    return sWideKernels;
}
#else
bool HasWideKernels()
{
    return false;
}
#endif

} // namespace matrixkernels

void Matrix4::Multiply(Matrix4& out, const Matrix4& a, const Matrix4& b)
{
#if ZARN_MATRIX_WIDE_KERNELS
    // The wide forms are compiled for AVX and would stop on an illegal instruction elsewhere, so
    // they may be entered only behind this test.
    if (matrixkernels::sWideKernels)
    {
        matrixkernels::MultiplyWide(out, a, b);
        return;
    }
#endif
    MultiplyRows(out.mElements, a.mElements, b.mElements);
}

void Matrix4::Transposed(Matrix4& out, const Matrix4& m)
{
#if ZARN_MATRIX_WIDE_KERNELS
    if (matrixkernels::sWideKernels)
    {
        matrixkernels::TransposedWide(out, m);
        return;
    }
#endif
    TransposeRows(out.mElements, m.mElements);
}
#else
void Matrix4::Multiply(Matrix4& out, const Matrix4& a, const Matrix4& b)
{
    // Collected in a local, since out may be a or b and every element of both is still needed
    // until the last sum.
    Matrix4 result = Zero();
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
        {
            // The sum starts from the first product and not from 0: adding -0 to +0 gives +0,
            // which would lose the sign that the vector form keeps.
            float sum = a.mElements[row * 4] * b.mElements[column];
            for (int k = 1; k < 4; ++k)
                sum += a.mElements[row * 4 + k] * b.mElements[k * 4 + column];
            result.mElements[row * 4 + column] = sum;
        }
    }
    out = result;
}

void Matrix4::Transposed(Matrix4& out, const Matrix4& m)
{
    // A local again: writing straight into out would overwrite elements still to be read when out
    // is m.
    Matrix4 result;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            result.mElements[row * 4 + column] = m.mElements[column * 4 + row];
    out = result;
}
#endif

void Matrix4::MakeTransposedRotation(Matrix4& out, const Matrix4& r, const Matrix4& t)
{
    const float* a = r.mElements;
    const float* b = t.mElements;
    // t's translation is copied as it is, not turned by the rotation, and r's own translation and
    // bottom row are dropped. For a pure rotation the transpose is the inverse; a scale in r would
    // not be undone.
    out = Matrix4{{a[0], a[4], a[8], b[3], a[1], a[5], a[9], b[7], a[2], a[6], a[10], b[11], 0.0f, 0.0f, 0.0f, 1.0f}};
}

void Matrix4::MakeView(Matrix4& out, const Vector3& eye, Vector3& direction, Vector3& up)
{
    // The side axis comes from the vectors as given, before they are normalised.
    Vector3 right = Normalized(Cross(up, direction));
    // Both vectors change for the caller from here on. up is only normalised, not rebuilt from the
    // other two axes, so the rotation is orthonormal only if up was perpendicular to direction.
    direction = Normalized(direction);
    up = Normalized(up);
    // The third row is -direction, so a point ahead of the eye gets a negative view z, which is
    // what the projections expect.
    Matrix4 rotation{{right.x, right.y, right.z, 0.0f, up.x, up.y, up.z, 0.0f, -direction.x, -direction.y, -direction.z,
                      0.0f, 0.0f, 0.0f, 0.0f, 1.0f}};
    Matrix4 translation;
    MakeTranslation(translation, -eye);
    // The translation is applied first: it brings the eye to the origin, about which the rotation
    // then turns.
    Multiply(out, rotation, translation);
}

void Matrix4::RotateYThenX90(Matrix4& out, const Matrix4& m, float degrees)
{
    // Takes +y to +z and +z to -y.
    static const Matrix4 kRotateX90{
        {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}};
    // A turn by 0 is the identity, so one product is enough.
    if (degrees == 0.0f)
    {
        Multiply(out, m, kRotateX90);
        return;
    }
    Matrix4 rotateY;
    // The sine of a rounded pi is not exactly 0, hence the constant matrix. The comparison is
    // exact: -180 or 540 goes through MakeRotationY.
    if (degrees == 180.0f)
        rotateY =
            Matrix4{{-1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}};
    else
        MakeRotationY(rotateY, degrees);
    Matrix4 rotated;
    // A point is turned about x first, then about y, then taken through m.
    Multiply(rotated, m, rotateY);
    Multiply(out, rotated, kRotateX90);
}

void Matrix4::MakeOrthographic(Matrix4& out, float left, float right, float top, float bottom, float nearPlane,
                               float farPlane)
{
    // Read once, so that both depth terms belong to the same range even if the flag changes during
    // the call.
    const bool homogeneous = IsHomogeneousDepth();
    // Left and right map to -1 and 1, bottom and top to -1 and 1. With left 0 and right 200, aa is
    // 0.01 and dd is -1, so x = 200 gives 1. Top may be less than bottom, which makes y run
    // downwards. Opposite planes must differ, as their differences are divisors.
    const float aa = 2.0f / (right - left);
    const float bb = 2.0f / (top - bottom);
    const float cc = (homogeneous ? 2.0f : 1.0f) / (farPlane - nearPlane);
    const float dd = (left + right) / (left - right);
    const float ee = (top + bottom) / (bottom - top);
    // Depth is -cc z + ff. With near 1 and far 11 in the [0, 1] range, cc is 0.1 and ff is -0.1: z
    // = -1 gives 0 and z = -11 gives 1.
    const float ff = homogeneous ? (nearPlane + farPlane) / (nearPlane - farPlane) : nearPlane / (nearPlane - farPlane);
    out = Zero();
    out.mElements[0] = aa;
    out.mElements[3] = dd;
    out.mElements[5] = bb;
    out.mElements[7] = ee;
    out.mElements[10] = -cc;
    out.mElements[11] = ff;
    out.mElements[15] = 1.0f;
}

void Matrix4::MakePerspective(Matrix4& out, float verticalFovDegrees, float aspect, float nearPlane, float farPlane)
{
    const bool homogeneous = IsHomogeneousDepth();
    // The cotangent of half the field of view: 90 degrees gives 1, and an aspect of 2 then gives a
    // width of 0.5.
    const float height = 1.0f / std::tan(DegreesToRadians(verticalFovDegrees) * 0.5f);
    const float width = height / aspect;
    const float depth = farPlane - nearPlane;
    // Chosen so that the depth comes out right after the division by w = -z. With near 1 and far
    // 11 in the [0, 1] range both terms are 1.1: z = -1 gives 0, and z = -11 gives (12.1 - 1.1) /
    // 11 = 1.
    const float aa = homogeneous ? (farPlane + nearPlane) / depth : farPlane / depth;
    const float bb = homogeneous ? (2.0f * farPlane * nearPlane) / depth : nearPlane * aa;
    out = Zero();
    out.mElements[0] = width;
    out.mElements[5] = height;
    out.mElements[10] = -aa;
    out.mElements[11] = -bb;
    // Makes w equal to -z, positive for points ahead of the eye; dividing by it shrinks distant
    // things.
    out.mElements[14] = -1.0f;
}

void Matrix4::MakeScale(Matrix4& out, const Vector3& scale)
{
    MakeScaleXYZ(out, scale.x, scale.y, scale.z);
}

void Matrix4::MakeScaleXYZ(Matrix4& out, float x, float y, float z)
{
    // Back to the identity first, so nothing out held before survives off the diagonal.
    out = Matrix4{};
    out.mElements[0] = x;
    out.mElements[5] = y;
    out.mElements[10] = z;
}

void Matrix4::MakeScaleTranslation(Matrix4& out, const Vector3& scale, const Vector3& translation)
{
    // Must come before the translation is written, as it resets the whole matrix. The translation
    // is not scaled: scale 2 and translation 5 take x = 3 to 11.
    MakeScaleXYZ(out, scale.x, scale.y, scale.z);
    out.mElements[3] = translation.x;
    out.mElements[7] = translation.y;
    out.mElements[11] = translation.z;
}

void Matrix4::MakeTranslation(Matrix4& out, const Vector3& translation)
{
    MakeTranslationXYZ(out, translation.x, translation.y, translation.z);
}

void Matrix4::MakeTranslationXYZ(Matrix4& out, float x, float y, float z)
{
    out = Matrix4{};
    out.mElements[3] = x;
    out.mElements[7] = y;
    out.mElements[11] = z;
}

// Positive angles turn +z towards +x: 90 degrees takes (0, 0, 1) to (1, 0, 0), up to rounding.
void Matrix4::MakeRotationY(Matrix4& out, float degrees)
{
    const float radians = DegreesToRadians(degrees);
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    out = Matrix4{{c, 0.0f, s, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, -s, 0.0f, c, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}};
}

// Positive angles turn +x towards -y: 90 degrees takes (1, 0, 0) to (0, -1, 0), up to rounding.
void Matrix4::MakeRotationZ(Matrix4& out, float degrees)
{
    const float radians = DegreesToRadians(degrees);
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    out = Matrix4{{c, s, 0.0f, 0.0f, -s, c, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}};
}

bool Matrix4::HasNaN(const Matrix4& m)
{
#if defined(__SSE__) || defined(_M_X64) || defined(_M_AMD64)
    // Every transform a node takes is checked: the four rows compared unordered with themselves at once, which
    // only a NaN is.
    const __m128 r0 = _mm_loadu_ps(m.mElements);
    const __m128 r1 = _mm_loadu_ps(m.mElements + 4);
    const __m128 r2 = _mm_loadu_ps(m.mElements + 8);
    const __m128 r3 = _mm_loadu_ps(m.mElements + 12);
    const __m128 nan = _mm_or_ps(_mm_or_ps(_mm_cmpunord_ps(r0, r0), _mm_cmpunord_ps(r1, r1)),
                                 _mm_or_ps(_mm_cmpunord_ps(r2, r2), _mm_cmpunord_ps(r3, r3)));
    // The mask has one bit per column, set if any of the four rows has a NaN there. Infinities do
    // not count.
    return _mm_movemask_ps(nan) != 0;
#else
    for (float element : m.mElements)
        if (std::isnan(element))
            return true;
    return false;
#endif
}

void Matrix4::Inverse(Matrix4& out, const Matrix4& m)
{
    const float* a = m.mElements;
    // Kept apart from out, which may be m. Each cofactor is stored at its transposed place, inv[4]
    // being that of a[1], so the array is the adjugate and needs only scaling.
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];

    // Expansion along the first row, whose cofactors lie in the first column of inv.
    const float determinant = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // Only an exact 0 counts as singular. A tiny determinant is still inverted, and a NaN fails
    // the comparison and spreads into the result.
    if (determinant == 0.0f)
    {
        out = Zero();
        return;
    }
    const float scale = 1.0f / determinant;
    for (int i = 0; i < 16; ++i)
        out.mElements[i] = inv[i] * scale;
}

void Matrix4::AffineInverse(Matrix4& out, const Matrix4& m)
{
    const float* a = m.mElements;
    // Written as a negated conjunction so that a NaN in the bottom row also takes the general
    // route.
    if (!(a[12] == 0.0f && a[13] == 0.0f && a[14] == 0.0f && a[15] == 1.0f))
    {
        Inverse(out, m);
        return;
    }
    // Cofactors of the 3 x 3 part, transposed: the adjugate.
    const float c00 = a[5] * a[10] - a[6] * a[9];
    const float c01 = a[2] * a[9] - a[1] * a[10];
    const float c02 = a[1] * a[6] - a[2] * a[5];
    const float c10 = a[6] * a[8] - a[4] * a[10];
    const float c11 = a[0] * a[10] - a[2] * a[8];
    const float c12 = a[2] * a[4] - a[0] * a[6];
    const float c20 = a[4] * a[9] - a[5] * a[8];
    const float c21 = a[1] * a[8] - a[0] * a[9];
    const float c22 = a[0] * a[5] - a[1] * a[4];
    // The first row of m times the first column of the adjugate.
    const float determinant = a[0] * c00 + a[1] * c10 + a[2] * c20;
    if (determinant == 0.0f)
    {
        out = Zero();
        return;
    }
    const float scale = 1.0f / determinant;
    const float tx = a[3];
    const float ty = a[7];
    const float tz = a[11];
    const float r[9] = {c00 * scale, c01 * scale, c02 * scale, c10 * scale, c11 * scale,
                        c12 * scale, c20 * scale, c21 * scale, c22 * scale};
    // The last column is the translation taken back through the inverse 3 x 3 part and negated.
    // Scale 2 with translation 6 gives 0.5 x - 3, which takes 10 back to 2. The temporary is
    // complete before the assignment, so out may be m.
    out = Matrix4{{r[0], r[1], r[2], -(r[0] * tx + r[1] * ty + r[2] * tz),
                   r[3], r[4], r[5], -(r[3] * tx + r[4] * ty + r[5] * tz),
                   r[6], r[7], r[8], -(r[6] * tx + r[7] * ty + r[8] * tz),
                   0.0f, 0.0f, 0.0f, 1.0f}};
}

Vector3 Matrix4::TransformPoint(const Matrix4& m, const Vector3& p)
{
    const float* a = m.mElements;
    const float x = a[0] * p.x + a[1] * p.y + a[2] * p.z + a[3];
    const float y = a[4] * p.x + a[5] * p.y + a[6] * p.z + a[7];
    const float z = a[8] * p.x + a[9] * p.y + a[10] * p.z + a[11];
    const float w = a[12] * p.x + a[13] * p.y + a[14] * p.z + a[15];
    // For an affine matrix w is 1 and the division changes nothing. The caller must see that w is
    // not 0: the all-zero matrix of a singular inverse turns every finite point into NaNs.
    return {x / w, y / w, z / w};
}

} // namespace zarn
