#pragma once
// The process replaces the global allocation operators so that every object allocation is counted and
// offered to the allocation tracker (mem_track.h).
//
// Allocation failure follows the standard rule, the same for every form: while the C heap refuses, the
// installed new handler runs and the allocation is tried again. With no handler, or once the handler throws
// std::bad_alloc, the nothrow forms return null and the throwing forms throw; a throwing form never returns
// null. A new handler that cannot free memory must therefore throw std::bad_alloc (or remove itself) after
// reporting, or the loop never ends.

#include <cstdint>

// Objects allocated through the global operators and not yet freed.
int64_t GetLiveAllocationCount();
