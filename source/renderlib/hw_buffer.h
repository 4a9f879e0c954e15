#pragma once
// GPU buffers held by the renderer's buffer managers: vertex buffers ("VBUF"), index buffers ("IBUF") and
// compute-read buffers (the compute "VBUF"). Each wraps one static buffer of the GPU layer, made from a copy of
// the caller's data, from bytes the caller writes in place, or from the caller's bytes read where they lie, and
// destroyed with the object.

#include "platform/gfx/bgfx.h"
#include "renderlib/buffer_fill.h"

#include <cstddef>
#include <cstdint>

class BufferBlock;
class VertexDescription;

enum HWBufferKind : uint32_t
{
    HWBufferKind_Vertex = 1,
    HWBufferKind_Index = 2,
    HWBufferKind_Compute = 3,
};

class HWBuffer
{
public:
    HWBuffer(HWBufferKind kind, int32_t usage, uint32_t count, uint32_t stride);
    virtual ~HWBuffer();
    HWBuffer(const HWBuffer&) = delete;
    HWBuffer& operator=(const HWBuffer&) = delete;

    // Makes the GPU buffer from a copy of count x stride bytes of data, or from data itself when a release
    // function is given (see InitializeByReference, with no user data). False, with no GPU buffer, for no
    // elements; also, with a log line, for missing data, a vertex buffer without a description, or a size past
    // 32 bits.
    virtual bool Initialize(const void* data, const VertexDescription* description, const char* name,
                            bgfx::ReleaseFn releaseFunction);
    // The same with the bytes written in place by fill, which runs only when the buffer is made; a null fill
    // counts as missing data.
    bool InitializeInPlace(HWBufferFill fill, void* context, const VertexDescription* description, const char* name);
    // The same with the GPU layer reading data where it lies, without a copy: data stays untouched until
    // release(data, userData) runs, exactly once, when the layer is done with it. That may be after the buffer
    // is made and on the layer's own thread; it runs also when no buffer is made.
    bool InitializeByReference(const void* data, bgfx::ReleaseFn release, void* userData,
                               const VertexDescription* description, const char* name);
    // The same from the first count x stride bytes the caller wrote into the block, which the GPU layer takes
    // without a copy; the block keeps its room when no buffer is made (a size past the block's is logged).
    bool InitializeFromBlock(BufferBlock& block, const VertexDescription* description, const char* name);
    // The fill of data copied from the caller's bytes (the context).
    static void CopyFill(void* out, uint32_t size, void* data);

    // Buffers are made and destroyed every frame: their objects are kept for reuse by the thread that
    // destroyed them rather than given back to the heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* object, std::size_t size);

    // Binds every element, or a range, to a vertex stream of the next draw.
    void Bind(uint8_t stream) const;
    void Bind(uint8_t stream, uint32_t first, uint32_t count) const;

    HWBufferKind GetKind() const { return mKind; }
    uint32_t GetCount() const { return mCount; }
    uint32_t GetStride() const { return mStride; }
    int32_t GetUsage() const { return mUsage; }
    // The GPU layer's handle (a vertex-buffer handle for vertex and compute buffers, an index-buffer handle
    // for index buffers); kInvalidHandle before a successful Initialize.
    uint16_t GetHandle() const { return mHandle; }
    bgfx::VertexBufferHandle GetVertexBufferHandle() const
    {
        return {mKind == HWBufferKind_Index ? bgfx::kInvalidHandle : mHandle};
    }
    bgfx::IndexBufferHandle GetIndexBufferHandle() const
    {
        return {mKind == HWBufferKind_Index ? mHandle : bgfx::kInvalidHandle};
    }

private:
    // The byte size of a buffer that can be made (logged when it cannot); 0 for none.
    uint32_t SizeToMake(bool hasData, const VertexDescription* description, const char* name) const;
    // Makes the GPU buffer of the layer's memory, which the layer owns from here.
    void Create(const bgfx::Memory* memory, const VertexDescription* description);

    uint32_t mCount;
    uint32_t mStride;
    HWBufferKind mKind;
    uint16_t mHandle = bgfx::kInvalidHandle;
    int32_t mUsage;
};

// A vertex buffer (kind 1), or a compute-read buffer (kind 3) of four-float elements.
class VertexBuffer final : public HWBuffer
{
public:
    VertexBuffer(int32_t usage, uint32_t count, uint32_t stride, int32_t vertexDescription)
        : HWBuffer(HWBufferKind_Vertex, usage, count, stride), mVertexDescription(vertexDescription)
    {
    }
    // The compute form.
    VertexBuffer(int32_t usage, uint32_t count, uint32_t stride) : HWBuffer(HWBufferKind_Compute, usage, count, stride)
    {
    }

    // The description handle it was created with; -1 for a compute buffer.
    int32_t GetVertexDescription() const { return mVertexDescription; }

private:
    int32_t mVertexDescription = -1;
};

class IndexBuffer final : public HWBuffer
{
public:
    IndexBuffer(int32_t usage, uint32_t count, uint32_t stride) : HWBuffer(HWBufferKind_Index, usage, count, stride) {}

    bool Is32Bit() const { return GetStride() == 4; }
    // Binds every index, or a range, to the next draw.
    void BindIndices() const;
    void BindIndices(uint32_t first, uint32_t count) const;
};

// The one layout of every compute buffer: a four-float TexCoord0 (16 bytes an element).
const bgfx::VertexLayout& GetComputeBufferLayout();
