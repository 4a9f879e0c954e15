/*
 * Holds one pending allocation of the GPU layer, from Reserve until Take passes it on or Release
 * returns it.
 */
#include "renderlib/buffer_block.h"

#include "platform/gfx/bgfx.h"

bool BufferBlock::Reserve(uint32_t size)
{
    Release();
    mMemory = bgfx::alloc(size);
    return mMemory != nullptr;
}

void BufferBlock::Release()
{
    bgfx::release(mMemory);
    mMemory = nullptr;
}

uint8_t* BufferBlock::Data() const
{
    return mMemory != nullptr ? mMemory->data : nullptr;
}

uint32_t BufferBlock::Size() const
{
    return mMemory != nullptr ? mMemory->size : 0;
}

const bgfx::Memory* BufferBlock::Take(uint32_t size)
{
    if (mMemory == nullptr || !bgfx::shorten(mMemory, size))
        return nullptr;
    const bgfx::Memory* taken = mMemory;
    // Forgetting the pointer keeps the destructor from releasing memory that now belongs to the
    // caller.
    mMemory = nullptr;
    return taken;
}
