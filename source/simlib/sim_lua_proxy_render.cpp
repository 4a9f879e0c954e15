// TheSim rows that set the scene's look (lighting, shadows, water, sky, debug overlays), switch what the
// renderer draws, and ask for screenshots.

#include "simlib/sim_lua_proxy.h"

#include "game/render/graph_renderer.h"
#include "simlib/lua_args.h"
#include "simlib/lua_path_check.h"
#include "simlib/scene_look.h"
#include "simlib/sim_log.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "util/logger.h"
#include "zarn/video_mode.h"
#include "zarn_sys/disk_utils.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace
{

// The file name is appended directly, so the closing slash is needed. The same string is also what
// gets opened in the shell after a save.
constexpr const char* kScreenshotFolder = "CACHE:screenshots/";
constexpr int32_t kDefaultScreenshotQuality = 90;
// Upper limit for one gradient. SetSkyGradient stops its walk here, so later entries are not read
// at all.
constexpr int32_t kSkyGradientStops = 16;
constexpr int32_t kSkyGradientChannels = 4;
constexpr int32_t kScreenTextSlot = 8;

SceneLookColor CheckColor(lua_State* L)
{
    // Read into locals one at a time because C++ leaves the evaluation order of function arguments
    // open. This way the first bad component is the one that raises.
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

// Returns the number of values pushed, so a getter row can pass the result straight on as its own
// return value.
int PushFloat4(lua_State* L, const SceneLookFloat4& v)
{
    lua_pushnumber(L, v.x);
    lua_pushnumber(L, v.y);
    lua_pushnumber(L, v.z);
    lua_pushnumber(L, v.w);
    return 4;
}

} // namespace

int SimLuaProxy::SetAmbientColor(lua_State* L)
{
    mSimulation->GetSceneLook().ambientColor = CheckColor(L);
    return 0;
}

int SimLuaProxy::SetSceneFade(lua_State* L)
{
    // Scripts control only the last component; the first three are fixed at 1.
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
    // Every component changes sign, so a script's (1, -2, 0) is stored as (-1, 2, 0). Code that
    // reads the field back must not negate it again.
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
    // Comes back as four separate numbers in x, y, z, w order, the stored values unchanged, so a
    // script can keep them and restore the look later.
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
    // Kept as a number until the range test, because converting NaN or a huge value to int is
    // undefined. The negated test also rejects NaN, which fails every comparison. Conversion cuts
    // toward zero, so -0.5 reaches element 0 and 15.9 element 15, which is why the lower bound is
    // -1 and exclusive.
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
    // Only a real true switches this on. lua_toboolean alone would take any number, 0 included, or
    // any string as true; here those switch it off, as does a missing argument.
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
    // The result for a request outside the int32 range or NaN, neither of which may be converted.
    // Such a request therefore ends at the lowest quality.
    int32_t quality = 10;
    if (requested >= lua_Number(INT32_MIN) && requested <= lua_Number(INT32_MAX))
        quality = int32_t(requested);
    // Limits the quality to 10 to 100: 0 becomes 10, 250 becomes 100, and the default of 90 passes
    // unchanged.
    quality = quality < 10 ? 10 : (quality > 100 ? 100 : quality);
    mSimulation->GetSimulationGame()->RequestScreenshot(quality);
    return 0;
}

int SimLuaProxy::SaveLastScreenshotAsFile(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    // The name is joined to the folder as plain text, so it has to be a single file name. A
    // refused one is logged and nothing is saved, but the script gets no error.
    if (!IsPlainFileName(name))
    {
        SimLog(LogLevel_Warning, LogChannel_General, "SaveLastScreenshotAsFile: '%s' is not a file name", name);
        return 0;
    }
    // A script passes the name without its extension: "camp" gives "CACHE:screenshots/camp.jpg".
    const std::string path = std::string(kScreenshotFolder) + name + ".jpg";
    // The folder is shown only for a screenshot that was written, and no more often than the shell allows.
    if (mSimulation->GetSimulationGame()->SaveLastScreenshotAsFile(path.c_str()))
        zarn::OpenInShell(kScreenshotFolder);
    return 0;
}

int SimLuaProxy::SetWaterEdgeRampTexture(lua_State* L)
{
    mSimulation->SetWaterEdgeRampTexture(luaL_checkstring(L, 1));
    return 0;
}

int SimLuaProxy::SetSkyGradient(lua_State* L)
{
    cSimulationGame* game = mSimulation->GetSimulationGame();
    int32_t count = 0;
    // The gradient is taken from the last argument, whatever its position. Its index is kept as a
    // number from the bottom of the stack, so it stays right while keys and values are pushed
    // above it.
    const int colours = lua_gettop(L);
    if (colours > 0 && lua_istable(L, colours))
    {
        lua_pushnil(L);
        // The count is tested before lua_next, so a full gradient ends the walk without fetching
        // another pair. Stops are numbered in the order the walk meets them, not by their table
        // keys.
        while (count < kSkyGradientStops && lua_next(L, colours) != 0)
        {
            // An entry that is no table holds no colour values: reported like a short one, and skipped.
            int32_t components = 0;
            if (lua_istable(L, -1))
            {
                // A fixed index is needed here as well: once the inner walk pushes its key, -1 no
                // longer means the entry.
                const int entry = lua_gettop(L);
                lua_pushnil(L);
                while (lua_next(L, entry) != 0)
                {
                    if (components < kSkyGradientChannels)
                    {
                        // Tests the type itself, because lua_isnumber would also accept a string
                        // such as "0.5". A value that is no number is written as 0 but still
                        // counts as a component.
                        const bool isNumber = lua_type(L, -1) == LUA_TNUMBER;
                        game->SetSkyGradientStop(count, components, isNumber ? float(lua_tonumber(L, -1)) : 0.0f);
                    }
                    // Runs on past the fourth value, so an entry with five is reported just like
                    // one with three, while the extra value is never written.
                    ++components;
                    lua_pop(L, 1);
                }
            }
            if (components != kSkyGradientChannels)
                ReportAssertFailure("compcount == 4", __LINE__, __FILE__);
            ++count;
            lua_pop(L, 1);
        }
        // Leaving the walk early leaves its key behind.
        lua_settop(L, colours);
    }
    if (colours > 0)
        lua_pop(L, 1);
    // Called after the stops are written, with how many entries were walked. Without a table
    // argument the count is 0.
    game->SetSkyGradient(count);
    return 0;
}

int SimLuaProxy::SetLightmapExpansion(lua_State* L)
{
    mSimulation->GetSimulationGame()->SetLightmapExpansion(LuaCheckFloat(L, 1));
    return 0;
}

int SimLuaProxy::SetRenderPassDefaultEffect(lua_State* L)
{
    LuaArgs args(L);
    // args hands out arguments in sequence, so the pass has to be read before the effect name.
    const int32_t pass = args.NextInt();
    const char* effect = args.NextString();
    cSimulationGame* game = mSimulation->GetSimulationGame();
    const int32_t handle = game->FindEffectHandle(effect);
    if (handle == -1)
        ReportAssertFailure("h != INVALID_RESOURCE_HANDLE", __LINE__, __FILE__);
    game->SetRenderPassDefaultEffect(pass, handle);
    return 0;
}

int SimLuaProxy::SetRenderLayerVisible(lua_State* L)
{
    LuaArgs args(L);
    const int32_t layer = args.NextInt();
    const bool visible = LuaCheckBoolean(L, 2);
    mSimulation->GetSimulationGame()->SetRenderLayerVisible(layer, visible);
    return 0;
}

int SimLuaProxy::GetRenderLayerVisible(lua_State* L)
{
    LuaArgs args(L);
    lua_pushboolean(L, mSimulation->GetSimulationGame()->GetRenderLayerVisible(args.NextInt()));
    return 1;
}

int SimLuaProxy::GetWindowInset(lua_State* L)
{
    // The values go to Lua in array order, one result each, so the array's size and the returned
    // count must stay equal.
    int32_t inset[4] = {};
    mSimulation->GetSimulationGame()->GetWindowInset(inset);
    for (int32_t value : inset)
        lua_pushinteger(L, value);
    return 4;
}

int SimLuaProxy::LockFPS(lua_State* L)
{
    // A call without an argument locks. The same value goes to both the vertical sync and the
    // game's own limit, which keeps the two in step.
    const bool locked = LuaOptBoolean(L, 1, true);
    zarn::SetVSync(locked);
    mSimulation->GetSimulationGame()->SetLockFPS(locked);
    return 0;
}

int SimLuaProxy::EnableAnimBatching(lua_State* L)
{
    // Set through a static function, so the switch belongs to the class and not to this proxy's
    // simulation.
    cSimulation::SetAnimBatchingEnabled(LuaOptBoolean(L, 1, true));
    return 0;
}

int SimLuaProxy::GetDebugRenderEnabled(lua_State* L)
{
    lua_pushboolean(L, mSimulation->GetSimulationGame()->IsDebugDrawEnabled());
    return 1;
}

int SimLuaProxy::SetDebugRenderEnabled(lua_State* L)
{
    mSimulation->GetSimulationGame()->SetDebugDrawEnabled(lua_isboolean(L, 1) && lua_toboolean(L, 1));
    return 0;
}

int SimLuaProxy::ConfigDebugRender(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    cSimulationGame* game = mSimulation->GetSimulationGame();
    float mainSize = 0.0f;
    float perfSize = 0.0f;
    float netSize = 0.0f;
    // The current sizes are read first and serve as defaults below. A table holding only
    // perf_font_size therefore changes that size and writes the other two back as they were.
    game->GetDebugRenderConfig(mainSize, perfSize, netSize);
    {
        LuaTable config(L, 1, true);
        mainSize = config.GetFloat("main_font_size", mainSize);
        perfSize = config.GetFloat("perf_font_size", perfSize);
        netSize = config.GetFloat("network_font_size", netSize);
    }
    game->SetDebugRenderConfig(mainSize, perfSize, netSize);
    return 0;
}

int SimLuaProxy::DebugStringScreen(lua_State* L)
{
    const char* text = luaL_checkstring(L, 1);
    const zarn::Vector3 placement = LuaCheckVec3(L, 2);
    // Without a renderer in this slot the text is dropped silently, though bad arguments have
    // already raised by then.
    GraphRenderer* graph = mSimulation->GetSimulationGame()->GetGraphRenderer(kScreenTextSlot);
    if (graph == nullptr)
        return 0;
    // The script's third number does not follow x and y directly: a fixed 0 goes between, and
    // placement.z is passed after it.
    graph->AddText(GraphText{text, placement.x, placement.y, 0.0f, placement.z, 1, 1});
    return 0;
}

int SimLuaProxy::ToggleBGFXStatsDisplay(lua_State*)
{
    mSimulation->GetSimulationGame()->ToggleBGFXStatsDisplay();
    return 0;
}
