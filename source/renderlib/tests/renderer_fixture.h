#pragma once
// A renderer over the recording GPU layer with the main logger captured, and a frame renderer whose error
// reports are kept for the test to read.

#include "platform/gfx/bgfx.h"
#include "platform/gfx/draw_log.h"
#include "renderlib/frame_renderer.h"
#include "systemlib/tests/main_log_capture.h"
#include "zarn/shaders.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace renderertest
{

// The vertices the drawing tests build their buffers of.
struct ColorVertex
{
    float x, y, z;
    uint32_t rgba; // bytes R, G, B, A
};

struct UvVertex
{
    float x, y, z;
    float u, v;
};

class TestRenderer final : public FrameRenderer
{
public:
    TestRenderer() : FrameRenderer(2048) {}
    ~TestRenderer() override { Shutdown(); }

    int32_t ReportError(const char* caption, const char* text) override
    {
        mErrors.emplace_back(caption, text);
        return 0;
    }

    std::vector<std::pair<std::string, std::string>> mErrors;
};

// The renderer a fixture runs on, made by value: the test renderer here; a fixture over another renderer
// class specialises it.
template <typename TRenderer>
TRenderer MakeTestRenderer()
{
    return TRenderer();
}

// Keeps the GPU layer's traces instead of printing them; captures are dropped unless a test keeps them.
class QuietCallback : public bgfx::CallbackI
{
public:
    void fatal(const char* filePath, uint16_t line, bgfx::Fatal::Enum code, const char* str) override
    {
        ADD_FAILURE() << "fatal " << int(code) << " at " << filePath << ":" << line << ": " << str;
    }
    void traceVargs(const char*, uint16_t, const char* format, va_list args) override
    {
        char text[1024];
        std::vsnprintf(text, sizeof(text), format, args);
        mTraces.push_back(text);
    }
    void profilerBegin(const char*, uint32_t, const char*, uint16_t) override {}
    void profilerBeginLiteral(const char*, uint32_t, const char*, uint16_t) override {}
    void profilerEnd() override {}
    uint32_t cacheReadSize(uint64_t) override { return 0; }
    bool cacheRead(uint64_t, void*, uint32_t) override { return false; }
    void cacheWrite(uint64_t, const void*, uint32_t) override {}
    void screenShot(const char*, uint32_t, uint32_t, uint32_t, const void*, uint32_t, bool) override {}
    void captureBegin(uint32_t, uint32_t, uint32_t, bgfx::TextureFormat::Enum, bool) override {}
    void captureEnd() override {}
    void captureFrame(const void*, uint32_t) override {}

    std::vector<std::string> mTraces;
};

// Keeps the last capture (a screenshot of the back buffer or of a frame buffer); everything else is quiet.
class CaptureCallback final : public QuietCallback
{
public:
    void screenShot(const char*, uint32_t width, uint32_t height, uint32_t pitch, const void* data, uint32_t size,
                    bool) override
    {
        mWidth = width;
        mHeight = height;
        mPitch = pitch;
        mPixels.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    }
    // B, G, R, A of column x of row y, row 0 the top row.
    const uint8_t* At(uint32_t x, uint32_t y) const { return mPixels.data() + size_t(y) * mPitch + size_t(x) * 4; }

    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mPitch = 0;
    std::vector<uint8_t> mPixels;
};

// The values a uniform of that name had at a draw of the recording back end's last frame; empty when the
// draw's program has no such uniform.
inline std::vector<float> UniformAtDraw(const bgfx::DrawRecord& draw, const char* name,
                                        bgfx::UniformType::Enum type = bgfx::UniformType::Vec4)
{
    // A uniform of a name that exists is the same uniform: this finds its handle.
    const uint32_t id = zarn::CreateUniform(name, type, 1);
    const bgfx::UniformHandle handle = zarn::GetBgfxUniformHandle(id);
    zarn::DestroyUniform(id);
    const bgfx::DrawLog& log = bgfx::getDrawLog();
    const bgfx::RecordedUniform* uniform = log.findUniform(draw, handle);
    if (uniform == nullptr)
        return {};
    const float* values = log.uniformValues(*uniform);
    return std::vector<float>(values, values + uniform->valueCount);
}

// The recording back end, started for the test's lifetime.
class RecordingGpu
{
public:
    RecordingGpu()
    {
        bgfx::Init init;
        init.type = bgfx::RendererType::Direct3D11;
        init.resolution.width = 320;
        init.resolution.height = 200;
        init.callback = &mCallback;
        mStarted = bgfx::init(init);
        EXPECT_TRUE(mStarted);
    }
    ~RecordingGpu()
    {
        if (mStarted)
            bgfx::shutdown();
    }
    RecordingGpu(const RecordingGpu&) = delete;
    RecordingGpu& operator=(const RecordingGpu&) = delete;

    // Live static buffers of the GPU layer after the frames executed so far.
    static uint16_t VertexBuffers() { return bgfx::getStats()->numVertexBuffers; }
    static uint16_t IndexBuffers() { return bgfx::getStats()->numIndexBuffers; }

    QuietCallback mCallback;

private:
    bool mStarted = false;
};

} // namespace renderertest
