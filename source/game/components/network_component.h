#pragma once
// The Network component, in the form the simulation reads it: the entity's network type, its replicated-entity
// id and its control flags. Replication itself belongs to the network entity manager.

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

private:
    std::vector<uint8_t> mScriptData;
    std::unique_ptr<zarn::StdVectorStream> mScriptWriteStream;
    std::unique_ptr<zarn::BitStreamWriter> mScriptWriter;
    std::unique_ptr<zarn::StdVectorStream> mScriptReadStream;
    std::unique_ptr<zarn::BitStreamReader> mScriptReader;
};
