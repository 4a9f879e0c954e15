// The simulation's side of a network game: its three network managers, the network events and the remote-data
// gate it hands them, the scripts' network passes of a frame and of a tick, and the spawning of prefabs that
// may be replicated.

#include "simlib/simulation.h"

#include "game/components/network_component.h"
#include "networklib/network_event_manager.h"
#include "networklib/network_manager.h"
#include "networklib/network_sole_occupants.h"
#include "simlib/entity.h"
#include "simlib/entity_lua_proxy.h"
#include "simlib/lua_error_state.h"
#include "simlib/network_entity_manager.h"
#include "simlib/simulation_game.h"
#include "systemlib/profiler.h"

cNetworkManager* cSimulation::GetNetworkManager() const
{
    return mGame->GetNetworkManager();
}

NetworkTagRegistry* cSimulation::GetTagRegistry()
{
    cNetworkManager* network = GetNetworkManager();
    return network != nullptr ? &network->GetTagRegistry() : nullptr;
}

NetworkComponentRegistry* cSimulation::GetNetworkComponentRegistry()
{
    cNetworkManager* network = GetNetworkManager();
    return network != nullptr ? &network->GetComponentRegistry() : nullptr;
}

void cSimulation::StartNetwork()
{
    cNetworkManager* network = GetNetworkManager();
    if (network == nullptr || !network->IsInGame() || !network->HasSimSeqNr())
        return;
    const uint16_t sequence = network->GetSimSeqNr();
    if (mNetworkManagersMade && sequence == mNetworkSimSeqNr && !mNetworkGameEnded)
        return;
    // The managers of an earlier room go first; the replicated-entity manager takes its remote entities along.
    if (mNetworkEntityManager != nullptr)
        mNetworkEntityManager->DestroyRemoteEntities();
    DeleteNetworkManagers();
    const std::weak_ptr<NetworkClient> client = network->GetClient();
    const std::shared_ptr<NetLogger>& logger = network->GetLogger();
    mNetworkEntityManager = new cNetworkEntityManager(this, client, logger, sequence);
    mNetworkEventManager = new NetworkEventManager(client, logger, sequence, network->GetGame());
    mNetworkSoleOccupants = new NetworkSoleOccupants(client, logger, sequence, network->GetGame());
    mNetworkManagersMade = true;
    mNetworkGameEnded = false;
    mNetworkSimSeqNr = sequence;
}

void cSimulation::DropEndedNetworkManagers()
{
    if (!mNetworkGameEnded)
        return;
    mNetworkGameEnded = false;
    // The entities of the other machines belonged to the ended game and go with its managers.
    if (mNetworkEntityManager != nullptr)
        mNetworkEntityManager->DestroyRemoteEntities();
    DeleteNetworkManagers();
}

void cSimulation::DeleteNetworkManagers()
{
    delete mNetworkEntityManager;
    mNetworkEntityManager = nullptr;
    // The event manager's handlers may be what ended the game: it goes once they are done, and the stops it
    // runs on its way out find no manager here.
    NetworkEventManager* events = mNetworkEventManager;
    mNetworkEventManager = nullptr;
    NetworkEventManager::Release(events);
    delete mNetworkSoleOccupants;
    mNetworkSoleOccupants = nullptr;
    mNetworkManagersMade = false;
}

void cSimulation::OnNetEvent(const NetEvent& event)
{
    if (mNetworkEntityManager != nullptr)
        mNetworkEntityManager->HandleNetEvent(event);
    if (mNetworkEventManager != nullptr)
        mNetworkEventManager->HandleNetEvent(event);
    if (mNetworkSoleOccupants != nullptr)
        mNetworkSoleOccupants->HandleNetEvent(event);
}

void cSimulation::SetNetworkBlobsEnabled(bool enabled)
{
    if (mNetworkEntityManager != nullptr)
        mNetworkEntityManager->SetReadyForRemoteData(enabled);
    if (mNetworkEventManager != nullptr)
        mNetworkEventManager->SetReadyForRemoteData(enabled);
    if (mNetworkSoleOccupants != nullptr)
        mNetworkSoleOccupants->SetReadyForRemoteData(enabled);
}

void cSimulation::NetworkDeserializeAtFrameStart()
{
    if (mNetworkEntityManager == nullptr)
        return;
    ZARN_PROFILE_SCOPE("Lua Network Deserialize");
    CallEntryPoint(kEntryNetworkDeserialize);
    // The scripts may have ended the game, and with it the managers.
    if (mNetworkEntityManager != nullptr)
        mNetworkEntityManager->EndDeserializationForAll();
}

void cSimulation::NetworkSerializeAfterTicks(int32_t ticks)
{
    // After a script error the replicated state is no longer trusted to be whole: nothing more is sent.
    if (mNetworkEntityManager == nullptr || ticks <= 0 || GetLuaErrorState().firstError)
        return;
    ZARN_PROFILE_SCOPE("Lua Network Serialize");
    CallEntryPoint(kEntryNetworkSerialize);
    if (mNetworkEntityManager != nullptr)
        mNetworkEntityManager->EndSerializationForAll();
}

void cSimulation::NetworkTickUpdate()
{
    const cNetworkManager* network = GetNetworkManager();
    if (mNetworkEntityManager == nullptr || GetLuaErrorState().firstError || network == nullptr || !network->IsInGame())
        return;
    mNetworkEntityManager->Update();
    if (mNetworkEntityManager != nullptr)
    {
        ZARN_PROFILE_SCOPE("Lua Network Deserialize");
        CallEntryPoint(kEntryNetworkDeserialize);
        if (mNetworkEntityManager != nullptr)
            mNetworkEntityManager->EndDeserializationForAll();
    }
    if (mNetworkEventManager != nullptr)
        mNetworkEventManager->Update();
}

cEntity* cSimulation::CallSpawnPrefabFromSim(lua_State* L, const char* name, bool isHost, bool flag)
{
    if (L == nullptr)
        return nullptr;
    const bool onMainState = L == mLuaState;
    if (!onMainState && lua_getglobal(L, "SpawnPrefabFromSim") != LUA_TFUNCTION)
    {
        lua_pop(L, 1);
        return nullptr;
    }
    lua_pushstring(L, name != nullptr ? name : "");
    lua_pushboolean(L, isHost ? 1 : 0);
    lua_pushboolean(L, flag ? 1 : 0);
    // On the main state the global is looked up inside the protected call (the engine may call from outside
    // any script). On a coroutine's own state the call is a plain protected one: the main state is suspended
    // under it, and the plain call leaves its error behind.
    if (onMainState ? !CallOptionalGlobal("SpawnPrefabFromSim", 3, 1) : lua_pcall(L, 3, 1, 0) != LUA_OK)
    {
        if (!onMainState)
            lua_pop(L, 1);
        return nullptr;
    }
    const EntityLuaProxy* proxy = Lunar<EntityLuaProxy>::To(L, -1);
    cEntity* entity = proxy != nullptr ? proxy->GetEntity() : nullptr;
    lua_pop(L, 1);
    return entity;
}

cEntity* cSimulation::SpawnPrefab(const char* name, bool flag, lua_State* caller)
{
    const cNetworkManager* network = GetNetworkManager();
    // Without a network game this machine is the host.
    const bool isHost = network == nullptr || network->IsHost();
    cEntity* entity = CallSpawnPrefabFromSim(caller != nullptr ? caller : mLuaState, name, isHost, flag);
    if (entity == nullptr || mNetworkEntityManager == nullptr)
        return entity;
    // An entity whose scripts gave its Network component no type takes no part in the game.
    cNetworkComponent* component = entity->GetNetworkComponent();
    if (component != nullptr && component->IsNetworked() && !component->GetEntityID().IsValid())
        mNetworkEntityManager->RegisterLocalEntity(component->GetNetworkType(), name, entity);
    return entity;
}

void cSimulation::ReleaseLocalNetworkEntity(uint32_t entityID)
{
    if (mNetworkEntityManager != nullptr)
        mNetworkEntityManager->ReleaseLocalEntity(EntityID::FromValue(entityID));
}

cEntity* cSimulation::SpawnNetworkPrefab(const char* name, bool isHost, bool flag)
{
    return CallSpawnPrefabFromSim(mLuaState, name, isHost, flag);
}
