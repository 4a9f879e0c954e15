/*
 * Keeps the flag that says whether bgfx may be queried, and answers questions about the device
 * behind it. The flag is a plain bool without a lock.
 */
#include "zarn/render_device.h"

#include "platform/gfx/bgfx.h"

namespace
{
bool sRenderDeviceRunning = false;
}

namespace zarninternal
{

void SetRenderDeviceRunning(bool running)
{
    sRenderDeviceRunning = running;
}

bool IsRenderDeviceRunning()
{
    return sRenderDeviceRunning;
}

bool IsNullRenderer()
{
    // The flag is tested first, so bgfx is not asked while no device runs.
    return sRenderDeviceRunning && bgfx::getRendererType() == bgfx::RendererType::Noop;
}

bool SupportsBc7In2D()
{
    if (!sRenderDeviceRunning)
        return true;
    const bgfx::Caps* caps = bgfx::getCaps();
    constexpr uint16_t kUsableIn2D =
        BGFX_CAPS_FORMAT_TEXTURE_2D | BGFX_CAPS_FORMAT_TEXTURE_2D_SRGB | BGFX_CAPS_FORMAT_TEXTURE_2D_EMULATED;
    return caps != nullptr && (caps->formats[bgfx::TextureFormat::BC7] & kUsableIn2D) != 0;
}

} // namespace zarninternal
