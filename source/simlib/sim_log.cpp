/*
 * Formats a message into a stack buffer and sends it to gLogger, or to the engine print when there
 * is no logger.
 */
#include "simlib/sim_log.h"

#include "util/logger.h"
#include "zarn_sys/log_print.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void SimLog(int32_t level, uint32_t channel, const char* format, ...)
{
    char text[4096];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // Negative means a formatting failure; longer text is cut to 4095 characters.
    if (written < 0)
        return;
    SimLogText(level, channel, text);
}

void SimLogText(int32_t level, uint32_t channel, const char* text)
{
    if (text == nullptr)
        text = "";
    if (cLogger* logger = gLogger)
    {
        // Percent signs inside text must stay literal.
        logger->Printf(level, channel, "%s", text);
        return;
    }
    const size_t length = std::strlen(text);
    // "a" gains a newline here, "a\n" goes out unchanged.
    const bool endsLine = length > 0 && text[length - 1] == '\n';
    zarn::LogPrint(endsLine ? "%s" : "%s\n", text);
}
