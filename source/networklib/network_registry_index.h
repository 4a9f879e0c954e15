#pragma once
// What the three replication registries share: every machine numbers the same sorted entries from 0, so an
// index means the same entry everywhere, and the index width and checksum that go into the network version
// tell machines whose entries differ apart.

#include <cstddef>
#include <cstdint>

namespace zarn
{
class BitStreamReader;
}

namespace NetworkRegistryIndex
{

// The number of binary digits of count: 1 → 1, 4 → 3, 8 → 4, 200 → 8 (one more than the width that holds
// count − 1 when count is a power of two; every peer computes it alike). No entries take 0 bits.
int32_t BitsFor(size_t count);

// The running checksum over one entry: its index as 4 little-endian bytes, then the entry's bytes.
uint32_t AddEntry(uint32_t crc, uint32_t index, const void* bytes, uint32_t size);
// Closes the checksum with the index width as 4 little-endian bytes.
uint32_t AddBits(uint32_t crc, int32_t bits);

enum class IndexRead
{
    Ok,
    // The bits ran out.
    Short,
    // An index at or beyond the count, which a peer whose entries differ could send, or any index of a registry
    // without entries (nothing of width 0 is ever written). Not a failed check.
    Unknown,
};

// An index of the given width that names one of count entries; out is set only for Ok.
IndexRead ReadIndex(zarn::BitStreamReader& reader, int32_t bits, size_t count, uint32_t& out);

} // namespace NetworkRegistryIndex
