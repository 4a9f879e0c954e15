// The blob delta decoders under arbitrary deltas and bases, and the encoders under arbitrary bytes:
//  - a decode never reads outside its delta or its base, never produces more than the size limit, and never
//    reports a failed check (a peer's delta is data, not a programming error);
//  - the same bytes, taken as a new version, encode against the base and decode back to themselves.
// Input: the delta type byte, a 16-bit little-endian base length, the base, then the delta.

#include "zarn_net/util/delta_encoding.h"
#include "zarn_sys/assert.h"
#include "zarn_sys/vector_stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace zarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const auto type = static_cast<BlobDeltaType>(data[0]);
    size_t baseLength = size_t{data[1]} | size_t{data[2]} << 8;
    if (baseLength > size - 3)
        baseLength = size - 3;
    // Separate blocks of exactly their size, so that a read past either end is caught.
    const std::vector<uint8_t> base(data + 3, data + 3 + baseLength);
    const std::vector<uint8_t> delta(data + 3 + baseLength, data + size);

    const unsigned checks = GetCheckFailureCount();
    std::vector<uint8_t> decoded;
    {
        StdVectorStream out(decoded);
        DecodeBlobDelta(type, base.data(), base.size(), delta.data(), delta.size(), out);
    }
    if (decoded.size() > kMaxDecodedBlobBytes || GetCheckFailureCount() != checks)
        std::abort();

    // Reserved has no encoder here, and unknown types encode to nothing.
    if (type == BlobDeltaType::Reserved || data[0] > uint8_t(BlobDeltaType::CopyInsert))
        return 0;
    std::vector<uint8_t> encoded;
    {
        StdVectorStream out(encoded);
        EncodeBlobDelta(type, base.data(), base.size(), delta.data(), delta.size(), out);
    }
    std::vector<uint8_t> back;
    {
        StdVectorStream out(back);
        if (!DecodeBlobDelta(type, base.data(), base.size(), encoded.data(), encoded.size(), out))
            std::abort();
    }
    if (back != delta)
        std::abort();
    return 0;
}
