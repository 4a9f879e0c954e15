/*
 * Builds bgfx frame buffers from registered textures and keeps them in a map from id to a counted
 * entry. Creation resolves each texture id, checks the textures against the first one, creates the
 * frame buffer and only then takes an id, so a failed call uses up no id and leaves no entry.
 * Lookups hand out pointers into the map's entries, which end with the last reference.
 */
#include "zarn/render_targets.h"

#include "util/logger.h"
#include "zarn/textures.h"
#include "zarn_sys/init_sys.h"
#include "zarn_sys/log_print.h"

#include <memory>
#include <thread>
#include <unordered_map>

using zarn::sInitThread;

namespace
{

// What one frame buffer can hold.
constexpr int32_t kMaxAttachments = 8;

// The target sits behind a pointer, so its address stays the same when the map rehashes.
struct RenderTargetEntry
{
    int32_t m_refCount = 0;
    std::unique_ptr<zarninternal::RenderTarget> mTarget;
};

std::unordered_map<uint32_t, RenderTargetEntry> sRenderTargets;
// Incremented before use: the first target gets id 1, and 0 is not handed out before the counter
// wraps.
uint32_t sRenderTargetIdCounter = 0;

} // namespace

namespace zarn
{

uint32_t CreateRenderTarget(const TextureID* textures, int32_t count, const char* name, int32_t layer, bool frameOnly)
{
    ZARN_ASSERT(std::this_thread::get_id() == sInitThread);
    const int32_t numTextures = count;
    ZARN_ASSERT(numTextures < 8);
    // More attachments than a frame buffer holds cannot be built, and none gives the target no size.
    if (textures == nullptr || numTextures < 1 || numTextures > kMaxAttachments)
    {
        LogPrint("Cannot create rendertarget %s with %d textures.\n", name != nullptr ? name : "?", numTextures);
        return INVALID_ID;
    }

    // Filled completely before anything is created, so an unknown texture id can return without
    // cleaning up.
    const zarninternal::Texture* zarntextures[kMaxAttachments] = {};
    for (int32_t i = 0; i < numTextures; ++i)
    {
        const zarninternal::TextureEntry* entry = zarninternal::FindTextureEntry(textures[i]);
        zarntextures[i] = entry != nullptr ? entry->m_texture.get() : nullptr;
        if (!ZARN_ASSERT(zarntextures[i] != nullptr))
            return INVALID_ID;
        ZARN_ASSERT_TEXT((zarntextures[i]->mFlags & BGFX_TEXTURE_RT_MASK) != 0,
                         "(zarntextures[i]->GetFlags() & BGFX_TEXTURE_RT_MASK) != 0");
    }

    // The first texture sets the size and layer count of the target; the others are compared with
    // it.
    const int32_t w = zarntextures[0]->mWidth;
    const int32_t h = zarntextures[0]->mHeight;
    const int32_t num_layers = zarntextures[0]->mNumLayers;
    bgfx::Attachment attachments[kMaxAttachments];
    for (int32_t i = 0; i < numTextures; ++i)
    {
        const zarninternal::Texture* texture = zarntextures[i];
        if (i > 0)
        {
            ZARN_ASSERT_TEXT(w == texture->mWidth, "w == textures[i]->GetWidth()");
            ZARN_ASSERT_TEXT(h == texture->mHeight, "h == textures[i]->GetHeight()");
            ZARN_ASSERT_TEXT(texture->mNumLayers == 1 || texture->mNumLayers == num_layers,
                             "textures[i]->GetNumLayers() == 1 || textures[i]->GetNumLayers() == num_layers");
        }
        // Textures with a single layer are attached at layer 0 whatever was asked. With layer 3, a
        // colour array of 6 layers is drawn at its layer 3 while a plain depth texture beside it
        // uses layer 0. A layer of 0 or less also gives 0.
        const uint16_t attachedLayer = layer >= 1 && texture->mNumLayers >= 2 ? static_cast<uint16_t>(layer) : 0;
        attachments[i].init(GetBgfxTextureHandle(textures[i]), bgfx::Access::Write, attachedLayer, 1, 0,
                            BGFX_RESOLVE_AUTO_GEN_MIPS);
    }
    // The false keeps the textures alive when the frame buffer is destroyed, since it does not own
    // them.
    const bgfx::FrameBufferHandle frameBuffer =
        bgfx::createFrameBuffer(static_cast<uint8_t>(numTextures), attachments, false,
                                frameOnly ? ZARN_FRAME_BUFFER_FRAME_ONLY : ZARN_FRAME_BUFFER_NONE);
    if (!bgfx::isValid(frameBuffer))
    {
        ZARN_ASSERT(false);
        return INVALID_ID;
    }
    bgfx::setName(frameBuffer, name != nullptr ? name : "");

    auto target = std::make_unique<zarninternal::RenderTarget>();
    target->mHandle = frameBuffer;
    target->mWidth = w;
    target->mHeight = h;
    target->mName = name != nullptr ? name : "";
    // The depth formats follow UnknownDepth; a frame buffer's colour planes are its other attachments, in order.
    for (int32_t i = 0; i < numTextures; ++i)
        target->mColours += zarntextures[i]->mFormat < bgfx::TextureFormat::UnknownDepth ? 1 : 0;
    // For two colour textures and a depth texture mColours is 2 here, so only plane 1 can get a
    // clear colour of its own.
    const uint32_t id = ++sRenderTargetIdCounter;
    RenderTargetEntry& entry = sRenderTargets[id];
    entry.m_refCount = 1;
    entry.mTarget = std::move(target);

    LogPrintIf(LoggingOption_VerboseBGFX, "Created rendertarget %s(%d) with %d textures.\n",
               name != nullptr ? name : "?", static_cast<int>(id), static_cast<int>(numTextures));
    for (int32_t i = 0; i < numTextures; ++i)
        LogPrintIf(LoggingOption_VerboseBGFX, "\t\t%d: (Texture ID = %d)\n", static_cast<int>(i),
                   static_cast<int>(attachments[i].handle.idx));
    return id;
}

void DestroyRenderTarget(uint32_t renderTargetId)
{
    ZARN_ASSERT(std::this_thread::get_id() == sInitThread);
    auto it = sRenderTargets.find(renderTargetId);
    if (it == sRenderTargets.end())
        return;
    // An entry starts at one reference. The frame buffer goes first and the entry after it, since
    // the handle is stored in the entry; an unknown or already removed id has returned above.
    --it->second.m_refCount;
    ZARN_ASSERT(it->second.m_refCount >= 0);
    if (it->second.m_refCount >= 1)
        return;
    if (bgfx::isValid(it->second.mTarget->mHandle))
        bgfx::destroy(it->second.mTarget->mHandle);
    sRenderTargets.erase(it);
}

// Plane 0 is refused because it takes the colour of the push itself. The upper bound is the number
// of colour planes, not of attachments, so a depth attachment does not count.
bool SetRenderTargetPlaneClear(uint32_t renderTargetId, int32_t plane, uint32_t rgba)
{
    auto it = sRenderTargets.find(renderTargetId);
    if (it == sRenderTargets.end() || plane < 1 || plane >= it->second.mTarget->mColours)
        return false;
    zarninternal::RenderTarget& target = *it->second.mTarget;
    // Plane 2 sets bit 2, value 4. A target has at most 8 colour planes, so the bit fits the byte
    // and the index fits the array. A repeated call just replaces the colour.
    target.mOwnClearPlanes = uint8_t(target.mOwnClearPlanes | (1u << plane));
    target.mPlaneClear[plane] = rgba;
    return true;
}

} // namespace zarn

namespace zarninternal
{

// The caller does not own the result and must not keep it past the DestroyRenderTarget call that
// drops the last reference.
const RenderTarget* FindRenderTarget(uint32_t renderTargetId)
{
    auto it = sRenderTargets.find(renderTargetId);
    return it != sRenderTargets.end() ? it->second.mTarget.get() : nullptr;
}

} // namespace zarninternal
