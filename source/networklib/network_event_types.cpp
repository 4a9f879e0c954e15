/*
 * Answers three questions about an event type number: its name, how long the event lasts, and how
 * to make an empty one. Names come from a table indexed by the number, and lifetimes from a
 * default with one exception. The factory is filled on first use by the registration function of
 * each family in network_event_families.inc, and ConstructEvent then looks up the maker there. A
 * number outside the table gets a placeholder name, the default lifetime and a null event.
 */
#include "networklib/network_event_types.h"

#include "networklib/network_event.h"

// The family list is expanded twice: here into declarations, and in MakeFactory into calls.
#define ZARN_NETWORK_EVENT_FAMILY(family) void Register##family##Events(NetworkEventFactory& factory);
#include "networklib/network_event_families.inc"
#undef ZARN_NETWORK_EVENT_FAMILY

namespace
{

// Indexed by the enum value, so the order must match it. A list that is too short still compiles
// and leaves null names at the end.
constexpr const char* kTypeNames[NetworkEventType_Count] = {
    "PlaySound",
    "PlaySoundData",
    "PlayCountedSound",
    "PlayWindowedSound",
    "PlaySoundWithParams",
    "KillSound",
    "SetSoundInstanceParam",
    "SwipeFXAttach",
    "SwipeFXDetach",
    "SpawnFXDeath",
    "SpawnFXHit",
    "SpawnFXScorchMark",
    "HitShudder",
    "StartParticles",
    "StopParticles",
    "ParticlesOneShotAtPosition",
    "SpawnEffect",
    "StopEffect",
    "SGRunStopAutogen",
    "PlayGroundImpact",
    "ApplyDamage",
    "ApplyHeal",
    "ApplyPower",
    "ApplyPowerChargedDamage",
    "SetupProjectile",
    "EntityTeardownFunction",
    "GenerateLoot",
    "SpawnLocalEntity",
    "RequestSpawnCurrency",
    "SpawnCurrency",
    "PushEventOnMinimalEntity",
    "PushEventOnOwnerEntity",
    "PushHitBoxInvincibleEventOnEntity",
    "PlayCinematic",
    "Kill",
    "SpawnCharmedCreature",
    "DamageNumber",
    "FlickerColor",
    "DeathStat",
    "HealthBarReveal",
    "HitStreakUpdate",
    "HitStreakKilled",
    "HitStreakDecay",
    "Deposit",
    "RequestSinglePickup",
    "SpawnPowerPopup",
};

constexpr float kCinematicLifetime = 5.0f;

NetworkEventFactory MakeFactory()
{
    NetworkEventFactory factory;
#define ZARN_NETWORK_EVENT_FAMILY(family) Register##family##Events(factory);
#include "networklib/network_event_families.inc"
#undef ZARN_NETWORK_EVENT_FAMILY
    return factory;
}

} // namespace

const char* NetworkEvent::GetTypeName(uint32_t type)
{
    return type < NetworkEventType_Count ? kTypeNames[type] : "MissingEventType";
}

float GetNetworkEventLifetime(uint32_t type)
{
    return type == NetworkEventType_PlayCinematic ? kCinematicLifetime : NetworkEvent::kDefaultLifetime;
}

void NetworkEventFactory::Register(uint32_t type, Maker maker)
{
    if (type < NetworkEventType_Count)
        mMakers[type] = maker;
}

std::unique_ptr<NetworkEvent> NetworkEventFactory::Construct(uint32_t type) const
{
    const Maker maker = Get(type);
    return maker != nullptr ? maker() : nullptr;
}

NetworkEventFactory& GetNetworkEventFactory()
{
    // Built on the first call and shared afterwards, so a maker replaced later stays replaced.
    static NetworkEventFactory sFactory = MakeFactory();
    return sFactory;
}

std::unique_ptr<NetworkEvent> ConstructEvent(uint32_t type)
{
    return GetNetworkEventFactory().Construct(type);
}
