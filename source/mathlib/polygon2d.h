#pragma once
// A closed 2D polygon (the last point connects to the first) with its bounds, for walkable boundaries.

#include "mathlib/vector.h"

#include <vector>

namespace zarn
{

class Polygon2D
{
public:
    Polygon2D() = default;

    // Copies the points and recomputes the bounds.
    void Assign(const Polygon2D& other);
    void Assign(const std::vector<Vector2>& points);

    // Even-odd rule; points on the minimum side of the bounds count as inside, on the maximum side as
    // outside. Concave polygons and rays through vertices are handled.
    bool ContainsPoint(const Vector2& point) const;
    // Squared distance from point to the nearest edge, with the nearest point on it. A polygon without
    // points has no edge: the result and the point are both 3.4028235e38.
    float ClosestEdgePoint(const Vector2& point, Vector2& closest) const;

    const std::vector<Vector2>& GetPoints() const { return mPoints; }
    float GetMinX() const { return mMinX; }
    float GetMinY() const { return mMinY; }
    float GetMaxX() const { return mMaxX; }
    float GetMaxY() const { return mMaxY; }

private:
    void ComputeBounds();

    std::vector<Vector2> mPoints;
    float mMinX = 3.4028235e38f;
    float mMinY = 3.4028235e38f;
    float mMaxX = -3.4028235e38f;
    float mMaxY = -3.4028235e38f;
};

} // namespace zarn
