#pragma once
// The block behind each bgfx::Memory: owned bytes that follow the header, or a reference with a release
// callback.

#include "platform/gfx/bgfx.h"

namespace zarn::gfx
{

struct cMemoryBlock
{
    bgfx::Memory mem; // first, so that a Memory* is the block's address
    bgfx::ReleaseFn release;
    void* userData;
    bool reference;
};

inline cMemoryBlock* ToBlock(const bgfx::Memory* mem)
{
    return reinterpret_cast<cMemoryBlock*>(const_cast<bgfx::Memory*>(mem));
}

// Calls the release callback of a reference and frees the block.
void ReleaseMemory(const bgfx::Memory* mem);

} // namespace zarn::gfx
