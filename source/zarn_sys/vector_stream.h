#pragma once
#include "zarn_sys/stream.h"

#include <vector>

namespace zarn
{

// A stream over a caller's byte vector, which must outlive the stream.
class StdVectorStream final : public Stream
{
public:
    // Read-only over the vector's bytes.
    explicit StdVectorStream(const std::vector<uint8_t>& bytes);
    // Writable; empties the vector first.
    explicit StdVectorStream(std::vector<uint8_t>& bytes);

    bool IsValid() const override { return true; }
    bool CanRead() const override { return true; }
    bool CanSeek() const override { return true; }
    bool CanWrite() const override { return m_canWrite; }
    int64_t GetLength() const override { return static_cast<int64_t>(mBytes->size()); }
    void SetLength(uint64_t length) override;
    int64_t GetPosition() const override { return static_cast<int64_t>(mPosition); }
    void SetPosition(uint64_t position) override { mPosition = position; }
    int64_t Read(void* destination, uint64_t count) override;
    bool ReadByte(uint8_t& out) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    uint64_t Write(const void* source, uint64_t count) override;
    bool WriteByte(uint8_t value) override;

private:
    std::vector<uint8_t>* mBytes;
    bool m_canWrite;
    uint64_t mPosition = 0;
};

} // namespace zarn
