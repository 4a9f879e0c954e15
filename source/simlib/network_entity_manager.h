#pragma once
// The simulation's replicated entities of one room: local networked entities get their EntityID here and
// their Network component is bound to it; every tick updates the manager, and after the scripts' network
// passes it closes the pass of every bound Network component. Made with the room's client, log and
// simulation sequence number.
//
// Remote entities, the entity blobs and control changes are not here yet: the manager numbers and binds
// local entities, closes their passes and keeps what it was handed.

#include "networklib/net_event_receipts.h"
#include "zarn_net/common/net_event.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/entity/entity_id.h"
#include "zarn_net/network_client.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class cEntity;
class cNetworkComponent;
class cSimulation;

class cNetworkEntityManager
{
public:
    // EntityIDs are 24 bits wide; 0 is none.
    static constexpr uint32_t kInvalidEntityID = 0;
    static constexpr uint32_t kMaxEntityID = 0xFFFFFFu;
    // The local part of an EntityID, below the 8 bits of the machine that made it.
    static constexpr uint32_t kMaxLocalIndex = 0xFFFFu;

    cNetworkEntityManager(cSimulation* simulation, std::weak_ptr<NetworkClient> client,
                          std::shared_ptr<NetLogger> logger, uint16_t simSeqNr);
    // Destroys the remote entities it still holds.
    virtual ~cNetworkEntityManager();
    cNetworkEntityManager(const cNetworkEntityManager&) = delete;
    cNetworkEntityManager& operator=(const cNetworkEntityManager&) = delete;

    virtual void HandleNetEvent(const NetEvent& event);
    // The gate for received entity data.
    void SetReadyForRemoteData(bool ready) { mReadyForRemoteData = ready; }

    // Gives the new local entity its EntityID and binds its Network component; false (nothing bound) for a
    // missing or retired entity, a missing component, a component that already has an id, or when the ids are
    // used up.
    bool RegisterLocalEntity(cNetworkComponent* network, const char* prefabName, cEntity* entity);
    // Per tick.
    void Update() { ++mUpdateCount; }
    // Close the write or read pass of every bound entity's Network component.
    void EndSerializationForAll();
    void EndDeserializationForAll();

    uint16_t GetSimSeqNr() const { return mSimSeqNr; }
    bool IsReadyForRemoteData() const { return mReadyForRemoteData; }
    uint64_t GetUpdateCount() const { return mUpdateCount; }
    const NetEventReceipts& GetReceipts() const { return mReceipts; }
    // The GUID bound to the EntityID, or 0xFFFFFFFF.
    uint32_t FindGUID(uint32_t entityID) const;
    // The bound entity, or null.
    cEntity* GetEntity(EntityID entity) const;
    // The machine controlling the entity: this one for a bound entity, 255 for any other.
    ClientID GetOwnerClientID(EntityID entity) const;
    size_t GetBoundCount() const { return mBound.size(); }

private:
    struct Binding
    {
        uint32_t guid = 0xFFFFFFFFu;
        std::string prefabName;
    };
    // The bound entity's Network component while it still carries the binding's id; null once the entity is
    // gone or left the network (the binding is then dropped).
    cNetworkComponent* BoundComponent(uint32_t entityID, const Binding& binding) const;
    template <typename Visit> void ForEachBound(Visit visit);

    cSimulation* mSimulation;
    std::weak_ptr<NetworkClient> mClient;
    std::shared_ptr<NetLogger> mLogger;
    uint16_t mSimSeqNr;
    bool mReadyForRemoteData = false;
    uint64_t mUpdateCount = 0;
    uint32_t mNextEntityID = 1;
    std::map<uint32_t, Binding> mBound;
    NetEventReceipts mReceipts;
};
