#pragma once
// The simulation's side of replication: every replicated EntityID of the replication core is tied here to an
// entity of the Lua-driven simulation. Remote entities are spawned through the scripts ("SpawnPrefabFromSim")
// on their first data and removed through them ("RemoveEntity"); control changes and permanent flags reach the
// entity and its scripts; each entity's data is written and read here (its setup data, its own section, then
// its replicated components); and per-entity setup data (an other entity and a table of parameters) that a
// script attaches once is handed to "HandleEntitySetup" on the machine that sets it and on every machine that
// creates the entity.
//
// Entity data, most significant bit first: a varint byte count n and n bytes of setup block (a hasData bit;
// with it the other EntityID, a hasParams bit and the parameter table), zero-padded; the entity's section (its
// tags unless minimal, its visible flag); then for a minimal entity the Network component's data, otherwise a
// varint count of replicated components and for each its registry index, padding to a byte, and its data.

#include "networklib/network_lua_table.h"
#include "zarn_net/entity/entity_manager2.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class cEntity;
class cSimulation;

class cNetworkEntityManager final : public EntityManager2
{
public:
    // The largest EntityID: they are 24 bits wide, 0 is none.
    static constexpr uint32_t kMaxEntityID = 0xFFFFFFu;
    // The prefab name a peer may name, in characters.
    static constexpr uint32_t kMaxPrefabNameLength = 48;
    // The BlobIDs of the entity blobs, first inclusive, last exclusive.
    static constexpr uint16_t kFirstBlobID = 100;
    static constexpr uint16_t kLastBlobID = 999;

    struct SetupData
    {
        EntityID mOtherID;
        std::unique_ptr<NetworkLuaTable> mParams;
    };

    cNetworkEntityManager(cSimulation* simulation, std::weak_ptr<NetworkClient> client,
                          std::shared_ptr<NetLogger> logger, uint16_t simSeqNr);
    // The simulation's entities stay; local ones leave the network (their Network components forget their
    // EntityIDs), so that no later release reaches another manager with them.
    ~cNetworkEntityManager() override;

    void Update() override;

    // A prefab the simulation spawned locally whose Network component has no EntityID yet: the new EntityID
    // (given to the component and bound), or the invalid one when the core refuses the entity.
    EntityID RegisterLocalEntity(zarn::NetworkType type, const char* prefabName, cEntity* entity);
    cEntity* GetEntity(EntityID entity) const;
    // The GUID of the entity bound to the 24-bit EntityID, or 0xFFFFFFFF.
    uint32_t FindGUID(uint32_t entityID) const;
    // Runs "HandleEntitySetup" for the bound entity at once and keeps the data for its entity data; drops the
    // parameters when nothing is bound.
    void SetEntitySetupData(EntityID entity, EntityID other, std::unique_ptr<NetworkLuaTable> params);
    void EndSerializationForAll();
    void EndDeserializationForAll();
    // Before the simulation replaces this manager: the remote entities go through the scripts, the local ones
    // stay, unbound.
    void DestroyRemoteEntities();

    uint16_t GetSimSeqNr() const { return mSimSeqNr; }
    // EntityID to the GUID of the bound entity.
    const std::map<EntityID, uint32_t>& GetBindings() const { return mEntities; }
    bool HasSetupData(EntityID entity) const { return mSetupData.count(entity) != 0; }

protected:
    bool OnCreateEntity(EntityID entity, const char* prefabName, bool isLocal, bool hostSpawned,
                        const std::vector<uint8_t>& data, uint8_t permanentFlags) override;
    void OnDestroyEntity(EntityID entity) override;
    void OnEntityBecameLocal(EntityID entity) override;
    void OnEntityBecameRemote(EntityID entity) override;
    void OnEntityPermanentFlagsChange(EntityID entity, uint8_t newFlags, uint8_t oldFlags) override;
    void OnSaveEntityData(EntityID entity, zarn::BitStreamWriter& writer) override;
    bool OnLoadEntityData(EntityID entity, zarn::BitStreamReader& reader) override;
    void SerializePrefabName(zarn::BitStreamWriter& writer, const char* prefabName) override;
    bool DeserializePrefabName(zarn::BitStreamReader& reader, std::string& prefabName) override;
    bool IsEntityAlive(EntityID entity) override;
    void ValidateEntityIDs(const std::vector<EntityID>& entities) override;

private:
    // False when the block cannot be read (logged) or is empty; hasData tells whether it holds setup data.
    bool LoadSetupData(zarn::BitStreamReader& reader, bool& hasData, SetupData& out) const;
    void SaveSetupData(EntityID entity, zarn::BitStreamWriter& writer) const;
    void CallHandleEntitySetup(cEntity* entity, const SetupData& setup);
    // The entity and its scripts hear that control moved here (local) or away.
    void TellControlMoved(EntityID entity, bool local);
    // Every bound entity's Network component that still carries its binding's EntityID.
    template <typename Visit> void ForEachBoundNetwork(Visit visit);
    // Unbinds every entity, making the local ones forget their EntityIDs.
    void UnbindAll();

    cSimulation* mSimulation;
    std::shared_ptr<NetLogger> mLog;
    uint16_t mSimSeqNr;
    std::map<EntityID, uint32_t> mEntities;
    std::map<EntityID, SetupData> mSetupData;
};
