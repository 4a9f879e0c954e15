/*
 * Formats printf-style text into a stack buffer and hands it to the game's CB_LogOutput. The
 * variadic functions only wrap their arguments in a va_list; LogPrintV does the formatting for
 * them. The option bits gate LogPrintIfV, while LogPrint and LogPrintV print whatever the bits
 * are.
 */
#include "zarn_sys/log_print.h"

#include <atomic>
#include <cstdio>

namespace zarn
{

namespace internal
{
// Relaxed access is enough: the bits guard no other data.
std::atomic<uint32_t> sLoggingOptions{LoggingOption_Debug};

void LogPrintChecked(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogPrintV(format, args);
    va_end(args);
}
} // namespace internal

namespace
{
constexpr size_t kPrintBufferSize = 4096;
} // namespace

void LogPrintV(const char* format, va_list args)
{
    char buffer[kPrintBufferSize];
    // Text beyond 4095 characters is cut, still terminated. The call uses up args, so a caller
    // needs va_copy to format twice.
    int written = std::vsnprintf(buffer, sizeof(buffer), format, args);
    // After a formatting error the buffer's content is not reliable; the hook then gets an empty
    // string.
    if (written < 0)
        buffer[0] = '\0';
    CB_LogOutput(buffer);
}

void LogPrint(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogPrintV(format, args);
    va_end(args);
}

void LogPrintIfV(uint32_t options, const char* format, va_list args)
{
    if (IsLoggingOptionEnabled(options))
        LogPrintV(format, args);
}

void EnableLoggingOption(uint32_t options)
{
    if (IsLoggingOptionEnabled(options))
        return;
    LogPrint("Enabling logging option %s\n", LoggingOptionsToString(options).c_str());
    internal::sLoggingOptions.fetch_or(options, std::memory_order_relaxed);
}

void DisableLoggingOption(uint32_t options)
{
    if (!IsLoggingOptionEnabled(options))
        return;
    LogPrint("Disabling logging option %s\n", LoggingOptionsToString(options).c_str());
    internal::sLoggingOptions.fetch_and(~options, std::memory_order_relaxed);
}

} // namespace zarn

std::string LoggingOptionsToString(uint32_t options)
{
    static const struct
    {
        uint32_t bit;
        const char* name;
    } kNames[] = {
        {zarn::LoggingOption_Debug, "Debug "},
        {zarn::LoggingOption_VerboseLoading, "VerboseLoading "},
        {zarn::LoggingOption_VerbosePreloading, "VerbosePreloading "},
        {zarn::LoggingOption_VerboseBGFX, "VerboseBGFX "},
        {zarn::LoggingOption_VerboseFileIO, "VerboseFileIO "},
        {zarn::LoggingOption_VerboseNetwork, "VerboseNetwork "},
        {zarn::LoggingOption_SuperVerboseNetwork, "SuperVerboseNetwork "},
    };
    std::string text;
    // Each name brings its own trailing space, so 0x41 gives "Debug VerboseNetwork "; bits without
    // a name are skipped.
    for (const auto& entry : kNames)
        if (options & entry.bit)
            text += entry.name;
    return text;
}
