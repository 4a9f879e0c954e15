// The replaced global allocation operators (see memory_accounting.h).

#include "systemlib/mem_track.h"
#include "systemlib/memory_accounting.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{

// Constant-initialised: allocations start before any dynamic initialiser runs.
constinit std::atomic<int64_t> sLiveAllocations{0};
// Only rises: neither Free nor a resize touches it, so the difference from sLiveAllocations is the
// number of objects already freed.
constinit std::atomic<int64_t> sAllocations{0};

// Makes one attempt and leaves counting and retrying to AllocateOrNull. Both branches return
// memory that std::free accepts, which is why one Free can serve the plain and the aligned forms.
// An alignment of 0, passed by the plain forms, takes the malloc branch.
void* AllocateFromHeap(std::size_t size, std::size_t alignment)
{
    if (alignment <= alignof(std::max_align_t))
        return std::malloc(size);
    void* address = nullptr;
    // posix_memalign accepts only a power of two that is a multiple of the pointer size.
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    return posix_memalign(&address, alignment, size) == 0 ? address : nullptr;
}

// Null only when there is no new handler; a handler that gives up throws std::bad_alloc through here.
void* AllocateOrNull(std::size_t size, std::size_t alignment)
{
    // malloc(0) may return null, which the loop below would take for a refusal; one byte gives
    // even an empty request an address of its own.
    if (size == 0)
        size = 1;
    while (true)
    {
        void* address = AllocateFromHeap(size, alignment);
        if (address != nullptr)
        {
            // Recorded and counted only after success, so attempts that the heap refused leave no
            // trace.
            MemTrack::OnAlloc(address, size, 0);
            // Relaxed order is enough: the counters are plain totals and no thread uses them to
            // publish other data.
            sLiveAllocations.fetch_add(1, std::memory_order_relaxed);
            sAllocations.fetch_add(1, std::memory_order_relaxed);
            return address;
        }
        // Read again on each pass, because a handler may install another one or remove itself
        // before the next attempt.
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            return nullptr;
        handler();
    }
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment)
{
    // An exception from the new handler passes straight through here; the null check covers only
    // the case without a handler.
    void* address = AllocateOrNull(size, alignment);
    if (address == nullptr)
        throw std::bad_alloc();
    return address;
}

void* AllocateNoThrow(std::size_t size, std::size_t alignment) noexcept
{
    // Turns a throwing handler into a null result; an exception that left this noexcept function
    // would end the process.
    try
    {
        return AllocateOrNull(size, alignment);
    }
    catch (...)
    {
        return nullptr;
    }
}

void Free(void* address) noexcept
{
    // Deleting null is legal and was never counted, so it must leave before the live count drops.
    if (address == nullptr)
        return;
    sLiveAllocations.fetch_sub(1, std::memory_order_relaxed);
    // The tracker forgets the address while the block is still owned. After std::free another
    // thread could receive the same address and record it, and a late OnFree would hit that new
    // record.
    MemTrack::OnFree(address);
    std::free(address);
}

} // namespace

int64_t GetLiveAllocationCount()
{
    return sLiveAllocations.load(std::memory_order_relaxed);
}

void* zarn::ResizeHeapBlock(void* block, std::size_t size) noexcept
{
    // Only this path counts an allocation; resizing an existing block leaves both counters alone.
    if (block == nullptr)
        return AllocateNoThrow(size, 0);
    // realloc with size 0 may free the block and return null, which would look like a refusal
    // although the block was gone.
    if (size == 0)
        size = 1;
    try
    {
        while (true)
        {
            // A refused realloc leaves the old block valid, so the same pointer can be passed
            // again after the handler has run.
            void* address = std::realloc(block, size);
            if (address != nullptr)
            {
                // The old record goes only now: a refused resize leaves the block as it was.
                MemTrack::OnFree(block);
                MemTrack::OnAlloc(address, size, 0);
                return address;
            }
            std::new_handler handler = std::get_new_handler();
            if (handler == nullptr)
                return nullptr;
            handler();
        }
    }
    catch (...)
    {
        return nullptr;
    }
}

int64_t GetAllocationCount()
{
    return sAllocations.load(std::memory_order_relaxed);
}

void* operator new(std::size_t size)
{
    return AllocateOrThrow(size, 0);
}
void* operator new[](std::size_t size)
{
    return AllocateOrThrow(size, 0);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return AllocateNoThrow(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return AllocateNoThrow(size, 0);
}
// An alignment above that of max_align_t, such as 64, reaches posix_memalign; smaller ones fall
// back to malloc.
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateNoThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateNoThrow(size, static_cast<std::size_t>(alignment));
}

// This and the other delete forms end in Free. The size and alignment arguments go unused because
// std::free needs only the address.
void operator delete(void* address) noexcept
{
    Free(address);
}
void operator delete[](void* address) noexcept
{
    Free(address);
}
void operator delete(void* address, std::size_t) noexcept
{
    Free(address);
}
void operator delete[](void* address, std::size_t) noexcept
{
    Free(address);
}
void operator delete(void* address, const std::nothrow_t&) noexcept
{
    Free(address);
}
void operator delete[](void* address, const std::nothrow_t&) noexcept
{
    Free(address);
}
void operator delete(void* address, std::align_val_t) noexcept
{
    Free(address);
}
void operator delete[](void* address, std::align_val_t) noexcept
{
    Free(address);
}
void operator delete(void* address, std::size_t, std::align_val_t) noexcept
{
    Free(address);
}
void operator delete[](void* address, std::size_t, std::align_val_t) noexcept
{
    Free(address);
}
void operator delete(void* address, std::align_val_t, const std::nothrow_t&) noexcept
{
    Free(address);
}
void operator delete[](void* address, std::align_val_t, const std::nothrow_t&) noexcept
{
    Free(address);
}
