#pragma once
// One machine's gameplay decisions made on the others: an entity's teardown function, generated loot, local
// entities spawned from a prefab, currency requested from and spawned by the host, named entity events pushed to
// minimal entities and to a projectile's owner, cinematics, charmed creatures, deposits and single pickups.
// Requests act on exactly one machine: currency requests and deposits on the host, a single pickup where the
// pickup entity is controlled; a deposit or pickup counts only from the machine of its player, spawned currency
// only from the host.

#include "networklib/network_event.h"
#include "networklib/network_event_machinery.h"
#include "networklib/network_lua_table.h"
#include "mathlib/vector.h"
#include "zarn_net/common/network_ids.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class NetworkEventFactory;

class SpawningNetworkEvent : public NetworkEvent
{
public:
    using NetworkEvent::NetworkEvent;
    void HandleStop(cSimulationGame* game) override { (void)game; }
};

// An event of the entity with an optional parameter table behind a presence bit.
class EntityTeardownFunctionEvent final : public SpawningNetworkEvent
{
public:
    EntityTeardownFunctionEvent();
    explicit EntityTeardownFunctionEvent(EntityID entity);
    static void Create(EntityID entity, EntityID other, std::unique_ptr<NetworkLuaTable> params);
    uint32_t Handle(cSimulationGame* game) override;
    void OnSave(zarn::BitStreamWriter& writer) const override;
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;

    EntityID mOtherID;
    std::unique_ptr<NetworkLuaTable> mParams;
};

struct LootEntry
{
    EntityID mOwnerID;
    std::string mPrefabName;
    uint8_t mCount = 0;
    bool mIsLucky = false;
};

class GenerateLootEvent final : public SpawningNetworkEvent
{
public:
    static constexpr uint32_t kMaxEntries = 63;
    static constexpr uint32_t kMaxCount = 63;

    GenerateLootEvent();
    explicit GenerateLootEvent(EntityID entity);
    static uint32_t Create(EntityID entity, std::vector<LootEntry> entries, bool ignorePostDeath);
    bool MatchesStopEvent(const NetworkEvent& candidate) const override;
    uint32_t Handle(cSimulationGame* game) override;
    void OnSave(zarn::BitStreamWriter& writer) const override;
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;

    bool mIgnorePostDeath = false;
    std::vector<LootEntry> mEntries;
};

class SpawnLocalEntityEvent final : public SpawningNetworkEvent
{
public:
    SpawnLocalEntityEvent();
    explicit SpawnLocalEntityEvent(EntityID entity);
    static uint32_t Create(EntityID entity, const char* prefabName, const char* initialState);
    uint32_t Handle(cSimulationGame* game) override;
    void OnSave(zarn::BitStreamWriter& writer) const override;
    // A prefab this machine has not registered is refused.
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;

    std::string mPrefabName;
    std::string mInitialState;
};

class RequestSpawnCurrencyEvent final : public SpawningNetworkEvent
{
public:
    RequestSpawnCurrencyEvent();
    explicit RequestSpawnCurrencyEvent(EntityID entity);
    static uint32_t Create(EntityID entity);
    uint32_t Handle(cSimulationGame* game) override;
    void OnSave(zarn::BitStreamWriter& writer) const override { (void)writer; }
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;
};

// Of no entity; handled only as the host's.
class SpawnCurrencyEvent final : public SpawningNetworkEvent
{
public:
    SpawnCurrencyEvent();
    static uint32_t Create(int64_t amount, const zarn::Vector3& position, EntityID owner, bool isLucky,
                           bool showAmount);
    bool MatchesStopEvent(const NetworkEvent& candidate) const override;
    uint32_t Handle(cSimulationGame* game) override;
    void OnSave(zarn::BitStreamWriter& writer) const override;
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;

    uint8_t mAmount = 0;
    zarn::Vector3 mPos;
    EntityID mOwnerID;
    bool mIsLucky = false;
    bool mShowAmount = false;
};

class PushEventOnMinimalEntityEvent final : public SpawningNetworkEvent
{
public:
    PushEventOnMinimalEntityEvent();
    explicit PushEventOnMinimalEntityEvent(EntityID entity);
    static void Create(EntityID entity, const char* eventName, std::unique_ptr<NetworkLuaTable> params);
    uint32_t Handle(cSimulationGame* game) override;
    void OnSave(zarn::BitStreamWriter& writer) const override;
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;

    std::string mEventName;
    std::unique_ptr<NetworkLuaTable> mParams;
};

// The header entity is the owner.
class PushEventOnOwnerEntityEvent final : public SpawningNetworkEvent
{
public:
    PushEventOnOwnerEntityEvent();
    explicit PushEventOnOwnerEntityEvent(EntityID owner);
    static void Create(EntityID owner, EntityID projectile, const char* eventName,
                       std::unique_ptr<NetworkLuaTable> params);
    uint32_t Handle(cSimulationGame* game) override;
    void OnSave(zarn::BitStreamWriter& writer) const override;
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;

    EntityID mProjectileEntityID;
    std::string mEventName;
    std::unique_ptr<NetworkLuaTable> mParams;
};

class PlayCinematicEvent final : public SpawningNetworkEvent
{
public:
    static constexpr float kLifetime = 5.0f;

    PlayCinematicEvent();
    explicit PlayCinematicEvent(EntityID entity);
    static void Create(EntityID entity, std::unique_ptr<NetworkLuaTable> params);
    uint32_t Handle(cSimulationGame* game) override;
    // The table always, without a presence bit.
    void OnSave(zarn::BitStreamWriter& writer) const override;
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;

    std::unique_ptr<NetworkLuaTable> mParams;
};

// The header entity is the charmer.
class SpawnCharmedCreatureEvent final : public SpawningNetworkEvent
{
public:
    SpawnCharmedCreatureEvent();
    explicit SpawnCharmedCreatureEvent(EntityID charmer);
    static uint32_t Create(EntityID charmer, EntityID dead);
    bool MatchesStopEvent(const NetworkEvent& candidate) const override;
    uint32_t Handle(cSimulationGame* game) override;
    void OnSave(zarn::BitStreamWriter& writer) const override;
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;

    EntityID m_deadEntityToCharm;
};

class DepositEvent final : public SpawningNetworkEvent
{
public:
    DepositEvent();
    explicit DepositEvent(EntityID entity);
    static uint32_t Create(EntityID entity, PlayerID player, int64_t amount);
    bool MatchesStopEvent(const NetworkEvent& candidate) const override;
    uint32_t Handle(cSimulationGame* game) override;
    void OnSave(zarn::BitStreamWriter& writer) const override;
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;

    PlayerID mPlayerID = InvalidPlayerID;
    // As given; it travels in 8 bits, 255 for anything above (or below 0).
    int64_t mAmount = 0;
};

class RequestSinglePickupEvent final : public SpawningNetworkEvent
{
public:
    RequestSinglePickupEvent();
    explicit RequestSinglePickupEvent(EntityID entity);
    static uint32_t Create(EntityID entity, PlayerID player);
    bool MatchesStopEvent(const NetworkEvent& candidate) const override;
    uint32_t Handle(cSimulationGame* game) override;
    void OnSave(zarn::BitStreamWriter& writer) const override;
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;

    PlayerID mPlayerID = InvalidPlayerID;
};

void RegisterSpawningEvents(NetworkEventFactory& factory);
