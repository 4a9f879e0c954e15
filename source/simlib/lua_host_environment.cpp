/*
 * Keeps one process-wide environment record, handed out read-only and replaced whole by the
 * setter.
 */
#include "simlib/lua_host_environment.h"

namespace
{
LuaHostEnvironment& Environment()
{
    static LuaHostEnvironment sEnvironment;
    return sEnvironment;
}
} // namespace

const LuaHostEnvironment& GetLuaHostEnvironment()
{
    return Environment();
}

void SetLuaHostEnvironment(const LuaHostEnvironment& environment)
{
    Environment() = environment;
}
