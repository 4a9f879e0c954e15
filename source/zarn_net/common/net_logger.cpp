#include "zarn_net/common/net_logger.h"

#include <cstdarg>
#include <cstdio>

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
    zarn::LogPrint("%s", line);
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
