#include "platform/gfx/memory_block.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace zarn::gfx
{

void ReleaseMemory(const bgfx::Memory* mem)
{
    if (mem == nullptr)
    {
        return;
    }
    cMemoryBlock* block = ToBlock(mem);
    if (block->reference && block->release != nullptr)
    {
        block->release(block->mem.data, block->userData);
    }
    std::free(block);
}

} // namespace zarn::gfx

namespace bgfx
{

using zarn::gfx::cMemoryBlock;

const Memory* alloc(uint32_t size)
{
    void* raw = std::malloc(sizeof(cMemoryBlock) + size);
    if (raw == nullptr)
    {
        return nullptr;
    }
    cMemoryBlock* block = new (raw) cMemoryBlock{};
    block->mem.data = reinterpret_cast<uint8_t*>(block + 1);
    block->mem.size = size;
    return &block->mem;
}

const Memory* copy(const void* data, uint32_t size)
{
    const Memory* mem = alloc(size);
    if (mem != nullptr && size != 0 && data != nullptr)
    {
        std::memcpy(mem->data, data, size);
    }
    return mem;
}

const Memory* makeRef(const void* data, uint32_t size, ReleaseFn releaseFn, void* userData)
{
    void* raw = std::malloc(sizeof(cMemoryBlock));
    if (raw == nullptr)
    {
        return nullptr;
    }
    cMemoryBlock* block = new (raw) cMemoryBlock{};
    block->mem.data = static_cast<uint8_t*>(const_cast<void*>(data));
    block->mem.size = size;
    block->release = releaseFn;
    block->userData = userData;
    block->reference = true;
    return &block->mem;
}

} // namespace bgfx
