#include "simlib/lua_io_library.h"

#include "simlib/lua_file_access.h"
#include "simlib/lua_path_check.h"

#include <cerrno>
#include <cstring>

namespace
{

// The registry keys under which the io library keeps its default files.
const char kDefaultInputKey[] = "_IO_input";
const char kDefaultOutputKey[] = "_IO_output";

bool IsValidOpenMode(const char* mode)
{
    if (*mode == '\0' || std::strchr("rwa", *mode) == nullptr)
        return false;
    ++mode;
    if (*mode == '+')
        ++mode;
    return std::strspn(mode, "b") == std::strlen(mode);
}

int CloseEngineFile(lua_State* L)
{
    luaL_Stream* handle = static_cast<luaL_Stream*>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
    errno = 0;
    const int result = std::fclose(handle->f);
    return luaL_fileresult(L, result == 0, nullptr);
}

// A handle that counts as closed until a file is put into it, so a failed open leaves nothing to close.
luaL_Stream* NewFileHandle(lua_State* L)
{
    luaL_Stream* handle = static_cast<luaL_Stream*>(lua_newuserdatauv(L, sizeof(luaL_Stream), 0));
    handle->f = nullptr;
    handle->closef = nullptr;
    luaL_setmetatable(L, LUA_FILEHANDLE);
    return handle;
}

void CheckScriptPath(lua_State* L, const char* path)
{
    if (!IsScriptPathAllowed(path))
        luaL_error(L, "invalid filepath");
}

// Leaves the open handle on the stack, or raises the error of the io library's own opening functions.
void OpenCheckedFile(lua_State* L, const char* path, const char* mode)
{
    CheckScriptPath(L, path);
    luaL_Stream* handle = NewFileHandle(L);
    handle->f = LuaFileOpen(path, mode);
    if (handle->f == nullptr)
        luaL_error(L, "cannot open file '%s' (%s)", path, std::strerror(errno));
    handle->closef = &CloseEngineFile;
}

// The default file as a handle that is still open; raises as the library does for a closed one.
void CheckOpenHandle(lua_State* L, int index)
{
    luaL_Stream* handle = static_cast<luaL_Stream*>(luaL_checkudata(L, index, LUA_FILEHANDLE));
    if (handle->closef == nullptr)
        luaL_error(L, "attempt to use a closed file");
}

int IoOpen(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    const char* mode = luaL_optstring(L, 2, "r");
    CheckScriptPath(L, path);
    luaL_argcheck(L, IsValidOpenMode(mode), 2, "invalid mode");
    luaL_Stream* handle = NewFileHandle(L);
    handle->f = LuaFileOpen(path, mode);
    if (handle->f == nullptr)
        return luaL_fileresult(L, 0, path);
    handle->closef = &CloseEngineFile;
    return 1;
}

// The library's own functions that open files by name are replaced whole, not wrapped: a wrapper would
// keep them reachable to scripts as its upvalues (debug.getupvalue).
int DefaultFile(lua_State* L, const char* key, const char* mode)
{
    const int type = lua_type(L, 1);
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
    {
        OpenCheckedFile(L, lua_tostring(L, 1), mode);
        lua_setfield(L, LUA_REGISTRYINDEX, key);
    }
    else if (type != LUA_TNONE && type != LUA_TNIL)
    {
        CheckOpenHandle(L, 1);
        lua_pushvalue(L, 1);
        lua_setfield(L, LUA_REGISTRYINDEX, key);
    }
    lua_getfield(L, LUA_REGISTRYINDEX, key);
    return 1;
}

int IoInput(lua_State* L)
{
    return DefaultFile(L, kDefaultInputKey, "r");
}

int IoOutput(lua_State* L)
{
    return DefaultFile(L, kDefaultOutputKey, "w");
}

// Upvalues: the file's own line iterator and the file. The file closes when the lines run out.
int LinesOfOpenedFile(lua_State* L)
{
    lua_settop(L, 0);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_call(L, 0, LUA_MULTRET);
    if (lua_gettop(L) > 0 && lua_toboolean(L, 1))
        return lua_gettop(L);
    luaL_Stream* handle = static_cast<luaL_Stream*>(luaL_checkudata(L, lua_upvalueindex(2), LUA_FILEHANDLE));
    if (handle->closef != nullptr)
    {
        const lua_CFunction close = handle->closef;
        handle->closef = nullptr;
        lua_settop(L, 0);
        lua_pushvalue(L, lua_upvalueindex(2));
        close(L);
    }
    return 0;
}

// Replaces the file argument at index 1 by file:lines(formats...), the file's own reading iterator.
void PushFileLines(lua_State* L)
{
    const int top = lua_gettop(L);
    luaL_getmetafield(L, 1, "__index");
    lua_getfield(L, -1, "lines");
    lua_remove(L, -2);
    for (int i = 1; i <= top; ++i)
        lua_pushvalue(L, i);
    lua_call(L, top, 1);
}

int IoLines(lua_State* L)
{
    if (lua_isnone(L, 1))
        lua_pushnil(L);
    if (lua_isnil(L, 1))
    {
        // The default input, which stays open after the loop.
        lua_getfield(L, LUA_REGISTRYINDEX, kDefaultInputKey);
        lua_replace(L, 1);
        CheckOpenHandle(L, 1);
        PushFileLines(L);
        return 1;
    }
    const char* path = luaL_checkstring(L, 1);
    OpenCheckedFile(L, path, "r");
    lua_replace(L, 1);
    PushFileLines(L);
    // The wrapper adds the closing at the end.
    lua_pushvalue(L, 1);
    lua_pushcclosure(L, &LinesOfOpenedFile, 2);
    // As the library's own io.lines: iterator, two nils and the file to close when a loop leaves early.
    lua_pushnil(L);
    lua_pushnil(L);
    lua_pushvalue(L, 1);
    return 4;
}

} // namespace

void InstallVirtualFileIo(lua_State* L)
{
    lua_getglobal(L, "io");
    const int io = lua_gettop(L);

    lua_pushcfunction(L, &IoOpen);
    lua_setfield(L, io, "open");

    lua_pushcfunction(L, &IoInput);
    lua_setfield(L, io, "input");
    lua_pushcfunction(L, &IoOutput);
    lua_setfield(L, io, "output");
    lua_pushcfunction(L, &IoLines);
    lua_setfield(L, io, "lines");

    lua_pushnil(L);
    lua_setfield(L, io, "popen");
    lua_pop(L, 1);
}
