/*
 * Packs the banned list into bytes and unpacks it again. The writer leaves the layout to
 * BinaryWriter, while the reader walks the bytes with a moving pointer that ReadLengthPrefixed
 * checks against the end, so the two must change together.
 */
#include "zarn_net/lobby/banned_list.h"

#include "zarn_sys/binary_writer.h"
#include "zarn_sys/vector_stream.h"

#include <string>

namespace
{

// A LEB128 length of at most five bytes, then that many bytes; false when either runs past the end.
bool ReadLengthPrefixed(const uint8_t*& at, const uint8_t* end, std::string& out)
{
    uint64_t length = 0;
    for (int group = 0;; ++group)
    {
        // Five groups of 7 bits make at most 35, so the 64-bit length cannot overflow. Bytes AC 02
        // give 44 + (2 << 7) = 300.
        if (at == end || group == 5)
            return false;
        const uint8_t byte = *at++;
        length |= uint64_t(byte & 0x7F) << (7 * group);
        if ((byte & 0x80) == 0)
            break;
    }
    if (length > uint64_t(end - at))
        return false;
    out.assign(reinterpret_cast<const char*>(at), size_t(length));
    at += length;
    return true;
}

} // namespace

void WriteBannedList(const std::vector<BannedListEntry>& list, std::vector<uint8_t>& out)
{
    zarn::StdVectorStream stream(out);
    zarn::BinaryWriter writer(stream);
    writer.WriteUInt32(uint32_t(list.size()));
    for (const BannedListEntry& entry : list)
    {
        entry.endpoint.WriteBinary(writer);
        writer.WriteString(entry.name);
    }
}

bool ReadBannedList(const uint8_t* bytes, size_t size, std::vector<BannedListEntry>& out)
{
    out.clear();
    if (bytes == nullptr || size < 4)
        return false;
    const uint32_t count = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                           uint32_t(bytes[3]) << 24;
    const uint8_t* at = bytes + 4;
    const uint8_t* end = bytes + size;
    std::string text;
    std::string name;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Each entry takes at least two length bytes, so a huge count stops when the bytes run
        // out.
        if (!ReadLengthPrefixed(at, end, text) || !ReadLengthPrefixed(at, end, name))
            return false;
        BannedListEntry entry;
        // Both strings are already consumed, so leaving out an entry keeps the next one aligned.
        if (IPEndpoint::FromString(text.c_str(), entry.endpoint) && !entry.endpoint.IsEmpty())
        {
            entry.name = name;
            out.push_back(std::move(entry));
        }
    }
    return true;
}
