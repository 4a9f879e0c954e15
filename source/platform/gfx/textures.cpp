// Textures: size calculation, validity against the back end's formats, creation, updates and destruction.

#include "platform/gfx/context.h"
#include "platform/gfx/memory_block.h"
#include "platform/gfx/texture_format.h"

#include <algorithm>

namespace bgfx
{

using zarn::gfx::sContext;

namespace
{

// True when at least one of the given bits is set, not all of them. Callers use this to pass the
// plain, sRGB and emulated variants of a capability together.
bool FormatSupports(TextureFormat::Enum format, uint16_t caps)
{
    return sContext != nullptr && format >= 0 && format < TextureFormat::Count &&
           (sContext->mCaps.formats[format] & caps) != 0;
}

// Size of one dimension at a mip level, never below 1: 5 gives 5, 2, 1, 1. The level must stay
// below 32 for the shift to be defined, which callers ensure by keeping it under the mip count.
uint16_t Mip(uint32_t size, uint8_t mip)
{
    return uint16_t(std::max(size >> mip, 1u));
}

// Common path of the three public create calls, with the call's name passed in for the trace
// messages. All checks on the arguments come before a handle is allocated, so their early returns
// have nothing to undo. The memory is taken over on every path, including failures, so the caller
// must not reuse it.
TextureHandle CreateTexture(const char* call, uint16_t width, uint16_t height, uint16_t depth, bool cubeMap,
                            bool hasMips, uint16_t numLayers, TextureFormat::Enum format, uint64_t flags,
                            const Memory* mem)
{
    const TextureHandle invalid = BGFX_INVALID_HANDLE;
    if (sContext == nullptr)
    {
        zarn::gfx::ReleaseMemory(mem);
        return invalid;
    }
    // Done before the checks so that no early return can forget the memory. Its size and data are
    // still read further down, so Consume must leave the block readable for the rest of this call.
    sContext->Consume(mem);
    numLayers = std::max<uint16_t>(numLayers, 1);
    if (width == 0 || height == 0 || depth == 0)
    {
        ZARN_GFX_TRACE("%s: empty size %ux%ux%u\n", call, width, height, depth);
        return invalid;
    }
    const uint32_t maxSize = sContext->mCaps.limits.maxTextureSize;
    if (width > maxSize || height > maxSize || depth > maxSize || numLayers > sContext->mCaps.limits.maxTextureLayers)
    {
        ZARN_GFX_TRACE("%s: %ux%ux%u with %u layers is beyond the limits\n", call, width, height, depth, numLayers);
        return invalid;
    }
    if (!isTextureValid(depth, cubeMap, numLayers, format, flags))
    {
        ZARN_GFX_TRACE("%s: format %s with these flags is not supported (%ux%ux%u, %u layers%s)\n", call,
                       zarn::gfx::GetFormatInfo(format).name, width, height, depth, numLayers, cubeMap ? ", cube" : "");
        return invalid;
    }
    TextureInfo info;
    calcTextureSize(info, width, height, depth, cubeMap, hasMips, numLayers, format);
    // UINT32_MAX is the value calcTextureSize gives when the real size does not fit, so it cannot
    // be compared with the memory size below.
    if (info.storageSize == UINT32_MAX)
    {
        ZARN_GFX_TRACE("%s: storage too large\n", call);
        return invalid;
    }
    // Initial data has to cover every mip, layer and side at once; a larger block is accepted.
    // RGBA8 at 4x4 with mips needs 64 + 16 + 4 = 84 bytes. Without memory the back end receives a
    // null pointer.
    if (mem != nullptr && mem->size < info.storageSize)
    {
        ZARN_GFX_TRACE("%s: %u bytes given, %u needed\n", call, mem->size, info.storageSize);
        return invalid;
    }
    const uint16_t handle = sContext->mTextureHandles.Alloc();
    if (handle == kInvalidHandle)
    {
        ZARN_GFX_TRACE("%s: all %u texture handles in use\n", call, zarn::gfx::kMaxTextures);
        return invalid;
    }
    zarn::gfx::cTextureRecord& record = sContext->mTextures[handle];
    // The record is filled first because the back end is given it to create the texture from.
    record.info = info;
    record.flags = flags;
    if (!sContext->mRenderer->CreateTexture(handle, record, mem != nullptr ? mem->data : nullptr))
    {
        ZARN_GFX_TRACE("%s: the back end could not create it\n", call);
        sContext->mTextureHandles.Park(handle);
        return invalid;
    }
    // Set only after the back end succeeded, so a failed creation does not mark its record as
    // alive.
    record.alive = true;
    return TextureHandle{handle};
}

// Shared start of the update calls: takes over the memory and returns the record, or null when the
// update must be dropped. A record in return also means that the memory is not null and the mip
// exists, which CheckRegion and the callers rely on when they read from both.
const zarn::gfx::cTextureRecord* UpdatableTexture(const char* call, TextureHandle handle, uint8_t mip,
                                                  const Memory* mem)
{
    if (sContext == nullptr)
    {
        zarn::gfx::ReleaseMemory(mem);
        return nullptr;
    }
    // As in CreateTexture, the memory is handed over before anything can be refused, and the
    // update that follows still reads it.
    sContext->Consume(mem);
    if (!sContext->IsTexture(handle.idx))
    {
        ZARN_GFX_TRACE("%s: invalid texture %u\n", call, handle.idx);
        return nullptr;
    }
    const zarn::gfx::cTextureRecord& record = sContext->mTextures[handle.idx];
    if (mem == nullptr || mip >= record.info.numMips)
    {
        ZARN_GFX_TRACE("%s: no data or mip %u out of range\n", call, mip);
        return nullptr;
    }
    return &record;
}

// Checks the rectangle against the mip and the memory against the rows it must hold; gives the source pitch.
bool CheckRegion(const char* call, const zarn::gfx::cTextureRecord& record, uint8_t mip, uint16_t x, uint16_t y,
                 uint16_t z, uint16_t width, uint16_t height, uint16_t depth, const Memory* mem, uint16_t pitch,
                 uint32_t& outPitch)
{
    const TextureInfo& info = record.info;
    const zarn::gfx::FormatInfo& format = zarn::gfx::GetFormatInfo(info.format);
    const uint32_t mipWidth = Mip(info.width, mip);
    const uint32_t mipHeight = Mip(info.height, mip);
    const uint32_t mipDepth = Mip(info.depth, mip);
    // The sums are made in 32 bits, because an offset and a size near 65535 would wrap in 16 bits
    // and seem to fit.
    if (width == 0 || height == 0 || depth == 0 || uint32_t(x) + width > mipWidth || uint32_t(y) + height > mipHeight ||
        uint32_t(z) + depth > mipDepth)
    {
        ZARN_GFX_TRACE("%s: region %u,%u,%u %ux%ux%u outside mip %u (%ux%ux%u)\n", call, x, y, z, width, height, depth,
                       mip, mipWidth, mipHeight, mipDepth);
        return false;
    }
    // Only the start must lie on a block boundary: for BC1 an x of 4 passes and 2 does not. The
    // width and height may end inside a block, as small mips do. The block dimensions are not zero
    // here, since creation refuses the placeholder formats.
    if (x % format.blockWidth != 0 || y % format.blockHeight != 0)
    {
        ZARN_GFX_TRACE("%s: region not aligned to the format's blocks\n", call);
        return false;
    }
    // Rows are counted in blocks, not pixels: a BC1 region of 6x6 has two rows of 2 * 8 = 16
    // bytes.
    const uint64_t rowBytes = uint64_t((width + format.blockWidth - 1) / format.blockWidth) * format.blockSize;
    const uint64_t rows = (height + format.blockHeight - 1) / format.blockHeight;
    // A pitch of UINT16_MAX stands for tightly packed rows, so 65535 cannot be given as a real
    // pitch.
    const uint64_t sourcePitch = pitch == UINT16_MAX ? rowBytes : pitch;
    if (sourcePitch < rowBytes)
    {
        ZARN_GFX_TRACE("%s: pitch %u below the row size %u\n", call, unsigned(sourcePitch), unsigned(rowBytes));
        return false;
    }
    // The last row needs only its own bytes, not a full pitch. RGBA8 at 4x3 with a pitch of 32
    // needs 2 * 32 + 16 = 80 bytes. Slices follow each other without a gap, so depth just
    // multiplies the row count, and neither factor can be zero after the checks above.
    const uint64_t needed = (uint64_t(depth) * rows - 1) * sourcePitch + rowBytes;
    if (mem->size < needed)
    {
        ZARN_GFX_TRACE("%s: %u bytes given, %u needed\n", call, mem->size, unsigned(needed));
        return false;
    }
    outPitch = uint32_t(sourcePitch);
    return true;
}

} // namespace

// Works without a context, as it uses only the format table. Zero dimensions and layers are raised
// to 1, and the raised values are what the info reports. A placeholder or invalid format gives a
// storage size of 0.
void calcTextureSize(TextureInfo& info, uint16_t width, uint16_t height, uint16_t depth, bool cubeMap, bool hasMips,
                     uint16_t numLayers, TextureFormat::Enum format)
{
    const zarn::gfx::FormatInfo& formatInfo = zarn::gfx::GetFormatInfo(format);
    width = std::max<uint16_t>(width, 1);
    height = std::max<uint16_t>(height, 1);
    depth = std::max<uint16_t>(depth, 1);
    numLayers = std::max<uint16_t>(numLayers, 1);
    const uint8_t numMips = hasMips ? zarn::gfx::MipCount(width, height, depth) : 1;
    uint64_t size = 0;
    for (uint8_t mip = 0; mip < numMips; ++mip)
    {
        // Depth shrinks with each level along with width and height, whereas layers and cube sides
        // keep their number and are multiplied in after the loop.
        size += zarn::gfx::MipStorageSize(format, Mip(width, mip), Mip(height, mip), Mip(depth, mip));
    }
    // RGBA8 at 2x2 as a cube with two layers gives 16 * 2 * 6 = 192 bytes.
    size *= uint64_t(numLayers) * (cubeMap ? 6 : 1);
    info.format = format;
    // Saturates instead of wrapping, so that CreateTexture can recognise an oversized texture by
    // this one value.
    info.storageSize = size >= UINT32_MAX ? UINT32_MAX : uint32_t(size);
    info.width = width;
    info.height = height;
    info.depth = depth;
    info.numLayers = numLayers;
    info.numMips = numMips;
    info.bitsPerPixel = formatInfo.bitsPerPixel;
    info.cubeMap = cubeMap;
}

// Chooses one kind of texture, in the order cube, 3D, 2D, and asks for the format support of that
// kind, then for the render target support if the flags need it. Without a context the answer is
// false.
bool isTextureValid(uint16_t depth, bool cubeMap, uint16_t numLayers, TextureFormat::Enum format, uint64_t flags)
{
    if (sContext == nullptr || format < 0 || format >= TextureFormat::Count || format == TextureFormat::Unknown ||
        format == TextureFormat::UnknownDepth)
    {
        return false;
    }
    const uint64_t supported = sContext->mCaps.supported;
    const bool array = numLayers > 1;
    // Tested ahead of depth, so the depth argument has no influence on a cube map.
    if (cubeMap)
    {
        if (!FormatSupports(format, BGFX_CAPS_FORMAT_TEXTURE_CUBE | BGFX_CAPS_FORMAT_TEXTURE_CUBE_SRGB |
                                        BGFX_CAPS_FORMAT_TEXTURE_CUBE_EMULATED) ||
            (array && (supported & BGFX_CAPS_TEXTURE_CUBE_ARRAY) == 0))
        {
            return false;
        }
    }
    else if (depth > 1)
    {
        // Arrays of 3D textures are refused whatever the back end supports, while 2D and cube
        // arrays depend on a capability bit.
        if (!FormatSupports(format, BGFX_CAPS_FORMAT_TEXTURE_3D | BGFX_CAPS_FORMAT_TEXTURE_3D_SRGB |
                                        BGFX_CAPS_FORMAT_TEXTURE_3D_EMULATED) ||
            array || (supported & BGFX_CAPS_TEXTURE_3D) == 0)
        {
            return false;
        }
    }
    else if (!FormatSupports(format, BGFX_CAPS_FORMAT_TEXTURE_2D | BGFX_CAPS_FORMAT_TEXTURE_2D_SRGB |
                                         BGFX_CAPS_FORMAT_TEXTURE_2D_EMULATED) ||
             (array && (supported & BGFX_CAPS_TEXTURE_2D_ARRAY) == 0))
    {
        return false;
    }
    // Any bit of the mask makes the texture a render target, which the format must support in
    // addition to the kind chosen above.
    if ((flags & BGFX_TEXTURE_RT_MASK) != 0 && !FormatSupports(format, BGFX_CAPS_FORMAT_TEXTURE_FRAMEBUFFER))
    {
        return false;
    }
    return true;
}

TextureHandle createTexture2D(uint16_t width, uint16_t height, bool hasMips, uint16_t numLayers,
                              TextureFormat::Enum format, uint64_t flags, const Memory* mem)
{
    return CreateTexture("createTexture2D", width, height, 1, false, hasMips, numLayers, format, flags, mem);
}

// A depth of 1 is checked as a 2D texture, and updateTexture3D will later refuse it because it
// asks for a depth of at least 2.
TextureHandle createTexture3D(uint16_t width, uint16_t height, uint16_t depth, bool hasMips, TextureFormat::Enum format,
                              uint64_t flags, const Memory* mem)
{
    return CreateTexture("createTexture3D", width, height, depth, false, hasMips, 1, format, flags, mem);
}

// The layer count is in whole cubes, so the storage holds six images for each layer.
TextureHandle createTextureCube(uint16_t size, bool hasMips, uint16_t numLayers, TextureFormat::Enum format,
                                uint64_t flags, const Memory* mem)
{
    return CreateTexture("createTextureCube", size, size, 1, true, hasMips, numLayers, format, flags, mem);
}

void updateTexture2D(TextureHandle handle, uint16_t layer, uint8_t mip, uint16_t x, uint16_t y, uint16_t width,
                     uint16_t height, const Memory* mem, uint16_t pitch)
{
    const zarn::gfx::cTextureRecord* record = UpdatableTexture("updateTexture2D", handle, mip, mem);
    if (record == nullptr)
    {
        return;
    }
    // Cube maps and 3D textures have their own update calls, since a layer number alone does not
    // name an image in them.
    if (record->info.cubeMap || record->info.depth > 1 || layer >= record->info.numLayers)
    {
        ZARN_GFX_TRACE("updateTexture2D: texture %u has no 2D layer %u\n", handle.idx, layer);
        return;
    }
    uint32_t sourcePitch = 0;
    if (CheckRegion("updateTexture2D", *record, mip, x, y, 0, width, height, 1, mem, pitch, sourcePitch))
    {
        sContext->mRenderer->UpdateTexture(handle.idx, *record, layer, mip, x, y, 0, width, height, 1, mem->data,
                                           sourcePitch);
    }
}

// Has no pitch parameter, so the rows and slices in the memory must be tightly packed; UINT16_MAX
// tells CheckRegion so.
void updateTexture3D(TextureHandle handle, uint8_t mip, uint16_t x, uint16_t y, uint16_t z, uint16_t width,
                     uint16_t height, uint16_t depth, const Memory* mem)
{
    const zarn::gfx::cTextureRecord* record = UpdatableTexture("updateTexture3D", handle, mip, mem);
    if (record == nullptr)
    {
        return;
    }
    // The recorded depth is that of the top level, so the small mips of a 3D texture, whose own
    // depth is 1, can still be updated.
    if (record->info.cubeMap || record->info.depth < 2)
    {
        ZARN_GFX_TRACE("updateTexture3D: texture %u is not a 3D texture\n", handle.idx);
        return;
    }
    uint32_t sourcePitch = 0;
    if (CheckRegion("updateTexture3D", *record, mip, x, y, z, width, height, depth, mem, UINT16_MAX, sourcePitch))
    {
        sContext->mRenderer->UpdateTexture(handle.idx, *record, 0, mip, x, y, z, width, height, depth, mem->data,
                                           sourcePitch);
    }
}

void updateTextureCube(TextureHandle handle, uint16_t layer, uint8_t side, uint8_t mip, uint16_t x, uint16_t y,
                       uint16_t width, uint16_t height, const Memory* mem, uint16_t pitch)
{
    const zarn::gfx::cTextureRecord* record = UpdatableTexture("updateTextureCube", handle, mip, mem);
    if (record == nullptr)
    {
        return;
    }
    if (!record->info.cubeMap || layer >= record->info.numLayers || side >= 6)
    {
        ZARN_GFX_TRACE("updateTextureCube: texture %u has no side %u of layer %u\n", handle.idx, side, layer);
        return;
    }
    uint32_t sourcePitch = 0;
    if (CheckRegion("updateTextureCube", *record, mip, x, y, 0, width, height, 1, mem, pitch, sourcePitch))
    {
        // Sides are numbered through all layers, six to a layer: side 3 of layer 2 becomes 15. The
        // side check above keeps the index from running into the next layer.
        sContext->mRenderer->UpdateTexture(handle.idx, *record, uint16_t(layer * 6 + side), mip, x, y, 0, width, height,
                                           1, mem->data, sourcePitch);
    }
}

// Does not call the back end but queues the texture in mPendingDestroys, so its back-end object is
// still there when this returns. The handle is parked in the same step.
void destroy(TextureHandle handle)
{
    if (sContext == nullptr)
    {
        return;
    }
    if (!sContext->IsTexture(handle.idx))
    {
        ZARN_GFX_TRACE("destroy: invalid texture %u\n", handle.idx);
        return;
    }
    sContext->mTextures[handle.idx].alive = false;
    sContext->mPendingDestroys.push_back({zarn::gfx::cContext::Kind::Texture, handle.idx});
    sContext->mTextureHandles.Park(handle.idx);
}

// Points into the context's own record and gives null for an invalid handle. A later texture that
// gets the same slot overwrites the contents, so copy what is needed for longer.
const TextureInfo* getTextureInfo(TextureHandle handle)
{
    if (sContext == nullptr || !sContext->IsTexture(handle.idx))
    {
        return nullptr;
    }
    return &sContext->mTextures[handle.idx].info;
}

} // namespace bgfx
