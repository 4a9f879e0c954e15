/*
 * Carries one captured frame from the graphics layer to the game. A request notes the quality and
 * a deadline and asks bgfx for the back buffer; the capture is copied into a single slot, and the
 * frame step empties that slot, encodes the JPEG, makes the texture and calls the game back. The
 * lock covers only the slot. Quality and deadline lie outside it, so requesting, updating and
 * releasing belong on one thread.
 */
#include "zarn/screenshots.h"

#include "platform/gfx/bgfx.h"
#include "zarn/game_callbacks.h"
#include "zarn/jpeg_writer.h"
#include "zarn/performance_counter.h"
#include "zarn/textures.h"
#include "zarn_sys/log_print.h"
#include "zarn_sys/memory_stream.h"

#include <memory>
#include <mutex>

namespace
{

constexpr int32_t kDefaultScreenshotQuality = 90;

struct PendingScreenshot
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    std::unique_ptr<zarn::MemoryStream> pixels;
    bool yFlip = false;
};

int32_t sScreenshotQuality = kDefaultScreenshotQuality;
// 0 while no request waits; else the counter value after which it has failed.
int64_t sScreenshotDeadline = 0;

std::mutex sScreenshotLock;
std::unique_ptr<PendingScreenshot> sPendingScreenshot;

// Moving the pointer out leaves the slot empty, so a capture is delivered once, and the slow
// encoding runs without the lock.
std::unique_ptr<PendingScreenshot> TakePendingScreenshot()
{
    std::lock_guard<std::mutex> lock(sScreenshotLock);
    return std::move(sPendingScreenshot);
}

} // namespace

namespace zarn
{

void RequestScreenshot(int32_t quality)
{
    sScreenshotQuality = quality;
    // The counter plus its counts per second is one second from now. A further request before
    // delivery moves the deadline on and replaces the quality of the one waiting.
    sScreenshotDeadline = zarninternal::GetPerformanceCounter() + zarninternal::GetPerformanceFrequency();
    bgfx::requestScreenShot(BGFX_INVALID_HANDLE, "screenshot");
}

} // namespace zarn

namespace zarninternal
{

int32_t GetScreenshotQuality()
{
    return sScreenshotQuality;
}

bool IsScreenshotRequested()
{
    return sScreenshotDeadline != 0;
}

void StoreCapturedScreenshot(uint32_t width, uint32_t height, uint32_t pitch, const void* data, uint32_t size,
                             bool yFlip)
{
    // The copy is made outside the lock: the main thread only ever waits for the pointer exchange.
    auto capture = std::make_unique<PendingScreenshot>();
    capture->width = width;
    capture->height = height;
    capture->pitch = pitch;
    capture->pixels = zarn::MemoryStream::CreateCopy(data, data != nullptr ? size : 0);
    capture->yFlip = yFlip;
    // Declared outside the locked block, so an undelivered older capture is freed after the lock
    // is released.
    std::unique_ptr<PendingScreenshot> replaced;
    {
        std::lock_guard<std::mutex> lock(sScreenshotLock);
        replaced = std::move(sPendingScreenshot);
        sPendingScreenshot = std::move(capture);
    }
}

void UpdateScreenshot()
{
    std::unique_ptr<PendingScreenshot> capture = TakePendingScreenshot();
    if (!capture)
    {
        // Looked at only when the slot is empty, so a capture that arrives late but before this
        // check is still delivered.
        if (sScreenshotDeadline != 0 && GetPerformanceCounter() > sScreenshotDeadline)
        {
            // Cleared before the callback, so that a new request made inside it keeps its own
            // deadline.
            sScreenshotDeadline = 0;
            zarn::CB_ScreenshotTaken(zarn::INVALID_ID, nullptr);
        }
        return;
    }

    // Stays invalid unless both the JPEG and the texture succeed; the callback runs in either
    // case.
    zarn::TextureID id = zarn::INVALID_ID;
    const uint8_t* pixels = capture->pixels->GetData();
    const uint64_t length = static_cast<uint64_t>(capture->pixels->GetLength());
    zarn::StreamPtr jpeg =
        WriteJpeg(capture->width, capture->height, capture->pitch, pixels, length, capture->yFlip, sScreenshotQuality);
    if (jpeg)
    {
        std::unique_ptr<Texture> texture = CreateTextureFromPixels(
            capture->width, capture->height, capture->pitch, pixels, static_cast<uint32_t>(length), capture->yFlip);
        if (texture)
        {
            id = TakeNewTextureId();
            RegisterTexture(id, std::move(texture));
            zarn::FileNameHash("Screenshot");
        }
        else
        {
            // The game is given both or neither.
            jpeg.reset();
        }
    }
    zarn::LogPrint("Screenshot taken. ID = %d\n", static_cast<int>(id));
    // As with the timeout, this comes before the callback, which may request the next screenshot.
    sScreenshotDeadline = 0;
    zarn::CB_ScreenshotTaken(id, std::move(jpeg));
}

void ReleaseScreenshots()
{
    // The returned capture is discarded, which frees its pixels.
    TakePendingScreenshot();
    sScreenshotDeadline = 0;
}

} // namespace zarninternal
