#pragma once
#include <cstdint>

bool FloatEquals(float a, float b, float epsilon);
bool FloatIsZero(float a, float epsilon);
// a / b clamped to [-1, 1], times 32767, truncated; 0 when the ratio is not a number.
int16_t RatioToInt16(float a, float b);
// A number truncated toward zero and clamped to the int32 range; NaN gives 0.
int32_t SaturatingToInt32(double value);
