/*
 * Writes a network event's header and payload into the event's own byte buffer and rebuilds events
 * from a received blob. On the sending side Initialize stamps the numbers and Stop later marks the
 * end, each rewriting the buffer through Serialize, and AppendTo copies it into a blob. On the
 * receiving side Read takes the type first, because the type decides which class to construct,
 * then lets that object read the rest of its header and its payload. Serialize and ReadHeader must
 * keep the same field order and widths.
 */
#include "networklib/network_event.h"

#include "networklib/network_event_types.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/common/network_ids.h"

NetworkEvent::NetworkEvent(uint32_t type, float lifetime) : NetworkEvent(type, EntityID(), true, lifetime) {}

NetworkEvent::NetworkEvent(uint32_t type, EntityID entity, bool isOneShot, float lifetime)
    : mType(type), mIsOneShot(isOneShot), mLifetime(lifetime), mEntityID(entity)
{
}

NetworkEvent::NetworkEvent(uint32_t type, bool isOneShot, float lifetime)
    : NetworkEvent(type, EntityID(), isOneShot, lifetime)
{
}

bool NetworkEvent::MatchesStopHeader(const NetworkEvent& candidate) const
{
    // Sequence numbers are left out, so two persistent events of one type on one entity match even
    // when they were stamped apart.
    return !mIsOneShot && !candidate.mIsOneShot && mType == candidate.mType && mEntityID == candidate.mEntityID;
}

bool NetworkEvent::MatchesStopEvent(const NetworkEvent& candidate) const
{
    return MatchesStopHeader(candidate);
}

bool NetworkEvent::CompareHeader(const NetworkEvent& other) const
{
    return zarn::CompareSeqNr16(mSeqNr, other.mSeqNr) == 0 && mIsOneShot == other.mIsOneShot && mType == other.mType &&
           mEntityID == other.mEntityID;
}

size_t NetworkEvent::Serialize()
{
    const size_t beforeSize = mData.size();
    // The stream writes into mData, so stream, buffer and writer must go back to the start
    // together before the first field.
    mStream.SetLength(0);
    mStream.SetPosition(0);
    mData.clear();
    mWriter.Reset();
    mWriter.WriteUInt32(mType, kTypeBits);
    mWriter.WriteBool(mIsOneShot);
    zarn::SerializeUInt16(mSeqNr, mWriter);
    zarn::SerializeEntityID(mEntityID, mWriter);
    zarn::SerializeUInt8(mAnimHistoryStartSeqNr, mWriter);
    if (!mIsOneShot)
    {
        mWriter.WriteBool(mActive);
        zarn::SerializeUInt8(mAnimHistoryStopSeqNr, mWriter);
    }
    OnSave(mWriter);
    mWriter.FlushIfWritable();
    // Zero means the first write. Stop changes only fixed-width fields, so a different size on a
    // rewrite means that OnSave's output has changed.
    ZARN_NET_ASSERT_MSG((beforeSize == 0) || (beforeSize == mData.size()),
                        "(beforeSize == 0) || (beforeSize == mData.size())");
    return beforeSize;
}

void NetworkEvent::Initialize(uint16_t seqNr, uint8_t animHistoryStartSeqNr)
{
    mSeqNr = seqNr;
    mAnimHistoryStartSeqNr = animHistoryStartSeqNr;
    // Set before Serialize, which sends both for a persistent event. The stop number equals the
    // start number until Stop replaces it.
    mActive = !mIsOneShot;
    mAnimHistoryStopSeqNr = animHistoryStartSeqNr;
    Serialize();
}

void NetworkEvent::Stop(uint8_t animHistoryStopSeqNr)
{
    mAnimHistoryStopSeqNr = animHistoryStopSeqNr;
    mActive = false;
    Serialize();
}

void NetworkEvent::AppendTo(zarn::BitStreamWriter& blobWriter) const
{
    blobWriter.Flush();
    blobWriter.WriteBytes(mData.data(), mData.size());
}

bool NetworkEvent::ReadHeader(zarn::BitStreamReader& reader, NetLogger* logger)
{
    const auto fail = [logger](const char* line)
    {
        if (logger != nullptr)
            logger->Log("%s", line);
        return false;
    };
    if (!reader.ReadBool(mIsOneShot))
        return fail("Event Read Error: mIsOneShot ");
    if (!zarn::DeserializeUInt16(reader, mSeqNr))
        return fail("Event Read Error: mSeqNr ");
    if (!zarn::DeserializeEntityID(reader, mEntityID))
        return fail("Event Read Error: mEntityID ");
    if (!zarn::DeserializeUInt8(reader, mAnimHistoryStartSeqNr))
        return fail("Event Read Error: mAnimHistoryStartSeqNr ");
    if (mIsOneShot)
        return true;
    if (!reader.ReadBool(mActive))
        return fail("Event Read Error: mActive");
    if (!zarn::DeserializeUInt8(reader, mAnimHistoryStopSeqNr))
        return fail("Event Read Error: mAnimHistoryStopSeqNr");
    return true;
}

std::unique_ptr<NetworkEvent> NetworkEvent::Read(zarn::BitStreamReader& reader,
                                                 const std::shared_ptr<NetLogger>& logger)
{
    // AppendTo flushes the blob before it copies an event, so the padding bits left by the
    // previous event are skipped here.
    reader.AlignToByte();
    uint32_t type = 0;
    if (!reader.ReadUInt32(type, kTypeBits))
    {
        if (logger != nullptr)
            logger->Log("Event Read Error: EventTypeBits ");
        return nullptr;
    }
    std::unique_ptr<NetworkEvent> event = ConstructEvent(type);
    if (event == nullptr)
    {
        if (logger != nullptr)
            logger->Log("Event Read Error: Can't create event type");
        return nullptr;
    }
    // ReadHeader has already logged the field that failed, so no second line is written.
    if (!event->ReadHeader(reader, logger.get()))
        return nullptr;
    if (!event->OnLoad(reader, logger))
    {
        if (logger != nullptr)
            logger->Log("Event Read Error: OnLoad failed");
        return nullptr;
    }
    return event;
}
