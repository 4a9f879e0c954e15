#pragma once
// The five messages of the blob channel, byte-aligned and little-endian. After the type byte each names its
// blob by one 16-bit word (incarnation x 8192 + BlobID), except Acks, which is a list of such words each with
// the version its receiver now holds:
//
//   Created    00 word
//   FullData   01 word version base  bytes...
//   DeltaData  02 word deltaType version base  delta...
//   Destroyed  03 word
//   Acks       04 (word version)...
//
// In FullData and DeltaData the version is the one the bytes make and the base the receiver's acknowledged
// version the message was made for (the version itself before any acknowledgement). Payloads run to the end.

#include "zarn_net/common/blob_id.h"
#include "zarn_net/util/delta_encoding.h"

#include <cstddef>
#include <cstdint>

namespace zarn
{

class BinaryWriter;

enum class BlobMessageType : uint8_t
{
    Created = 0,
    FullData = 1,
    DeltaData = 2,
    Destroyed = 3,
    Acks = 4,
};

// A message as read, pointing into the bytes it was read from. Fields its type does not carry are 0.
struct BlobMessage
{
    // The first byte as sent: a value above 4 is no blob message.
    uint8_t type = 0;
    BlobID blobID;
    uint8_t incarnation = 0;
    uint8_t deltaType = 0;
    uint16_t version = 0;
    uint16_t baseVersion = 0;
    const uint8_t* payload = nullptr;
    size_t payloadLength = 0;
};

void WriteBlobCreated(BinaryWriter& writer, BlobID blobID, uint8_t incarnation);
void WriteBlobDestroyed(BinaryWriter& writer, BlobID blobID, uint8_t incarnation);
// The header; the bytes follow.
void WriteBlobFull(BinaryWriter& writer, BlobID blobID, uint8_t incarnation, uint16_t version, uint16_t baseVersion);
// The header; the delta follows.
void WriteBlobDelta(BinaryWriter& writer, BlobID blobID, uint8_t incarnation, BlobDeltaType deltaType,
                    uint16_t version, uint16_t baseVersion);
// The type byte; the entries follow.
void WriteBlobAcksHeader(BinaryWriter& writer);
void WriteBlobAckEntry(BinaryWriter& writer, BlobID blobID, uint8_t incarnation, uint16_t version);

// The type and, but for Acks and unknown types, the blob word. False, for a peer's message too short to hold them.
bool PeekBlobMessage(const uint8_t* bytes, size_t length, BlobMessage& out);
// The whole message; the payload of FullData, DeltaData and Acks is every byte after the header. False when
// the header is cut short.
bool ReadBlobMessage(const uint8_t* bytes, size_t length, BlobMessage& out);
struct BlobAck
{
    BlobID blobID;
    uint8_t incarnation = 0;
    uint16_t version = 0;
};

// The entry of an Acks payload at position, which moves past it; false, with nothing moved, when fewer than
// the entry's 4 bytes are left (a cut entry ends the list).
bool ReadBlobAckEntry(const uint8_t* payload, size_t length, size_t& position, BlobAck& out);

} // namespace zarn
