#pragma once
// Gradient noise behind the scripts' "perlin": Ken Perlin's improved noise, in double precision.

#include <cstdint>

namespace zarn
{

class SimplexNoise
{
public:
    SimplexNoise();

    // In [0, 1]; 0.5 at every integer lattice point.
    double Noise3D(double x, double y, double z) const;

private:
    // The 256-entry permutation twice in a row, so that hashed indices never need wrapping.
    int32_t mPermutation[512];
};

} // namespace zarn
