/*
 * Answers a load by name in each manager with a logged error, a debugger break and null.
 */
#include "renderlib/buffer_managers.h"

#include "util/logger.h"

#include <cstdio>
#include <cstring>

namespace
{

// The caller's source position from the folder "source/" on, as a debugger shows it.
void ReportLoadByName(const char* file, int line)
{
    // Cuts what precedes the first "source/" in the path; a path without it is logged whole.
    const char* start = std::strstr(file, "source/");
    char location[256];
    std::snprintf(location, sizeof(location), "%s(%d) :", start != nullptr ? start : file, line);
    LogPrintf(LogLevel_Error, LogChannel_General, "Break at: %s", location);
    zarn::DebugBreakIfDebugging();
}

} // namespace

VertexBuffer* VertexBufferManager::DoLoad(const char*, bool, bool)
{
    // The macros expand here, so the log names this manager's DoLoad and not the helper.
    ReportLoadByName(__FILE__, __LINE__);
    return nullptr;
}

IndexBuffer* IndexBufferManager::DoLoad(const char*, bool, bool)
{
    ReportLoadByName(__FILE__, __LINE__);
    return nullptr;
}

VertexBuffer* ComputeBufferManager::DoLoad(const char*, bool, bool)
{
    ReportLoadByName(__FILE__, __LINE__);
    return nullptr;
}
