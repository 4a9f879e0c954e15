#pragma once
// A watcher of the batcher's flushes, for tests and benchmarks that compare what two builds of the program hand
// the GPU layer: each flush shows it the bytes of its instance data, its streamed vertices and its copied
// vertices as they go out. Main thread only; no watcher is installed in the game.

#include <cstdint>

struct FastAnimsFlushBytes
{
    const uint8_t* mInstances = nullptr;
    uint32_t mInstanceBytes = 0;
    const uint8_t* mStream = nullptr;
    uint32_t mStreamBytes = 0;
    const uint8_t* mCopied = nullptr;
    uint32_t mCopiedBytes = 0;
};

using FastAnimsFlushWatcher = void (*)(const FastAnimsFlushBytes& bytes, void* context);

// Null takes the watcher away.
void SetFastAnimsFlushWatcher(FastAnimsFlushWatcher watcher, void* context);
