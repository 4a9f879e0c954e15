/*
 * Inserts each point at its sorted place, so that evaluating can find the neighbours of x by
 * binary search.
 */
#include "zarn_net/connectionmanager/connection/send_interval_curve.h"

#include <algorithm>

void SendIntervalCurve::AddPoint(float x, float y)
{
    const auto at =
        std::lower_bound(mPoints.begin(), mPoints.end(), x,
                         [](const std::pair<float, float>& point, float value) { return point.first < value; });
    // Keeping every x unique also keeps the divisor in GetValue from being 0.
    if (at != mPoints.end() && at->first == x)
        at->second = y;
    else
        mPoints.insert(at, {x, y});
}

float SendIntervalCurve::GetValue(float x) const
{
    if (mPoints.empty())
        return 0.0f;
    if (x < mPoints.front().first)
        return mPoints.front().second;
    if (x > mPoints.back().first)
        return mPoints.back().second;
    const auto upper =
        std::lower_bound(mPoints.begin(), mPoints.end(), x,
                         [](const std::pair<float, float>& point, float value) { return point.first < value; });
    // An x equal to the first point's ends here, as does NaN, which passes both range checks;
    // beyond this line a lower neighbour exists.
    if (upper == mPoints.begin() || upper->first == x)
        return upper->second;
    const auto lower = upper - 1;
    // Between (0, 10) and (100, 30), x = 25 gives t = 0.25 and the value 15.
    const float t = (x - lower->first) / (upper->first - lower->first);
    return lower->second + (upper->second - lower->second) * t;
}
