// Packets: the byte layout of each kind, the size limit messages are packed against, and what a received
// packet's header can be trusted for.

#include "zarn_net/common/net_assert.h"
#include "zarn_net/connectionmanager/connection/packet.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

// Builds packets through the factories and from raw bytes, then compares the wire bytes, the
// fields read back and the lengths. The first test fixes the layouts, the second fills a packet to
// its limit, and the third tries short, long and unknown input. Failed checks are observed through
// the process-wide net assert counter, so a test notes the count beforehand and compares the
// difference. Execution goes on after such a check, which is why the return value can be tested
// too.
std::vector<uint8_t> Bytes(const Packet& packet)
{
    return std::vector<uint8_t>(packet.GetBytes(), packet.GetBytes() + packet.GetLength());
}

TEST(Packet, LayoutsOfTheFourKinds)
{
    // Multi-byte fields go out high byte first, behind a type byte: 0xDEADBEEF becomes DE AD BE
    // EF, and the counter takes the one byte after it.
    EXPECT_EQ(Bytes(*Packet::CreateConnect(0xDEADBEEF, 5)), (std::vector<uint8_t>{0x00, 0xDE, 0xAD, 0xBE, 0xEF, 0x05}));
    EXPECT_EQ(Bytes(*Packet::CreateConnectAck(0x01020304, 255)),
              (std::vector<uint8_t>{0x01, 0x01, 0x02, 0x03, 0x04, 0xFF}));
    EXPECT_EQ(Bytes(*Packet::CreateDisconnect()), (std::vector<uint8_t>{0x03}));
    const std::unique_ptr<Packet> messages = Packet::CreateMessages(0x1234, 0x0005, 0x7FFF);
    EXPECT_EQ(Bytes(*messages), (std::vector<uint8_t>{0x02, 0x12, 0x34, 0x00, 0x05, 0x7F, 0xFF}));
    EXPECT_EQ(messages->GetSequenceNumber(), 0x1234);
    EXPECT_EQ(messages->GetAck(), 5);
    EXPECT_EQ(messages->GetAckBits(), 0x7FFF);
    // A header alone carries no message.
    std::vector<std::unique_ptr<Message>> read;
    messages->ReadMessages(read);
    EXPECT_TRUE(read.empty());

    uint32_t token = 0;
    uint8_t counter = 0;
    ASSERT_TRUE(Packet::CreateConnect(0xDEADBEEF, 5)->ReadConnectPayload(token, counter));
    EXPECT_EQ(token, 0xDEADBEEFu);
    EXPECT_EQ(counter, 5);
    // The 9 is a marker: a refused read must leave the caller's token as it was, so it has to
    // survive both failing calls below.
    token = 9;
    EXPECT_FALSE(messages->ReadConnectPayload(token, counter));
    EXPECT_FALSE(Packet::CreateDisconnect()->ReadConnectPayload(token, counter));
    EXPECT_EQ(token, 9u);

    const struct
    {
        uint32_t type;
        const char* name;
    } names[] = {{0, "Connect"},    {1, "ConnectAck"}, {2, "Messages"},
                 {3, "Disconnect"}, {4, "Unknown"},    {255, "Unknown"}};
    for (const auto& row : names)
        EXPECT_STREQ(PacketTypeToString(row.type), row.name);
}

TEST(Packet, MessagesArePackedUpTo1167Bytes)
{
    // 7 + 1030 + 130: exactly full with a part and a message of wire size 130 behind it.
    const std::vector<uint8_t> big(1024, 0x5A);
    std::unique_ptr<Packet> packet = Packet::CreateMessages(1, 0, 0);
    ASSERT_TRUE(packet->AppendMessage(*Message::CreateUnreliablePart(0, big.data(), 1024, 1, 0, 2)));
    EXPECT_EQ(packet->GetLength(), 1037u);
    // 128 bytes plus a 3-byte message header are 131, one more than the 130 left after 1037. The
    // refusal must leave the packet unchanged, so that the 127-byte message still fits.
    EXPECT_FALSE(packet->AppendMessage(*Message::CreateUnreliable(1, big.data(), 128, 0)));
    EXPECT_EQ(packet->GetLength(), 1037u);
    ASSERT_TRUE(packet->AppendMessage(*Message::CreateUnreliable(1, big.data(), 127, 0)));
    EXPECT_EQ(packet->GetLength(), Packet::kMaxLength);
    std::vector<std::unique_ptr<Message>> read;
    packet->ReadMessages(read);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0]->GetLength(), 1024u);
    EXPECT_EQ(read[1]->GetLength(), 127u);

    // Received bytes: up to 1167; 1168 is a failed check and no packet.
    const std::vector<uint8_t> bytes(Packet::kCapacity, 2);
    EXPECT_NE(Packet::FromBytes(bytes.data(), Packet::kMaxLength), nullptr);
    const unsigned before = zarn::GetNetAssertCount();
    EXPECT_EQ(Packet::FromBytes(bytes.data(), Packet::kCapacity), nullptr);
    EXPECT_EQ(zarn::GetNetAssertCount(), before + 1);
}

TEST(Packet, AReceivedPacketMustHoldTheHeaderOfItsType)
{
    const struct
    {
        std::vector<uint8_t> bytes;
        bool complete;
    } rows[] = {
        {{0x00, 1, 2, 3, 4, 5}, true},
        {{0x00, 1, 2, 3, 4}, false},
        {{0x01, 1, 2, 3, 4, 5, 6}, true},
        {{0x01}, false},
        {{0x02, 0, 0, 0, 0, 0, 0}, true},
        {{0x02, 0, 0, 0, 0, 0}, false},
        {{0x03}, true},
        {{0x07}, true},
    };
    for (const auto& row : rows)
    {
        // A short packet is still created here; completeness is a separate question the caller has
        // to ask. Bytes beyond the header do not make it incomplete, and the unknown type 7 passes
        // with its type byte alone.
        const std::unique_ptr<Packet> packet = Packet::FromBytes(row.bytes.data(), uint32_t(row.bytes.size()));
        EXPECT_EQ(packet->HasCompleteHeader(), row.complete) << int(row.bytes[0]) << "/" << row.bytes.size();
    }
    // Reading the fields of the wrong kind is a failed check that reads 0.
    const unsigned before = zarn::GetNetAssertCount();
    EXPECT_EQ(Packet::CreateDisconnect()->GetSequenceNumber(), 0);
    EXPECT_EQ(zarn::GetNetAssertCount(), before + 1);
}

} // namespace
