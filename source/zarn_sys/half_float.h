#pragma once
// The 16-bit float of the network encoding. Conversion truncates the mantissa, flushes magnitudes below the
// smallest normal (2^-14) to a signed zero and saturates at 65504 (infinities and NaN included); reading
// never yields infinity or NaN.

#include <cstdint>

namespace zarn
{

uint16_t FloatToHalf(float value);
float HalfToFloat(uint16_t half);

} // namespace zarn
