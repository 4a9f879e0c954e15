#include "simlib/lua_file_access.h"

#include "zarn_sys/file_system.h"
#include "zarn_sys/stream.h"

#include <cerrno>
#include <cstdint>
#include <new>

namespace
{

struct LuaFile
{
    zarn::StreamPtr stream;
};

ssize_t ReadCookie(void* cookie, char* buffer, size_t size)
{
    zarn::Stream& stream = *static_cast<LuaFile*>(cookie)->stream;
    const int64_t got = stream.Read(buffer, size);
    // Memory streams answer a read at their end with -1: that is the end of the file, not an error.
    return got > 0 ? ssize_t(got) : 0;
}

ssize_t WriteCookie(void* cookie, const char* buffer, size_t size)
{
    zarn::Stream& stream = *static_cast<LuaFile*>(cookie)->stream;
    const uint64_t written = stream.Write(buffer, size);
    if (written == 0 && size != 0)
    {
        errno = EIO;
        return -1;
    }
    return ssize_t(written);
}

int SeekCookie(void* cookie, off64_t* offset, int whence)
{
    zarn::Stream& stream = *static_cast<LuaFile*>(cookie)->stream;
    int64_t base = 0;
    switch (whence)
    {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = stream.GetPosition();
        break;
    case SEEK_END:
        base = stream.GetLength();
        break;
    default:
        errno = EINVAL;
        return -1;
    }
    // A target before the start is refused here; the streams would take it for a huge unsigned position.
    if (base < 0 || (*offset < 0 && -*offset > base))
    {
        errno = EINVAL;
        return -1;
    }
    const int64_t position = stream.Seek(base + *offset, zarn::SeekOrigin::Begin);
    if (position < 0)
    {
        errno = EINVAL;
        return -1;
    }
    *offset = position;
    return 0;
}

int CloseCookie(void* cookie)
{
    LuaFile* file = static_cast<LuaFile*>(cookie);
    // The disk may refuse the last bytes only as they leave the buffers: that is a failed close, which the
    // script hears of as from any file's.
    errno = 0;
    const bool flushed = file->stream->Flush();
    const int error = errno;
    delete file;
    if (flushed)
        return 0;
    errno = error != 0 ? error : EIO;
    return -1;
}

} // namespace

FILE* LuaFileOpen(const char* path, const char* mode)
{
    if (path == nullptr || mode == nullptr)
    {
        errno = EINVAL;
        return nullptr;
    }
    const bool text = mode[0] != '\0' && mode[1] == 't';
    zarn::StreamPtr stream;
    const char* cookieMode = nullptr;
    if (mode[0] == 'w')
    {
        stream = zarn::OpenWriteStream(path, text);
        cookieMode = "w";
        if (!stream)
            errno = EACCES;
    }
    else if (mode[0] == 'r')
    {
        stream = zarn::OpenReadStream(path, text);
        cookieMode = "r";
        if (!stream)
            errno = zarn::FileExists(path) ? EACCES : ENOENT;
    }
    else
    {
        errno = EINVAL;
    }
    if (!stream)
        return nullptr;

    LuaFile* file = new (std::nothrow) LuaFile{std::move(stream)};
    if (file == nullptr)
    {
        errno = ENOMEM;
        return nullptr;
    }
    const cookie_io_functions_t functions = {ReadCookie, WriteCookie, SeekCookie, CloseCookie};
    FILE* handle = fopencookie(file, cookieMode, functions);
    if (handle == nullptr)
    {
        const int error = errno;
        delete file;
        errno = error;
    }
    return handle;
}

bool LuaFileExists(const char* path)
{
    return path != nullptr && zarn::FileExists(path);
}
