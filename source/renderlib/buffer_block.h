#pragma once
// Room in the GPU layer's memory for a buffer that its maker writes before it knows how much it will write: it
// reserves the most it may need, writes there, and the renderer makes the buffer from the part written
// without copying it (Renderer::CreateComputeBufferFromBlock). Room not handed over goes back to the layer
// when the block is released or destroyed.

#include <cstdint>

namespace bgfx
{
struct Memory;
}

class BufferBlock
{
public:
    BufferBlock() = default;
    ~BufferBlock() { Release(); }
    BufferBlock(const BufferBlock&) = delete;
    BufferBlock& operator=(const BufferBlock&) = delete;

    // Room for size bytes, in place of what the block held; false, with none, when the layer has no memory.
    bool Reserve(uint32_t size);
    void Release();
    // Null without room.
    uint8_t* Data() const;
    uint32_t Size() const;
    // The layer's memory of the first size bytes, which the caller hands to the layer at once; the block is
    // empty afterwards. Null, and the room stays, for no room or a size past it.
    const bgfx::Memory* Take(uint32_t size);

private:
    const bgfx::Memory* mMemory = nullptr;
};
