/*
 * Compares floats within an inclusive tolerance and narrows floating-point values to integers,
 * handling NaN and out-of-range input before the cast, which would otherwise be undefined.
 */
#include "util/float_utils.h"

#include <climits>
#include <cmath>

bool FloatEquals(float a, float b, float epsilon)
{
    return std::fabs(a - b) <= epsilon;
}

bool FloatIsZero(float a, float epsilon)
{
    return std::fabs(a) <= epsilon;
}

int16_t RatioToInt16(float a, float b)
{
    float ratio = a / b;
    // 0 / 0 would otherwise reach the integer conversion as a NaN.
    if (std::isnan(ratio))
        return 0;
    if (ratio < -1.0f)
        ratio = -1.0f;
    if (ratio > 1.0f)
        ratio = 1.0f;
    // Truncation turns 0.5 into 16383; the lowest result is -32767, not -32768.
    return int16_t(ratio * 32767.0f);
}

int32_t SaturatingToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= double(INT32_MAX))
        return INT32_MAX;
    if (value <= double(INT32_MIN))
        return INT32_MIN;
    return int32_t(value);
}
