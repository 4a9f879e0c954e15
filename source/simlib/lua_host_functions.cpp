/*
 * Gives scripts global C functions that open web pages, hash and cut text, pack arguments into
 * tables, load script files and read time and noise. RegisterHostFunctions binds them by name; Lua
 * then calls them with arguments on the stack, and each returns its count of results. A script
 * load passes the path check, then the removal step, then the checked loader. The wall timer and
 * the noise generator are built on first use and shared by every state in the process.
 */
#include "simlib/lua_host_functions.h"

#include "mathlib/simplex_noise.h"
#include "simlib/lua_chunk_loading.h"
#include "simlib/lua_path_check.h"
#include "simlib/sim_log.h"
#include "simlib/strip_dbassert.h"
#include "simlib/visit_url.h"
#include "systemlib/clock.h"
#include "util/logger.h"
#include "util/multibyte_string.h"
#include "util/string_hash.h"
#include "zarn_sys/file_system.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace
{

int32_t ClampToInt32(lua_Integer value)
{
    // Clamping keeps the sign and order of huge values: 4294967297 becomes 2147483647, where a
    // plain cast would give 1.
    return int32_t(
        std::clamp<lua_Integer>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void PushString(lua_State* L, const std::string& text)
{
    lua_pushlstring(L, text.data(), text.size());
}

int VisitUrlFunction(lua_State* L)
{
    const char* url = luaL_checkstring(L, 1);
    // Only a real boolean counts here: nil, a missing argument or even 0 leaves the overlay on.
    const bool useOverlay = lua_isboolean(L, 2) ? lua_toboolean(L, 2) != 0 : true;
    VisitURL(url, useOverlay);
    return 0;
}

int Hash(lua_State* L)
{
    const char* text = luaL_checkstring(L, 1);
    lua_pushinteger(L, lua_Integer(HashString(text)));
    return 1;
}

int Utf8Char(lua_State* L)
{
    const uint32_t codepoint = uint32_t(luaL_checkinteger(L, 1));
    char buffer[8];
    MultiByteString::EncodeCodepoint(codepoint, buffer, int32_t(sizeof(buffer)));
    lua_pushstring(L, buffer);
    return 1;
}

int Utf8StrLen(lua_State* L)
{
    lua_pushinteger(L, MultiByteString::CharCount(luaL_checkstring(L, 1)));
    return 1;
}

int Utf8SubStr(lua_State* L)
{
    const char* text = luaL_checkstring(L, 1);
    const lua_Integer i = luaL_checkinteger(L, 2);
    const lua_Integer j = luaL_optinteger(L, 3, -1);
    // Zero must leave early: below it would stay 0, which is also what j = 1 becomes, and so name
    // the first character.
    if (j == 0)
    {
        lua_pushliteral(L, "");
        return 1;
    }
    // Lua's positions from 1 become positions from 0, while negative ones pass unchanged: (text,
    // 2, 4) gives first 1 and last 3. An i of 0 acts like 1.
    const int32_t first = i > 0 ? ClampToInt32(i - 1) : ClampToInt32(i);
    const int32_t last = j > 0 ? ClampToInt32(j - 1) : ClampToInt32(j);
    PushString(L, MultiByteString::SubString(text, first, last));
    return 1;
}

int Utf8StrToUpper(lua_State* L)
{
    PushString(L, MultiByteString::ToUpper(luaL_checkstring(L, 1)));
    return 1;
}

int Utf8StrToLower(lua_State* L)
{
    PushString(L, MultiByteString::ToLower(luaL_checkstring(L, 1)));
    return 1;
}

// The table of the arguments up to the last non-nil one; null arguments before it leave holes.
void PushArgumentArray(lua_State* L, int last)
{
    lua_createtable(L, last, 0);
    for (int i = 1; i <= last; ++i)
    {
        if (lua_isnil(L, i))
            continue;
        lua_pushvalue(L, i);
        // Stores under the argument's own index and pops the copy, so (7, nil, 9) fills 1 and 3
        // only.
        lua_rawseti(L, -2, i);
    }
}

int LastNonNilArgument(lua_State* L)
{
    // Trailing nils are dropped, inner ones are counted: (nil, 5, nil) gives 2, and nils alone
    // give 0.
    int last = lua_gettop(L);
    while (last > 0 && lua_isnil(L, last))
        --last;
    return last;
}

int ToArray(lua_State* L)
{
    PushArgumentArray(L, LastNonNilArgument(L));
    return 1;
}

int ToArrayOrNil(lua_State* L)
{
    // With nothing but nils it returns no value, where ToArray would return an empty table.
    const int last = LastNonNilArgument(L);
    if (last == 0)
        return 0;
    PushArgumentArray(L, last);
    return 1;
}

int WallTime(lua_State* L)
{
    // Started by the first call in the process.
    static const MicrosecondTimer sWallTimer;
    lua_pushnumber(L, sWallTimer.GetElapsedSeconds());
    return 1;
}

// Leaves the chunk or the load message; false when the file cannot be opened.
bool LoadScriptFile(lua_State* L, const char* path)
{
    zarn::StreamPtr stream = zarn::OpenReadStream(path, false);
    if (!stream)
        return false;
    std::vector<char> contents(size_t(std::max<int64_t>(stream->GetLength(), 0)));
    // Shrinks the buffer to the bytes really read; a failed read leaves it empty instead of
    // compiling unfilled zeros.
    if (!contents.empty())
        contents.resize(size_t(std::max<int64_t>(stream->Read(contents.data(), contents.size()), 0)));
    std::string stripped;
    // The load status is dropped, since on failure the message already lies where the chunk would.
    // The script tells them apart by type: function or string.
    if (StripDbAssertCalls(contents.data(), contents.size(), stripped))
        LuaLoadBufferChecked(L, stripped.data(), stripped.size(), path, nullptr);
    else
        LuaLoadBufferChecked(L, contents.data(), contents.size(), path, nullptr);
    return true;
}

int MureLoadLua(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    if (!IsScriptPathAllowed(path))
        return luaL_error(L, "invalid filepath");
    return LoadScriptFile(L, path) ? 1 : 0;
}

int MureFileExists(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    // Answers 1 or nil, not booleans, so a comparison with true fails even for a file that exists.
    if (zarn::FileExists(path))
        lua_pushinteger(L, 1);
    else
        lua_pushnil(L);
    return 1;
}

int CreateTable(lua_State* L)
{
    const lua_Integer arraySize = luaL_optinteger(L, 1, 0);
    const lua_Integer hashSize = luaL_optinteger(L, 2, 0);
    // A size the interpreter cannot have is the interpreter's "not enough memory", not a wrapped int.
    lua_createtable(L, int(std::clamp<lua_Integer>(arraySize, 0, std::numeric_limits<int>::max())),
                    int(std::clamp<lua_Integer>(hashSize, 0, std::numeric_limits<int>::max())));
    return 1;
}

int ReturnNothing(lua_State*)
{
    return 0;
}

int AnswerAnyField(lua_State* L)
{
    // Serves as "__index": whatever the key, the field reads as a function that does nothing.
    lua_pushcfunction(L, &ReturnNothing);
    return 1;
}

int RequireEventFile(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    SimLog(LogLevel_Error, LogChannel_General, "Event data unavailable: %s", name);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushcfunction(L, &AnswerAnyField);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    return 1;
}

int Perlin(lua_State* L)
{
    const double x = luaL_checknumber(L, 1);
    const double y = luaL_checknumber(L, 2);
    const double z = luaL_checknumber(L, 3);
    // Built after the argument checks and kept, so equal coordinates go to the same generator on
    // every call.
    static const zarn::SimplexNoise sNoise;
    lua_pushnumber(L, sNoise.Noise3D(x, y, z));
    return 1;
}

} // namespace

void RegisterHostFunctions(lua_State* L)
{
    static const luaL_Reg kFunctions[] = {
        {"VisitURL", &VisitUrlFunction},
        {"hash", &Hash},
        {"smallhash", &Hash},
        {"utf8char", &Utf8Char},
        {"utf8strlen", &Utf8StrLen},
        {"utf8substr", &Utf8SubStr},
        {"utf8strtoupper", &Utf8StrToUpper},
        {"utf8strtolower", &Utf8StrToLower},
        {"toarray", &ToArray},
        {"toarrayornil", &ToArrayOrNil},
        {"walltime", &WallTime},
        {"mureloadlua", &MureLoadLua},
        {"murefileexists", &MureFileExists},
        {"createtable", &CreateTable},
        {"requireeventfile", &RequireEventFile},
        {"perlin", &Perlin},
    };
    for (const luaL_Reg& function : kFunctions)
        lua_register(L, function.name, function.func);
}
