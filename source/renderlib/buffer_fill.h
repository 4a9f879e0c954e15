#pragma once
// Writes a buffer's bytes (size of them) where the GPU layer takes them from, for a caller that builds its
// data anew each time and would otherwise fill an array of its own only to have it copied.

#include <cstdint>

using HWBufferFill = void (*)(void* out, uint32_t size, void* context);
