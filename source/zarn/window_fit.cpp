#include "zarn/window_fit.h"

#include <algorithm>

namespace
{

constexpr int32_t kMinWindowWidth = 64;
constexpr int32_t kMinWindowHeight = 36;

} // namespace

namespace zarninternal
{

void FitWindowToDisplay(int32_t& width, int32_t& height, int32_t usableWidth, int32_t usableHeight, float minAspect,
                        float maxAspect)
{
    width = std::min(width, usableWidth);
    height = std::min(height, usableHeight);
    if (width >= 1 && height >= 1)
    {
        const float aspect = static_cast<float>(width) / static_cast<float>(height);
        if (aspect > maxAspect && maxAspect > 0.0f)
            width = static_cast<int32_t>(static_cast<float>(height) * maxAspect);
        else if (aspect < minAspect && minAspect > 0.0f)
            height = static_cast<int32_t>(static_cast<float>(width) / minAspect);
    }
    width = std::max(width, kMinWindowWidth);
    height = std::max(height, kMinWindowHeight);
}

} // namespace zarninternal
