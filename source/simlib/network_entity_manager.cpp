#include "simlib/network_entity_manager.h"

#include "game/components/network_component.h"
#include "networklib/network_component_registry.h"
#include "networklib/network_lua_table.h"
#include "networklib/network_manager.h"
#include "networklib/network_serialization_helper.h"
#include "networklib/network_string_registry.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/simulation.h"
#include "systemlib/profiler.h"
#include "util/logger.h"
#include "zarn_net/common/blob_id.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <lua.hpp>

using namespace zarn;

namespace
{

// How the load errors of the setup block name this file.
constexpr const char* kSourcePath = "source\\simlib\\NetworkEntityManager";
constexpr float kSendInterval = 1.0f / 30.0f;

const char* PrefabOf(const cEntity* entity)
{
    return entity != nullptr ? entity->GetPrefabName().c_str() : "";
}

const NetworkStringRegistry* GeneralStrings()
{
    return gNetworkManager != nullptr ? &gNetworkManager->GetStringRegistry(StringRegistryType::General) : nullptr;
}

} // namespace

cNetworkEntityManager::cNetworkEntityManager(cSimulation* simulation, std::weak_ptr<NetworkClient> client,
                                             std::shared_ptr<NetLogger> logger, uint16_t simSeqNr)
    : EntityManager2(std::move(client), logger, simSeqNr, BlobID(kFirstBlobID), BlobID(kLastBlobID), kSendInterval,
                     kSendInterval, false),
      mSimulation(simulation), mLog(logger != nullptr ? std::move(logger) : std::make_shared<NetLogger>()),
      mSimSeqNr(simSeqNr)
{
    mLog->LogSuperVerbose("NetworkEntityManager created with simseqnr %d\n", int(simSeqNr));
}

cNetworkEntityManager::~cNetworkEntityManager()
{
    UnbindAll();
}

void cNetworkEntityManager::UnbindAll()
{
    // A local entity that outlives its manager must not release its old id into the next one.
    for (const auto& [id, guid] : mEntities)
    {
        const cEntity* entity = GetEntity(id);
        cNetworkComponent* network = entity != nullptr ? entity->GetNetworkComponent() : nullptr;
        if (network != nullptr && network->IsLocal() && network->GetEntityID() == id)
            network->ForgetEntityID();
    }
    mEntities.clear();
    mSetupData.clear();
}

void cNetworkEntityManager::Update()
{
    ZARN_PROFILE_SCOPE("cNetworkEntityManager::Update");
    EntityManager2::Update();
}

EntityID cNetworkEntityManager::RegisterLocalEntity(NetworkType type, const char* prefabName, cEntity* entity)
{
    const char* prefab = prefabName != nullptr ? prefabName : "";
    if (!ZARN_NET_ASSERT(HasNetworkTypeFlag(type, NetworkTypeFlags::NetworkEnabled)) ||
        !ZARN_NET_ASSERT(entity != nullptr))
        return InvalidEntityID;
    cNetworkComponent* network = entity->GetNetworkComponent();
    if (network == nullptr)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Entity [%s] does not have a cNetworkComponent", prefab);
        ZARN_NET_ASSERT_MSG(false, "has_network_component");
        return InvalidEntityID;
    }
    // A retired entity has left the network already; one with an id is registered.
    if (entity->IsRetired() || network->GetEntityID().IsValid())
        return InvalidEntityID;
    const EntityID id = CreateLocalEntity(type, prefab);
    if (!id.IsValid())
        return id;
    network->SetEntityID(id);
    mEntities[id] = entity->GetGUID();
    entity->OnBecameLocal(GetPermanentFlags(id));
    return id;
}

// Bindings keep GUIDs: a remote entity the scripts retire stays bound until its owner removes it, and by then
// its object may be gone.
cEntity* cNetworkEntityManager::GetEntity(EntityID entity) const
{
    auto it = mEntities.find(entity);
    const cEntityManager* entities = mSimulation != nullptr ? mSimulation->GetEntityManager() : nullptr;
    if (it == mEntities.end() || entities == nullptr)
        return nullptr;
    return entities->FindEntity(it->second);
}

uint32_t cNetworkEntityManager::FindGUID(uint32_t entityID) const
{
    const cEntity* bound = GetEntity(EntityID::FromValue(entityID & 0xFFFFFFu));
    return bound != nullptr ? bound->GetGUID() : 0xFFFFFFFFu;
}

bool cNetworkEntityManager::IsEntityAlive(EntityID entity)
{
    const cEntity* bound = GetEntity(entity);
    return bound != nullptr && !bound->IsRetired();
}

template <typename Visit> void cNetworkEntityManager::ForEachBoundNetwork(Visit visit)
{
    for (const auto& [id, guid] : mEntities)
    {
        const cEntity* entity = GetEntity(id);
        cNetworkComponent* network = entity != nullptr ? entity->GetNetworkComponent() : nullptr;
        if (network != nullptr && network->GetEntityID() == id)
            visit(*network);
    }
}

void cNetworkEntityManager::EndSerializationForAll()
{
    ForEachBoundNetwork([](cNetworkComponent& network) { network.EndSerialization(); });
}

void cNetworkEntityManager::EndDeserializationForAll()
{
    ForEachBoundNetwork([](cNetworkComponent& network) { network.EndDeserialization(); });
}

void cNetworkEntityManager::DestroyRemoteEntities()
{
    // The scripts' removals may unbind or release entities meanwhile: the list is taken first.
    std::vector<std::pair<EntityID, uint32_t>> remote;
    for (const auto& [id, guid] : mEntities)
    {
        const cEntity* entity = GetEntity(id);
        const cNetworkComponent* network = entity != nullptr ? entity->GetNetworkComponent() : nullptr;
        if (network == nullptr)
            continue;
        ZARN_NET_ASSERT_MSG(network->GetEntityID() == id, "nc->GetEntityID() == pair.first");
        if (!network->IsLocal())
        {
            mLog->LogSuperVerbose("[zarn_net] ~cNetworkEntityManager: Destroying Remote EntityID %d (%s)\n",
                                  int(id.Value()), PrefabOf(entity));
            remote.emplace_back(id, entity->GetGUID());
        }
    }
    for (const auto& [id, guid] : remote)
        if (mEntities.count(id) != 0)
            mSimulation->RemoveEntity(guid);
    UnbindAll();
}

// ---------------------------------------------------------------------------------------------------------
// Setup data

void cNetworkEntityManager::SetEntitySetupData(EntityID entity, EntityID other, std::unique_ptr<NetworkLuaTable> params)
{
    cEntity* bound = GetEntity(entity);
    if (bound == nullptr)
        return;
    SetupData setup{other, std::move(params)};
    CallHandleEntitySetup(bound, setup);
    // The scripts may have let the entity go meanwhile.
    if (mEntities.count(entity) != 0)
        mSetupData[entity] = std::move(setup);
}

void cNetworkEntityManager::CallHandleEntitySetup(cEntity* entity, const SetupData& setup)
{
    // GUID 0 is an entity like any other here: a missing entity is what stops the call.
    lua_State* L = mSimulation != nullptr ? mSimulation->GetLuaState() : nullptr;
    if (entity == nullptr || L == nullptr)
        return;
    const cEntity* other = GetEntity(setup.mOtherID);
    if (lua_getglobal(L, "HandleEntitySetup") != LUA_TFUNCTION)
    {
        lua_pop(L, 1);
        return;
    }
    lua_pushinteger(L, lua_Integer(entity->GetGUID()));
    if (other != nullptr)
        lua_pushinteger(L, lua_Integer(other->GetGUID()));
    else
        lua_pushnil(L);
    int pushed = 0;
    const bool needsOwner = setup.mOtherID.IsValid() && other == nullptr;
    if (needsOwner && setup.mParams != nullptr && setup.mParams->GetTopLevelValue() != nullptr)
    {
        mLog->Log("ERROR: Cannot add otherGUID to setupData.mParams because it is a single top level value. "
                  "Entity=%s\n",
                  PrefabOf(entity));
        pushed = setup.mParams->PushToLua(L);
    }
    else if (needsOwner)
    {
        std::unique_ptr<NetworkLuaTable> copy =
            setup.mParams != nullptr ? setup.mParams->Clone(mLog) : NetworkLuaTable::Create();
        if (copy == nullptr)
            copy = NetworkLuaTable::Create();
        copy->SetValue(std::string("ownerEntityID"),
                       std::make_unique<NetworkLuaTableIntValue>(int32_t(setup.mOtherID.Value())));
        pushed = copy->PushToLua(L);
    }
    else if (setup.mParams != nullptr)
    {
        pushed = setup.mParams->PushToLua(L);
    }
    mSimulation->CallLua(2 + pushed, 0);
}

bool cNetworkEntityManager::LoadSetupData(BitStreamReader& reader, bool& hasData, SetupData& out) const
{
    hasData = false;
    uint64_t size = 0;
    if (!reader.ReadVarUInt(size))
    {
        NetworkSerializationHelper::LogLoadError(mLog.get(), kSourcePath, 153, "size");
        return false;
    }
    if (size == 0)
        return false;
    bool has = false;
    if (!reader.ReadBool(has))
    {
        NetworkSerializationHelper::LogLoadError(mLog.get(), kSourcePath, 163, "hasData");
        return false;
    }
    hasData = has;
    if (!has)
        return true;
    if (!DeserializeEntityID(reader, out.mOtherID))
    {
        NetworkSerializationHelper::LogLoadError(mLog.get(), kSourcePath, 166, "outData.mOtherID");
        return false;
    }
    bool hasParams = false;
    if (!reader.ReadBool(hasParams))
    {
        NetworkSerializationHelper::LogLoadError(mLog.get(), kSourcePath, 168, "hasParams");
        return false;
    }
    if (!hasParams)
        return true;
    out.mParams = NetworkLuaTable::Load(reader, mLog);
    return out.mParams != nullptr;
}

void cNetworkEntityManager::SaveSetupData(EntityID entity, BitStreamWriter& writer) const
{
    // Kept per thread and emptied for each use, so that a data-blob write allocates nothing for it once grown.
    thread_local std::vector<uint8_t> tBlock;
    tBlock.clear();
    {
        StdVectorStream stream(tBlock);
        BitStreamWriter block(stream);
        auto it = mSetupData.find(entity);
        if (it == mSetupData.end())
        {
            block.WriteBool(false);
        }
        else
        {
            block.WriteBool(true);
            SerializeEntityID(it->second.mOtherID, block);
            block.WriteBool(it->second.mParams != nullptr);
            if (it->second.mParams != nullptr)
                it->second.mParams->Save(block);
        }
        block.Flush();
    }
    writer.WriteVarUInt(tBlock.size());
    writer.WriteBytes(tBlock.data(), tBlock.size());
}

// ---------------------------------------------------------------------------------------------------------
// The core's operations

bool cNetworkEntityManager::OnCreateEntity(EntityID entity, const char* prefabName, bool isLocal, bool hostSpawned,
                                           const std::vector<uint8_t>& data, uint8_t permanentFlags)
{
    ZARN_PROFILE_SCOPE("cNetworkEntityManager::OnCreateEntity");
    if (isLocal)
        return true;
    if (prefabName == nullptr || mSimulation == nullptr)
        return false;
    cEntity* spawned = mSimulation->SpawnNetworkPrefab(prefabName, hostSpawned, false);
    if (spawned == nullptr)
        return false;
    cNetworkComponent* network = spawned->GetNetworkComponent();
    if (network == nullptr)
    {
        // Nothing here could carry the peer's state: the spawn is undone.
        LogPrintf(LogLevel_Error, LogChannel_General,
                  "[zarn_net] Spawned prefab %s for EntityID %d has no network component; removed", prefabName,
                  int(entity.Value()));
        ZARN_NET_ASSERT_MSG(false, "nc != nullptr");
        mSimulation->RemoveEntity(spawned->GetGUID());
        return false;
    }
    if (network->GetEntityID().IsValid())
    {
        // The scripts handed back an entity that is replicated already; it stays what it is.
        LogPrintf(LogLevel_Error, LogChannel_General,
                  "[zarn_net] Spawned prefab %s for EntityID %d is EntityID %d already", prefabName,
                  int(entity.Value()), int(network->GetEntityID().Value()));
        return false;
    }
    network->SetEntityID(entity);
    mEntities[entity] = spawned->GetGUID();
    spawned->OnBecameRemote(permanentFlags);
    if (data.empty() || mEntities.count(entity) == 0)
        return true;
    StdVectorStream stream(data);
    BitStreamReader reader(stream);
    bool hasData = false;
    SetupData setup;
    if (LoadSetupData(reader, hasData, setup) && hasData)
    {
        CallHandleEntitySetup(spawned, setup);
        if (mEntities.count(entity) != 0)
            mSetupData[entity] = std::move(setup);
    }
    return true;
}

void cNetworkEntityManager::OnDestroyEntity(EntityID entity)
{
    ZARN_PROFILE_SCOPE("cNetworkEntityManager::OnDestroyEntity");
    auto it = mEntities.find(entity);
    if (it == mEntities.end())
        return;
    cEntity* bound = GetEntity(entity);
    mEntities.erase(it);
    mSetupData.erase(entity);
    // Gone already (the scripts retired it): nothing is left to remove.
    if (bound == nullptr)
        return;
    mLog->LogSuperVerbose("[zarn_net] Destroying EntityID %d (%s)\n", int(entity.Value()), PrefabOf(bound));
    const cNetworkComponent* network = bound->GetNetworkComponent();
    if (network == nullptr)
        return;
    ZARN_NET_ASSERT_MSG(network->GetEntityID() == entity, "nc->GetEntityID() == id");
    // A local entity is being retired already: that is what released its id.
    if (!network->IsLocal())
        mSimulation->RemoveEntity(bound->GetGUID());
}

void cNetworkEntityManager::TellControlMoved(EntityID entity, bool local)
{
    cEntity* bound = GetEntity(entity);
    if (bound == nullptr)
        return;
    // The tab is the log line's own.
    mLog->LogSuperVerbose("[zarn_net] Entity Became %s. EntityID %d (%s)\n", local ? "Local" : "Remote\t",
                          int(entity.Value()), PrefabOf(bound));
    if (local)
        bound->OnBecameLocal(GetPermanentFlags(entity));
    else
        bound->OnBecameRemote(GetPermanentFlags(entity));
}

void cNetworkEntityManager::OnEntityBecameLocal(EntityID entity)
{
    ZARN_PROFILE_SCOPE("cNetworkEntityManager::OnEntityBecameLocal");
    TellControlMoved(entity, true);
}

void cNetworkEntityManager::OnEntityBecameRemote(EntityID entity)
{
    ZARN_PROFILE_SCOPE("cNetworkEntityManager::OnEntityBecameRemote");
    TellControlMoved(entity, false);
}

void cNetworkEntityManager::OnEntityPermanentFlagsChange(EntityID entity, uint8_t newFlags, uint8_t oldFlags)
{
    ZARN_PROFILE_SCOPE("cNetworkEntityManager::OnEntityPermanentFlagsChange");
    if (cEntity* bound = GetEntity(entity))
    {
        mLog->LogSuperVerbose("[zarn_net] Entity Permanent Flags changed from %d to %d. EntityID %d (%s)\n",
                              int(oldFlags), int(newFlags), int(entity.Value()), PrefabOf(bound));
        bound->OnPermanentFlagsChanged(oldFlags, newFlags);
    }
}

void cNetworkEntityManager::OnSaveEntityData(EntityID entity, BitStreamWriter& writer)
{
    ZARN_PROFILE_SCOPE("cNetworkEntityManager::OnSaveEntityData");
    cEntity* bound = GetEntity(entity);
    if (bound == nullptr)
    {
        mLog->Log("[zarn_net] Serialization Error: Can't find entity with EntityID %d\n", int(entity.Value()));
        return;
    }
    cNetworkComponent* network = bound->GetNetworkComponent();
    if (!ZARN_NET_ASSERT_MSG(network != nullptr, "net != nullptr"))
        return;
    SaveSetupData(entity, writer);
    if (network->IsMinimal())
    {
        bound->Serialize(writer, true);
        network->Serialize(writer);
        return;
    }
    bound->Serialize(writer, false);
    const NetworkComponentRegistry* registry = mSimulation->GetNetworkComponentRegistry();
    uint64_t count = 0;
    for (cComponent* component : bound->GetComponents())
    {
        const cNetworkedComponent* networked = component->GetNetworkedComponent();
        if (networked != nullptr && networked->IsReplicated())
            ++count;
    }
    // Without numbered component types no component can be named: the entity goes without them.
    if (registry == nullptr || !registry->IsFinalized())
        count = 0;
    writer.WriteVarUInt(count);
    if (count == 0)
        return;
    for (cComponent* component : bound->GetComponents())
    {
        cNetworkedComponent* networked = component->GetNetworkedComponent();
        if (networked == nullptr || !networked->IsReplicated())
            continue;
        registry->WriteComponentID(writer, component->GetComponentID());
        writer.Flush();
        networked->Serialize(writer);
    }
}

bool cNetworkEntityManager::OnLoadEntityData(EntityID entity, BitStreamReader& reader)
{
    ZARN_PROFILE_SCOPE("cNetworkEntityManager::OnLoadEntityData");
    cEntity* bound = GetEntity(entity);
    if (bound == nullptr)
        return false;
    // A retired entity is found no more, so it reads as none bound.
    const int id = int(entity.Value());
    const char* prefab = PrefabOf(bound);
    cNetworkComponent* network = bound->GetNetworkComponent();
    if (network == nullptr)
    {
        LogPrintf(LogLevel_Error, LogChannel_General,
                  "[zarn_net] Deserialization Error: OnLoadEntityData for entity with no network component. Entity "
                  "GUID %d EntityID %d (%s)",
                  int(bound->GetGUID()), id, prefab);
        ZARN_NET_ASSERT_MSG(false, "net != nullptr");
        return false;
    }

    // The setup block was read when the entity was made: here it is only skipped, as far as it lies in the data.
    uint64_t size = 0;
    if (!reader.ReadVarUInt(size))
    {
        NetworkSerializationHelper::LogLoadError(mLog.get(), kSourcePath, 135, "size");
        mLog->Log("[zarn_net] Deserialization Error: Setup data can't be read. EntityID %d (%s)\n", id, prefab);
        return false;
    }
    if (size > uint64_t(reader.GetBitsAvailable() / 8))
    {
        mLog->Log("[zarn_net] Deserialization Error: Setup data can't be read. EntityID %d (%s)\n", id, prefab);
        return false;
    }
    for (uint64_t i = 0; i < size; ++i)
    {
        uint8_t skipped = 0;
        reader.ReadUInt8(skipped);
    }

    if (network->IsMinimal())
    {
        if (!bound->Deserialize(reader, true))
        {
            mLog->Log("[zarn_net] Deserialization Error: Minimal Networking can't read entity. EntityID %d (%s)\n", id,
                      prefab);
            return false;
        }
        if (!network->Deserialize(reader))
        {
            mLog->Log("[zarn_net] Deserialization Error: Minimal Networking can't read transform. EntityID %d (%s)\n",
                      id, prefab);
            return false;
        }
        return true;
    }
    if (!bound->Deserialize(reader, false))
        return false;
    uint64_t count = 0;
    if (!reader.ReadVarUInt(count))
    {
        mLog->Log("[zarn_net] Deserialization Error: Can't read nr of cpp components. EntityID %d (%s)\n", id, prefab);
        return false;
    }
    if (count == 0)
        return true;
    const NetworkComponentRegistry* registry = mSimulation->GetNetworkComponentRegistry();
    for (uint64_t j = 0; j < count; ++j)
    {
        uint32_t componentID = 0;
        if (registry == nullptr || !registry->ReadComponentID(reader, componentID))
        {
            mLog->Log("[zarn_net] Deserialization Error: Can't read ComponentID bits. EntityID %d (%s)\n", id, prefab);
            return false;
        }
        cComponent* component = bound->GetComponent(componentID);
        if (component == nullptr)
        {
            mLog->Log("[zarn_net] Deserialization Error: Can't find component %d being deserialized. EntityID %d "
                      "(%s), Comp ID: %d.\n",
                      int(j), id, prefab, int(componentID));
            return false;
        }
        cNetworkedComponent* networked = component->GetNetworkedComponent();
        if (networked == nullptr)
        {
            mLog->Log("[zarn_net] Deserialization Error: Component isn't serializable. EntityID %d (%s)\n", id, prefab);
            return false;
        }
        reader.AlignToByte();
        if (!networked->Deserialize(reader))
            return false;
        // A component's reader may run the scripts, which may let the entity go.
        if (GetEntity(entity) != bound || bound->IsRetired())
            return false;
    }
    return true;
}

void cNetworkEntityManager::SerializePrefabName(BitStreamWriter& writer, const char* prefabName)
{
    NetworkSerializationHelper::SerializeString(writer, prefabName != nullptr ? prefabName : "", GeneralStrings(),
                                                kMaxPrefabNameLength);
}

bool cNetworkEntityManager::DeserializePrefabName(BitStreamReader& reader, std::string& prefabName)
{
    // No prefab of ours has a longer name: a peer's longer one is refused rather than looked up.
    return NetworkSerializationHelper::DeserializeString(reader, prefabName, GeneralStrings(), false) &&
           prefabName.size() <= kMaxPrefabNameLength;
}

void cNetworkEntityManager::ValidateEntityIDs(const std::vector<EntityID>& entities)
{
    if (entities.size() != mEntities.size())
    {
        LogPrint("Assert Failed: %s, line %d:", "source\\simlib\\NetworkEntityManager", 606);
        ZARN_NET_ASSERT(entities.size() == mEntities.size());
    }
    for (EntityID id : entities)
    {
        if (mEntities.count(id) == 0)
        {
            LogPrint("Assert Failed: %s, line %d:", "source\\simlib\\NetworkEntityManager", 610);
            ZARN_NET_ASSERT(mEntities.count(id) != 0);
            return;
        }
    }
}
