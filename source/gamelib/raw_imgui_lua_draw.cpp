// "RawImgui" draw-list methods: shapes, text, polylines, curves and paths into the current window's list, the
// foreground or the background list, and the custom canvas.

#include "gamelib/raw_imgui_lua_args.h"
#include "gamelib/raw_imgui_lua_proxy.h"
#include "zarn/imgui/imgui_compat.h"

#include <algorithm>
#include <cmath>

using namespace rawimgui;

namespace
{

// Segment counts beyond this only cost memory.
constexpr int kMaxDrawSegments = 512;
// Points beyond this in one list are refused.
constexpr size_t kMaxDrawPoints = 100000;
// The draw list turns radii and corner roundings (a rectangle's own sides among them) into indexes of its
// tables: NaN, or a length past the int range, would index far outside them, so numbers read as coordinates or
// lengths stay within kMaxDrawExtent.
// Angles beyond a few turns only cost points.
constexpr float kMaxDrawAngle = 16.0f * 3.14159265f;

// ArgFloat refuses non-numbers and cuts to the float range, then Bounded turns NaN into 0 and
// applies the drawing limit: 1e300 becomes FLT_MAX and then 1000000.
float DrawFloat(lua_State* L, int index)
{
    return Bounded(ArgFloat(L, index), kMaxDrawExtent);
}

// An argument of the wrong type gives the fallback without an error, so a mistyped thickness still
// draws.
float OptDrawFloat(lua_State* L, int index, float fallback)
{
    return Bounded(OptFloat(L, index, fallback), kMaxDrawExtent);
}

// Reads two stack positions, index and index + 1, which is why callers step by two from point to
// point. The offset is added after the limit, so that the limit applies to the script's own
// numbers.
ImVec2 ArgPoint(lua_State* L, int index, const ImVec2& offset)
{
    const float x = DrawFloat(L, index);
    const float y = DrawFloat(L, index + 1);
    return ImVec2(x + offset.x, y + offset.y);
}

ImU32 ArgPacked(lua_State* L, int index)
{
    // Takes the colour as a table, so a missing alpha is opaque; the Custom methods take a packed
    // number instead.
    return ImGui::ColorConvertFloat4ToU32(ArgColour(L, index));
}

int OptSegments(lua_State* L, int index, int fallback)
{
    // Only the upper end is limited. 0 gets through on purpose of its meaning in ImGui, which then
    // picks the count for circles and curves itself.
    return std::min(OptTruncated(L, index, fallback), kMaxDrawSegments);
}

float ElementNumber(lua_State* L, int table, lua_Integer element)
{
    // Reads without metamethods and restores the stack level, so a long list does not fill the Lua
    // stack. A nil or non-numeric element becomes 0 through lua_tonumber.
    lua_rawgeti(L, table, element);
    const float value = Bounded(ClampToFloat(lua_tonumber(L, -1)), kMaxDrawExtent);
    lua_pop(L, 1);
    return value;
}

} // namespace

namespace rawimgui
{

// Pairs {x1, y1, x2, y2, ...}: another pair is read while the last pair's y index is below the table's length,
// so an odd length gets a last y of 0; non-numbers read as 0. An empty table gives no points.
void ReadPointList(lua_State* L, int index, std::vector<float>& points)
{
    // Clearing keeps the vector's capacity, so a buffer reused from call to call seldom allocates.
    // The errors below jump out with the list empty.
    points.clear();
    if (lua_type(L, index) != LUA_TTABLE)
        luaL_argerror(L, index, "table expected for points");
    const lua_Integer length = lua_Integer(lua_rawlen(L, index));
    // The limit counts points and the length counts numbers, so up to 200000 numbers are accepted.
    // The check comes before any element is read.
    if (length > lua_Integer(kMaxDrawPoints * 2))
        luaL_argerror(L, index, "too many points");
    // For length 4, y is 2 and then 4, giving two points, and 6 stops the loop. For length 3 the
    // second round still runs, as 4 - 2 is below 3, and reads the absent element 4 as 0.
    for (lua_Integer y = 2; y - 2 < length; y += 2)
    {
        points.push_back(ElementNumber(L, index, y - 1));
        points.push_back(ElementNumber(L, index, y));
    }
}

// The draw target the first argument names, while a frame is open for the scripts and the target exists.
static bool OpenDrawTarget(ImguiLuaProxy& proxy, lua_State* L, DrawTarget& draw)
{
    // The target is read before the frame test, so a bad one raises even with no frame open. The
    // frame test must precede ResolveDrawTarget, which asks ImGui for its current window. When
    // this returns false the callers leave at once, without checking their other arguments.
    const int target = ArgTruncated(L, 1);
    return proxy.InFrame(L) && ResolveDrawTarget(target, draw);
}

} // namespace rawimgui

// The pattern of the Draw methods: argument 1 is the target, points follow as x, y pairs, then
// come the colour table and the optional values. Everything is read into locals before the list is
// touched, so an argument error draws nothing. No result goes back to the script.
int ImguiLuaProxy::DrawLine(lua_State* L)
{
    DrawTarget draw;
    if (!OpenDrawTarget(*this, L, draw))
        return 0;
    const ImVec2 a = ArgPoint(L, 2, draw.offset);
    const ImVec2 b = ArgPoint(L, 4, draw.offset);
    const ImU32 colour = ArgPacked(L, 6);
    const float thickness = OptDrawFloat(L, 7, 1.0f);
    draw.list->AddLine(a, b, colour, thickness);
    return 0;
}

int ImguiLuaProxy::DrawRect(lua_State* L)
{
    DrawTarget draw;
    if (!OpenDrawTarget(*this, L, draw))
        return 0;
    const ImVec2 a = ArgPoint(L, 2, draw.offset);
    const ImVec2 b = ArgPoint(L, 4, draw.offset);
    const ImU32 colour = ArgPacked(L, 6);
    const float rounding = OptDrawFloat(L, 7, 0.0f);
    // Flags of 0 leave the choice to ImGui, which rounds all four corners when the rounding is
    // above 0.
    const int flags = OptCornerFlags(L, 8, 0);
    const float thickness = OptDrawFloat(L, 9, 1.0f);
    draw.list->AddRect(a, b, colour, rounding, flags, thickness);
    return 0;
}

int ImguiLuaProxy::DrawRectFilled(lua_State* L)
{
    DrawTarget draw;
    if (!OpenDrawTarget(*this, L, draw))
        return 0;
    const ImVec2 a = ArgPoint(L, 2, draw.offset);
    const ImVec2 b = ArgPoint(L, 4, draw.offset);
    const ImU32 colour = ArgPacked(L, 6);
    // The same positions as in DrawRect up to the flags; a filled shape has no thickness to read.
    const float rounding = OptDrawFloat(L, 7, 0.0f);
    const int flags = OptCornerFlags(L, 8, 0);
    draw.list->AddRectFilled(a, b, colour, rounding, flags);
    return 0;
}

int ImguiLuaProxy::DrawRectFilledMultiColor(lua_State* L)
{
    DrawTarget draw;
    if (!OpenDrawTarget(*this, L, draw))
        return 0;
    const ImVec2 a = ArgPoint(L, 2, draw.offset);
    const ImVec2 b = ArgPoint(L, 4, draw.offset);
    // The colours run clockwise from the upper left, the order AddRectFilledMultiColor expects;
    // swapping the last two would cross the gradient.
    const ImU32 upperLeft = ArgPacked(L, 6);
    const ImU32 upperRight = ArgPacked(L, 7);
    const ImU32 bottomRight = ArgPacked(L, 8);
    const ImU32 bottomLeft = ArgPacked(L, 9);
    draw.list->AddRectFilledMultiColor(a, b, upperLeft, upperRight, bottomRight, bottomLeft);
    return 0;
}

// Four points fill positions 2 to 9, which puts the colour at 10. The outline joins them in the
// order given and closes from d back to a.
int ImguiLuaProxy::DrawQuad(lua_State* L)
{
    DrawTarget draw;
    if (!OpenDrawTarget(*this, L, draw))
        return 0;
    const ImVec2 a = ArgPoint(L, 2, draw.offset);
    const ImVec2 b = ArgPoint(L, 4, draw.offset);
    const ImVec2 c = ArgPoint(L, 6, draw.offset);
    const ImVec2 d = ArgPoint(L, 8, draw.offset);
    const ImU32 colour = ArgPacked(L, 10);
    const float thickness = OptDrawFloat(L, 11, 1.0f);
    draw.list->AddQuad(a, b, c, d, colour, thickness);
    return 0;
}

int ImguiLuaProxy::DrawQuadFilled(lua_State* L)
{
    DrawTarget draw;
    if (!OpenDrawTarget(*this, L, draw))
        return 0;
    const ImVec2 a = ArgPoint(L, 2, draw.offset);
    const ImVec2 b = ArgPoint(L, 4, draw.offset);
    const ImVec2 c = ArgPoint(L, 6, draw.offset);
    const ImVec2 d = ArgPoint(L, 8, draw.offset);
    const ImU32 colour = ArgPacked(L, 10);
    draw.list->AddQuadFilled(a, b, c, d, colour);
    return 0;
}

int ImguiLuaProxy::DrawTriangle(lua_State* L)
{
    DrawTarget draw;
    if (!OpenDrawTarget(*this, L, draw))
        return 0;
    const ImVec2 a = ArgPoint(L, 2, draw.offset);
    const ImVec2 b = ArgPoint(L, 4, draw.offset);
    // The third point ends at position 7, so the colour is at 8 and the thickness at 9.
    const ImVec2 c = ArgPoint(L, 6, draw.offset);
    const ImU32 colour = ArgPacked(L, 8);
    const float thickness = OptDrawFloat(L, 9, 1.0f);
    draw.list->AddTriangle(a, b, c, colour, thickness);
    return 0;
}

int ImguiLuaProxy::DrawTriangleFilled(lua_State* L)
{
    DrawTarget draw;
    if (!OpenDrawTarget(*this, L, draw))
        return 0;
    const ImVec2 a = ArgPoint(L, 2, draw.offset);
    const ImVec2 b = ArgPoint(L, 4, draw.offset);
    const ImVec2 c = ArgPoint(L, 6, draw.offset);
    const ImU32 colour = ArgPacked(L, 8);
    draw.list->AddTriangleFilled(a, b, c, colour);
    return 0;
}

int ImguiLuaProxy::DrawCircle(lua_State* L)
{
    DrawTarget draw;
    if (!OpenDrawTarget(*this, L, draw))
        return 0;
    const ImVec2 centre = ArgPoint(L, 2, draw.offset);
    const float radius = DrawFloat(L, 4);
    const ImU32 colour = ArgPacked(L, 5);
    // Without an argument the circle has twelve sides whatever its radius; a script passes 0 to
    // have ImGui choose by size.
    const int segments = OptSegments(L, 6, 12);
    const float thickness = OptDrawFloat(L, 7, 1.0f);
    draw.list->AddCircle(centre, radius, colour, segments, thickness);
    return 0;
}

int ImguiLuaProxy::DrawCircleFilled(lua_State* L)
{
    DrawTarget draw;
    if (!OpenDrawTarget(*this, L, draw))
        return 0;
    const ImVec2 centre = ArgPoint(L, 2, draw.offset);
    const float radius = DrawFloat(L, 4);
    const ImU32 colour = ArgPacked(L, 5);
    const int segments = OptSegments(L, 6, 12);
    draw.list->AddCircleFilled(centre, radius, colour, segments);
    return 0;
}

// Takes its arguments in DrawCircle's order, but here the segment count is the number of sides,
// with no automatic choice; ImGui draws nothing for fewer than three.
int ImguiLuaProxy::DrawNgon(lua_State* L)
{
    DrawTarget draw;
    if (!OpenDrawTarget(*this, L, draw))
        return 0;
    const ImVec2 centre = ArgPoint(L, 2, draw.offset);
    const float radius = DrawFloat(L, 4);
    const ImU32 colour = ArgPacked(L, 5);
    const int segments = OptSegments(L, 6, 12);
    const float thickness = OptDrawFloat(L, 7, 1.0f);
    draw.list->AddNgon(centre, radius, colour, segments, thickness);
    return 0;
}

int ImguiLuaProxy::DrawNgonFilled(lua_State* L)
{
    DrawTarget draw;
    if (!OpenDrawTarget(*this, L, draw))
        return 0;
    const ImVec2 centre = ArgPoint(L, 2, draw.offset);
    const float radius = DrawFloat(L, 4);
    const ImU32 colour = ArgPacked(L, 5);
    const int segments = OptSegments(L, 6, 12);
    draw.list->AddNgonFilled(centre, radius, colour, segments);
    return 0;
}

int ImguiLuaProxy::DrawText(lua_State* L)
{
    DrawTarget draw;
    if (!OpenDrawTarget(*this, L, draw))
        return 0;
    // The size comes before the position here, so the point starts at 3 and the colour is at 5.
    const float size = DrawFloat(L, 2);
    const ImVec2 position = ArgPoint(L, 3, draw.offset);
    const ImU32 colour = ArgPacked(L, 5);
    size_t length = 0;
    // Raises on anything but a string or number, and turns a number into text in its stack slot.
    // The next call then only fetches the pointer and length; passing the end explicitly keeps
    // text after an embedded zero.
    luaL_checkstring(L, 6);
    const char* text = lua_tolstring(L, 6, &length);
    // A wrap width of 0 means the text is not wrapped.
    const float wrap = OptDrawFloat(L, 7, 0.0f);
    draw.list->AddText(ImGui::GetFont(), size, position, colour, text, text + length, wrap, nullptr);
    return 0;
}

int ImguiLuaProxy::DrawPolyline(lua_State* L)
{
    DrawTarget draw;
    if (!OpenDrawTarget(*this, L, draw))
        return 0;
    // mPoints is a buffer shared by the polygon methods and refilled on each call, so nothing in
    // it lasts beyond this one. As a member it is also not lost when a later argument raises an
    // error.
    ReadPointList(L, 2, mPoints);
    const ImU32 colour = ArgPacked(L, 3);
    // Closed by default, unlike PathStroke, where an omitted argument leaves the line open.
    const bool closed = OptBool(L, 4, true);
    const float thickness = OptDrawFloat(L, 5, 1.0f);
    // ReadPointList stores whole pairs, so the count is even and i + 1 stays inside the vector.
    for (size_t i = 0; i < mPoints.size(); i += 2)
    {
        mPoints[i] += draw.offset.x;
        mPoints[i + 1] += draw.offset.y;
    }
    // The floats lie as x, y pairs, the layout of ImVec2, so the buffer is passed without copying;
    // half the float count is the number of points.
    draw.list->AddPolyline(reinterpret_cast<const ImVec2*>(mPoints.data()), int(mPoints.size() / 2), colour,
                           closed ? ImDrawFlags_Closed : 0, thickness);
    return 0;
}

// Reads and shifts its points as DrawPolyline does, then fills them. The shape must be convex,
// since ImGui fans triangles out across it and a hollow outline would be filled wrongly.
int ImguiLuaProxy::DrawConvexPolyFilled(lua_State* L)
{
    DrawTarget draw;
    if (!OpenDrawTarget(*this, L, draw))
        return 0;
    ReadPointList(L, 2, mPoints);
    const ImU32 colour = ArgPacked(L, 3);
    for (size_t i = 0; i < mPoints.size(); i += 2)
    {
        mPoints[i] += draw.offset.x;
        mPoints[i + 1] += draw.offset.y;
    }
    draw.list->AddConvexPolyFilled(reinterpret_cast<const ImVec2*>(mPoints.data()), int(mPoints.size() / 2), colour);
    return 0;
}

int ImguiLuaProxy::DrawBezierCurve(lua_State* L)
{
    DrawTarget draw;
    if (!OpenDrawTarget(*this, L, draw))
        return 0;
    // The curve runs from a to d, with b and c as control points.
    const ImVec2 a = ArgPoint(L, 2, draw.offset);
    const ImVec2 b = ArgPoint(L, 4, draw.offset);
    const ImVec2 c = ArgPoint(L, 6, draw.offset);
    const ImVec2 d = ArgPoint(L, 8, draw.offset);
    const ImU32 colour = ArgPacked(L, 10);
    const float thickness = OptDrawFloat(L, 11, 1.0f);
    // The segments follow the thickness here, the reverse of the circle methods. The default of 0
    // lets ImGui divide the curve according to how strongly it bends.
    const int segments = OptSegments(L, 12, 0);
    draw.list->AddBezierCubic(a, b, c, d, colour, thickness, segments);
    return 0;
}

// The Path methods gather points in the draw list itself over several script calls, until
// PathFillConvex or PathStroke draws and empties them. This one drops them undrawn. Targets 0 and
// 1 use the same window list and so share one path.
int ImguiLuaProxy::PathClear(lua_State* L)
{
    const int target = ArgTruncated(L, 1);
    DrawTarget draw;
    if (InFrame(L) && ResolveDrawTarget(target, draw))
        draw.list->PathClear();
    return 0;
}

int ImguiLuaProxy::PathLineTo(lua_State* L)
{
    DrawTarget draw;
    if (!OpenDrawTarget(*this, L, draw))
        return 0;
    const ImVec2 point = ArgPoint(L, 2, draw.offset);
    // Points past the limit are dropped without an error, so a script that adds points each frame
    // and never draws the path cannot grow it without end.
    if (draw.list->_Path.Size < int(kMaxDrawPoints))
        draw.list->PathLineTo(point);
    return 0;
}

int ImguiLuaProxy::PathLineToMergeDuplicate(lua_State* L)
{
    DrawTarget draw;
    if (!OpenDrawTarget(*this, L, draw))
        return 0;
    const ImVec2 point = ArgPoint(L, 2, draw.offset);
    // ImGui skips a point equal to the path's last one, which avoids a segment of zero length in
    // the stroke.
    if (draw.list->_Path.Size < int(kMaxDrawPoints))
        draw.list->PathLineToMergeDuplicate(point);
    return 0;
}

int ImguiLuaProxy::PathFillConvex(lua_State* L)
{
    DrawTarget draw;
    if (!OpenDrawTarget(*this, L, draw))
        return 0;
    // The colour is read before the call is made, so a bad one raises with the path still in
    // place.
    draw.list->PathFillConvex(ArgPacked(L, 2));
    return 0;
}

int ImguiLuaProxy::PathStroke(lua_State* L)
{
    DrawTarget draw;
    if (!OpenDrawTarget(*this, L, draw))
        return 0;
    const ImU32 colour = ArgPacked(L, 2);
    const bool closed = OptBool(L, 3, false);
    const float thickness = OptDrawFloat(L, 4, 1.0f);
    // ImGui empties the path after stroking, so the next PathLineTo starts a new one.
    draw.list->PathStroke(colour, closed ? ImDrawFlags_Closed : 0, thickness);
    return 0;
}

int ImguiLuaProxy::PathArcTo(lua_State* L)
{
    DrawTarget draw;
    if (!OpenDrawTarget(*this, L, draw))
        return 0;
    const ImVec2 centre = ArgPoint(L, 2, draw.offset);
    const float radius = DrawFloat(L, 4);
    // The angles are in radians and limited to 16 pi either way, which is eight full turns; NaN
    // becomes 0.
    const float minimum = Bounded(ArgFloat(L, 5), kMaxDrawAngle);
    const float maximum = Bounded(ArgFloat(L, 6), kMaxDrawAngle);
    const int segments = OptSegments(L, 7, 10);
    // The limit is tested before the arc is added, so one arc may carry the path somewhat past it;
    // further additions are then dropped.
    if (draw.list->_Path.Size < int(kMaxDrawPoints))
        draw.list->PathArcTo(centre, radius, minimum, maximum, segments);
    return 0;
}

int ImguiLuaProxy::PathArcToFast(lua_State* L)
{
    DrawTarget draw;
    if (!OpenDrawTarget(*this, L, draw))
        return 0;
    const ImVec2 centre = ArgPoint(L, 2, draw.offset);
    const float radius = DrawFloat(L, 4);
    // Twelfths of a turn; more than a few turns only cost memory.
    const int minimum = std::clamp(ArgTruncated(L, 5), -48, 48);
    // 12 is a full turn and 3 a quarter, so 48 allows four turns either way.
    const int maximum = std::clamp(ArgTruncated(L, 6), -48, 48);
    if (draw.list->_Path.Size < int(kMaxDrawPoints))
        draw.list->PathArcToFast(centre, radius, minimum, maximum);
    return 0;
}

int ImguiLuaProxy::PathBezierCurveTo(lua_State* L)
{
    DrawTarget draw;
    if (!OpenDrawTarget(*this, L, draw))
        return 0;
    // Only three points are read, named b to d because the path's last point serves as a.
    const ImVec2 b = ArgPoint(L, 2, draw.offset);
    const ImVec2 c = ArgPoint(L, 4, draw.offset);
    const ImVec2 d = ArgPoint(L, 6, draw.offset);
    const int segments = OptSegments(L, 8, 0);
    // The curve starts at the path's last point; ImGui stops the program on an empty path.
    if (draw.list->_Path.Size == 0)
        return luaL_error(L, "PathBezierCurveTo needs a point to start from (PathLineTo first)");
    // As with the arcs, the test looks at the path before the curve's points are added.
    if (draw.list->_Path.Size < int(kMaxDrawPoints))
        draw.list->PathBezierCubicCurveTo(b, c, d, segments);
    return 0;
}

int ImguiLuaProxy::PathRect(lua_State* L)
{
    DrawTarget draw;
    if (!OpenDrawTarget(*this, L, draw))
        return 0;
    const ImVec2 a = ArgPoint(L, 2, draw.offset);
    const ImVec2 b = ArgPoint(L, 4, draw.offset);
    const float rounding = OptDrawFloat(L, 6, 0.0f);
    // Asks for all corners by default, but they stay square unless a rounding is given, as that
    // defaults to 0.
    const int flags = OptCornerFlags(L, 7, ImDrawFlags_RoundCornersAll);
    if (draw.list->_Path.Size < int(kMaxDrawPoints))
        draw.list->PathRect(a, b, rounding, flags);
    return 0;
}

// Pushes a clip rectangle on the target's list and notes it in mScopes, so that PopDrawClipRect
// can tell whether there is one to take off. All arguments are read before the push, so an
// argument error leaves ImGui's stack and the record in step.
int ImguiLuaProxy::PushDrawClipRect(lua_State* L)
{
    DrawTarget draw;
    if (!OpenDrawTarget(*this, L, draw))
        return 0;
    const int target = ArgTruncated(L, 1);
    const ImVec2 a = ArgPoint(L, 2, draw.offset);
    const ImVec2 b = ArgPoint(L, 4, draw.offset);
    // By default the new rectangle is cut to the one in force; false lets it reach outside that.
    const bool intersect = OptBool(L, 6, true);
    draw.list->PushClipRect(a, b, intersect);
    // OpenDrawTarget has let only 0 to 3 through. 0 and 1 are the same window list and share one
    // kind of record, so a push on one can be popped on the other; 2 and 3 are recorded by target.
    if (target <= 1)
        mScopes.Pushed(ImguiPush::WindowDrawClipRect);
    else
        mScopes.PushedFrameClip(target);
    return 0;
}

int ImguiLuaProxy::PopDrawClipRect(lua_State* L)
{
    DrawTarget draw;
    if (!OpenDrawTarget(*this, L, draw))
        return 0;
    const int target = ArgTruncated(L, 1);
    // The record is asked first, and with no matching push the script gets an error before ImGui's
    // stack is touched. Popping regardless would take off a rectangle the script never pushed.
    const bool pushed = target <= 1 ? mScopes.Pop(ImguiPush::WindowDrawClipRect) : mScopes.PopFrameClip(target);
    if (!pushed)
        return luaL_error(L, "PopDrawClipRect without PushDrawClipRect on target %d", target);
    draw.list->PopClipRect();
    return 0;
}

// Starts the canvas at the cursor: remembers its corner and size for EndCustom and draws a white
// outline. The cursor itself is not moved, and the Custom shapes and GetCustomMousePos take it as
// their origin. There is one set of canvas fields, so a second BeginCustom replaces the first. The
// sizes are read before the frame test, so wrong ones raise even with no frame open.
int ImguiLuaProxy::BeginCustom(lua_State* L)
{
    const float w = DrawFloat(L, 1);
    const float h = DrawFloat(L, 2);
    if (!InFrame(L))
        return 0;
    const ImVec2 cursor = ImGui::GetCursorPos();
    mCanvasX = cursor.x;
    mCanvasY = cursor.y;
    mCanvasWidth = w;
    mCanvasHeight = h;
    // The outline needs screen coordinates, while the corner saved above is relative to the
    // window, as SetCursorPos takes it.
    const ImVec2 screen = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRect(screen, ImVec2(screen.x + w, screen.y + h), 0xFFFFFFFF, 0.0f, 0, 1.0f);
    return 0;
}

int ImguiLuaProxy::EndCustom(lua_State* L)
{
    // Moves the cursor to the canvas's lower right corner: one begun at (10, 20) and sized 200 by
    // 100 ends at (210, 120). The values are those of the last BeginCustom, so the two belong in
    // the same window and frame.
    if (InFrame(L))
        ImGui::SetCursorPos(ImVec2(mCanvasX + mCanvasWidth, mCanvasY + mCanvasHeight));
    return 0;
}

// Two numbers go back on either path, so a script can always unpack x and y.
int ImguiLuaProxy::GetCustomMousePos(lua_State* L)
{
    if (!InFrame(L))
    {
        PushVec2(L, ImVec2(0, 0));
        return 2;
    }
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    // This is relative to the canvas corner only while the cursor has not moved since BeginCustom.
    // It is not limited to the canvas: to the left of or above the corner the values are negative.
    PushVec2(L, ImVec2(mouse.x - cursor.x, mouse.y - cursor.y));
    return 2;
}

int ImguiLuaProxy::CustomLine(lua_State* L)
{
    const float x1 = DrawFloat(L, 1);
    const float y1 = DrawFloat(L, 2);
    const float x2 = DrawFloat(L, 3);
    const float y2 = DrawFloat(L, 4);
    // The colour is a packed number here; if it is left out or out of range, the line is white.
    const ImU32 colour = OptPackedColour(L, 5, 0xFFFFFFFF);
    if (!InFrame(L))
        return 0;
    // The origin is the cursor and not the saved corner, so a widget placed between BeginCustom
    // and this call would shift the line.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(origin.x + x1, origin.y + y1), ImVec2(origin.x + x2, origin.y + y2),
                                        colour, 1.0f);
    return 0;
}

int ImguiLuaProxy::CustomCircle(lua_State* L)
{
    const float x = DrawFloat(L, 1);
    const float y = DrawFloat(L, 2);
    const float radius = DrawFloat(L, 3);
    const ImU32 colour = OptPackedColour(L, 4, 0xFFFFFFFF);
    if (!InFrame(L))
        return 0;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // A segment count of 0 has ImGui choose by radius, so large circles stay smooth, unlike
    // DrawCircle's default of twelve sides.
    ImGui::GetWindowDrawList()->AddCircle(ImVec2(origin.x + x, origin.y + y), radius, colour, 0, 1.0f);
    return 0;
}

int ImguiLuaProxy::CustomCircleFill(lua_State* L)
{
    const float x = DrawFloat(L, 1);
    const float y = DrawFloat(L, 2);
    const float radius = DrawFloat(L, 3);
    const ImU32 colour = OptPackedColour(L, 4, 0xFFFFFFFF);
    if (!InFrame(L))
        return 0;
    // Uses the same origin as CustomCircle, so a fill and an outline with equal arguments lie on
    // each other.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(origin.x + x, origin.y + y), radius, colour, 0);
    return 0;
}
