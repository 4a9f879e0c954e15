#include "renderlib/render_command_buffers.h"

#include "renderlib/renderer.h"
#include "systemlib/clock.h"

#include <cstdio>

RenderCommandBuffers::RenderCommandBuffers(uint32_t reserveCount) : mReserveCount(reserveCount)
{
    mBuffers[0].reserve(reserveCount);
    mBuffers[1].reserve(reserveCount);
    std::lock_guard<std::mutex> lock(mMutex);
    mWriteIndex = 0;
    mWriteBuffer = &mBuffers[0];
    mReadIndex = -1;
    mReadBuffer = nullptr;
}

RenderCommandBuffers::~RenderCommandBuffers() = default;

void RenderCommandBuffers::Add(std::unique_ptr<RenderCommand> command)
{
    if (command != nullptr)
        mWriteBuffer->push_back(std::move(command));
}

void RenderCommandBuffers::Submit()
{
    const int32_t next = (mWriteIndex + 1) % 2;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // A frame started again without ending the last one still reads the buffer it is about to write into;
        // only the thread waiting here could release it, so the read ends now instead of waiting for ever.
        if (mBusy[next] != 0 && mReadIndex == next)
            EndReadLocked();
    }
    while (true)
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mBusy[next] == 0)
                break;
        }
        SleepMilliseconds(0);
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mBusy[mWriteIndex] = 1;
    mSubmitted.push_front(mWriteIndex);
    mWriteIndex = next;
    mWriteBuffer = &mBuffers[next];
}

void RenderCommandBuffers::BeginRead()
{
    mReadIndex = -1;
    std::lock_guard<std::mutex> lock(mMutex);
    if (mSubmitted.empty())
        return;
    mReadIndex = mSubmitted.back();
    mSubmitted.pop_back();
    mReadBuffer = &mBuffers[mReadIndex];
}

bool RenderCommandBuffers::Execute(Renderer& renderer)
{
    if (mReadBuffer == nullptr || mReadBuffer->empty())
        return true;
    Buffer& buffer = *mReadBuffer;
    for (size_t i = 0; i < buffer.size(); ++i)
    {
        if (buffer[i]->Execute(renderer))
            continue;
        char text[256];
        std::snprintf(text, sizeof(text), "Error processing render buffer command %s", buffer[i]->GetName());
        // Run commands are not run again, and the failed one would only fail again at every second frame.
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(i + 1));
        renderer.ReportError("Graphics Error", text);
        return false;
    }
    buffer.clear();
    return true;
}

void RenderCommandBuffers::EndRead()
{
    std::lock_guard<std::mutex> lock(mMutex);
    EndReadLocked();
}

void RenderCommandBuffers::EndReadLocked()
{
    if (mReadBuffer == nullptr)
        return;
    mBusy[mReadIndex] = 0;
    mReadBuffer = nullptr;
    mReadIndex = -1;
}
