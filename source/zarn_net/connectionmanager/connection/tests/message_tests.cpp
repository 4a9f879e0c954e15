// Messages on the wire: their byte forms and sizes, how payloads are cut into parts with per-channel ids, and
// that a peer's malformed or truncated message never becomes a stored one.

#include "zarn_net/common/net_assert.h"
#include "zarn_net/connectionmanager/connection/message.h"
#include "zarn_net/connectionmanager/connection/message_splitter.h"
#include "zarn_net/connectionmanager/connection/outgoing_message_queue.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

std::vector<uint8_t> Wire(const Message& message)
{
    std::vector<uint8_t> bytes;
    zarn::StdVectorStream stream(bytes);
    {
        // The inner scope ends the writer before the bytes are returned, so anything its
        // destructor still writes is part of the result.
        zarn::BitStreamWriter writer(stream);
        // Despite its name the call writes the payload too: the tests compare the number of bytes
        // with the whole wire size.
        WriteMessageHeader(message, writer);
    }
    return bytes;
}

// Reads messages until the reader reports End and keeps those that were stored. When asked, it
// also tells whether the input was used up, which a count of messages alone would not show.
std::vector<std::unique_ptr<Message>> ReadAll(const std::vector<uint8_t>& bytes, bool* ended = nullptr)
{
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    std::vector<std::unique_ptr<Message>> messages;
    for (;;)
    {
        std::unique_ptr<Message> message;
        const MessageReadResult result = ReadMessage(reader, message);
        if (result == MessageReadResult::End)
            break;
        // A result other than End can come with no message: that one was skipped, and reading goes
        // on behind it.
        if (message != nullptr)
            messages.push_back(std::move(message));
    }
    // Fewer than 8 bits left means that no whole byte remains unread.
    if (ended != nullptr)
        *ended = reader.GetBitsAvailable() < 8;
    return messages;
}

std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    // 7 * 256 is a multiple of 256, so i * 7 alone would repeat every 256 bytes and make all full
    // parts identical. Adding i / 256 shifts each block: byte 0 is 0 and byte 1024 is 4, so
    // swapped neighbouring parts show up in a comparison.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + i / 256);
    return bytes;
}

// What the splitters queued, taken out of the queue through a packet per message.
std::vector<std::unique_ptr<Message>> Drain(OutgoingMessageQueue& queue)
{
    std::vector<std::unique_ptr<Message>> messages;
    PacketSequencer sequencer;
    // Ends only if BuildPacket takes at least one message each time. The messages returned were
    // read back from packet bytes, in packet order, which can differ from the order in which they
    // were queued.
    while (!queue.IsEmpty())
    {
        std::unique_ptr<Packet> packet = sequencer.BuildPacket(queue, 0, 0);
        std::vector<std::unique_ptr<Message>> read;
        packet->ReadMessages(read);
        for (std::unique_ptr<Message>& message : read)
            messages.push_back(std::move(message));
    }
    return messages;
}

// The rows fix the bit layout. The first byte holds the reliable bit, a bit set when an id
// follows, and 6 bits of channel: reliable on channel 5 is 0xC5. After the 16-bit id comes a
// multi-part bit and, if set, part count minus 1 and part index in 10 bits each. Length minus 1
// takes 10 more bits, except in a part that is not the last, which is always 1024 bytes. Zero bits
// then fill up the byte.
TEST(Message, WireFormsAndSizes)
{
    const std::vector<uint8_t> big = Pattern(1024);
    const struct
    {
        const char* what;
        std::unique_ptr<Message> message;
        uint16_t wireSize;
        // Only the start of the bytes is compared, so the long rows need not spell out their data.
        // An empty prefix matches anything and leaves the row to check sizes and the way back.
        std::vector<uint8_t> prefix;
    } rows[] = {
        {"unreliable on channel 3", Message::CreateUnreliable(3, "AB", 2, 0), 5, {0x03, 0x00, 0x40, 0x41, 0x42}},
        {"reliable on channel 5, id 7",
         Message::CreateReliablePart(5, "hi", 2, 7, 0, 1),
         7,
         {0xC5, 0x00, 0x07, 0x00, 0x20, 0x68, 0x69}},
        {"unreliable part 0 of 2",
         Message::CreateUnreliablePart(63, big.data(), 1024, 0xABCD, 0, 2),
         1030,
         {0x7F, 0xAB, 0xCD, 0x80, 0x20, 0x00}},
        {"reliable last part 1 of 2",
         Message::CreateReliablePart(1, big.data(), 1024, 2, 1, 2),
         1031,
         {0xC1, 0x00, 0x02, 0x80, 0x20, 0x0F, 0xFE, 0x00}},
        {"reliable, 100 bytes", Message::CreateReliablePart(0, big.data(), 100, 0, 0, 1), 105, {}},
        {"unreliable, 100 bytes", Message::CreateUnreliable(0, big.data(), 100, 0), 103, {}},
        {"unreliable, 1024 bytes", Message::CreateUnreliable(0, big.data(), 1024, 0), 1027, {}},
        {"unreliable last part of 1 byte", Message::CreateUnreliablePart(0, big.data(), 1, 9, 1, 2), 8, {}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        ASSERT_NE(row.message, nullptr);
        EXPECT_EQ(row.message->GetWireSize(), row.wireSize);
        const std::vector<uint8_t> bytes = Wire(*row.message);
        EXPECT_EQ(bytes.size(), row.wireSize);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(row.prefix.size())), row.prefix);
        // What was written reads back as the same message.
        const std::vector<std::unique_ptr<Message>> back = ReadAll(bytes);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0]->GetWireSize(), row.wireSize);
        EXPECT_EQ(back[0]->GetChannel(), row.message->GetChannel());
        EXPECT_EQ(back[0]->IsReliable(), row.message->IsReliable());
        EXPECT_EQ(back[0]->GetMessageId(), row.message->GetMessageId());
        EXPECT_EQ(back[0]->GetPartIndex(), row.message->GetPartIndex());
        EXPECT_EQ(back[0]->GetPartCount(), row.message->GetPartCount());
        // Must stop the test on a mismatch, since the memcmp below reads the expected length from
        // both messages.
        ASSERT_EQ(back[0]->GetLength(), row.message->GetLength());
        EXPECT_EQ(0, std::memcmp(back[0]->GetData(), row.message->GetData(), row.message->GetLength()));
    }
}

// Each call breaks one limit by the smallest step: channel 64 where 63 is the last, 1025 bytes
// where 1024 fit, index 2 of 2 parts where 1 is the last, and 1025 parts where 1024 are allowed.
TEST(Message, BuildersRefuseWhatBreaksTheLimits)
{
    const std::vector<uint8_t> bytes = Pattern(1025);
    const unsigned before = zarn::GetNetAssertCount();
    EXPECT_EQ(Message::CreateUnreliable(64, bytes.data(), 1, 0), nullptr);
    EXPECT_EQ(Message::CreateUnreliable(0, bytes.data(), 1025, 0), nullptr);
    EXPECT_EQ(Message::CreateReliablePart(0, bytes.data(), 1, 0, 2, 2), nullptr);
    EXPECT_EQ(Message::CreateUnreliablePart(0, bytes.data(), 1, 0, 0, 1025), nullptr);
    // The counter is shared by the whole process, so only its growth means anything: four
    // refusals, four failed checks.
    EXPECT_EQ(zarn::GetNetAssertCount(), before + 4);
}

TEST(MessageSplitter, PayloadsAreCutIntoPartsUnderPerChannelIds)
{
    const struct
    {
        bool reliable;
        uint32_t size;
        // Header plus data for each part. The 2049 bytes of the last row become 1024 + 1024 + 1:
        // two parts with 6 header bytes give 1030 each, and the last one, which also carries its
        // length, gives 7 + 1 = 8. A full last part pays for the length too, hence 1031 for 2048
        // bytes.
        std::vector<uint16_t> wireSizes;
    } rows[] = {
        {false, 1, {4}},      {false, 1024, {1027}},      {false, 1025, {1030, 8}},      {true, 1, {6}},
        {true, 1024, {1029}}, {true, 2048, {1030, 1031}}, {true, 2049, {1030, 1030, 8}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::string(row.reliable ? "reliable " : "unreliable ") + std::to_string(row.size));
        const std::vector<uint8_t> payload = Pattern(row.size);
        MessageIds ids;
        OutgoingMessageQueue queue;
        const bool split = row.reliable ? MessageSplitter::SplitReliable(ids, 9, payload.data(), row.size, queue)
                                        : MessageSplitter::SplitUnreliable(ids, 9, payload.data(), row.size, queue, 0);
        ASSERT_TRUE(split);
        // A single unreliable message uses no id; anything in parts or reliable takes one.
        const bool usesId = row.reliable || row.size > 1024;
        // Peek shows the next id without taking it. Counting starts at 0, so 1 means that exactly
        // one id was used, however many parts share it.
        EXPECT_EQ(row.reliable ? ids.PeekReliable(9) : ids.PeekUnreliable(9), usesId ? 1 : 0);
        std::vector<std::unique_ptr<Message>> parts = Drain(queue);
        // A small last part may travel ahead of a part that did not fit the same packet.
        std::stable_sort(parts.begin(), parts.end(),
                         [](const std::unique_ptr<Message>& a, const std::unique_ptr<Message>& b)
                         { return a->GetPartIndex() < b->GetPartIndex(); });
        ASSERT_EQ(parts.size(), row.wireSizes.size());
        std::vector<uint8_t> joined;
        for (size_t i = 0; i < parts.size(); ++i)
        {
            EXPECT_EQ(parts[i]->GetWireSize(), row.wireSizes[i]) << i;
            EXPECT_EQ(parts[i]->GetPartIndex(), usesId ? i : 0);
            joined.insert(joined.end(), parts[i]->GetData(), parts[i]->GetData() + parts[i]->GetLength());
        }
        EXPECT_EQ(joined, payload);
    }
}

TEST(MessageSplitter, TheLargestPayloadIsAThousandPartsAndAnythingLargerOrEmptyIsRefused)
{
    const std::vector<uint8_t> payload = Pattern(MessageSplitter::kMaxPayload + 1);
    MessageIds ids;
    OutgoingMessageQueue queue;
    EXPECT_TRUE(MessageSplitter::SplitReliable(ids, 2, payload.data(), MessageSplitter::kMaxPayload, queue));
    EXPECT_EQ(queue.GetCount(), 1024u);
    EXPECT_EQ(ids.PeekReliable(2), 1);
    // One byte too many, no bytes, and no data. The first element names the pair type because the
    // element type cannot be deduced from bare braces; the other two convert to it.
    for (const auto& [data, size] : {std::pair<const void*, uint32_t>{payload.data(), MessageSplitter::kMaxPayload + 1},
                                     {payload.data(), 0u},
                                     {nullptr, 10u}})
    {
        EXPECT_FALSE(MessageSplitter::SplitReliable(ids, 2, data, size, queue));
        EXPECT_FALSE(MessageSplitter::SplitUnreliable(ids, 2, data, size, queue, 0));
    }
    // A refusal must come before anything is queued or numbered: a partly queued payload could
    // never be completed, and a used id would leave a gap in the channel's numbering.
    EXPECT_EQ(queue.GetCount(), 1024u);
    EXPECT_EQ(ids.PeekReliable(2), 1);
    EXPECT_EQ(ids.PeekUnreliable(2), 0);
    // A channel past the last is a failed check and queues nothing.
    const unsigned before = zarn::GetNetAssertCount();
    EXPECT_FALSE(MessageSplitter::SplitReliable(ids, 64, payload.data(), 1, queue));
    EXPECT_EQ(zarn::GetNetAssertCount(), before + 1);
    EXPECT_EQ(queue.GetCount(), 1024u);
}

TEST(MessageSplitter, IdsWrapAndReliableAndUnreliableCountApart)
{
    MessageIds ids;
    OutgoingMessageQueue queue;
    const std::vector<uint8_t> payload = Pattern(2000);
    // Uses up ids 0 to 65534, so the two sends below take 65535 and then 0.
    for (int i = 0; i < 65535; ++i)
        ids.NextReliable(4);
    EXPECT_EQ(ids.PeekReliable(4), 65535);
    ASSERT_TRUE(MessageSplitter::SplitReliable(ids, 4, payload.data(), 10, queue));
    ASSERT_TRUE(MessageSplitter::SplitReliable(ids, 4, payload.data(), 10, queue));
    // 2000 bytes need two parts, because a single unreliable message would take no id. Both parts
    // carry id 0, so the checks on the third message hold whichever part is read first.
    ASSERT_TRUE(MessageSplitter::SplitUnreliable(ids, 4, payload.data(), 2000, queue, 0));
    const std::vector<std::unique_ptr<Message>> messages = Drain(queue);
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0]->GetMessageId(), 65535);
    EXPECT_EQ(messages[1]->GetMessageId(), 0);
    EXPECT_EQ(messages[2]->GetMessageId(), 0);
    EXPECT_FALSE(messages[2]->IsReliable());
    EXPECT_EQ(ids.PeekReliable(5), 0);
}

TEST(Message, APeersMalformedOrTruncatedMessagesAreNeverStored)
{
    const std::vector<uint8_t> big = Pattern(1024);
    const std::vector<uint8_t> good = Wire(*Message::CreateUnreliable(1, "ok", 2, 0));
    // A multi-part header whose index is past its count: part count 2 (field 1), index 5, then 1024 bytes.
    std::vector<uint8_t> pastCount = {0x41, 0x00, 0x01, 0x80, 0x20, 0x28};
    pastCount.insert(pastCount.end(), big.begin(), big.end());
    const unsigned before = zarn::GetNetAssertCount();
    {
        std::vector<uint8_t> bytes = pastCount;
        // The good message is found only if the bad one is skipped by its exact size of 6 + 1024
        // bytes. Index 5 is not the last of 2 parts, so no length field is expected.
        bytes.insert(bytes.end(), good.begin(), good.end());
        bool ended = false;
        const std::vector<std::unique_ptr<Message>> messages = ReadAll(bytes, &ended);
        // The bad one is skipped whole; the next one is read.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0]->GetChannel(), 1);
        EXPECT_TRUE(ended);
    }
    // Truncated anywhere: in the header, in the length, in the data.
    const std::vector<uint8_t> full = Wire(*Message::CreateReliablePart(2, big.data(), 300, 3, 1, 2));
    // The whole message is 7 header bytes and 300 of data. The cuts fall after the first byte,
    // after the id, inside the part index, inside the length (6 bytes hold only 3 of its 10 bits),
    // and one byte before the end.
    for (const size_t keep : {size_t(1), size_t(3), size_t(5), size_t(6), full.size() - 1})
    {
        std::vector<uint8_t> bytes = good;
        bytes.insert(bytes.end(), full.begin(), full.begin() + long(keep));
        const std::vector<std::unique_ptr<Message>> messages = ReadAll(bytes);
        // The intact message in front must survive, and the cut one must add nothing.
        ASSERT_EQ(messages.size(), 1u) << keep;
        EXPECT_EQ(messages[0]->GetChannel(), 1) << keep;
    }
    // Bad input from a peer is an expected case and must not count as a failed check, unlike wrong
    // arguments given to the builders by our own code.
    EXPECT_EQ(zarn::GetNetAssertCount(), before);
}

} // namespace
