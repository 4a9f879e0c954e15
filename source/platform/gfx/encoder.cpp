// Recording of draws: the staged state of an encoder, submission into the frame, and the free functions that
// use the API thread's encoder.

#include "platform/gfx/draw_log.h"
#include "platform/gfx/encoder_impl.h"
#include "platform/gfx/texture_format.h"

#include <algorithm>
#include <cstring>

namespace zarn::gfx
{

// Clears the staged parts chosen by flags and leaves the rest for the next draw, so a caller can
// submit several draws that differ in one setting. For example, passing BGFX_DISCARD_BINDINGS
// alone empties the texture and buffer slots but keeps buffers, transform and state. View,
// program, depth, sequence and uniform range are not reset here, because submit() overwrites them
// for each draw it records.
void cEncoderImpl::ResetDraw(uint8_t flags)
{
    // A copy is never kept for the next draw, whatever else is.
    mDraw.copySource = bgfx::kInvalidHandle;
    if (flags & BGFX_DISCARD_STATE)
    {
        mDraw.state = BGFX_STATE_DEFAULT;
        mDraw.rgba = 0;
        mDraw.stencilFront = BGFX_STENCIL_NONE;
        mDraw.stencilBack = BGFX_STENCIL_NONE;
        // UINT16_MAX stands for no scissor rectangle; both setScissor overloads keep real indices
        // below it.
        mDraw.scissor = UINT16_MAX;
    }
    if (flags & BGFX_DISCARD_TRANSFORM)
    {
        mDraw.matrix = 0;
        // A count of zero is what marks the draw as having no transform; the setTransform
        // overloads clear just this field when they reject their input.
        mDraw.numMatrices = 0;
    }
    if (flags & BGFX_DISCARD_BINDINGS)
    {
        // Clearing the mask is enough: the entries in bindings keep their old contents, and
        // setTexture and setBuffer write kind, handle, sampler and flags before they set a stage's
        // bit again.
        mDraw.bindMask = 0;
    }
    if (flags & BGFX_DISCARD_INDEX_BUFFER)
    {
        mDraw.indexHandle = bgfx::kInvalidHandle;
        mDraw.index32 = false;
        mDraw.startIndex = 0;
        mDraw.numIndices = 0;
    }
    if (flags & BGFX_DISCARD_VERTEX_STREAMS)
    {
        // As with the bindings, the stream entries stay stale until setVertexBuffer refills one
        // and sets its bit.
        mDraw.streamMask = 0;
    }
}

} // namespace zarn::gfx

namespace bgfx
{

using zarn::gfx::cEncoderImpl;
using zarn::gfx::sContext;

namespace
{

// The cast has no run-time check, so whatever Encoder reaches these methods must really be a
// cEncoderImpl. Code that creates encoders has to keep to that type, as begin() does for worker
// threads.
inline cEncoderImpl* Impl(Encoder* encoder)
{
    return static_cast<cEncoderImpl*>(encoder);
}

// Gives null while there is no context or the context has no main encoder, and the free functions
// below rely on that to become no-ops. No lock is taken, and the result shares one staged draw
// among its callers, so it belongs to a single thread.
inline Encoder* Main()
{
    return sContext != nullptr ? sContext->mMainEncoder.get() : nullptr;
}

} // namespace

// Markers are accepted and dropped; nothing is recorded and the staged draw is unchanged.
void Encoder::setMarker(const char*) {}

// Replaces the whole state word and the colour with it. Nothing is merged with the earlier value,
// so the caller passes the full set of bits each time.
void Encoder::setState(uint64_t state, uint32_t rgba)
{
    cEncoderImpl* self = Impl(this);
    self->mDraw.state = state;
    self->mDraw.rgba = rgba;
}

void Encoder::setStencil(uint32_t fstencil, uint32_t bstencil)
{
    cEncoderImpl* self = Impl(this);
    self->mDraw.stencilFront = fstencil;
    self->mDraw.stencilBack = bstencil;
}

// Appends the rectangle to the frame's list and stages its index. The returned index can be handed
// to the other overload to reuse the rectangle for later draws without storing it again.
uint16_t Encoder::setScissor(uint16_t x, uint16_t y, uint16_t width, uint16_t height)
{
    cEncoderImpl* self = Impl(this);
    std::vector<zarn::gfx::cRect>& scissors = self->mData->scissors;
    // The list stops at 65535 entries, which makes 65534 the highest index and keeps UINT16_MAX
    // free to mean no scissor.
    if (scissors.size() >= UINT16_MAX)
    {
        ZARN_GFX_TRACE("setScissor: too many scissor rectangles this frame\n");
        self->mDraw.scissor = UINT16_MAX;
        return UINT16_MAX;
    }
    const uint16_t index = uint16_t(scissors.size());
    scissors.push_back({x, y, width, height});
    self->mDraw.scissor = index;
    return index;
}

void Encoder::setScissor(uint16_t cache)
{
    cEncoderImpl* self = Impl(this);
    // An index past the end of this encoder's list, UINT16_MAX included, turns the scissor off.
    // Indices refer to the encoder that issued them, since each one looks in its own data.
    self->mDraw.scissor = cache < self->mData->scissors.size() ? cache : UINT16_MAX;
}

// Copies num matrices of 16 floats each into the frame's matrix list, so the caller's memory need
// not outlive the call. The result is the index of the first one, counted in matrices, and can be
// passed to the overload that takes a cache index.
uint32_t Encoder::setTransform(const void* mtx, uint16_t num)
{
    cEncoderImpl* self = Impl(this);
    if (mtx == nullptr || num == 0)
    {
        self->mDraw.numMatrices = 0;
        return 0;
    }
    if (num > zarn::gfx::kMaxMatricesPerDraw)
    {
        ZARN_GFX_TRACE("setTransform: %u matrices, at most %u are kept\n", num, zarn::gfx::kMaxMatricesPerDraw);
        // The cut happens before the copy, so the matrices beyond the limit are not read from the
        // source either.
        num = zarn::gfx::kMaxMatricesPerDraw;
    }
    std::vector<float>& matrices = self->mData->matrices;
    // Taken before the insert, while the size still points at the slot about to be filled: with 48
    // floats stored, the new matrices start at index 3.
    const uint32_t first = uint32_t(matrices.size() / 16);
    const float* source = static_cast<const float*>(mtx);
    matrices.insert(matrices.end(), source, source + size_t(num) * 16);
    self->mDraw.matrix = first;
    self->mDraw.numMatrices = num;
    return first;
}

// Stages matrices that an earlier setTransform already stored, without copying them again. A start
// beyond the stored matrices leaves the draw without a transform.
void Encoder::setTransform(uint32_t cache, uint16_t num)
{
    cEncoderImpl* self = Impl(this);
    const size_t available = self->mData->matrices.size() / 16;
    if (cache >= available || num == 0)
    {
        self->mDraw.numMatrices = 0;
        return;
    }
    self->mDraw.matrix = cache;
    // Trims the run to what is stored: with 10 matrices, a cache of 8 and num of 4, two are used.
    // The check above guarantees cache < available, so the subtraction cannot wrap, and the
    // minimum never exceeds num, so it fits 16 bits.
    self->mDraw.numMatrices = uint16_t(std::min<size_t>(num, available - cache));
}

// Appends the value to the encoder's uniform stream instead of the staged draw. submit() later
// gives the draw the stretch of the stream written since the previous submit, which is why
// uniforms must be set before the draw that needs them.
void Encoder::setUniform(UniformHandle handle, const void* value, uint16_t num)
{
    if (!sContext->IsUniform(handle.idx) || value == nullptr)
    {
        ZARN_GFX_TRACE("setUniform: invalid uniform %u\n", handle.idx);
        return;
    }
    const zarn::gfx::cUniformRecord& uniform = sContext->mUniforms[handle.idx];
    // UINT16_MAX asks for the full declared size; a larger count than declared is cut to it, so
    // the record never holds more elements than the uniform has.
    if (num == UINT16_MAX || num > uniform.num)
    {
        num = uniform.num;
    }
    if (num == 0)
    {
        return;
    }
    // The caller's value must hold at least this many 32-bit words, because they are copied
    // without any further size check.
    const uint32_t words = zarn::gfx::UniformWords(uniform.type, num);
    std::vector<uint32_t>& stream = Impl(this)->mData->uniforms;
    const size_t at = stream.size();
    stream.resize(at + 1 + words);
    // One header word precedes the data: the handle in the low 16 bits and the element count in
    // the high 16. Handle 5 with 2 elements gives 0x00020005. A reader needs the count and the
    // uniform's type to find the next header.
    stream[at] = uint32_t(handle.idx) | uint32_t(num) << 16;
    // The address is taken after the resize, which may have moved the stream's storage.
    std::memcpy(stream.data() + at + 1, value, words * sizeof(uint32_t));
}

void Encoder::setIndexBuffer(IndexBufferHandle handle)
{
    if (!sContext->IsIndexBuffer(handle.idx))
    {
        ZARN_GFX_TRACE("setIndexBuffer: invalid index buffer %u\n", handle.idx);
        return;
    }
    const zarn::gfx::cIndexBufferRecord& record = sContext->mIndexBuffers[handle.idx];
    setIndexBuffer(handle, 0, record.numIndices);
}

// Stages a range of a static index buffer, trimmed to the indices it has. An invalid handle
// unstages the index buffer instead of leaving the previous one in place.
void Encoder::setIndexBuffer(IndexBufferHandle handle, uint32_t firstIndex, uint32_t numIndices)
{
    cEncoderImpl* self = Impl(this);
    if (!sContext->IsIndexBuffer(handle.idx))
    {
        ZARN_GFX_TRACE("setIndexBuffer: invalid index buffer %u\n", handle.idx);
        self->mDraw.indexHandle = kInvalidHandle;
        return;
    }
    const zarn::gfx::cIndexBufferRecord& record = sContext->mIndexBuffers[handle.idx];
    if (firstIndex > record.numIndices)
    {
        firstIndex = record.numIndices;
    }
    // The start is clamped first so that this subtraction cannot wrap. With 36 indices, a start of
    // 30 and a count of 10, six remain; a start of 40 becomes 36 and leaves none.
    numIndices = std::min(numIndices, record.numIndices - firstIndex);
    self->mDraw.indexHandle = handle.idx;
    // The index width comes from the flags stored with the buffer, so it cannot be chosen per
    // draw.
    self->mDraw.index32 = (record.flags & BGFX_BUFFER_INDEX32) != 0;
    self->mDraw.startIndex = firstIndex;
    self->mDraw.numIndices = numIndices;
}

void Encoder::setIndexBuffer(const TransientIndexBuffer* tib)
{
    if (tib == nullptr)
    {
        return;
    }
    // The size is in bytes, so 600 bytes hold 300 indices of 16 bits or 150 of 32 bits.
    const uint32_t numIndices = tib->size / (tib->isIndex16 ? 2 : 4);
    setIndexBuffer(tib, 0, numIndices);
}

// Stages a range inside a transient allocation. The caller's range is relative to that allocation
// and is clamped to it, so a draw cannot reach into indices that another allocation placed behind
// it.
void Encoder::setIndexBuffer(const TransientIndexBuffer* tib, uint32_t firstIndex, uint32_t numIndices)
{
    cEncoderImpl* self = Impl(this);
    if (tib == nullptr || tib->handle.idx != zarn::gfx::kTransientHandle)
    {
        self->mDraw.indexHandle = kInvalidHandle;
        return;
    }
    const uint32_t count = tib->size / (tib->isIndex16 ? 2 : 4);
    firstIndex = std::min(firstIndex, count);
    numIndices = std::min(numIndices, count - firstIndex);
    self->mDraw.indexHandle = zarn::gfx::kTransientHandle;
    self->mDraw.index32 = !tib->isIndex16;
    // Moves from the allocation's own numbering to that of the shared transient buffer: an
    // allocation starting at 1000 with firstIndex 30 begins reading at 1030.
    self->mDraw.startIndex = tib->startIndex + firstIndex;
    self->mDraw.numIndices = numIndices;
}

void Encoder::setVertexBuffer(uint8_t stream, VertexBufferHandle handle)
{
    // UINT32_MAX means up to the end; the full overload cuts it down to the buffer's vertex count.
    setVertexBuffer(stream, handle, 0, UINT32_MAX);
}

// Stages one vertex stream from a static buffer. An invalid handle takes the stream out of the
// draw, which makes passing one the normal way to unset a stream.
void Encoder::setVertexBuffer(uint8_t stream, VertexBufferHandle handle, uint32_t startVertex, uint32_t numVertices,
                              VertexLayoutHandle layoutHandle)
{
    cEncoderImpl* self = Impl(this);
    if (stream >= zarn::gfx::kMaxStreams)
    {
        ZARN_GFX_TRACE("setVertexBuffer: stream %u out of range\n", stream);
        return;
    }
    // Stream 3 gives 0x08. The bit is held in eight bits, so raising kMaxStreams above 8 would
    // need a wider type here and wherever the mask is cleared.
    const uint8_t bit = uint8_t(1u << stream);
    if (!sContext->IsVertexBuffer(handle.idx))
    {
        // Unsetting with the invalid handle stays quiet; a trace appears just for a handle that
        // looks real but names no live buffer.
        if (isValid(handle))
        {
            ZARN_GFX_TRACE("setVertexBuffer: invalid vertex buffer %u\n", handle.idx);
        }
        self->mDraw.streamMask &= uint8_t(~bit);
        return;
    }
    const zarn::gfx::cVertexBufferRecord& record = sContext->mVertexBuffers[handle.idx];
    startVertex = std::min(startVertex, record.numVertices);
    zarn::gfx::cStream& target = self->mDraw.streams[stream];
    target.handle = handle.idx;
    // A valid layout given by the caller overrides the one stored with the buffer; otherwise the
    // buffer's own layout applies.
    target.layout = sContext->IsLayout(layoutHandle.idx) ? layoutHandle.idx : record.layout;
    target.startVertex = startVertex;
    // Relies on the clamp of startVertex above, which keeps the difference from going below zero.
    target.numVertices = std::min(numVertices, record.numVertices - startVertex);
    self->mDraw.streamMask |= bit;
}

void Encoder::setVertexBuffer(uint8_t stream, const TransientVertexBuffer* tvb)
{
    if (tvb == nullptr)
    {
        return;
    }
    setVertexBuffer(stream, tvb, 0, UINT32_MAX);
}

void Encoder::setVertexBuffer(uint8_t stream, const TransientVertexBuffer* tvb, uint32_t startVertex,
                              uint32_t numVertices, VertexLayoutHandle layoutHandle)
{
    cEncoderImpl* self = Impl(this);
    if (stream >= zarn::gfx::kMaxStreams)
    {
        ZARN_GFX_TRACE("setVertexBuffer: stream %u out of range\n", stream);
        return;
    }
    const uint8_t bit = uint8_t(1u << stream);
    // The stride test also protects the division below; an allocation with stride zero is treated
    // as no buffer and the stream is unset.
    if (tvb == nullptr || tvb->handle.idx != zarn::gfx::kTransientHandle || tvb->stride == 0)
    {
        self->mDraw.streamMask &= uint8_t(~bit);
        return;
    }
    const uint32_t count = tvb->size / tvb->stride;
    startVertex = std::min(startVertex, count);
    zarn::gfx::cStream& target = self->mDraw.streams[stream];
    target.handle = zarn::gfx::kTransientHandle;
    target.layout = sContext->IsLayout(layoutHandle.idx) ? layoutHandle.idx : tvb->layoutHandle.idx;
    // The caller counts vertices from the start of its allocation, so the allocation's offset in
    // the shared buffer is added after clamping. With 100 vertices at offset 400, startVertex 20
    // becomes 420 and at most 80 remain.
    target.startVertex = tvb->startVertex + startVertex;
    target.numVertices = std::min(numVertices, count - startVertex);
    self->mDraw.streamMask |= bit;
}

// Puts a texture on a stage, replacing whatever texture or buffer was staged there, since both
// kinds share the same slots. An invalid handle empties the stage. The sampler handle is stored as
// given and is not checked here.
void Encoder::setTexture(uint8_t stage, UniformHandle sampler, TextureHandle handle, uint32_t flags)
{
    cEncoderImpl* self = Impl(this);
    if (stage >= zarn::gfx::kMaxStages)
    {
        ZARN_GFX_TRACE("setTexture: stage %u out of range\n", stage);
        return;
    }
    // Sixteen bits hold stages 0 to 15, so kMaxStages cannot grow past 16 without widening this
    // and the masks below.
    const uint16_t bit = uint16_t(1u << stage);
    if (!sContext->IsTexture(handle.idx))
    {
        if (isValid(handle))
        {
            ZARN_GFX_TRACE("setTexture: invalid texture %u\n", handle.idx);
        }
        self->mDraw.bindMask &= uint16_t(~bit);
        return;
    }
    zarn::gfx::cBinding& binding = self->mDraw.bindings[stage];
    binding.kind = DrawBinding::Texture;
    binding.handle = handle.idx;
    binding.sampler = sampler.idx;
    binding.flags = flags;
    self->mDraw.bindMask |= bit;
}

void Encoder::setBuffer(uint8_t stage, VertexBufferHandle handle, Access::Enum access)
{
    cEncoderImpl* self = Impl(this);
    if (stage >= zarn::gfx::kMaxStages)
    {
        ZARN_GFX_TRACE("setBuffer: stage %u out of range\n", stage);
        return;
    }
    const uint16_t bit = uint16_t(1u << stage);
    // The handle test comes first because the flags may be read only from a valid record. Either
    // of the compute read and write flags is enough to pass.
    if (!sContext->IsVertexBuffer(handle.idx) ||
        (sContext->mVertexBuffers[handle.idx].flags & BGFX_BUFFER_COMPUTE_READ_WRITE) == 0)
    {
        ZARN_GFX_TRACE("setBuffer: %u is not a compute buffer\n", handle.idx);
        self->mDraw.bindMask &= uint16_t(~bit);
        return;
    }
    zarn::gfx::cBinding& binding = self->mDraw.bindings[stage];
    binding.kind = DrawBinding::Buffer;
    binding.handle = handle.idx;
    binding.sampler = kInvalidHandle;
    // For a buffer the flags field carries the access mode, not sampler flags, so a reader must
    // look at kind before interpreting it.
    binding.flags = uint32_t(access);
    self->mDraw.bindMask |= bit;
}

// Records an entry without a program, so the view has something in this frame even if nothing is
// drawn. The staged state is thrown away with it, so a touch between setting up a draw and
// submitting it loses that setup.
void Encoder::touch(ViewId id)
{
    submit(id, ProgramHandle{kInvalidHandle}, 0, BGFX_DISCARD_ALL);
}

// Turns the staged draw into a recorded one by copying it to the end of the encoder's list, then
// clears what flags name. The last two steps also run when the draw is rejected, so a dropped draw
// does not leak its staged parts or uniforms into the next one.
void Encoder::submit(ViewId id, ProgramHandle program, uint32_t depth, uint8_t flags)
{
    cEncoderImpl* self = Impl(this);
    zarn::gfx::cEncoderData& data = *self->mData;
    if (id >= zarn::gfx::kMaxViews)
    {
        ZARN_GFX_TRACE("submit: view %u out of range\n", id);
    }
    else if (data.draws.size() >= zarn::gfx::kMaxDrawCalls)
    {
        // The exchange returns the earlier value, so of all the encoders that hit the limit one
        // prints the message and the others stay silent while the flag is set.
        if (!sContext->mDrawLimitReported.exchange(true))
        {
            ZARN_GFX_TRACE("submit: more than %u draws this frame; the rest are dropped\n", zarn::gfx::kMaxDrawCalls);
        }
    }
    else
    {
        if (isValid(program) && !sContext->IsProgram(program.idx))
        {
            ZARN_GFX_TRACE("submit: invalid program %u\n", program.idx);
            // The draw is still recorded, now without a program, in the same form that touch()
            // produces.
            program.idx = kInvalidHandle;
        }
        zarn::gfx::cDrawCall& draw = self->mDraw;
        draw.view = id;
        draw.program = program.idx;
        draw.depth = depth;
        // The draw's position in this encoder's own list; two encoders therefore hand out the same
        // numbers.
        draw.sequence = uint32_t(data.draws.size());
        draw.uniformBegin = self->mUniformBegin;
        // The range is half open. If the first draw set five words of uniforms and the second
        // none, they get 0 to 5 and 5 to 5, the latter being empty.
        draw.uniformEnd = uint32_t(data.uniforms.size());
        data.draws.push_back(draw);
    }
    self->mUniformBegin = uint32_t(data.uniforms.size());
    self->ResetDraw(flags);
}

// Stages a copy of a plain 2D colour texture into the view and submits it at once. Whatever was
// staged before is discarded on each path, failed or not, so a caller sees the same encoder state
// afterwards.
void Encoder::copyToView(ViewId id, TextureHandle source)
{
    cEncoderImpl* self = Impl(this);
    if ((sContext->mCaps.supported & BGFX_CAPS_TEXTURE_BLIT) == 0)
    {
        ZARN_GFX_TRACE("copyToView: the back end has no copies\n");
        self->ResetDraw(BGFX_DISCARD_ALL);
        return;
    }
    // Null when the handle is no live texture; the condition below tests that first, before it
    // reads any of the texture's properties.
    const TextureInfo* info = sContext->IsTexture(source.idx) ? &sContext->mTextures[source.idx].info : nullptr;
    if (info == nullptr || info->cubeMap || info->depth > 1 || info->numLayers > 1 ||
        zarn::gfx::IsDepthFormat(info->format))
    {
        ZARN_GFX_TRACE("copyToView: %u is not a 2D colour texture\n", source.idx);
        self->ResetDraw(BGFX_DISCARD_ALL);
        return;
    }
    // Recorded as a draw without a program, so that it keeps its place among the view's draws.
    self->mDraw.copySource = source.idx;
    // The source must be staged before this call, because submit() copies it into the record and
    // ResetDraw then clears it.
    submit(id, ProgramHandle{kInvalidHandle}, 0, BGFX_DISCARD_ALL);
}

void Encoder::discard(uint8_t flags)
{
    Impl(this)->ResetDraw(flags);
}

// The free functions draw through the API thread's encoder.

void setMarker(const char* marker)
{
    // This test recurs in the forwarding functions below: without a main encoder a call is
    // silently ignored, and argument checks are left to the encoder's method.
    if (Main() != nullptr)
    {
        Main()->setMarker(marker);
    }
}

void setState(uint64_t state, uint32_t rgba)
{
    if (Main() != nullptr)
    {
        Main()->setState(state, rgba);
    }
}

void setStencil(uint32_t fstencil, uint32_t bstencil)
{
    if (Main() != nullptr)
    {
        Main()->setStencil(fstencil, bstencil);
    }
}

uint16_t setScissor(uint16_t x, uint16_t y, uint16_t width, uint16_t height)
{
    // Without an encoder the caller gets UINT16_MAX, the value that setScissor(cache) takes as no
    // scissor, so the result can be passed on unchecked.
    return Main() != nullptr ? Main()->setScissor(x, y, width, height) : UINT16_MAX;
}

void setScissor(uint16_t cache)
{
    if (Main() != nullptr)
    {
        Main()->setScissor(cache);
    }
}

uint32_t setTransform(const void* mtx, uint16_t num)
{
    // Without an encoder the matrices are not read and the result is 0, as for a null pointer.
    return Main() != nullptr ? Main()->setTransform(mtx, num) : 0;
}

void setTransform(uint32_t cache, uint16_t num)
{
    if (Main() != nullptr)
    {
        Main()->setTransform(cache, num);
    }
}

void setUniform(UniformHandle handle, const void* value, uint16_t num)
{
    if (Main() != nullptr)
    {
        Main()->setUniform(handle, value, num);
    }
}

void setIndexBuffer(IndexBufferHandle handle)
{
    if (Main() != nullptr)
    {
        Main()->setIndexBuffer(handle);
    }
}

void setIndexBuffer(IndexBufferHandle handle, uint32_t firstIndex, uint32_t numIndices)
{
    if (Main() != nullptr)
    {
        Main()->setIndexBuffer(handle, firstIndex, numIndices);
    }
}

void setIndexBuffer(const TransientIndexBuffer* tib)
{
    if (Main() != nullptr)
    {
        Main()->setIndexBuffer(tib);
    }
}

void setIndexBuffer(const TransientIndexBuffer* tib, uint32_t firstIndex, uint32_t numIndices)
{
    if (Main() != nullptr)
    {
        Main()->setIndexBuffer(tib, firstIndex, numIndices);
    }
}

void setVertexBuffer(uint8_t stream, VertexBufferHandle handle)
{
    if (Main() != nullptr)
    {
        Main()->setVertexBuffer(stream, handle);
    }
}

void setVertexBuffer(uint8_t stream, VertexBufferHandle handle, uint32_t startVertex, uint32_t numVertices,
                     VertexLayoutHandle layoutHandle)
{
    if (Main() != nullptr)
    {
        Main()->setVertexBuffer(stream, handle, startVertex, numVertices, layoutHandle);
    }
}

void setVertexBuffer(uint8_t stream, const TransientVertexBuffer* tvb)
{
    if (Main() != nullptr)
    {
        Main()->setVertexBuffer(stream, tvb);
    }
}

void setVertexBuffer(uint8_t stream, const TransientVertexBuffer* tvb, uint32_t startVertex, uint32_t numVertices,
                     VertexLayoutHandle layoutHandle)
{
    if (Main() != nullptr)
    {
        Main()->setVertexBuffer(stream, tvb, startVertex, numVertices, layoutHandle);
    }
}

void setTexture(uint8_t stage, UniformHandle sampler, TextureHandle handle, uint32_t flags)
{
    if (Main() != nullptr)
    {
        Main()->setTexture(stage, sampler, handle, flags);
    }
}

void setBuffer(uint8_t stage, VertexBufferHandle handle, Access::Enum access)
{
    if (Main() != nullptr)
    {
        Main()->setBuffer(stage, handle, access);
    }
}

void touch(ViewId id)
{
    if (Main() != nullptr)
    {
        Main()->touch(id);
    }
}

void copyToView(ViewId id, TextureHandle source)
{
    if (Main() != nullptr)
    {
        Main()->copyToView(id, source);
    }
}

void submit(ViewId id, ProgramHandle program, uint32_t depth, uint8_t flags)
{
    if (Main() != nullptr)
    {
        // The uniforms and state used are those staged through the other free functions or through
        // the encoder from begin(false), since both are the same object.
        Main()->submit(id, program, depth, flags);
    }
}

void discard(uint8_t flags)
{
    if (Main() != nullptr)
    {
        Main()->discard(flags);
    }
}

// Hands out the main encoder, or one for a worker thread when forThread is set. A worker encoder
// is taken off the free list, so no two threads hold the same one. The result is null without a
// context or once the encoder limit is reached, so callers must test it.
Encoder* begin(bool forThread)
{
    if (sContext == nullptr)
    {
        return nullptr;
    }
    if (!forThread)
    {
        return sContext->mMainEncoder.get();
    }
    // Guards the lists of worker encoders, which several threads can change at once through
    // begin() and end(). Recording itself takes no lock, since each worker writes to its own data.
    std::lock_guard<std::mutex> lock(sContext->mEncoderMutex);
    if (sContext->mFreeThreadEncoders.empty())
    {
        // The extra one counts the main encoder: with a limit of 8, at most seven worker encoders
        // are created.
        if (sContext->mThreadEncoders.size() + 1 >= sContext->mInit.limits.maxEncoders)
        {
            return nullptr;
        }
        auto encoder = std::make_unique<cEncoderImpl>(nullptr);
        // Set after construction because the data lives inside the encoder itself. The pointer
        // stays valid because the encoder is held by unique_ptr and does not move when the vector
        // grows.
        encoder->mData = &encoder->mOwnData;
        // The raw pointer must be taken before the move on the next line, which leaves the local
        // pointer null. mThreadEncoders owns the encoder; the free list merely refers to it.
        sContext->mFreeThreadEncoders.push_back(encoder.get());
        sContext->mThreadEncoders.push_back(std::move(encoder));
    }
    cEncoderImpl* encoder = sContext->mFreeThreadEncoders.back();
    sContext->mFreeThreadEncoders.pop_back();
    // Clears leftovers from the encoder's last user and restarts its uniform range at zero.
    encoder->BeginFrame();
    return encoder;
}

// Gives a worker encoder back; the main encoder and null are ignored, so end() may follow any
// begin(). The encoder goes to the ended list and not to the free list, so its recorded draws are
// kept and begin() cannot hand it out again straight away. The caller must not use it afterwards.
void end(Encoder* encoder)
{
    if (sContext == nullptr || encoder == nullptr || encoder == sContext->mMainEncoder.get())
    {
        return;
    }
    std::lock_guard<std::mutex> lock(sContext->mEncoderMutex);
    sContext->mEndedThreadEncoders.push_back(Impl(encoder));
}

} // namespace bgfx
