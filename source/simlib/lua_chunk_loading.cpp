/*
 * Loads Lua chunks from strings, reader functions and files, and turns away those that start with
 * the binary signature byte, whatever mode was asked for. Loads go through LuaLoadChecked, which
 * wraps the caller's reader in ReadGuarded to look at the first piece. LuaLoadFile tests the first
 * byte itself as well and has its own status for it. The loaders leave one value on the stack, the
 * function or a message, which FinishLoad shapes into script results. InstallChunkPolicy puts the
 * script-facing versions in place of the globals load, loadfile and dofile.
 */
#include "simlib/lua_chunk_loading.h"

#include "simlib/lua_file_access.h"
#include "simlib/lua_path_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{

constexpr char kEscapeByte = LUA_SIGNATURE[0];
// The stack slot where load keeps the reader function's last piece alive while the parser reads it.
constexpr int kReaderPieceSlot = 5;

// Wraps a caller's reader for one lua_load; binary tells LuaLoadChecked afterwards that the load's
// own result must be replaced.
struct GuardedReader
{
    lua_Reader reader;
    void* data;
    bool first;
    bool binary;
};

const char* ReadGuarded(lua_State* L, void* data, size_t* size)
{
    GuardedReader* guard = static_cast<GuardedReader*>(data);
    const char* piece = guard->reader(L, guard->data, size);
    // Only the first piece is examined, since the signature stands at a chunk's very start. An
    // empty first piece needs no care: to Lua it means the end of input.
    if (guard->first)
    {
        guard->first = false;
        // Ending the input here makes the parser see an empty text chunk; the caller replaces the result.
        if (piece != nullptr && *size > 0 && piece[0] == kEscapeByte)
        {
            guard->binary = true;
            *size = 0;
            return nullptr;
        }
    }
    return piece;
}

// Gives the name as messages show it: "@a.lua" becomes "a.lua" and "=(load)" becomes "(load)".
// BaseLoad uses the text itself as the default name, so a name may start with the escape byte; it
// is then described instead of printed raw.
const char* DisplayedChunkName(const char* chunkName)
{
    if (chunkName == nullptr)
        return "?";
    if (chunkName[0] == '@' || chunkName[0] == '=')
        return chunkName + 1;
    if (chunkName[0] == kEscapeByte)
        return "binary string";
    return chunkName;
}

struct BufferReader
{
    const char* buffer;
    size_t size;
};

const char* ReadBuffer(lua_State*, void* data, size_t* size)
{
    BufferReader* reader = static_cast<BufferReader*>(data);
    // The whole buffer goes out in one piece, and the zeroed size makes the next call report the
    // end.
    if (reader->size == 0)
        return nullptr;
    *size = reader->size;
    reader->size = 0;
    return reader->buffer;
}

struct FileReader
{
    FILE* file;
    // Bytes read ahead while looking at the start of the file, handed to the parser first.
    int pending;
    char buffer[512];
};

const char* ReadFile(lua_State*, void* data, size_t* size)
{
    FileReader* reader = static_cast<FileReader*>(data);
    if (reader->pending > 0)
    {
        *size = size_t(reader->pending);
        reader->pending = 0;
        return reader->buffer;
    }
    // Stops once the end was seen, so that stdin on a terminal is not asked for more input.
    if (std::feof(reader->file))
        return nullptr;
    *size = std::fread(reader->buffer, 1, sizeof(reader->buffer), reader->file);
    return reader->buffer;
}

// Skips a UTF-8 byte-order mark; a partial match stays pending for the parser. Returns the next byte.
int SkipByteOrderMark(FileReader& reader)
{
    static const char kMark[] = "\xEF\xBB\xBF";
    reader.pending = 0;
    for (int i = 0; i < 3; ++i)
    {
        const int c = std::getc(reader.file);
        // getc yields 0 to 255, so the mark's byte must be compared as unsigned; a signed char
        // would be negative and not match.
        if (c == EOF || c != static_cast<unsigned char>(kMark[i]))
            return c;
        reader.buffer[reader.pending++] = char(c);
    }
    reader.pending = 0;
    return std::getc(reader.file);
}

// Skips the mark and a first line starting with '#'; true when such a line was skipped.
bool SkipPreamble(FileReader& reader, int& next)
{
    int c = next = SkipByteOrderMark(reader);
    if (c != '#')
        return false;
    do
        c = std::getc(reader.file);
    while (c != EOF && c != '\n');
    // The line's newline is already consumed, so next becomes the first byte of the second line.
    next = std::getc(reader.file);
    return true;
}

int FileError(lua_State* L, const char* what, int nameIndex)
{
    // Taken before the Lua calls below, which could change errno.
    const char* reason = std::strerror(errno);
    // Skips the '@' or '=' that marks the chunk name.
    const char* name = lua_tostring(L, nameIndex) + 1;
    lua_pushfstring(L, "cannot %s %s: %s", what, name, reason);
    // Removes the name from under the message, so the message is all that remains.
    lua_remove(L, nameIndex);
    return LUA_ERRFILE;
}

void CheckScriptPath(lua_State* L, const char* path)
{
    // A null path means standard input and has nothing to check.
    if (path != nullptr && !IsScriptPathAllowed(path))
        luaL_error(L, "invalid filepath");
}

int FinishLoad(lua_State* L, int status, int environmentIndex)
{
    if (status != LUA_OK)
    {
        // Puts the fail value under the message already on the stack, so the script receives nil
        // and then the message.
        luaL_pushfail(L);
        lua_insert(L, -2);
        return 2;
    }
    if (environmentIndex != 0)
    {
        lua_pushvalue(L, environmentIndex);
        // The environment is the main chunk's first upvalue.
        if (lua_setupvalue(L, -2, 1) == nullptr)
            lua_pop(L, 1);
    }
    return 1;
}

const char* ReadFromFunction(lua_State* L, void*, size_t* size)
{
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        *size = 0;
        return nullptr;
    }
    if (!lua_isstring(L, -1))
        luaL_error(L, "reader function must return a string");
    // Moves the piece off the top into its fixed slot, replacing the previous one. Held there, the
    // string cannot be collected while the parser reads it.
    lua_replace(L, kReaderPieceSlot);
    return lua_tolstring(L, kReaderPieceSlot, size);
}

int BaseLoad(lua_State* L)
{
    size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length);
    const char* mode = luaL_optstring(L, 3, "bt");
    // Decided before lua_settop below, which fills absent arguments with nil. A nil passed on
    // purpose still counts as an environment; only a missing argument does not.
    const int environmentIndex = !lua_isnone(L, 4) ? 4 : 0;
    int status;
    if (text != nullptr)
    {
        const char* chunkName = luaL_optstring(L, 2, text);
        status = LuaLoadBufferChecked(L, text, length, chunkName, mode);
    }
    else
    {
        const char* chunkName = luaL_optstring(L, 2, "=(load)");
        luaL_checktype(L, 1, LUA_TFUNCTION);
        lua_settop(L, kReaderPieceSlot);
        status = LuaLoadChecked(L, &ReadFromFunction, nullptr, chunkName, mode);
    }
    return FinishLoad(L, status, environmentIndex);
}

int BaseLoadFile(lua_State* L)
{
    const char* path = luaL_optstring(L, 1, nullptr);
    const char* mode = luaL_optstring(L, 2, nullptr);
    const int environmentIndex = !lua_isnone(L, 3) ? 3 : 0;
    CheckScriptPath(L, path);
    return FinishLoad(L, LuaLoadFile(L, path, mode), environmentIndex);
}

int ResultsOfDoFile(lua_State* L, int, lua_KContext)
{
    return lua_gettop(L) - 1;
}

int BaseDoFile(lua_State* L)
{
    const char* path = luaL_optstring(L, 1, nullptr);
    CheckScriptPath(L, path);
    // Leaves exactly one slot below the chunk, padding with nil if no path came, so
    // ResultsOfDoFile can count results as top minus one: three results make a top of 4.
    lua_settop(L, 1);
    if (LuaLoadFile(L, path, nullptr) != LUA_OK)
        return lua_error(L);
    // If the chunk yields, control does not come back here; Lua runs the continuation on resume,
    // and it counts the results the same way.
    lua_callk(L, 0, LUA_MULTRET, 0, &ResultsOfDoFile);
    return ResultsOfDoFile(L, 0, 0);
}

} // namespace

int LuaLoadChecked(lua_State* L, lua_Reader reader, void* data, const char* chunkName, const char* mode)
{
    GuardedReader guard{reader, data, true, false};
    const int status = lua_load(L, &ReadGuarded, &guard, chunkName, mode);
    if (!guard.binary)
        return status;
    // Drops what lua_load left for the emptied input, a function or a message, so that exactly one
    // value remains.
    lua_pop(L, 1);
    lua_pushfstring(L, "%s: bad binary format (%s)", DisplayedChunkName(chunkName),
                    "Loading of binary chunks not allowed");
    return LUA_ERRSYNTAX;
}

int LuaLoadBufferChecked(lua_State* L, const char* buffer, size_t size, const char* chunkName, const char* mode)
{
    BufferReader reader{buffer, size};
    return LuaLoadChecked(L, &ReadBuffer, &reader, chunkName, mode);
}

int LuaLoadFile(lua_State* L, const char* path, const char* mode)
{
    const int nameIndex = lua_gettop(L) + 1;
    FileReader reader;
    reader.pending = 0;
    if (path == nullptr)
    {
        lua_pushliteral(L, "=stdin");
        reader.file = stdin;
    }
    else
    {
        lua_pushfstring(L, "@%s", path);
        // Cleared so that FileError does not report an error left from an earlier call.
        errno = 0;
        reader.file = LuaFileOpen(path, "r");
        if (reader.file == nullptr)
            return FileError(L, "open", nameIndex);
    }

    int next = EOF;
    if (SkipPreamble(reader, next))
        reader.buffer[reader.pending++] = '\n'; // keeps the line numbers of the rest
    // Needed besides the guard in LuaLoadChecked: after a skipped '#' line the first piece starts
    // with the added newline, so the guard would not see the escape byte behind it.
    if (next == kEscapeByte)
    {
        if (path != nullptr)
            std::fclose(reader.file);
        lua_settop(L, nameIndex - 1);
        lua_pushfstring(L, "@%s - Compiled Lua blocked.", path != nullptr ? path : "stdin");
        return kLuaLoadBlocked;
    }
    if (next != EOF)
        reader.buffer[reader.pending++] = char(next);

    errno = 0;
    const int status = LuaLoadChecked(L, &ReadFile, &reader, lua_tostring(L, -1), mode);
    // Must be read before fclose, after which the stream may not be touched. A read error looks
    // like the end of input to the parser, so the load may even have succeeded on a partial file.
    const bool readFailed = std::ferror(reader.file) != 0;
    if (path != nullptr)
        std::fclose(reader.file);
    if (readFailed)
    {
        // Discards the load's result but keeps the name, which FileError needs and then removes.
        lua_settop(L, nameIndex);
        return FileError(L, "read", nameIndex);
    }
    // The name stays on the stack until here because the load used its characters as the chunk
    // name.
    lua_remove(L, nameIndex);
    return status;
}

void InstallChunkPolicy(lua_State* L)
{
    // Run this after the standard base library is opened; opening it later would put the stock
    // functions back.
    lua_pushcfunction(L, &BaseLoad);
    lua_setglobal(L, "load");
    lua_pushcfunction(L, &BaseLoadFile);
    lua_setglobal(L, "loadfile");
    lua_pushcfunction(L, &BaseDoFile);
    lua_setglobal(L, "dofile");
}
