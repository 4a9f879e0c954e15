#pragma once
// Whole-buffer codecs under the blob deltas: a run-length coder (applied after the XOR pre-pass) and a
// copy/insert coder that describes new bytes as ranges of a base plus inserted bytes. No state between calls.
//
// Every decoder reads peer data: it checks each chunk, op, copy range and varint against its input and the
// base, produces at most kMaxDecodedBlobBytes, and reports malformed input by returning false (with no failed
// check, since a faulty peer is not a programming error). What a failed decode already wrote stays written.

#include "zarn_sys/stream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zarn
{

// The largest payload the transport carries in one message, and so the largest blob a peer can describe.
inline constexpr size_t kMaxDecodedBlobBytes = size_t{1} << 20;

using BlobCompressFunction = void (*)(const uint8_t* bytes, size_t count, Stream& output);
using BlobDecompressFunction = bool (*)(const uint8_t* bytes, size_t count, Stream& output);

// Chunks of 1 to 127 bytes: a header n (high bit clear) and n literal bytes, or 0x80 | n and one byte
// repeated n times. Runs shorter than 4 stay inside the surrounding literal.
void RleCompress(const uint8_t* bytes, size_t count, Stream& output);
// Also takes the empty chunks 0x00 and 0x80 (whose value byte is still consumed).
bool RleDecompress(const uint8_t* bytes, size_t count, Stream& output);

// The slot of a compression method this program does not have: a failed check, nothing written.
void ReservedCompress(const uint8_t* bytes, size_t count, Stream& output);

// The copy/insert delta of the new bytes against the base: varint op-stream length, the ops, then the inserted
// bytes. Varints here keep their continuation flag in bit 0 of each byte.
std::vector<uint8_t> DeltaEncode(const uint8_t* newBytes, size_t newLength, const uint8_t* base, size_t baseLength);
// Replaces out with the decoded bytes; false (out holding what was decoded so far) on malformed input.
bool DeltaDecode(const uint8_t* delta, size_t deltaLength, const uint8_t* base, size_t baseLength,
                 std::vector<uint8_t>& out);

} // namespace zarn
