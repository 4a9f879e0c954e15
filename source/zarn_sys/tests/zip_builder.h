#pragma once
// Writes small zip packages byte by byte, including broken ones: each entry can lie about its sizes, carry
// flags or a method the reader refuses, or bring its own compressed bytes.

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ziptest
{

struct Entry
{
    std::string name;
    std::string data;
    uint16_t method = 0; // 0 stored, 8 deflated; any other value stores the bytes under that method number
    uint16_t flags = 0;
    std::string extra;
    std::optional<uint32_t> compressedSize;   // the size written in the header, when not the true one
    std::optional<uint32_t> uncompressedSize; // likewise
    std::optional<std::string> payload;       // the bytes after the header, when not derived from data
    std::optional<uint32_t> checksum;         // the CRC-32 written in the headers, when not the true one

    Entry& Method(uint16_t value)
    {
        method = value;
        return *this;
    }
    Entry& Flags(uint16_t value)
    {
        flags = value;
        return *this;
    }
    Entry& Extra(std::string value)
    {
        extra = std::move(value);
        return *this;
    }
    Entry& CompressedSize(uint32_t value)
    {
        compressedSize = value;
        return *this;
    }
    Entry& UncompressedSize(uint32_t value)
    {
        uncompressedSize = value;
        return *this;
    }
    Entry& Payload(std::string value)
    {
        payload = std::move(value);
        return *this;
    }
    Entry& Checksum(uint32_t value)
    {
        checksum = value;
        return *this;
    }
};

inline Entry Stored(std::string name, std::string data)
{
    Entry e;
    e.name = std::move(name);
    e.data = std::move(data);
    return e;
}

inline Entry Deflated(std::string name, std::string data)
{
    return Stored(std::move(name), std::move(data)).Method(8);
}

inline std::string Deflate(const std::string& data, int level = Z_DEFAULT_COMPRESSION)
{
    z_stream zs{};
    deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

inline void Put16(std::string& out, uint32_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

inline void Put32(std::string& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

inline std::string PayloadOf(const Entry& e)
{
    if (e.payload)
        return *e.payload;
    return e.method == 8 ? Deflate(e.data) : e.data;
}

// A complete package: local headers, then a central directory and its end record, as zip tools write them.
inline std::string Build(const std::vector<Entry>& entries)
{
    std::string out;
    std::string central;
    for (const Entry& e : entries)
    {
        const std::string payload = PayloadOf(e);
        const uint32_t crc = e.checksum.value_or(static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()))));
        const uint32_t compressed = e.compressedSize.value_or(static_cast<uint32_t>(payload.size()));
        const uint32_t uncompressed = e.uncompressedSize.value_or(static_cast<uint32_t>(e.data.size()));
        const uint32_t offset = static_cast<uint32_t>(out.size());

        Put32(out, 0x04034b50);
        Put16(out, 20);
        Put16(out, e.flags);
        Put16(out, e.method);
        Put16(out, 0);
        Put16(out, 0);
        Put32(out, crc);
        Put32(out, compressed);
        Put32(out, uncompressed);
        Put16(out, static_cast<uint32_t>(e.name.size()));
        Put16(out, static_cast<uint32_t>(e.extra.size()));
        out += e.name;
        out += e.extra;
        out += payload;

        Put32(central, 0x02014b50);
        Put16(central, 20);
        Put16(central, 20);
        Put16(central, e.flags);
        Put16(central, e.method);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, crc);
        Put32(central, compressed);
        Put32(central, uncompressed);
        Put16(central, static_cast<uint32_t>(e.name.size()));
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, 0);
        Put32(central, offset);
        central += e.name;
    }
    const uint32_t centralOffset = static_cast<uint32_t>(out.size());
    out += central;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<uint32_t>(entries.size()));
    Put16(out, static_cast<uint32_t>(entries.size()));
    Put32(out, static_cast<uint32_t>(central.size()));
    Put32(out, centralOffset);
    Put16(out, 0);
    return out;
}

} // namespace ziptest
