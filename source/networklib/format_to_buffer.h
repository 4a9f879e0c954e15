#pragma once
// printf-style formatting into the fixed 256-byte buffers the network code keeps its texts in.

#include <cstddef>

constexpr size_t kFormatBufferSize = 256;

// Always terminated; the length written, clamped to 255 when the text was cut, and 0 (with an empty buffer)
// when the format fails.
int FormatToBuffer256(char (&buffer)[kFormatBufferSize], const char* format, ...) __attribute__((format(printf, 2, 3)));
