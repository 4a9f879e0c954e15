#pragma once
// A blob version sent against a base version the receiver holds: the new bytes encoded with one of five
// methods, and decoded back. The method's code travels with each delta, so both ends must agree on every form
// here. Decoding reads peer data and fails, without a failed check, on anything malformed (see compression.h).

#include "zarn_net/util/compression.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/stream.h"

#include <cstddef>
#include <cstdint>

namespace zarn
{

enum class BlobDeltaType : uint8_t
{
    Raw = 0,
    // XOR with the base, then a compressor this program does not have.
    Reserved = 1,
    XorRle = 2,
    // What every blob owner of this program uses.
    CopyLiteral = 3,
    CopyInsert = 4,
};

// Appends the delta to output. An unknown type writes nothing.
void EncodeBlobDelta(BlobDeltaType type, const uint8_t* base, size_t baseLength, const uint8_t* newBytes,
                     size_t newLength, Stream& output);
// Appends the decoded bytes to output; false for an unknown or Reserved type and for a malformed delta.
bool DecodeBlobDelta(BlobDeltaType type, const uint8_t* base, size_t baseLength, const uint8_t* delta,
                     size_t deltaLength, Stream& output);

// The new bytes with their first min(new, base) bytes XORed with the base, through the compressor. The caller's
// bytes are left as they are. No new bytes, no call.
void XorCompress(const uint8_t* base, size_t baseLength, const uint8_t* newBytes, size_t newLength, Stream& output,
                 BlobCompressFunction compress);
// Writes nothing when the decompressor fails.
bool XorDecompress(const uint8_t* base, size_t baseLength, const uint8_t* delta, size_t deltaLength, Stream& output,
                   BlobDecompressFunction decompress);

// The CopyLiteral items on a bit stream: flag 0, varuint base offset and varuint length (4 to 1024) for a
// copy; flag 1 and a varuint count of 8-bit bytes for a literal run; flag 1 and count 0 at the end.
void EncodeCopyLiteral(const uint8_t* base, size_t baseLength, const uint8_t* newBytes, size_t newLength,
                       BitStreamWriter& writer);

} // namespace zarn
