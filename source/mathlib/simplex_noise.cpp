/*
 * Evaluates smooth 3D noise from a fixed permutation. Noise3D splits each coordinate into a cell
 * index and an offset, hashes the eight corners of that cell through the table, takes each
 * corner's gradient contribution at the offset and blends the eight with eased weights. The
 * constructor fills the table and nothing here changes it later, so equal arguments give equal
 * results on every instance.
 */
#include "mathlib/simplex_noise.h"

#include <cmath>

namespace zarn
{

namespace
{

// The permutation published with the improved-noise reference; every generated world depends on it.
constexpr int32_t kPermutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180,
};

// Slope and curvature are 0 at t = 0 and t = 1, which joins neighbouring cells without a crease.
// At t = 0.5 it gives 0.125 x (0.5 x -12 + 10) = 0.5.
double Fade(double t)
{
    return t * t * t * (t * (t * 6.0 - 15.0) + 10.0);
}

double Lerp(double t, double a, double b)
{
    return a + t * (b - a);
}

double Gradient(int32_t hash, double x, double y, double z)
{
    // The low four bits choose a sum of two signed offsets: 0 gives x + y, 13 gives -y + z.
    const int32_t h = hash & 15;
    const double u = h < 8 ? x : y;
    const double v = h < 4 ? y : (h == 12 || h == 14 ? x : z);
    return ((h & 1) == 0 ? u : -u) + ((h & 2) == 0 ? v : -v);
}

// The lattice cell of a coordinate, wrapped to 0..255, and the offset inside it. Taken modulo 256 in floating
// point so that coordinates far beyond the integer range stay defined.
int32_t Cell(double& coordinate)
{
    const double whole = std::floor(coordinate);
    coordinate -= whole;
    // Casting an infinity or NaN to an integer is undefined, so such a coordinate takes cell 0;
    // its offset is already NaN.
    if (!std::isfinite(whole))
        return 0;
    double wrapped = std::fmod(whole, 256.0);
    // fmod keeps the sign of its first operand: cell -1 stays -1 here and becomes 255, so the
    // pattern runs on across zero.
    if (wrapped < 0.0)
        wrapped += 256.0;
    return static_cast<int32_t>(wrapped) & 255;
}

} // namespace

SimplexNoise::SimplexNoise()
{
    for (int i = 0; i < 256; ++i)
    {
        mPermutation[i] = kPermutation[i];
        mPermutation[i + 256] = kPermutation[i];
    }
}

double SimplexNoise::Noise3D(double x, double y, double z) const
{
    const int32_t* p = mPermutation;
    const int32_t cx = Cell(x);
    const int32_t cy = Cell(y);
    const int32_t cz = Cell(z);
    const double u = Fade(x);
    const double v = Fade(y);
    const double w = Fade(z);
    // Table values and cells are at most 255, so a sum reaches 510 and its + 1 neighbour 511, the
    // last entry.
    const int32_t a = p[cx] + cy;
    const int32_t aa = p[a] + cz;
    const int32_t ab = p[a + 1] + cz;
    const int32_t b = p[cx + 1] + cy;
    const int32_t ba = p[b] + cz;
    const int32_t bb = p[b + 1] + cz;

    const double noise =
        Lerp(w,
             Lerp(v, Lerp(u, Gradient(p[aa], x, y, z), Gradient(p[ba], x - 1, y, z)),
                  Lerp(u, Gradient(p[ab], x, y - 1, z), Gradient(p[bb], x - 1, y - 1, z))),
             Lerp(v, Lerp(u, Gradient(p[aa + 1], x, y, z - 1), Gradient(p[ba + 1], x - 1, y, z - 1)),
                  Lerp(u, Gradient(p[ab + 1], x, y - 1, z - 1), Gradient(p[bb + 1], x - 1, y - 1, z - 1))));
    // Moves the blend from around 0 to around 0.5. At a lattice point the only weighted corner has
    // offset 0, hence exactly 0.5.
    return (noise + 1.0) * 0.5;
}

} // namespace zarn
