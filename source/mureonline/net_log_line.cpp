/*
 * Formats one line into a stack buffer and passes it to the shared logger.
 */
#include "mureonline/net_log_line.h"

#include "zarn_net/common/net_logger.h"

#include <cstdarg>
#include <cstdio>

void LogNetLine(NetLogger* logger, bool verbose, const char* format, ...)
{
    if (logger == nullptr)
        return;
    char line[1024];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (written < 0)
        return;
    // The text goes through "%s" because it may itself contain percent signs.
    if (verbose)
        logger->LogSuperVerbose("%s", line);
    else
        logger->Log("%s", line);
}
