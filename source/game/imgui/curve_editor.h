#pragma once
// A curve editor in the unit square: points dragged, inserted and flipped by hand or set from the easing presets
// (game/imgui/curve_ease.h). Main thread, inside an ImGui window.
//
// The points in use are the leading run whose x is not negative; a point with x -1 ends the curve. A curve whose
// first x is negative is set to the straight line (0, 0), (1, 1) first.

#include <cstdint>

struct ImVec2;

// Points: maxPoints pairs of floats (x, y), edited in place. False at once for fewer than 2 points or none, or
// when the window skips its items; otherwise whether the points changed this frame.
bool CurveEditor(const char* label, const ImVec2& size, int maxPoints, float* points, bool pinEnds);
