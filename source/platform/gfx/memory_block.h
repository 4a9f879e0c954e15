#pragma once
// The block behind each bgfx::Memory: owned bytes that follow the header, or a reference with a release
// callback. Freed blocks are kept for reuse by size (see memory.cpp).

#include "platform/gfx/bgfx.h"

#include <cstdint>

namespace zarn::gfx
{

// Sixteen-byte aligned, so that the bytes after it may hold vectors and matrices.
struct alignas(16) cMemoryBlock
{
    bgfx::Memory mem; // first, so that a Memory* is the block's address
    bgfx::ReleaseFn release;
    void* userData;
    bool reference;
    // The size class of the heap block (see memory.cpp), kept while it waits for reuse.
    uint8_t sizeClass;
    // The next block of its size class while it waits for reuse.
    cMemoryBlock* next;
};

inline cMemoryBlock* ToBlock(const bgfx::Memory* mem)
{
    return reinterpret_cast<cMemoryBlock*>(const_cast<bgfx::Memory*>(mem));
}

// Calls the release callback of a reference and frees the block.
void ReleaseMemory(const bgfx::Memory* mem);

// Gives every block kept for reuse back to the heap (at shutdown).
void TrimMemoryBlocks();

} // namespace zarn::gfx
