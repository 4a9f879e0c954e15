#include "systemlib/file_manager.h"

#include "zarn_sys/file_system.h"

#include <new>

FileBuffer* FileManager::DoLoad(const char* name, bool /*flag*/, bool /*reportErrors*/)
{
    zarn::StreamPtr stream = zarn::OpenReadStream(name, false);
    if (!stream)
        return nullptr;
    const int64_t length = stream->GetLength();
    if (length < 0)
        return nullptr;

    auto buffer = std::make_unique<FileBuffer>();
    buffer->mData.reset(new (std::nothrow) char[static_cast<uint64_t>(length) + 1]);
    if (!buffer->mData)
        return nullptr;
    buffer->mSize = static_cast<uint64_t>(length);
    // A short read would hand out a buffer whose tail is not the file.
    if (length > 0 && stream->Read(buffer->mData.get(), buffer->mSize) != length)
        return nullptr;
    buffer->mData[buffer->mSize] = '\0';
    return buffer.release();
}
