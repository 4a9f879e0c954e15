#pragma once
#include <cstdint>

// Geometry of one video mode: position in desktop coordinates, size in drawable pixels.
struct WindowRect
{
    static constexpr int32_t kUnset = 0x7fffffff;

    int32_t x = kUnset;
    int32_t y = kUnset;
    int32_t width = kUnset;
    int32_t height = kUnset;
    int32_t mode = 0; // 0 windowed, 1 borderless fullscreen

    bool HasPosition() const { return x != kUnset || y != kUnset; }
    bool operator==(const WindowRect&) const = default;
};
