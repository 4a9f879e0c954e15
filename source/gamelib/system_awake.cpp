#include "gamelib/system_awake.h"

#include <atomic>

namespace
{
std::atomic<uint64_t> sRequests{0};
}

void RequestSystemAwake()
{
    sRequests.fetch_add(1, std::memory_order_relaxed);
}

uint64_t GetSystemAwakeRequestCount()
{
    return sRequests.load(std::memory_order_relaxed);
}
