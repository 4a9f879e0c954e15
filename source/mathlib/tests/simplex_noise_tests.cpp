/*
 * Checks the 3D noise at lattice points, against a known reference value, and for range over a
 * grid of samples and at extreme coordinates.
 */
#include "mathlib/simplex_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using zarn::SimplexNoise;

TEST(SimplexNoise, LatticePointsAreNeutral)
{
    const SimplexNoise noise;
    const double points[][3] = {{0, 0, 0}, {1, 2, 3}, {-1, -7, 4}, {255, 256, 257}, {-300, 12, 1000}};
    // The raw noise is zero at a lattice point, and the shift into [0, 1] makes that (0 + 1) *
    // 0.5, exactly 0.5.
    for (const auto& p : points)
        EXPECT_EQ(noise.Noise3D(p[0], p[1], p[2]), 0.5) << p[0] << " " << p[1] << " " << p[2];
}

TEST(SimplexNoise, MatchesTheReferenceImprovedNoise)
{
    const SimplexNoise noise;
    // The reference implementation gives 0.13691995878400012 here, before the shift into [0, 1].
    EXPECT_NEAR(noise.Noise3D(3.14, 42, 7), (0.13691995878400012 + 1) * 0.5, 1e-15);
    // The lattice repeats every 256 units.
    EXPECT_NEAR(noise.Noise3D(3.14 + 256, 42 - 512, 7), noise.Noise3D(3.14, 42, 7), 1e-9);
}

TEST(SimplexNoise, StaysInTheUnitRangeEverywhere)
{
    const SimplexNoise noise;
    double lowest = 1;
    double highest = 0;
    for (int i = -40; i < 40; ++i)
    {
        for (int j = -40; j < 40; ++j)
        {
            // The fractional steps carry samples off the lattice, though i = j = 0 still lands on
            // it.
            const double value = noise.Noise3D(i * 0.37, j * 0.61, (i - j) * 0.13);
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
    }
    EXPECT_GE(lowest, 0.0);
    EXPECT_LE(highest, 1.0);
    // A constant 0.5 would satisfy the range checks above; these two limits demand real variation.
    EXPECT_LT(lowest, 0.3);
    EXPECT_GT(highest, 0.7);

    // Coordinates beyond the integer range are still lattice cells.
    const double far = noise.Noise3D(1e300, -1e300, 5.5);
    EXPECT_GE(far, 0.0);
    EXPECT_LE(far, 1.0);
    EXPECT_TRUE(std::isnan(noise.Noise3D(std::numeric_limits<double>::infinity(), 0, 0)));
}
