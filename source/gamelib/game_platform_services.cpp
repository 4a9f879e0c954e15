// The game object's window, controller and screenshot services for the scripts: pause and the performance
// graphs, rumble, the mouse constraint, the vertical-resolution cap, gamepad glyphs, focus, the network
// test of data collection and the last screen capture.

#include "gamelib/game.h"

#include "gamelib/game_renderer.h"
#include "networklib/network_manager.h"
#include "renderlib/texture_manager.h"
#include "util/logger.h"
#include "zarn/controller_inputs.h"
#include "zarn/screenshots.h"
#include "zarn/steam_queries.h"
#include "zarn/textures.h"
#include "zarn/video_mode.h"
#include "zarn_sys/file_system.h"

#include <algorithm>
#include <vector>

void cGame::SetDebugPause(bool paused)
{
    SetDebugPause(paused, true);
}

void cGame::TogglePerfGraph()
{
    mShowPerfGraph = !mShowPerfGraph;
}

void cGame::SetGamepadRumble(int32_t gamepad, float high, float low)
{
    zarn::SetGamepadRumble(gamepad, high, low);
}

void cGame::SetMouseConstrainMode(int32_t mode)
{
    // Numbers outside the range of modes move to the nearest end, so anything below Never acts as
    // Never and anything above Always as Always.
    zarn::SetMouseConstrainMode(
        std::clamp(mode, int32_t(MouseConstrainMode_Never), int32_t(MouseConstrainMode_Always)));
}

int32_t cGame::GetMaxYResolution() const
{
    return zarn::GetMaxYResolution();
}

void cGame::SetMaxYResolution(int32_t pixels)
{
    // The engine's cap rises to its own minimum; a cap of nothing is no request at all.
    if (pixels <= 0)
    {
        LogPrintf(LogLevel_Warning, LogChannel_General, "SetMaxYResolution: %d is not a resolution", pixels);
        return;
    }
    zarn::SetMaxYResolution(pixels);
}

bool cGame::ShouldShowMaxYOption() const
{
    return zarn::ShouldShowMaxYOption();
}

std::string cGame::GetGamepadAppearance(int32_t gamepad) const
{
    const char* name = GetControllerTypeName(gamepad);
    // A std::string must not be built from a null pointer, so a controller without a type name
    // gives an empty string.
    return name != nullptr ? std::string(name) : std::string();
}

bool cGame::IsInNetworkGame() const
{
    return gNetworkManager != nullptr && gNetworkManager->IsInGame();
}

void cGame::RequestScreenshot(int32_t quality)
{
    zarn::RequestScreenshot(quality);
}

// Takes over a finished capture, both the texture and the encoded image, in place of the previous
// one. Either part may be absent. The event goes out last, when both members are set, so a
// listener that saves the screenshot at once gets the new image.
void cGame::OnScreenCapture(zarn::TextureID textureId, zarn::StreamPtr image)
{
    // Also sets the handle to invalid, which is what the event carries when no texture is made
    // below.
    ReleaseScreenCaptureTexture();
    if (textureId != zarn::INVALID_ID)
    {
        TextureManager* textures = mRenderer != nullptr ? mRenderer->GetTextureManager() : nullptr;
        if (textures != nullptr)
        {
            int32_t width = 0;
            int32_t height = 0;
            zarn::GetTextureSize(textureId, width, height);
            // The capture's reference passes to the texture, which gives it back when the manager destroys it.
            auto* texture = new Texture(mRenderer, width, height, TextureFormat::BGRA8, TextureUsage::RenderTarget);
            texture->SetName(kScreenCaptureTextureName);
            texture->AdoptEngineTexture(static_cast<int32_t>(textureId));
            mScreenCaptureTexture = textures->AddByName(texture, kScreenCaptureTextureName);
        }
        else
        {
            // Nothing could ever draw it.
            zarn::DestroyTexture(textureId);
        }
    }
    // Replacing the pointer lets go of the previous capture's stream.
    mScreenCapture = std::move(image);
    if (mSystemEventDispatcher != nullptr)
        mSystemEventDispatcher->Dispatch(ScreenCaptureSystemEvent(mScreenCaptureTexture));
}

void cGame::ClearScreenCapture()
{
    mScreenCapture.reset();
    ReleaseScreenCaptureTexture();
}

// The handle is forgotten even when no texture manager is there to release it, so a repeated call
// cannot release the same handle twice.
void cGame::ReleaseScreenCaptureTexture()
{
    if (mScreenCaptureTexture != INVALID_RESOURCE_HANDLE && mRenderer != nullptr &&
        mRenderer->GetTextureManager() != nullptr)
        mRenderer->GetTextureManager()->Release(mScreenCaptureTexture);
    mScreenCaptureTexture = INVALID_RESOURCE_HANDLE;
}

// Writes the held image to a file and uses it up: once there is a capture, every way out clears
// it, so a second call needs a new screenshot. True means that all bytes were written and flushed.
bool cGame::SaveLastScreenshotAsFile(const char* path)
{
    if (mScreenCapture == nullptr)
    {
        LogPrintf(LogLevel_Warning, LogChannel_General,
                  "[Screenshot] SaveLastScreenshotAsFile didn't have a recent screenshot.");
        return false;
    }
    zarn::StreamPtr file = path != nullptr ? zarn::OpenWriteStream(path) : nullptr;
    if (file == nullptr)
    {
        LogPrintf(LogLevel_Warning, LogChannel_General, "[Screenshot] Failed to open file %s for writing screenshot.",
                  path != nullptr ? path : "(null)");
        ClearScreenCapture();
        return false;
    }
    // A negative length counts as zero, since the cast to an unsigned size would otherwise ask for
    // a huge buffer.
    const int64_t length = std::max<int64_t>(mScreenCapture->GetLength(), 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    // The stream may stand anywhere when it arrives, so it is rewound to copy the image from its
    // first byte.
    mScreenCapture->SetPosition(0);
    const int64_t read = bytes.empty() ? 0 : mScreenCapture->Read(bytes.data(), bytes.size());
    const uint64_t written = read > 0 ? file->Write(bytes.data(), static_cast<uint64_t>(read)) : 0;
    // Flushed explicitly because a write error may show only then, and closing the stream gives no
    // result to test. The file is closed before the check so that it is no longer open when
    // RemoveFile is called.
    const bool flushed = file->Flush();
    file.reset();
    ClearScreenCapture();
    // All three must agree: for an image of 1000 bytes, a read of 1000 with only 600 written fails
    // here.
    if (read != length || written != static_cast<uint64_t>(length) || !flushed)
    {
        // A full disk takes only part of the image: a torn picture is no screenshot, so none is left.
        LogPrintf(LogLevel_Warning, LogChannel_General,
                  "[Screenshot] Failed writing screenshot to file %s (%i of %i bytes); the file was removed.", path,
                  static_cast<int>(written), static_cast<int>(length));
        zarn::RemoveFile(path);
        return false;
    }
    LogPrintf(LogLevel_Normal, LogChannel_General, "[Screenshot] Wrote screenshot to file %s (%i bytes)", path,
              static_cast<int>(written));
    return true;
}
