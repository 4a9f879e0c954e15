#pragma once
// Byte-aligned little-endian records over a stream: the reader of every asset format.
//
// A fixed-width read that comes up short reports a failed check and returns what it got, the missing bytes
// zero. ReadBytes, ReadChars, ReadString and Skip never report: callers compare counts or positions.

#include "zarn_sys/stream.h"

#include <cstdint>
#include <string>

namespace zarn
{

class BinaryReader
{
public:
    // Strings are cut to this many bytes; the rest of a longer string is skipped.
    static constexpr int32_t kMaxStringLength = 4095;

    // The stream is borrowed, positioned by the owner, and must outlive the reader.
    explicit BinaryReader(Stream& stream) : m_stream(&stream) {}
    virtual ~BinaryReader() = default;
    BinaryReader(const BinaryReader&) = delete;
    BinaryReader& operator=(const BinaryReader&) = delete;

    virtual bool ReadBoolean();
    virtual uint8_t ReadByte();
    // The number of bytes the stream delivered (0 at its end).
    virtual int64_t ReadBytes(void* buffer, int64_t count);
    virtual char ReadChar();
    virtual int64_t ReadChars(char* buffer, int64_t count);
    virtual double ReadDouble();
    virtual int16_t ReadInt16();
    virtual int32_t ReadInt32();
    virtual int64_t ReadInt64();
    virtual int8_t ReadSByte();
    virtual float ReadSingle();
    // LEB128 byte count, then the bytes. The result stops at an embedded zero byte and at kMaxStringLength
    // bytes; either way the whole string is consumed, so the fields after it read right. A length prefix
    // of five continued bytes reads as the empty string.
    virtual std::string ReadString();
    virtual uint16_t ReadUInt16();
    virtual uint32_t ReadUInt32();
    virtual uint64_t ReadUInt64();
    // Moves the stream by count bytes, backwards when negative.
    virtual void Skip(int32_t count);

private:
    uint64_t ReadLittleEndian(int32_t width, int line);

    Stream* m_stream;
};

} // namespace zarn
