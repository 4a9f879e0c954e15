#include "zarn_net/util/delta_encoding.h"

#include "zarn_sys/memory_stream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace zarn
{

namespace
{

constexpr size_t kMinCopy = 4;
constexpr size_t kMaxCopy = 1024;
// Positions of one 4-byte hash that a match search looks at. A base of equal bytes puts every position under
// one hash; without a bound each new byte would be compared against all of them.
constexpr uint32_t kMaxMatchCandidates = 32;

// Each byte counts as signed, as the form has always hashed it.
uint32_t QuadHash(const uint8_t* bytes)
{
    uint32_t hash = 0;
    for (int i = 0; i < 4; ++i)
        hash = hash * 31 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(bytes[i])));
    return hash;
}

struct CopyMatch
{
    size_t basePosition = 0;
    size_t length = 0;
};

// The base positions of each 4-byte hash, lowest first: chains through buckets of a power-of-two table, each
// entry keeping its full hash so that bucket neighbours of another hash are passed over.
class CopyLiteralIndex
{
public:
    CopyLiteralIndex(const uint8_t* base, size_t baseLength) : mBase(base), mBaseLength(baseLength)
    {
        if (base == nullptr || baseLength < 4)
            return;
        const size_t positions = baseLength - 3;
        mBucketBits = static_cast<int>(std::bit_width(positions));
        mHeads.assign(size_t{1} << mBucketBits, 0);
        mNext.resize(positions);
        mHashes.resize(positions);
        // Filled from the end, so that each chain runs from the lowest position up.
        for (size_t i = positions; i-- > 0;)
        {
            const uint32_t hash = QuadHash(base + i);
            const size_t bucket = Bucket(hash);
            mHashes[i] = hash;
            mNext[i] = mHeads[bucket];
            mHeads[bucket] = static_cast<uint32_t>(i + 1);
        }
    }

    // The longest run of base bytes equal to the new bytes at position, at most kMaxCopy long; among equally
    // long runs the lowest base position. Shorter than 4 when only a hash collision was found.
    CopyMatch FindLongestMatch(const uint8_t* newBytes, size_t newLength, size_t position) const
    {
        CopyMatch best;
        if (mHeads.empty())
            return best;
        const size_t limit = std::min(kMaxCopy, newLength - position);
        if (limit < kMinCopy)
            return best;
        const uint8_t* wanted = newBytes + position;
        const uint32_t hash = QuadHash(wanted);
        uint32_t visited = 0;
        for (uint32_t entry = mHeads[Bucket(hash)]; entry != 0 && visited < kMaxMatchCandidates;
             entry = mNext[entry - 1], ++visited)
        {
            const size_t p = entry - 1;
            if (mHashes[p] != hash)
                continue;
            // Later positions have even less base left.
            if (mBaseLength - p < best.length)
                break;
            const size_t reach = std::min(limit, mBaseLength - p);
            size_t count = 0;
            while (count < reach && wanted[count] == mBase[p + count])
                ++count;
            if (count > best.length)
            {
                best = {p, count};
                if (count == limit)
                    break;
            }
        }
        return best;
    }

private:
    size_t Bucket(uint32_t hash) const
    {
        return mBucketBits == 0 ? 0 : static_cast<size_t>((hash * 0x9E3779B1u) >> (32 - mBucketBits));
    }

    const uint8_t* mBase;
    size_t mBaseLength;
    int mBucketBits = 0;
    // Position + 1 of the first entry of each bucket and of the next entry of each position; 0 ends a chain.
    std::vector<uint32_t> mHeads;
    std::vector<uint32_t> mNext;
    std::vector<uint32_t> mHashes;
};

void WriteLiteralRun(BitStreamWriter& writer, const uint8_t* newBytes, size_t start, size_t count)
{
    writer.WriteBool(true);
    writer.WriteVarUInt(count);
    writer.WriteBytes(newBytes + start, count);
}

void WriteCopyLiteralEnd(BitStreamWriter& writer)
{
    writer.WriteBool(true);
    writer.WriteVarUInt(0);
}

// The items of a CopyLiteral delta read straight from its bytes, most significant bit first as the bit stream
// writer put them. The form is one flag bit before each item and otherwise only 8-bit fields, so a field is
// two byte loads; the general bit reader takes several times as long a field, and every received version of
// every blob is decoded.
class CopyLiteralItemReader
{
public:
    CopyLiteralItemReader(const uint8_t* bytes, size_t length) : mBytes(bytes), mEndBit(bytes == nullptr ? 0 : length * 8)
    {
    }

    bool ReadFlag(bool& out)
    {
        if (mBit >= mEndBit)
            return false;
        out = ((mBytes[mBit >> 3] >> (7 - (mBit & 7))) & 1) != 0;
        ++mBit;
        return true;
    }

    // At most five groups of seven bits, lowest first, as the bit stream reader takes them.
    bool ReadVarUInt(uint64_t& out)
    {
        out = 0;
        for (int group = 0; group < 5; ++group)
        {
            if (mEndBit - mBit < 8)
                return false;
            const uint8_t field = ReadField();
            out |= uint64_t{field & 0x7Fu} << (7 * group);
            if ((field & 0x80) == 0)
                return true;
        }
        return false;
    }

    bool ReadBytes(uint8_t* out, size_t count)
    {
        if ((mEndBit - mBit) / 8 < count)
            return false;
        const uint8_t* from = mBytes + (mBit >> 3);
        const unsigned shift = mBit & 7;
        if (shift == 0)
            std::memcpy(out, from, count);
        else
            for (size_t i = 0; i < count; ++i)
                out[i] = static_cast<uint8_t>((from[i] << shift) | (from[i + 1] >> (8 - shift)));
        mBit += count * 8;
        return true;
    }

    size_t BytesLeft() const { return (mEndBit - mBit) / 8; }

private:
    // Eight bits are known to be left: a field that does not start on a byte ends in the next one.
    uint8_t ReadField()
    {
        const uint8_t* at = mBytes + (mBit >> 3);
        const unsigned shift = mBit & 7;
        mBit += 8;
        if (shift == 0)
            return at[0];
        return static_cast<uint8_t>((at[0] << shift) | (at[1] >> (8 - shift)));
    }

    const uint8_t* mBytes;
    size_t mEndBit;
    size_t mBit = 0;
};

bool DecodeCopyLiteral(const uint8_t* base, size_t baseLength, const uint8_t* delta, size_t deltaLength,
                       Stream& output)
{
    CopyLiteralItemReader reader(delta, deltaLength);
    uint8_t literal[256];
    size_t produced = 0;
    for (;;)
    {
        bool isLiteral = false;
        uint64_t first = 0;
        if (!reader.ReadFlag(isLiteral) || !reader.ReadVarUInt(first))
            return false;
        if (isLiteral)
        {
            if (first == 0)
                return true;
            if (first > kMaxDecodedBlobBytes - produced || first > reader.BytesLeft())
                return false;
            for (size_t done = 0; done < first;)
            {
                const size_t n = std::min<size_t>(sizeof(literal), first - done);
                if (!reader.ReadBytes(literal, n) || output.Write(literal, n) != n)
                    return false;
                done += n;
            }
            produced += first;
            continue;
        }
        uint64_t length = 0;
        if (!reader.ReadVarUInt(length))
            return false;
        if (first > baseLength || length > baseLength - first || length > kMaxDecodedBlobBytes - produced)
            return false;
        if (length != 0 && output.Write(base + first, length) != length)
            return false;
        produced += length;
    }
}

} // namespace

void EncodeCopyLiteral(const uint8_t* base, size_t baseLength, const uint8_t* newBytes, size_t newLength,
                       BitStreamWriter& writer)
{
    if (newBytes == nullptr || newLength == 0)
    {
        WriteCopyLiteralEnd(writer);
        return;
    }
    const CopyLiteralIndex index(base, baseLength);
    size_t position = 0;
    size_t literalStart = 0;
    size_t literalCount = 0;
    while (position < newLength)
    {
        const CopyMatch match = index.FindLongestMatch(newBytes, newLength, position);
        if (match.length >= kMinCopy)
        {
            if (literalCount != 0)
                WriteLiteralRun(writer, newBytes, literalStart, literalCount);
            literalCount = 0;
            writer.WriteBool(false);
            writer.WriteVarUInt(match.basePosition);
            writer.WriteVarUInt(match.length);
            position += match.length;
            continue;
        }
        // A collision's few equal bytes go out as literals all the same, and are not searched again.
        const size_t n = match.length != 0 ? match.length : 1;
        if (literalCount == 0)
            literalStart = position;
        literalCount += n;
        position += n;
    }
    if (literalCount != 0)
        WriteLiteralRun(writer, newBytes, literalStart, literalCount);
    WriteCopyLiteralEnd(writer);
}

void XorCompress(const uint8_t* base, size_t baseLength, const uint8_t* newBytes, size_t newLength, Stream& output,
                 BlobCompressFunction compress)
{
    if (newLength == 0)
        return;
    std::vector<uint8_t> mixed(newBytes, newBytes + newLength);
    const size_t shared = std::min(newLength, baseLength);
    for (size_t i = 0; i < shared; ++i)
        mixed[i] ^= base[i];
    compress(mixed.data(), mixed.size(), output);
}

bool XorDecompress(const uint8_t* base, size_t baseLength, const uint8_t* delta, size_t deltaLength, Stream& output,
                   BlobDecompressFunction decompress)
{
    MemoryStream decoded;
    decoded.Reserve(std::min<uint64_t>(uint64_t{deltaLength} * 4, kMaxDecodedBlobBytes));
    if (!decompress(delta, deltaLength, decoded))
        return false;
    const size_t length = static_cast<size_t>(decoded.GetLength());
    uint8_t* bytes = decoded.GetData();
    const size_t shared = std::min(length, baseLength);
    for (size_t i = 0; i < shared; ++i)
        bytes[i] ^= base[i];
    return length == 0 || output.Write(bytes, length) == length;
}

void EncodeBlobDelta(BlobDeltaType type, const uint8_t* base, size_t baseLength, const uint8_t* newBytes,
                     size_t newLength, Stream& output)
{
    switch (type)
    {
    case BlobDeltaType::Raw:
        if (newLength != 0)
            output.Write(newBytes, newLength);
        return;
    case BlobDeltaType::Reserved:
        XorCompress(base, baseLength, newBytes, newLength, output, ReservedCompress);
        return;
    case BlobDeltaType::XorRle:
        XorCompress(base, baseLength, newBytes, newLength, output, RleCompress);
        return;
    case BlobDeltaType::CopyLiteral:
    {
        BitStreamWriter writer(output);
        EncodeCopyLiteral(base, baseLength, newBytes, newLength, writer);
        writer.FlushIfWritable();
        return;
    }
    case BlobDeltaType::CopyInsert:
    {
        const std::vector<uint8_t> delta = DeltaEncode(newBytes, newLength, base, baseLength);
        output.Write(delta.data(), delta.size());
        return;
    }
    }
}

bool DecodeBlobDelta(BlobDeltaType type, const uint8_t* base, size_t baseLength, const uint8_t* delta,
                     size_t deltaLength, Stream& output)
{
    switch (type)
    {
    case BlobDeltaType::Raw:
        if (deltaLength > kMaxDecodedBlobBytes)
            return false;
        return deltaLength == 0 || output.Write(delta, deltaLength) == deltaLength;
    case BlobDeltaType::Reserved:
        // Only a faulty or foreign peer sends this: refused as malformed, not reported as our own fault.
        return false;
    case BlobDeltaType::XorRle:
        return XorDecompress(base, baseLength, delta, deltaLength, output, RleDecompress);
    case BlobDeltaType::CopyLiteral:
        return DecodeCopyLiteral(base, baseLength, delta, deltaLength, output);
    case BlobDeltaType::CopyInsert:
    {
        std::vector<uint8_t> decoded;
        if (!DeltaDecode(delta, deltaLength, base, baseLength, decoded))
            return false;
        return decoded.empty() || output.Write(decoded.data(), decoded.size()) == decoded.size();
    }
    }
    return false;
}

} // namespace zarn
