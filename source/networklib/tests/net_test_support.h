#pragma once
// What the replication codec tests share: bytes written by a set of fields (as hex text, or with the exact
// number of bits the fields took), a reader over bytes, and a network log that keeps its lines.

#include "zarn_net/common/net_logger.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace nettest
{

class RecordingNetLogger : public NetLogger
{
public:
    std::vector<std::string> lines;

protected:
    void Write(NetLogLevel /*level*/, const char* text) override { lines.push_back(text); }
};

inline std::vector<uint8_t> BytesOf(const std::function<void(zarn::BitStreamWriter&)>& fields)
{
    std::vector<uint8_t> bytes;
    {
        zarn::StdVectorStream stream(bytes);
        zarn::BitStreamWriter writer(stream);
        fields(writer);
    }
    return bytes;
}

// "3E 00 E0": the bytes the fields wrote, the last one padded with zero bits.
inline std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    for (uint8_t byte : bytes)
    {
        char part[4];
        std::snprintf(part, sizeof(part), text.empty() ? "%02X" : " %02X", byte);
        text += part;
    }
    return text;
}

inline std::string HexOf(const std::function<void(zarn::BitStreamWriter&)>& fields)
{
    return Hex(BytesOf(fields));
}

// The bytes written and how many bits of them: a set bit is written after the fields to find their end.
struct Written
{
    std::vector<uint8_t> bytes;
    size_t bits = 0;
};

inline Written Write(const std::function<void(zarn::BitStreamWriter&)>& fields)
{
    Written written;
    written.bytes = BytesOf(
        [&](zarn::BitStreamWriter& writer)
        {
            fields(writer);
            writer.WriteBool(true);
        });
    const uint8_t last = written.bytes.back();
    int lowest = 0;
    while ((last & (1u << lowest)) == 0)
        ++lowest;
    written.bits = (written.bytes.size() - 1) * 8 + size_t(7 - lowest);
    return written;
}

inline bool Read(const std::vector<uint8_t>& bytes, const std::function<bool(zarn::BitStreamReader&)>& fields)
{
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    return fields(reader);
}

} // namespace nettest
