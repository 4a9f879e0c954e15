#pragma once
// The unit a connection sends its peer, one per datagram. Byte 0 is the type:
//   Connect     token (32, big-endian), attempt counter (8)                      6 bytes
//   ConnectAck  the token and counter of the last Connect read                    6 bytes
//   Messages    sequence number, ack, ack bits (16 each, big-endian), messages   7 to 1167 bytes
//   Disconnect                                                                   1 byte

#include "zarn_net/connectionmanager/connection/message.h"

#include <cstdint>
#include <memory>
#include <vector>

enum PacketType : uint8_t
{
    PacketType_Connect = 0,
    PacketType_ConnectAck = 1,
    PacketType_Messages = 2,
    PacketType_Disconnect = 3,
};

// "Connect", "ConnectAck", "Messages", "Disconnect", else "Unknown".
const char* PacketTypeToString(uint32_t type);

// Read access to a packet's bytes wherever they are; the bytes must outlive the view. Received packets are read
// through views over the datagram's own buffer, so nothing is copied before it is needed.
class PacketView
{
public:
    PacketView(const uint8_t* bytes, uint32_t length) : mBytes(bytes), mLength(length) {}

    const uint8_t* GetBytes() const { return mBytes; }
    uint32_t GetLength() const { return mLength; }
    // Byte 0; an empty packet is a failed check and reads as 255.
    uint8_t GetType() const;
    // Whether the packet holds the whole header its type needs; received packets are checked with it before
    // any field is read.
    bool HasCompleteHeader() const;

    // The fields of a Messages packet of at least 7 bytes; on any other packet a failed check, and 0.
    uint16_t GetSequenceNumber() const;
    uint16_t GetAck() const;
    uint16_t GetAckBits() const;
    // Token and counter of a Connect or ConnectAck of at least 6 bytes; false, outputs untouched, otherwise.
    bool ReadConnectPayload(uint32_t& token, uint8_t& counter) const;
    // Every message of a Messages packet, in wire order, into an empty vector. A message that breaks the
    // limits is skipped; a truncated one ends the reading, keeping what came before.
    void ReadMessages(std::vector<std::unique_ptr<Message>>& out) const;

private:
    uint16_t ReadField(uint32_t offset) const;

    const uint8_t* mBytes;
    uint32_t mLength;
};

class Packet
{
public:
    static constexpr uint32_t kCapacity = 1168;
    static constexpr uint32_t kMaxLength = 1167;
    static constexpr uint32_t kMessagesHeaderLength = 7;
    static constexpr uint32_t kConnectLength = 6;

    static std::unique_ptr<Packet> CreateConnect(uint32_t token, uint8_t counter);
    static std::unique_ptr<Packet> CreateConnectAck(uint32_t token, uint8_t counter);
    static std::unique_ptr<Packet> CreateDisconnect();
    // The header of a Messages packet; messages are added with AppendMessage.
    static std::unique_ptr<Packet> CreateMessages(uint16_t sequence, uint16_t ack, uint16_t ackBits);
    // A copy of received bytes; more than kMaxLength is a failed check and gives no packet.
    static std::unique_ptr<Packet> FromBytes(const void* bytes, uint32_t length);

    PacketView View() const { return PacketView(mBytes, mLength); }
    const uint8_t* GetBytes() const { return mBytes; }
    uint32_t GetLength() const { return mLength; }
    uint8_t GetType() const { return View().GetType(); }
    bool HasCompleteHeader() const { return View().HasCompleteHeader(); }
    uint16_t GetSequenceNumber() const { return View().GetSequenceNumber(); }
    uint16_t GetAck() const { return View().GetAck(); }
    uint16_t GetAckBits() const { return View().GetAckBits(); }
    bool ReadConnectPayload(uint32_t& token, uint8_t& counter) const
    {
        return View().ReadConnectPayload(token, counter);
    }
    void ReadMessages(std::vector<std::unique_ptr<Message>>& out) const { View().ReadMessages(out); }

    // Adds the message behind the current bytes when the packet then stays within kMaxLength.
    bool AppendMessage(const Message& message);

private:
    Packet() = default;

    uint32_t mLength = 0;
    // Left unset until written: a packet's bytes are copied or written in before they are read.
    uint8_t mBytes[kCapacity];
};
