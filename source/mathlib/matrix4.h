#pragma once
// 4x4 float matrices, row-major (element = row * 4 + column), applied to column vectors: a point transforms
// as x' = m0 x + m1 y + m2 z + m3, so the translation sits in elements 3, 7 and 11 and a x b applies b first.
// Matrices handed to the GPU layer are transposed on the way.

#include "mathlib/vector.h"

namespace zarn
{

struct Matrix4
{
    float mElements[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                           0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

    float& operator[](int index) { return mElements[index]; }
    float operator[](int index) const { return mElements[index]; }
    bool operator==(const Matrix4& other) const = default;

    static Matrix4 Zero();

    // out = a x b; out may be a or b.
    static void Multiply(Matrix4& out, const Matrix4& a, const Matrix4& b);
    static void Transposed(Matrix4& out, const Matrix4& m);
    // The transpose of r's rotation part with t's translation column: the inverse of a rigid view rotation
    // placed at t.
    static void MakeTransposedRotation(Matrix4& out, const Matrix4& r, const Matrix4& t);
    // A look-along view at eye. direction and up are normalised in place, so callers that keep their vectors
    // pass copies.
    static void MakeView(Matrix4& out, const Vector3& eye, Vector3& direction, Vector3& up);
    // out = m x (rotation about y by degrees) x (rotation about x by +90 degrees); 180 degrees uses the exact
    // half-turn so that flipped sprites stay exactly axis-aligned.
    static void RotateYThenX90(Matrix4& out, const Matrix4& m, float degrees);
    // Right-handed projections for the GPU layer's depth range (see SetHomogeneousDepth).
    static void MakeOrthographic(Matrix4& out, float left, float right, float top, float bottom, float nearPlane,
                                 float farPlane);
    static void MakePerspective(Matrix4& out, float verticalFovDegrees, float aspect, float nearPlane, float farPlane);
    static void MakeScale(Matrix4& out, const Vector3& scale);
    static void MakeScaleXYZ(Matrix4& out, float x, float y, float z);
    static void MakeScaleTranslation(Matrix4& out, const Vector3& scale, const Vector3& translation);
    static void MakeTranslation(Matrix4& out, const Vector3& translation);
    static void MakeTranslationXYZ(Matrix4& out, float x, float y, float z);
    static void MakeRotationY(Matrix4& out, float degrees);
    static void MakeRotationZ(Matrix4& out, float degrees);
    static bool HasNaN(const Matrix4& m);
    // The general inverse by cofactors; the all-zero matrix when the determinant is exactly 0 (a zero scale),
    // so that callers never divide by it. out may be m.
    static void Inverse(Matrix4& out, const Matrix4& m);
    // The inverse of an affine matrix (bottom row 0, 0, 0, 1): the inverse of its 3 x 3 part and the translation
    // taken back through it, a third of the general inverse's work. All zero when that part is singular, as the
    // general inverse is; a matrix that is not affine gets the general inverse. out may be m.
    static void AffineInverse(Matrix4& out, const Matrix4& m);
    // m x (p, 1) with x, y and z divided by the resulting w.
    static Vector3 TransformPoint(const Matrix4& m, const Vector3& p);
};

// Degrees to radians the way every angle of the engine is converted, in single precision.
inline float DegreesToRadians(float degrees)
{
    return degrees * 3.1415927f / 180.0f;
}

// Depth range of the projection builders: false maps view depth to [0, 1] (Direct3D), true to [-1, 1]
// (OpenGL). The renderer sets it from the GPU layer's capabilities once it has started; false until then.
void SetHomogeneousDepth(bool homogeneous);
bool IsHomogeneousDepth();

} // namespace zarn
