/*
 * Puts a centred logo on screen during start-up and can hold the program until its minimum time is
 * over. Loading fills the static ids and the deadline, which drawing, waiting and releasing then
 * read. The vertex layout must be built before the first draw, because the transient buffers are
 * sized by it. After a release the ids are invalid and drawing does nothing.
 */
#include "zarn/startup_logo.h"

#include "platform/gfx/bgfx.h"
#include "zarn/engine_ids.h"
#include "zarn/performance_counter.h"
#include "zarn/shaders.h"
#include "zarn/texture_loading.h"
#include "zarn/textures.h"
#include "zarn/views.h"
#include "zarn/window_state.h"
#include "zarn_sys/file_system.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace
{

constexpr uint64_t kLogoState = UINT64_C(0x0656500F); // RGBA writes, no depth test, alpha blending
constexpr uint32_t kLogoSamplerFlags = 0x2A;          // clamp in u, v and w
constexpr int64_t kLogoMinimumSeconds = 3;
constexpr float kLogoReferenceHeight = 2160.0f;

// The four floats must match the order and 16-byte size that BuildStartupLogoLayout declares, or
// bgfx reads the corners wrongly.
struct LogoVertex
{
    float x;
    float y;
    float u;
    float v;
};

uint32_t sLogoTexture = zarn::INVALID_ID;
uint32_t sLogoProgram = zarn::INVALID_ID;
uint32_t sLogoSampler = zarn::INVALID_ID;
int64_t sLogoDeadline = 0;
bgfx::VertexLayout sLogoLayout;

} // namespace

namespace zarninternal
{

void BuildStartupLogoLayout()
{
    sLogoLayout.begin()
        .add(bgfx::Attrib::Position, 2, bgfx::AttribType::Float)
        .add(bgfx::Attrib::TexCoord0, 2, bgfx::AttribType::Float)
        .end();
}

void LoadStartupLogo(const std::string& virtualPath)
{
    if (virtualPath.empty() || !zarn::FileExists(virtualPath.c_str()))
        return;
    sLogoTexture = zarn::LoadTexture(virtualPath.c_str());
    sLogoProgram = zarn::LoadShader("startuplogo", "startuplogo.vs", "startuplogo.ps");
    sLogoSampler = zarn::CreateUniform("SAMPLER_LOGO", bgfx::UniformType::Sampler, 1);
    // Counted in performance counter ticks: at 10,000,000 ticks a second the deadline lies
    // 30,000,000 ahead. It is taken after the loads, so their time is not part of the three
    // seconds.
    sLogoDeadline = GetPerformanceCounter() + kLogoMinimumSeconds * GetPerformanceFrequency();
}

void WaitForStartupLogoDeadline()
{
    if (sLogoDeadline == 0)
        return;
    while (GetPerformanceCounter() < sLogoDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void ReleaseStartupLogo()
{
    if (sLogoTexture != zarn::INVALID_ID)
        zarn::DestroyTexture(sLogoTexture);
    if (sLogoProgram != zarn::INVALID_ID)
        zarn::DestroyShader(sLogoProgram);
    if (sLogoSampler != zarn::INVALID_ID)
        zarn::DestroyUniform(sLogoSampler);
    // Without the reset, a second release would give up references this file no longer holds.
    sLogoTexture = zarn::INVALID_ID;
    sLogoProgram = zarn::INVALID_ID;
    sLogoSampler = zarn::INVALID_ID;
}

bool HasStartupLogo()
{
    return sLogoTexture != zarn::INVALID_ID && sLogoProgram != zarn::INVALID_ID;
}

} // namespace zarninternal

void DrawStartupLogo()
{
    if (!zarninternal::HasStartupLogo())
        return;
    // When transient space runs short the logo skips this frame, before any draw state has been
    // set.
    if (bgfx::getAvailTransientVertexBuffer(4, sLogoLayout) < 4 || bgfx::getAvailTransientIndexBuffer(6) < 6)
        return;
    bgfx::TransientVertexBuffer vertices;
    bgfx::TransientIndexBuffer indices;
    if (!bgfx::allocTransientBuffers(&vertices, sLogoLayout, 4, &indices, 6))
        return;

    int32_t width = 0;
    int32_t height = 0;
    zarn::GetTextureSize(sLogoTexture, width, height);
    float uMin = 0.0f;
    float vMin = 0.0f;
    float uMax = 1.0f;
    float vMax = 1.0f;
    const auto& regions = zarn::GetTextureRegions(sLogoTexture);
    if (!regions.empty())
    {
        uMin = regions[0].values[0];
        vMin = regions[0].values[1];
        uMax = regions[0].values[2];
        vMax = regions[0].values[3];
    }
    const bgfx::Caps* caps = bgfx::getCaps();
    if (bgfx::getRendererType() != bgfx::RendererType::OpenGLES && caps != nullptr && caps->originBottomLeft)
        std::swap(uMin, uMax);

    // Proportions kept, scaled as if the screen were 2160 pixels high, centred.
    const WindowRect& windowed = zarninternal::GetWindowState().windowed;
    // A window height of 0 would divide by zero, so a square shape is assumed.
    const float aspect =
        windowed.height != 0 ? static_cast<float>(windowed.width) / static_cast<float>(windowed.height) : 1.0f;
    // Half sizes for a screen running from -1 to 1: a logo 1080 high gives 1080 / 2160 = 0.5, half
    // the screen. At 16:9 a width of 1080 gives 1080 / 3840 = 0.28, which keeps its shape.
    const float halfHeight = static_cast<float>(height) / kLogoReferenceHeight;
    const float halfWidth = static_cast<float>(width) / (aspect * kLogoReferenceHeight);

    auto* vertex = reinterpret_cast<LogoVertex*>(vertices.data);
    vertex[0] = {-halfWidth, halfHeight, uMin, vMin};
    vertex[1] = {halfWidth, halfHeight, uMax, vMin};
    vertex[2] = {halfWidth, -halfHeight, uMax, vMax};
    vertex[3] = {-halfWidth, -halfHeight, uMin, vMax};
    auto* index = reinterpret_cast<uint16_t*>(indices.data);
    // Two triangles sharing the diagonal from corner 0 (top left) to corner 2 (bottom right).
    const uint16_t order[6] = {0, 2, 1, 0, 3, 2};
    std::copy(order, order + 6, index);

    bgfx::setVertexBuffer(0, &vertices);
    bgfx::setIndexBuffer(&indices);
    bgfx::setState(kLogoState);
    // The binding lasts for one draw, so it is repeated every frame before Submit.
    zarn::SetTexture(0, sLogoSampler, sLogoTexture, kLogoSamplerFlags);
    zarn::Submit(sLogoProgram);
}
