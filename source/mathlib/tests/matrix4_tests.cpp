/*
 * Checks Matrix4 from its builders to its fastest product kernels. Matrices are row-major and act
 * on column vectors, so a translation sits in elements 3, 7 and 11 and the right operand of a
 * product acts first. The early tests compare builders, views, projections and inverses with
 * values worked out by hand. The later ones demand results equal to the bit from every kernel and
 * from PlanarProducts, measured against a plain loop, so a changed order of additions or a skipped
 * zero term fails. Functions that may write over their own operand are called that way too.
 */
#include "math_test_helpers.h"
#include "mathlib/matrix4.h"
#include "mathlib/matrix4_kernels.h"
#include "mathlib/matrix4_planar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <utility>
#include <vector>

using namespace zarn;
using mathtest::Apply;
using mathtest::ExpectMatrixNear;

TEST(Matrix4, BuildersPlaceTheirTermsRowMajor)
{
    // These two are captured by reference in the last two cases, so they must outlive the loop
    // that runs the builders.
    Matrix4 rotatedZ;
    Matrix4::MakeRotationZ(rotatedZ, 90.0f);
    Matrix4 withTranslation;
    Matrix4::MakeTranslationXYZ(withTranslation, 7.0f, 8.0f, 9.0f);
    const struct
    {
        const char* name;
        std::function<void(Matrix4&)> build;
        std::array<float, 16> expected;
    } cases[] = {
        {"translation",
         [](Matrix4& m) {
             Matrix4::MakeTranslation(m, {1, 2, 3});
         },
         {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1}},
        {"translation xyz",
         [](Matrix4& m) { Matrix4::MakeTranslationXYZ(m, 1, 2, 3); },
         {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1}},
        {"scale",
         [](Matrix4& m) {
             Matrix4::MakeScale(m, {2, 3, 4});
         },
         {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}},
        {"scale xyz",
         [](Matrix4& m) { Matrix4::MakeScaleXYZ(m, 2, 3, 4); },
         {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}},
        {"scale then translation",
         [](Matrix4& m) {
             Matrix4::MakeScaleTranslation(m, {2, 3, 4}, {5, 6, 7});
         },
         {2, 0, 0, 5, 0, 3, 0, 6, 0, 0, 4, 7, 0, 0, 0, 1}},
        {"rotation y 90",
         [](Matrix4& m) { Matrix4::MakeRotationY(m, 90); },
         {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1}},
        {"rotation z 90",
         [](Matrix4& m) { Matrix4::MakeRotationZ(m, 90); },
         {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"rotation z -30",
         [](Matrix4& m) { Matrix4::MakeRotationZ(m, -30); },
         {0.8660254f, -0.5f, 0, 0, 0.5f, 0.8660254f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"y 0 then x 90",
         [](Matrix4& m) { Matrix4::RotateYThenX90(m, Matrix4{}, 0); },
         {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
        {"y 90 then x 90",
         [](Matrix4& m) { Matrix4::RotateYThenX90(m, Matrix4{}, 90); },
         {0, 1, 0, 0, 0, 0, -1, 0, -1, 0, 0, 0, 0, 0, 0, 1}},
        {"transposed rotation",
         [&](Matrix4& m) { Matrix4::MakeTransposedRotation(m, rotatedZ, withTranslation); },
         {0, -1, 0, 7, 1, 0, 0, 8, 0, 0, 1, 9, 0, 0, 0, 1}},
        {"transposed",
         [&](Matrix4& m) { Matrix4::Transposed(m, withTranslation); },
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starting from zeros rather than the identity shows that a builder writes the ones of its
        // diagonal itself.
        Matrix4 m = Matrix4::Zero();
        c.build(m);
        ExpectMatrixNear(m, c.expected);
    }
}

TEST(Matrix4, HalfTurnAboutYIsExact)
{
    Matrix4 m;
    Matrix4::MakeTranslationXYZ(m, 1, 2, 3);
    Matrix4 out;
    // The sine of pi rounded to float is not quite 0, so this exact comparison holds only if the
    // half turn yields true zeros. The translation column must pass through unchanged.
    Matrix4::RotateYThenX90(out, m, 180.0f);
    const Matrix4 expected{{-1, 0, 0, 1, 0, 0, -1, 2, 0, -1, 0, 3, 0, 0, 0, 1}};
    EXPECT_EQ(out, expected);
}

TEST(Matrix4, MultiplyAppliesTheRightOperandFirst)
{
    Matrix4 translate;
    Matrix4::MakeTranslationXYZ(translate, 1, 0, 0);
    Matrix4 scale;
    Matrix4::MakeScaleXYZ(scale, 2, 2, 2);
    Matrix4 scaleFirst;
    Matrix4::Multiply(scaleFirst, translate, scale);
    // The point is scaled to (2, 2, 2) and then moved by 1 in x, hence (3, 2, 2).
    const mathtest::Vector4 p = Apply(scaleFirst, 1, 1, 1);
    EXPECT_EQ(p.x, 3.0f);
    EXPECT_EQ(p.y, 2.0f);

    Matrix4 translateFirst;
    Matrix4::Multiply(translateFirst, scale, translate);
    // In the other order the scale also acts on the translation: 1 x 2 = 2.
    EXPECT_EQ(translateFirst[3], 2.0f);

    // The output may be an operand.
    Matrix4::Multiply(translate, translate, scale);
    EXPECT_EQ(translate, scaleFirst);
}

// Each element is a[row][0] b[0][column] + ... + a[row][3] b[3][column], added from the left, so that the
// product is the same bit for bit however it is computed. Against a right operand of ones an element is the
// sum of its row, and rows whose sum depends on the order of its terms tell the orders apart.
TEST(Matrix4, MultiplySumsEachElementsProductsFromTheLeft)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* name;
        float row[4];
        float sum;
    } cases[] = {
        // (1e8 + 1) rounds back to 1e8; any other order gives 0 or 2.
        {"a small term lost to a large one first", {1e8f, 1.0f, -1e8f, 1.0f}, 1.0f},
        {"cancelling last", {1.0f, 1e8f, 1.0f, -1e8f}, 0.0f},
        {"negative zeros stay negative", {-0.0f, -0.0f, -0.0f, -0.0f}, -0.0f},
        {"opposite infinities make NaN", {inf, 1.0f, -inf, 1.0f}, std::numeric_limits<float>::quiet_NaN()},
    };
    // With every element 1, each product equals the element of a unchanged, and only the additions
    // can make a difference.
    Matrix4 ones = Matrix4::Zero();
    for (float& element : ones.mElements)
        element = 1.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Matrix4 a = Matrix4::Zero();
        // All four rows are alike, so the sixteen results must all equal the one expected sum.
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k)
                a[row * 4 + k] = c.row[k];
        Matrix4 product;
        Matrix4::Multiply(product, a, ones);
        for (int element = 0; element < 16; ++element)
        {
            if (std::isnan(c.sum))
                EXPECT_TRUE(std::isnan(product[element])) << element;
            else
            {
                EXPECT_EQ(product[element], c.sum) << element;
                // -0.0 == 0.0 is true, so the sign is checked separately. Adding four negative
                // zeros to a starting sum of +0 would give +0, so the sum has to begin with the
                // first product.
                EXPECT_EQ(std::signbit(product[element]), std::signbit(c.sum)) << element;
            }
        }
    }

    // A product that reads an operand after writing part of the output would see its own results.
    Matrix4 a;
    Matrix4::MakeTranslationXYZ(a, 1.0f, 2.0f, 3.0f);
    a[0] = 2.0f;
    // b is a copy, so the expected product is computed while neither operand is overwritten; the
    // call after it then uses b as right operand and output.
    Matrix4 b = a;
    Matrix4 expected;
    Matrix4::Multiply(expected, a, b);
    Matrix4::Multiply(b, a, b);
    EXPECT_EQ(b, expected);
}

TEST(Matrix4, ViewMovesTheEyeToTheOriginAndNormalisesItsArguments)
{
    // Neither vector has unit length. MakeView takes both by reference and normalises them in
    // place, which is checked below, so callers see their arguments change.
    Vector3 direction{0, 0, -5};
    Vector3 up{0, 3, 0};
    Matrix4 view;
    Matrix4::MakeView(view, {1, 2, 10}, direction, up);
    // Rows: normalised up x direction, up, -direction; then the translation by -eye.
    ExpectMatrixNear(view, {-1, 0, 0, 1, 0, 1, 0, -2, 0, 0, 1, -10, 0, 0, 0, 1});
    EXPECT_EQ(direction, (Vector3{0, 0, -1}));
    EXPECT_EQ(up, (Vector3{0, 1, 0}));
    // The translation is the rotated eye negated. In x the row is (-1, 0, 0), so the term is +1
    // and the eye at x = 1 lands on 0.
    const mathtest::Vector4 eye = Apply(view, 1, 2, 10);
    EXPECT_EQ(eye.x, 0.0f);
    EXPECT_EQ(eye.z, 0.0f);
}

TEST(Matrix4, ProjectionsMapTheirVolumeToTheGpuDepthRange)
{
    struct DepthCase
    {
        bool homogeneous;
        float nearDepth;
    };
    for (const DepthCase depth : {DepthCase{false, 0.0f}, DepthCase{true, -1.0f}})
    {
        SCOPED_TRACE(depth.homogeneous ? "OpenGL depth" : "Direct3D depth");
        // The setting takes effect when a projection is built, so it comes before both builders.
        // With it on, the near plane maps to -1, otherwise to 0; the far plane maps to 1 either
        // way.
        SetHomogeneousDepth(depth.homogeneous);

        Matrix4 ortho;
        Matrix4::MakeOrthographic(ortho, 0, 200, 100, 0, 1, 11);
        // The view looks down -z, so the near distance 1 is the point z = -1 and the far distance
        // 11 is z = -11.
        const mathtest::Vector4 nearCorner = Apply(ortho, 0, 0, -1);
        const mathtest::Vector4 farCorner = Apply(ortho, 200, 100, -11);
        EXPECT_NEAR(nearCorner.x, -1, 1e-6);
        EXPECT_NEAR(nearCorner.y, -1, 1e-6);
        EXPECT_NEAR(nearCorner.z, depth.nearDepth, 1e-6);
        EXPECT_NEAR(farCorner.x, 1, 1e-6);
        EXPECT_NEAR(farCorner.y, 1, 1e-6);
        EXPECT_NEAR(farCorner.z, 1, 1e-6);
        EXPECT_EQ(nearCorner.w, 1.0f);

        Matrix4 perspective;
        Matrix4::MakePerspective(perspective, 90, 2, 1, 101);
        // With 90 degrees the half height at distance 1 is tan 45 = 1, and the aspect of 2 makes
        // the half width 2, so (2, 1, -1) is a corner of the near plane.
        const mathtest::Vector4 nearTop = Apply(perspective, 2, 1, -1);
        const mathtest::Vector4 farCentre = Apply(perspective, 0, 0, -101);
        EXPECT_NEAR(nearTop.x / nearTop.w, 1, 1e-6);
        EXPECT_NEAR(nearTop.y / nearTop.w, 1, 1e-6);
        EXPECT_NEAR(nearTop.z / nearTop.w, depth.nearDepth, 1e-6);
        EXPECT_NEAR(farCentre.z / farCentre.w, 1, 1e-5);
        // This element makes w = -z, the distance in front of the camera, which the divide uses
        // for the perspective.
        EXPECT_EQ(perspective[14], -1.0f);
    }
    // The setting outlives this test, so it is put back for whatever runs next.
    SetHomogeneousDepth(false);
}

TEST(Matrix4, HasNaNFindsAnyElement)
{
    Matrix4 m;
    EXPECT_FALSE(Matrix4::HasNaN(m));
    for (int i = 0; i < 16; ++i)
    {
        SCOPED_TRACE(i);
        Matrix4 one;
        one[i] = std::numeric_limits<float>::quiet_NaN();
        EXPECT_TRUE(Matrix4::HasNaN(one));
        // An infinity is not a NaN. A check that multiplied elements by 0 would wrongly report it,
        // since infinity times 0 is NaN.
        one[i] = -std::numeric_limits<float>::infinity();
        EXPECT_FALSE(Matrix4::HasNaN(one));
    }
}

TEST(Matrix4, TransposedSwapsEveryPairAlsoInPlace)
{
    Matrix4 m;
    // The values 1 to 16 are all different, so any misplaced element shows.
    for (int i = 0; i < 16; ++i)
        m[i] = float(i + 1);
    Matrix4 out = Matrix4::Zero();
    Matrix4::Transposed(out, m);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(out[row * 4 + column], m[column * 4 + row]);
    Matrix4::Transposed(m, m);
    EXPECT_EQ(m, out);
}

TEST(Matrix4, InverseUndoesAnAffineMatrixAndIsZeroWhenSingular)
{
    Matrix4 translation;
    Matrix4 scale;
    Matrix4 rotation;
    Matrix4::MakeTranslationXYZ(translation, 3, -2, 7);
    Matrix4::MakeScaleXYZ(scale, 2, 0.5f, 4);
    Matrix4::MakeRotationY(rotation, 30);
    Matrix4 m;
    Matrix4::Multiply(m, translation, scale);
    // m becomes translation x scale x rotation: a point is turned first, then scaled, then moved.
    Matrix4::Multiply(m, m, rotation);
    Matrix4 inverse;
    Matrix4::Inverse(inverse, m);
    Matrix4 product;
    Matrix4::Multiply(product, m, inverse);
    // The tolerance is wider than the default because rounding from both the inversion and the
    // product adds up.
    mathtest::ExpectMatrixNear(product, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-5f);

    // In place, as the Transform component does with its own fields.
    Matrix4::Inverse(m, m);
    EXPECT_EQ(m, inverse);

    Matrix4 flat;
    Matrix4::MakeScaleXYZ(flat, 1, 0, 1);
    // A scale of 0 in y loses that axis for good. The result is then the zero matrix, without
    // infinities from dividing by a zero determinant, so callers can recognise it.
    Matrix4::Inverse(inverse, flat);
    EXPECT_EQ(inverse, Matrix4::Zero());
}

TEST(Matrix4, AffineInverseAgreesWithTheGeneralInverse)
{
    struct Case
    {
        const char* name;
        Matrix4 m;
        bool singular;
    };
    Matrix4 placed;
    Matrix4::MakeTranslationXYZ(placed, 1000, -3, 250);
    Matrix4 turned;
    Matrix4::MakeRotationY(turned, -135);
    Matrix4 scaled;
    Matrix4::MakeScaleXYZ(scaled, 0.25f, 3, -2);
    Matrix4 sheared;
    Matrix4::Multiply(sheared, placed, turned);
    Matrix4::Multiply(sheared, sheared, scaled);
    // Set after the product, so the upper 3 x 3 part is no longer a rotation with scales and
    // cannot be inverted by transposing it. It is still invertible: row 1 is (0, 3, 0), so the
    // determinant stays 0.25 x 3 x -2 = -1.5.
    sheared[1] = 0.75f;
    Matrix4 flat;
    Matrix4::MakeScaleTranslation(flat, {2, 0, 2}, {5, 0, 5});
    Matrix4 perspective;
    Matrix4::MakePerspective(perspective, 60, 16.0f / 9.0f, 0.5f, 100);
    const Case cases[] = {
        {"identity", Matrix4{}, false},
        {"a move far from the origin", placed, false},
        {"a move, a turn and a mirrored scale, sheared", sheared, false},
        {"a zero scale", flat, true},
        // Not affine: the general inverse answers.
        {"a projection", perspective, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Matrix4 general;
        Matrix4::Inverse(general, c.m);
        Matrix4 affine;
        Matrix4::AffineInverse(affine, c.m);
        // Zero is demanded exactly, and the product check below makes no sense for a matrix
        // without an inverse.
        if (c.singular)
        {
            EXPECT_EQ(affine, Matrix4::Zero());
            continue;
        }
        // The tolerance grows with the element: near 0 it is 1e-5, at 1000 about 0.01, as a float
        // cannot hold large translations more finely after several operations.
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(affine[i], general[i], 1e-5f * (1.0f + std::fabs(general[i]))) << i;
        Matrix4 product;
        Matrix4::Multiply(product, c.m, affine);
        mathtest::ExpectMatrixNear(product, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-4f);
        // In place.
        Matrix4 same = c.m;
        // The matrix is both input and output, and the result must equal the separate call
        // exactly, not just closely.
        Matrix4::AffineInverse(same, same);
        EXPECT_EQ(same, affine);
    }
}

TEST(Matrix4, TransformPointDividesByW)
{
    Matrix4 m;
    Matrix4::MakeTranslationXYZ(m, 1, 2, 3);
    EXPECT_EQ(Matrix4::TransformPoint(m, {1, 1, 1}), Vector3(2, 3, 4));
    // Now w = 2 for every point, so (2, 3, 4) becomes (1, 1.5, 2).
    m[15] = 2.0f;
    EXPECT_EQ(Matrix4::TransformPoint(m, {1, 1, 1}), Vector3(1, 1.5f, 2));
}

namespace
{

// The element-wise product, each element's products added from the left.
Matrix4 KernelReferenceProduct(const Matrix4& a, const Matrix4& b)
{
    Matrix4 result = Matrix4::Zero();
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
        {
            // Starts with the first product and not with 0, because +0 plus -0 is +0 and would
            // lose the sign of an all-negative-zero sum.
            float sum = a[row * 4] * b[column];
            for (int k = 1; k < 4; ++k)
                sum += a[row * 4 + k] * b[k * 4 + column];
            result[row * 4 + column] = sum;
        }
    return result;
}

// Element by element the same bits; two NaNs count as the same, as which of two NaN operands an addition
// passes on is the compiler's choice of operand order.
bool SameBits(const Matrix4& a, const Matrix4& b)
{
    // memcmp tells -0 from +0 and sees a difference in the last bit, both of which a comparison
    // with a tolerance would pass.
    for (int i = 0; i < 16; ++i)
        if (std::memcmp(&a.mElements[i], &b.mElements[i], sizeof(float)) != 0 &&
            !(std::isnan(a[i]) && std::isnan(b[i])))
            return false;
    return true;
}

} // namespace

// Every form of the product and the transpose the processor may take gives the element-wise result to the bit,
// also when the output is one of the operands, over rounding-sensitive and special values.
TEST(Matrix4, EveryKernelFormGivesTheElementWiseResultToTheBit)
{
    using Kernel = void (*)(Matrix4&, const Matrix4&, const Matrix4&);
    using Transpose = void (*)(Matrix4&, const Matrix4&);
    // The public functions come first, then each form that this build and processor offer, so all
    // of them run through the same rounds.
    std::vector<std::pair<const char*, Kernel>> products = {{"Multiply", &Matrix4::Multiply}};
    std::vector<std::pair<const char*, Transpose>> transposes = {{"Transposed", &Matrix4::Transposed}};
#if defined(__SSE__) || defined(_M_X64) || defined(_M_AMD64)
    products.push_back({"baseline", &matrixkernels::MultiplyBaseline});
    transposes.push_back({"baseline", &matrixkernels::TransposedBaseline});
#endif
#if ZARN_MATRIX_WIDE_KERNELS
    // The macro only says that the wide forms were built. HasWideKernels has to agree as well
    // before they are called, so where it does not, they are left out of the test.
    if (matrixkernels::HasWideKernels())
    {
        products.push_back({"wide", &matrixkernels::MultiplyWide});
        transposes.push_back({"wide", &matrixkernels::TransposedWide});
    }
#endif
    const float inf = std::numeric_limits<float>::infinity();
    // The list covers both zeros, values that overflow when summed (3.4e38), the smallest
    // subnormal (1e-45), infinities and NaN, next to ordinary numbers.
    const float specials[] = {0.0f,  -0.0f, 1.0f,  -1.0f, 1e8f,   -1e8f, 3.4e38f, 1e-45f,
                              1e-3f, inf,   -inf,  std::numeric_limits<float>::quiet_NaN(), 0.1f, 7.25f};
    std::mt19937 random(91);
    std::uniform_int_distribution<size_t> pick(0, std::size(specials) - 1);
    std::uniform_real_distribution<float> spread(-100.0f, 100.0f);
    for (int round = 0; round < 500; ++round)
    {
        Matrix4 a;
        Matrix4 b;
        for (int i = 0; i < 16; ++i)
        {
            // The two conditions have different periods, so special values meet special ones
            // (every sixth round), ordinary ones on either side, and some rounds are ordinary
            // throughout.
            a[i] = round % 2 == 0 ? specials[pick(random)] : spread(random);
            b[i] = round % 3 == 0 ? specials[pick(random)] : spread(random);
        }
        // Computed once from a and b before any kernel runs. The calls below that overwrite an
        // operand work on copies, so a and b stay valid for the next kernel.
        const Matrix4 expected = KernelReferenceProduct(a, b);
        Matrix4 transposedExpected;
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                transposedExpected[row * 4 + column] = a[column * 4 + row];
        for (const auto& [name, kernel] : products)
        {
            SCOPED_TRACE(testing::Message() << name << " round " << round);
            Matrix4 out;
            kernel(out, a, b);
            EXPECT_TRUE(SameBits(out, expected));
            // The output is the left operand here and the right one below; a kernel must have read
            // all it needs from either before it stores over it.
            Matrix4 left = a;
            kernel(left, left, b);
            EXPECT_TRUE(SameBits(left, expected)) << "out is a";
            Matrix4 right = b;
            kernel(right, a, right);
            EXPECT_TRUE(SameBits(right, expected)) << "out is b";
        }
        for (const auto& [name, transpose] : transposes)
        {
            SCOPED_TRACE(testing::Message() << name << " round " << round);
            Matrix4 out;
            transpose(out, a);
            EXPECT_TRUE(SameBits(out, transposedExpected));
            Matrix4 same = a;
            transpose(same, same);
            EXPECT_TRUE(SameBits(same, transposedExpected)) << "in place";
        }
    }
}

// A node's matrix times each planar element transform is the product Multiply makes of the two matrices, to the
// bit, as it stands and transposed, over rounding-sensitive and special values on either side: the zero and unit
// terms decide the signs of zeros, and an infinity times a zero term is a NaN.
TEST(Matrix4, PlanarProductsAreTheFullProductsToTheBit)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {0.0f,  -0.0f, 1.0f, -1.0f, 1e8f, -1e8f, 3.4e38f, 1e-45f, -1e-45f,
                              1e-3f, inf,   -inf, std::numeric_limits<float>::quiet_NaN(), 0.1f, 7.25f};
    // With node, element and special rounds chosen by remainders of 2, 3 and 5, the combinations
    // repeat every 30 rounds, so each occurs 20 times.
    std::mt19937 random(17);
    std::uniform_int_distribution<size_t> pick(0, std::size(specials) - 1);
    std::uniform_real_distribution<float> spread(-100.0f, 100.0f);
    for (int round = 0; round < 600; ++round)
    {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // Every third node is a plain drawn node's matrix: a scaled, translated rotation with zeros in place.
        Matrix4 node;
        if (round % 3 == 2)
        {
            Matrix4::MakeRotationY(node, spread(random));
            // Mirrors one term, so the node is not a pure rotation, while the zeros that
            // MakeRotationY leaves in place remain.
            node[0] *= -1.0f;
            node[3] = spread(random);
            node[7] = specials[pick(random)];
        }
        else
            for (float& value : node.mElements)
                value = round % 2 == 0 ? specials[pick(random)] : spread(random);
        float t[6];
        for (float& value : t)
            value = round % 5 < 2 ? specials[pick(random)] : spread(random);
        // t holds a 2D transform column by column: x' = t[0] x + t[2] y + t[4] and y' = t[1] x +
        // t[3] y + t[5], with z left alone. With t = 1, 0, 0, 1, 5, 6 it is a plain move by (5,
        // 6).
        const Matrix4 element{{t[0], t[2], 0.0f, t[4], t[1], t[3], 0.0f, t[5], 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}};
        Matrix4 expected;
        Matrix4::Multiply(expected, node, element);
        Matrix4 transposedExpected;
        Matrix4::Transposed(transposedExpected, expected);

        // Built once per node and then used for both forms, so the first call must not disturb
        // what the second one needs.
        const PlanarProducts products(node);
        Matrix4 out = Matrix4::Zero();
        products.Product(out.mElements, t);
        EXPECT_TRUE(SameBits(out, expected));
        Matrix4 transposed = Matrix4::Zero();
        products.Transposed(transposed.mElements, t);
        EXPECT_TRUE(SameBits(transposed, transposedExpected));
        // Compares Multiply with the plain loop. If this fails along with the checks above, the
        // expected value is in doubt and not only the planar product.
        EXPECT_TRUE(SameBits(KernelReferenceProduct(node, element), expected)) << "the reference itself";
    }
}
