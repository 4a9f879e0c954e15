#pragma once
#include "zarn_sys/stream.h"

struct SDL_RWops;

namespace zarn
{

// A stream over an operating-system file opened through SDL's file abstraction.
class FileStreamSDL final : public Stream
{
public:
    FileStreamSDL(SDL_RWops* handle, int64_t length, FileAccess access);
    ~FileStreamSDL() override;

    bool IsValid() const override;
    bool CanRead() const override;
    bool CanSeek() const override;
    bool CanWrite() const override;
    int64_t GetLength() const override { return mLength; }
    void SetLength(uint64_t length) override;
    int64_t GetPosition() const override;
    void SetPosition(uint64_t position) override;
    bool Flush() override;
    int64_t Read(void* destination, uint64_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    uint64_t Write(const void* source, uint64_t count) override;

private:
    SDL_RWops* m_fileHandle;
    int64_t mLength;
    FileAccess m_access;
};

// Opens a disk file ("rb"/"wb"/"ab", or the text forms); null when it cannot be opened.
StreamPtr OpenFileStream(const char* diskPath, FileAccess access, bool text);

} // namespace zarn

// True when the disk file can be opened for reading.
bool DiskFileExists(const char* diskPath);
