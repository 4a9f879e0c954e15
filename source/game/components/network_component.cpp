/*
 * Keeps the networked state of one entity: its id and authority, a ring of recorded transform and
 * animation entries, and a byte buffer that scripts fill or read. On the owning machine the
 * setters write mCurrent, PostUpdate copies it into the ring, and Serialize sends the ring or its
 * single entry together with the script bytes. On other machines Deserialize fills the same ring
 * and buffer, Update moves the playback number or the glide on, and ApplyRemoteHistory passes the
 * result to the transform and animation components. Script bytes are written or read between a
 * Start and an End call, and one buffer serves both directions.
 */
#include "game/components/network_component.h"

#include "game/components/anim_state_component.h"
#include "game/components/transform_component.h"
#include "zarn_net/common/net_assert.h"
#include "networklib/network_manager.h"
#include "networklib/network_player_makers.h"
#include "networklib/network_player_manager.h"
#include "networklib/network_serialization_helper.h"
#include "simlib/entity.h"
#include "simlib/entity_host.h"
#include "simlib/entity_manager.h"
#include "util/string_builder.h"


namespace
{

namespace codec = NetworkSerializationHelper;
using Entry = cNetworkComponent::HistoryEntry;

// Turns a sequence number into a slot index, which works only while kHistorySlots is a power of
// two. With 8 slots the mask is 7, and since 8 divides 256 the ring runs on unbroken when the
// 8-bit number wraps: 255 gives slot 7, then 0 gives slot 0.
constexpr uint32_t kSlotMask = cNetworkComponent::kHistorySlots - 1;
constexpr int32_t kAnimBits = 32;
// Two bits hold the modes 0 to 3.
constexpr int32_t kModeBits = 2;
constexpr int32_t kTeleportBits = 3;
// Must cover exactly kTeleportBits bits: counters are compared and sent through it, so 9 and 1
// count as the same value.
constexpr uint32_t kTeleportMask = 7;
constexpr int32_t kHistorySeqNrBits = 8;
// The two colour defaults are handed to the writing and the reading codec call alike. Both ends
// must use the same values, or a colour left at its default would arrive as another one.
constexpr uint32_t kNoAddColor = 0;
constexpr uint32_t kNoMultColor = 0xFFFFFFFFu;

// The eight change bits of a field over the slots in storage order, slot 0's always set and slot i's where it
// differs from slot i - 1 (a float that is not a number differs from everything), then the values of the set
// slots.
template <typename Field, typename WriteValue>
void WriteChangedField(zarn::BitStreamWriter& writer, const Entry (&slots)[cNetworkComponent::kHistorySlots],
                       Field field, WriteValue writeValue)
{
    // Bit 0x80 stands for slot 0 and 0x01 for slot 7. For the values 5, 5, 7, 7, 7, 7, 7, 7 only
    // slots 0 and 2 are marked, giving 0x80 | 0x20 = 0xA0, and just 5 and 7 are written. Storage
    // order is not age order: with newest number 10 the newest entry is in slot 2 and the oldest
    // in slot 3.
    uint32_t changed = 0x80;
    for (uint32_t i = 1; i < cNetworkComponent::kHistorySlots; ++i)
        if (!(field(slots[i]) == field(slots[i - 1])))
            changed |= 0x80u >> i;
    writer.WriteUInt32(changed, int32_t(cNetworkComponent::kHistorySlots));
    for (uint32_t i = 0; i < cNetworkComponent::kHistorySlots; ++i)
        if ((changed & (0x80u >> i)) != 0)
            writeValue(field(slots[i]));
}

// Reads a field written by WriteChangedField into the slots: the change bits (slot 0's must be set), then a value
// for every set bit, each other slot taking the value of the one before it. The labels name what failed.
template <typename Field, typename ReadValue>
bool ReadChangedField(const cNetworkComponent& component, zarn::BitStreamReader& reader,
                      Entry (&slots)[cNetworkComponent::kHistorySlots], const char* changesLabel,
                      const char* valueLabel, Field field, ReadValue readValue)
{
    uint8_t changed = 0;
    // A change bit of 0 for slot 0 names no value to start from: the update is refused.
    if (!reader.ReadUInt8(changed, int32_t(cNetworkComponent::kHistorySlots)) || (changed & 0x80u) == 0)
    {
        component.LogDeserializeError("History Bits");
        component.LogDeserializeError(changesLabel);
        return false;
    }
    for (uint32_t i = 0; i < cNetworkComponent::kHistorySlots; ++i)
    {
        if ((changed & (0x80u >> i)) == 0)
        {
            // The index i - 1 cannot fall below 0 here, because an update without slot 0's bit was
            // refused above. The slot before is already filled, so one value carries on over a
            // whole run of clear bits.
            field(slots[i]) = field(slots[i - 1]);
            continue;
        }
        if (!readValue(field(slots[i])))
        {
            // Slots read before the failure keep their new values; nothing is rolled back.
            component.LogDeserializeError(valueLabel);
            return false;
        }
    }
    return true;
}

} // namespace

// Both streams are set up on mLuaState, so a script pass works directly on the buffer that
// Serialize sends and Deserialize fills. The declaration order of the members has to put the
// buffer before its streams, and the streams before the reader and writer.
cNetworkComponent::cNetworkComponent()
    : mLuaReadStream(static_cast<const std::vector<uint8_t>&>(mLuaState)), mLuaReader(mLuaReadStream),
      mLuaWriteStream(mLuaState), mLuaWriter(mLuaWriteStream)
{
    // Reserves the largest state Deserialize accepts, so resizing to a received size never
    // reallocates; clearing the vector between passes keeps the capacity.
    mLuaState.reserve(kMaxLuaStateBytes);
}

cNetworkComponent::~cNetworkComponent()
{
    ReleaseEntityID();
}

// ---------------------------------------------------------------------------------------------------------
// Identity and authority

void cNetworkComponent::SetEntityID(EntityID id)
{
    // An id is given once. A new one is accepted only after ReleaseEntityID or ForgetEntityID has
    // cleared the old one.
    if (!ZARN_NET_ASSERT_MSG(!mEntityID.IsValid(), "!mEntityID.IsValid()"))
        return;
    mEntityID = id;
}

// Gives the id back on the owning machine, and does nothing on a remote one or when no id is held.
// The destructor calls it too, so an earlier explicit release is not repeated there.
void cNetworkComponent::ReleaseEntityID()
{
    if (!mIsLocal || !mEntityID.IsValid())
        return;
    const uint32_t released = mEntityID.Value();
    // A player's character is client-authoritative: "ThePlayer" must stop naming it.
    if (m_networkType == zarn::NetworkType::ClientAuth && gNetworkManager != nullptr && gNetworkManager->IsInGame())
        if (NetworkPlayerManager* players = GetNetworkPlayerManager(gNetworkManager))
            players->OnEntityIDReleased(released);
    // The manager still finds the id on the component while it unbinds the entity.
    const cEntity* entity = GetEntity();
    const cEntityManager* entities = entity != nullptr ? entity->GetManager() : nullptr;
    if (IEntityHost* host = entities != nullptr ? entities->GetHost() : nullptr)
        host->ReleaseLocalNetworkEntity(released);
    mEntityID = zarn::InvalidEntityID;
}

// Drops the id without telling the player manager or the host, and does so on remote components as
// well, unlike ReleaseEntityID.
void cNetworkComponent::ForgetEntityID()
{
    mEntityID = zarn::InvalidEntityID;
}

// The type can go from None to a value once. Setting the same value again is accepted, and
// changing to a different one is refused.
void cNetworkComponent::SetType(zarn::NetworkType type)
{
    if (!ZARN_NET_ASSERT(m_networkType == zarn::NetworkType::None || m_networkType == type))
        return;
    m_networkType = type;
}

// Minimal form and history exclude each other: this setter refuses while history is on, and
// SetSerializeHistory refuses to turn it on once the component is minimal. The minimal wire form
// has room for a single placement.
void cNetworkComponent::SetMinimalNetworking()
{
    // An entity whose control can move between machines needs the full form on every machine.
    if (!ZARN_NET_ASSERT(IsNetworked() && !IsTransferable()) || !ZARN_NET_ASSERT(!mSerializeHistory))
        return;
    mIsMinimal = true;
}

void cNetworkComponent::SetSerializeHistory(bool enabled)
{
    // Off again after history was recorded or received, the single entry would not be slot 0.
    if (!enabled && !ZARN_NET_ASSERT(mHistorySeqNr == 0 || !mSerializeHistory))
        return;
    if (enabled && !ZARN_NET_ASSERT(!mIsMinimal))
        return;
    mSerializeHistory = enabled;
}

void cNetworkComponent::GetDebugString(StringBuilder& builder)
{
    builder.AppendCStr("EntityID ");
    builder.AppendUInt(mEntityID.Value());
    builder.AppendCStr(" NetType=");
    builder.AppendUInt(uint32_t(m_networkType));
    builder.AppendCStr(" Local=");
    builder.AppendCStr(mIsLocal ? "true" : "false");
    builder.AppendCStr(" Minimal=");
    builder.AppendCStr(mIsMinimal ? "true" : "false");
    builder.AppendCStr(" DeserializeCount=");
    builder.AppendUInt(mDeserializeCount);
}

// Takes over ownership. Any script pass still reading is dropped and the shared buffer emptied,
// since from now on it holds outgoing data. mHistorySeqNr is kept, so recording goes on from the
// last number received.
void cNetworkComponent::OnBecameLocal(bool)
{
    if (mIsLocal)
        return;
    mHasDeserializationData = false;
    mIsDeserializing = false;
    mIsLocal = true;
    mLuaState.clear();
    mLuaWriteStream.SetPosition(0);
    mLuaWriter.Reset();
    // The new owner goes on from what this machine was showing.
    if (mPlaybackStarted)
        mCurrent = mHistory[mPlaybackSeqNr & kSlotMask];
}

// The reverse of OnBecameLocal: the unsent script bytes are thrown away and the reader starts at
// the front of the empty buffer. The ring stays as recorded until an update overwrites it.
void cNetworkComponent::OnBecameRemote()
{
    if (!mIsLocal)
        return;
    mIsLocal = false;
    mIsSerializing = false;
    mLuaState.clear();
    mLuaReadStream.SetPosition(0);
    mLuaReader.Reset();
}

// ---------------------------------------------------------------------------------------------------------
// History

Entry& cNetworkComponent::SingleEntry()
{
    ZARN_NET_ASSERT((mHistorySeqNr & kSlotMask) == 0);
    return mHistory[mHistorySeqNr & kSlotMask];
}

const Entry& cNetworkComponent::SingleEntry() const
{
    ZARN_NET_ASSERT((mHistorySeqNr & kSlotMask) == 0);
    return mHistory[mHistorySeqNr & kSlotMask];
}

// Overwrites every slot with the current state, so a machine playing several ticks behind finds
// the new state at whichever slot it shows and sees nothing of the path between. It also makes the
// slots equal, so each field with change bits then sends one value.
void cNetworkComponent::FlushAllHistory()
{
    if (!mIsLocal)
        return;
    for (Entry& entry : mHistory)
        entry = mCurrent;
    NoteNewestRecorded();
}

// Has to follow every write of mCurrent into the ring, because SetTransformState compares new
// teleport counters with the value noted here.
void cNetworkComponent::NoteNewestRecorded()
{
    mNewestTeleportCounter = mCurrent.teleportCounter;
    mNewestTeleportKnown = true;
}

// Stores the transform for the tick's recording. A changed teleport counter is a jump and rewrites
// the whole ring at once instead of waiting for PostUpdate.
void cNetworkComponent::SetTransformState(const zarn::Vector3& position, float headingDegrees,
                                          const zarn::Vector3& scale, uint8_t teleportCounter)
{
    if (!mIsLocal)
        return;
    // The slot the tick's recording writes, asked for now: far from the flags, it would otherwise be waited for
    // then, with every other owner's slot.
    const uint32_t recorded = (mHistorySeqNr + (mSerializeHistory ? 1u : 0u)) & kSlotMask;
    const char* next = reinterpret_cast<const char*>(&mHistory[recorded]);
    // An entry may lie across two cache lines, so its first and its last byte are both asked for.
    __builtin_prefetch(next, 1);
    __builtin_prefetch(next + sizeof(Entry) - 1, 1);
    mCurrent.position = position;
    mCurrent.heading = headingDegrees;
    mCurrent.scale = scale;
    // The noted counter spares a read of the ring. After Deserialize it is no longer valid, since
    // the ring may have been rewritten, and the newest slot is read instead.
    const uint8_t newest =
        mNewestTeleportKnown ? mNewestTeleportCounter : mHistory[mHistorySeqNr & kSlotMask].teleportCounter;
    if ((teleportCounter & kTeleportMask) != (newest & kTeleportMask))
    {
        mCurrent.teleportCounter = teleportCounter;
        FlushAllHistory();
    }
}

// Changes mCurrent alone. The ring takes it in PostUpdate, so of several calls in one tick the
// last is recorded.
void cNetworkComponent::SetAnimState(uint32_t anim, uint32_t mode, float time, uint32_t addColor, uint32_t multColor)
{
    if (!mIsLocal)
        return;
    mCurrent.anim = anim;
    mCurrent.mode = mode;
    mCurrent.time = time;
    mCurrent.addColor = addColor;
    mCurrent.multColor = multColor;
}

// Reads the slot at the playback number, not the newest one. On a remote component in history mode
// that is normally some ticks in the past.
void cNetworkComponent::GetTransformHistory(zarn::Vector3& position, float& headingDegrees, zarn::Vector3& scale,
                                            uint8_t& teleportCounter) const
{
    const Entry& entry = mHistory[mPlaybackSeqNr & kSlotMask];
    position = entry.position;
    headingDegrees = entry.heading;
    scale = entry.scale;
    teleportCounter = entry.teleportCounter;
}

void cNetworkComponent::GetAnimHistory(uint32_t& anim, uint32_t& mode, float& time, uint32_t& addColor,
                                       uint32_t& multColor) const
{
    const Entry& entry = mHistory[mPlaybackSeqNr & kSlotMask];
    anim = entry.anim;
    mode = entry.mode;
    time = entry.time;
    addColor = entry.addColor;
    multColor = entry.multColor;
}

uint8_t cNetworkComponent::GetSerializeHistorySeqNr() const
{
    ZARN_NET_ASSERT(mSerializeHistory);
    return mHistorySeqNr;
}

// The owner's time is the newest entry recorded; a remote machine's time is the entry it is
// showing.
uint8_t cNetworkComponent::GetCurrentHistorySeqNr() const
{
    ZARN_NET_ASSERT(mSerializeHistory);
    return mIsLocal ? mHistorySeqNr : mPlaybackSeqNr;
}

// Records the tick, and so belongs after the setters. In history mode the number moves on first,
// so mHistorySeqNr names the newest filled slot afterwards; otherwise it stays 0 and slot 0 is
// overwritten.
void cNetworkComponent::PostUpdate()
{
    if (!mIsLocal)
        return;
    if (mSerializeHistory)
        ++mHistorySeqNr;
    else
        ZARN_NET_ASSERT(mHistorySeqNr == 0);
    // The first recording fills every slot, so a receiver that starts playback six entries back
    // finds real state there and not default entries.
    if (mFirstRecordPending)
    {
        mFirstRecordPending = false;
        for (Entry& entry : mHistory)
            entry = mCurrent;
        NoteNewestRecorded();
        return;
    }
    mHistory[mHistorySeqNr & kSlotMask] = mCurrent;
    NoteNewestRecorded();
}

// Runs the remote side by one tick. In history mode playback moves on by one entry; without
// history, playback stays on the single entry and a glide under way takes one step. Minimal
// components skip the playback part, as DeserializeHistory sets their playback number.
void cNetworkComponent::Update(float)
{
    if (!mIsLocal && !mIsMinimal)
    {
        if (!mSerializeHistory)
        {
            mPlaybackSeqNr = mHistorySeqNr;
            mPlaybackStarted = true;
        }
        else if (mPlaybackStarted)
        {
            ++mPlaybackSeqNr;
        }
        CheckPlayback();
    }
    if (mSerializeHistory)
        return;
    if (mIsLocal)
    {
        // An owner moves the entity itself, so a glide left from its remote time is cancelled.
        mGlideTicks = 0;
        mGlideStep = zarn::Vector3();
        return;
    }
    if (mGlideTicks >= 1)
    {
        --mGlideTicks;
        Entry& entry = SingleEntry();
        entry.position = entry.position + mGlideStep;
    }
}

// Keeps the playback number within the ring: never ahead of the newest entry and fewer than eight
// behind it.
void cNetworkComponent::CheckPlayback()
{
    if (!ZARN_NET_ASSERT(!IsLocalOrMinimal()))
        return;
    if (!mSerializeHistory)
    {
        mPlaybackSeqNr = mHistorySeqNr;
        return;
    }
    if (!mPlaybackStarted)
    {
        // The cast wraps the difference to 8 bits: with newest number 3 playback starts at 3 - 6,
        // which is 253. With no further update it advances for six ticks to 3 and is held there.
        mPlaybackSeqNr = uint8_t(mHistorySeqNr - kPlaybackDelay);
        mPlaybackStarted = true;
    }
    // The comparison has to work across the wrap: 253 against 3 counts as 6 behind, not 250 ahead.
    const int behind = zarn::CompareSeqNr8(mPlaybackSeqNr, mHistorySeqNr);
    // Eight or more behind, the entry shown is no longer in the ring: six behind again.
    if (behind <= -int(kHistorySlots))
        mPlaybackSeqNr = uint8_t(mHistorySeqNr - kPlaybackDelay);
    else if (behind >= 0)
        mPlaybackSeqNr = mHistorySeqNr;
}

// The callers set mPlaybackSeqNr before this, because the history getters read that slot. The
// animation part is left out for minimal components, whose updates carry none. An owner is
// skipped, so received data does not override what it simulates.
void cNetworkComponent::ApplyRemoteHistory(bool animation)
{
    cEntity* entity = GetEntity();
    if (entity == nullptr || mIsLocal)
        return;
    if (cTransformComponent* transform = entity->GetTransformComponent())
        transform->ApplyRemoteHistory();
    if (animation)
        if (cAnimStateComponent* anim = entity->GetAnimStateComponent())
            anim->ApplyRemoteHistory();
}

// ---------------------------------------------------------------------------------------------------------
// The scripts' passes

void cNetworkComponent::StartSerialization()
{
    if (!ZARN_NET_ASSERT(IsLocal()) ||
        !ZARN_NET_ASSERT(m_networkType != zarn::NetworkType::None) ||
        !ZARN_NET_ASSERT(!mIsSerializing) ||
        !ZARN_NET_ASSERT(!mIsDeserializing) ||
        !ZARN_NET_ASSERT(!mIsMinimal))
        return;
    mLuaState.clear();
    mLuaWriteStream.SetPosition(0);
    mLuaWriter.Reset();
    mIsSerializing = true;
}

void cNetworkComponent::EndSerialization()
{
    if (!mIsSerializing)
        return;
    // The last bits may not fill a byte yet. Without the flush they would be absent from mLuaState
    // when Serialize takes its size.
    mLuaWriter.Flush();
    mIsSerializing = false;
}

// Needs script bytes from an earlier Deserialize and starts at the front of the buffer.
// EndDeserialization leaves mHasDeserializationData set, so the same bytes can be read again in
// another pass.
void cNetworkComponent::StartDeserialization()
{
    if (!ZARN_NET_ASSERT(!IsLocal()) ||
        !ZARN_NET_ASSERT(m_networkType != zarn::NetworkType::None) ||
        !ZARN_NET_ASSERT(!mIsSerializing) ||
        !ZARN_NET_ASSERT(!mIsDeserializing) ||
        !ZARN_NET_ASSERT(mHasDeserializationData) ||
        !ZARN_NET_ASSERT(!mIsMinimal))
        return;
    mLuaReadStream.SetPosition(0);
    mLuaReader.Reset();
    mIsDeserializing = true;
}

void cNetworkComponent::EndDeserialization()
{
    mIsDeserializing = false;
}

// The writer belongs to the component and is handed out only between StartSerialization and
// EndSerialization; outside a pass the caller gets null and must check for it.
zarn::BitStreamWriter* cNetworkComponent::GetSerializer()
{
    if (!ZARN_NET_ASSERT(mIsSerializing))
        return nullptr;
    return &mLuaWriter;
}

zarn::BitStreamReader* cNetworkComponent::GetDeserializer()
{
    if (!ZARN_NET_ASSERT(mIsDeserializing))
        return nullptr;
    return &mLuaReader;
}

// Pads when writing and skips when reading. Scripts must call it at the same places in both
// passes, or the reader ends up on different bits than the writer.
void cNetworkComponent::AlignToByte()
{
    if (mIsSerializing)
        mLuaWriter.Flush();
    else if (mIsDeserializing)
        mLuaReader.AlignToByte();
    else
        ZARN_NET_ASSERT(mIsSerializing || mIsDeserializing);
}

// ---------------------------------------------------------------------------------------------------------
// Wire form

void cNetworkComponent::Serialize(zarn::BitStreamWriter& writer)
{
    if (mIsMinimal)
    {
        const Entry& entry = SingleEntry();
        codec::SerializePosition(writer, entry.position);
        codec::SerializeRotation(writer, entry.heading);
        codec::SerializeScale(writer, entry.scale);
        writer.WriteUInt32(entry.teleportCounter & kTeleportMask, kTeleportBits);
        return;
    }
    writer.WriteVarUInt(mLuaState.size());
    writer.WriteBytes(mLuaState.data(), mLuaState.size());
    writer.WriteBool(mSerializeHistory);
    // One bit says whether an id follows, so components without a player spend nothing more on it.
    const bool isPlayer = mPlayerID != InvalidPlayerID;
    writer.WriteBool(isPlayer);
    if (isPlayer)
        zarn::SerializeID8(mPlayerID, writer);
    if (mSerializeHistory)
    {
        SerializeHistorySlots(writer);
        return;
    }
    const Entry& entry = SingleEntry();
    writer.WriteUInt32(entry.anim, kAnimBits);
    writer.WriteUInt32(entry.mode, kModeBits);
    codec::SerializeUInt32OrDefault(writer, entry.addColor, kNoAddColor);
    codec::SerializeUInt32OrDefault(writer, entry.multColor, kNoMultColor);
    codec::SerializePosition(writer, entry.position);
    codec::SerializeRotation(writer, entry.heading);
    codec::SerializeScale(writer, entry.scale);
    writer.WriteUInt32(entry.teleportCounter & kTeleportMask, kTeleportBits);
}

// Each flush pairs with an AlignToByte in DeserializeHistorySlots. The teleport counter does not
// travel in this form: a jump shows through the slots, which FlushAllHistory has made equal.
void cNetworkComponent::SerializeHistorySlots(zarn::BitStreamWriter& writer) const
{
    writer.Flush();
    writer.WriteUInt32(mHistorySeqNr, kHistorySeqNrBits);
    writer.Flush();
    WriteChangedField(writer, mHistory, [](const Entry& e) { return e.anim; },
                      [&](uint32_t anim) { writer.WriteUInt32(anim, kAnimBits); });
    writer.Flush();
    // Times go out for all slots without change bits, rounded to half precision.
    for (const Entry& entry : mHistory)
        writer.WriteHalfFloat(entry.time);
    writer.Flush();
    WriteChangedField(writer, mHistory, [](const Entry& e) { return e.mode; },
                      [&](uint32_t mode) { writer.WriteUInt32(mode, kModeBits); });
    writer.Flush();
    WriteChangedField(writer, mHistory, [](const Entry& e) { return e.addColor; },
                      [&](uint32_t color) { codec::SerializeUInt32OrDefault(writer, color, kNoAddColor); });
    writer.Flush();
    WriteChangedField(writer, mHistory, [](const Entry& e) { return e.multColor; },
                      [&](uint32_t color) { codec::SerializeUInt32OrDefault(writer, color, kNoMultColor); });
    writer.Flush();
    WriteChangedField(writer, mHistory, [](const Entry& e) { return e.position; },
                      [&](const zarn::Vector3& position) { codec::SerializePosition(writer, position); });
    writer.Flush();
    WriteChangedField(writer, mHistory, [](const Entry& e) { return e.heading; },
                      [&](float heading) { codec::SerializeRotation(writer, heading); });
    writer.Flush();
    WriteChangedField(writer, mHistory, [](const Entry& e) { return e.scale; },
                      [&](const zarn::Vector3& scale) { codec::SerializeScale(writer, scale); });
}

bool cNetworkComponent::Deserialize(zarn::BitStreamReader& reader)
{
    // The slots are about to change, so the noted counter can no longer stand for the newest
    // entry.
    mNewestTeleportKnown = false;
    // The entity's minimal flag is this component's.
    if (!mIsMinimal)
    {
        ZARN_NET_ASSERT(!mIsSerializing && !mIsDeserializing);
        uint64_t size = 0;
        if (!reader.ReadVarUInt(size))
        {
            LogDeserializeError("Lua Size");
            return false;
        }
        // This limit comes before the bit count below, so multiplying the size by 8 cannot
        // overflow.
        if (size > kMaxLuaStateBytes)
        {
            LogDeserializeError("Lua size is probably wrong. aborting deserialize");
            return false;
        }
        // Refused before anything is copied when the bytes it claims are not there.
        if (int64_t(size) * 8 > reader.GetBitsAvailable())
        {
            LogDeserializeError("Lua Data");
            return false;
        }
        mLuaState.resize(size_t(size));
        if (!reader.ReadBytes(mLuaState.data(), mLuaState.size()))
        {
            LogDeserializeError("Lua Data");
            return false;
        }
    }
    if (!DeserializeHistory(reader))
    {
        LogDeserializeError("History Data");
        return false;
    }
    // The update has been read in full by now, but an owner or a minimal component offers no
    // script data and does not count it.
    if (IsLocalOrMinimal())
    {
        mHasDeserializationData = false;
        return true;
    }
    if (!mLuaState.empty())
        mHasDeserializationData = true;
    ++mDeserializeCount;
    return true;
}

// Reads the placement of the single entry. Heading, scale and counter take effect at once, while
// the position goes to a local first, because slot.position is where a glide starts.
bool cNetworkComponent::DeserializePlacement(zarn::BitStreamReader& reader, Entry& slot)
{
    zarn::Vector3 position;
    if (!codec::DeserializePosition(reader, position))
    {
        LogDeserializeError("Position");
        return false;
    }
    if (!codec::DeserializeRotation(reader, slot.heading))
    {
        LogDeserializeError("Rotation");
        return false;
    }
    if (!codec::DeserializeScale(reader, slot.scale))
    {
        LogDeserializeError("Scale");
        return false;
    }
    uint8_t counter = 0;
    if (!reader.ReadUInt8(counter, kTeleportBits))
    {
        LogDeserializeError("TeleportCounter");
        return false;
    }
    // A jump is taken at once, and so is the first position received; a move is glided over six ticks. Only
    // three bits of the counter travel, so a former owner's stored counter counts by those.
    if (counter != (slot.teleportCounter & kTeleportMask))
    {
        slot.teleportCounter = counter;
        mGlideTicks = -1;
    }
    if (mGlideTicks == -1)
    {
        // Clears any glide still running, which would otherwise carry the entity on past the place
        // it jumped to.
        mGlideTicks = 0;
        mGlideStep = zarn::Vector3();
        slot.position = position;
        return true;
    }
    mGlideTicks = kGlideTicks;
    // Measured from the position now shown, so an update that arrives in mid-glide continues from
    // there. Going from x = 0 to x = 12 gives a step of 2, and six calls of Update reach 12.
    const zarn::Vector3 distance = position - slot.position;
    mGlideStep = zarn::Vector3(distance.x / float(kGlideTicks), distance.y / float(kGlideTicks),
                               distance.z / float(kGlideTicks));
    return true;
}

// Reads what follows the script bytes and shows it. The owner decides the mode: the history bit
// received replaces this machine's own setting.
bool cNetworkComponent::DeserializeHistory(zarn::BitStreamReader& reader)
{
    if (mIsMinimal)
    {
        mPlaybackSeqNr = mHistorySeqNr;
        mPlaybackStarted = true;
        if (!DeserializePlacement(reader, SingleEntry()))
            return false;
        ApplyRemoteHistory(false);
        return true;
    }
    bool hasHistory = false;
    if (!reader.ReadBool(hasHistory))
    {
        LogDeserializeError("hasHistory");
        return false;
    }
    bool isPlayer = false;
    if (!reader.ReadBool(isPlayer))
    {
        LogDeserializeError("isplayer");
        return false;
    }
    if (isPlayer)
    {
        PlayerID player = InvalidPlayerID;
        if (!zarn::DeserializeID8(reader, player))
        {
            LogDeserializeError("mPlayerID");
            return false;
        }
        // Only a slot a game can have names a player.
        mPlayerID = player >= 0 && player < kMaxPlayers ? player : InvalidPlayerID;
    }
    mSerializeHistory = hasHistory;
    if (hasHistory)
    {
        if (!DeserializeHistorySlots(reader))
            return false;
        ApplyRemoteHistory(true);
        return true;
    }
    // The owner left history mode: its single entry is slot 0 again, and playback starts there.
    if (mHistorySeqNr != 0)
    {
        mHistorySeqNr = 0;
        mPlaybackStarted = false;
    }
    // Set before ApplyRemoteHistory, so the entry shown is the one being filled here.
    mPlaybackSeqNr = mHistorySeqNr;
    mPlaybackStarted = true;
    Entry& slot = SingleEntry();
    if (!reader.ReadUInt32(slot.anim, kAnimBits))
    {
        LogDeserializeError("Anim");
        return false;
    }
    if (!reader.ReadUInt32(slot.mode, kModeBits))
    {
        LogDeserializeError("Mode");
        return false;
    }
    if (!codec::DeserializeUInt32OrDefault(reader, slot.addColor, kNoAddColor))
    {
        LogDeserializeError("AddColor");
        return false;
    }
    if (!codec::DeserializeUInt32OrDefault(reader, slot.multColor, kNoMultColor))
    {
        LogDeserializeError("MultColor");
        return false;
    }
    if (!DeserializePlacement(reader, slot))
        return false;
    ApplyRemoteHistory(true);
    return true;
}

bool cNetworkComponent::DeserializeHistorySlots(zarn::BitStreamReader& reader)
{
    reader.AlignToByte();
    if (!reader.ReadUInt8(mHistorySeqNr, kHistorySeqNrBits))
    {
        LogDeserializeError("History SeqNr");
        return false;
    }
    // Playback is placed against the new number before the slots arrive. It works on numbers
    // alone, and ApplyRemoteHistory runs only once every field has been read.
    CheckPlayback();
    reader.AlignToByte();
    if (!ReadChangedField(*this, reader, mHistory, "Anim Bit Changes", "Anim", [](Entry& e) -> uint32_t& { return e.anim; },
                          [&](uint32_t& anim) { return reader.ReadUInt32(anim, kAnimBits); }))
        return false;
    reader.AlignToByte();
    for (Entry& entry : mHistory)
        if (!reader.ReadHalfFloat(entry.time))
        {
            LogDeserializeError("Time");
            return false;
        }
    reader.AlignToByte();
    if (!ReadChangedField(*this, reader, mHistory, "Mode Bit Changes", "Mode", [](Entry& e) -> uint32_t& { return e.mode; },
                          [&](uint32_t& mode) { return reader.ReadUInt32(mode, kModeBits); }))
        return false;
    reader.AlignToByte();
    if (!ReadChangedField(*this, reader, mHistory, "AddColor Bit Changes", "Add Color",
                          [](Entry& e) -> uint32_t& { return e.addColor; },
                          [&](uint32_t& color) { return codec::DeserializeUInt32OrDefault(reader, color, kNoAddColor); }))
        return false;
    reader.AlignToByte();
    if (!ReadChangedField(*this, reader, mHistory, "MultColor Bit Changes", "Mult Color",
                          [](Entry& e) -> uint32_t& { return e.multColor; },
                          [&](uint32_t& color) { return codec::DeserializeUInt32OrDefault(reader, color, kNoMultColor); }))
        return false;
    reader.AlignToByte();
    if (!ReadChangedField(*this, reader, mHistory, "Position Bit Changes", "Position",
                          [](Entry& e) -> zarn::Vector3& { return e.position; },
                          [&](zarn::Vector3& position) { return codec::DeserializePosition(reader, position); }))
        return false;
    reader.AlignToByte();
    if (!ReadChangedField(*this, reader, mHistory, "Heading Bit Changes", "Rotation",
                          [](Entry& e) -> float& { return e.heading; },
                          [&](float& heading) { return codec::DeserializeRotation(reader, heading); }))
        return false;
    reader.AlignToByte();
    return ReadChangedField(*this, reader, mHistory, "Scale Bit Changes", "scale",
                            [](Entry& e) -> zarn::Vector3& { return e.scale; },
                            [&](zarn::Vector3& scale) { return codec::DeserializeScale(reader, scale); });
}
