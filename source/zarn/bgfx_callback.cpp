/*
 * Routes what bgfx reports into the engine: fatal errors and trace text to the log, profiler zones
 * to the CB_ProfilePush and CB_ProfilePop hooks, and screenshot pixels to StoreCapturedScreenshot.
 * One static object without data of its own serves every call, and GetBgfxCallback hands out its
 * address. The cache and capture methods do nothing.
 */
#include "zarn/bgfx_callback.h"

#include "util/logger.h"
#include "zarn/game_callbacks.h"
#include "zarn/screenshots.h"
#include "zarn_sys/log_print.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

zarninternal::BgfxCallback sBgfxCallback;

constexpr size_t kTraceBufferSize = 2048;

} // namespace

namespace zarninternal
{

void BgfxCallback::fatal(const char* filePath, uint16_t line, bgfx::Fatal::Enum code, const char* str)
{
    zarn::LogPrint("%s (%d): BGFX 0x%08x: %s\n", filePath != nullptr ? filePath : "", static_cast<int>(line),
                   static_cast<unsigned>(code), str != nullptr ? str : "");
    // DebugCheck is the one code after which the program may go on; any other ends in abort, once
    // the line above has been logged.
    if (code == bgfx::Fatal::DebugCheck)
    {
        zarn::DebugBreakIfDebugging();
        return;
    }
    std::abort();
}

void BgfxCallback::traceVargs(const char* filePath, uint16_t line, const char* format, va_list argList)
{
    // Tested before any formatting, so disabled tracing costs no string work.
    if (!zarn::IsLoggingOptionEnabled(zarn::LoggingOption_VerboseBGFX))
        return;
    char buffer[kTraceBufferSize];
    int prefix =
        std::snprintf(buffer, sizeof(buffer), "%s (%d): ", filePath != nullptr ? filePath : "", static_cast<int>(line));
    if (prefix < 0)
        return;
    // vsnprintf uses up the list it is given and a long message needs a second pass, so each pass
    // works on its own copy.
    va_list copy;
    va_copy(copy, argList);
    // snprintf returns the full length even when it cuts the text, so an overlong prefix is
    // clamped to offset 2047, where the one byte left takes the terminator.
    const size_t offset =
        static_cast<size_t>(prefix) < sizeof(buffer) ? static_cast<size_t>(prefix) : sizeof(buffer) - 1;
    const int message = std::vsnprintf(buffer + offset, sizeof(buffer) - offset, format, copy);
    va_end(copy);
    if (message < 0)
        return;
    // Neither length counts the terminator: a total of 2047 still fits, while a 40-character
    // prefix with a 2010-character message makes 2050 and goes to a vector of 2051 bytes.
    const size_t total = static_cast<size_t>(prefix) + static_cast<size_t>(message);
    if (total < sizeof(buffer))
    {
        zarn::LogPrintIf(zarn::LoggingOption_VerboseBGFX, "%s", buffer);
        return;
    }
    // Too long for the stack buffer: format again at the exact size.
    std::vector<char> large(total + 1);
    std::snprintf(large.data(), large.size(), "%s (%d): ", filePath != nullptr ? filePath : "", static_cast<int>(line));
    va_list again;
    va_copy(again, argList);
    std::vsnprintf(large.data() + prefix, large.size() - static_cast<size_t>(prefix), format, again);
    va_end(again);
    zarn::LogPrintIf(zarn::LoggingOption_VerboseBGFX, "%s", large.data());
}

void BgfxCallback::profilerBegin(const char* name, uint32_t abgr, const char* filePath, uint16_t line)
{
    zarn::CB_ProfilePush(name, abgr, filePath, line);
}

void BgfxCallback::profilerBeginLiteral(const char* name, uint32_t abgr, const char* filePath, uint16_t line)
{
    zarn::CB_ProfilePush(name, abgr, filePath, line);
}

void BgfxCallback::profilerEnd()
{
    zarn::CB_ProfilePop();
}

// Zero tells bgfx that nothing is cached under the id.
uint32_t BgfxCallback::cacheReadSize(uint64_t)
{
    return 0;
}

bool BgfxCallback::cacheRead(uint64_t, void*, uint32_t)
{
    return false;
}

void BgfxCallback::cacheWrite(uint64_t, const void*, uint32_t) {}

void BgfxCallback::screenShot(const char*, uint32_t width, uint32_t height, uint32_t pitch, const void* data,
                              uint32_t size, bool yflip)
{
    StoreCapturedScreenshot(width, height, pitch, data, size, yflip);
}

void BgfxCallback::captureBegin(uint32_t, uint32_t, uint32_t, bgfx::TextureFormat::Enum, bool) {}

void BgfxCallback::captureEnd() {}

void BgfxCallback::captureFrame(const void*, uint32_t) {}

} // namespace zarninternal

namespace zarn
{

bgfx::CallbackI* GetBgfxCallback()
{
    return &sBgfxCallback;
}

} // namespace zarn
