#pragma once
// Helpers of the blob codec tests: peer data in blocks of exactly its size (so that the sanitizer sees a read
// past the end), seeded buffers, and the codecs called over byte vectors.

#include "zarn_net/common/net_assert.h"
#include "zarn_net/util/delta_encoding.h"
#include "zarn_sys/assert.h"
#include "zarn_sys/vector_stream.h"

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace blobtest
{

using Bytes = std::vector<uint8_t>;

// Failed checks of the networking code and of the streams below it, so far.
inline unsigned FailedChecks()
{
    return zarn::GetNetAssertCount() + zarn::GetCheckFailureCount();
}

// A heap block holding exactly the bytes, and nothing after them.
class ExactBlock
{
public:
    explicit ExactBlock(const Bytes& bytes) : mSize(bytes.size()), mData(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)])
    {
        std::copy(bytes.begin(), bytes.end(), mData.get());
    }
    const uint8_t* data() const { return mSize == 0 ? nullptr : mData.get(); }
    size_t size() const { return mSize; }

private:
    size_t mSize;
    std::unique_ptr<uint8_t[]> mData;
};

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline Bytes Repeat(uint8_t value, size_t count)
{
    return Bytes(count, value);
}

inline Bytes Slice(const Bytes& bytes, size_t from, size_t to)
{
    return Bytes(bytes.begin() + static_cast<ptrdiff_t>(from), bytes.begin() + static_cast<ptrdiff_t>(to));
}

inline Bytes RandomBytes(std::mt19937& random, size_t count)
{
    Bytes bytes(count);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

inline Bytes Encode(zarn::BlobDeltaType type, const Bytes& base, const Bytes& newBytes)
{
    Bytes out;
    zarn::StdVectorStream stream(out);
    const ExactBlock baseBlock(base);
    const ExactBlock newBlock(newBytes);
    zarn::EncodeBlobDelta(type, baseBlock.data(), baseBlock.size(), newBlock.data(), newBlock.size(), stream);
    return out;
}

inline bool Decode(zarn::BlobDeltaType type, const Bytes& base, const Bytes& delta, Bytes& out)
{
    zarn::StdVectorStream stream(out);
    const ExactBlock baseBlock(base);
    const ExactBlock deltaBlock(delta);
    return zarn::DecodeBlobDelta(type, baseBlock.data(), baseBlock.size(), deltaBlock.data(), deltaBlock.size(),
                                 stream);
}

} // namespace blobtest
