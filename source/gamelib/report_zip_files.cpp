/*
 * Implements minizip's file callbacks on top of the engine's streams. Open puts a stream in a free
 * slot and returns a handle made from the slot's number; the other callbacks turn that handle back
 * into the stream through StreamOf, and Close empties the slot. The slots are shared by all users
 * of the table and have no locking.
 */
#include "gamelib/report_zip_files.h"

#include "zarn_sys/file_system.h"

#include <array>
#include <cstdint>

namespace
{

// A null entry is a free slot; the array owns the open streams.
std::array<zarn::StreamPtr, kReportZipFileSlots> sSlots;

// A slot's handle is its index plus one, since minizip takes a null handle for a failed open.
zarn::Stream* StreamOf(voidpf handle)
{
    const uintptr_t index = reinterpret_cast<uintptr_t>(handle);
    // With 10 slots, handles 1 to 10 are accepted; 0 and 11 give null.
    if (index == 0 || index > sSlots.size())
        return nullptr;
    return sSlots[index - 1].get();
}

voidpf ZCALLBACK Open(voidpf, const char* path, int mode)
{
    if (path == nullptr)
        return nullptr;
    size_t free = 0;
    while (free < sSlots.size() && sSlots[free] != nullptr)
        ++free;
    if (free == sSlots.size())
        return nullptr;
    zarn::StreamPtr stream;
    // Only plain reading and creating are served; opening an existing file for change leaves the
    // stream null and fails.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
    {
        if (zarn::FileExists(path))
            stream = zarn::OpenReadStream(path);
    }
    else if ((mode & ZLIB_FILEFUNC_MODE_CREATE) != 0 && (mode & ZLIB_FILEFUNC_MODE_EXISTING) == 0)
        stream = zarn::OpenWriteStream(path);
    if (stream == nullptr)
        return nullptr;
    // The slot is taken only once the stream exists, so a failed open uses none up.
    sSlots[free] = std::move(stream);
    return reinterpret_cast<voidpf>(static_cast<uintptr_t>(free + 1));
}

uLong ZCALLBACK Read(voidpf, voidpf handle, void* buffer, uLong size)
{
    zarn::Stream* stream = StreamOf(handle);
    const int64_t got = stream != nullptr ? stream->Read(buffer, size) : 0;
    // A negative result would turn into a huge unsigned count, so it is returned as 0 bytes.
    return got > 0 ? static_cast<uLong>(got) : 0;
}

uLong ZCALLBACK Write(voidpf, voidpf handle, const void* buffer, uLong size)
{
    zarn::Stream* stream = StreamOf(handle);
    return stream != nullptr ? static_cast<uLong>(stream->Write(buffer, size)) : 0;
}

long ZCALLBACK Tell(voidpf, voidpf handle)
{
    zarn::Stream* stream = StreamOf(handle);
    return stream != nullptr ? static_cast<long>(stream->GetPosition()) : -1;
}

long ZCALLBACK Seek(voidpf, voidpf handle, uLong offset, int origin)
{
    zarn::Stream* stream = StreamOf(handle);
    if (stream == nullptr)
        return -1;
    zarn::SeekOrigin from = zarn::SeekOrigin::Begin;
    switch (origin)
    {
    case ZLIB_FILEFUNC_SEEK_SET: from = zarn::SeekOrigin::Begin; break;
    case ZLIB_FILEFUNC_SEEK_CUR: from = zarn::SeekOrigin::Current; break;
    case ZLIB_FILEFUNC_SEEK_END: from = zarn::SeekOrigin::End; break;
    default: return -1;
    }
    // The stream's result only matters by its sign here: minizip expects 0 for success, not the
    // new position.
    return stream->Seek(static_cast<int64_t>(offset), from) < 0 ? -1 : 0;
}

int ZCALLBACK Close(voidpf, voidpf handle)
{
    zarn::Stream* stream = StreamOf(handle);
    if (stream == nullptr)
        return -1;
    // The archive's directory, written last, reaches the disk only here: a full disk refuses it without failing
    // a write.
    const bool flushed = stream->Flush();
    // The slot is freed even when the flush failed, so a failed close does not use it up for good.
    sSlots[reinterpret_cast<uintptr_t>(handle) - 1].reset();
    return flushed ? 0 : -1;
}

int ZCALLBACK TestError(voidpf, voidpf handle)
{
    // Tells only whether the handle is open; a failed flush is reported by Close.
    return StreamOf(handle) != nullptr ? 0 : -1;
}

} // namespace

zlib_filefunc_def* GetReportZipFileFunctions()
{
    // The entries must stay in the order of minizip's struct. The last is the opaque pointer
    // passed to each callback, null because none of them uses it.
    static zlib_filefunc_def sTable = {&Open, &Read, &Write, &Tell, &Seek, &Close, &TestError, nullptr};
    return &sTable;
}

size_t CountOpenReportZipFiles()
{
    size_t open = 0;
    for (const zarn::StreamPtr& stream : sSlots)
        open += stream != nullptr ? 1 : 0;
    return open;
}
