#pragma once
// Little-endian values appended to a byte string: the primitive of every asset file the tools write.

#include <cstdint>
#include <string>

namespace zarnassets
{

// Appends little-endian values to a byte string.
class ByteWriter
{
public:
    ByteWriter& U8(uint32_t value);
    ByteWriter& U16(uint32_t value);
    ByteWriter& U32(uint32_t value);
    ByteWriter& I32(int32_t value) { return U32(static_cast<uint32_t>(value)); }
    ByteWriter& F32(float value);
    // A LEB128 byte count, then the bytes.
    ByteWriter& String(const std::string& text);
    ByteWriter& Bytes(const std::string& bytes);

    std::string data;
};

} // namespace zarnassets
