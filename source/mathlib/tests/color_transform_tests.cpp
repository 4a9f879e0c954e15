/*
 * Checks the colour matrix that cColorTransform builds from an added colour, a multiplied colour,
 * hue, saturation and brightness. The tests set values, read GetMatrix and compare it with
 * matrices worked out by hand, or push a colour through it with Apply. Colours are row vectors
 * here, so elements 12 to 14 hold the added colour and element 15 the opacity. Several tests read
 * the matrix between changes, because a result from earlier settings must not survive a setter.
 */
#include "math_test_helpers.h"
#include "mathlib/color_transform.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

using mathtest::ExpectMatrixNear;

namespace
{

// Red sits in the lowest byte: Rgba(255, 128, 0, 255) is 0xFF0080FF.
constexpr uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

// A colour as a row vector through the matrix: output channel j = sum over i of input i x M[i][j].
std::array<float, 4> Apply(const zarn::Matrix4& m, std::array<float, 4> in)
{
    std::array<float, 4> out{};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            out[j] += in[i] * m[i * 4 + j];
    return out;
}

const std::array<float, 16> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

} // namespace

TEST(ColorTransform, NeutralSettingsGiveTheIdentity)
{
    cColorTransform fresh;
    EXPECT_EQ(fresh.GetMatrix(), zarn::Matrix4{});

    cColorTransform rebuilt;
    rebuilt.SetMultColor(Rgba(1, 2, 3, 4));
    // Reading here makes the object produce a matrix for another tint, so the identity expected
    // below has to be computed anew and cannot be left over from construction.
    rebuilt.GetMatrix();
    rebuilt.SetMultColor(0xFFFFFFFFu);
    ExpectMatrixNear(rebuilt.GetMatrix(), kIdentity);
}

TEST(ColorTransform, MatricesOfKnownSettings)
{
    // One division turns the opacity byte 128 into a fraction, the other does so for the colour
    // byte it is multiplied with: an added red of 10 gives 10 x k128, about 0.0197.
    const float k128 = 128.0f / 255.0f / 255.0f;
    const struct
    {
        const char* name;
        uint32_t add;
        uint32_t mult;
        float hue;
        float saturation;
        float brightness;
        std::array<float, 16> expected;
    } cases[] = {
        {"no opacity: nothing else counts", Rgba(255, 255, 255, 255), Rgba(255, 255, 255, 0), 0.3f, 0.5f, 2, {}},
        {"brightness 0 keeps only the added red",
         Rgba(255, 0, 0, 0),
         Rgba(255, 255, 255, 255),
         0,
         1,
         0,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1}},
        {"black multiply keeps only the added colour",
         Rgba(0, 51, 0, 0),
         Rgba(0, 0, 0, 255),
         0.5f,
         0,
         1,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.2f, 0, 1}},
        {"half opacity, brighter, with an added colour",
         Rgba(10, 20, 30, 99),
         Rgba(255, 255, 255, 128),
         0,
         1,
         2,
         {255 * k128 * 2, 0, 0, 0, 0, 255 * k128 * 2, 0, 0, 0, 0, 255 * k128 * 2, 0, 10 * k128, 20 * k128, 30 * k128,
          128.0f / 255.0f}},
        {"tint", 0, Rgba(255, 128, 0, 255), 0, 1, 1, {1, 0, 0, 0, 0, 128.0f / 255.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"saturation 0 mixes luminance, hue ignored",
         0,
         Rgba(255, 128, 64, 255),
         0.3f,
         0,
         1,
         {0.3086f, 0.3086f * 128 / 255, 0.3086f * 64 / 255, 0, 0.6094f, 0.6094f * 128 / 255, 0.6094f * 64 / 255, 0,
          0.082f, 0.082f * 128 / 255, 0.082f * 64 / 255, 0, 0, 0, 0, 1}},
        {"saturation 2",
         0,
         Rgba(255, 255, 255, 255),
         0,
         2,
         1,
         {1.6914f, -0.3086f, -0.3086f, 0, -0.6094f, 1.3906f, -0.6094f, 0, -0.082f, -0.082f, 1.918f, 0, 0, 0, 0, 1}},
        {"quarter-turn hue",
         0,
         Rgba(255, 255, 255, 255),
         0.25f,
         1,
         1,
         {0.3086f - 0.3044945f, 0.3086f + 0.27285576f, 0.3086f - 0.88184476f, 0, 0.6094f - 0.44652265f,
          0.6094f + 0.13082755f, 0.6094f + 0.7081778f, 0, 0.082f + 0.75101715f, 0.082f - 0.4036833f,
          0.082f + 0.17366695f, 0, 0, 0, 0, 1}},
    };
    // In these cases opacity scales the added colour but brightness does not, and the added
    // colour's own alpha (99 in one case) has no effect. Saturation s mixes each channel with its
    // luminance weight: for s = 2 the red diagonal is 0.3086 x (1 - 2) + 2 = 1.6914.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        cColorTransform transform;
        transform.SetAddColor(c.add);
        transform.SetMultColor(c.mult);
        transform.SetHue(c.hue);
        transform.SetSaturation(c.saturation);
        transform.SetBrightness(c.brightness);
        ExpectMatrixNear(transform.GetMatrix(), c.expected, 2e-6f);
    }
}

TEST(ColorTransform, HueRotationPreservesGreys)
{
    cColorTransform transform;
    transform.SetHue(0.5f);
    // Grey survives because the weights that feed each output channel add up to 1, whatever the
    // angle.
    const std::array<float, 4> grey = Apply(transform.GetMatrix(), {0.4f, 0.4f, 0.4f, 1});
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(grey[j], 0.4f, 1e-6);
    EXPECT_EQ(grey[3], 1.0f);

    // Guards against a rotation that does nothing, which would also pass the grey check.
    const std::array<float, 4> red = Apply(transform.GetMatrix(), {1, 0, 0, 1});
    EXPECT_LT(red[0], 0.5f);
}

TEST(ColorTransform, SettersNormaliseTheirValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Hue is kept as a fraction of a turn in [0, 1). The case -1e-9 matters because adding 1
    // rounds to exactly 1.0f, which must be stored as 0.
    const struct
    {
        float hue;
        float storedHue;
    } hues[] = {{1.25f, 0.25f}, {-0.25f, 0.75f}, {3.0f, 0.0f},     {-1e-9f, 0.0f},
                {0.5f, 0.5f},   {nan, 0.0f},     {INFINITY, 0.0f}, {-INFINITY, 0.0f}};
    for (const auto& h : hues)
    {
        cColorTransform transform;
        // Starting from 0.5 shows that a NaN or infinite hue resets the value to 0 and is not
        // merely ignored.
        transform.SetHue(0.5f);
        transform.SetHue(h.hue);
        EXPECT_EQ(transform.GetHue(), h.storedHue) << h.hue;
        const zarn::Matrix4& matrix = transform.GetMatrix();
        for (int i = 0; i < 16; ++i)
            EXPECT_TRUE(std::isfinite(matrix[i])) << h.hue << " element " << i;
    }

    // Negative and NaN values become 0, while values above 1 are kept: there is no upper limit at
    // 1.
    const struct
    {
        float value;
        float stored;
    } limits[] = {{-2.0f, 0.0f}, {nan, 0.0f}, {0.0f, 0.0f}, {1.5f, 1.5f}};
    for (const auto& l : limits)
    {
        cColorTransform transform;
        transform.SetSaturation(l.value);
        transform.SetBrightness(l.value);
        EXPECT_EQ(transform.GetSaturation(), l.stored) << l.value;
        EXPECT_EQ(transform.GetBrightness(), l.stored) << l.value;
    }
}

TEST(ColorTransform, TheMatrixFollowsEveryChange)
{
    cColorTransform transform;
    transform.SetBrightness(0.5f);
    EXPECT_NEAR(transform.GetMatrix()[0], 0.5f, 1e-6);
    // Setting the same value again must leave the matrix valid.
    transform.SetBrightness(0.5f);
    EXPECT_NEAR(transform.GetMatrix()[0], 0.5f, 1e-6);
    transform.SetMultColor(Rgba(255, 255, 255, 0));
    EXPECT_EQ(transform.GetMatrix()[0], 0.0f);
    transform.SetMultColor(0xFFFFFFFFu);
    transform.SetAddColor(Rgba(0, 0, 255, 0));
    // Brightness is still 0.5 here, yet the added blue arrives in full as 255 / 255 = 1.
    EXPECT_NEAR(transform.GetMatrix()[14], 1.0f, 1e-6);
}
