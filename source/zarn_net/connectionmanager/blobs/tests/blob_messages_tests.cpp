// Byte forms of the five blob messages, and how a reader meets messages cut short.

#include "zarn_net/connectionmanager/blobs/blob_messages.h"
#include "zarn_sys/binary_writer.h"
#include "zarn_sys/tests/codec_test_helpers.h"
#include "zarn_sys/vector_stream.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zarn;
using codectest::FromHex;
using codectest::Hex;
using codectest::Written;

namespace
{

// Puts all fields into one line, so a comparison also fails when a field that the message type
// does not carry holds something other than zero.
std::string Describe(const BlobMessage& m)
{
    return "type " + std::to_string(m.type) + " blob " + std::to_string(uint16_t(m.blobID)) + "/" +
           std::to_string(m.incarnation) + " delta " + std::to_string(m.deltaType) + " v" +
           std::to_string(m.version) + " base " + std::to_string(m.baseVersion) + " payload " +
           Hex(std::vector<uint8_t>(m.payload, m.payload + m.payloadLength));
}

} // namespace

TEST(BlobMessages, WriteTheirByteForms)
{
    const BlobID five{5};
    // The word for blob 5 of incarnation 1 is 5 + 8192 = 0x2005, written low byte first as 05 20.
    // Blob 8191 of incarnation 7 fills all 16 bits: 8191 + 7 * 8192 = 65535. Payload bytes follow
    // the header with no length, and acknowledgement entries follow theirs with no count.
    const struct
    {
        const char* name;
        std::function<void(BinaryWriter&)> write;
        const char* bytes;
    } cases[] = {
        {"created", [&](BinaryWriter& w) { WriteBlobCreated(w, five, 1); }, "00 05 20"},
        {"full data before any acknowledgement",
         [&](BinaryWriter& w) {
             WriteBlobFull(w, five, 1, 3, 3);
             w.WriteBytes("\xAA\xBB", 2);
         },
         "01 05 20 03 00 03 00 AA BB"},
        {"delta data",
         [&](BinaryWriter& w) {
             WriteBlobDelta(w, five, 1, BlobDeltaType::CopyLiteral, 0x0104, 3);
             w.WriteBytes("\x80\x00", 2);
         },
         "02 05 20 03 04 01 03 00 80 00"},
        {"destroyed", [&](BinaryWriter& w) { WriteBlobDestroyed(w, five, 1); }, "03 05 20"},
        {"acks",
         [&](BinaryWriter& w) {
             WriteBlobAcksHeader(w);
             WriteBlobAckEntry(w, five, 1, 3);
         },
         "04 05 20 03 00"},
        {"the highest blob of incarnation 7", [&](BinaryWriter& w) { WriteBlobCreated(w, BlobID{8191}, 7); },
         "00 FF FF"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Written(c.write), c.bytes);
    }
}

TEST(BlobMessages, ReadBackWithTheFieldsTheirTypeCarries)
{
    // The version and base of FullData may differ, as in 4 and 3. Type 4 has no blob in its
    // header: its entries stay in the payload, and a lone type byte is a whole message. An unknown
    // type such as 7 still reads, with only its type set, so it is up to the caller to drop it.
    const struct
    {
        const char* bytes;
        const char* read;
        const char* peeked;
    } cases[] = {
        {"00 05 20", "type 0 blob 5/1 delta 0 v0 base 0 payload ", "type 0 blob 5/1"},
        {"01 05 20 03 00 03 00 AA BB", "type 1 blob 5/1 delta 0 v3 base 3 payload AA BB", "type 1 blob 5/1"},
        {"01 05 20 04 00 03 00", "type 1 blob 5/1 delta 0 v4 base 3 payload ", "type 1 blob 5/1"},
        {"02 05 20 03 04 01 03 00 80 00", "type 2 blob 5/1 delta 3 v260 base 3 payload 80 00", "type 2 blob 5/1"},
        {"03 FF FF", "type 3 blob 8191/7 delta 0 v0 base 0 payload ", "type 3 blob 8191/7"},
        {"04 05 20 03 00 06 00", "type 4 blob 0/0 delta 0 v0 base 0 payload 05 20 03 00 06 00", "type 4 blob 0/0"},
        {"04", "type 4 blob 0/0 delta 0 v0 base 0 payload ", "type 4 blob 0/0"},
        {"07 05 20", "type 7 blob 0/0 delta 0 v0 base 0 payload ", "type 7 blob 0/0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        const std::vector<uint8_t> bytes = FromHex(c.bytes);
        BlobMessage message;
        ASSERT_TRUE(ReadBlobMessage(bytes.data(), bytes.size(), message));
        EXPECT_EQ(Describe(message), c.read);
        BlobMessage peeked;
        ASSERT_TRUE(PeekBlobMessage(bytes.data(), bytes.size(), peeked));
        // Peeking is held only to the type, blob and incarnation, so just the start of the text is
        // compared; the versions and payload are left open.
        EXPECT_EQ(Describe(peeked).substr(0, std::string(c.peeked).size()), c.peeked);
    }
}

TEST(BlobMessages, AHeaderCutShortDoesNotRead)
{
    // The list holds bare headers, so each cut removes a needed byte. Type 4 is left out because
    // it reads from one byte on.
    for (const char* full : {"00 05 20", "01 05 20 03 00 03 00", "02 05 20 03 04 01 03 00", "03 05 20"})
    {
        const std::vector<uint8_t> bytes = FromHex(full);
        for (size_t cut = 0; cut < bytes.size(); ++cut)
        {
            SCOPED_TRACE(testing::Message() << full << " cut to " << cut);
            // The copy has exactly the cut length, so the missing bytes are not still lying behind
            // its end.
            const std::vector<uint8_t> shorter(bytes.begin(), bytes.begin() + ptrdiff_t(cut));
            BlobMessage message;
            EXPECT_FALSE(ReadBlobMessage(shorter.data(), shorter.size(), message));
            // Peeking needs the type byte and the two-byte word. From three bytes on it may
            // succeed where the full read fails, so nothing is asked of it there.
            if (cut < 3)
            {
                EXPECT_FALSE(PeekBlobMessage(shorter.data(), shorter.size(), message));
            }
        }
    }
}

TEST(BlobMessages, AckEntriesReadUntilOneIsCutShort)
{
    // Nine bytes: two entries of four and one left over. The second word, 0x5FFD, is 2 * 8192 +
    // 8189, so blob 8189 of incarnation 2, here with the highest version.
    const std::vector<uint8_t> payload = FromHex("05 20 03 00 FD 5F FF FF 05");
    size_t position = 0;
    BlobAck ack;
    ASSERT_TRUE(ReadBlobAckEntry(payload.data(), payload.size(), position, ack));
    EXPECT_EQ(uint16_t(ack.blobID), 5);
    EXPECT_EQ(ack.incarnation, 1);
    EXPECT_EQ(ack.version, 3);
    ASSERT_TRUE(ReadBlobAckEntry(payload.data(), payload.size(), position, ack));
    EXPECT_EQ(uint16_t(ack.blobID), 8189);
    EXPECT_EQ(ack.incarnation, 2);
    EXPECT_EQ(ack.version, 65535);
    EXPECT_FALSE(ReadBlobAckEntry(payload.data(), payload.size(), position, ack));
    // Each entry read moves the position on by four; the failed read leaves it at 8, before the
    // leftover byte.
    EXPECT_EQ(position, 8u);
}
