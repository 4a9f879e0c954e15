#include "zarn/window_fit.h"

#include <algorithm>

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
    // The least window, as start-up and SDL's minimum size keep it (kept inside the function, where a build
    // that joins this library's files into one finds no second constant of the same name).
    constexpr int32_t kLeastWidth = 64;
    constexpr int32_t kLeastHeight = 36;
    width = std::max(width, kLeastWidth);
    height = std::max(height, kLeastHeight);
}

} // namespace zarninternal
