#pragma once
// The coroutine library of a host state, with coroutine.close bounded in nesting. The Lua library this
// program uses does not count the C calls of a close made from a to-be-closed variable's "__close" handler,
// so a chain of coroutines each closing the next from its handler recurses in C until the process stack
// overflows. Past a fixed depth the close raises "C stack overflow" instead, as other deep C nesting does.

#include <lua.hpp>

// After the coroutine library is opened (global "coroutine"): replaces its close.
void InstallCoroutineRules(lua_State* L);

// The deepest nesting of coroutine.close calls that still closes; one more raises the error.
constexpr int kMaxNestedCoroutineCloses = 100;
