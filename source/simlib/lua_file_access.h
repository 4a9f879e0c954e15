#pragma once
// Lua's file access through the engine's virtual file system. A file opened here is an engine stream behind
// a C stream of its own, so the interpreter's io library reads, writes, seeks and closes it with the C
// functions it already uses, and scripts reach mounted virtual paths (packages included), never the disk
// directly.

#include <cstdio>

// Modes "r" and "w", each optionally followed by 't' for text; "r+" opens for reading and "w+" for writing
// only. Null when the file cannot be opened, with errno telling why (ENOENT, EACCES, or EINVAL for a mode
// the virtual file system does not offer, such as "a").
FILE* LuaFileOpen(const char* path, const char* mode);

// The readability test of the module search.
bool LuaFileExists(const char* path);
