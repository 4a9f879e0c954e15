// The DebugRender component through its Lua class: shapes at the height set before them, boxes as four lines,
// polygon fans, colours rounded and clamped into bytes, texts from strings and numbers, argument errors, the
// render loop and flushing.

#include "component_test_support.h"

#include "game/render/graph_renderer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{

using componenttest::ComponentTest;
using testing::ElementsAre;
using testing::HasSubstr;

// Every shape a plain graph renderer collected, one line of text each: texts, then lines, then triangles.
std::vector<std::string> Describe(const GraphRenderer& drawer)
{
    // Lines come out grouped by kind, not in the order the shapes were added, so an expected list
    // puts a text before a line even when the script drew the line first. Within a kind the
    // renderer's own order is kept.
    std::vector<std::string> shapes;
    const auto note =
        [&](const char* kind, std::initializer_list<zarn::Vector3> points, uint32_t colour, const std::string& extra)
    {
        std::ostringstream out;
        out << kind;
        for (const zarn::Vector3& p : points)
            out << " (" << p.x << "," << p.y << "," << p.z << ")";
        // A colour is printed as hex without leading zeros, and a colour of 0 is left out
        // entirely, so an opaque red shows as #ffff0000 but an alpha byte of 0 would shorten the
        // number.
        if (colour != 0)
            out << " #" << std::hex << colour << std::dec;
        out << extra;
        shapes.push_back(out.str());
    };
    for (const GraphText& t : drawer.GetTexts())
    {
        std::ostringstream out;
        out << " '" << t.mText << "' size=" << t.mSize << " align=" << t.mAlignH << "," << t.mAlignV;
        // Texts pass 0 as their colour, so these descriptions don't compare text colours.
        note("text", {{t.x, t.y, t.z}}, 0, out.str());
    }
    for (const GraphLine& l : drawer.GetLines())
        note("line", {{l.x0, l.y0, l.z0}, {l.x1, l.y1, l.z1}}, l.mColour, "");
    for (const GraphTriangle& t : drawer.GetTriangles())
    {
        const GraphVertex* v = t.mVertices;
        note("tri", {{v[0].x, v[0].y, v[0].z}, {v[1].x, v[1].y, v[1].z}, {v[2].x, v[2].y, v[2].z}}, t.mColour, "");
    }
    return shapes;
}

// Scripts act on the Lua global d while the test looks at the same component through mDebug, so
// each test can draw from Lua and check the result in C++.
class DebugRenderTest : public ComponentTest
{
protected:
    void SetUp() override
    {
        ComponentTest::SetUp();
        // Run hands back a script error as text, so comparing with an empty string also proves
        // that the call raised nothing.
        ASSERT_EQ(Run("d = TheSim:CreateEntity():AddDebugRender()"), "");
        // The entity the script has just created is the first of a fresh simulation, which has
        // GUID 0.
        mDebug = Manager().FindEntity(0)->GetComponent<cDebugRenderComponent>();
        ASSERT_NE(mDebug, nullptr);
    }
    std::vector<std::string> Drawn()
    {
        // A new renderer for each call means the result holds one drawing only, so calling twice
        // shows whether the component kept its shapes.
        GraphRenderer drawer(nullptr);
        mDebug->DrawDebug(&drawer, nullptr);
        return Describe(drawer);
    }

    // Borrowed from the simulation's entity manager, so it must not be used after TearDown has
    // destroyed the simulation.
    cDebugRenderComponent* mDebug = nullptr;
};

TEST_F(DebugRenderTest, ShapesLieAtTheHeightSetBeforeThemAndDrawInListOrder)
{
    // Script coordinates are ground x and y, and the second becomes world z. Lines and texts are
    // lifted 0.1 above the set height, while the circle lies exactly on it. A number is drawn as
    // its digits and a table as an empty text.
    ASSERT_EQ(Run("d:SetZ(5) d:Line(0, 0, 1, 1, 1, 0, 0, 1) d:Circle(2, 3, 4, 0, 1, 0, 1) d:SetZ(0)"
                  "d:String('hi', 1, 2, 12) d:String(42, 0, 0, 8) d:String({}, 0, 0, 8)"),
              "");
    // The circle lies flat on the ground: two triangles spanning its square, x along the axis.
    EXPECT_THAT(Drawn(),
                ElementsAre("text (1,0.1,2) 'hi' size=12 align=1,1", "text (0,0.1,0) '42' size=8 align=1,1",
                            "text (0,0.1,0) '' size=8 align=1,1", "line (0,5.1,0) (1,5.1,1) #ffff0000",
                            "tri (-2,5,-1) (6,5,-1) (-2,5,7) #ff00ff00", "tri (6,5,-1) (6,5,7) (-2,5,7) #ff00ff00"));
    // Drawing keeps the shapes; flushing empties every list.
    EXPECT_EQ(Drawn().size(), 6u);
    ASSERT_EQ(Run("d:Flush()"), "");
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(DebugRenderTest, BoxesAreFourLinesAndPolygonsAreFansAroundTheirCentre)
{
    // The two corners are (0,0) and (2,3): two edges start from the first and two from the
    // opposite one. Boxes get no 0.1 lift.
    ASSERT_EQ(Run("d:SetZ(1) d:Box(0, 0, 2, 3, 0, 0, 1, 1)"), "");
    EXPECT_THAT(Drawn(), ElementsAre("line (0,1,0) (2,1,0) #ff0000ff", "line (0,1,0) (0,1,3) #ff0000ff",
                                     "line (2,1,3) (2,1,0) #ff0000ff", "line (2,1,3) (0,1,3) #ff0000ff"));
    // Four points give four triangles: three join neighbouring points, and the last closes the fan
    // with the first and the final point.
    ASSERT_EQ(Run("d:Flush() d:SetZ(0) d:Poly(0, 0, 1, 1, 1, 1, {{1, 0}, {0, 1}, {-1, 0}, {0, -1}})"), "");
    EXPECT_THAT(Drawn(), ElementsAre("tri (0,0,0) (1,0,0) (0,0,1) #ffffffff", "tri (0,0,0) (0,0,1) (-1,0,0) #ffffffff",
                                     "tri (0,0,0) (-1,0,0) (0,0,-1) #ffffffff",
                                     "tri (0,0,0) (1,0,0) (0,0,-1) #ffffffff"));
    // With one point only the closing triangle remains, its first and final point being the same;
    // an empty list adds nothing.
    ASSERT_EQ(Run("d:Flush() d:Poly(0, 0, 1, 1, 1, 1, {{3, 4}}) d:Poly(0, 0, 1, 1, 1, 1, {})"), "");
    EXPECT_THAT(Drawn(), ElementsAre("tri (0,0,0) (3,0,4) (3,0,4) #ffffffff")) << "one point: two equal corners";
    // Half intensity becomes 0.5 x 255 + 0.5 = 128, which is 0x80 in each of the four bytes.
    ASSERT_EQ(Run("d:Flush() d:Triangle(0, 0, 1, 0, 0, 1, 0.5, 0.5, 0.5, 0.5)"), "");
    EXPECT_THAT(Drawn(), ElementsAre("tri (0,0,0) (1,0,0) (0,0,1) #80808080"));
}

TEST_F(DebugRenderTest, ColoursAreRoundedAndClampedIntoBytes)
{
    // Arguments five to eight are red, green, blue and alpha, packed with alpha in the top byte.
    // Here 1.5 is clamped to 0xFF and -1 to 0.
    ASSERT_EQ(Run("d:Line(0, 0, 1, 0, 1.5, -1, 0.2, 0/0)"), "");
    ASSERT_EQ(mDebug->GetLines().size(), 1u);
    // 0.2 x 255 + 0.5 = 51.5 rounds down to 51; NaN falls to 0.
    EXPECT_EQ(mDebug->GetLines()[0].mColour, 0x00FF0033u);
}

TEST_F(DebugRenderTest, StrictArgumentsRaiseAndAddNothing)
{
    EXPECT_THAT(Run("d:Box(0, 0, 'x', 1)"), HasSubstr("number expected"));
    EXPECT_THAT(Run("d:Triangle(0, 0, 1, 0, 0)"), HasSubstr("number expected"));
    // The first point is valid and the second is not, so this also checks that a polygon failing
    // halfway leaves no triangle behind.
    EXPECT_THAT(Run("d:Poly(0, 0, 1, 1, 1, 1, {{1, 0}, {0, 'y'}})"), HasSubstr("points are tables of two numbers"));
    EXPECT_THAT(Run("d:Poly(0, 0, 1, 1, 1, 1, {{1, 0}, 7})"), HasSubstr("table expected"));
    EXPECT_TRUE(Drawn().empty());
    // The lenient ones take anything but a number as 0.
    ASSERT_EQ(Run("d:Line('a', nil, {}, 1, 1, 1, 1, 1)"), "");
    EXPECT_THAT(Drawn(), ElementsAre("line (0,0.1,0) (0,0.1,1) #ffffffff"));
}

TEST_F(DebugRenderTest, TheRenderLoopHandsTheShapesToTheWorldDrawerEachUpdate)
{
    GraphRenderer drawer(nullptr);
    mGame.worldDrawer = &drawer;
    ASSERT_EQ(Run("d:Line(0, 0, 1, 1, 1, 1, 1, 1)"), "");
    // The line is already stored here, so an empty drawer shows that storing a shape alone does
    // not send it to the world drawer.
    mDebug->RenderUpdate(1.0f / 60.0f);
    EXPECT_TRUE(drawer.GetLines().empty()) << "the loop is off";
    ASSERT_EQ(Run("d:SetRenderLoop(1)"), "");
    mDebug->RenderUpdate(1.0f / 60.0f);
    // The fifth update hook, which the entity manager runs, is the render update.
    static_cast<cComponent*>(mDebug)->DebugPauseUpdate(1.0f / 60.0f);
    // The drawer is never emptied between updates, so its count adds up: one stored line times two
    // updates with the loop on.
    EXPECT_EQ(drawer.GetLines().size(), 2u) << "any true value turns it on, and every update draws again";
    ASSERT_EQ(Run("d:SetRenderLoop(nil)"), "");
    mDebug->RenderUpdate(1.0f / 60.0f);
    // The count staying at 2 shows that nil switched the loop off again.
    EXPECT_EQ(drawer.GetLines().size(), 2u);
    // The drawer is a local of this test while mGame lives on through TearDown, so the pointer is
    // cleared before it would dangle.
    mGame.worldDrawer = nullptr;
}

} // namespace
