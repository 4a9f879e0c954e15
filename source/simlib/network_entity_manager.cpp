/*
 * Gives local entities their network ids, remembers which entity GUID each id stands for, and
 * closes the serialization passes of the bound components. RegisterLocalEntity stores the id in
 * the component and the GUID in mBound. Lookups and passes then go through BoundComponent, which
 * resolves the GUID afresh, so no entity pointer is kept between calls. Stale bindings are erased
 * only when a pass walks the map; lookups just treat them as absent.
 */
#include "simlib/network_entity_manager.h"

#include "game/components/network_component.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/sim_log.h"
#include "simlib/simulation.h"
#include "util/logger.h"
#include "zarn_net/entity/entity_id.h"

cNetworkEntityManager::cNetworkEntityManager(cSimulation* simulation, std::weak_ptr<NetworkClient> client,
                                             std::shared_ptr<NetLogger> logger, uint16_t simSeqNr)
    : mSimulation(simulation), mClient(std::move(client)), mLogger(std::move(logger)), mSimSeqNr(simSeqNr)
{
}

// Remote entities arrive with the entity blobs; until then there are none to destroy.
cNetworkEntityManager::~cNetworkEntityManager() = default;

void cNetworkEntityManager::HandleNetEvent(const NetEvent& event)
{
    mReceipts.Add(event);
}

bool cNetworkEntityManager::RegisterLocalEntity(cNetworkComponent* network, const char* prefabName, cEntity* entity)
{
    // A retired entity has left the network already.
    if (network == nullptr || entity == nullptr || entity->IsRetired() || network->GetEntityID().IsValid())
        return false;
    // An EntityID carries the machine that made it, so that the ids of every machine differ and a peer's
    // claim on an entity can be told from the entity's maker.
    const std::shared_ptr<NetworkClient> client = mClient.lock();
    // With the client gone, the id is made under the host's ClientID instead of failing.
    const ClientID owner = client != nullptr ? client->GetLocalClientID() : HostClientID;
    if (owner < 0 || owner >= InvalidClientID)
    {
        SimLog(LogLevel_Error, LogChannel_Replication, "No ClientID yet to number '%s' by",
               prefabName != nullptr ? prefabName : "");
        return false;
    }
    // The counter starts at 1 and never goes back, so indices are not reused: after 0xFFFF is
    // handed out, every later registration fails here.
    if (mNextEntityID > kMaxLocalIndex)
    {
        SimLog(LogLevel_Error, LogChannel_Replication, "No EntityID left for '%s'",
               prefabName != nullptr ? prefabName : "");
        return false;
    }
    const uint32_t id = EntityID(owner, mNextEntityID++).Value();
    network->SetEntityID(EntityID::FromValue(id));
    mBound[id] = Binding{entity->GetGUID(), prefabName != nullptr ? prefabName : ""};
    return true;
}

uint32_t cNetworkEntityManager::FindGUID(uint32_t entityID) const
{
    const auto found = mBound.find(entityID);
    if (found == mBound.end() || BoundComponent(found->first, found->second) == nullptr)
        return 0xFFFFFFFFu;
    return found->second.guid;
}

cEntity* cNetworkEntityManager::GetEntity(EntityID entity) const
{
    const auto found = mBound.find(entity.Value());
    if (found == mBound.end() || BoundComponent(found->first, found->second) == nullptr)
        return nullptr;
    // A non-null component above already proves that mSimulation and its entity manager exist, so
    // neither is checked again.
    return mSimulation->GetEntityManager()->FindEntity(found->second.guid);
}

ClientID cNetworkEntityManager::GetOwnerClientID(EntityID entity) const
{
    const std::shared_ptr<NetworkClient> client = mClient.lock();
    if (client == nullptr || GetEntity(entity) == nullptr)
        return InvalidClientID;
    return client->GetLocalClientID();
}

// Comparing the component's current id with the map key matters as much as finding the entity: a
// component that has since lost or changed its id no longer counts as bound.
cNetworkComponent* cNetworkEntityManager::BoundComponent(uint32_t entityID, const Binding& binding) const
{
    const cEntityManager* entities = mSimulation != nullptr ? mSimulation->GetEntityManager() : nullptr;
    const cEntity* entity = entities != nullptr ? entities->FindEntity(binding.guid) : nullptr;
    cNetworkComponent* network = entity != nullptr ? entity->GetNetworkComponent() : nullptr;
    return network != nullptr && network->GetEntityID().Value() == entityID ? network : nullptr;
}

// Erasing returns the next iterator, so the walk goes on after a stale binding. The visitor must
// not remove the binding being visited, because the iterator advances only after it returns.
template <typename Visit> void cNetworkEntityManager::ForEachBound(Visit visit)
{
    for (auto it = mBound.begin(); it != mBound.end();)
    {
        cNetworkComponent* network = BoundComponent(it->first, it->second);
        if (network == nullptr)
        {
            it = mBound.erase(it);
            continue;
        }
        visit(*network);
        ++it;
    }
}

void cNetworkEntityManager::EndSerializationForAll()
{
    ForEachBound([](cNetworkComponent& network) { network.EndSerialization(); });
}

void cNetworkEntityManager::EndDeserializationForAll()
{
    ForEachBound([](cNetworkComponent& network) { network.EndDeserialization(); });
}
