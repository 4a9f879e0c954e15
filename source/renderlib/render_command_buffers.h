#pragma once
// Work handed to the renderer for the start of the next frame. Commands go into the write buffer; the frame's
// start submits it, makes the other buffer the write buffer and executes the oldest submitted one; the frame's
// end releases it. A buffer submitted at the start of a frame is read in that same frame, so a command runs in
// the first frame that begins after it was queued.
//
// Appending is not guarded: commands are queued from the thread that reads them.

#include "util/static_vector.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class Renderer;

class RenderCommand
{
public:
    virtual ~RenderCommand() = default;
    // False reports the command as failed.
    virtual bool Execute(Renderer& renderer) = 0;
    // Names the command in the error report.
    virtual const char* GetName() const = 0;
};

class RenderCommandBuffers
{
public:
    // Both buffers reserve room for this many commands.
    explicit RenderCommandBuffers(uint32_t reserveCount);
    ~RenderCommandBuffers();
    RenderCommandBuffers(const RenderCommandBuffers&) = delete;
    RenderCommandBuffers& operator=(const RenderCommandBuffers&) = delete;

    // Appends to the write buffer; a null command is ignored.
    void Add(std::unique_ptr<RenderCommand> command);

    // Queues the write buffer and writes into the other one from now on.
    void Submit();
    // Takes the oldest submitted buffer for reading, if any.
    void BeginRead();
    // Runs the read buffer's commands in order and deletes them. The first failure is reported through the
    // renderer as "Error processing render buffer command %s" and gives false; the failed command and those
    // before it are deleted, the later ones stay for the buffer's next reading.
    bool Execute(Renderer& renderer);
    // Releases the read buffer.
    void EndRead();

    size_t GetWriteCount() const { return mWriteBuffer->size(); }
    int32_t GetWriteIndex() const { return mWriteIndex; }
    int32_t GetReadIndex() const { return mReadIndex; }

private:
    using Buffer = std::vector<std::unique_ptr<RenderCommand>>;

    void EndReadLocked();

    Buffer mBuffers[2];
    int32_t mBusy[2] = {0, 0};
    int32_t mWriteIndex = 0;
    int32_t mReadIndex = -1;
    Buffer* mWriteBuffer = nullptr;
    Buffer* mReadBuffer = nullptr;
    std::mutex mMutex;
    // Submitted buffer indices, newest first.
    StaticVector<int32_t, 2> mSubmitted;
    uint32_t mReserveCount;
};
