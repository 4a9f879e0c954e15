// The replication identifiers and their codecs: how they are made, compared over the wrap, what they look like
// on the wire, and that a short read keeps the value the caller preset.

#include "zarn_net/common/blob_id.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/network_ids.h"
#include "zarn_net/entity/entity_id.h"
#include "zarn_net/entity/entity_manager_types.h"
#include "zarn_sys/binary_reader.h"
#include "zarn_sys/binary_writer.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

// Runs the callback against a writer over an empty vector and hands back what reached it, so a
// test can compare wire bytes without keeping a stream of its own.
std::vector<uint8_t> Bits(const std::function<void(zarn::BitStreamWriter&)>& write)
{
    std::vector<uint8_t> bytes;
    zarn::StdVectorStream stream(bytes);
    {
        // The inner scope ends the writer before bytes is returned. Callbacks here never flush, so
        // a row that does not end on a byte boundary, such as the ten bits of types and states in
        // WireForms, needs its last partial byte to be in the vector by then.
        zarn::BitStreamWriter writer(stream);
        write(writer);
    }
    return bytes;
}

// Byte-wise counterpart of Bits. There is no inner scope here: the expected bytes rest on a
// BinaryWriter needing no closing step after its last write.
std::vector<uint8_t> Bytes(const std::function<void(zarn::BinaryWriter&)>& write)
{
    std::vector<uint8_t> bytes;
    zarn::StdVectorStream stream(bytes);
    zarn::BinaryWriter writer(stream);
    write(writer);
    return bytes;
}

// Reads from the first bits of the bytes: all of them, or only the given count.
bool ReadBits(const std::vector<uint8_t>& bytes, const std::function<bool(zarn::BitStreamReader&)>& read,
              int bitsLeft = -1)
{
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    // Zero is a real request, used by the EntityState row to offer a reader nothing at all, so the
    // mark for "no limit" has to be negative.
    if (bitsLeft >= 0)
    {
        // Skip to leave exactly bitsLeft bits.
        const int64_t skip = reader.GetBitsAvailable() - bitsLeft;
        // The bits are dropped from the front, so the callback sees the tail of the buffer. With
        // eight bytes and bitsLeft 23, 64 - 23 = 41 bits are read and thrown away. A bitsLeft
        // above what is available gives a negative skip and the loop does nothing.
        for (int64_t i = 0; i < skip; ++i)
            reader.ReadBits(1);
    }
    return read(reader);
}

TEST(Identifiers, MadeComparedAndWritten)
{
    // An EntityID holds the owner above a 16-bit index: 3 << 16 | 65535 is 0x3FFFF. The sequence
    // compare is the difference wrapped to a signed number of the same width: 5 - 250 = -245,
    // which is 11 modulo 256, so 5 counts as newer. Exactly half the range apart, both orders give
    // the minimum (-32768 or -128), so neither number is ahead of the other. The size in a blob is
    // the data plus 6 bytes, and PackColor puts its first argument in the lowest byte.
    const struct
    {
        const char* what;
        // Widening to int64_t lets unsigned ids and signed distances share one expected column
        // without a sign change.
        std::function<int64_t()> value;
        int64_t expected;
    } rows[] = {
        {"owner 3, index 65535", [] { return int64_t(EntityID(3, 65535).Value()); }, 0x3FFFF},
        {"owner 0, index 1", [] { return int64_t(EntityID(0, 1).Value()); }, 1},
        {"owner 254, index 2", [] { return int64_t(EntityID(254, 2).Value()); }, 0xFE0002},
        {"owner of 0x3FFFF", [] { return int64_t(EntityID::FromValue(0x3FFFF).GetOwner()); }, 3},
        {"index of 0x3FFFF", [] { return int64_t(EntityID::FromValue(0x3FFFF).GetLocalIndex()); }, 65535},
        {"CompareSeqNr16 (0, 65535)", [] { return int64_t(zarn::CompareSeqNr16(0, 65535)); }, 1},
        {"CompareSeqNr16 (65535, 0)", [] { return int64_t(zarn::CompareSeqNr16(65535, 0)); }, -1},
        {"CompareSeqNr16 (32768, 0)", [] { return int64_t(zarn::CompareSeqNr16(32768, 0)); }, -32768},
        {"CompareSeqNr16 (0, 32768)", [] { return int64_t(zarn::CompareSeqNr16(0, 32768)); }, -32768},
        {"CompareSeqNr16 (7, 7)", [] { return int64_t(zarn::CompareSeqNr16(7, 7)); }, 0},
        {"CompareSeqNr8 (5, 250)", [] { return int64_t(zarn::CompareSeqNr8(5, 250)); }, 11},
        {"CompareSeqNr8 (250, 5)", [] { return int64_t(zarn::CompareSeqNr8(250, 5)); }, -11},
        {"CompareSeqNr8 (128, 0)", [] { return int64_t(zarn::CompareSeqNr8(128, 0)); }, -128},
        {"CompareSeqNr8 (0, 128)", [] { return int64_t(zarn::CompareSeqNr8(0, 128)); }, -128},
        {"EntityDataSizeInBlob (0)", [] { return int64_t(zarn::EntityDataSizeInBlob(0)); }, 6},
        {"EntityDataSizeInBlob (100)", [] { return int64_t(zarn::EntityDataSizeInBlob(100)); }, 106},
        {"PackColor", [] { return int64_t(zarn::PackColor(0x11, 0x22, 0x33, 0x44)); }, 0x44332211},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.value(), row.expected) << row.what;

    // Owner 255, an index of 0 or above 65535 and owners that are no ClientID are refused with a failed check.
    const struct
    {
        // Signed and wider than a byte, so the table can hold the -1 and 256 that the constructor
        // must turn away.
        ClientID owner;
        uint32_t index;
    } refused[] = {{3, 0}, {255, 1}, {3, 65536}, {256, 1}, {-1, 1}};
    for (const auto& bad : refused)
    {
        // Taken afresh for each row, so a refusal must raise exactly one failed check. The test
        // also relies on a failed check being counted and execution carrying on.
        const unsigned before = zarn::GetNetAssertCount();
        EXPECT_EQ(EntityID(bad.owner, bad.index), zarn::InvalidEntityID) << bad.owner << "/" << bad.index;
        EXPECT_EQ(zarn::GetNetAssertCount(), before + 1);
    }
    EXPECT_FALSE(zarn::InvalidEntityID.IsValid());
}

TEST(Identifiers, WireForms)
{
    // The two writers differ in byte order: BinaryWriter puts the low byte first (0x1234 gives 34
    // 12), the bit writer the high bits first (0xABCD gives AB CD). A BlobID takes the low 13 bits
    // and the incarnation sits above them: 8189 is 0x1FFD, plus 2 << 13 is 0x5FFD, sent as FD 5F.
    // Incarnation 9 is binary 1001; its top bit does not fit, which leaves 1 and the word 0x2005.
    const struct
    {
        const char* what;
        // Filled while the table is built, so the writing is over before the failed checks are
        // counted further down.
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> expected;
    } rows[] = {
        {"BlobID 8189 of incarnation 2",
         Bytes([](zarn::BinaryWriter& w) { zarn::WriteBlobIDAndFlags(w, zarn::ClientDataBlobID, 2); }),
         {0xFD, 0x5F}},
        {"BlobID 5 of incarnation 9 keeps 1",
         Bytes([](zarn::BinaryWriter& w) { zarn::WriteBlobIDAndFlags(w, BlobID(5), 9); }),
         {0x05, 0x20}},
        {"a blob version", Bytes([](zarn::BinaryWriter& w) { zarn::WriteStreamUInt16(w, 0x1234); }), {0x34, 0x12}},
        {"ClientID 7", Bits([](zarn::BitStreamWriter& w) { zarn::SerializeID8(7, w); }), {0x07}},
        {"InputID -1", Bits([](zarn::BitStreamWriter& w) { zarn::SerializeInputID(-1, w); }), {0xFF, 0xFF, 0xFF, 0xFF}},
        {"sequence 0xABCD", Bits([](zarn::BitStreamWriter& w) { zarn::SerializeUInt16(0xABCD, w); }), {0xAB, 0xCD}},
        {"EntityID 0x3FFFF",
         Bits([](zarn::BitStreamWriter& w) { zarn::SerializeEntityID(EntityID(3, 65535), w); }),
         {0x03, 0xFF, 0xFF}},
        {"types ClientAuth, HostAuth, SharedAnySpawn, SharedHostSpawn and states",
         Bits(
             [](zarn::BitStreamWriter& w) {
                 // Types take two bits each and these four have the codes 0 to 3 in this order: 00
                 // 01 10 11 is 0x1B. The states take one bit each, 1 for InTransfer and 0 for
                 // Active, and zero fill completes the second byte as 0x80.
                 zarn::SerializeNetworkType(zarn::NetworkType::ClientAuth, w);
                 zarn::SerializeNetworkType(zarn::NetworkType::HostAuth, w);
                 zarn::SerializeNetworkType(zarn::NetworkType::SharedAnySpawn, w);
                 zarn::SerializeNetworkType(zarn::NetworkType::SharedHostSpawn, w);
                 zarn::SerializeEntityState(zarn::EntityControlState::InTransfer, w);
                 zarn::SerializeEntityState(zarn::EntityControlState::Active, w);
             }),
         {0x1B, 0x80}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.bytes, row.expected) << row.what;

    // Writing None is a failed check.
    const unsigned before = zarn::GetNetAssertCount();
    // The four types in the table use up the two-bit codes, so None has none to be sent as. The
    // bytes are dropped because the test looks at the failed check alone.
    Bits([](zarn::BitStreamWriter& w) { zarn::SerializeNetworkType(zarn::NetworkType::None, w); });
    EXPECT_EQ(zarn::GetNetAssertCount(), before + 1);
    // So is a BlobID above the range; the value is kept.
    EXPECT_EQ(uint16_t(BlobID(9000)), 9000);
    // Counted from the same starting point as above: one check for None and one for making BlobID
    // 9000, which does not fit in 13 bits.
    EXPECT_EQ(zarn::GetNetAssertCount(), before + 2);
}

TEST(Identifiers, ReadsGiveBackWhatWasWrittenAndShortReadsKeepThePreset)
{
    // The fields carry no tags, so the reads below must follow this order and these widths. The
    // first three fill 64 bits; the type and state add three more, so 0x5A and 65535 start in the
    // middle of a byte and test unaligned reads too.
    const std::vector<uint8_t> written = Bits(
        [](zarn::BitStreamWriter& w) {
            zarn::SerializeID8(200, w);
            zarn::SerializeInputID(-1, w);
            zarn::SerializeEntityID(EntityID(9, 300), w);
            zarn::SerializeNetworkType(zarn::NetworkType::SharedHostSpawn, w);
            zarn::SerializeEntityState(zarn::EntityControlState::InTransfer, w);
            zarn::SerializeUInt8(0x5A, w);
            zarn::SerializeUInt16(65535, w);
        });
    ASSERT_TRUE(ReadBits(written,
                         [](zarn::BitStreamReader& r) {
                             // The locals start at values other than those written, for example 0
                             // for an input of -1, so a reader that reports success without
                             // storing anything is caught.
                             int32_t client = InvalidClientID;
                             InputID input = 0;
                             EntityID entity;
                             zarn::NetworkType type = zarn::NetworkType::None;
                             zarn::EntityControlState state = zarn::EntityControlState::Active;
                             uint8_t byte = 0;
                             uint16_t word = 0;
                             // The chain stops at the first failed read, which leaves the later
                             // variables at their presets; the comparisons below then show where
                             // it stopped.
                             const bool all = zarn::DeserializeID8(r, client) && zarn::DeserializeInputID(r, input) &&
                                              zarn::DeserializeEntityID(r, entity) &&
                                              zarn::DeserializeNetworkType(r, type) &&
                                              zarn::DeserializeEntityState(r, state) &&
                                              zarn::DeserializeUInt8(r, byte) && zarn::DeserializeUInt16(r, word);
                             // These must be EXPECT and not ASSERT: a failed ASSERT returns
                             // without a value, which does not compile in a lambda that returns
                             // bool.
                             EXPECT_EQ(client, 200);
                             EXPECT_EQ(input, -1);
                             EXPECT_EQ(entity, EntityID(9, 300));
                             EXPECT_EQ(type, zarn::NetworkType::SharedHostSpawn);
                             EXPECT_EQ(state, zarn::EntityControlState::InTransfer);
                             EXPECT_EQ(byte, 0x5A);
                             EXPECT_EQ(word, 65535);
                             return all;
                         }));
    // Code 0 reads as ClientAuth.
    ASSERT_TRUE(ReadBits({0x00},
                         [](zarn::BitStreamReader& r) {
                             // Starting from None proves that the zero code was stored.
                             zarn::NetworkType type = zarn::NetworkType::None;
                             const bool read = zarn::DeserializeNetworkType(r, type);
                             EXPECT_EQ(type, zarn::NetworkType::ClientAuth);
                             return read;
                         }));

    // One bit fewer than each needs: the read fails and the preset stays.
    const std::vector<uint8_t> ones(8, 0xFF);
    const struct
    {
        const char* what;
        // One less than the field's width: 8, 8, 16, 32, 24, 2 and 1 bits in table order. A change
        // to a wire width has to be followed here.
        int bits;
        // True means the deserializer reported failure and left the preset alone. The source bits
        // are ones, so a partial value stored by mistake would show: seven of them would turn the
        // 9 of UInt8 into something else.
        std::function<bool(zarn::BitStreamReader&)> read;
    } shortReads[] = {
        {"ID8", 7,
         [](zarn::BitStreamReader& r) {
             int32_t v = InvalidPlayerID;
             return !zarn::DeserializeID8(r, v) && v == InvalidPlayerID;
         }},
        {"UInt8", 7,
         [](zarn::BitStreamReader& r) {
             uint8_t v = 9;
             return !zarn::DeserializeUInt8(r, v) && v == 9;
         }},
        {"UInt16", 15,
         [](zarn::BitStreamReader& r) {
             uint16_t v = 9;
             return !zarn::DeserializeUInt16(r, v) && v == 9;
         }},
        {"InputID", 31,
         [](zarn::BitStreamReader& r) {
             InputID v = InvalidInputID;
             return !zarn::DeserializeInputID(r, v) && v == InvalidInputID;
         }},
        {"EntityID", 23,
         [](zarn::BitStreamReader& r) {
             EntityID v = zarn::InvalidEntityID;
             return !zarn::DeserializeEntityID(r, v) && v == zarn::InvalidEntityID;
         }},
        {"NetworkType", 1,
         [](zarn::BitStreamReader& r) {
             zarn::NetworkType v = zarn::NetworkType::None;
             return !zarn::DeserializeNetworkType(r, v) && v == zarn::NetworkType::None;
         }},
        {"EntityState", 0,
         [](zarn::BitStreamReader& r) {
             auto v = zarn::EntityControlState::Active;
             return !zarn::DeserializeEntityState(r, v) && v == zarn::EntityControlState::Active;
         }},
    };
    for (const auto& row : shortReads)
        EXPECT_TRUE(ReadBits(ones, row.read, row.bits)) << row.what;

    // The byte-stream readers: the word splits into id and incarnation; one byte is too few.
    const std::vector<uint8_t> word = {0xFD, 0x5F};
    // FD 5F, low byte first, is 0x5FFD: the low 13 bits give 8189 and the bits above them give 2,
    // the reverse of the first row in WireForms.
    zarn::StdVectorStream stream(word);
    zarn::BinaryReader reader(stream);
    BlobID blob;
    uint8_t incarnation = 0;
    ASSERT_TRUE(zarn::ReadBlobIDAndFlags(reader, blob, incarnation));
    EXPECT_EQ(blob, zarn::ClientDataBlobID);
    EXPECT_EQ(incarnation, 2);
    const std::vector<uint8_t> one = {0xFD};
    zarn::StdVectorStream shortStream(one);
    zarn::BinaryReader shortReader(shortStream);
    // Presets that the lone 0xFD byte could not produce, so a half-finished read would be noticed.
    BlobID keptBlob(7);
    uint8_t keptIncarnation = 3;
    uint16_t keptVersion = 4;
    EXPECT_FALSE(zarn::ReadBlobIDAndFlags(shortReader, keptBlob, keptIncarnation));
    // Shares the reader with the call above. Whether or not that call used up the single byte,
    // fewer than the two needed remain, so this read has to fail as well.
    EXPECT_FALSE(zarn::ReadStreamUInt16(shortReader, keptVersion));
    EXPECT_EQ(uint16_t(keptBlob), 7);
    EXPECT_EQ(keptIncarnation, 3);
    EXPECT_EQ(keptVersion, 4);
}

} // namespace
