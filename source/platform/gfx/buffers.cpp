// Vertex layouts, static vertex and index buffers (compute-read buffers among them), and the frame's transient
// vertex and index space.

#include "platform/gfx/context.h"
#include "platform/gfx/memory_block.h"

#include <algorithm>

namespace bgfx
{

using zarn::gfx::sContext;

namespace
{

// Pairs handles from the context's pools with back-end buffers and records, and hands out
// per-frame transient space by advancing an atomic offset. Destroying a buffer marks its record
// dead at once, but the back-end object and the handle are retired only by cContext::ExecuteFrame,
// because draws recorded earlier in the frame may still use them. A static vertex buffer holds one
// reference on its layout, taken at creation and given back at destruction. The transient queries
// only look at the offset, while the allocations move it, so a query's answer can be outdated once
// another thread allocates.
bool ValidLayout(const VertexLayout& layout)
{
    return layout.getStride() != 0;
}

// Takes size bytes at an offset aligned to align from the frame's space; UINT32_MAX when it does not fit.
uint32_t AllocTransient(std::atomic<uint32_t>& offset, uint32_t capacity, uint32_t size, uint32_t align)
{
    // Relaxed order is enough because the offset only divides the space into disjoint ranges and
    // publishes no other data. A failed exchange below reloads current, so the start is worked out
    // afresh on each turn.
    uint32_t current = offset.load(std::memory_order_relaxed);
    for (;;)
    {
        // Rounding by division also serves strides that are not powers of two: offset 100 with
        // align 12 gives 111 / 12 * 12 = 108. The 64-bit sum cannot wrap, and align must not be
        // zero, which callers ensure by rejecting empty layouts.
        const uint64_t start = (uint64_t(current) + align - 1) / align * align;
        // A request that does not fit leaves the offset alone, so a smaller one can still succeed
        // later in the frame.
        if (start + size > capacity)
        {
            return UINT32_MAX;
        }
        if (offset.compare_exchange_weak(current, uint32_t(start + size), std::memory_order_relaxed))
        {
            return uint32_t(start);
        }
    }
}

uint32_t AvailTransient(const std::atomic<uint32_t>& offset, uint32_t capacity, uint32_t num, uint32_t stride)
{
    // Rounds exactly as AllocTransient does, so the padding before the first element is not
    // counted as available. With capacity 1000, offset 100 and stride 12, the start is 108 and 892
    // / 12 leaves room for 74 elements.
    const uint64_t start = (uint64_t(offset.load(std::memory_order_relaxed)) + stride - 1) / stride * stride;
    if (start >= capacity)
    {
        return 0;
    }
    return uint32_t(std::min<uint64_t>(num, (capacity - start) / stride));
}

} // namespace

VertexLayoutHandle createVertexLayout(const VertexLayout& layout)
{
    if (sContext == nullptr || !ValidLayout(layout))
    {
        return BGFX_INVALID_HANDLE;
    }
    // Layouts are shared by hash: creating an equal one again returns the same handle with one
    // more reference, and needs its own destroy.
    return VertexLayoutHandle{sContext->AcquireLayout(layout)};
}

void destroy(VertexLayoutHandle handle)
{
    if (sContext == nullptr)
    {
        return;
    }
    if (!sContext->IsLayout(handle.idx))
    {
        ZARN_GFX_TRACE("destroy: invalid vertex layout %u\n", handle.idx);
        return;
    }
    // Gives up one reference only; the layout stays registered while vertex buffers or other
    // creators still hold it.
    sContext->ReleaseLayout(handle.idx);
}

VertexBufferHandle createVertexBuffer(const Memory* mem, const VertexLayout& layout, uint16_t flags)
{
    const VertexBufferHandle invalid = BGFX_INVALID_HANDLE;
    if (sContext == nullptr)
    {
        // Without a context no frame will come to release the block, so it is released here.
        zarn::gfx::ReleaseMemory(mem);
        return invalid;
    }
    // Consuming comes before the checks so that each failure below can simply return: the pending
    // list owns the block and the frame releases it.
    sContext->Consume(mem);
    if (mem == nullptr || mem->size == 0 || !ValidLayout(layout))
    {
        ZARN_GFX_TRACE("createVertexBuffer: no data or an empty layout\n");
        return invalid;
    }
    const uint16_t layoutHandle = sContext->AcquireLayout(layout);
    if (layoutHandle == kInvalidHandle)
    {
        return invalid;
    }
    const uint16_t handle = sContext->mVertexBufferHandles.Alloc();
    if (handle == kInvalidHandle)
    {
        ZARN_GFX_TRACE("createVertexBuffer: all %u handles in use\n", zarn::gfx::kMaxVertexBuffers);
        // The layout reference was taken first, so this failure and the next one must return it or
        // the layout would never be retired.
        sContext->ReleaseLayout(layoutHandle);
        return invalid;
    }
    // The back end may give the block back as it copies it.
    const uint32_t size = mem->size;
    if (!sContext->mRenderer->CreateVertexBuffer(handle, mem, layout, flags))
    {
        ZARN_GFX_TRACE("createVertexBuffer: the back end could not create it\n");
        sContext->ReleaseLayout(layoutHandle);
        sContext->mVertexBufferHandles.Park(handle);
        return invalid;
    }
    zarn::gfx::cVertexBufferRecord& record = sContext->mVertexBuffers[handle];
    record.alive = true;
    record.layout = layoutHandle;
    record.flags = flags;
    record.size = size;
    // Integer division drops an incomplete last vertex: 100 bytes at stride 12 count as 8
    // vertices.
    record.numVertices = size / layout.getStride();
    return VertexBufferHandle{handle};
}

void destroy(VertexBufferHandle handle)
{
    if (sContext == nullptr)
    {
        return;
    }
    if (!sContext->IsVertexBuffer(handle.idx))
    {
        ZARN_GFX_TRACE("destroy: invalid vertex buffer %u\n", handle.idx);
        return;
    }
    zarn::gfx::cVertexBufferRecord& record = sContext->mVertexBuffers[handle.idx];
    record.alive = false;
    // May be the last reference, in which case the layout is retired along with this buffer at the
    // end of the frame.
    sContext->ReleaseLayout(record.layout);
    sContext->mPendingDestroys.push_back({zarn::gfx::cContext::Kind::VertexBuffer, handle.idx});
    sContext->mVertexBufferHandles.Park(handle.idx);
}

IndexBufferHandle createIndexBuffer(const Memory* mem, uint16_t flags)
{
    const IndexBufferHandle invalid = BGFX_INVALID_HANDLE;
    if (sContext == nullptr)
    {
        zarn::gfx::ReleaseMemory(mem);
        return invalid;
    }
    sContext->Consume(mem);
    const uint32_t indexSize = (flags & BGFX_BUFFER_INDEX32) != 0 ? 4 : 2;
    // Less than one whole index counts as no data, so a created buffer has at least one index.
    if (mem == nullptr || mem->size < indexSize)
    {
        ZARN_GFX_TRACE("createIndexBuffer: no data\n");
        return invalid;
    }
    const uint16_t handle = sContext->mIndexBufferHandles.Alloc();
    if (handle == kInvalidHandle)
    {
        ZARN_GFX_TRACE("createIndexBuffer: all %u handles in use\n", zarn::gfx::kMaxIndexBuffers);
        return invalid;
    }
    // Read before the back-end call, which may release the block once it has copied the bytes.
    const uint32_t size = mem->size;
    if (!sContext->mRenderer->CreateIndexBuffer(handle, mem, flags))
    {
        ZARN_GFX_TRACE("createIndexBuffer: the back end could not create it\n");
        sContext->mIndexBufferHandles.Park(handle);
        return invalid;
    }
    zarn::gfx::cIndexBufferRecord& record = sContext->mIndexBuffers[handle];
    record.alive = true;
    record.flags = flags;
    record.size = size;
    // An odd trailing byte is ignored: 7 bytes of 16-bit indices count as 3.
    record.numIndices = size / indexSize;
    return IndexBufferHandle{handle};
}

void destroy(IndexBufferHandle handle)
{
    if (sContext == nullptr)
    {
        return;
    }
    if (!sContext->IsIndexBuffer(handle.idx))
    {
        ZARN_GFX_TRACE("destroy: invalid index buffer %u\n", handle.idx);
        return;
    }
    sContext->mIndexBuffers[handle.idx].alive = false;
    // The queue keeps the back-end buffer until the frame's draws have run, and parking keeps the
    // index from being handed out before that.
    sContext->mPendingDestroys.push_back({zarn::gfx::cContext::Kind::IndexBuffer, handle.idx});
    sContext->mIndexBufferHandles.Park(handle.idx);
}

uint32_t getAvailTransientVertexBuffer(uint32_t num, const VertexLayout& layout)
{
    if (sContext == nullptr || !ValidLayout(layout))
    {
        return 0;
    }
    return AvailTransient(sContext->mTransientVbOffset, uint32_t(sContext->mTransientVb.size()), num,
                          layout.getStride());
}

uint32_t getAvailTransientIndexBuffer(uint32_t num, bool index32)
{
    if (sContext == nullptr)
    {
        return 0;
    }
    return AvailTransient(sContext->mTransientIbOffset, uint32_t(sContext->mTransientIb.size()), num, index32 ? 4 : 2);
}

void allocTransientVertexBuffer(TransientVertexBuffer* tvb, uint32_t num, const VertexLayout& layout)
{
    if (tvb == nullptr)
    {
        return;
    }
    *tvb = TransientVertexBuffer{nullptr, 0, 0, 0, {kInvalidHandle}, {kInvalidHandle}};
    // The output was cleared above, so an early return leaves data null and the handles invalid;
    // callers recognise failure by the null data.
    if (sContext == nullptr || !ValidLayout(layout) || num == 0)
    {
        return;
    }
    const uint32_t stride = layout.getStride();
    const uint64_t size = uint64_t(num) * stride;
    // Compared in 64 bits before the size is narrowed for AllocTransient: 300000000 vertices of 16
    // bytes would wrap in 32 bits and seem to fit.
    if (size > sContext->mTransientVb.size())
    {
        ZARN_GFX_TRACE("allocTransientVertexBuffer: %u vertices exceed the frame's capacity\n", num);
        return;
    }
    // The layout is looked up before the space is taken, so that a failure leaves the space unused.
    uint16_t layoutHandle = kInvalidHandle;
    // A registered layout is borrowed without another reference, since a transient buffer has no
    // destroy call that could give one back.
    auto found = sContext->mLayoutsByHash.find(layout.mHash);
    if (found != sContext->mLayoutsByHash.end())
    {
        layoutHandle = found->second;
    }
    else
    {
        // Transient layouts stay registered: the set of layouts a program draws with is small and fixed.
        layoutHandle = sContext->AcquireLayout(layout);
        if (layoutHandle == kInvalidHandle)
        {
            return;
        }
    }
    // Aligning to the stride makes the offset a whole number of vertices, which the division for
    // startVertex relies on: offset 108 at stride 12 is vertex 9.
    const uint32_t offset =
        AllocTransient(sContext->mTransientVbOffset, uint32_t(sContext->mTransientVb.size()), uint32_t(size), stride);
    if (offset == UINT32_MAX)
    {
        ZARN_GFX_TRACE("allocTransientVertexBuffer: %u vertices exceed the frame's capacity\n", num);
        return;
    }
    tvb->data = sContext->mTransientVb.data() + offset;
    tvb->size = uint32_t(size);
    tvb->startVertex = offset / stride;
    tvb->stride = uint16_t(stride);
    // Transient buffers share this one handle value; startVertex is what tells them apart within
    // the frame's space.
    tvb->handle.idx = zarn::gfx::kTransientHandle;
    tvb->layoutHandle.idx = layoutHandle;
}

void allocTransientIndexBuffer(TransientIndexBuffer* tib, uint32_t num, bool index32)
{
    if (tib == nullptr)
    {
        return;
    }
    *tib = TransientIndexBuffer{nullptr, 0, 0, {kInvalidHandle}, !index32};
    if (sContext == nullptr || num == 0)
    {
        return;
    }
    const uint32_t indexSize = index32 ? 4 : 2;
    const uint64_t size = uint64_t(num) * indexSize;
    // The capacity test guards the narrowing to 32 bits, and both ways of failing meet in the
    // single check below.
    const uint32_t offset = size > sContext->mTransientIb.size()
                                ? UINT32_MAX
                                : AllocTransient(sContext->mTransientIbOffset, uint32_t(sContext->mTransientIb.size()),
                                                 uint32_t(size), indexSize);
    if (offset == UINT32_MAX)
    {
        ZARN_GFX_TRACE("allocTransientIndexBuffer: %u indices exceed the frame's capacity\n", num);
        return;
    }
    tib->data = sContext->mTransientIb.data() + offset;
    tib->size = uint32_t(size);
    tib->startIndex = offset / indexSize;
    tib->handle.idx = zarn::gfx::kTransientHandle;
}

bool allocTransientBuffers(TransientVertexBuffer* tvb, const VertexLayout& layout, uint32_t numVertices,
                           TransientIndexBuffer* tib, uint32_t numIndices, bool index32)
{
    // Both spaces are queried before either is taken, because space once taken cannot be returned
    // within the frame. A false from here leaves both outputs as the caller passed them.
    if (tvb == nullptr || tib == nullptr || numVertices == 0 || numIndices == 0 ||
        getAvailTransientVertexBuffer(numVertices, layout) != numVertices ||
        getAvailTransientIndexBuffer(numIndices, index32) != numIndices)
    {
        return false;
    }
    allocTransientVertexBuffer(tvb, numVertices, layout);
    // Still checked after the query: another thread may have taken the space in between, or
    // registering the layout may have failed.
    if (tvb->data == nullptr)
    {
        return false;
    }
    allocTransientIndexBuffer(tib, numIndices, index32);
    // If only the indices fail, the vertex space stays taken until the frame ends.
    return tib->data != nullptr;
}

} // namespace bgfx
