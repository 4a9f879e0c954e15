#pragma once
// Helpers of the GPU layer's tests: a callback that keeps traces and screenshots, shader loading from the
// compiled shaders of the build, and simple geometry.

#include "platform/gfx/bgfx.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace gfxtest
{

struct Image
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    bool yflip = false;
    std::string filePath;
    std::vector<uint8_t> bgra;

    // B, G, R, A of the pixel in column x of row y (row 0 is the first row delivered).
    const uint8_t* At(uint32_t x, uint32_t y) const { return bgra.data() + size_t(y) * pitch + size_t(x) * 4; }
};

class cTestCallback : public bgfx::CallbackI
{
public:
    void fatal(const char* filePath, uint16_t line, bgfx::Fatal::Enum code, const char* str) override
    {
        ADD_FAILURE() << "fatal " << int(code) << " at " << filePath << ":" << line << ": " << str;
    }
    void traceVargs(const char*, uint16_t, const char* format, va_list args) override
    {
        char buffer[4096];
        std::vsnprintf(buffer, sizeof(buffer), format, args);
        std::lock_guard<std::mutex> lock(mMutex);
        mTraces.push_back(buffer);
    }
    void profilerBegin(const char*, uint32_t, const char*, uint16_t) override {}
    void profilerBeginLiteral(const char*, uint32_t, const char*, uint16_t) override {}
    void profilerEnd() override {}
    uint32_t cacheReadSize(uint64_t) override { return 0; }
    bool cacheRead(uint64_t, void*, uint32_t) override { return false; }
    void cacheWrite(uint64_t, const void*, uint32_t) override {}
    void screenShot(const char* filePath, uint32_t width, uint32_t height, uint32_t pitch, const void* data,
                    uint32_t size, bool yflip) override
    {
        Image image;
        image.width = width;
        image.height = height;
        image.pitch = pitch;
        image.yflip = yflip;
        image.filePath = filePath;
        image.bgra.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        mScreenShots.push_back(std::move(image));
    }
    void captureBegin(uint32_t, uint32_t, uint32_t, bgfx::TextureFormat::Enum, bool) override {}
    void captureEnd() override {}
    void captureFrame(const void*, uint32_t) override {}

    std::vector<std::string> Traces()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mTraces;
    }
    bool Traced(const std::string& part)
    {
        for (const std::string& trace : Traces())
        {
            if (trace.find(part) != std::string::npos)
            {
                return true;
            }
        }
        return false;
    }
    void ClearTraces()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mTraces.clear();
    }

    std::vector<Image> mScreenShots;

private:
    std::mutex mMutex;
    std::vector<std::string> mTraces;
};

// The compiled shader <name>.bin for the running back end ("glsl" on OpenGL, "dx11" otherwise).
bgfx::ShaderHandle LoadShader(const std::string& name);
bgfx::ProgramHandle LoadProgram(const std::string& vertex, const std::string& fragment);
std::vector<uint8_t> ReadBytes(const std::string& path);

struct PosColorVertex
{
    float x, y, z;
    uint32_t abgr; // bytes in memory: r, g, b, a
};

struct PosUvVertex
{
    float x, y, z;
    float u, v;
};

bgfx::VertexLayout PosColorLayout();
bgfx::VertexLayout PosUvLayout();

// Clip-space x and y of a pixel edge of a width x height target, rows counted from the top.
inline float ClipX(float px, float width)
{
    return px / width * 2.0f - 1.0f;
}
inline float ClipY(float py, float height)
{
    return 1.0f - py / height * 2.0f;
}

// Submits a quad over the pixel rectangle [x0, x1) x [y0, y1) at depth z through transient buffers.
void SubmitColorQuad(bgfx::ViewId view, bgfx::ProgramHandle program, float width, float height, float x0, float y0,
                     float x1, float y1, float z, uint32_t abgr, uint64_t state, uint32_t stencil = BGFX_STENCIL_NONE);
void SubmitUvQuad(bgfx::ViewId view, bgfx::ProgramHandle program, float x0, float y0, float x1, float y1,
                  uint64_t state);

} // namespace gfxtest
