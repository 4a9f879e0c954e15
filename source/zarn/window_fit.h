#pragma once
// The size a window comes up at on a display: within its usable area and the window's aspect limits at once.

#include <cstdint>

namespace zarninternal
{

// The size a window is given to fit a display's usable area (usableWidth x usableHeight) and the aspect limits at
// once, so that holding it to the limits later cannot widen it past the display: each side no longer than the
// area's, then the longer side cut to the limits; never below 64 x 36.
void FitWindowToDisplay(int32_t& width, int32_t& height, int32_t usableWidth, int32_t usableHeight, float minAspect,
                        float maxAspect);

} // namespace zarninternal
