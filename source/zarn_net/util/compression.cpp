/*
 * Packs byte buffers for the blob deltas and unpacks them again, either as run-length chunks or as
 * copies from a base plus inserted bytes. DeltaEncode first takes off a long common prefix and
 * suffix, then ScanMiddle looks up windows of the remaining new bytes in a WindowIndex built over
 * the remaining base. Ops and inserted bytes grow in two separate buffers and are joined only at
 * the end, behind the length of the ops. DeltaDecode therefore reads with two cursors, one in the
 * ops and one in the inserted bytes. The decoders check every length before they use it, while the
 * encoders rely on the caller's pointers and counts.
 */
#include "zarn_net/util/compression.h"

#include "zarn_net/common/net_assert.h"
#include "zarn_sys/binary_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace zarn
{

namespace
{

// The header's top bit marks a run, which leaves seven bits for the length.
constexpr size_t kMaxRleChunk = 127;
// A run costs two bytes, and resuming the literal after it costs one more header. Three equal
// bytes would gain nothing that way; four save at least one byte.
constexpr size_t kMinRleRun = 4;

// Writes nothing when from equals to, so RleCompress can call it even between two adjacent runs.
// 300 bytes become chunks of 127, 127 and 46.
void WriteRleLiteral(BinaryWriter& writer, const uint8_t* bytes, size_t from, size_t to)
{
    while (from < to)
    {
        const size_t n = std::min(kMaxRleChunk, to - from);
        writer.WriteByte(static_cast<uint8_t>(n));
        writer.WriteBytes(bytes + from, n);
        from += n;
    }
}

// A run of 200 becomes 0xFF and the value, then 0xC9 and the value: 127 bytes and the remaining
// 73.
void WriteRleRun(BinaryWriter& writer, size_t length, uint8_t value)
{
    while (length > 0)
    {
        const size_t n = std::min(kMaxRleChunk, length);
        writer.WriteByte(static_cast<uint8_t>(0x80 | n));
        writer.WriteByte(value);
        length -= n;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Copy/insert delta

// Only the encoder hashes with these, so the values are this program's own choice; the first rows and the
// last are kept as they have always been, the rest come from a fixed mixing sequence.
constexpr std::array<uint64_t, 256> MakeWindowByteHashes()
{
    std::array<uint64_t, 256> table{};
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (uint64_t& value : table)
    {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        value = z ^ (z >> 31);
    }
    // These assignments must follow the loop, which fills every entry.
    table[0] = 0xB088D3A9E840F559ull;
    table[1] = 0x5652C7F739ED20D6ull;
    table[2] = 0x45B28969898972ABull;
    table[3] = 0x6B0A89D5B68EC777ull;
    table[255] = 0x63C7A906C1DD187Bull;
    return table;
}
constexpr std::array<uint64_t, 256> kWindowByteHashes = MakeWindowByteHashes();

// Tied to the factor 16 in the hash: 16 steps of four bits fill exactly the 64 bits. With another
// window size and the same factor, a rolled hash would no longer depend on exactly the bytes of
// its window.
constexpr size_t kWindow = 16;
// A common prefix or suffix is copied as a whole only when it is longer than one window.
constexpr size_t kMinAffix = 16;

// Each multiplication by 16 pushes the oldest byte's share four bits further up, so after 16 bytes it is gone.
uint64_t WindowHash(const uint8_t* bytes)
{
    uint64_t hash = 0;
    for (size_t i = 0; i < kWindow; ++i)
        hash = hash * 16 + kWindowByteHashes[bytes[i]];
    return hash;
}

// Gives the same value as WindowHash one byte further on. The outgoing byte need not be passed,
// because its share is shifted out of the 64 bits.
uint64_t RollWindowHash(uint64_t hash, uint8_t incoming)
{
    return hash * 16 + kWindowByteHashes[incoming];
}

bool EqualWords(const uint8_t* a, const uint8_t* b)
{
    // Copying into locals allows a and b to have any alignment.
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    return x == y;
}

size_t CommonPrefix(const uint8_t* a, const uint8_t* b, size_t limit)
{
    size_t n = 0;
    while (n + 8 <= limit && EqualWords(a + n, b + n))
        n += 8;
    // Finishes byte by byte, both for the last bytes before the limit and to find the exact
    // mismatch inside a word that differed.
    while (n < limit && a[n] == b[n])
        ++n;
    return n;
}

// a and b point one past the last byte of each buffer.
size_t CommonSuffix(const uint8_t* aEnd, const uint8_t* bEnd, size_t limit)
{
    size_t n = 0;
    while (n + 8 <= limit && EqualWords(aEnd - n - 8, bEnd - n - 8))
        n += 8;
    while (n < limit && aEnd[-1 - static_cast<ptrdiff_t>(n)] == bEnd[-1 - static_cast<ptrdiff_t>(n)])
        ++n;
    return n;
}

// Seven bits per byte, lowest group first. 300 gives 0x59 (44 shifted up, with the continuation
// flag) and then 0x04.
void PutDeltaVarint(std::vector<uint8_t>& out, uint64_t value)
{
    while (value >= 0x80)
    {
        out.push_back(static_cast<uint8_t>(((value & 0x7F) << 1) | 1));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value << 1));
}

// The length's lowest bit rides in the op byte, the rest in a varint that only lengths of 2 and more carry.
void PutDeltaOp(std::vector<uint8_t>& ops, bool copy, size_t length)
{
    // Bit 0 marks a copy, bit 1 says a varint follows, and bit 2 is the length's lowest bit. A
    // copy of 37 bytes gives 0x07, then the varint of 18, which is 0x24.
    ops.push_back(static_cast<uint8_t>((copy ? 1 : 0) | ((length & 1) << 2) | (length >= 2 ? 2 : 0)));
    if (length >= 2)
        PutDeltaVarint(ops, length >> 1);
}

// Empty inserts are dropped here, so callers need not test for them.
void PutDeltaInsert(std::vector<uint8_t>& ops, size_t length)
{
    if (length != 0)
        PutDeltaOp(ops, false, length);
}

void PutDeltaCopy(std::vector<uint8_t>& ops, size_t length, size_t offset)
{
    PutDeltaOp(ops, true, length);
    PutDeltaVarint(ops, offset);
}

// A varint of at most 32 bits that ends before end; pos moves past it only on success.
bool ReadDeltaVarint(const uint8_t* bytes, size_t end, size_t& pos, uint32_t& out)
{
    uint32_t value = 0;
    for (size_t group = 0, at = pos; at < end; ++group, ++at)
    {
        const uint32_t bits = bytes[at] >> 1;
        // The fifth group has room for four bits of a 32-bit value, and no group may follow it.
        if (group == 4 && (bits > 0x0F || (bytes[at] & 1) != 0))
            return false;
        value |= bits << (7 * group);
        if ((bytes[at] & 1) == 0)
        {
            out = value;
            pos = at + 1;
            return true;
        }
    }
    // The input ended while a continuation flag was still set.
    return false;
}

struct DeltaBuffers
{
    std::vector<uint8_t> ops;
    std::vector<uint8_t> literals;
};

// Entries hold base positions of every second 16-byte window of the base middle; 0 is empty, which is safe
// because the middle's first window is never entered.
class WindowIndex
{
public:
    WindowIndex(const uint8_t* base, size_t from, size_t end)
    {
        const size_t middle = end - from;
        // The table has more slots than middle + 10, while only every second window is entered, so
        // it stays at most about half full. For a middle of 1000 bytes that is 10 bits, or 1024
        // slots. The added 10 also keeps mBits at 4 or more, so the shift in Slot stays below 64.
        mBits = static_cast<int>(std::bit_width(middle + 10));
        mSlots.assign(size_t{1} << mBits, 0);
        if (middle < kWindow)
            return;
        size_t start = from + 2;
        if (start + kWindow > end)
            return;
        uint64_t hash = WindowHash(base + start);
        for (;;)
        {
            // When two windows share a slot, the later one replaces the earlier.
            mSlots[Slot(hash)] = static_cast<uint32_t>(start);
            if (start + 2 + kWindow > end)
                break;
            // Rolls two bytes on to match the step of two. The check above guarantees that both
            // bytes read here lie before end.
            hash = RollWindowHash(RollWindowHash(hash, base[start + kWindow]), base[start + kWindow + 1]);
            start += 2;
        }
    }

    // The result is only a candidate, since different windows can share a slot; the caller must
    // compare the bytes.
    uint32_t Find(uint64_t hash) const { return mSlots[Slot(hash)]; }

private:
    // The top bits are used because all 16 bytes reach them. The lowest four bits depend on the
    // last byte alone.
    size_t Slot(uint64_t hash) const { return static_cast<size_t>(hash >> (64 - mBits)); }

    int mBits = 0;
    std::vector<uint32_t> mSlots;
};

// The scan between the used prefix and suffix: windows of the new bytes found in the base become copies, the
// bytes between them inserts.
void ScanMiddle(DeltaBuffers& out, const uint8_t* newBytes, size_t cursor, size_t newEnd, const uint8_t* base,
                size_t baseFrom, size_t baseEnd)
{
    const WindowIndex index(base, baseFrom, baseEnd);
    // Counts bytes already in out.literals that no insert op covers yet. They are always the last
    // ones there, which is what lets a match take some back.
    size_t pending = 0;
    uint64_t hash = cursor + kWindow <= newEnd ? WindowHash(newBytes + cursor) : 0;
    while (cursor + kWindow <= newEnd)
    {
        const size_t p = index.Find(hash);
        if (p != 0 && std::memcmp(newBytes + cursor, base + p, kWindow) == 0)
        {
            size_t length = kWindow;
            while (cursor + length + 8 <= newEnd && p + length + 8 <= baseEnd &&
                   EqualWords(newBytes + cursor + length, base + p + length))
                length += 8;
            while (cursor + length < newEnd && p + length < baseEnd && newBytes[cursor + length] == base[p + length])
                ++length;
            // Only every second base window is indexed, so a match may be noticed after its true
            // start. The copy grows backwards over pending bytes, never into an earlier copy. With
            // 5 pending and 3 matching, 2 stay as an insert and the copy starts 3 bytes sooner.
            size_t back = 0;
            while (back < pending && back < p && newBytes[cursor - back - 1] == base[p - back - 1])
                ++back;
            pending -= back;
            out.literals.resize(out.literals.size() - back);
            PutDeltaInsert(out.ops, pending);
            PutDeltaCopy(out.ops, length + back, p - back);
            cursor += length;
            pending = 0;
            // The cursor jumped over the whole copy, so the hash is computed afresh instead of
            // rolled.
            if (cursor + kWindow <= newEnd)
                hash = WindowHash(newBytes + cursor);
            continue;
        }
        out.literals.push_back(newBytes[cursor]);
        ++pending;
        // Strictly less, because the roll reads the byte just after the window. At equality no
        // window is left and the loop ends.
        if (cursor + kWindow < newEnd)
            hash = RollWindowHash(hash, newBytes[cursor + kWindow]);
        ++cursor;
    }
    // The tail is shorter than a window and joins the pending bytes in one insert.
    out.literals.insert(out.literals.end(), newBytes + cursor, newBytes + newEnd);
    PutDeltaInsert(out.ops, pending + (newEnd - cursor));
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Run-length codec

void RleCompress(const uint8_t* bytes, size_t count, Stream& output)
{
    if (count == 0)
        return;
    BinaryWriter writer(output);
    size_t literalStart = 0;
    size_t runStart = 0;
    uint8_t runByte = bytes[0];
    // A run is judged only when a different byte ends it. A short one leaves literalStart alone
    // and so stays in the literal. "abcccccd" gives 0x02 a b, 0x85 c, 0x01 d.
    for (size_t i = 1; i < count; ++i)
    {
        if (bytes[i] == runByte)
            continue;
        const size_t runLength = i - runStart;
        if (runLength >= kMinRleRun)
        {
            WriteRleLiteral(writer, bytes, literalStart, runStart);
            WriteRleRun(writer, runLength, runByte);
            literalStart = i;
        }
        runStart = i;
        runByte = bytes[i];
    }
    // The last run has no following byte to end it in the loop, so it is handled here. Setting
    // literalStart to count then makes the final literal empty.
    if (count - runStart >= kMinRleRun)
    {
        WriteRleLiteral(writer, bytes, literalStart, runStart);
        WriteRleRun(writer, count - runStart, runByte);
        literalStart = count;
    }
    WriteRleLiteral(writer, bytes, literalStart, count);
}

bool RleDecompress(const uint8_t* bytes, size_t count, Stream& output)
{
    uint8_t run[kMaxRleChunk];
    size_t produced = 0;
    size_t pos = 0;
    while (pos < count)
    {
        const uint8_t header = bytes[pos++];
        const size_t n = header & 0x7F;
        // Checked before anything is written, so produced never exceeds the limit and the
        // subtraction cannot wrap.
        if (n > kMaxDecodedBlobBytes - produced)
            return false;
        if ((header & 0x80) != 0)
        {
            if (pos >= count)
                return false;
            std::memset(run, bytes[pos++], n);
            if (output.Write(run, n) != n)
                return false;
        }
        else
        {
            if (n > count - pos)
                return false;
            if (output.Write(bytes + pos, n) != n)
                return false;
            pos += n;
        }
        produced += n;
    }
    return true;
}

void ReservedCompress(const uint8_t* /*bytes*/, size_t /*count*/, Stream& /*output*/)
{
    (void)ZARN_NET_ASSERT(false);
}

// ---------------------------------------------------------------------------------------------------------
// Copy/insert codec

std::vector<uint8_t> DeltaEncode(const uint8_t* newBytes, size_t newLength, const uint8_t* base, size_t baseLength)
{
    const size_t shorter = std::min(newLength, baseLength);
    const size_t prefix = shorter == 0 ? 0 : CommonPrefix(newBytes, base, shorter);
    size_t suffix = shorter == 0 ? 0 : CommonSuffix(newBytes + newLength, base + baseLength, shorter);
    // The two copies must not overlap in the new bytes. With 40 equal bytes against 30, prefix and
    // suffix are both 30, and the suffix is cut to 10. Overlap within the base does no harm, since
    // both only read it.
    if (prefix + suffix > newLength)
        suffix = newLength - prefix;
    const size_t usedPrefix = prefix > kMinAffix ? prefix : 0;
    const size_t usedSuffix = suffix > kMinAffix ? suffix : 0;
    const size_t newEnd = newLength - usedSuffix;

    DeltaBuffers buffers;
    if (usedPrefix != 0)
        PutDeltaCopy(buffers.ops, usedPrefix, 0);
    if (usedPrefix + usedSuffix >= baseLength || newEnd - usedPrefix < kWindow)
    {
        // Nothing of the base is left between its prefix and suffix to search, or no window of new bytes to
        // search for: the middle goes in whole.
        buffers.literals.assign(newBytes + usedPrefix, newBytes + newEnd);
        PutDeltaInsert(buffers.ops, newEnd - usedPrefix);
    }
    else
    {
        ScanMiddle(buffers, newBytes, usedPrefix, newEnd, base, usedPrefix, baseLength - usedSuffix);
    }
    // Comes last because the decoder appends output in op order.
    if (usedSuffix != 0)
        PutDeltaCopy(buffers.ops, usedSuffix, baseLength - usedSuffix);

    std::vector<uint8_t> delta;
    delta.reserve(buffers.ops.size() + buffers.literals.size() + 5);
    // The length in front tells the decoder where the ops stop and the inserted bytes begin.
    PutDeltaVarint(delta, buffers.ops.size());
    delta.insert(delta.end(), buffers.ops.begin(), buffers.ops.end());
    delta.insert(delta.end(), buffers.literals.begin(), buffers.literals.end());
    return delta;
}

bool DeltaDecode(const uint8_t* delta, size_t deltaLength, const uint8_t* base, size_t baseLength,
                 std::vector<uint8_t>& out)
{
    out.clear();
    size_t pos = 0;
    uint32_t opStreamLength = 0;
    if (!ReadDeltaVarint(delta, deltaLength, pos, opStreamLength) || opStreamLength > deltaLength - pos)
        return false;
    const size_t opEnd = pos + opStreamLength;
    // Inserted bytes are taken in order from here, so insert ops need no offset of their own.
    size_t literal = opEnd;
    while (pos < opEnd)
    {
        const uint8_t op = delta[pos++];
        uint64_t length = op >> 2;
        if ((op & 2) != 0)
        {
            uint32_t high = 0;
            // Bounded by opEnd rather than deltaLength, so an op cannot run on into the inserted
            // bytes.
            if (!ReadDeltaVarint(delta, opEnd, pos, high))
                return false;
            // Undoes PutDeltaOp: 0x07 leaves 1, the varint gives 18, and 1 | 36 is 37. Sixty-four
            // bits hold the shifted value without loss.
            length |= uint64_t{high} << 1;
        }
        if (length > kMaxDecodedBlobBytes - out.size())
            return false;
        if ((op & 1) != 0)
        {
            uint32_t offset = 0;
            // The offset is tested first, so baseLength - offset cannot wrap.
            if (!ReadDeltaVarint(delta, opEnd, pos, offset) || offset > baseLength || length > baseLength - offset)
                return false;
            if (length != 0)
                out.insert(out.end(), base + offset, base + offset + length);
        }
        else
        {
            if (length > deltaLength - literal)
                return false;
            out.insert(out.end(), delta + literal, delta + literal + length);
            literal += length;
        }
    }
    return true;
}

} // namespace zarn
