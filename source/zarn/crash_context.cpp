#include "zarn/crash_context.h"

#include <cstdarg>
#include <cstdio>

namespace
{
// A fixed buffer per thread: the crash handler reads it without allocating.
thread_local char tCrashContext[2048] = {};
} // namespace

namespace zarn
{

void SetCrashContext(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(tCrashContext, sizeof(tCrashContext), format, args);
    va_end(args);
    if (written < 0)
        tCrashContext[0] = '\0';
}

void ClearCrashContext()
{
    tCrashContext[0] = '\0';
}

const char* GetCrashContext()
{
    return tCrashContext;
}

} // namespace zarn
