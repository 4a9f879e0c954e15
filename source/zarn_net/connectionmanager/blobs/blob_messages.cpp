/*
 * Turns blob messages into bytes and back. The writers put down a header and leave the payload to
 * the caller, appended through the same writer. Both message readers share one routine, which
 * either stops after the blob word or goes through the whole header, and its result points into
 * the caller's bytes, so those must outlive it. Field order in the writers and that routine has to
 * change together.
 */
#include "zarn_net/connectionmanager/blobs/blob_messages.h"

#include "zarn_net/common/network_ids.h"
#include "zarn_sys/binary_reader.h"
#include "zarn_sys/binary_writer.h"
#include "zarn_sys/memory_stream.h"

namespace zarn
{

namespace
{

// Two bytes of blob word and two of version.
constexpr size_t kBlobAckEntryBytes = 4;

constexpr uint8_t BlobTypeCode(BlobMessageType type)
{
    return static_cast<uint8_t>(type);
}

// For id 5 in incarnation 2 the word is 2 x 8192 + 5 = 16389, so a Created message is the bytes 00
// 05 40 in hex.
void WriteBlobTypeAndWord(BinaryWriter& writer, BlobMessageType type, BlobID blobID, uint8_t incarnation)
{
    writer.WriteByte(BlobTypeCode(type));
    WriteBlobIDAndFlags(writer, blobID, incarnation);
}

// The result is cleared first, so a failed read leaves no values from an earlier message, though
// the type may already be filled in. An unknown type succeeds with just its type set, and the
// caller must reject it.
bool ReadBlobMessageStart(const uint8_t* bytes, size_t length, BlobMessage& out, bool whole)
{
    out = BlobMessage{};
    if (bytes == nullptr || length == 0)
        return false;
    out.type = bytes[0];
    // The reader only reads; the stream type wants a writable block.
    MemoryStream stream(const_cast<uint8_t*>(bytes), length);
    // The type byte was taken directly from the array, so the reader starts behind it.
    stream.SetPosition(1);
    BinaryReader reader(stream);
    // Created, FullData, DeltaData and Destroyed name their blob.
    if (out.type < BlobTypeCode(BlobMessageType::Acks) && !ReadBlobIDAndFlags(reader, out.blobID, out.incarnation))
        return false;
    if (!whole)
        return true;
    const bool carriesVersions =
        out.type == BlobTypeCode(BlobMessageType::FullData) || out.type == BlobTypeCode(BlobMessageType::DeltaData);
    // Only DeltaData has this extra byte, and it stands before the versions. Its value is passed
    // on unchecked.
    if (out.type == BlobTypeCode(BlobMessageType::DeltaData) && reader.ReadBytes(&out.deltaType, 1) != 1)
        return false;
    // The left operand is read first, which keeps version ahead of base as written.
    if (carriesVersions && !(ReadStreamUInt16(reader, out.version) && ReadStreamUInt16(reader, out.baseVersion)))
        return false;
    if (carriesVersions || out.type == BlobTypeCode(BlobMessageType::Acks))
    {
        // FullData has a 7-byte header, so a message of 107 bytes leaves a payload of 100;
        // DeltaData starts its payload at 8 and Acks at 1. An empty payload is accepted.
        const size_t at = static_cast<size_t>(stream.GetPosition());
        out.payload = bytes + at;
        out.payloadLength = length - at;
    }
    return true;
}

} // namespace

void WriteBlobCreated(BinaryWriter& writer, BlobID blobID, uint8_t incarnation)
{
    WriteBlobTypeAndWord(writer, BlobMessageType::Created, blobID, incarnation);
}

void WriteBlobDestroyed(BinaryWriter& writer, BlobID blobID, uint8_t incarnation)
{
    WriteBlobTypeAndWord(writer, BlobMessageType::Destroyed, blobID, incarnation);
}

void WriteBlobFull(BinaryWriter& writer, BlobID blobID, uint8_t incarnation, uint16_t version, uint16_t baseVersion)
{
    WriteBlobTypeAndWord(writer, BlobMessageType::FullData, blobID, incarnation);
    WriteStreamUInt16(writer, version);
    WriteStreamUInt16(writer, baseVersion);
}

void WriteBlobDelta(BinaryWriter& writer, BlobID blobID, uint8_t incarnation, BlobDeltaType deltaType,
                    uint16_t version, uint16_t baseVersion)
{
    WriteBlobTypeAndWord(writer, BlobMessageType::DeltaData, blobID, incarnation);
    writer.WriteByte(static_cast<uint8_t>(deltaType));
    WriteStreamUInt16(writer, version);
    WriteStreamUInt16(writer, baseVersion);
}

void WriteBlobAcksHeader(BinaryWriter& writer)
{
    writer.WriteByte(static_cast<uint8_t>(BlobMessageType::Acks));
}

void WriteBlobAckEntry(BinaryWriter& writer, BlobID blobID, uint8_t incarnation, uint16_t version)
{
    WriteBlobIDAndFlags(writer, blobID, incarnation);
    WriteStreamUInt16(writer, version);
}

bool PeekBlobMessage(const uint8_t* bytes, size_t length, BlobMessage& out)
{
    return ReadBlobMessageStart(bytes, length, out, false);
}

bool ReadBlobMessage(const uint8_t* bytes, size_t length, BlobMessage& out)
{
    return ReadBlobMessageStart(bytes, length, out, true);
}

bool ReadBlobAckEntry(const uint8_t* payload, size_t length, size_t& position, BlobAck& out)
{
    // Testing position against length first keeps the unsigned subtraction from wrapping. With 10
    // bytes, entries are read at 0 and 4, and the 2 bytes left at 8 end the list.
    if (payload == nullptr || position > length || length - position < kBlobAckEntryBytes)
        return false;
    MemoryStream stream(const_cast<uint8_t*>(payload + position), kBlobAckEntryBytes);
    BinaryReader reader(stream);
    // Reading into a local means out and position change only once the whole entry has been read.
    BlobAck entry;
    if (!ReadBlobIDAndFlags(reader, entry.blobID, entry.incarnation) || !ReadStreamUInt16(reader, entry.version))
        return false;
    out = entry;
    position += kBlobAckEntryBytes;
    return true;
}

} // namespace zarn
