/*
 * Builds a zip archive in memory: each entry's header and bytes go to one string and its directory
 * record to another, which are then joined and closed with the end record. Names and data are
 * copied as they are, and the time fields are 0, so the same entries give the same archive. Sizes
 * and offsets must fit 32 bits, and name lengths and the entry count 16.
 */
#include "assets/stored_zip.h"

#include <zlib.h>

#include <cstdint>

namespace zarnassets
{

namespace
{

void Put16(std::string& out, uint32_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::string& out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

} // namespace

std::string WriteStoredZip(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string local;
    std::string central;
    for (const auto& [name, data] : entries)
    {
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        // Taken before the header is appended, since the directory must point at its start. After
        // a first entry with an 8-letter name and 100 bytes, the second starts at 30 + 8 + 100 =
        // 138.
        const uint32_t offset = static_cast<uint32_t>(local.size());
        const uint32_t size = static_cast<uint32_t>(data.size());
        Put32(local, 0x04034b50);
        Put16(local, 10); // version needed
        Put16(local, 0);  // flags
        Put16(local, 0);  // stored
        Put16(local, 0);  // time
        Put16(local, 0);  // date
        Put32(local, crc);
        // The packed and the unpacked size, equal because nothing is compressed.
        Put32(local, size);
        Put32(local, size);
        Put16(local, static_cast<uint32_t>(name.size()));
        Put16(local, 0);
        local += name;
        local += data;

        Put32(central, 0x02014b50);
        Put16(central, 20);
        Put16(central, 10);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, crc);
        Put32(central, size);
        Put32(central, size);
        Put16(central, static_cast<uint32_t>(name.size()));
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, 0);
        Put32(central, offset);
        central += name;
    }
    std::string zip = local + central;
    Put32(zip, 0x06054b50);
    Put16(zip, 0);
    Put16(zip, 0);
    Put16(zip, static_cast<uint32_t>(entries.size()));
    Put16(zip, static_cast<uint32_t>(entries.size()));
    // The directory's size, then its offset, which is the length of the local part before it.
    Put32(zip, static_cast<uint32_t>(central.size()));
    Put32(zip, static_cast<uint32_t>(local.size()));
    Put16(zip, 0);
    return zip;
}

} // namespace zarnassets
