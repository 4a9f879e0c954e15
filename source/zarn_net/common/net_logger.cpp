#include "zarn_net/common/net_logger.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

bool NetLogger::IsEnabled(NetLogLevel level)
{
    switch (level)
    {
    case NetLogLevel::SuperVerbose:
        return zarn::IsLoggingOptionEnabled(kSuperVerboseOptions);
    case NetLogLevel::Verbose:
        return zarn::IsLoggingOptionEnabled(kVerboseOptions);
    case NetLogLevel::Normal:
        break;
    }
    return zarn::IsLoggingOptionEnabled(kNormalOptions);
}

void NetLogger::Write(NetLogLevel /*level*/, const char* line)
{
    // Many of the networking lines are written without their newline; the log shows each on a line of its own,
    // so the next line, or a peer program's answer on the same stream, is never glued to it.
    // The engine's print buffer is as long as a line here, so a line cut to it keeps room for its newline.
    const size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n')
        zarn::LogPrint("%s", line);
    else
        zarn::LogPrint("%.*s\n", int(std::min(length, kLineCapacity - 2)), line);
}

void NetLogger::Emit(NetLogLevel level, const char* format, ...)
{
    char line[kLineCapacity];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (written < 0)
        line[0] = '\0';
    Write(level, line);
}
