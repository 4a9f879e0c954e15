// TheSim rows that load and query the assets the renderer draws with: fonts, atlases, textures and the
// events the scripts attach to animation frames.

#include "simlib/sim_lua_proxy.h"

#include "simlib/lua_args.h"
#include "simlib/lua_path_check.h"
#include "simlib/sim_log.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "util/logger.h"
#include "util/string_hash.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr float kDefaultFontField[3] = {0.4f, 0.35f, 0.3f};
constexpr const char* kReportFolder = "LOGGING:";

// A name hash given directly as a number, or the hash of the name's text. Hashes are unsigned 32-bit; a
// number off that range (or NaN) names nothing and becomes 0.
uint32_t CheckNameHash(lua_State* L, int index)
{
    if (lua_type(L, index) == LUA_TNUMBER)
    {
        const lua_Number value = lua_tonumber(L, index);
        if (value >= 0.0 && value < 4294967296.0)
            return uint32_t(value);
        if (value < 0.0 && value >= -2147483648.0)
            return uint32_t(int32_t(value));
        return 0;
    }
    const char* text = luaL_checkstring(L, index);
    // Registered, so that a warning about the name can show its text.
    HashedString name;
    name.SetRegistered(text);
    return name.GetHash();
}

} // namespace

int SimLuaProxy::LoadFont(lua_State* L)
{
    const char* file = luaL_checkstring(L, 1);
    const char* alias = luaL_checkstring(L, 2);
    const float a = float(luaL_optnumber(L, 3, kDefaultFontField[0]));
    const float b = float(luaL_optnumber(L, 4, kDefaultFontField[1]));
    const float c = float(luaL_optnumber(L, 5, kDefaultFontField[2]));
    const bool flag = LuaOptBoolean(L, 6, true);
    const bool loaded = mSimulation->GetSimulationGame()->LoadFont(file, HashString(alias), a, b, c, flag);
    if (!loaded)
    {
        SimLog(LogLevel_Normal, LogChannel_General, "Failed to load font: %s (%s)", file, alias);
        ReportAssertFailure("font loaded", __LINE__, __FILE__);
    }
    return 0;
}

int SimLuaProxy::UnloadFont(lua_State* L)
{
    mSimulation->GetSimulationGame()->UnloadFont(HashString(luaL_checkstring(L, 1)));
    return 0;
}

int SimLuaProxy::SetupFontFallbacks(lua_State* L)
{
    const uint32_t alias = HashString(luaL_checkstring(L, 1));
    if (!lua_istable(L, 2))
        return 0;
    cSimulationGame* game = mSimulation->GetSimulationGame();
    lua_pushnil(L);
    while (lua_next(L, 2) != 0)
    {
        if (lua_type(L, -1) == LUA_TSTRING)
            game->AddFontFallback(alias, HashString(lua_tostring(L, -1)));
        lua_pop(L, 1);
    }
    return 0;
}

int SimLuaProxy::AdjustFontAdvance(lua_State* L)
{
    const uint32_t alias = HashString(luaL_checkstring(L, 1));
    const float advance = LuaCheckFloat(L, 2);
    mSimulation->GetSimulationGame()->AdjustFontAdvance(alias, advance);
    return 0;
}

int SimLuaProxy::LoadAtlas(lua_State* L)
{
    mSimulation->GetSimulationGame()->LoadAtlas(luaL_checkstring(L, 1));
    return 0;
}

int SimLuaProxy::GetAtlasRegions(lua_State* L)
{
    const char* atlas = luaL_checkstring(L, 1);
    std::vector<std::string> regions;
    mSimulation->GetSimulationGame()->GetAtlasRegions(atlas, regions);
    lua_createtable(L, int(regions.size()), 0);
    lua_Integer index = 1;
    for (const std::string& region : regions)
    {
        lua_pushlstring(L, region.data(), region.size());
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

int SimLuaProxy::GetAtlasRegionUVs(lua_State* L)
{
    const uint32_t atlas = HashString(luaL_checkstring(L, 1));
    const uint32_t region = HashString(luaL_checkstring(L, 2));
    float uvs[4] = {};
    if (!mSimulation->GetSimulationGame()->GetAtlasRegionUVs(atlas, region, uvs))
        return 0;
    for (float uv : uvs)
        lua_pushnumber(L, uv);
    return 4;
}

int SimLuaProxy::AtlasContains(lua_State* L)
{
    const uint32_t atlas = CheckNameHash(L, 1);
    const uint32_t region = CheckNameHash(L, 2);
    lua_pushboolean(L, mSimulation->GetSimulationGame()->AtlasContains(atlas, region));
    return 1;
}

int SimLuaProxy::GetTextureSize(lua_State* L)
{
    // A texture that is not loaded has no size: 0 x 0, as the engine's own size query answers.
    uint32_t width = 0;
    uint32_t height = 0;
    mSimulation->GetSimulationGame()->GetTextureSize(luaL_checkstring(L, 1), width, height);
    lua_pushinteger(L, lua_Integer(width));
    lua_pushinteger(L, lua_Integer(height));
    return 2;
}

int SimLuaProxy::PrintTextureInfo(lua_State* L)
{
    const char* file = luaL_optstring(L, 1, "");
    if (file[0] == '\0')
    {
        mSimulation->GetSimulationGame()->PrintTextureInfo(nullptr);
        return 0;
    }
    // The report replaces the file it names, so a script names only a file of the log folder; any other path
    // could truncate saves, settings or the login key.
    const size_t folderLength = std::strlen(kReportFolder);
    const char* name = std::strncmp(file, kReportFolder, folderLength) == 0 ? file + folderLength : file;
    if (!IsPlainFileName(name))
    {
        SimLog(LogLevel_Warning, LogChannel_General, "PrintTextureInfo: '%s' is not a file name of %s", file,
               kReportFolder);
        return 0;
    }
    const std::string path = std::string(kReportFolder) + name;
    mSimulation->GetSimulationGame()->PrintTextureInfo(path.c_str());
    return 0;
}

int SimLuaProxy::PrintLoadedTextureInfo(lua_State*)
{
    mSimulation->GetSimulationGame()->PrintLoadedTextureInfo();
    return 0;
}

int SimLuaProxy::RegisterAnimationEvent(lua_State* L)
{
    LuaArgs args(L);
    const char* bank = args.NextString();
    const char* anim = args.NextString();
    const int32_t frame = args.NextInt();
    const char* event = args.NextString();
    mSimulation->GetSimulationGame()->RegisterAnimationEvent(bank, anim, frame, event);
    return 0;
}

int SimLuaProxy::ClearRegisteredAnimEvents(lua_State*)
{
    mSimulation->GetSimulationGame()->ClearRegisteredAnimEvents();
    return 0;
}

int SimLuaProxy::ApplyRegisteredAnimEvents(lua_State*)
{
    mSimulation->GetSimulationGame()->ApplyRegisteredAnimEvents();
    return 0;
}
