/*
 * Runs the engine from start to end: PreInitialize, then Initialize once the graphics layer is up,
 * then Frame once per loop, then Shutdown while the graphics layer still runs. The thread that
 * calls PreInitialize is recorded as the init thread, and Shutdown asserts that it runs there.
 * Frame stores the number bgfx returns, which GetFrameNumber hands out until the next step.
 */
#include "zarn/engine.h"

#include "mathlib/matrix4.h"
#include "platform/gfx/bgfx.h"
#include "systemlib/profiler.h"
#include "util/logger.h"
#include "zarn/frame_pacing.h"
#include "zarn/launch_options.h"
#include "zarn/loading_thread.h"
#include "zarn/screenshots.h"
#include "zarn/texture_loading.h"
#include "zarn/texture_saves.h"
#include "zarn/textures.h"
#include "zarn/views.h"
#include "zarn_sys/init_sys.h"
#include "zarn_sys/log_print.h"

#include <thread>

using zarn::sInitThread;

namespace
{

constexpr int32_t kPreloadBudgetMilliseconds = 10;

uint32_t sFrameNumber = 0;

} // namespace

namespace zarn
{

void PreInitialize(int argc, char** argv)
{
    sInitThread = std::this_thread::get_id();
    // The options must be stored before the queries below, and the logging switches are set before
    // the loading thread starts.
    zarninternal::SetLaunchOptions(argc, argv);
    if (HasLaunchOption("verboseloading"))
        EnableLoggingOption(LoggingOption_VerboseLoading);
    if (HasLaunchOption("verbosepreloading"))
        EnableLoggingOption(LoggingOption_VerbosePreloading);
    InitSys();
    zarninternal::StartLoadingThread();
}

// Makes a 4 by 4 texture from 64 zero bytes, four a pixel, and registers it under the default id.
// The view transforms are reset and the depth range is set even when that fails; the result tells
// only whether the default handle is valid.
bool Initialize()
{
    const uint8_t pixels[64] = {};
    std::unique_ptr<zarninternal::Texture> texture =
        zarninternal::CreateTextureFromPixels(4, 4, 16, pixels, sizeof(pixels), false);
    if (texture)
    {
        // The handle is read before the texture is moved into the registry, as the pointer is
        // empty afterwards.
        zarninternal::SetDefaultTextureHandle(texture->mHandle);
        FileNameHash("DEFAULT");
        zarninternal::RegisterTexture(sDefaultTextureID, std::move(texture));
    }
    zarninternal::ResetViewTransforms();
    // The projection builders make clip-space depth as the GPU layer expects it: -1..1 on OpenGL, 0..1 on
    // Direct3D.
    if (const bgfx::Caps* caps = bgfx::getCaps())
        zarn::SetHomogeneousDepth(caps->homogeneousDepth);
    return bgfx::isValid(zarninternal::GetDefaultTextureHandle());
}

// Pending saves and screenshots are released before the default texture is destroyed, and the
// loading thread stops last. With no valid default handle, as after a failed Initialize, the
// texture step is skipped.
void Shutdown()
{
    ZARN_ASSERT(std::this_thread::get_id() == sInitThread);
    zarninternal::ReleaseTexturesToSave();
    zarninternal::ReleaseScreenshots();
    const bgfx::TextureHandle defaultHandle = zarninternal::GetDefaultTextureHandle();
    if (bgfx::isValid(defaultHandle))
    {
        bgfx::destroy(defaultHandle);
        // The DEFAULT entry stays registered, without a graphics resource to destroy twice.
        if (zarninternal::TextureEntry* entry = zarninternal::FindTextureEntry(sDefaultTextureID))
            if (entry->m_texture)
                entry->m_texture->mHandle = BGFX_INVALID_HANDLE;
        zarninternal::SetDefaultTextureHandle(BGFX_INVALID_HANDLE);
    }
    zarninternal::ClearLaunchOptions();
    zarninternal::StopLoadingThread();
}

uint32_t GetFrameNumber()
{
    return sFrameNumber;
}

} // namespace zarn

namespace zarninternal
{

// Must be called with no render target set. The wait comes before the submission, so pacing sets
// the moment at which a frame is handed to bgfx.
void Frame()
{
    ZARN_PROFILE_SCOPE("zarninternal::Frame");
    ZARN_ASSERT_TEXT(GetCurrentRenderTarget() == -1, "sCurrentRenderTarget == zarn::INVALID_ID");
    PaceFrame();
    ResetViewsForFrame();
    // Ends the frame the game has drawn; the view calls below already belong to the next one. The
    // screenshot, save and preload steps see the new number.
    sFrameNumber = bgfx::frame(false);
    bgfx::setViewClear(0, BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH | BGFX_CLEAR_STENCIL, 0, 1.0f, 0);
    {
        ZARN_PROFILE_SCOPE("bgfx::touch");
        // Submits an empty draw to view 0, so that it is cleared even in a frame where nothing is
        // drawn to it.
        bgfx::touch(0);
    }
    {
        ZARN_PROFILE_SCOPE("UpdateScreenshot");
        UpdateScreenshot();
    }
    {
        ZARN_PROFILE_SCOPE("UpdateTexturesToSave");
        UpdateTexturesToSave();
    }
    {
        ZARN_PROFILE_SCOPE("UpdatePreloads");
        UpdatePreloads(kPreloadBudgetMilliseconds);
    }
}

} // namespace zarninternal
