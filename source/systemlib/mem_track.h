#pragma once
// The allocation tracker: totals of live allocations by context, dumped to files in the working folder
// ("memdump", "callstacks", "actualcalls") after every 100,000 tracked operations. It is a diagnostic that
// stays off; nothing in the program switches it on. Its own state lives on the C heap, so tracking never
// recurses into the allocation operators.

#include <cstddef>
#include <cstdint>

namespace MemTrack
{

constexpr int kContextCount = 108;
constexpr uint64_t kOperationsPerDump = 100000;

// Both do nothing while the tracker is off.
void OnAlloc(void* address, std::size_t size, uint32_t flags);
void OnFree(void* address);

void SetEnabled(bool enabled);
bool IsEnabled();

// Live allocations and bytes of a context (0 to 107), or of all contexts for -1; false for another value.
bool GetLiveTotals(int context, int64_t& count, int64_t& bytes);

} // namespace MemTrack
