/*
 * bgfx calls these methods on the object that GetBgfxCallback supplies, so other code needs only
 * the bgfx::CallbackI pointer and not the class. Trace text is formatted only while verbose bgfx
 * logging is switched on.
 */
#pragma once
// The engine's side of the graphics layer's callback interface: fatal errors, trace output and profiler
// zones of the layer, and captured screenshots.

#include "platform/gfx/bgfx.h"

namespace zarninternal
{

class BgfxCallback final : public bgfx::CallbackI
{
public:
    // Returns only for bgfx::Fatal::DebugCheck; any other code aborts the process.
    void fatal(const char* filePath, uint16_t line, bgfx::Fatal::Enum code, const char* str) override;
    void traceVargs(const char* filePath, uint16_t line, const char* format, va_list argList) override;
    void profilerBegin(const char* name, uint32_t abgr, const char* filePath, uint16_t line) override;
    void profilerBeginLiteral(const char* name, uint32_t abgr, const char* filePath, uint16_t line) override;
    void profilerEnd() override;
    // No cache is kept: the size is 0, reads fail and writes are dropped.
    uint32_t cacheReadSize(uint64_t id) override;
    bool cacheRead(uint64_t id, void* data, uint32_t size) override;
    void cacheWrite(uint64_t id, const void* data, uint32_t size) override;
    void screenShot(const char* filePath, uint32_t width, uint32_t height, uint32_t pitch, const void* data,
                    uint32_t size, bool yflip) override;
    void captureBegin(uint32_t width, uint32_t height, uint32_t pitch, bgfx::TextureFormat::Enum format,
                      bool yflip) override;
    void captureEnd() override;
    void captureFrame(const void* data, uint32_t size) override;
};

} // namespace zarninternal

namespace zarn
{
// The object is static and stays owned by the engine, so the caller must not delete it.
bgfx::CallbackI* GetBgfxCallback();
}
