#pragma once
// The globals every simulation state starts with: the host functions ("VisitURL", "hash", the UTF-8
// helpers, "toarray", "walltime", "mureloadlua" and the others), the entity table "Ents" and the values
// that describe the build and the platform.

#include <lua.hpp>

#include <cstdint>

// In the host's order: "RUN_GLOBAL_INIT", "Ents", the functions, then the values.
void SetHostGlobals(lua_State* L, bool runGlobalInit);
// The build identity values ("PLATFORM" to "IS_BIG_PICTURE_MODE") alone, for other states.
void SetBuildConstantGlobals(lua_State* L);
// "CONSOLE_ENABLED": the command line asked for the console, or this is not a production build.
bool IsConsoleEnabled();

// printf-style zone names pushed from scripts: at most 127 characters and a terminator; returns the
// length written (0 on a formatting error).
int32_t FormatZoneName(char (&buffer)[128], const char* format, ...) __attribute__((format(printf, 2, 3)));
