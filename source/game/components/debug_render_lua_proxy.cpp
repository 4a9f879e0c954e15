/*
 * Turns script calls into debug shapes: each method fetches its component with Live, reads its
 * arguments from the Lua stack and calls the component or sets one of its fields. Where Live gives
 * null the call ends before its arguments are looked at, so even bad ones raise no error then.
 * Lines, circles, texts and the height take loose arguments, while boxes, triangles and polygons
 * raise a Lua error for a missing number.
 */
#include "game/components/debug_render_lua_proxy.h"

#define DEBUG_RENDER_METHOD(name) {#name, &DebugRenderLuaProxy::name, nullptr}
const Lunar<DebugRenderLuaProxy>::RegType DebugRenderLuaProxy::sMethods[] = {
    DEBUG_RENDER_METHOD(Flush),  DEBUG_RENDER_METHOD(SetZ),   DEBUG_RENDER_METHOD(SetRenderLoop),
    DEBUG_RENDER_METHOD(Line),   DEBUG_RENDER_METHOD(String), DEBUG_RENDER_METHOD(Circle),
    DEBUG_RENDER_METHOD(Box),    DEBUG_RENDER_METHOD(Triangle), DEBUG_RENDER_METHOD(Poly),
    {nullptr, nullptr, nullptr},
};
#undef DEBUG_RENDER_METHOD

namespace
{

// Anything but a number counts as 0.
float Lenient(lua_State* L, int index)
{
    return float(lua_tonumber(L, index));
}

float Strict(lua_State* L, int index)
{
    return float(luaL_checknumber(L, index));
}

// Reads four arguments from the first index on; a call that leaves the colour out gets four zeros.
void LenientColour(lua_State* L, int first, float rgba[4])
{
    for (int i = 0; i < 4; ++i)
        rgba[i] = Lenient(L, first + i);
}

// The number at index 1 or 2 of the point table at the index, raising the argument error for anything else.
float PointCoordinate(lua_State* L, int point, int which, int argument)
{
    lua_geti(L, point, which);
    // Also true for text that reads as a number. luaL_argerror does not return, so the conversion
    // below has a number to work on.
    if (!lua_isnumber(L, -1))
        luaL_argerror(L, argument, "points are tables of two numbers");
    const float value = float(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return value;
}

// Point i (from 1) of the table at the index, as (x, z).
void ReadPoint(lua_State* L, int table, lua_Integer i, float& x, float& z)
{
    lua_geti(L, table, i);
    // The point's absolute index: PointCoordinate pushes onto the stack, which would shift a
    // relative index such as -1.
    const int point = lua_gettop(L);
    luaL_checktype(L, point, LUA_TTABLE);
    x = PointCoordinate(L, point, 1, table);
    z = PointCoordinate(L, point, 2, table);
    lua_pop(L, 1);
}

} // namespace

void DebugRenderLuaProxy::RegisterLuaClass(lua_State* L)
{
    RegisterComponentLuaClass<DebugRenderLuaProxy>(L);
}

int DebugRenderLuaProxy::Flush(lua_State* L)
{
    if (cDebugRenderComponent* debug = Live(L))
        debug->Flush();
    return 0;
}

int DebugRenderLuaProxy::SetZ(lua_State* L)
{
    if (cDebugRenderComponent* debug = Live(L))
        debug->mZ = Lenient(L, 1);
    return 0;
}

int DebugRenderLuaProxy::SetRenderLoop(lua_State* L)
{
    // Everything but nil and false turns the loop on, the number 0 included.
    if (cDebugRenderComponent* debug = Live(L))
        debug->mRenderLoop = lua_toboolean(L, 1) != 0;
    return 0;
}

int DebugRenderLuaProxy::Line(lua_State* L)
{
    cDebugRenderComponent* debug = Live(L);
    if (debug == nullptr)
        return 0;
    float rgba[4];
    LenientColour(L, 5, rgba);
    debug->AddLine(Lenient(L, 1), Lenient(L, 2), Lenient(L, 3), Lenient(L, 4), rgba);
    return 0;
}

int DebugRenderLuaProxy::String(lua_State* L)
{
    cDebugRenderComponent* debug = Live(L);
    if (debug == nullptr)
        return 0;
    const int type = lua_type(L, 1);
    // lua_tostring turns a number argument into its text in place, which is what a number should show.
    const char* text = type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(L, 1) : "";
    debug->AddText(text, Lenient(L, 2), Lenient(L, 3), Lenient(L, 4));
    return 0;
}

int DebugRenderLuaProxy::Circle(lua_State* L)
{
    cDebugRenderComponent* debug = Live(L);
    if (debug == nullptr)
        return 0;
    float rgba[4];
    LenientColour(L, 4, rgba);
    debug->AddCircle(Lenient(L, 1), Lenient(L, 2), Lenient(L, 3), rgba);
    return 0;
}

int DebugRenderLuaProxy::Box(lua_State* L)
{
    cDebugRenderComponent* debug = Live(L);
    if (debug == nullptr)
        return 0;
    // Read into locals one by one: C++ fixes no order for the arguments of one call, and this way
    // the first bad argument is the one reported.
    const float x = Strict(L, 1);
    const float z = Strict(L, 2);
    const float sizeX = Strict(L, 3);
    const float sizeZ = Strict(L, 4);
    float rgba[4];
    LenientColour(L, 5, rgba);
    debug->AddBox(x, z, sizeX, sizeZ, rgba);
    return 0;
}

int DebugRenderLuaProxy::Triangle(lua_State* L)
{
    cDebugRenderComponent* debug = Live(L);
    if (debug == nullptr)
        return 0;
    // Six corner coordinates followed by the four colour values, so the colour starts at v[6].
    float v[10];
    for (int i = 0; i < 10; ++i)
        v[i] = Strict(L, i + 1);
    debug->AddTriangle(v[0], v[1], v[2], v[3], v[4], v[5], &v[6]);
    return 0;
}

int DebugRenderLuaProxy::Poly(lua_State* L)
{
    cDebugRenderComponent* debug = Live(L);
    if (debug == nullptr)
        return 0;
    const float cx = Strict(L, 1);
    const float cz = Strict(L, 2);
    float rgba[4];
    for (int i = 0; i < 4; ++i)
        rgba[i] = Strict(L, 3 + i);
    // The table is taken from the top of the stack, so it has to be the last argument, after the
    // centre and the colour.
    const int table = lua_gettop(L);
    luaL_checktype(L, table, LUA_TTABLE);
    const lua_Integer count = luaL_len(L, table);
    // Every point is read once before any triangle is kept, so a bad point adds nothing.
    for (lua_Integer i = 1; i <= count; ++i)
    {
        float x = 0.0f;
        float z = 0.0f;
        ReadPoint(L, table, i, x, z);
    }
    if (count < 1)
        return 0;
    float firstX = 0.0f;
    float firstZ = 0.0f;
    ReadPoint(L, table, 1, firstX, firstZ);
    float previousX = firstX;
    float previousZ = firstZ;
    // Each point from the second on makes a triangle with the centre and the point before it:
    // points A, B, C, D give centre-A-B, centre-B-C and centre-C-D.
    for (lua_Integer i = 2; i <= count; ++i)
    {
        float x = 0.0f;
        float z = 0.0f;
        ReadPoint(L, table, i, x, z);
        debug->AddTriangle(cx, cz, previousX, previousZ, x, z, rgba);
        previousX = x;
        previousZ = z;
    }
    // Closes the fan between the last point and the first, here centre-A-D, so four points make
    // four triangles. A single point gives one triangle without area.
    debug->AddTriangle(cx, cz, firstX, firstZ, previousX, previousZ, rgba);
    return 0;
}
