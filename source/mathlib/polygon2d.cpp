#include "mathlib/polygon2d.h"

#include "mathlib/intersections.h"

#include <algorithm>

namespace zarn
{

void Polygon2D::Assign(const Polygon2D& other)
{
    if (&other != this)
        mPoints = other.mPoints;
    ComputeBounds();
}

void Polygon2D::Assign(const std::vector<Vector2>& points)
{
    if (&points != &mPoints)
        mPoints = points;
    ComputeBounds();
}

void Polygon2D::ComputeBounds()
{
    mMinX = 3.4028235e38f;
    mMinY = 3.4028235e38f;
    mMaxX = -3.4028235e38f;
    mMaxY = -3.4028235e38f;
    for (const Vector2& p : mPoints)
    {
        mMinX = std::min(mMinX, p.x);
        mMinY = std::min(mMinY, p.y);
        mMaxX = std::max(mMaxX, p.x);
        mMaxY = std::max(mMaxY, p.y);
    }
}

bool Polygon2D::ContainsPoint(const Vector2& point) const
{
    if (point.x < mMinX || point.y < mMinY || point.x >= mMaxX || point.y >= mMaxY)
        return false;
    // Crossings of the ray towards +x. An edge counts when exactly one of its ends lies above the ray's
    // line, so a vertex on the ray is counted once for a crossing and zero or two times for a touch, and
    // edges along the ray never count.
    bool inside = false;
    const size_t count = mPoints.size();
    for (size_t i = 0; i < count; ++i)
    {
        const Vector2& a = mPoints[i];
        const Vector2& b = mPoints[(i + 1) % count];
        if ((a.y > point.y) == (b.y > point.y))
            continue;
        const float crossingX = a.x + (point.y - a.y) * (b.x - a.x) / (b.y - a.y);
        if (point.x < crossingX)
            inside = !inside;
    }
    return inside;
}

float Polygon2D::ClosestEdgePoint(const Vector2& point, Vector2& closest) const
{
    float best = 3.4028235e38f;
    size_t bestEdge = 0;
    float bestT = 0.0f;
    bool found = false;
    const size_t count = mPoints.size();
    for (size_t i = 0; i < count; ++i)
    {
        float t = 0.0f;
        const float distance = ClosestPointOnSegment2D(mPoints[i], mPoints[(i + 1) % count], point, t);
        if (distance < best)
        {
            best = distance;
            bestEdge = i;
            bestT = t;
            found = true;
        }
    }
    if (!found)
    {
        closest = {3.4028235e38f, 3.4028235e38f};
        return best;
    }
    const Vector2& a = mPoints[bestEdge];
    const Vector2& b = mPoints[(bestEdge + 1) % count];
    closest = a * (1.0f - bestT) + b * bestT;
    return best;
}

} // namespace zarn
