/*
 * Keeps lists of flat debug shapes and hands them to the world's debug drawer on each render
 * update while the render loop is on. Shapes are given by x and z, and the component's mZ supplies
 * their height, which goes into the y coordinate. Colours and heights are fixed when a shape is
 * added, so a later change of mZ affects only shapes added after it. Drawing does not empty the
 * lists: they are drawn again each time until Flush clears them.
 */
#include "game/components/debug_render_component.h"

#include "game/render/graph_renderer.h"
#include "simlib/entity.h"
#include "simlib/entity_host.h"
#include "simlib/entity_manager.h"
#include "simlib/scene_look.h"

namespace
{

// Lines and texts float a little above the height so that they are not lost in the ground they lie on.
constexpr float kRaise = 0.1f;

GraphLine Segment(const zarn::Vector3& from, const zarn::Vector3& to, uint32_t colour)
{
    return GraphLine{from.x, from.y, from.z, to.x, to.y, to.z, colour};
}

uint32_t DrawerColour(const float rgba[4])
{
    const SceneLookColor c = ColorFromFloats(rgba[0], rgba[1], rgba[2], rgba[3]);
    // The drawer's colour has alpha in the top byte, then red, green and blue: bytes r 255, g 0, b
    // 0, a 255 give 0xFFFF0000. The casts come before the shifts so that a high alpha does not run
    // into the sign bit of an int.
    return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
}

} // namespace

void cDebugRenderComponent::Flush()
{
    mTexts.clear();
    mLines.clear();
    mCircles.clear();
    mBoxes.clear();
    mTriangles.clear();
}

void cDebugRenderComponent::AddText(const char* text, float x, float z, float size)
{
    // A null text is stored as an empty one. With mZ at 2 the text stands at y = 2.1.
    mTexts.push_back(Text{text != nullptr ? text : "", {x, mZ + kRaise, z}, size, 1, 1});
}

void cDebugRenderComponent::AddLine(float x1, float z1, float x2, float z2, const float rgba[4])
{
    mLines.push_back(Line{{x1, mZ + kRaise, z1}, {x2, mZ + kRaise, z2}, DrawerColour(rgba)});
}

void cDebugRenderComponent::AddCircle(float x, float z, float radius, const float rgba[4])
{
    // Circles, boxes and triangles lie exactly at mZ, without the raise that lines and texts get.
    mCircles.push_back(Circle{{x, mZ, z}, radius, DrawerColour(rgba)});
}

void cDebugRenderComponent::AddBox(float x, float z, float sizeX, float sizeZ, const float rgba[4])
{
    // Kept as one corner and an extent, so a negative size reaches to the other side of the
    // corner.
    mBoxes.push_back(Box{{x, mZ, z}, {sizeX, 0.0f, sizeZ}, DrawerColour(rgba)});
}

void cDebugRenderComponent::AddTriangle(float x1, float z1, float x2, float z2, float x3, float z3,
                                        const float rgba[4])
{
    mTriangles.push_back(Triangle{{{x1, mZ, z1}, {x2, mZ, z2}, {x3, mZ, z3}}, DrawerColour(rgba)});
}

void cDebugRenderComponent::RenderUpdate(float)
{
    // Switching the loop off only stops the drawing; the shapes stay stored and return when it is
    // switched on.
    if (!mRenderLoop)
        return;
    cEntity* entity = GetEntity();
    IEntityHost* host = entity != nullptr && entity->GetManager() != nullptr ? entity->GetManager()->GetHost() : nullptr;
    if (GraphRenderer* drawer = host != nullptr ? host->GetWorldDebugDrawer() : nullptr)
        DrawDebug(drawer, nullptr);
}

void cDebugRenderComponent::DrawDebug(GraphRenderer* worldDrawer, GraphRenderer*)
{
    if (worldDrawer == nullptr)
        return;
    for (const Text& text : mTexts)
        worldDrawer->AddText(GraphText{text.mText, text.mPosition.x, text.mPosition.y, text.mPosition.z, text.mSize,
                                       text.mAlignment, text.mFlag});
    for (const Line& line : mLines)
        worldDrawer->AddLine(Segment(line.mFrom, line.mTo, line.mColour));
    for (const Circle& circle : mCircles)
    {
        zarn::Vector3 axis{1.0f, 0.0f, 0.0f};
        worldDrawer->AddCircle(circle.mCentre, circle.mRadius, circle.mColour, {0.0f, 1.0f, 0.0f}, axis);
    }
    for (const Box& box : mBoxes)
    {
        const float x = box.mCorner.x;
        const float y = box.mCorner.y;
        const float z = box.mCorner.z;
        // The box is drawn as four lines, two from the given corner and two from the opposite one.
        // A corner at x 1, z 2 with size 3 by 4 has its opposite corner at x 4, z 6, and the lines
        // close the outline at one height.
        const float x2 = x + box.mSize.x;
        const float z2 = z + box.mSize.z;
        worldDrawer->AddLine(Segment({x, y, z}, {x2, y, z}, box.mColour));
        worldDrawer->AddLine(Segment({x, y, z}, {x, y, z2}, box.mColour));
        worldDrawer->AddLine(Segment({x2, y, z2}, {x2, y, z}, box.mColour));
        worldDrawer->AddLine(Segment({x2, y, z2}, {x, y, z2}, box.mColour));
    }
    for (const Triangle& triangle : mTriangles)
    {
        GraphTriangle solid;
        for (int i = 0; i < 3; ++i)
            solid.mVertices[i] = {triangle.mCorners[i].x, triangle.mCorners[i].y, triangle.mCorners[i].z, 0.0f, 0.0f};
        solid.mColour = triangle.mColour;
        worldDrawer->AddSolidTriangle(solid);
    }
}
