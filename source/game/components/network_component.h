#pragma once
// The Network component: what makes an entity take part in replication. It holds the entity's replication
// identity and authority (EntityID, network type, local or remote, minimal networking, the PlayerID of a
// player's entity), the bytes the entity's scripts write and read of their own state, and a ring of eight
// transform and animation entries through which an owner's state reaches the other machines, to be played
// there six ticks behind the owner (history mode) or glided to over six ticks (without it).
//
// Its data on the wire, after the entity's (most significant bit first):
//   minimal: position, heading, scale (the value forms) and the 3-bit teleport counter of the one entry;
//   otherwise the Lua state (a varint count and its bytes), a history bit, a player bit and the PlayerID in 8
//   bits when it is set, then either the one entry (anim 32 bits, mode 2, add and multiply colours with their
//   defaults, position, heading, scale, teleport counter) or, byte-aligned, the newest sequence number and the
//   eight slots field by field: eight change bits (slot 0's always set, slot i's where it differs from slot
//   i - 1) and the values of the set slots; the eight times go whole, without change bits.

#include "mathlib/vector.h"
#include "simlib/networked_component.h"
#include "zarn_net/common/network_ids.h"
#include "zarn_net/entity/entity_id.h"
#include "zarn_net/entity/entity_manager_types.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <cstdint>
#include <vector>

class StringBuilder;

class cNetworkComponent : public cNetworkedComponent
{
public:
    ZARN_COMPONENT_TYPE("Network", 0x64D5C3EEu)

    static constexpr uint32_t kHistorySlots = 8;
    // A receiver refuses more script bytes than this.
    static constexpr uint32_t kMaxLuaStateBytes = 1024;
    // The ticks a receiver in history mode shows the owner late, and a receiver without it takes to reach a
    // new position.
    static constexpr int32_t kPlaybackDelay = 6;
    static constexpr int32_t kGlideTicks = 6;
    // PlayerIDs a received update may carry; any other reads as none.
    static constexpr int32_t kMaxPlayers = 4;

    // One recorded or received tick of the entity. The teleport counter changes whenever the entity jumps
    // instead of moving; three bits of it travel.
    struct HistoryEntry
    {
        zarn::Vector3 position;
        float heading = 0.0f;
        zarn::Vector3 scale{1.0f, 1.0f, 1.0f};
        uint8_t teleportCounter = 0;
        // The animation's name hash and play mode, its time, its add and multiply colours (bytes R, G, B, A).
        uint32_t anim = 0;
        uint32_t mode = 1;
        float time = 0.0f;
        uint32_t addColor = 0;
        uint32_t multColor = 0xFFFFFFFFu;
    };

    cNetworkComponent();
    // Releases the EntityID first.
    ~cNetworkComponent() override;

    // A remote entity, each tick: advances the playback of history, or glides toward the last received position.
    void Update(float dt) override;
    // The owner, each tick: records the current entry.
    void PostUpdate() override;
    void GetDebugString(StringBuilder& builder) override;
    void OnBecameLocal(bool flag) override;
    void OnBecameRemote() override;
    void Serialize(zarn::BitStreamWriter& writer) override;
    // False (after LogDeserializeError) when a field cannot be read or is refused; what was read before stays.
    bool Deserialize(zarn::BitStreamReader& reader) override;

    // Once; a second id is a failed check and is not taken.
    void SetEntityID(EntityID id);
    // An owner's id leaves the component (and the network) for good: the simulation's replicated-entity
    // manager releases it.
    void ReleaseEntityID();
    // The id goes without a release: its manager is going, and with it everything the id named.
    void ForgetEntityID();
    // A type is chosen once: another after it is a failed check and changes nothing.
    void SetTypeHostAuth() { SetType(zarn::NetworkType::HostAuth); }
    void SetTypeClientAuth() { SetType(zarn::NetworkType::ClientAuth); }
    void SetTypeSharedHostSpawn() { SetType(zarn::NetworkType::SharedHostSpawn); }
    void SetTypeSharedAnySpawn() { SetType(zarn::NetworkType::SharedAnySpawn); }
    // Only for ClientAuth and HostAuth without history mode; otherwise a failed check that changes nothing.
    void SetMinimalNetworking();
    // The owner chooses before recording; switching it off afterwards, or on for a minimal entity, is a failed
    // check that changes nothing. A receiver takes the owner's choice from every update.
    void SetSerializeHistory(bool enabled);
    void SetPlayerID(PlayerID player) { mPlayerID = player; }

    // The owner: the current entry into all eight slots, so that no receiver interpolates across a jump.
    void FlushAllHistory();
    // The owner's state for its next recorded tick; nothing on a receiver. A new teleport counter flushes the
    // history.
    void SetTransformState(const zarn::Vector3& position, float headingDegrees, const zarn::Vector3& scale,
                           uint8_t teleportCounter);
    void SetAnimState(uint32_t anim, uint32_t mode, float time, uint32_t addColor, uint32_t multColor);
    // The entry being played back.
    void GetTransformHistory(zarn::Vector3& position, float& headingDegrees, zarn::Vector3& scale,
                             uint8_t& teleportCounter) const;
    void GetAnimHistory(uint32_t& anim, uint32_t& mode, float& time, uint32_t& addColor, uint32_t& multColor) const;
    // In history mode (a failed check otherwise): the newest recorded or received sequence number, and the one
    // shown (on the owner the newest).
    uint8_t GetSerializeHistorySeqNr() const;
    uint8_t GetCurrentHistorySeqNr() const;

    // The scripts' passes over their own bytes: an owner writes them afresh once a frame, a receiver reads them
    // from the start once a tick. Starting a pass where it cannot run (a remote entity writing, a local one
    // reading, a minimal one, no type, a pass already open, nothing received) is a failed check that changes
    // nothing; ending one that is not open does nothing.
    void StartSerialization();
    void EndSerialization();
    void StartDeserialization();
    void EndDeserialization();
    // The writer or reader of the open pass; null, after a failed check, outside it.
    zarn::BitStreamWriter* GetSerializer();
    zarn::BitStreamReader* GetDeserializer();
    // To the next byte boundary of the open pass.
    void AlignToByte();

    zarn::NetworkType GetNetworkType() const { return m_networkType; }
    bool IsNetworked() const
    {
        return zarn::HasNetworkTypeFlag(m_networkType, zarn::NetworkTypeFlags::NetworkEnabled);
    }
    bool IsTransferable() const
    {
        return IsNetworked() && zarn::HasNetworkTypeFlag(m_networkType, zarn::NetworkTypeFlags::Transferable);
    }
    EntityID GetEntityID() const { return mEntityID; }
    PlayerID GetPlayerID() const { return mPlayerID; }
    bool IsLocal() const { return mIsLocal; }
    bool IsMinimal() const { return mIsMinimal; }
    bool IsLocalOrMinimal() const { return mIsLocal || mIsMinimal; }
    bool GetSerializeHistory() const { return mSerializeHistory; }
    bool HasDeserializationData() const { return mHasDeserializationData; }
    bool IsSerializing() const { return mIsSerializing; }
    bool IsDeserializing() const { return mIsDeserializing; }
    uint32_t GetDeserializeCount() const { return mDeserializeCount; }
    const std::vector<uint8_t>& GetLuaState() const { return mLuaState; }
    const HistoryEntry& GetHistoryEntry(uint32_t slot) const { return mHistory[slot & (kHistorySlots - 1)]; }
    const HistoryEntry& GetCurrentEntry() const { return mCurrent; }
    uint8_t GetPlaybackSeqNr() const { return mPlaybackSeqNr; }
    int32_t GetGlideTicksLeft() const { return mGlideTicks; }

    // Tests stand in for a recorded tick or a peer's update without the wire.
    HistoryEntry& HistoryEntryForTesting(uint32_t slot)
    {
        mNewestTeleportKnown = false;
        return mHistory[slot & (kHistorySlots - 1)];
    }
    HistoryEntry& CurrentEntryForTesting() { return mCurrent; }
    void SetPlaybackSeqNrForTesting(uint8_t sequence) { mPlaybackSeqNr = sequence; }

private:
    void SetType(zarn::NetworkType type);
    bool DeserializeHistory(zarn::BitStreamReader& reader);
    bool DeserializePlacement(zarn::BitStreamReader& reader, HistoryEntry& slot);
    bool DeserializeHistorySlots(zarn::BitStreamReader& reader);
    void SerializeHistorySlots(zarn::BitStreamWriter& writer) const;
    // The slot of the single entry without history, always slot 0: a failed check when it is not.
    HistoryEntry& SingleEntry();
    const HistoryEntry& SingleEntry() const;
    void CheckPlayback();
    void ApplyRemoteHistory(bool animation);
    void NoteNewestRecorded();

    zarn::NetworkType m_networkType = zarn::NetworkType::None;
    EntityID mEntityID;
    PlayerID mPlayerID = InvalidPlayerID;
    bool mIsLocal = true;
    bool mIsMinimal = false;
    bool mIsSerializing = false;
    bool mIsDeserializing = false;
    bool mHasDeserializationData = false;
    bool mSerializeHistory = false;
    bool mPlaybackStarted = false;
    bool mFirstRecordPending = true;
    uint8_t mHistorySeqNr = 0;
    uint8_t mPlaybackSeqNr = 0;
    // The teleport counter of the newest recorded entry while mNewestTeleportKnown: an owner's every move
    // compares against it, and here, beside the flags and the entry a move writes, the move does not wait for
    // the ring's far lines. Only recording and flushing know it; whatever else writes the ring or its sequence
    // number forgets it, and the ring is read instead.
    uint8_t mNewestTeleportCounter = 0;
    bool mNewestTeleportKnown = true;
    // Written by the transform and the animation every tick and read by the recording: kept next to the
    // flags those read, ahead of what only a receiver uses and of the ring.
    HistoryEntry mCurrent;
    uint32_t mDeserializeCount = 0;
    // Ticks of gliding left; -1 until a position is received, so that the first one is taken at once.
    int32_t mGlideTicks = -1;
    zarn::Vector3 mGlideStep;
    HistoryEntry mHistory[kHistorySlots];
    // The scripts' bytes, with a read and a write side that live as long as the component, so that the passes
    // of a running game allocate nothing.
    std::vector<uint8_t> mLuaState;
    zarn::StdVectorStream mLuaReadStream;
    zarn::BitStreamReader mLuaReader;
    zarn::StdVectorStream mLuaWriteStream;
    zarn::BitStreamWriter mLuaWriter;
};
