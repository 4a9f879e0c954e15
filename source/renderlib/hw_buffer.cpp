/*
 * Makes and destroys the GPU layer's static vertex, index and compute buffers, and recycles the
 * small objects that wrap them. Initialize only picks a path: by reference when a release function
 * is given, otherwise by fill. The fill, block and by-reference paths take their byte size from
 * SizeToMake, get the layer's memory each in its own way and end in Create, which chooses the GPU
 * call by kind. Object memory comes from a per-thread list of equal cells that operator new pops
 * and operator delete pushes, so the list needs no lock.
 */
#include "renderlib/hw_buffer.h"

#include "renderlib/buffer_block.h"
#include "renderlib/vertex_description.h"
#include "util/logger.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{

// Every buffer object takes a cell of one size, so that a vertex buffer's cell serves an index buffer next.
constexpr std::size_t kCellSize = std::max(sizeof(VertexBuffer), sizeof(IndexBuffer));
// Buffers wait two frame boundaries after their release, so three frames' worth are kept; a burst beyond this
// (a couple of megabytes of cells) goes back to the heap.
constexpr std::size_t kMostSpareCells = 65536;

// The link is written over the dead object's own memory, so keeping a cell needs no extra storage.
struct SpareCell
{
    SpareCell* next;
};

struct SpareCells
{
    SpareCell* head = nullptr;
    std::size_t count = 0;
    // Set once the thread's list is gone: buffers destroyed later in the thread's exit (static owners) go
    // straight back to the heap.
    bool closed = false;

    ~SpareCells()
    {
        while (head != nullptr)
        {
            // The link lies inside the cell, so it has to be read before the cell is freed.
            SpareCell* next = head->next;
            ::operator delete(head);
            head = next;
        }
        // With the list empty and closed, a late operator new falls through to the heap and a late
        // operator delete skips the list.
        count = 0;
        closed = true;
    }
};

thread_local SpareCells tSpareCells;

} // namespace

void* HWBuffer::operator new(std::size_t size)
{
    // A derived class larger than both buffer types gets memory of its own size; operator delete
    // makes the same test, so such memory never enters the list.
    if (size > kCellSize)
        return ::operator new(size);
    SpareCells& spare = tSpareCells;
    // The heap is asked for a whole cell even when size is smaller, because this memory may later
    // serve the other buffer class.
    if (spare.head == nullptr)
        return ::operator new(kCellSize);
    SpareCell* cell = spare.head;
    spare.head = cell->next;
    --spare.count;
    return cell;
}

void HWBuffer::operator delete(void* object, std::size_t size)
{
    if (object == nullptr)
        return;
    SpareCells& spare = tSpareCells;
    // Only memory of exactly one cell may join the list. The cell goes to the list of the thread
    // that destroys the object, which need not be the one that allocated it.
    if (size > kCellSize || spare.closed || spare.count >= kMostSpareCells)
    {
        ::operator delete(object);
        return;
    }
    auto* cell = static_cast<SpareCell*>(object);
    cell->next = spare.head;
    spare.head = cell;
    ++spare.count;
}

HWBuffer::HWBuffer(HWBufferKind kind, int32_t usage, uint32_t count, uint32_t stride)
    : mCount(count), mStride(stride), mKind(kind), mUsage(usage)
{
}

HWBuffer::~HWBuffer()
{
    if (mHandle == bgfx::kInvalidHandle)
        return;
    // Compute buffers are created through the vertex-buffer call, so they are destroyed through it
    // too; only index buffers have the other handle type.
    if (mKind == HWBufferKind_Index)
        bgfx::destroy(bgfx::IndexBufferHandle{mHandle});
    else
        bgfx::destroy(bgfx::VertexBufferHandle{mHandle});
    mHandle = bgfx::kInvalidHandle;
}

void HWBuffer::CopyFill(void* out, uint32_t size, void* data)
{
    std::memcpy(out, data, size);
}

bool HWBuffer::Initialize(const void* data, const VertexDescription* description, const char* name,
                          bgfx::ReleaseFn releaseFunction)
{
    if (releaseFunction != nullptr)
        return InitializeByReference(data, releaseFunction, nullptr, description, name);
    // Casting const away is harmless here, as CopyFill only reads from its context.
    return InitializeInPlace(data != nullptr ? &CopyFill : nullptr, const_cast<void*>(data), description, name);
}

uint32_t HWBuffer::SizeToMake(bool hasData, const VertexDescription* description, const char* name) const
{
    // No elements is an ordinary case and is refused without a log line, unlike the failures
    // below.
    if (mCount == 0)
        return 0;
    const char* shown = name != nullptr ? name : "";
    // The product is taken in 64 bits: 65536 elements of 65536 bytes give 4294967296, which is
    // refused below, where 32 bits would have wrapped to 0.
    const uint64_t size = uint64_t(mCount) * mStride;
    if (!hasData || size == 0 || size > UINT32_MAX)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Buffer %s: no data for %u elements of %u bytes", shown, mCount,
                  mStride);
        return 0;
    }
    // Create dereferences the description for vertex buffers only; the other kinds may pass null.
    if (mKind == HWBufferKind_Vertex && description == nullptr)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Buffer %s: no vertex description", shown);
        return 0;
    }
    return static_cast<uint32_t>(size);
}

bool HWBuffer::InitializeInPlace(HWBufferFill fill, void* context, const VertexDescription* description,
                                 const char* name)
{
    const uint32_t size = SizeToMake(fill != nullptr, description, name);
    if (size == 0)
        return false;
    const bgfx::Memory* memory = bgfx::alloc(size);
    // A null fill cannot get this far, since SizeToMake returns 0 when hasData is false.
    fill(memory->data, memory->size, context);
    Create(memory, description);
    return true;
}

bool HWBuffer::InitializeFromBlock(BufferBlock& block, const VertexDescription* description, const char* name)
{
    const uint32_t size = SizeToMake(block.Data() != nullptr, description, name);
    if (size == 0)
        return false;
    const bgfx::Memory* memory = block.Take(size);
    if (memory == nullptr)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Buffer %s: %u bytes asked of a block of %u",
                  name != nullptr ? name : "", size, block.Size());
        return false;
    }
    Create(memory, description);
    return true;
}

bool HWBuffer::InitializeByReference(const void* data, bgfx::ReleaseFn release, void* userData,
                                     const VertexDescription* description, const char* name)
{
    const uint32_t size = SizeToMake(data != nullptr, description, name);
    // Once makeRef has the bytes the layer calls release, so the branch below, which calls it
    // directly, is for the case where no reference was made. That keeps it to a single call.
    const bgfx::Memory* memory = size != 0 ? bgfx::makeRef(data, size, release, userData) : nullptr;
    if (memory == nullptr)
    {
        // The caller's bytes come back to it at once when the layer never took them.
        if (release != nullptr)
            release(const_cast<void*>(data), userData);
        return false;
    }
    Create(memory, description);
    return true;
}

// Expects an object without a GPU handle, as mHandle is overwritten here and not destroyed first.
void HWBuffer::Create(const bgfx::Memory* memory, const VertexDescription* description)
{
    switch (mKind)
    {
    case HWBufferKind_Vertex:
        mHandle = bgfx::createVertexBuffer(memory, description->GetLayout(), BGFX_BUFFER_NONE).idx;
        break;
    case HWBufferKind_Index:
        // A stride of 4 selects 32-bit indices; any other stride is taken as 16-bit.
        mHandle = bgfx::createIndexBuffer(memory, mStride == 4 ? BGFX_BUFFER_INDEX32 : BGFX_BUFFER_NONE).idx;
        break;
    case HWBufferKind_Compute:
        mHandle = bgfx::createVertexBuffer(memory, GetComputeBufferLayout(), BGFX_BUFFER_COMPUTE_READ).idx;
        break;
    }
}

void HWBuffer::Bind(uint8_t stream) const
{
    bgfx::setVertexBuffer(stream, GetVertexBufferHandle());
}

void HWBuffer::Bind(uint8_t stream, uint32_t first, uint32_t count) const
{
    bgfx::setVertexBuffer(stream, GetVertexBufferHandle(), first, count);
}

void IndexBuffer::BindIndices() const
{
    bgfx::setIndexBuffer(GetIndexBufferHandle());
}

void IndexBuffer::BindIndices(uint32_t first, uint32_t count) const
{
    bgfx::setIndexBuffer(GetIndexBufferHandle(), first, count);
}

const bgfx::VertexLayout& GetComputeBufferLayout()
{
    // Built on the first call and shared from then on; the language makes this initialization run
    // once even when threads race to it.
    static const bgfx::VertexLayout layout = []
    {
        bgfx::VertexLayout made;
        made.begin().add(bgfx::Attrib::TexCoord0, 4, bgfx::AttribType::Float).end();
        return made;
    }();
    return layout;
}
