#pragma once
// The renderer's three buffer managers. Buffers enter them only through the renderer's creation calls, never
// by name: a load by name is a programming error, logged as "Break at: <location>" and answered with -1. Like
// the renderer, they are reached from its thread alone, so they take no lock.

#include "renderlib/hw_buffer.h"
#include "systemlib/frame_delayed_resource_manager.h"

class VertexBufferManager final : public FrameDelayedResourceManager<VertexBuffer>
{
public:
    explicit VertexBufferManager(FrameCallbackList* owner) : FrameDelayedResourceManager<VertexBuffer>(owner)
    {
        SetReachedByOneThread();
    }
    const char* GetTypeName() const override { return "VBUF"; }

protected:
    VertexBuffer* DoLoad(const char* name, bool flag, bool reportErrors) override;
};

class IndexBufferManager final : public FrameDelayedResourceManager<IndexBuffer>
{
public:
    explicit IndexBufferManager(FrameCallbackList* owner) : FrameDelayedResourceManager<IndexBuffer>(owner)
    {
        SetReachedByOneThread();
    }
    const char* GetTypeName() const override { return "IBUF"; }

protected:
    IndexBuffer* DoLoad(const char* name, bool flag, bool reportErrors) override;
};

// Compute-read buffers; the type name is the vertex buffers' own.
class ComputeBufferManager final : public FrameDelayedResourceManager<VertexBuffer>
{
public:
    explicit ComputeBufferManager(FrameCallbackList* owner) : FrameDelayedResourceManager<VertexBuffer>(owner)
    {
        SetReachedByOneThread();
    }
    const char* GetTypeName() const override { return "VBUF"; }

protected:
    VertexBuffer* DoLoad(const char* name, bool flag, bool reportErrors) override;
};
