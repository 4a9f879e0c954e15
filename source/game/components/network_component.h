#pragma once
// The Network component, in the form the simulation reads it: the entity's network type, its replicated-entity
// id and its control flags. Replication itself belongs to the network entity manager.

#include "simlib/networked_component.h"

#include <cstdint>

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

    uint32_t m_networkType = 0;
    // 0 when none.
    uint32_t mEntityID = 0;
    bool mIsLocal = true;
    bool mIsMinimal = false;
    bool mHasDeserializationData = false;
};
