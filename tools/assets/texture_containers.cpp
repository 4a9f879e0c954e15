/*
 * Turns layout structs and plain arguments into the bytes of DDS, KTX, QTEX and PLAX files,
 * appending the fields to a ByteWriter in file order. BlockLayout and PixelLayout only fill in a
 * DdsLayout; DdsFile writes it, and QtexContainer can then wrap the result, as WriteTex does. Fill
 * sizes come from MipBytes, which ChainBytes sums with tight rows for DDS and KtxFile calls with
 * rows padded to 4 bytes. Fields are written as given, so the caller answers for a header that
 * matches its payload.
 */
#include "assets/texture_containers.h"

#include <algorithm>
#include <cstring>

namespace zarnassets
{

namespace
{

// Halves and rounds down but stops at 1: 5, 2, 1, 1. The mip must stay below 32, as a longer shift
// of a 32-bit value is undefined.
uint32_t Level(uint32_t size, uint32_t mip)
{
    return std::max(size >> mip, 1u);
}

// A partly covered block counts whole: 5 pixels in blocks of 4 at 16 bytes make a row of 32 bytes.
// The row is then rounded up to rowAlign, so 9 bytes become 12 at an alignment of 4. Widening to
// 64 bits before the multiplication keeps large sizes from overflowing.
uint64_t MipBytes(uint32_t width, uint32_t height, uint32_t depth, uint32_t blockDim, uint32_t blockSize,
                  uint32_t rowAlign)
{
    const uint64_t row = uint64_t((width + blockDim - 1) / blockDim) * blockSize;
    const uint64_t paddedRow = (row + rowAlign - 1) / rowAlign * rowAlign;
    return paddedRow * ((height + blockDim - 1) / blockDim) * depth;
}

std::string Adjusted(std::string bytes, int64_t adjust)
{
    // A cut longer than the string empties it instead of wrapping the unsigned length round.
    if (adjust < 0)
        bytes.resize(bytes.size() - std::min<size_t>(bytes.size(), size_t(-adjust)));
    else
        bytes += PatternBytes(uint64_t(adjust), 99);
    return bytes;
}

} // namespace

uint64_t ChainBytes(uint32_t width, uint32_t height, uint32_t depth, uint32_t mips, uint32_t blockDim,
                    uint32_t blockSize)
{
    // For 16 x 4 in 16-byte blocks of 4 x 4, five mips hold 4 + 2 + 1 + 1 + 1 blocks, 144 bytes.
    // No mips give 0.
    uint64_t total = 0;
    for (uint32_t mip = 0; mip < mips; ++mip)
        total += MipBytes(Level(width, mip), Level(height, mip), Level(depth, mip), blockDim, blockSize, 1);
    return total;
}

std::string PatternBytes(uint64_t count, uint32_t seed)
{
    std::string bytes(count, '\0');
    for (uint64_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>((i * 7 + seed) & 0xff);
    return bytes;
}

std::string DdsFile(const DdsLayout& layout)
{
    const bool dx10 = layout.fourCC == "DX10";
    ByteWriter w;
    w.Bytes("DDS ").U32(124);
    uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000; // caps, height, width, pixel format
    if (layout.mips > 1)
        flags |= 0x20000;
    if (layout.depth > 1)
        flags |= 0x800000;
    w.U32(flags).U32(layout.height).U32(layout.width).U32(0).U32(layout.depth > 1 ? layout.depth : 0).U32(layout.mips);
    // These eleven zero words put the pixel format at its fixed offset, 76 bytes from the start of
    // the file.
    for (int i = 0; i < 11; ++i)
        w.U32(0);
    w.U32(32);
    // Both branches write seven words after the size, so what follows keeps its offset. A longer
    // code is cut to four characters, but a shorter one is not padded and would shift the rest.
    if (!layout.fourCC.empty())
    {
        w.U32(0x4).Bytes(layout.fourCC.substr(0, 4)).U32(0).U32(0).U32(0).U32(0).U32(0);
    }
    else
    {
        w.U32(layout.pixelFlags).U32(0).U32(layout.bitCount);
        for (uint32_t mask : layout.masks)
            w.U32(mask);
    }
    uint32_t caps2 = 0;
    // With the extended header the cube is marked there instead, in the word after the dimension.
    if (layout.cube && !dx10)
        caps2 |= 0x200 | 0xfc00;
    if (layout.depth > 1)
        caps2 |= 0x200000;
    w.U32(0x1000 | (layout.mips > 1 ? 0x400008 : 0)).U32(caps2).U32(0).U32(0).U32(0);
    if (dx10)
        w.U32(layout.dxgiFormat).U32(layout.depth > 1 ? 4 : 3).U32(layout.cube ? 0x4 : 0).U32(layout.arraySize).U32(0);

    std::string payload = layout.payload;
    if (payload.empty())
    {
        // Each array element of a cube has six sides with a full chain each: two cubes make 12
        // chains. Without "DX10" no field carries arraySize, so it does not count.
        const uint64_t sides = uint64_t(dx10 ? layout.arraySize : 1) * (layout.cube ? 6 : 1);
        payload = PatternBytes(sides * ChainBytes(layout.width, layout.height, layout.depth, std::max(layout.mips, 1u),
                                                  layout.blockDim, layout.blockSize));
    }
    // The adjustment applies to a payload the caller gave as well as to the fill, and the header
    // stays as it was.
    w.Bytes(Adjusted(payload, layout.payloadAdjust));
    return w.data;
}

DdsLayout BlockLayout(uint32_t width, uint32_t height, uint32_t mips, uint32_t dxgiFormat)
{
    DdsLayout layout;
    layout.width = width;
    layout.height = height;
    layout.mips = mips;
    if (dxgiFormat != 0)
    {
        layout.fourCC = "DX10";
        layout.dxgiFormat = dxgiFormat;
    }
    return layout;
}

std::string SolidBc3Block(uint16_t rgb565)
{
    ByteWriter w;
    w.U8(0xff).U8(0xff).U32(0).U16(0);
    w.U16(rgb565).U16(rgb565).U32(0);
    return w.data;
}

std::string SolidBc7Block(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    std::string block(16, '\0');
    uint32_t bit = 0;
    const auto put = [&](uint32_t value, uint32_t bits)
    {
        for (uint32_t i = 0; i < bits; ++i, ++bit)
            if ((value >> i) & 1u)
                block[bit / 8] = char(uint8_t(block[bit / 8]) | (1u << (bit % 8)));
    };
    put(1u << 6, 7); // mode 6
    for (const uint8_t channel : {r, g, b, a})
    {
        put(channel >> 1, 7); // both endpoints the same
        put(channel >> 1, 7);
    }
    // Mode, endpoints and p-bits take 7 + 56 + 2 = 65 bits; the 63 index bits left are already
    // zero.
    put(1, 1); // p-bits; the indices stay 0
    put(1, 1);
    return block;
}

DdsLayout PixelLayout(uint32_t flags, uint32_t bitCount, uint32_t r, uint32_t g, uint32_t b, uint32_t a,
                      uint32_t bytesPerPixel)
{
    DdsLayout layout;
    // The empty code sends DdsFile to its mask branch. Only bitCount reaches the header;
    // bytesPerPixel just sizes the fill, so the two must agree.
    layout.fourCC = "";
    layout.pixelFlags = flags;
    layout.bitCount = bitCount;
    layout.masks[0] = r;
    layout.masks[1] = g;
    layout.masks[2] = b;
    layout.masks[3] = a;
    layout.blockDim = 1;
    layout.blockSize = bytesPerPixel;
    return layout;
}

std::string KtxFile(const KtxLayout& layout)
{
    ByteWriter w;
    w.Bytes(std::string("\xabKTX 11\xbb\r\n\x1a\n", 12)).U32(0x04030201);
    w.U32(layout.glType).U32(layout.glTypeSize).U32(layout.glFormat).U32(layout.glInternalFormat).U32(0);
    w.U32(layout.width).U32(layout.height).U32(layout.depth).U32(layout.arrayElements).U32(layout.faces).U32(layout.mips);
    w.U32(static_cast<uint32_t>(layout.keyValueData.size())).Bytes(layout.keyValueData);
    // Counts of 0 go into the header as 0, yet still stand for one level and one layer of data.
    const uint32_t levels = std::max(layout.mips, 1u);
    const uint32_t layers = std::max(layout.arrayElements, 1u);
    // KTX gives the size of a single face for a cube map that is no array, and of the whole level
    // otherwise: six faces of 16 bytes are announced as 16, followed by 96 bytes.
    const bool cubeFaceSized = layout.faces == 6 && layout.arrayElements == 0;
    for (uint32_t mip = 0; mip < levels; ++mip)
    {
        const uint64_t face = MipBytes(Level(layout.width, mip), Level(layout.height, mip),
                                       Level(std::max(layout.depth, 1u), mip), layout.blockDim, layout.blockSize, 4);
        std::string level = mip < layout.levels.size() ? layout.levels[mip] : PatternBytes(face * layers * layout.faces, mip);
        w.U32(static_cast<uint32_t>(cubeFaceSized ? level.size() / 6 : level.size())).Bytes(level);
    }
    return Adjusted(w.data, layout.payloadAdjust);
}

std::string QtexVersion1(uint8_t formatCode, uint8_t numMips, uint16_t originalWidth, uint16_t originalHeight,
                         uint16_t savedWidth, uint16_t savedHeight, const std::string& pixels)
{
    ByteWriter w;
    w.Bytes("QTEX").U8(1).U8(formatCode).U8(numMips);
    w.U16(originalWidth).U16(originalHeight).U16(savedWidth).U16(savedHeight);
    return w.Bytes(pixels).data;
}

std::string QtexContainer(uint8_t version, uint16_t width, uint16_t height, const std::string& container)
{
    ByteWriter w;
    w.Bytes("QTEX").U8(version).U16(width).U16(height);
    return w.Bytes(container).data;
}

std::string PlaxRecord(uint8_t version, uint32_t width, uint32_t height, const std::string& referencedName,
                       const std::vector<std::vector<Region>>& lists)
{
    ByteWriter w;
    w.Bytes("PLAX").U8(version).U32(width).U32(height).String(referencedName);
    for (const std::vector<Region>& list : lists)
    {
        // The count precedes its regions, so an empty list still takes 4 bytes; a region adds
        // eight floats, 32 bytes.
        w.I32(static_cast<int32_t>(list.size()));
        for (const Region& region : list)
            for (float value : region.values)
                w.F32(value);
    }
    return w.data;
}

} // namespace zarnassets
