/*
 * Writes and reads the kick message as a bit stream. Both sides share the tag and kind constants
 * and go through the fields in the same order, and the reader's result says at which stage it
 * stopped.
 */
#include "zarn_net/lobby/kick_message.h"

#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <algorithm>

namespace
{

constexpr uint8_t kTag[4] = {'M', 'U', 'R', 'E'};
constexpr uint8_t kKickKind = 0;

} // namespace

void WriteKickMessage(const IPEndpoint& recipient, std::vector<uint8_t>& out)
{
    out.clear();
    zarn::StdVectorStream stream(out);
    zarn::BitStreamWriter writer(stream);
    writer.WriteBytes(kTag, sizeof(kTag));
    writer.WriteUInt8(kKickKind);
    recipient.Write(writer);
}

KickMessageRead ReadKickMessage(const uint8_t* bytes, size_t size, IPEndpoint& recipient)
{
    size = std::min(size, kKickMessageReadLimit);
    // Four tag bytes and the kind make 5, so a kick needs at least a sixth for the recipient.
    if (bytes == nullptr || size <= 5)
        return KickMessageRead::TooSmall;
    const std::vector<uint8_t> copy(bytes, bytes + size);
    zarn::StdVectorStream stream(copy);
    zarn::BitStreamReader reader(stream);
    for (const uint8_t expected : kTag)
    {
        uint8_t letter = 0;
        if (!reader.ReadUInt8(letter) || letter != expected)
            return KickMessageRead::UnreadableHeader;
    }
    uint8_t kind = 0;
    if (!reader.ReadUInt8(kind))
        return KickMessageRead::UnreadableHeader;
    // Checked before the recipient, as another kind may carry something else after it.
    if (kind != kKickKind)
        return KickMessageRead::OtherKind;
    IPEndpoint read;
    if (!read.Read(reader))
        return KickMessageRead::UnreadableRecipient;
    recipient = read;
    return KickMessageRead::Kick;
}
