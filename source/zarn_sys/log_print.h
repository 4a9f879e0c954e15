#pragma once
// Engine-layer printing. The engine holds no logger: it formats and hands the text to the game's
// zarn::CB_LogOutput hook. Noisy diagnostics are gated by the process-wide logging option bits.

#include <cstdarg>
#include <cstdint>
#include <string>

namespace zarn
{

enum LoggingOption : uint32_t
{
    LoggingOption_Debug = 0x01,
    LoggingOption_VerboseLoading = 0x02,
    LoggingOption_VerbosePreloading = 0x04,
    LoggingOption_VerboseBGFX = 0x10,
    LoggingOption_VerboseFileIO = 0x20,
    LoggingOption_VerboseNetwork = 0x40,
    LoggingOption_SuperVerboseNetwork = 0x80,
};

void LogPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogPrintV(const char* format, va_list args);
void LogPrintIf(uint32_t options, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogPrintIfV(uint32_t options, const char* format, va_list args);
bool IsLoggingOptionEnabled(uint32_t options);
void EnableLoggingOption(uint32_t options);
void DisableLoggingOption(uint32_t options);

// Supplied by the game, resolved at link time.
void CB_LogOutput(const char* text);

} // namespace zarn

std::string LoggingOptionsToString(uint32_t options);
