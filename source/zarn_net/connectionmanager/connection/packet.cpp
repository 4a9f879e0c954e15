/*
 * Builds a connection's packets and reads fields and messages back out of raw bytes. The factories
 * lay out a small byte array and hand it to FromBytes, which checks the length and copies it into
 * a new Packet; a Messages packet then grows through AppendMessage until a message no longer fits.
 * Reading goes through PacketView, which owns no bytes and tests length and type before it touches
 * a field.
 */
#include "zarn_net/connectionmanager/connection/packet.h"

#include "zarn_net/common/net_assert.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/memory_stream.h"

#include <cstring>

namespace
{

// The token goes in from its highest byte down: type 1, token 0x01020304 and counter 5 give 01 01
// 02 03 04 05.
std::unique_ptr<Packet> ConnectOfType(PacketType type, uint32_t token, uint8_t counter)
{
    const uint8_t bytes[Packet::kConnectLength] = {uint8_t(type),       uint8_t(token >> 24), uint8_t(token >> 16),
                                                   uint8_t(token >> 8), uint8_t(token),       counter};
    return Packet::FromBytes(bytes, sizeof(bytes));
}

} // namespace

const char* PacketTypeToString(uint32_t type)
{
    switch (type)
    {
    case PacketType_Connect:
        return "Connect";
    case PacketType_ConnectAck:
        return "ConnectAck";
    case PacketType_Messages:
        return "Messages";
    case PacketType_Disconnect:
        return "Disconnect";
    default:
        return "Unknown";
    }
}

std::unique_ptr<Packet> Packet::CreateConnect(uint32_t token, uint8_t counter)
{
    return ConnectOfType(PacketType_Connect, token, counter);
}

std::unique_ptr<Packet> Packet::CreateConnectAck(uint32_t token, uint8_t counter)
{
    return ConnectOfType(PacketType_ConnectAck, token, counter);
}

std::unique_ptr<Packet> Packet::CreateDisconnect()
{
    // FromBytes copies from an address, so the type byte needs a variable of its own; the copy is
    // made before it goes out of scope.
    const uint8_t type = PacketType_Disconnect;
    return FromBytes(&type, 1);
}

std::unique_ptr<Packet> Packet::CreateMessages(uint16_t sequence, uint16_t ack, uint16_t ackBits)
{
    const uint8_t bytes[kMessagesHeaderLength] = {PacketType_Messages, uint8_t(sequence >> 8), uint8_t(sequence),
                                                  uint8_t(ack >> 8),   uint8_t(ack),           uint8_t(ackBits >> 8),
                                                  uint8_t(ackBits)};
    return FromBytes(bytes, sizeof(bytes));
}

std::unique_ptr<Packet> Packet::FromBytes(const void* bytes, uint32_t length)
{
    if (!ZARN_NET_ASSERT(length <= kMaxLength && (length == 0 || bytes != nullptr)))
        return nullptr;
    std::unique_ptr<Packet> packet(new Packet);
    // Null is accepted with length 0 only, and memcpy must not be given null even for no bytes.
    if (length > 0)
        std::memcpy(packet->mBytes, bytes, length);
    packet->mLength = length;
    return packet;
}

uint8_t PacketView::GetType() const
{
    // 0xFF matches no PacketType, so an empty packet is not mistaken for a Connect, whose type is
    // 0.
    if (!ZARN_NET_ASSERT(mLength > 0))
        return 0xFF;
    return mBytes[0];
}

bool PacketView::HasCompleteHeader() const
{
    if (mLength == 0)
        return false;
    switch (mBytes[0])
    {
    case PacketType_Connect:
    case PacketType_ConnectAck:
        return mLength >= Packet::kConnectLength;
    case PacketType_Messages:
        return mLength >= Packet::kMessagesHeaderLength;
    // Disconnect and unknown types need no more than the type byte, so true does not mean that the
    // type is known.
    default:
        return true;
    }
}

uint16_t PacketView::ReadField(uint32_t offset) const
{
    // One check serves all three getters: their offsets are 1, 3 and 5, and the last reads bytes 5
    // and 6, the end of the header.
    if (!ZARN_NET_ASSERT(mLength >= Packet::kMessagesHeaderLength && mBytes[0] == PacketType_Messages))
        return 0;
    return uint16_t((mBytes[offset] << 8) | mBytes[offset + 1]);
}

uint16_t PacketView::GetSequenceNumber() const
{
    return ReadField(1);
}

uint16_t PacketView::GetAck() const
{
    return ReadField(3);
}

uint16_t PacketView::GetAckBits() const
{
    return ReadField(5);
}

bool PacketView::ReadConnectPayload(uint32_t& token, uint8_t& counter) const
{
    if (mLength < Packet::kConnectLength || (mBytes[0] != PacketType_Connect && mBytes[0] != PacketType_ConnectAck))
        return false;
    // Widened before the shift: a plain byte becomes a signed int, and one of 0x80 or more shifted
    // by 24 would reach its sign bit.
    token = (uint32_t(mBytes[1]) << 24) | (uint32_t(mBytes[2]) << 16) | (uint32_t(mBytes[3]) << 8) | mBytes[4];
    counter = mBytes[5];
    return true;
}

bool Packet::AppendMessage(const Message& message)
{
    const uint32_t wireSize = message.GetWireSize();
    // Tested before anything is written, so a refused message leaves the packet as it was. Behind
    // a bare 7-byte header a message of 1160 bytes still fits, one of 1161 does not.
    if (mLength + wireSize > kMaxLength)
        return false;
    zarn::MemoryStream stream(mBytes + mLength, wireSize);
    {
        // The writer's scope closes before the stream position is compared with the announced
        // size.
        zarn::BitStreamWriter writer(stream);
        WriteMessageHeader(message, writer);
    }
    ZARN_NET_ASSERT(stream.GetPosition() == int64_t(wireSize));
    mLength += wireSize;
    return true;
}

void PacketView::ReadMessages(std::vector<std::unique_ptr<Message>>& out) const
{
    ZARN_NET_ASSERT(out.empty());
    // The length is compared first, so byte 0 of an empty packet is not read; exactly 7 bytes is a
    // header without messages.
    if (mLength <= Packet::kMessagesHeaderLength || mBytes[0] != PacketType_Messages)
        return;
    // Only read through: the stream takes a writable block but is never written.
    zarn::MemoryStream stream(const_cast<uint8_t*>(mBytes) + Packet::kMessagesHeaderLength,
                              mLength - Packet::kMessagesHeaderLength);
    zarn::BitStreamReader reader(stream);
    for (;;)
    {
        std::unique_ptr<Message> message;
        const MessageReadResult result = ReadMessage(reader, message);
        if (result == MessageReadResult::End)
            return;
        // A null message with a result other than End is one that was skipped; the loop goes on
        // with the next.
        if (message != nullptr)
            out.push_back(std::move(message));
    }
}
