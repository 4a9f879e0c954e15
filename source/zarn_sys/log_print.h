#pragma once
// Engine-layer printing. The engine holds no logger: it formats and hands the text to the game's
// zarn::CB_LogOutput hook. Noisy diagnostics are gated by the process-wide logging option bits.

#include "zarn_sys/printf_format.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string>
#include <type_traits>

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

namespace internal
{
// The process-wide option bits, initially Debug only. Tested by any thread, changed on the main thread; a
// change may be seen one print late.
extern std::atomic<uint32_t> sLoggingOptions;
// LogPrint for a format already checked where it was written.
void LogPrintChecked(const char* format, ...);
} // namespace internal

void LogPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogPrintV(const char* format, va_list args);
void LogPrintIfV(uint32_t options, const char* format, va_list args);

inline bool IsLoggingOptionEnabled(uint32_t options)
{
    return (internal::sLoggingOptions.load(std::memory_order_relaxed) & options) != 0;
}

// Tests the bits before anything is formatted (or even passed on), so a disabled line costs one test. The
// format is checked against the arguments when the call is compiled, as LogPrint's is.
template <typename... Args>
inline void LogPrintIf(uint32_t options, internal::PrintfFormat<std::type_identity_t<Args>...> format, Args... args)
{
    if (!IsLoggingOptionEnabled(options)) [[likely]]
        return;
    internal::LogPrintChecked(format.text, args...);
}
void EnableLoggingOption(uint32_t options);
void DisableLoggingOption(uint32_t options);

// Supplied by the game, resolved at link time.
void CB_LogOutput(const char* text);

} // namespace zarn

std::string LoggingOptionsToString(uint32_t options);
