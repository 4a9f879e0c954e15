/*
 * Shrinks arrays of 16-byte texture blocks by leaving out those equal to a fixed blank block of
 * their format, and rebuilds them. Packed data holds the block count and run count as
 * little-endian 32-bit values, then one byte per run, then the literal blocks back to back. The
 * blank block is not stored, so PackBlocks and UnpackBlocks must be given the same format.
 * Changing a blank pattern would alter what existing packed data unpacks to.
 */
#include "renderlib/block_packing.h"

#include "util/logger.h"

#include <cstring>
#include <new>
#include <vector>

namespace
{

constexpr uint32_t kBlockBytes = 16;
constexpr uint32_t kHeaderBytes = 8;
// The top bit marks a run of literal blocks and the low seven bits give its length: 0x83 is three
// literal blocks, 0x03 three blank ones.
constexpr uint32_t kLiteralRun = 0x80;
constexpr uint32_t kMaxRun = 127;

// Null means the format is not supported, and both public functions then refuse it.
const uint8_t* BlankBlock(TextureFormat format)
{
    static const uint8_t kBc3[kBlockBytes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xaa, 0xaa, 0xaa, 0xaa};
    static const uint8_t kBc7[kBlockBytes] = {0x40, 0x40, 0x00, 0x10, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    static const uint8_t kAstc[kBlockBytes] = {0xfc, 0xfd, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0};
    switch (format)
    {
    case TextureFormat::BC3:
        return kBc3;
    case TextureFormat::BC7:
        return kBc7;
    case TextureFormat::ASTC4x4:
        return kAstc;
    default:
        return nullptr;
    }
}

void Write32(uint8_t* target, uint32_t value)
{
    target[0] = static_cast<uint8_t>(value);
    target[1] = static_cast<uint8_t>(value >> 8);
    target[2] = static_cast<uint8_t>(value >> 16);
    target[3] = static_cast<uint8_t>(value >> 24);
}

uint32_t Read32(const uint8_t* source)
{
    return uint32_t(source[0]) | uint32_t(source[1]) << 8 | uint32_t(source[2]) << 16 | uint32_t(source[3]) << 24;
}

bool AllocateBuffer(BlockBuffer& out, uint64_t size)
{
    // An empty result still gets one byte, so a null pointer can only mean that the allocation
    // failed.
    out.data.reset(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
    out.size = out.data != nullptr ? static_cast<uint32_t>(size) : 0;
    return out.data != nullptr;
}

} // namespace

bool PackBlocks(TextureFormat format, const uint8_t* data, uint32_t byteCount, BlockBuffer& out)
{
    const uint8_t* blank = BlankBlock(format);
    if (blank == nullptr || (data == nullptr && byteCount > 0))
        return false;
    // Counts whole blocks only: 40 bytes give 2.
    const uint32_t count = byteCount / kBlockBytes;

    std::vector<uint8_t> runs;
    uint32_t literals = 0;
    int current = -1; // no class yet; 0 blank, 1 literal
    uint32_t runlength = 0;
    for (uint32_t block = 0; block < count; ++block)
    {
        const int kind = std::memcmp(data + uint64_t(block) * kBlockBytes, blank, kBlockBytes) == 0 ? 0 : 1;
        literals += static_cast<uint32_t>(kind);
        // A run ends when the class changes or at 127, the most seven bits hold; 130 blank blocks
        // become runs of 127 and 3.
        if (kind == current && runlength < kMaxRun)
        {
            ++runlength;
            continue;
        }
        if (runlength > 0)
            runs.push_back(static_cast<uint8_t>(runlength | (current == 1 ? kLiteralRun : 0)));
        current = kind;
        runlength = 1;
    }
    // The loop stores a run when the next one starts, so the last is still open here.
    if (count > 0 && ZARN_ASSERT(runlength > 0))
        runs.push_back(static_cast<uint8_t>(runlength | (current == 1 ? kLiteralRun : 0)));

    // Three blank and two literal blocks make the runs 0x03 and 0x82 and take 8 + 2 + 32 = 42
    // bytes.
    if (!AllocateBuffer(out, kHeaderBytes + runs.size() + uint64_t(literals) * kBlockBytes))
        return false;
    Write32(out.data.get(), count);
    Write32(out.data.get() + 4, static_cast<uint32_t>(runs.size()));
    if (!runs.empty())
        std::memcpy(out.data.get() + kHeaderBytes, runs.data(), runs.size());
    uint8_t* literal = out.data.get() + kHeaderBytes + runs.size();
    const uint8_t* source = data;
    for (uint8_t run : runs)
    {
        const uint64_t bytes = uint64_t(run & kMaxRun) * kBlockBytes;
        if ((run & kLiteralRun) != 0)
        {
            std::memcpy(literal, source, bytes);
            literal += bytes;
        }
        // source moves past blank runs too, while literal moves only when blocks are copied.
        source += bytes;
    }
    return true;
}

bool UnpackBlocks(TextureFormat format, const uint8_t* packed, uint32_t packedSize, BlockBuffer& out)
{
    const uint8_t* blank = BlankBlock(format);
    if (blank == nullptr || packed == nullptr || packedSize < kHeaderBytes)
        return false;
    const uint32_t count = Read32(packed);
    const uint32_t runCount = Read32(packed + 4);
    // packedSize is at least the header size here, so the subtraction cannot wrap; the one below
    // relies on this check in turn.
    if (runCount > packedSize - kHeaderBytes)
        return false;
    const uint8_t* runs = packed + kHeaderBytes;

    // The runs are checked before anything is allocated or written: together they must make exactly the
    // stated blocks, and their literal blocks must be in the packed bytes.
    uint64_t blocks = 0;
    uint64_t literals = 0;
    for (uint32_t i = 0; i < runCount; ++i)
    {
        const uint32_t length = runs[i] & kMaxRun;
        // PackBlocks never writes an empty run.
        if (length == 0)
            return false;
        blocks += length;
        if ((runs[i] & kLiteralRun) != 0)
            literals += length;
    }
    const uint64_t decompressedSize = uint64_t(count) * kBlockBytes;
    // The size must also fit the 32-bit size of the buffer. Spare bytes after the literal blocks
    // are accepted.
    if (!ZARN_ASSERT_TEXT(blocks * kBlockBytes == decompressedSize, "outworkptr - outdata == decompressedSize") ||
        decompressedSize > UINT32_MAX || literals * kBlockBytes > packedSize - kHeaderBytes - runCount)
        return false;

    if (!AllocateBuffer(out, decompressedSize))
        return false;
    uint8_t* target = out.data.get();
    const uint8_t* literal = runs + runCount;
    // Copies without bounds checks, relying on the totals proved above; a change to how runs are
    // read must be made in both loops.
    for (uint32_t i = 0; i < runCount; ++i)
    {
        const uint32_t length = runs[i] & kMaxRun;
        if ((runs[i] & kLiteralRun) != 0)
        {
            std::memcpy(target, literal, uint64_t(length) * kBlockBytes);
            literal += uint64_t(length) * kBlockBytes;
            target += uint64_t(length) * kBlockBytes;
        }
        else
        {
            for (uint32_t block = 0; block < length; ++block, target += kBlockBytes)
                std::memcpy(target, blank, kBlockBytes);
        }
    }
    return true;
}
