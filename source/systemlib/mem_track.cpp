/*
 * Keeps a table of live allocations keyed by address, with running counts and byte sums per
 * context and overall. OnAlloc and OnFree update it under one lock, and both advance the operation
 * count that triggers a dump, written while that lock is still held. Before locking they test the
 * global switch and a per-thread flag, which turns away nested calls caused by the tracker's own
 * work. GetLiveTotals reads the same sums under the same lock, whether tracking is on or off.
 */
#include "systemlib/mem_track.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <unordered_map>

namespace MemTrack
{

namespace
{

// Keeps the tracker's containers off the replaced operators.
template <typename U> struct HeapAllocator
{
    using value_type = U;
    HeapAllocator() = default;
    // The map rebinds the allocator to its node and bucket types through this conversion; there is
    // no state to carry over.
    template <typename V> HeapAllocator(const HeapAllocator<V>&) {}
    U* allocate(std::size_t n)
    {
        void* address = std::malloc(n * sizeof(U));
        // Aborting instead of throwing keeps an exception from unwinding through OnAlloc, which
        // would leave tInsideTracker set and this thread ignored from then on.
        if (address == nullptr)
            std::abort();
        return static_cast<U*>(address);
    }
    void deallocate(U* address, std::size_t) { std::free(address); }
    template <typename V> bool operator==(const HeapAllocator<V>&) const { return true; }
};

// A free supplies only the address, so the size and context are kept here to subtract exactly what
// was added.
struct LiveAllocation
{
    std::size_t size;
    int context;
};

struct Tracker
{
    std::recursive_mutex lock;
    std::unordered_map<void*, LiveAllocation, std::hash<void*>, std::equal_to<void*>,
                       HeapAllocator<std::pair<void* const, LiveAllocation>>>
        live;
    // The per-context figures sum to the totals, and totalCount equals the number of entries in
    // live.
    int64_t count[kContextCount] = {};
    int64_t bytes[kContextCount] = {};
    int64_t totalCount = 0;
    int64_t totalBytes = 0;
    uint64_t operations = 0;
    bool dumped = false;
};

std::atomic<bool> sEnabled{false};
// Per thread, so that one thread working inside the tracker does not hide the allocations of the
// others.
thread_local bool tInsideTracker = false;

Tracker& GetTracker()
{
    // Built on the C heap and never destroyed: frees can arrive during static destruction.
    static Tracker* sTracker = new (std::malloc(sizeof(Tracker))) Tracker();
    return *sTracker;
}

// Nothing pushes a context, so every allocation counts under the outermost one.
int CurrentContext()
{
    return 0;
}

// The caller holds the lock and has set tInsideTracker, so allocations made by stdio here are not
// tracked. A file that cannot be opened is skipped.
void Dump(Tracker& tracker)
{
    if (!tracker.dumped)
    {
        // Only the first dump of a run deletes the old file; later ones append to it.
        std::remove("memdump");
        tracker.dumped = true;
    }
    if (FILE* file = std::fopen("memdump", "a"))
    {
        // The frame number is not tracked.
        std::fprintf(file, "\nFrameNumber:%d\nTotal allocs : %10lld  size %12lld\n", 0,
                     static_cast<long long>(tracker.totalCount), static_cast<long long>(tracker.totalBytes));
        for (int context = 0; context < kContextCount; ++context)
        {
            // Eight contexts per row: 108 give thirteen full rows and a last one of four.
            if (context % 8 == 0)
                std::fputs("\n", file);
            std::fprintf(file, "%4d:%10lld:%10lld", context, static_cast<long long>(tracker.count[context]),
                         static_cast<long long>(tracker.bytes[context]));
        }
        std::fputs("\n\n", file);
        std::fclose(file);
    }
    // No call stacks are attributed, so both lists are empty.
    if (FILE* file = std::fopen("callstacks", "w"))
    {
        std::fputs("\n\n", file);
        std::fclose(file);
    }
    if (FILE* file = std::fopen("actualcalls", "a"))
    {
        std::fprintf(file, "\n\nTotal allocs : %9lld  size %12lld\n", static_cast<long long>(tracker.totalCount),
                     static_cast<long long>(tracker.totalBytes));
        std::fputs("\n\n", file);
        std::fclose(file);
    }
}

void CountOperation(Tracker& tracker)
{
    // Counted before the test, so the first dump comes at operation 100,000, not at the first one.
    if (++tracker.operations % kOperationsPerDump == 0)
        Dump(tracker);
}

} // namespace

void OnAlloc(void* address, std::size_t size, uint32_t /*flags*/)
{
    if (!sEnabled.load(std::memory_order_relaxed) || tInsideTracker || address == nullptr)
        return;
    tInsideTracker = true;
    Tracker& tracker = GetTracker();
    {
        std::lock_guard<std::recursive_mutex> lock(tracker.lock);
        const int context = CurrentContext();
        // An address already in the table keeps its first record and adds nothing to the sums,
        // though the operation still counts.
        auto [it, inserted] = tracker.live.emplace(address, LiveAllocation{size, context});
        if (inserted)
        {
            ++tracker.count[context];
            tracker.bytes[context] += static_cast<int64_t>(size);
            ++tracker.totalCount;
            tracker.totalBytes += static_cast<int64_t>(size);
        }
        CountOperation(tracker);
    }
    tInsideTracker = false;
}

void OnFree(void* address)
{
    if (!sEnabled.load(std::memory_order_relaxed) || tInsideTracker || address == nullptr)
        return;
    tInsideTracker = true;
    Tracker& tracker = GetTracker();
    {
        std::lock_guard<std::recursive_mutex> lock(tracker.lock);
        auto it = tracker.live.find(address);
        // A block allocated while tracking was off has no record; skipping it keeps the sums from
        // going negative.
        if (it != tracker.live.end())
        {
            const LiveAllocation allocation = it->second;
            --tracker.count[allocation.context];
            tracker.bytes[allocation.context] -= static_cast<int64_t>(allocation.size);
            --tracker.totalCount;
            tracker.totalBytes -= static_cast<int64_t>(allocation.size);
            tracker.live.erase(it);
        }
        CountOperation(tracker);
    }
    tInsideTracker = false;
}

void SetEnabled(bool enabled)
{
    sEnabled.store(enabled, std::memory_order_relaxed);
}

bool IsEnabled()
{
    return sEnabled.load(std::memory_order_relaxed);
}

bool GetLiveTotals(int context, int64_t& count, int64_t& bytes)
{
    // On failure count and bytes are left untouched.
    if (context < -1 || context >= kContextCount)
        return false;
    Tracker& tracker = GetTracker();
    std::lock_guard<std::recursive_mutex> lock(tracker.lock);
    if (context == -1)
    {
        count = tracker.totalCount;
        bytes = tracker.totalBytes;
    }
    else
    {
        count = tracker.count[context];
        bytes = tracker.bytes[context];
    }
    return true;
}

} // namespace MemTrack
