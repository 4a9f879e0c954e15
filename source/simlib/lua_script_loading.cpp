/*
 * Reads a script into memory, blanks its dbassert calls, compiles it and runs it under a message
 * handler, logging each failure on the way. The remaining functions turn Lua errors and call
 * stacks into log lines or a string. A failed DoLuaFile puts the stack back to its height before
 * the call.
 */
#include "simlib/lua_script_loading.h"

#include "simlib/lua_chunk_loading.h"
#include "simlib/sim_log.h"
#include "simlib/strip_dbassert.h"
#include "util/logger.h"
#include "zarn_sys/file_system.h"

#include <vector>

namespace
{

// The whole file, or false when it cannot be opened.
bool ReadWholeFile(const char* path, std::vector<char>& out)
{
    zarn::StreamPtr stream = zarn::OpenReadStream(path, false);
    if (!stream)
        return false;
    // A length of zero or less gives an empty buffer, which still counts as a successful read.
    const int64_t length = stream->GetLength();
    out.resize(length > 0 ? size_t(length) : 0);
    if (!out.empty())
    {
        const int64_t got = stream->Read(out.data(), out.size());
        // Cuts the buffer to the bytes actually read, so a short read leaves no zero padding for
        // the compiler.
        out.resize(got > 0 ? size_t(got) : 0);
    }
    return true;
}

} // namespace

bool DoLuaFile(lua_State* L, const char* path, int handlerRef)
{
    SimLog(LogLevel_Error, LogChannel_General, "DoLuaFile %s", path);
    int status;
    {
        // This scope releases the file's text and its stripped copy before the script runs, which
        // may take long or load further files.
        std::vector<char> contents;
        if (!ReadWholeFile(path, contents))
        {
            SimLog(LogLevel_Error, LogChannel_General, "DoLuaFile Could not load lua file %s", path);
            return false;
        }
        SimLog(LogLevel_Error, LogChannel_General, "DoLuaFile loading buffer %s", path);
        std::string stripped;
        // When this returns false, the stripped string is ignored and the original bytes are
        // compiled.
        if (StripDbAssertCalls(contents.data(), contents.size(), stripped))
            status = LuaLoadBufferChecked(L, stripped.data(), stripped.size(), path, nullptr);
        else
            status = LuaLoadBufferChecked(L, contents.data(), contents.size(), path, nullptr);
    }
    if (status != LUA_OK)
    {
        SimLog(LogLevel_Error, LogChannel_General, "DoLuaFile Error running lua file %s:\n%s", path,
               lua_tostring(L, -1));
        lua_pop(L, 1);
        return false;
    }

    // The compiled chunk sits at base. The handler is slid in beneath it, because lua_pcall needs
    // the handler at a fixed index below the function it calls.
    const int base = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, handlerRef);
    lua_insert(L, base);
    if (lua_pcall(L, 0, LUA_MULTRET, base) != LUA_OK)
    {
        const char* message = lua_tostring(L, -1);
        SimLog(LogLevel_Error, LogChannel_General, "DoLuaFile Error: %s", message != nullptr ? message : "");
        LogLuaErrorText(message);
        // Drops both the error value and the handler.
        lua_settop(L, base - 1);
        return false;
    }
    // Removing the handler moves the results down, so the first of them lies where the chunk was.
    lua_remove(L, base);
    return true;
}

void LogLuaErrorText(const char* text)
{
    if (text == nullptr)
        SimLogText(LogLevel_Error, LogChannel_General, "LuaError but no error string");
    else
        SimLog(LogLevel_Error, LogChannel_General, "%s", text);
}

void LogLuaCallstack(lua_State* L)
{
    lua_Debug frame;
    // lua_getstack returns 0 once the level passes the outermost call, which ends the loop.
    for (int level = 0; lua_getstack(L, level, &frame) != 0; ++level)
    {
        if (lua_getinfo(L, "Sl", &frame) == 0)
            break;
        SimLog(LogLevel_Error, LogChannel_General, "%s:%d", frame.short_src, frame.currentline);
    }
}

std::string LuaTracebackString(lua_State* L)
{
    luaL_traceback(L, L, nullptr, 1);
    // The length is taken along with the text, so the copy does not stop at an embedded zero.
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    std::string result(text != nullptr ? text : "", text != nullptr ? length : 0);
    lua_pop(L, 1);
    return result;
}

int LuaPanic(lua_State* L)
{
    const char* message = lua_tostring(L, -1);
    SimLog(LogLevel_Error, LogChannel_Scripting, "LUA: RUN-TIME ERROR %s", message != nullptr ? message : "");
    lua_pop(L, 1);
    return 0;
}
