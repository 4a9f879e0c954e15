#pragma once
// The engine's one byte-stream abstraction: files, memory blocks and byte vectors behind one interface.
// Streams are handed out as owning pointers; a null pointer means the open failed.

#include <cstdint>
#include <memory>

namespace zarn
{

enum class SeekOrigin : int32_t
{
    Begin = 0,
    Current = 1,
    End = 2,
};

enum class FileAccess : int32_t
{
    Read = 0,
    Write = 1,
    Append = 2,
};

enum class StreamKind : uint32_t
{
    Memory = 0,
    File = 1,
    Vector = 2,
};

class Stream
{
public:
    explicit Stream(StreamKind kind) : mKind(kind) {}
    virtual ~Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    StreamKind GetKind() const { return mKind; }

    virtual bool IsValid() const = 0;
    virtual bool CanRead() const = 0;
    virtual bool CanSeek() const = 0;
    virtual bool CanWrite() const = 0;
    virtual int64_t GetLength() const = 0;
    virtual void SetLength(uint64_t length) = 0;
    virtual int64_t GetPosition() const = 0;
    virtual void SetPosition(uint64_t position) = 0;
    // False when what was written could not all reach the file.
    virtual bool Flush() { return true; }
    // Bytes read, or -1 (memory and vector streams at or past their end).
    virtual int64_t Read(void* destination, uint64_t count) = 0;
    virtual bool ReadByte(uint8_t& out);
    virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
    virtual uint64_t Write(const void* source, uint64_t count) = 0;
    virtual bool WriteByte(uint8_t value);

private:
    StreamKind mKind;
};

using StreamPtr = std::unique_ptr<Stream>;

} // namespace zarn
