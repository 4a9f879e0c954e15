/*
 * Converts by integer work on the bit patterns alone, so neither direction depends on the rounding
 * mode.
 */
#include "zarn_sys/half_float.h"

#include <cstring>

namespace zarn
{

uint16_t FloatToHalf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    const uint32_t exponent = bits & 0x7F800000u;
    uint32_t magnitude;
    // 1.0f is 0x3F800000: shifted 0x1FC00, plus 0x4000 0x23C00, masked 0x3C00. The mask also drops
    // the shifted sign.
    if (exponent < 0x38800000u)
        magnitude = 0;
    else if (exponent > 0x47000000u)
        magnitude = 0x7BFFu;
    else
        magnitude = ((bits >> 13) + 0x4000u) & 0xFFFFu; // rebias the exponent by -112, keep 10 mantissa bits
    return static_cast<uint16_t>(magnitude | ((bits >> 16) & 0x8000u));
}

float HalfToFloat(uint16_t half)
{
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
    uint32_t bits = sign;
    // Exponent 31 is an ordinary one here: 0x7C00 reads as 65536.
    if ((half & 0x7C00u) != 0)
        bits |= ((half & 0x7FFFu) + 0x1C000u) << 13;
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

} // namespace zarn
