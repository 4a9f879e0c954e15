/*
 * Fits text into fixed byte limits, either by formatting into a terminated buffer or by finding
 * where a UTF-8 text can be cut.
 */
#include "networklib/format_to_buffer.h"

#include <cstdarg>
#include <cstdio>

int FormatToBuffer256(char (&buffer)[kFormatBufferSize], const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, kFormatBufferSize, format, args);
    va_end(args);
    if (written < 0)
    {
        buffer[0] = '\0';
        return 0;
    }
    buffer[kFormatBufferSize - 1] = '\0';
    // vsnprintf returns the length the whole text needed: for 300 characters it gives 300, and 255
    // is returned.
    return written > int(kFormatBufferSize - 1) ? int(kFormatBufferSize - 1) : written;
}

int Utf8PrefixLength(const std::string& text, size_t maxBytes)
{
    size_t length = text.size() < maxBytes ? text.size() : maxBytes;
    // Looks at the first byte left out. If a three-byte character starts at 47 and the limit is
    // 48, text[48] is a continuation byte, so the cut moves back to 47.
    if (length < text.size())
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    return int(length);
}
