// TheSim rows that set the scene's look (lighting, shadows, water, debug overlays) and ask for screenshots.

#include "simlib/sim_lua_proxy.h"

#include "simlib/lua_args.h"
#include "simlib/scene_look.h"
#include "simlib/sim_log.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "util/logger.h"
#include "zarn_sys/disk_utils.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace
{

constexpr const char* kScreenshotFolder = "CACHE:screenshots/";
constexpr int32_t kDefaultScreenshotQuality = 90;

SceneLookColor CheckColor(lua_State* L)
{
    const float r = LuaCheckFloat(L, 1);
    const float g = LuaCheckFloat(L, 2);
    const float b = LuaCheckFloat(L, 3);
    return ColorFromFloats(r, g, b);
}

SceneLookFloat4 CheckFloat4(lua_State* L)
{
    const LuaVec4 v = LuaCheckVec4(L, 1);
    return SceneLookFloat4{v.x, v.y, v.z, v.w};
}

int PushFloat4(lua_State* L, const SceneLookFloat4& v)
{
    lua_pushnumber(L, v.x);
    lua_pushnumber(L, v.y);
    lua_pushnumber(L, v.z);
    lua_pushnumber(L, v.w);
    return 4;
}

// A screenshot name is one file name inside the screenshot folder.
bool IsScreenshotName(const char* name)
{
    if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    return std::strpbrk(name, "/\\:") == nullptr;
}

} // namespace

int SimLuaProxy::SetAmbientColor(lua_State* L)
{
    mSimulation->GetSceneLook().ambientColor = CheckColor(L);
    return 0;
}

int SimLuaProxy::SetSceneFade(lua_State* L)
{
    mSimulation->GetSceneLook().sceneFade = SceneLookFloat4{1.0f, 1.0f, 1.0f, LuaCheckFloat(L, 1)};
    return 0;
}

int SimLuaProxy::SetRimLightColor(lua_State* L)
{
    mSimulation->GetSceneLook().rimLightColor = CheckColor(L);
    return 0;
}

int SimLuaProxy::SetRimLightPosition(lua_State* L)
{
    mSimulation->GetSceneLook().rimLightPosition = LuaCheckVec3(L, 1);
    return 0;
}

int SimLuaProxy::SetCliffLightColor(lua_State* L)
{
    mSimulation->GetSceneLook().cliffLightColor = CheckColor(L);
    return 0;
}

int SimLuaProxy::SetCliffLightDirection(lua_State* L)
{
    // Stored pointing from the light, the way the shader takes it.
    const zarn::Vector3 d = LuaCheckVec3(L, 1);
    mSimulation->GetSceneLook().cliffLightDirection = zarn::Vector3(-d.x, -d.y, -d.z);
    return 0;
}

int SimLuaProxy::SetCliffLightWeight(lua_State* L)
{
    mSimulation->GetSceneLook().cliffLightWeight = LuaCheckFloat(L, 1);
    return 0;
}

int SimLuaProxy::SetPropFadeColor(lua_State* L)
{
    mSimulation->GetSceneLook().propFadeColor = CheckColor(L);
    return 0;
}

int SimLuaProxy::SetShadowSkew(lua_State* L)
{
    mSimulation->GetSceneLook().shadowSkew = CheckFloat4(L);
    return 0;
}

int SimLuaProxy::GetShadowSkew(lua_State* L)
{
    return PushFloat4(L, mSimulation->GetSceneLook().shadowSkew);
}

int SimLuaProxy::SetShadowSquish(lua_State* L)
{
    mSimulation->GetSceneLook().shadowSquish = CheckFloat4(L);
    return 0;
}

int SimLuaProxy::GetShadowSquish(lua_State* L)
{
    return PushFloat4(L, mSimulation->GetSceneLook().shadowSquish);
}

int SimLuaProxy::SetShadowBlends(lua_State* L)
{
    mSimulation->GetSceneLook().shadowBlends = LuaCheckVec3(L, 1);
    return 0;
}

int SimLuaProxy::SetGroundShadowStrength(lua_State* L)
{
    mSimulation->GetSceneLook().groundShadowStrength = LuaCheckFloat(L, 1);
    return 0;
}

int SimLuaProxy::SetWaterParam(lua_State* L)
{
    const lua_Number index = luaL_checknumber(L, 1);
    const float value = LuaCheckFloat(L, 2);
    // An index off the 4x4 block would write past it; such a parameter does not exist and is ignored.
    if (!(index > -1.0 && index < lua_Number(SceneLook::kWaterParamCount)))
        return 0;
    mSimulation->GetSceneLook().waterParams[int(index)] = value;
    return 0;
}

int SimLuaProxy::GetDebugPhysicsRenderEnabled(lua_State* L)
{
    lua_pushboolean(L, mSimulation->GetSceneLook().debugPhysicsRender);
    return 1;
}

int SimLuaProxy::SetDebugPhysicsRenderEnabled(lua_State* L)
{
    mSimulation->GetSceneLook().debugPhysicsRender = lua_isboolean(L, 1) && lua_toboolean(L, 1);
    return 0;
}

int SimLuaProxy::GetDebugNetworkRenderEnabled(lua_State* L)
{
    lua_pushboolean(L, mSimulation->GetSceneLook().debugNetworkRender);
    return 1;
}

int SimLuaProxy::SetDebugNetworkRenderEnabled(lua_State* L)
{
    mSimulation->GetSceneLook().debugNetworkRender = lua_isboolean(L, 1) && lua_toboolean(L, 1);
    return 0;
}

int SimLuaProxy::RequestScreenshot(lua_State* L)
{
    const lua_Number requested = luaL_optnumber(L, 1, kDefaultScreenshotQuality);
    int32_t quality = 10;
    if (requested >= lua_Number(INT32_MIN) && requested <= lua_Number(INT32_MAX))
        quality = int32_t(requested);
    quality = quality < 10 ? 10 : (quality > 100 ? 100 : quality);
    mSimulation->GetSimulationGame()->RequestScreenshot(quality);
    return 0;
}

int SimLuaProxy::SaveLastScreenshotAsFile(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    if (!IsScreenshotName(name))
    {
        SimLog(LogLevel_Warning, LogChannel_General, "SaveLastScreenshotAsFile: '%s' is not a file name", name);
        return 0;
    }
    const std::string path = std::string(kScreenshotFolder) + name + ".jpg";
    mSimulation->GetSimulationGame()->SaveLastScreenshotAsFile(path.c_str());
    zarn::OpenInShell(kScreenshotFolder);
    return 0;
}
