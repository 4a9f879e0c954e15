#pragma once
// JPEG files in memory from 32-bit BGRA pixels, on libjpeg.

#include "zarn_sys/stream.h"

#include <cstdint>

namespace zarninternal
{

// A baseline RGB JPEG of the pixels (rows of pitch bytes; yFlip: the last row is the image's top) at the
// quality (1..100), as a memory stream holding exactly the file. Null, with a log line, when the pixels do
// not cover the image or libjpeg refuses it; a libjpeg error never ends the process.
zarn::StreamPtr WriteJpeg(uint32_t width, uint32_t height, uint32_t pitch, const void* pixels, uint64_t size,
                          bool yFlip, int32_t quality);

} // namespace zarninternal
