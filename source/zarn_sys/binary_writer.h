#pragma once
// Byte-aligned little-endian records over a stream, in the layout BinaryReader reads. The writer reports
// nothing of its own; the stream's results are passed back where an operation returns one.

#include "zarn_sys/stream.h"

#include <cstdint>
#include <string>

namespace zarn
{

class BinaryWriter
{
public:
    // The stream is borrowed, positioned by the owner, and must outlive the writer.
    explicit BinaryWriter(Stream& stream) : m_stream(&stream) {}
    virtual ~BinaryWriter() = default;
    BinaryWriter(const BinaryWriter&) = delete;
    BinaryWriter& operator=(const BinaryWriter&) = delete;

    // Raw bytes; the count the stream took.
    virtual uint64_t Write(const void* bytes, uint64_t count);

    bool WriteByte(uint8_t value);
    void WriteUInt16(uint16_t value);
    void WriteUInt32(uint32_t value);
    void WriteUInt64(uint64_t value);
    void WriteSingle(float value);
    // LEB128 byte count (at most 5 bytes: the length is taken as 32 bits), then the bytes.
    void WriteString(const std::string& text);
    void WriteCString(const char* text);
    uint64_t WriteBytes(const void* bytes, uint64_t count);

private:
    void WriteLittleEndian(uint64_t value, int32_t width);
    void WriteLengthPrefixed(const char* text, uint32_t length);

    Stream* m_stream;
};

} // namespace zarn
