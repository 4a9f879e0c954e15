/*
 * Builds a whole PNG in memory and hands it to the stream in one write. The arguments are checked
 * first, then the rows are copied into a tightly packed buffer with a filter byte each, compressed
 * by zlib as one block, and wrapped in the IHDR, IDAT and IEND chunks. A rejected format, bad
 * sizes or a compression error return before the stream is touched, so only a short write can
 * leave a partial file.
 */
#include "zarn/png_writer.h"

#include "zarn_sys/log_print.h"

#include <cstring>
#include <utility>
#include <vector>

#include <zlib.h>

namespace
{

// PNG integers are big-endian whatever the host: 0x01020304 is appended as 01 02 03 04.
void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// Length, type, data and the CRC of type and data.
void PutChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t length)
{
    Put32(out, static_cast<uint32_t>(length));
    // Marks where the type begins, because the CRC covers type and data but not the length field
    // before them.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (length != 0)
        out.insert(out.end(), data, data + length);
    const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(length + 4));
    Put32(out, static_cast<uint32_t>(crc));
}

} // namespace

namespace zarninternal
{

bool WritePng(zarn::Stream& stream, uint32_t width, uint32_t height, uint32_t pitch, bgfx::TextureFormat::Enum format,
              const void* pixels, uint64_t size)
{
    const uint64_t rowBytes = static_cast<uint64_t>(width) * 4;
    if (format != bgfx::TextureFormat::BGRA8 && format != bgfx::TextureFormat::RGBA8)
    {
        zarn::LogPrint("Cannot write texture format %d as PNG.\n", static_cast<int>(format));
        return false;
    }
    // PNG sizes are 31-bit; the rows are read up to pitch x height.
    if (pixels == nullptr || width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX || pitch < rowBytes ||
        size < static_cast<uint64_t>(pitch) * (height - 1) + rowBytes)
    {
        zarn::LogPrint("Cannot write a PNG of %ux%u from %llu bytes with pitch %u.\n", width, height,
                       static_cast<unsigned long long>(size), pitch);
        return false;
    }

    // Every row is preceded by its filter type (0: none).
    const uint64_t rawSize = (rowBytes + 1) * height;
    // The product cannot wrap in 64 bits: at the largest sides it is (2^33 - 3) x (2^31 - 1), just
    // under 2^64. A 2x2 image needs (8 + 1) x 2 = 18 bytes.
    if (rawSize > UINT32_MAX)
    {
        zarn::LogPrint("Cannot write a PNG of %ux%u: too large.\n", width, height);
        return false;
    }
    std::vector<uint8_t> raw(static_cast<size_t>(rawSize));
    const auto* source = static_cast<const uint8_t*>(pixels);
    const bool swapRedBlue = format == bgfx::TextureFormat::BGRA8;
    for (uint32_t y = 0; y < height; ++y)
    {
        // Target rows are rowBytes + 1 apart and source rows pitch apart, so padding at the end of
        // a source row is dropped.
        uint8_t* row = raw.data() + (rowBytes + 1) * y;
        row[0] = 0;
        std::memcpy(row + 1, source + static_cast<uint64_t>(pitch) * y, rowBytes);
        if (swapRedBlue)
            for (uint64_t x = 0; x < rowBytes; x += 4)
                std::swap(row[1 + x], row[1 + x + 2]);
    }
    // Starts as the worst-case capacity; compress2 replaces it with the length really written,
    // which is what goes into IDAT.
    uLongf compressedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> compressed(compressedSize);
    if (compress2(compressed.data(), &compressedSize, raw.data(), static_cast<uLong>(raw.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
    {
        zarn::LogPrint("Cannot compress a PNG of %ux%u.\n", width, height);
        return false;
    }

    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> file(kSignature, kSignature + sizeof(kSignature));
    std::vector<uint8_t> header;
    Put32(header, width);
    Put32(header, height);
    header.push_back(8); // bits per channel
    header.push_back(6); // RGBA
    header.push_back(0); // deflate
    header.push_back(0); // adaptive filters
    header.push_back(0); // not interlaced
    PutChunk(file, "IHDR", header.data(), header.size());
    PutChunk(file, "IDAT", compressed.data(), compressedSize);
    PutChunk(file, "IEND", nullptr, 0);
    return stream.Write(file.data(), file.size()) == file.size();
}

} // namespace zarninternal
