#pragma once
// The batcher that collects animations drawn in a frame and submits them together. For now it holds only
// the process-wide batching switch: while it is off, collected animations go out after every draw instead of
// waiting for the batch. On at start; the simulation turns it on and off for the scripts.

#include <atomic>

class FastAnims
{
public:
    static bool IsBatchingEnabled() { return sAnimBatching.load(std::memory_order_relaxed); }
    static void SetBatchingEnabled(bool enabled) { sAnimBatching.store(enabled, std::memory_order_relaxed); }

private:
    static inline std::atomic<bool> sAnimBatching{true};
};
