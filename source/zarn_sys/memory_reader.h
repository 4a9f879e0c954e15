#pragma once
// Typed reads straight from a borrowed memory block, in the machine's (little-endian) order. Each read
// returns the reader so that reads chain.

#include <cstdint>
#include <string>

class IReader
{
public:
    virtual ~IReader() = default;
    virtual IReader& ReadBytes(uint32_t count, void* buffer) = 0;
    virtual IReader& Read(double& out) = 0;
    virtual IReader& Read(float& out) = 0;
    virtual IReader& Read(int64_t& out) = 0;
    virtual IReader& Read(uint64_t& out) = 0;
    virtual IReader& Read(uint32_t& out) = 0;
    virtual IReader& Read(int32_t& out) = 0;
    virtual IReader& Read(uint16_t& out) = 0;
    virtual IReader& Read(int16_t& out) = 0;
    virtual IReader& Read(uint8_t& out) = 0;
    virtual IReader& Read(int8_t& out) = 0;
    // A 4-byte length, then that many bytes.
    virtual IReader& Read(std::string& out) = 0;
    virtual IReader& Read(bool& out) = 0;
    virtual IReader& ReadFloat4(float out[4]) = 0;
    virtual IReader& ReadFloat3(float out[3]) = 0;
    virtual IReader& ReadFloat2(float out[2]) = 0;
};

// The block's size is the limit: a read that would pass it reports a failed check, yields zero (an empty
// string) and moves the position to the end, so the reads chained after it fail too.
class cMemoryReader final : public IReader
{
public:
    cMemoryReader(uint32_t size, const void* data) : m_data(static_cast<const uint8_t*>(data)), m_size(size) {}

    IReader& ReadBytes(uint32_t count, void* buffer) override;
    IReader& Read(double& out) override { return Copy(&out, sizeof(out)); }
    IReader& Read(float& out) override { return Copy(&out, sizeof(out)); }
    IReader& Read(int64_t& out) override { return Copy(&out, sizeof(out)); }
    IReader& Read(uint64_t& out) override { return Copy(&out, sizeof(out)); }
    IReader& Read(uint32_t& out) override { return Copy(&out, sizeof(out)); }
    IReader& Read(int32_t& out) override { return Copy(&out, sizeof(out)); }
    IReader& Read(uint16_t& out) override { return Copy(&out, sizeof(out)); }
    IReader& Read(int16_t& out) override { return Copy(&out, sizeof(out)); }
    IReader& Read(uint8_t& out) override { return Copy(&out, sizeof(out)); }
    IReader& Read(int8_t& out) override { return Copy(&out, sizeof(out)); }
    IReader& Read(std::string& out) override;
    IReader& Read(bool& out) override;
    IReader& ReadFloat4(float out[4]) override;
    IReader& ReadFloat3(float out[3]) override;
    IReader& ReadFloat2(float out[2]) override;

    uint32_t GetPosition() const { return m_position; }
    uint32_t GetSize() const { return m_size; }

private:
    // Whether count more bytes lie inside the block; when not, the check fails and the position moves to the end.
    bool Fits(uint32_t count);
    IReader& Copy(void* out, uint32_t count);

    uint32_t m_position = 0;
    const uint8_t* m_data;
    uint32_t m_size;
};
