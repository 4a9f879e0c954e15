#pragma once
// The 2-bit type that leads every message of the rosters' channels: the client roster's id assignment on
// channel 62, player requests on channel 61 and host messages on channel 57.

#include <cstdint>

namespace zarn
{
class BitStreamReader;
class BitStreamWriter;

// The machines' roster channels.
constexpr uint8_t HostMessageChannel = 57;
constexpr uint8_t PlayerRequestChannel = 61;
constexpr uint8_t ClientManagerChannel = 62;

// The low two bits of the type.
void WriteMessageType(BitStreamWriter& writer, uint32_t type);
// False when fewer than two bits are left; the type is then 0.
bool ReadMessageType(BitStreamReader& reader, uint32_t& type);

} // namespace zarn
