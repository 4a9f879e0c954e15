/*
 * Wraps an SDL file handle as a stream and decides which disk paths may become one. OpenFileStream
 * turns the access kind into a C library mode, refuses directories, opens the handle, measures it
 * once and hands both to a FileStreamSDL, which owns the handle until its destructor closes it.
 * The access kind given at opening then governs which of reading and writing the stream accepts.
 * DiskFileExists stands apart and tests a path without making a stream.
 */
#include "zarn_sys/file_stream.h"

#include "zarn_sys/assert.h"
#include "zarn_sys/log_print.h"

#include <SDL2/SDL_rwops.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace zarn
{

// Takes ownership of the handle, so the caller must not close it. The length is stored as given,
// with -1 standing for one that could not be measured.
FileStreamSDL::FileStreamSDL(SDL_RWops* handle, int64_t length, FileAccess access)
    : Stream(StreamKind::File), m_fileHandle(handle), mLength(length), m_access(access)
{
}

FileStreamSDL::~FileStreamSDL()
{
    LogPrintIf(LoggingOption_VerboseFileIO, "Closing File Stream with handle %p\n", static_cast<void*>(m_fileHandle));
    if (m_fileHandle != nullptr)
        SDL_RWclose(m_fileHandle);
}

bool FileStreamSDL::IsValid() const
{
    return m_fileHandle != nullptr;
}

bool FileStreamSDL::CanRead() const
{
    // Append access counts as readable here, because only Write is excluded; CanWrite likewise
    // excludes only Read.
    return m_fileHandle != nullptr && m_access != FileAccess::Write;
}

bool FileStreamSDL::CanSeek() const
{
    return m_fileHandle != nullptr;
}

bool FileStreamSDL::CanWrite() const
{
    return m_fileHandle != nullptr && m_access != FileAccess::Read;
}

void FileStreamSDL::SetLength(uint64_t)
{
    // The length of an open file cannot be changed through this class, so any call fails the check
    // and does nothing else.
    ZARN_CHECK(false);
}

int64_t FileStreamSDL::GetPosition() const
{
    if (m_fileHandle == nullptr)
        return -1;
    return SDL_RWtell(m_fileHandle);
}

void FileStreamSDL::SetPosition(uint64_t offset)
{
    // Offsets above INT64_MAX are clamped before the signed comparison. Cast directly, 2^63 would
    // turn negative and pass the check below; clamped, it is larger than any real file length and
    // is refused. A position equal to the length is allowed.
    const int64_t position = offset > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(offset);
    if (!ZARN_CHECK(position <= GetLength()))
        return;
    if (m_fileHandle != nullptr)
        SDL_RWseek(m_fileHandle, position, RW_SEEK_SET);
}

int64_t FileStreamSDL::Read(void* destination, uint64_t count)
{
    if (!ZARN_CHECK(m_access != FileAccess::Write) || m_fileHandle == nullptr)
        return 0;
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint64_t total = 0;
    while (total < count)
    {
        // One SDL read may deliver less than was asked for, so the loop goes on until the count is
        // met or a read gives nothing. The caller therefore sees a short total only at the end of
        // the file or on an error, and the two look the same.
        const size_t got = SDL_RWread(m_fileHandle, out + total, 1, static_cast<size_t>(count - total));
        if (got == 0)
            break;
        total += got;
    }
    return static_cast<int64_t>(total);
}

int64_t FileStreamSDL::Seek(int64_t offset, SeekOrigin origin)
{
    if (!ZARN_CHECK(m_fileHandle != nullptr))
        return -1;
    int whence;
    switch (origin)
    {
    case SeekOrigin::Begin:
        whence = RW_SEEK_SET;
        break;
    case SeekOrigin::Current:
        whence = RW_SEEK_CUR;
        break;
    case SeekOrigin::End:
        whence = RW_SEEK_END;
        break;
    default:
        return -1;
    }
    // Returns the new position counted from the start, or -1 on failure. Unlike SetPosition, this
    // does not compare the target with the stored length.
    return SDL_RWseek(m_fileHandle, offset, whence);
}

bool FileStreamSDL::Flush()
{
    // SDL reads and writes files through the C library here, which buffers: without this a line the logger
    // "flushed" would still be lost when the process dies.
    if (m_fileHandle == nullptr || m_fileHandle->type != SDL_RWOPS_STDFILE)
        return m_fileHandle != nullptr;
    std::FILE* file = m_fileHandle->hidden.stdio.fp;
    return std::fflush(file) == 0 && std::ferror(file) == 0;
}

uint64_t FileStreamSDL::Write(const void* source, uint64_t count)
{
    if (!ZARN_CHECK(m_access != FileAccess::Read) || m_fileHandle == nullptr)
        return 0;
    return SDL_RWwrite(m_fileHandle, source, 1, static_cast<size_t>(count));
}

StreamPtr OpenFileStream(const char* diskPath, FileAccess access, bool text)
{
    const char* mode = nullptr;
    switch (access)
    {
    case FileAccess::Read:
        mode = text ? "rt" : "rb";
        break;
    case FileAccess::Write:
        mode = text ? "wt" : "wb";
        break;
    case FileAccess::Append:
        mode = text ? "at" : "ab";
        break;
    }
    // The switch has no default, so a value outside the enumeration leaves mode null and ends
    // here.
    if (mode == nullptr)
    {
        ZARN_CHECK(false);
        return nullptr;
    }
    if (diskPath == nullptr)
        return nullptr;

    // The C library opens a directory for reading without complaint; a stream over one is no file.
    struct stat status;
    // A failed stat is let through on purpose: a file about to be created for writing does not
    // exist yet.
    if (stat(diskPath, &status) == 0 && S_ISDIR(status.st_mode))
        return nullptr;

    SDL_RWops* handle = SDL_RWFromFile(diskPath, mode);
    if (handle == nullptr)
        return nullptr;
    // Seeking to the end yields the size, and the second seek puts reading back at the first byte.
    // In append mode the C library still places writes at the end.
    const int64_t length = SDL_RWseek(handle, 0, RW_SEEK_END);
    SDL_RWseek(handle, 0, RW_SEEK_SET);
    LogPrintIf(LoggingOption_VerboseFileIO, "Creating File Stream %s, handle %p\n", diskPath,
               static_cast<void*>(handle));
    return std::make_unique<FileStreamSDL>(handle, length < 0 ? -1 : length, access);
}

} // namespace zarn

bool DiskFileExists(const char* diskPath)
{
    if (diskPath == nullptr)
        return false;
    // Only a regular file counts: a directory or a device is no file to read, and opening a pipe would block.
    struct stat status;
    if (stat(diskPath, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    // The status only tells the kind of file; opening it proves that this process may read it.
    // O_CLOEXEC keeps the descriptor from leaking into a program started by another thread
    // meanwhile.
    const int fd = open(diskPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}
