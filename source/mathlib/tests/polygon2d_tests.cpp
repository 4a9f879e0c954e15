/*
 * Checks point containment, copying and nearest-edge queries of Polygon2D on shapes small enough
 * to work out by hand. Make builds the shapes, and the table-driven tests run one query per row
 * and compare it with the expected answer. Each test also pins down what a polygon without points
 * gives.
 */
#include "mathlib/polygon2d.h"

#include <gtest/gtest.h>

using namespace zarn;

namespace
{

// The corners go in order around the outline and the first is not repeated: the square's edge from
// (0, 4) back to (0, 0) is implied.
Polygon2D Make(const std::vector<Vector2>& points)
{
    Polygon2D polygon;
    polygon.Assign(points);
    return polygon;
}

} // namespace

TEST(Polygon2D, ContainsPointOnConvexAndConcaveShapes)
{
    const Polygon2D square = Make({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    const Polygon2D diamond = Make({{2, 0}, {4, 2}, {2, 4}, {0, 2}});
    // A U: the notch x in (2, 4), y above 2 is outside.
    const Polygon2D u = Make({{0, 0}, {6, 0}, {6, 6}, {4, 6}, {4, 2}, {2, 2}, {2, 6}, {0, 6}});
    // A square x 2..6 with a triangular bump out to the left, tip (1, 3).
    const Polygon2D bump = Make({{2, 0}, {6, 0}, {6, 6}, {2, 6}, {2, 4}, {1, 3}, {2, 2}});
    // A square with a notch cut down from the top, its tip at (3, 3).
    const Polygon2D m = Make({{0, 0}, {6, 0}, {6, 6}, {3, 3}, {0, 6}});
    const struct
    {
        const char* name;
        const Polygon2D& polygon;
        Vector2 point;
        // The expected rule is half-open: a point on a minimum edge is inside, one on a maximum
        // edge is not. With squares spanning x 0..4 and 4..8, a point at x = 4 would then belong
        // to the second alone.
        bool inside;
    } cases[] = {
        {"square centre", square, {2, 2}, true},
        {"square, on the minimum x edge", square, {0, 2}, true},
        {"square, on the minimum y edge", square, {2, 0}, true},
        {"square, on the maximum x edge", square, {4, 2}, false},
        {"square, on the maximum y edge", square, {2, 4}, false},
        {"square, left of it", square, {-1, 2}, false},
        {"diamond centre", diamond, {2, 2}, true},
        {"diamond, outside a corner within the bounds", diamond, {0.5f, 0.5f}, false},
        {"diamond, ray through the bottom vertex from outside", diamond, {1, 0}, false},
        {"diamond, ray through the right vertex from inside", diamond, {3, 2}, true},
        {"U, left arm", u, {1, 4}, true},
        {"U, in the notch", u, {3, 4}, false},
        {"U, right arm", u, {5, 4}, true},
        {"U, base below the notch", u, {3, 1}, true},
        {"U, ray along the notch floor", u, {1, 2}, true},
        {"bump, inside it", bump, {1.8f, 3}, true},
        {"bump, ray through the tip from inside", bump, {1.5f, 3}, true},
        {"bump, below it, ray through a vertex", bump, {1.5f, 2}, false},
        {"bump, above it, ray through a vertex", bump, {1.5f, 4}, false},
        {"notch tip, ray from the left", m, {1, 3}, true},
        {"inside the notch", m, {3, 4}, false},
        {"below the notch", m, {3, 2}, true},
    };
    for (const auto& c : cases)
    {
        // Adds the row's name to a failure message, since the check below is the same line for
        // every row.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.polygon.ContainsPoint(c.point), c.inside);
    }

    EXPECT_FALSE(Polygon2D{}.ContainsPoint({0, 0}));
}

TEST(Polygon2D, AssignCopiesPointsAndBounds)
{
    Polygon2D source = Make({{1, -2}, {5, 0}, {3, 7}});
    Polygon2D copy;
    copy.Assign(source);
    EXPECT_EQ(copy.GetPoints(), source.GetPoints());
    EXPECT_EQ(copy.GetMinX(), 1.0f);
    EXPECT_EQ(copy.GetMinY(), -2.0f);
    EXPECT_EQ(copy.GetMaxX(), 5.0f);
    EXPECT_EQ(copy.GetMaxY(), 7.0f);

    // Assigning a polygon to itself must keep its points; clearing the target before reading the
    // source would leave none.
    copy.Assign(copy);
    EXPECT_EQ(copy.GetPoints().size(), 3u);
    EXPECT_EQ(copy.GetMaxY(), 7.0f);

    // The point (3, 1) lies within the old triangle, so outline data left over from it would show
    // up as a true result.
    copy.Assign(Polygon2D{});
    EXPECT_TRUE(copy.GetPoints().empty());
    EXPECT_FALSE(copy.ContainsPoint({3, 1}));
}

TEST(Polygon2D, ClosestEdgePoint)
{
    const Polygon2D square = Make({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    const struct
    {
        Vector2 point;
        // Squared, so no root is taken: (5, 5) is 1 away from the corner (4, 4) on both axes,
        // which gives 2.
        float distanceSquared;
        Vector2 closest;
    } cases[] = {
        {{2, -1}, 1, {2, 0}}, {{5, 5}, 2, {4, 4}},
        {{5, 2}, 1, {4, 2}},  {{2, 2}, 4, {2, 0}}, // equally near to all four edges: the first wins
        {{0, 3}, 0, {0, 3}},                       // on the closing edge
    };
    for (const auto& c : cases)
    {
        Vector2 closest;
        // This call fills closest, so it has to run before the two coordinate checks.
        EXPECT_NEAR(square.ClosestEdgePoint(c.point, closest), c.distanceSquared, 1e-5);
        EXPECT_NEAR(closest.x, c.closest.x, 1e-5);
        EXPECT_NEAR(closest.y, c.closest.y, 1e-5);
    }

    Vector2 closest;
    // Without edges, both the distance and the point come back as the largest finite float.
    EXPECT_EQ(Polygon2D{}.ClosestEdgePoint({1, 1}, closest), 3.4028235e38f);
    EXPECT_EQ(closest, (Vector2{3.4028235e38f, 3.4028235e38f}));
    // A single vertex is its own nearest point: 3 x 3 + 4 x 4 = 25.
    EXPECT_NEAR(Make({{3, 4}}).ClosestEdgePoint({0, 0}, closest), 25, 1e-5);
    EXPECT_EQ(closest, (Vector2{3, 4}));
}
