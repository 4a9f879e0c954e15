#pragma once
// The batcher that collects the animation symbols drawn in a frame and draws them together at its flush. The
// game renderer owns the one instance; the animation side creates it with its vertex layout once that exists.
// Drawing arrives with the animation content; for now it holds its vertex description, the pass it draws and
// the process-wide batching switch (while off, collected animations go out after every draw instead of waiting
// for the batch; on at start, turned on and off for the scripts).

#include "systemlib/resource_manager.h"

#include <atomic>
#include <cstdint>

class Renderer;

class FastAnims
{
public:
    // Adds "FastAnimVD" (texture coordinate 0, four floats) to the renderer's vertex descriptions and keeps the
    // animation layout.
    FastAnims(Renderer* renderer, ResourceHandle animLayout);
    FastAnims(const FastAnims&) = delete;
    FastAnims& operator=(const FastAnims&) = delete;

    // Releases "FastAnimVD"; runs before the batcher is deleted.
    void Shutdown();
    // Draws everything queued since the last flush and leaves the batcher empty.
    void Flush();

    // The render pass type the game renderer says is being drawn.
    int32_t GetCurrentPass() const { return mCurrentPass; }
    void SetCurrentPass(int32_t pass) { mCurrentPass = pass; }
    ResourceHandle GetVertexDescription() const { return mVertexDescription; }
    ResourceHandle GetAnimLayout() const { return mAnimLayout; }

    static bool IsBatchingEnabled() { return sAnimBatching.load(std::memory_order_relaxed); }
    static void SetBatchingEnabled(bool enabled) { sAnimBatching.store(enabled, std::memory_order_relaxed); }

private:
    Renderer* mRenderer;
    ResourceHandle mAnimLayout;
    ResourceHandle mVertexDescription = INVALID_RESOURCE_HANDLE;
    int32_t mCurrentPass = 3;

    static inline std::atomic<bool> sAnimBatching{true};
};
