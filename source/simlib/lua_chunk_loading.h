#pragma once
// What code a host state may load: Lua source only. Precompiled chunks are refused wherever a chunk comes
// in (the scripts' load, loadfile, dofile and require, and the engine's own loaders), files are read
// through the virtual file system, and a file name from a script must pass the scripts' path rule.

#include <lua.hpp>

#include <cstddef>

// Status of a file load refused because the file holds a precompiled chunk (an error status: not LUA_OK).
constexpr int kLuaLoadBlocked = 1;

// lua_load with precompiled chunks refused: such a chunk gives LUA_ERRSYNTAX and the message
// "<name>: bad binary format (Loading of binary chunks not allowed)". Leaves the function or the message.
int LuaLoadChecked(lua_State* L, lua_Reader reader, void* data, const char* chunkName, const char* mode);
int LuaLoadBufferChecked(lua_State* L, const char* buffer, size_t size, const char* chunkName, const char* mode);

// The file loader behind loadfile, dofile and the module search (a null path reads the standard input):
// the file opens through the virtual file system; a byte-order mark and a first line starting with '#' are
// skipped; a file whose first remaining byte is the escape byte gives kLuaLoadBlocked and
// "@<path> - Compiled Lua blocked." without reading further. Leaves the function or the message.
int LuaLoadFile(lua_State* L, const char* path, const char* mode);

// Replaces load, loadfile and dofile of the state's base library (the global table).
void InstallChunkPolicy(lua_State* L);
