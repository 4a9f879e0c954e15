#pragma once
// The engine on the OpenGL back end, rendering for real into a hidden window of SDL's offscreen driver, with
// the engine's own graphics callback. A test can keep a capture for itself instead of handing it to the
// engine; what the engine hands to the game is recorded by the test hooks.

#include "game_hooks.h"
#include "offscreen_engine.h"
#include "platform/gfx/bgfx.h"
#include "support/test_support.h"
#include "zarn/bgfx_callback.h"
#include "zarn/engine.h"
#include "zarn/textures.h"
#include "zarn_sys/file_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Forwards every call to the engine's callback, except captures that the test asked to keep.
class KeepingCallback final : public bgfx::CallbackI
{
public:
    struct Capture
    {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t pitch = 0;
        std::vector<uint8_t> bgra;

        // B, G, R, A of the pixel in column x of row y (row 0 first delivered).
        const uint8_t* At(uint32_t x, uint32_t y) const { return bgra.data() + size_t(y) * pitch + size_t(x) * 4; }
    };

    void fatal(const char* filePath, uint16_t line, bgfx::Fatal::Enum code, const char* str) override
    {
        Engine()->fatal(filePath, line, code, str);
    }
    void traceVargs(const char* filePath, uint16_t line, const char* format, va_list argList) override
    {
        Engine()->traceVargs(filePath, line, format, argList);
    }
    void profilerBegin(const char* name, uint32_t abgr, const char* filePath, uint16_t line) override
    {
        Engine()->profilerBegin(name, abgr, filePath, line);
    }
    void profilerBeginLiteral(const char* name, uint32_t abgr, const char* filePath, uint16_t line) override
    {
        Engine()->profilerBeginLiteral(name, abgr, filePath, line);
    }
    void profilerEnd() override { Engine()->profilerEnd(); }
    uint32_t cacheReadSize(uint64_t id) override { return Engine()->cacheReadSize(id); }
    bool cacheRead(uint64_t id, void* data, uint32_t size) override { return Engine()->cacheRead(id, data, size); }
    void cacheWrite(uint64_t id, const void* data, uint32_t size) override { Engine()->cacheWrite(id, data, size); }
    void screenShot(const char* filePath, uint32_t width, uint32_t height, uint32_t pitch, const void* data,
                    uint32_t size, bool yflip) override
    {
        if (!mKeep)
        {
            Engine()->screenShot(filePath, width, height, pitch, data, size, yflip);
            return;
        }
        Capture capture{width, height, pitch, {}};
        capture.bgra.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        mKept.push_back(std::move(capture));
    }
    void captureBegin(uint32_t width, uint32_t height, uint32_t pitch, bgfx::TextureFormat::Enum format,
                      bool yflip) override
    {
        Engine()->captureBegin(width, height, pitch, format, yflip);
    }
    void captureEnd() override { Engine()->captureEnd(); }
    void captureFrame(const void* data, uint32_t size) override { Engine()->captureFrame(data, size); }

    bool mKeep = false;
    std::vector<Capture> mKept;

private:
    static bgfx::CallbackI* Engine() { return zarn::GetBgfxCallback(); }
};

class GlEngineTest : public ::testing::Test
{
protected:
    static constexpr uint16_t kWidth = 64;
    static constexpr uint16_t kHeight = 32;

    void SetUp() override
    {
        mGl.Start("engine test", kWidth, kHeight, &mCallback);
        if (IsSkipped() || HasFatalFailure())
            return;
        // The compiled shaders of the build.
        zarn::MountDirectory(ZARN_SOURCE_DIR "/data", nullptr, false);
        // The test's own files are mounted last, so they come before the sample data of the same names.
        zarn::MountDirectory(mData.Str().c_str(), nullptr, false);
        hooktest::ResetHooks();
        zarntest::ClearCapturedLog();
    }

    void TearDown() override
    {
        for (const hooktest::Screenshot& shot : hooktest::Hooks().screenshots)
            zarn::DestroyTexture(shot.texture);
        mGl.Stop();
        zarn::UnmountAll();
        hooktest::ResetHooks();
    }

    KeepingCallback mCallback;
    zarntest::OffscreenEngine mGl;
    zarntest::TempDir mData;
};
