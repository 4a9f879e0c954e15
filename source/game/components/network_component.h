#pragma once
// The Network component, in the form the simulation reads it: the entity's network type, its replicated-entity
// id and its control flags, and the history through which an owner's placement and animation reach the other
// machines. Replication itself belongs to the network entity manager.

#include "mathlib/vector.h"
#include "simlib/networked_component.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <cstdint>
#include <memory>
#include <vector>

class cNetworkComponent : public cNetworkedComponent
{
public:
    ZARN_COMPONENT_TYPE("Network", 0x64D5C3EEu)

    // Bits of m_networkType.
    static constexpr uint32_t kNetworkEnabled = 1u << 0;
    static constexpr uint32_t kShared = 1u << 2;

    void Serialize(zarn::BitStreamWriter&) override {}
    bool Deserialize(zarn::BitStreamReader&) override { return true; }

    // One recorded or received tick of the entity's placement. The counter changes whenever the entity jumps
    // instead of moving; three bits of it travel.
    struct HistoryEntry
    {
        zarn::Vector3 position;
        float heading = 0.0f;
        zarn::Vector3 scale{1.0f, 1.0f, 1.0f};
        uint8_t teleportCounter = 0;
        // The animation's name hash, play mode and time, and its add and multiply colours (bytes R, G, B, A).
        uint32_t anim = 0;
        uint32_t mode = 1;
        float time = 0.0f;
        uint32_t addColor = 0;
        uint32_t multColor = 0xFFFFFFFFu;
    };
    static constexpr uint32_t kHistorySlots = 8;

    // The owner's placement for its next recorded tick; nothing on a machine that does not own the entity. A
    // jump (a new counter) is copied into every slot at once, so that no receiver glides across it.
    void SetTransformState(const zarn::Vector3& position, float headingDegrees, const zarn::Vector3& scale,
                           uint8_t teleportCounter)
    {
        if (!mIsLocal)
            return;
        mCurrent.position = position;
        mCurrent.heading = headingDegrees;
        mCurrent.scale = scale;
        if ((teleportCounter & 7u) != (mHistory[mHistorySeqNr & 7u].teleportCounter & 7u))
        {
            mCurrent.teleportCounter = teleportCounter;
            FlushAllHistory();
        }
    }
    // The placement of the entry being played back.
    void GetTransformHistory(zarn::Vector3& position, float& headingDegrees, zarn::Vector3& scale,
                             uint8_t& teleportCounter) const
    {
        const HistoryEntry& entry = mHistory[mPlaybackSeqNr & 7u];
        position = entry.position;
        headingDegrees = entry.heading;
        scale = entry.scale;
        teleportCounter = entry.teleportCounter;
    }
    // The owner's animation for its next recorded tick; nothing on a machine that does not own the entity.
    void SetAnimState(uint32_t anim, uint32_t mode, float time, uint32_t addColor, uint32_t multColor)
    {
        if (!mIsLocal)
            return;
        mCurrent.anim = anim;
        mCurrent.mode = mode;
        mCurrent.time = time;
        mCurrent.addColor = addColor;
        mCurrent.multColor = multColor;
    }
    // The animation of the entry being played back.
    void GetAnimHistory(uint32_t& anim, uint32_t& mode, float& time, uint32_t& addColor, uint32_t& multColor) const
    {
        const HistoryEntry& entry = mHistory[mPlaybackSeqNr & 7u];
        anim = entry.anim;
        mode = entry.mode;
        time = entry.time;
        addColor = entry.addColor;
        multColor = entry.multColor;
    }
    void FlushAllHistory()
    {
        for (HistoryEntry& entry : mHistory)
            entry = mCurrent;
    }

    // The entity leaves the network; its id becomes invalid.
    void ReleaseEntityID() { mEntityID = 0; }

    bool IsLocal() const { return mIsLocal; }
    bool IsMinimal() const { return mIsMinimal; }

    // The scripts' own replicated fields travel in one buffer: a serialisation pass writes it afresh, a
    // deserialisation pass reads it from the start. The streams exist only during their pass.
    void StartSerialization()
    {
        EndSerialization();
        mScriptData.clear();
        mScriptWriteStream = std::make_unique<zarn::StdVectorStream>(mScriptData);
        mScriptWriter = std::make_unique<zarn::BitStreamWriter>(*mScriptWriteStream);
    }
    void EndSerialization()
    {
        if (mScriptWriter != nullptr)
            mScriptWriter->Flush();
        mScriptWriter.reset();
        mScriptWriteStream.reset();
    }
    void StartDeserialization()
    {
        EndDeserialization();
        mScriptReadStream =
            std::make_unique<zarn::StdVectorStream>(static_cast<const std::vector<uint8_t>&>(mScriptData));
        mScriptReader = std::make_unique<zarn::BitStreamReader>(*mScriptReadStream);
    }
    void EndDeserialization()
    {
        mScriptReader.reset();
        mScriptReadStream.reset();
        mHasDeserializationData = false;
    }
    void AlignToByte()
    {
        if (mScriptWriter != nullptr)
            mScriptWriter->Flush();
        if (mScriptReader != nullptr)
            mScriptReader->AlignToByte();
    }
    // Null outside their pass.
    zarn::BitStreamWriter* GetSerializer() const { return mScriptWriter.get(); }
    zarn::BitStreamReader* GetDeserializer() const { return mScriptReader.get(); }
    const std::vector<uint8_t>& GetScriptData() const { return mScriptData; }
    void SetScriptData(const std::vector<uint8_t>& data)
    {
        mScriptData = data;
        mHasDeserializationData = true;
    }

    uint32_t m_networkType = 0;
    // 0 when none.
    uint32_t mEntityID = 0;
    bool mIsLocal = true;
    bool mIsMinimal = false;
    bool mHasDeserializationData = false;
    // Eight history entries travel instead of one; it also sends the AnimState's overrides.
    bool mSerializeHistory = false;
    // Owner: the newest recorded entry and the one to record next; receiver: the newest received entry and the
    // one shown. Slot = sequence number AND 7.
    HistoryEntry mHistory[kHistorySlots];
    HistoryEntry mCurrent;
    uint8_t mHistorySeqNr = 0;
    uint8_t mPlaybackSeqNr = 0;

private:
    std::vector<uint8_t> mScriptData;
    std::unique_ptr<zarn::StdVectorStream> mScriptWriteStream;
    std::unique_ptr<zarn::BitStreamWriter> mScriptWriter;
    std::unique_ptr<zarn::StdVectorStream> mScriptReadStream;
    std::unique_ptr<zarn::BitStreamReader> mScriptReader;
};
