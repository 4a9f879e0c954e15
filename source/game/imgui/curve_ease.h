#pragma once
// The easing presets of the curve editor: the value of easing type 0 to 37 at x (in double precision); any other
// type returns x. Nothing is clamped.

#include <cstdint>

double CurveEase(uint32_t type, double x);

// The preset list of the curve editor: 39 names, index 0 "Custom", index k evaluated with type k - 1.
constexpr int kCurvePresetCount = 39;
extern const char* const kCurvePresetNames[kCurvePresetCount];
