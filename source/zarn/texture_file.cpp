#include "zarn/texture_file.h"

#include "util/logger.h"
#include "zarn_sys/binary_reader.h"

#include <cstdint>
#include <vector>

namespace
{

constexpr uint32_t kMagicQtex = 0x58455451u; // "QTEX" read little-endian

int64_t GetRemainingBytes(const zarn::Stream& stream)
{
    const int64_t remaining = stream.GetLength() - stream.GetPosition();
    return remaining > 0 ? remaining : 0;
}

bgfx::TextureFormat::Enum FormatFromVersion1Code(uint8_t code)
{
    using F = bgfx::TextureFormat;
    static const F::Enum kFormats[] = {
        F::BC1, F::BC2,  F::BC3,     F::RGBA8,  F::RGBA8,   F::RGB8,   F::R16,    F::R32U, F::A8,
        F::ATC, F::ATCE, F::ATCI,    F::PTC14,  F::PTC12,   F::PTC14A, F::PTC12A, F::RG8,  F::D16,
        F::D24, F::D32,  F::Unknown, F::RGBA16, F::RGBA32I, F::D24S8,  F::BGRA8,
    };
    if (code >= sizeof(kFormats) / sizeof(kFormats[0]) || kFormats[code] == F::Unknown)
    {
        ZARN_ASSERT(false);
        return F::Unknown;
    }
    return kFormats[code];
}

std::unique_ptr<zarninternal::Texture> ReadVersion1(zarn::Stream& stream, zarn::BinaryReader& reader)
{
    const uint8_t formatCode = reader.ReadByte();
    const uint8_t numMips = reader.ReadByte();
    const uint16_t originalWidth = reader.ReadUInt16();
    const uint16_t originalHeight = reader.ReadUInt16();
    const uint16_t savedWidth = reader.ReadUInt16();
    const uint16_t savedHeight = reader.ReadUInt16();
    ZARN_ASSERT(numMips > 0);
    ZARN_ASSERT(originalWidth > 0);
    ZARN_ASSERT(originalHeight > 0);
    ZARN_ASSERT(savedWidth > 0);
    ZARN_ASSERT(savedHeight > 0);

    const bgfx::TextureFormat::Enum pixelFormat = FormatFromVersion1Code(formatCode);
    ZARN_ASSERT(pixelFormat != bgfx::TextureFormat::Unknown);

    const bool hasMips = numMips > 1;
    bgfx::TextureInfo info{};
    bgfx::calcTextureSize(info, savedWidth, savedHeight, 1, false, hasMips, 1, pixelFormat);

    // The size comes from the file: nothing is allocated for pixels the file does not hold.
    const bgfx::Memory* memory = nullptr;
    if (ZARN_ASSERT(GetRemainingBytes(stream) >= info.storageSize) && info.storageSize > 0)
    {
        std::vector<uint8_t> pixels(info.storageSize);
        if (stream.Read(pixels.data(), pixels.size()) == static_cast<int64_t>(pixels.size()))
            memory = bgfx::copy(pixels.data(), info.storageSize);
    }

    const bgfx::TextureHandle handle =
        bgfx::createTexture2D(savedWidth, savedHeight, hasMips, 1, pixelFormat, 0, memory);
    if (!bgfx::isValid(handle))
        return nullptr;
    auto texture = std::make_unique<zarninternal::Texture>();
    texture->mWidth = originalWidth;
    texture->mHeight = originalHeight;
    texture->mFormat = pixelFormat;
    texture->mHandle = handle;
    texture->mNumMips = numMips;
    texture->mNumLayers = 1;
    return texture;
}

} // namespace

namespace zarninternal
{

std::unique_ptr<Texture> ReadTextureFile(zarn::Stream& stream, const char* /*name*/)
{
    zarn::BinaryReader reader(stream);
    const uint32_t magic = reader.ReadUInt32();
    if (magic != kMagicQtex)
        return nullptr;
    const uint8_t version = reader.ReadByte();
    if (version != 1)
        return nullptr;
    return ReadVersion1(stream, reader);
}

} // namespace zarninternal
