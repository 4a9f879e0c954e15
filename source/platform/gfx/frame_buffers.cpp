// Frame buffers over textures: attachments of mips, array layers, cube sides or 3D slices.

#include "platform/gfx/context.h"
#include "platform/gfx/texture_format.h"

#include <algorithm>

namespace bgfx
{

using zarn::gfx::sContext;

void Attachment::init(TextureHandle textureHandle, Access::Enum accessMode, uint16_t firstLayer, uint16_t layerCount,
                      uint16_t mipLevel, uint8_t resolveFlags)
{
    access = accessMode;
    handle = textureHandle;
    mip = mipLevel;
    layer = firstLayer;
    numLayers = layerCount;
    resolve = resolveFlags;
}

// Checks each attachment, works out the common size, then takes a handle and asks the back end to
// create the frame buffer. Since the handle comes last, a rejected attachment has nothing to undo.
// On failure the textures stay with the caller, even with destroyTextures set.
FrameBufferHandle createFrameBuffer(uint8_t num, const Attachment* attachment, bool destroyTextures, uint32_t flags)
{
    const FrameBufferHandle invalid = BGFX_INVALID_HANDLE;
    if (sContext == nullptr)
    {
        return invalid;
    }
    if (num == 0 || num > zarn::gfx::kMaxAttachments || attachment == nullptr)
    {
        ZARN_GFX_TRACE("createFrameBuffer: %u attachments, 1 to %u allowed\n", num, zarn::gfx::kMaxAttachments);
        return invalid;
    }
    zarn::gfx::cFrameBufferRecord record;
    record.num = num;
    record.destroyTextures = destroyTextures;
    record.flags = flags;
    // Starting at the largest 16-bit value lets the minimum below settle on the real size and
    // keeps the later casts to uint16_t from losing bits.
    uint32_t width = UINT16_MAX;
    uint32_t height = UINT16_MAX;
    uint32_t depthAttachments = 0;
    for (uint8_t i = 0; i < num; ++i)
    {
        const Attachment& at = attachment[i];
        if (!sContext->IsTexture(at.handle.idx))
        {
            ZARN_GFX_TRACE("createFrameBuffer: attachment %u is not a texture\n", i);
            return invalid;
        }
        const TextureInfo& info = sContext->mTextures[at.handle.idx].info;
        // Counts what an attachment may choose from: a cube map with 2 layers has 12 sides, and a
        // 3D texture 16 deep has 4 slices at mip 2, because depth halves with each mip while array
        // layers do not.
        const uint32_t layers = info.cubeMap     ? uint32_t(info.numLayers) * 6
                                : info.depth > 1 ? std::max(uint32_t(info.depth) >> at.mip, 1u)
                                                 : info.numLayers;
        if (at.mip >= info.numMips || at.layer >= layers)
        {
            ZARN_GFX_TRACE("createFrameBuffer: attachment %u names mip %u layer %u of %u mips and %u layers\n", i,
                           at.mip, at.layer, info.numMips, layers);
            return invalid;
        }
        if (zarn::gfx::IsCompressedFormat(info.format))
        {
            ZARN_GFX_TRACE("createFrameBuffer: attachment %u has a compressed format\n", i);
            return invalid;
        }
        // The counter goes up for depth formats alone, since the right-hand side runs just for
        // them; the second one fails.
        if (zarn::gfx::IsDepthFormat(info.format) && ++depthAttachments > 1)
        {
            ZARN_GFX_TRACE("createFrameBuffer: more than one depth attachment\n");
            return invalid;
        }
        record.attachments[i] = at;
        // One layer is attached whatever count the caller gave.
        record.attachments[i].numLayers = 1;
        // The frame buffer is as large as its smallest attachment. A 1024 wide texture at mip 3
        // counts as 128, and the lower bound of 1 covers the small mips of narrow textures.
        width = std::min(width, std::max(uint32_t(info.width) >> at.mip, 1u));
        height = std::min(height, std::max(uint32_t(info.height) >> at.mip, 1u));
    }
    record.width = uint16_t(width);
    record.height = uint16_t(height);

    const uint16_t handle = sContext->mFrameBufferHandles.Alloc();
    if (handle == kInvalidHandle)
    {
        ZARN_GFX_TRACE("createFrameBuffer: all %u frame-buffer handles in use\n", zarn::gfx::kMaxFrameBuffers);
        return invalid;
    }
    if (!sContext->mRenderer->CreateFrameBuffer(handle, record))
    {
        ZARN_GFX_TRACE("createFrameBuffer: the back end could not create it\n");
        // The handle was already taken, so it must be given up here or it would stay in use with
        // no frame buffer behind it.
        sContext->mFrameBufferHandles.Park(handle);
        return invalid;
    }
    // Set last, once the back end has succeeded, so the table receives no live record for a failed
    // creation.
    record.alive = true;
    sContext->mFrameBuffers[handle] = record;
    return FrameBufferHandle{handle};
}

FrameBufferHandle createFrameBuffer(uint8_t num, const TextureHandle* handles, bool destroyTextures)
{
    // Too many handles would overrun the local array below, so the call goes on with a null
    // pointer and the other overload reports and rejects it.
    if (handles == nullptr || num > zarn::gfx::kMaxAttachments)
    {
        return createFrameBuffer(num, static_cast<const Attachment*>(nullptr), destroyTextures);
    }
    Attachment attachments[zarn::gfx::kMaxAttachments];
    for (uint8_t i = 0; i < num; ++i)
    {
        attachments[i].init(handles[i]);
    }
    return createFrameBuffer(num, attachments, destroyTextures);
}

// Creates a single-mip texture and a frame buffer that owns it, so destroying the frame buffer
// destroys the texture too. The render-target flag is added whatever the caller passes.
FrameBufferHandle createFrameBuffer(uint16_t width, uint16_t height, TextureFormat::Enum format, uint64_t textureFlags)
{
    const TextureHandle texture = createTexture2D(width, height, false, 1, format, textureFlags | BGFX_TEXTURE_RT);
    if (!isValid(texture))
    {
        return BGFX_INVALID_HANDLE;
    }
    const FrameBufferHandle frameBuffer = createFrameBuffer(1, &texture, true);
    if (!isValid(frameBuffer))
    {
        // Ownership passes to the frame buffer only on success, so the texture would leak without
        // this.
        destroy(texture);
    }
    return frameBuffer;
}

// Returns the attached texture without giving up ownership; an index at or beyond the number of
// attachments yields the invalid handle.
TextureHandle getTexture(FrameBufferHandle handle, uint8_t attachment)
{
    if (sContext == nullptr || !sContext->IsFrameBuffer(handle.idx) ||
        attachment >= sContext->mFrameBuffers[handle.idx].num)
    {
        return BGFX_INVALID_HANDLE;
    }
    return sContext->mFrameBuffers[handle.idx].attachments[attachment].handle;
}

void setName(FrameBufferHandle handle, const char* name)
{
    if (sContext != nullptr && sContext->IsFrameBuffer(handle.idx))
    {
        // A null name clears the stored one, as a string cannot be assigned from null.
        sContext->mFrameBuffers[handle.idx].name = name != nullptr ? name : "";
    }
}

// Marks the record dead at once but merely queues the back end's part. The record's contents are
// still read below to find the textures, so they must not be cleared before that.
void destroy(FrameBufferHandle handle)
{
    if (sContext == nullptr)
    {
        return;
    }
    if (!sContext->IsFrameBuffer(handle.idx))
    {
        ZARN_GFX_TRACE("destroy: invalid frame buffer %u\n", handle.idx);
        return;
    }
    zarn::gfx::cFrameBufferRecord& record = sContext->mFrameBuffers[handle.idx];
    record.alive = false;
    sContext->mPendingDestroys.push_back({zarn::gfx::cContext::Kind::FrameBuffer, handle.idx});
    sContext->mFrameBufferHandles.Park(handle.idx);
    if (record.destroyTextures)
    {
        for (uint8_t i = 0; i < record.num; ++i)
        {
            // The caller may have destroyed an attached texture already; such handles are skipped.
            if (sContext->IsTexture(record.attachments[i].handle.idx))
            {
                destroy(record.attachments[i].handle);
            }
        }
    }
}

} // namespace bgfx
