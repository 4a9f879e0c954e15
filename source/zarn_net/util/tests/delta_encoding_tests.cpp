// Blob deltas of every type: their byte forms, their round trips, and the deltas a faulty peer might send.

#include "blob_codec_test_helpers.h"
#include "zarn_net/util/delta_encoding.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/memory_stream.h"
#include "zarn_sys/tests/codec_test_helpers.h"
#include "zarn_sys/vector_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

using namespace zarn;
using blobtest::Bytes;
using blobtest::Concat;
using blobtest::Decode;
using blobtest::Encode;
using blobtest::RandomBytes;
using blobtest::Repeat;
using blobtest::Slice;
using codectest::FromHex;
using codectest::Hex;

namespace
{

// The items of a CopyLiteral delta as text ("copy 0+5", "literal 1", "end"), read independently of the
// decoder; "bad" where an item does not read.
std::string CopyLiteralItems(const Bytes& delta)
{
    Bytes copy = delta;
    MemoryStream stream(copy.data(), copy.size());
    BitStreamReader reader(stream);
    std::string items;
    for (;;)
    {
        // Each item starts with one flag bit and a varuint. With the flag set the number is the
        // length of a literal run, otherwise it is the offset of a copy in the base.
        bool literal = false;
        uint64_t first = 0;
        if (!reader.ReadBool(literal) || !reader.ReadVarUInt(first))
            return items + "bad";
        // A literal run of length zero is the end item, so this test has to come before the one
        // for ordinary runs.
        if (literal && first == 0)
            return items + "end";
        if (literal)
        {
            // The bytes of a run are read only to reach the next item; the text gives just their
            // count.
            Bytes skipped(first);
            if (!reader.ReadBytes(skipped.data(), skipped.size()))
                return items + "bad";
            items += "literal " + std::to_string(first) + ", ";
            continue;
        }
        // A copy has a second varuint, its length, so "copy 5+5" takes the base bytes 5 to 9.
        uint64_t length = 0;
        if (!reader.ReadVarUInt(length))
            return items + "bad";
        items += "copy " + std::to_string(first) + "+" + std::to_string(length) + ", ";
    }
}

// Bytes in which no 4-byte sequence occurs twice.
Bytes UniqueQuads(size_t count)
{
    // The seed is fixed, so the bytes are the same on each run, and the check below tells whether
    // they suit the purpose.
    std::mt19937 random(7);
    Bytes bytes = RandomBytes(random, count);
    std::set<uint32_t> quads;
    // Each window of four bytes is packed into one number. There are count - 3 windows, 1997 for
    // 2000 bytes, and the set keeps that many only if no two are equal. The count must be at least
    // 4.
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        quads.insert(uint32_t(bytes[i]) << 24 | uint32_t(bytes[i + 1]) << 16 | uint32_t(bytes[i + 2]) << 8 |
                     bytes[i + 3]);
    EXPECT_EQ(quads.size(), count - 3) << "the seed gives a repeated sequence";
    return bytes;
}

using WriteItems = std::function<void(BitStreamWriter&)>;

// Runs the given writer calls on a fresh bit stream and returns the bytes, so a test can build
// deltas that the encoder would not produce.
Bytes Written(const WriteItems& write)
{
    Bytes bytes;
    StdVectorStream stream(bytes);
    BitStreamWriter writer(stream);
    write(writer);
    // Items do not end on byte boundaries; the flush brings out the last, partly filled byte
    // before the bytes are returned.
    writer.Flush();
    return bytes;
}

// Writes a copy item in the layout that CopyLiteralItems reads. Nothing is checked against a base,
// so offsets and lengths out of range can be written too.
void Copy(BitStreamWriter& writer, uint64_t offset, uint64_t length)
{
    writer.WriteBool(false);
    writer.WriteVarUInt(offset);
    writer.WriteVarUInt(length);
}

// The end item: a literal run of length zero.
void End(BitStreamWriter& writer)
{
    writer.WriteBool(true);
    writer.WriteVarUInt(0);
}

// The types that both encode and decode. Reserved is left out because encoding it is a failed
// check, which has a test of its own.
const BlobDeltaType kWorkingTypes[] = {BlobDeltaType::Raw, BlobDeltaType::XorRle, BlobDeltaType::CopyLiteral,
                                       BlobDeltaType::CopyInsert};

} // namespace

// Each case is checked in up to three ways: the items as the independent reader sees them, the
// exact bytes where given, and the decoded result. A mistake shared by encoder and decoder would
// pass the round trip but not the first two.
TEST(CopyLiteralDelta, WritesCopiesAndLiteralRuns)
{
    const Bytes ten = FromHex("00 01 02 03 04 05 06 07 08 09");
    const Bytes unique = UniqueQuads(2000);
    const Bytes eight = FromHex("10 20 30 40 50 60 70 80");
    const struct
    {
        const char* name;
        Bytes base;
        Bytes newBytes;
        const char* items;
        const char* bytes; // when the case fixes them
    } cases[] = {
        {"a byte inserted", ten, FromHex("00 01 02 03 04 FF 05 06 07 08 09"), "copy 0+5, literal 1, copy 5+5, end",
         "00 02 C0 7F C0 A0 B0 00"},
        {"nothing", ten, {}, "end", "80 00"},
        {"against no base", {}, FromHex("61 62 63"), "literal 3, end", "81 B0 B1 31 C0 00"},
        {"a copy stops at 1024 bytes", unique, unique, "copy 0+1024, copy 1024+976, end", nullptr},
        {"the earliest of equal matches", Concat({eight, eight}), eight, "copy 0+8, end", nullptr},
        // 41 42 43 64 and 41 42 44 45 share their hash: the two equal bytes found go out as literals.
        {"a hash collision", FromHex("41 42 43 64"), FromHex("41 42 44 45"), "literal 4, end", nullptr},
        {"three equal bytes are no copy", FromHex("01 02 03 09"), FromHex("01 02 03"), "literal 3, end", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Bytes delta = Encode(BlobDeltaType::CopyLiteral, c.base, c.newBytes);
        EXPECT_EQ(CopyLiteralItems(delta), c.items);
        // Items are packed bit by bit, and a small varuint takes 8 bits. In the first case the
        // copy 0+5 takes 1 + 8 + 8 bits, the literal run 1 + 8 + 8, the copy 5+5 again 17 and the
        // end item 9. Those 60 bits are padded with zeros to eight bytes.
        if (c.bytes != nullptr)
        {
            EXPECT_EQ(Hex(delta), c.bytes);
        }
        Bytes decoded;
        EXPECT_TRUE(Decode(BlobDeltaType::CopyLiteral, c.base, delta, decoded));
        EXPECT_EQ(decoded, c.newBytes);
    }
}

TEST(CopyLiteralDelta, EndsOnlyAtItsEndItem)
{
    const Bytes base = FromHex("00 01 02 03 04 05 06 07 08 09");
    const Bytes delta = FromHex("00 02 C0 7F C0 A0 B0 00");
    // Each shorter prefix must fail, even the one of seven bytes: it holds all the copies and
    // literals but lacks the last four bits of the end item.
    for (size_t cut = 0; cut < delta.size(); ++cut)
    {
        SCOPED_TRACE(cut);
        Bytes out;
        EXPECT_FALSE(Decode(BlobDeltaType::CopyLiteral, base, Slice(delta, 0, cut), out));
    }
    // Whatever follows the end item is not read.
    Bytes out;
    EXPECT_TRUE(Decode(BlobDeltaType::CopyLiteral, base, Concat({delta, FromHex("FF FF")}), out));
    EXPECT_EQ(Hex(out), "00 01 02 03 04 FF 05 06 07 08 09");
}

TEST(XorRleDelta, XorsWithTheBaseAndPassesBytesBeyondIt)
{
    const Bytes base = FromHex("01 02");
    const Bytes newBytes = FromHex("01 02 03 03 03 03 03");
    const Bytes delta = Encode(BlobDeltaType::XorRle, base, newBytes);
    // The XOR gives 00 00 03 03 03 03 03, as the five bytes beyond the base pass unchanged. Header
    // 02 announces two literal bytes, and 85, with its high bit set, a run of five times the byte
    // that follows.
    EXPECT_EQ(Hex(delta), "02 00 00 85 03");
    Bytes decoded;
    EXPECT_TRUE(Decode(BlobDeltaType::XorRle, base, delta, decoded));
    EXPECT_EQ(decoded, newBytes);

    // A base longer than the new bytes XORs only their length.
    const Bytes shorter = FromHex("05");
    // 05 XOR 01 is 04, sent as one literal byte; the second byte of the base is not used.
    EXPECT_EQ(Hex(Encode(BlobDeltaType::XorRle, base, shorter)), "01 04");

    EXPECT_TRUE(Encode(BlobDeltaType::XorRle, base, {}).empty());
    // No end item is needed here, so an empty delta is a valid one for empty bytes, unlike in
    // CopyLiteral. The seven bytes decoded earlier must be gone from the output.
    EXPECT_TRUE(Decode(BlobDeltaType::XorRle, base, {}, decoded));
    EXPECT_TRUE(decoded.empty());
}

TEST(BlobDelta, RawIsTheNewBytes)
{
    const Bytes newBytes = FromHex("AA BB CC");
    // The base shares its first two bytes with the new ones and still has no effect on the delta.
    EXPECT_EQ(Encode(BlobDeltaType::Raw, FromHex("AA BB"), newBytes), newBytes);
}

TEST(BlobDelta, TypesWithoutACodecWriteNothingAndDoNotDecode)
{
    const Bytes base = FromHex("01 02 03 04");
    const Bytes newBytes = FromHex("01 02 03 05");

    // Our own encoder asking for the missing method is our fault: a failed check.
    unsigned checks = blobtest::FailedChecks();
    EXPECT_TRUE(Encode(BlobDeltaType::Reserved, base, newBytes).empty());
    EXPECT_EQ(blobtest::FailedChecks(), checks + 1);

    // The same type from a peer is only a delta that does not decode.
    checks = blobtest::FailedChecks();
    for (const uint8_t code : {uint8_t{1}, uint8_t{5}, uint8_t{255}})
    {
        SCOPED_TRACE(int(code));
        const auto type = static_cast<BlobDeltaType>(code);
        // Encoding code 1 would raise the count of failed checks, as seen above, and spoil the
        // comparison after the loop. The other codes must encode to nothing without a failed
        // check.
        if (code != 1)
        {
            EXPECT_TRUE(Encode(type, base, newBytes).empty());
        }
        Bytes out;
        EXPECT_FALSE(Decode(type, base, FromHex("01 02 03"), out));
        EXPECT_TRUE(out.empty());
    }
    EXPECT_EQ(blobtest::FailedChecks(), checks);
}

TEST(BlobDelta, HostileDeltasFailWithoutReadingOutsideTheirInputOrBase)
{
    const Bytes ten = FromHex("00 01 02 03 04 05 06 07 08 09");
    const Bytes base1k(1024, 0x5A);
    // By the run-length header rule FF 00 is a run of 127 zeros, so 8257 pairs stand for 1,048,639
    // bytes. The number of pairs must grow with kMaxDecodedBlobBytes, or the delta would become a
    // valid one.
    Bytes runsPastLimit;
    for (int i = 0; i < 8257; ++i)
        runsPastLimit.insert(runsPastLimit.end(), {0xFF, 0x00});
    Bytes copiesPastLimit(1025 * 4);
    // The temporary made by FromHex lives until the end of the whole statement, so its iterator
    // stays valid while copy_n reads from it.
    for (size_t i = 0; i < 1025; ++i)
        std::copy_n(FromHex("03 01 08 00").begin(), 4, copiesPastLimit.begin() + ptrdiff_t(i * 4));
    // Two bytes go in front of the 1025 equal items; they are inserted last, so the loop can place
    // each item at a plain multiple of four.
    copiesPastLimit.insert(copiesPastLimit.begin(), {0x09, 0x40});

    // Each case should break one rule and keep the others, so that a failure points at one bound.
    // In the run-length cases, for example, 7F promises 127 literal bytes where two follow, and 83
    // a run of three without its byte.
    const struct
    {
        const char* name;
        BlobDeltaType type;
        Bytes base;
        Bytes delta;
    } cases[] = {
        {"raw past the size limit", BlobDeltaType::Raw, {}, Bytes(kMaxDecodedBlobBytes + 1, 0)},
        {"run-length: a literal past the input", BlobDeltaType::XorRle, ten, FromHex("7F 01 02")},
        {"run-length: a run without its byte", BlobDeltaType::XorRle, ten, FromHex("83")},
        {"run-length: past the size limit", BlobDeltaType::XorRle, ten, runsPastLimit},
        {"copy/insert: a copy past the base", BlobDeltaType::CopyInsert, ten, FromHex("06 03 0A 02")},
        {"copy/insert: an insert past the delta", BlobDeltaType::CopyInsert, ten, FromHex("02 0C 61")},
        {"copy/insert: a header past the delta", BlobDeltaType::CopyInsert, ten, FromHex("FF")},
        {"copy/insert: past the size limit", BlobDeltaType::CopyInsert, base1k, copiesPastLimit},
        {"copy-literal: nothing", BlobDeltaType::CopyLiteral, ten, {}},
        {"copy-literal: no end item", BlobDeltaType::CopyLiteral, ten,
         Written([](BitStreamWriter& w) { Copy(w, 0, 5); })},
        {"copy-literal: a copy past the base", BlobDeltaType::CopyLiteral, ten,
         Written([](BitStreamWriter& w) { Copy(w, 8, 4);
             // 8 + 4 = 12 runs two bytes past the ten of the base. The end item is there, so only
             // the range can make the delta fail.
             End(w); })},
        {"copy-literal: a copy from beyond the base", BlobDeltaType::CopyLiteral, ten,
         Written([](BitStreamWriter& w) { Copy(w, uint64_t{1} << 34, 4);
             // Cut to 32 bits, 2^34 would become 0, and a copy of 0+4 fits the base. The offset
             // has to be compared at its full width.
             End(w); })},
        {"copy-literal: a copy without a base", BlobDeltaType::CopyLiteral, {},
         Written([](BitStreamWriter& w) { Copy(w, 0, 4);
             // Without a base even offset 0 is out of range for a copy of four bytes.
             End(w); })},
        {"copy-literal: a literal run past the input", BlobDeltaType::CopyLiteral, ten,
         Written([](BitStreamWriter& w) { w.WriteBool(true);
             // The run claims 100 bytes and only two follow.
             w.WriteVarUInt(100);
             w.WriteBytes("ab", 2); })},
        {"copy-literal: a literal run of 2^34 bytes", BlobDeltaType::CopyLiteral, ten,
         Written([](BitStreamWriter& w) { w.WriteBool(true);
             // Cut to 32 bits this length would be 0, which reads as the end item, and the delta
             // would wrongly pass as an empty result.
             w.WriteVarUInt(uint64_t{1} << 34);
             End(w); })},
        {"copy-literal: a varuint of six groups", BlobDeltaType::CopyLiteral, ten,
         Concat({{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x00}})},
        {"copy-literal: past the size limit", BlobDeltaType::CopyLiteral, base1k, Written([](BitStreamWriter& w) {
             // Each copy is valid by itself; only the sum of 1025 * 1024 = 1,049,600 bytes goes
             // too far, so the decoder must watch the running total.
             for (int i = 0; i < 1025; ++i)
                 Copy(w, 0, 1024);
             End(w);
         })},
    };
    const unsigned checksBefore = blobtest::FailedChecks();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes out;
        EXPECT_FALSE(Decode(c.type, c.base, c.delta, out));
        // A failed decode may leave a part of its output behind, but that part must stay within
        // the limit as well.
        EXPECT_LE(out.size(), kMaxDecodedBlobBytes);
    }
    // Bad input from a peer is an ordinary failure, so none of the cases may count as a failed
    // check.
    EXPECT_EQ(blobtest::FailedChecks(), checksBefore);
}

TEST(BlobDelta, EveryTypeRoundTripsSeededEdits)
{
    // With a fixed seed the trial number in a failure message is enough to find the same input
    // again.
    std::mt19937 random(20240611);
    for (int trial = 0; trial < 60; ++trial)
    {
        // From 0 to 2999 bytes; an empty base is possible, and the edits below allow for it.
        const size_t baseLength = random() % 3000;
        Bytes base = RandomBytes(random, baseLength);
        // Some bases are mostly runs of equal bytes, as zero-filled blob fields are.
        if (trial % 3 == 0)
            for (size_t i = 0; i < base.size(); ++i)
                base[i] = (i / 97) % 2 == 0 ? 0 : base[i];
        // Starts as the base and then takes 0 to 7 edits, so some trials encode bytes equal to
        // their base.
        Bytes newBytes = base;
        const int edits = static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e)
        {
            // An empty vector is given position 0, as a remainder by zero is undefined. Edits can
            // empty the vector during a trial.
            const size_t at = newBytes.empty() ? 0 : random() % newBytes.size();
            const size_t length = random() % 40;
            switch (random() % 4)
            {
            case 0: // overwrite
                // The end is clamped, since position and length together can run past the last
                // byte.
                for (size_t i = at; i < std::min(newBytes.size(), at + length); ++i)
                    newBytes[i] = static_cast<uint8_t>(random());
                break;
            case 1: // insert
                newBytes.insert(newBytes.begin() + ptrdiff_t(at), length, static_cast<uint8_t>(random()));
                break;
            case 2: // erase
                // Clamped too: an end iterator beyond the vector would be undefined behaviour.
                newBytes.erase(newBytes.begin() + ptrdiff_t(at),
                               newBytes.begin() + ptrdiff_t(std::min(newBytes.size(), at + length)));
                break;
            default: // move a piece of the base elsewhere
                if (!base.empty())
                {
                    // At most 39 * 8 = 312 bytes, cut at the end of the base. The piece comes from
                    // the unedited base, so copy-based types can find it at an offset that differs
                    // from its new place.
                    const size_t from = random() % base.size();
                    const size_t to = std::min(base.size(), from + length * 8);
                    newBytes.insert(newBytes.begin() + ptrdiff_t(at), base.begin() + ptrdiff_t(from),
                                    base.begin() + ptrdiff_t(to));
                }
                break;
            }
        }
        for (const BlobDeltaType type : kWorkingTypes)
        {
            SCOPED_TRACE(testing::Message() << "trial " << trial << ", type " << int(type));
            const Bytes delta = Encode(type, base, newBytes);
            Bytes decoded;
            // ASSERT rather than EXPECT: the test stops at the first broken round trip instead of
            // repeating it for the remaining trials.
            ASSERT_TRUE(Decode(type, base, delta, decoded));
            ASSERT_EQ(decoded, newBytes);
        }
    }
}

TEST(BlobDelta, EqualBytesRoundTripAndCompress)
{
    // Long runs under one hash, which the match search must not walk in full.
    const Bytes zeros(64 * 1024, 0);
    // Each fifth byte is 1, so the zeros come in groups of four, the shortest length worth a copy.
    // That gives a great many short matches, where the all-zero bytes give long ones.
    Bytes pattern(64 * 1024, 0);
    for (size_t i = 4; i < pattern.size(); i += 5)
        pattern[i] = 1;
    for (const BlobDeltaType type : kWorkingTypes)
    {
        SCOPED_TRACE(int(type));
        for (const Bytes* newBytes : std::initializer_list<const Bytes*>{&zeros, &pattern})
        {
            const Bytes delta = Encode(type, zeros, *newBytes);
            Bytes decoded;
            ASSERT_TRUE(Decode(type, zeros, delta, decoded));
            EXPECT_EQ(decoded, *newBytes);
        }
    }
    // Copies hold at most 1024 bytes, so 64 KiB take at least 64 of them. The bound leaves less
    // than four bytes for each, which a search that settled for short matches would exceed.
    EXPECT_LT(Encode(BlobDeltaType::CopyLiteral, zeros, zeros).size(), 64 * 4u);
}
