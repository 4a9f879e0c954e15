// The simulation's debug drawing: the selected entities' shapes, and the texts it puts on screen every frame
// (the build line always; the Lua, entity and clock figures with the scripts' own texts and the network
// figures while the game draws debug information).

#include "simlib/simulation.h"

#include "game/render/graph_renderer.h"
#include "simlib/entity_manager.h"
#include "simlib/simulation_game.h"
#include "systemlib/build_info.h"
#include "systemlib/profiler.h"

#include <cstdio>
#include <string>

namespace
{

// The world-line and screen-text stages of the game renderer.
constexpr int32_t kWorldDebugSlot = 6;
constexpr int32_t kScreenTextSlot = 8;
constexpr int32_t kAlignLeft = 1;
constexpr int32_t kAlignRight = 2;

// Hangs below its point, starting or ending there by the alignment.
void DrawText(GraphRenderer& graph, const char* text, float x, float y, float size, int32_t alignment)
{
    graph.AddText(GraphText{text, x, y, 0.0f, size, alignment, 1});
}

// The string result at the index, or "" for anything else (nil included).
std::string ResultText(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TSTRING && lua_type(L, index) != LUA_TNUMBER)
        return std::string();
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return std::string(text, length);
}

} // namespace

GraphRenderer* cSimulation::GetDebugDraw() const
{
    return mGame->GetGraphRenderer(kWorldDebugSlot);
}

GraphRenderer* cSimulation::GetMetricsGraphRenderer() const
{
    return mGame->GetGraphRenderer(kScreenTextSlot);
}

void cSimulation::DrawDebug()
{
    mEntityManager->DrawDebugForSelected();
    // The physics world and the network draw nothing of their own yet, behind their two debug switches.
}

void cSimulation::DrawDebugOverlay()
{
    GraphRenderer* graph = GetMetricsGraphRenderer();
    if (graph == nullptr)
        return;
    ZARN_PROFILE_SCOPE("Debug Render");
    float debugSize = 0.0f;
    float perfSize = 0.0f;
    float netSize = 0.0f;
    mGame->GetDebugRenderConfig(debugSize, perfSize, netSize);
    float viewWidth = 0.0f;
    float viewHeight = 0.0f;
    mGame->GetViewSize(viewWidth, viewHeight);

    if (mGame->IsDebugDrawEnabled() && mLuaState != nullptr)
    {
        std::string luaText;
        if (CallOptionalGlobal("GetDebugString", 0, 1))
        {
            luaText = ResultText(mLuaState, -1);
            lua_pop(mLuaState, 1);
        }
        const int awake = int(mEntityManager->GetAwakeEntities().size());
        const int live = int(mEntityManager->GetEntities().size() - mEntityManager->GetRetireList().size());
        char buffer[2048];
        snprintf(buffer, sizeof(buffer),
                 "lua mem=%dkb\nlua mem velocity=%dkb/s\nEntity Count:%d (%d awake)\nSim Tick:%d\nSim Time:%2.2f\n"
                 "time scale = %2.2f\n%s \n",
                 mLuaMemoryKB, mLuaMemoryRateKB, live, awake, int(mClockTick), double(GetSimTime()),
                 double(mTimeScale), luaText.c_str());
        DrawText(*graph, buffer, 10.0f, viewHeight, debugSize, kAlignLeft);

        if (CallOptionalGlobal("GetExtendedDebugString", 0, 2))
        {
            const std::string extended = ResultText(mLuaState, -2);
            const float size = lua_isnumber(mLuaState, -1) ? float(lua_tonumber(mLuaState, -1)) : debugSize;
            lua_pop(mLuaState, 2);
            DrawText(*graph, extended.c_str(), viewWidth * 0.5f, viewHeight, size, kAlignLeft);
        }
        if (netSize > 0.0f)
            DrawText(*graph, mGame->GetNetworkStatsText().c_str(), viewWidth - 10.0f, 10.0f, netSize, kAlignRight);
    }

    char build[512];
    snprintf(build, sizeof(build), "REV. %s\n%s\n%s %s", BuildInfo::GetAppVersionString(), BuildInfo::GetBuildDateString(),
             BuildInfo::GetBuildFlavor(), BuildInfo::GetConfiguration());
    DrawText(*graph, build, 10.0f, 10.0f, debugSize, kAlignLeft);
}
