/*
 * Writes debug text to stderr and detects a debugger from the tracer id in the kernel's process
 * status; an unreadable status counts as none.
 */
#include "util/debugger.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zarn
{

void OutputDebugText(const char* text)
{
    std::fputs(text, stderr);
}

bool IsDebuggerAttached()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return false;
    bool attached = false;
    char line[256];
    while (std::fgets(line, sizeof(line), status))
    {
        static const char kTracer[] = "TracerPid:";
        if (std::strncmp(line, kTracer, sizeof(kTracer) - 1) == 0)
        {
            // strtol skips the blank after the colon; an id of 0 means no tracer.
            attached = std::strtol(line + sizeof(kTracer) - 1, nullptr, 10) != 0;
            break;
        }
    }
    std::fclose(status);
    return attached;
}

} // namespace zarn
