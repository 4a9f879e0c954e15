#include "zarn/screenshots.h"

namespace
{
constexpr int32_t kDefaultScreenshotQuality = 90;

int32_t sScreenshotQuality = kDefaultScreenshotQuality;
bool sScreenshotRequested = false;
} // namespace

namespace zarn
{

void RequestScreenshot(int32_t quality)
{
    sScreenshotQuality = quality;
    sScreenshotRequested = true;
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
    return sScreenshotRequested;
}

void UpdateScreenshot() {}

void UpdateTexturesToSave() {}

void ReleaseTexturesToSave() {}

} // namespace zarninternal
