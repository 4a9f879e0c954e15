#include "util/compressed_string.h"

#include "util/base64.h"
#include "util/logger.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace
{

constexpr uint32_t kBlobVersion = 1;
constexpr uint32_t kHeaderSize = 16;
// deflate cannot do better than about 1032:1, so a claimed length beyond that is a lie, and allocating
// for it would let a few bytes of input ask for gigabytes.
constexpr uint64_t kMaxInflateRatio = 1032;

void PutU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

uint32_t GetU32(const uint8_t* at)
{
    return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}

} // namespace

std::string EncodeCompressedString(const char* text)
{
    if (!text)
        text = "";
    const size_t length = std::strlen(text);
    // The room the stored format has always reserved, widened to zlib's own bound where that is larger.
    const float room = std::ceil(float(length) * 1.1f) + 12.0f;
    uLongf capacity = std::max<uLongf>(uLongf(room), compressBound(uLong(length)));
    std::vector<uint8_t> blob(kHeaderSize + capacity);
    const int result =
        compress2(blob.data() + kHeaderSize, &capacity, reinterpret_cast<const Bytef*>(text), uLong(length), 9);
    if (result != Z_OK)
    {
        if (gLogger)
            gLogger->Printf(LogLevel_Error, LogChannel_General, "EncodeCompressedString: compress2 failed (%d)",
                            result);
        return std::string();
    }
    PutU32(blob.data(), kBlobVersion);
    PutU32(blob.data() + 4, kHeaderSize);
    PutU32(blob.data() + 8, uint32_t(length));
    PutU32(blob.data() + 12, uint32_t(capacity));
    return Base64Encode(blob.data(), kHeaderSize + capacity);
}

namespace
{

// Inflates in steps of this many bytes, so that memory follows what the data really holds rather than what
// its header claims.
constexpr size_t kInflateStep = 64 * 1024;

std::string Decode(std::string_view base64Text)
{
    const std::vector<uint8_t> blob = Base64Decode(base64Text);
    if (blob.size() < kHeaderSize)
        return std::string();
    if (GetU32(blob.data()) != kBlobVersion || GetU32(blob.data() + 4) != kHeaderSize)
        return std::string();
    const uint32_t textLength = GetU32(blob.data() + 8);
    const uint32_t packedLength = GetU32(blob.data() + 12);
    if (packedLength > blob.size() - kHeaderSize)
        return std::string();
    if (uint64_t(textLength) > uint64_t(packedLength) * kMaxInflateRatio + 64)
        return std::string();

    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return std::string();
    zs.next_in = const_cast<Bytef*>(blob.data() + kHeaderSize);
    zs.avail_in = packedLength;
    std::string text;
    int result = Z_OK;
    while (result == Z_OK)
    {
        // One byte past the stated length is room enough to see that the data holds more than it says.
        const size_t room = std::min<size_t>(kInflateStep, size_t(textLength) + 1 - text.size());
        if (room == 0)
            break;
        const size_t before = text.size();
        text.resize(before + room);
        zs.next_out = reinterpret_cast<Bytef*>(text.data() + before);
        zs.avail_out = uInt(room);
        result = inflate(&zs, Z_NO_FLUSH);
        text.resize(before + (room - zs.avail_out));
        if (result == Z_BUF_ERROR && zs.avail_in == 0)
            break;
    }
    inflateEnd(&zs);
    if (result != Z_STREAM_END || text.size() != textLength)
        return std::string();
    text.resize(std::strlen(text.c_str()));
    return text;
}

} // namespace

std::string DecodeCompressedString(std::string_view base64Text)
{
    // Reached from scripts with any text; running out of memory must end as a failed decode here, since
    // an exception would have to unwind through the Lua interpreter's C frames.
    try
    {
        return Decode(base64Text);
    }
    catch (const std::bad_alloc&)
    {
        if (gLogger)
            gLogger->Printf(LogLevel_Error, LogChannel_General,
                            "DecodeCompressedString: not enough memory for %zu bytes of text", base64Text.size());
        return std::string();
    }
}
