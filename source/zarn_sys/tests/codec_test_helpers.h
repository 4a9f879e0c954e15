#pragma once
// Helpers of the encoding tests: bytes as hex text, and a stream over a byte vector whose reported length
// can be made to disagree with the bytes it holds.

#include "support/test_support.h"
#include "zarn_sys/binary_writer.h"
#include "zarn_sys/stream.h"
#include "zarn_sys/vector_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace codectest
{

inline std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    for (uint8_t byte : bytes)
    {
        char digits[4];
        std::snprintf(digits, sizeof(digits), "%02X ", byte);
        text += digits;
    }
    if (!text.empty())
        text.pop_back();
    return text;
}

inline std::vector<uint8_t> FromHex(const std::string& text)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size();)
    {
        if (text[i] == ' ')
        {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

// What a binary writer puts in a byte vector, as hex text.
inline std::string Written(const std::function<void(zarn::BinaryWriter&)>& write)
{
    std::vector<uint8_t> bytes;
    zarn::StdVectorStream stream(bytes);
    zarn::BinaryWriter writer(stream);
    write(writer);
    return Hex(bytes);
}

// Captured engine output since the last clear, one entry per print.
inline std::vector<std::string> TakeLog()
{
    std::vector<std::string> log = zarntest::CapturedLog();
    zarntest::ClearCapturedLog();
    return log;
}

class ByteStream final : public zarn::Stream
{
public:
    explicit ByteStream(std::vector<uint8_t> bytes = {}) : Stream(zarn::StreamKind::Memory), mBytes(std::move(bytes)) {}

    bool IsValid() const override { return true; }
    bool CanRead() const override { return true; }
    bool CanSeek() const override { return true; }
    bool CanWrite() const override { return true; }
    int64_t GetLength() const override { return static_cast<int64_t>(mBytes.size()) + mExtraLength; }
    void SetLength(uint64_t length) override { mBytes.resize(length); }
    int64_t GetPosition() const override { return static_cast<int64_t>(mPosition); }
    void SetPosition(uint64_t position) override { mPosition = position; }
    int64_t Read(void* destination, uint64_t count) override
    {
        if (mPosition >= mBytes.size())
            return -1;
        const uint64_t n = std::min<uint64_t>(count, mBytes.size() - mPosition);
        std::memcpy(destination, mBytes.data() + mPosition, n);
        mPosition += n;
        return static_cast<int64_t>(n);
    }
    int64_t Seek(int64_t offset, zarn::SeekOrigin origin) override
    {
        const int64_t base = origin == zarn::SeekOrigin::Begin     ? 0
                             : origin == zarn::SeekOrigin::Current ? static_cast<int64_t>(mPosition)
                                                                   : static_cast<int64_t>(mBytes.size());
        mPosition = static_cast<uint64_t>(base + offset);
        return static_cast<int64_t>(mPosition);
    }
    uint64_t Write(const void* source, uint64_t count) override
    {
        if (mBytes.size() < mPosition + count)
            mBytes.resize(mPosition + count);
        std::memcpy(mBytes.data() + mPosition, source, count);
        mPosition += count;
        return count;
    }

    // Claims this many bytes more than it holds, as a damaged file stream might.
    int64_t mExtraLength = 0;

private:
    std::vector<uint8_t> mBytes;
    uint64_t mPosition = 0;
};

} // namespace codectest
