#pragma once
// The outcome of attacks between networked entities, replicated: damage, heals, powers one entity applies to
// another, power-charged damage, kills, a projectile's set-up with its owner and target, the hit-box
// invincibility pushed onto a target, and the hit-streak counter. The four attack-carrying events hold a whole
// attack record; their attacker travels as the event's entity and is given back to the record on arrival. All
// are one-shot and none is stopped; each runs its Lua handler only where its entities exist.

#include "networklib/network_event.h"
#include "networklib/network_event_attack.h"
#include "networklib/network_event_machinery.h"

#include <cstdint>
#include <memory>
#include <string>

class NetworkEventFactory;

class CombatNetworkEvent : public NetworkEvent
{
public:
    using NetworkEvent::NetworkEvent;
    // Never part of a stop.
    bool MatchesStopEvent(const NetworkEvent& candidate) const override;
    void HandleStop(cSimulationGame* game) override { (void)game; }
};

// The attack record alone as the payload; the record's attacker is the event's entity.
class AttackNetworkEvent : public CombatNetworkEvent
{
public:
    AttackNetworkEvent(uint32_t type);
    AttackNetworkEvent(uint32_t type, const NetworkEventAttack& attack);
    void OnSave(zarn::BitStreamWriter& writer) const override;
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;

    NetworkEventAttack mAttack;

protected:
    // Calls the handler with attacker, target and the attack table (and what the class adds), once both
    // entities are here.
    uint32_t HandleAttack(cSimulationGame* game, const char* handler, const std::string* eventName);
};

class ApplyDamageEvent final : public AttackNetworkEvent
{
public:
    ApplyDamageEvent();
    ApplyDamageEvent(const NetworkEventAttack& attack, const char* eventName);
    static uint32_t Create(const NetworkEventAttack& attack, const char* eventName);
    uint32_t Handle(cSimulationGame* game) override;
    void OnSave(zarn::BitStreamWriter& writer) const override;
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;

    std::string m_eventName;
};

class ApplyHealEvent final : public AttackNetworkEvent
{
public:
    ApplyHealEvent();
    explicit ApplyHealEvent(const NetworkEventAttack& attack);
    static uint32_t Create(const NetworkEventAttack& attack);
    uint32_t Handle(cSimulationGame* game) override;
};

class ApplyPowerChargedDamageEvent final : public AttackNetworkEvent
{
public:
    ApplyPowerChargedDamageEvent();
    explicit ApplyPowerChargedDamageEvent(const NetworkEventAttack& attack);
    static uint32_t Create(const NetworkEventAttack& attack);
    uint32_t Handle(cSimulationGame* game) override;
};

class KillEvent final : public AttackNetworkEvent
{
public:
    KillEvent();
    explicit KillEvent(const NetworkEventAttack& attack);
    static uint32_t Create(const NetworkEventAttack& attack);
    uint32_t Handle(cSimulationGame* game) override;
};

class ApplyPowerEvent final : public CombatNetworkEvent
{
public:
    static constexpr int32_t kStacksBits = 11;

    ApplyPowerEvent();
    explicit ApplyPowerEvent(EntityID attacker);
    // Stacks beyond the field are held to 2047 with a warning.
    static uint32_t Create(EntityID attacker, EntityID target, const char* powerDefName, int64_t powerStacks);
    uint32_t Handle(cSimulationGame* game) override;
    void OnSave(zarn::BitStreamWriter& writer) const override;
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;

    EntityID m_targetID;
    std::string m_powerDefName;
    uint32_t m_powerStacks = 0;
};

class SetupProjectileEvent final : public CombatNetworkEvent
{
public:
    SetupProjectileEvent();
    explicit SetupProjectileEvent(EntityID projectile);
    static uint32_t Create(EntityID projectile, EntityID owner, EntityID target);
    uint32_t Handle(cSimulationGame* game) override;
    void OnSave(zarn::BitStreamWriter& writer) const override;
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;

    EntityID mOwnerID;
    EntityID mTargetID;
};

class PushHitBoxInvincibleEventOnEntityEvent final : public CombatNetworkEvent
{
public:
    PushHitBoxInvincibleEventOnEntityEvent();
    explicit PushHitBoxInvincibleEventOnEntityEvent(EntityID entity);
    static uint32_t Create(EntityID entity, EntityID target);
    // Compared by type and entity, as every stop match starts.
    bool MatchesStopEvent(const NetworkEvent& candidate) const override;
    uint32_t Handle(cSimulationGame* game) override;
    void OnSave(zarn::BitStreamWriter& writer) const override;
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;

    EntityID mTargetEntityID;
};

// The streak and its damage total in 16 bits each.
class HitStreakCountEvent : public CombatNetworkEvent
{
public:
    HitStreakCountEvent(uint32_t type, const char* handler);
    HitStreakCountEvent(uint32_t type, const char* handler, EntityID entity, int64_t hitStreak, int64_t damageTotal);
    uint32_t Handle(cSimulationGame* game) override;
    void OnSave(zarn::BitStreamWriter& writer) const override;
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;

    uint16_t mHitStreak = 0;
    uint16_t mDamageTotal = 0;

private:
    const char* mHandler;
};

class HitStreakUpdateEvent final : public HitStreakCountEvent
{
public:
    HitStreakUpdateEvent();
    HitStreakUpdateEvent(EntityID entity, int64_t hitStreak, int64_t damageTotal);
    static uint32_t Create(EntityID entity, int64_t hitStreak, int64_t damageTotal);
};

class HitStreakKilledEvent final : public HitStreakCountEvent
{
public:
    HitStreakKilledEvent();
    HitStreakKilledEvent(EntityID entity, int64_t hitStreak, int64_t damageTotal);
    static uint32_t Create(EntityID entity, int64_t hitStreak, int64_t damageTotal);
};

class HitStreakDecayEvent final : public CombatNetworkEvent
{
public:
    HitStreakDecayEvent();
    explicit HitStreakDecayEvent(EntityID entity);
    static uint32_t Create(EntityID entity, float decayTime);
    uint32_t Handle(cSimulationGame* game) override;
    void OnSave(zarn::BitStreamWriter& writer) const override;
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;

    float mDecayTime = 0.0f;
};

void RegisterCombatEvents(NetworkEventFactory& factory);
