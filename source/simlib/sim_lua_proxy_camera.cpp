// TheSim rows of the cameras: the game camera's placement, the debug camera, and conversions between screen
// and world through the active camera.

#include "simlib/sim_lua_proxy.h"

#include "game/render/camera.h"
#include "simlib/lua_args.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"

#include <cmath>
#include <cstdint>

// Lets scripts place the game camera and convert points through whichever camera is active. The
// setters check their arguments first and then change the game camera, or do nothing when there is
// none. The queries read the active camera instead, so their answers need not follow the last
// setter. A query that cannot answer returns no values, which a script sees as nil.
int SimLuaProxy::SetCameraPos(lua_State* L)
{
    const zarn::Vector3 v = LuaCheckVec3(L, 1);
    if (cCamera* camera = mSimulation->GetGameCamera())
        camera->SetPosition(v);
    return 0;
}

int SimLuaProxy::SetCameraDir(lua_State* L)
{
    const zarn::Vector3 v = LuaCheckVec3(L, 1);
    if (cCamera* camera = mSimulation->GetGameCamera())
        camera->SetDirection(v);
    return 0;
}

int SimLuaProxy::SetCameraUp(lua_State* L)
{
    const zarn::Vector3 v = LuaCheckVec3(L, 1);
    if (cCamera* camera = mSimulation->GetGameCamera())
        camera->SetUp(v);
    return 0;
}

int SimLuaProxy::SetCameraFOV(lua_State* L)
{
    const float degrees = LuaCheckFloat(L, 1);
    if (cCamera* camera = mSimulation->GetGameCamera())
        camera->SetFOV(degrees);
    return 0;
}

int SimLuaProxy::GetGroundViewDirection(lua_State* L)
{
    const cCamera* camera = mSimulation->GetActiveCamera();
    if (camera == nullptr)
        return 0;
    // A camera looking straight down has no ground direction: the quotients are NaN, as the scripts expect.
    const zarn::Vector3& d = camera->GetDirection();
    // Only the horizontal part counts: a direction of (3, -5, 4) has length 5 here and gives 0.6,
    // 0, 0.8.
    const float length = std::sqrt(d.x * d.x + d.z * d.z);
    lua_pushnumber(L, d.x / length);
    // Divided like the other two, so that y also becomes NaN when the length is 0.
    lua_pushnumber(L, 0.0f / length);
    lua_pushnumber(L, d.z / length);
    return 3;
}

int SimLuaProxy::ScreenToWorldXZ(lua_State* L)
{
    const zarn::Vector2 screen = LuaCheckVec2(L, 1);
    const float height = float(luaL_optnumber(L, 3, 0.0));
    zarn::Vector3 world;
    if (!mSimulation->ScreenToWorldXZ(screen, world, height))
        return 0;
    lua_pushnumber(L, world.x);
    lua_pushnumber(L, world.z);
    return 2;
}

int SimLuaProxy::WorldToScreenXY(lua_State* L)
{
    const zarn::Vector3 point = LuaCheckVec3(L, 1);
    cCamera* camera = mSimulation->GetActiveCamera();
    if (camera == nullptr)
        return 0;
    // The result is taken as -1 to 1 across the view with y up. In a 1280 x 720 render, (0.5, 0.5)
    // becomes pixel (960, 180).
    const zarn::Vector2 n = camera->WorldToScreen(point);
    int32_t width = 0;
    int32_t height = 0;
    mSimulation->GetSimulationGame()->GetRenderSize(width, height);
    // Pixels with y growing downwards.
    lua_pushnumber(L, (n.x * 0.5f + 0.5f) * float(width));
    lua_pushnumber(L, (0.5f - n.y * 0.5f) * float(height));
    return 2;
}

// Gives the camera's projection as it is, without the render size or the y flip of
// WorldToScreenXY.
int SimLuaProxy::WorldToScreenXYNormalized(lua_State* L)
{
    const zarn::Vector3 point = LuaCheckVec3(L, 1);
    cCamera* camera = mSimulation->GetActiveCamera();
    if (camera == nullptr)
        return 0;
    const zarn::Vector2 n = camera->WorldToScreen(point);
    lua_pushnumber(L, n.x);
    lua_pushnumber(L, n.y);
    return 2;
}

int SimLuaProxy::ToggleDebugCamera(lua_State*)
{
    mSimulation->GetSimulationGame()->ToggleDebugCamera();
    return 0;
}

int SimLuaProxy::SetDebugCameraTarget(lua_State* L)
{
    mSimulation->SetDebugCameraTarget(LuaCheckVec3(L, 1));
    return 0;
}

int SimLuaProxy::SetDebugCameraRotation(lua_State* L)
{
    mSimulation->SetDebugCameraRotation(LuaCheckFloat(L, 1));
    return 0;
}
