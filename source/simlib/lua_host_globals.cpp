/*
 * Fills a state's global table with what scripts read about the build, the platform and the launch
 * options. SetHostGlobals writes the full set with the host functions, and SetBuildConstantGlobals
 * only the identity part, through the same helpers, so both agree. Values are copied in at the
 * call: the host environment must be set before, and a later change does not reach a state already
 * filled.
 */
#include "simlib/lua_host_globals.h"

#include "simlib/lua_host_environment.h"
#include "simlib/lua_host_functions.h"
#include "systemlib/build_info.h"

#include <strings.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{

bool IsProductionBuild()
{
    // Case is ignored, so "Production" counts as well.
    return strcasecmp(BuildInfo::GetConfiguration(), "PRODUCTION") == 0;
}

void SetGlobalBoolean(lua_State* L, const char* name, bool value)
{
    lua_pushboolean(L, value ? 1 : 0);
    lua_setglobal(L, name);
}

void SetGlobalString(lua_State* L, const char* name, const char* value)
{
    lua_pushstring(L, value);
    lua_setglobal(L, name);
}

// The clock time of the build date text "YYYY-MM-DD HH:MM:SS".
const char* BuildTimeText()
{
    const char* date = BuildInfo::GetBuildDateString();
    const char* blank = std::strchr(date, ' ');
    // Points into the date text rather than at a copy; a text without a blank gives "".
    return blank != nullptr ? blank + 1 : "";
}

void SetPlatformGlobal(lua_State* L)
{
    SetGlobalString(L, "PLATFORM", BuildInfo::GetPlatform());
}

void SetLuaVersionGlobal(lua_State* L)
{
    // The cast to an integer keeps a decimal part out of the number when a script prints it.
    lua_pushinteger(L, lua_Integer(lua_version(L)));
    lua_setglobal(L, "LUA_VERSION");
}

// "CONFIGURATION" to "IS_BIG_PICTURE_MODE".
void SetIdentityGlobals(lua_State* L)
{
    SetGlobalString(L, "CONFIGURATION", BuildInfo::GetConfiguration());
    SetGlobalString(L, "APP_REGION", BuildInfo::GetAppRegion());
    SetGlobalString(L, "RELEASE_CHANNEL", BuildInfo::GetReleaseChannel());
    SetGlobalString(L, "APP_VERSION", BuildInfo::GetAppVersionString());
    SetGlobalString(L, "APP_BUILD_DATE", BuildInfo::GetBuildDateString());
    SetGlobalString(L, "APP_BUILD_TIME", BuildTimeText());
    const LuaHostEnvironment& environment = GetLuaHostEnvironment();
    SetGlobalBoolean(L, "IS_STEAM_DECK", environment.steamDeck);
    SetGlobalBoolean(L, "IS_BIG_PICTURE_MODE", environment.bigPictureMode);
}

} // namespace

bool IsConsoleEnabled()
{
    return GetLuaHostEnvironment().enableDebugConsole || !IsProductionBuild();
}

void SetHostGlobals(lua_State* L, bool runGlobalInit)
{
    const LuaHostEnvironment& environment = GetLuaHostEnvironment();
    SetGlobalBoolean(L, "RUN_GLOBAL_INIT", runGlobalInit);
    // The 200 is room reserved to spare rehashing while the table fills, not a limit.
    lua_createtable(L, 0, 200);
    lua_setglobal(L, "Ents");
    RegisterHostFunctions(L);
    SetGlobalString(L, "DIST_PLATFORM", environment.distributionPlatform.c_str());
    SetGlobalBoolean(L, "MODS_ENABLED", false);
    SetGlobalString(L, "MODS_ROOT", "../mods/");
    SetGlobalBoolean(L, "CONSOLE_ENABLED", IsConsoleEnabled());
    SetGlobalBoolean(L, "CUSTOMCOMMANDS_ENABLED", environment.enableCustomCommands || !IsProductionBuild());
    SetPlatformGlobal(L);
    SetLuaVersionGlobal(L);
    SetIdentityGlobals(L);
    SetGlobalBoolean(L, "ALLOW_SIMRESET_BETWEEN_ROOMS", environment.simResetBetweenRooms);
    char directory[PATH_MAX];
    // Lua copies the string, so the local buffer may go; a failed getcwd gives "".
    SetGlobalString(L, "CWD", getcwd(directory, sizeof(directory)) != nullptr ? directory : "");
}

void SetBuildConstantGlobals(lua_State* L)
{
    SetPlatformGlobal(L);
    SetLuaVersionGlobal(L);
    SetIdentityGlobals(L);
}

int32_t FormatZoneName(char (&buffer)[128], const char* format, ...)
{
    buffer[0] = '\0';
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    buffer[sizeof(buffer) - 1] = '\0';
    if (written < 0)
        return 0;
    // vsnprintf reports the length it wanted, not what fitted: a 200-character name returns 127,
    // matching the text kept in the buffer.
    return written > 127 ? 127 : written;
}
