#pragma once
// The io library of a host state: every entry that opens a file by name goes through the virtual file
// system and the scripts' path rule (lua_path_check.h), and there is no popen. Handles opened here are
// ordinary io file handles, so all file methods work on them unchanged.

#include <lua.hpp>

// Adjusts the io library already opened in the state (global "io").
void InstallVirtualFileIo(lua_State* L);
