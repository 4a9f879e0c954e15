#pragma once
// The replication authority of an entity, the control state of its control header, and the small debugging
// helpers of the replication codecs.
//
// On the wire only the four network-enabled types travel, as a 2-bit code: the type shifted right by one.

#include <cstdint>

namespace zarn
{

class BitStreamReader;
class BitStreamWriter;

enum class NetworkType : uint8_t
{
    None = 0,
    ClientAuth = 1,
    HostAuth = 3,
    SharedAnySpawn = 5,
    SharedHostSpawn = 7,
};

namespace NetworkTypeFlags
{
enum : uint8_t
{
    NetworkEnabled = 1,
    Transferable = 4,
};
} // namespace NetworkTypeFlags

constexpr bool HasNetworkTypeFlag(NetworkType type, uint8_t flag)
{
    return (uint8_t(type) & flag) != 0;
}

// 0 for an active entity, 1 for one in transfer to another machine.
enum class EntityControlState : uint8_t
{
    Active = 0,
    InTransfer = 1,
};

// Writing a type without NetworkEnabled (None) is a failed check; the code written is then that of the type's
// other bits.
void SerializeNetworkType(NetworkType type, BitStreamWriter& writer);
// Restores the NetworkEnabled bit the writer dropped: code 0 reads as ClientAuth, 3 as SharedHostSpawn.
bool DeserializeNetworkType(BitStreamReader& reader, NetworkType& out);
void SerializeEntityState(EntityControlState state, BitStreamWriter& writer);
bool DeserializeEntityState(BitStreamReader& reader, EntityControlState& out);

// Red in the lowest byte, then green, blue, and alpha in the highest.
constexpr uint32_t PackColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | (uint32_t(a) << 24);
}

// Marks where a codec wrote a placeholder, for debugging views of a stream; it changes nothing.
void AnnotateStream(BitStreamWriter& writer, uint32_t color, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

} // namespace zarn
