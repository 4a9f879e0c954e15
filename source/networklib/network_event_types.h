#pragma once
// The 46 types of replicated gameplay events, numbered as on the wire (6 bits; 46 to 63 are unused), and the
// factory that makes an empty event of a type for the header reader. Each family of event classes registers
// its classes with the factory from a file of its own; the families are listed, one line each, in
// network_event_families.inc.

#include <array>
#include <cstdint>
#include <memory>

class NetworkEvent;

enum NetworkEventType : uint32_t
{
    NetworkEventType_PlaySound = 0,
    NetworkEventType_PlaySoundData = 1,
    NetworkEventType_PlayCountedSound = 2,
    NetworkEventType_PlayWindowedSound = 3,
    NetworkEventType_PlaySoundWithParams = 4,
    NetworkEventType_KillSound = 5,
    NetworkEventType_SetSoundInstanceParam = 6,
    NetworkEventType_SwipeFXAttach = 7,
    NetworkEventType_SwipeFXDetach = 8,
    NetworkEventType_SpawnFXDeath = 9,
    NetworkEventType_SpawnFXHit = 10,
    NetworkEventType_SpawnFXScorchMark = 11,
    NetworkEventType_HitShudder = 12,
    NetworkEventType_StartParticles = 13,
    NetworkEventType_StopParticles = 14,
    NetworkEventType_ParticlesOneShotAtPosition = 15,
    NetworkEventType_SpawnEffect = 16,
    NetworkEventType_StopEffect = 17,
    NetworkEventType_SGRunStopAutogen = 18,
    NetworkEventType_PlayGroundImpact = 19,
    NetworkEventType_ApplyDamage = 20,
    NetworkEventType_ApplyHeal = 21,
    NetworkEventType_ApplyPower = 22,
    NetworkEventType_ApplyPowerChargedDamage = 23,
    NetworkEventType_SetupProjectile = 24,
    NetworkEventType_EntityTeardownFunction = 25,
    NetworkEventType_GenerateLoot = 26,
    NetworkEventType_SpawnLocalEntity = 27,
    NetworkEventType_RequestSpawnCurrency = 28,
    NetworkEventType_SpawnCurrency = 29,
    NetworkEventType_PushEventOnMinimalEntity = 30,
    NetworkEventType_PushEventOnOwnerEntity = 31,
    NetworkEventType_PushHitBoxInvincibleEventOnEntity = 32,
    NetworkEventType_PlayCinematic = 33,
    NetworkEventType_Kill = 34,
    NetworkEventType_SpawnCharmedCreature = 35,
    NetworkEventType_DamageNumber = 36,
    NetworkEventType_FlickerColor = 37,
    NetworkEventType_DeathStat = 38,
    NetworkEventType_HealthBarReveal = 39,
    NetworkEventType_HitStreakUpdate = 40,
    NetworkEventType_HitStreakKilled = 41,
    NetworkEventType_HitStreakDecay = 42,
    NetworkEventType_Deposit = 43,
    NetworkEventType_RequestSinglePickup = 44,
    NetworkEventType_SpawnPowerPopup = 45,
    NetworkEventType_Count = 46,
};

// Seconds an event stays in its sender's Events blob once inactive: 5 for PlayCinematic, 2 for every other type.
float GetNetworkEventLifetime(uint32_t type);

// Makes the empty event of a type, as received events start: one-shot, of no entity, with the type's lifetime.
class NetworkEventFactory
{
public:
    using Maker = std::unique_ptr<NetworkEvent> (*)();

    // A second maker for a type replaces the first.
    void Register(uint32_t type, Maker maker);
    template <typename Event> void Register(uint32_t type)
    {
        Register(type, []() -> std::unique_ptr<NetworkEvent> { return std::make_unique<Event>(); });
    }
    // Null for a type without a registered class.
    std::unique_ptr<NetworkEvent> Construct(uint32_t type) const;
    Maker Get(uint32_t type) const { return type < NetworkEventType_Count ? mMakers[type] : nullptr; }

private:
    std::array<Maker, NetworkEventType_Count> mMakers{};
};

// The factory of every family this program has; tests put classes of their own in place of a type's.
NetworkEventFactory& GetNetworkEventFactory();

// An empty event of the type, for the header reader; null for a type number that is none of the 46 or whose
// family is not in this program.
std::unique_ptr<NetworkEvent> ConstructEvent(uint32_t type);
