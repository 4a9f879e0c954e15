#pragma once
// PNG files from 32-bit pixels, compressed with zlib.

#include "platform/gfx/bgfx.h"
#include "zarn_sys/stream.h"

#include <cstdint>

namespace zarninternal
{

// Writes an 8-bit RGBA PNG of the pixels (BGRA8 or RGBA8 rows of pitch bytes, first row on top) to the
// stream. False, with a log line, for another format, pixels that do not cover the image, or a failed write.
bool WritePng(zarn::Stream& stream, uint32_t width, uint32_t height, uint32_t pitch, bgfx::TextureFormat::Enum format,
              const void* pixels, uint64_t size);

} // namespace zarninternal
