#pragma once
// The process replaces the global allocation operators so that every object allocation is counted and
// offered to the allocation tracker (mem_track.h).
//
// Allocation failure follows the standard rule, the same for every form: while the C heap refuses, the
// installed new handler runs and the allocation is tried again. With no handler, or once the handler throws
// std::bad_alloc, the nothrow forms return null and the throwing forms throw; a throwing form never returns
// null. A new handler that cannot free memory must therefore throw std::bad_alloc (or remove itself) after
// reporting, or the loop never ends.

#include <cstddef>
#include <cstdint>

// Objects allocated through the global operators and not yet freed.
int64_t GetLiveAllocationCount();
// Objects allocated through the global operators since the process started, freed or not.
int64_t GetAllocationCount();

namespace zarn
{
// Resizes a block of the global operator new of default alignment (not an array or over-aligned one), in place
// where the C heap can and by moving it otherwise; it stays one counted allocation. Null when the heap
// refuses (after the new handler, as for the nothrow forms), the block then left as it was. A null block is a
// new allocation.
void* ResizeHeapBlock(void* block, std::size_t size) noexcept;
} // namespace zarn
