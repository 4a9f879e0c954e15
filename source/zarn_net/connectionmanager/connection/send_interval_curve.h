#pragma once
// A piecewise linear curve through points kept sorted by x: the value at x is the first point's y below the
// first x, the last point's y beyond the last, and the interpolation between the neighbouring points in
// between; 0 without points. A connection maps its smoothed round-trip time to its send interval with it.

#include <utility>
#include <vector>

class SendIntervalCurve
{
public:
    // Replaces the y of a point of the same x.
    void AddPoint(float x, float y);
    float GetValue(float x) const;

private:
    std::vector<std::pair<float, float>> mPoints;
};
