/*
 * Turns combat actions into network events and network events into calls of Lua handlers. A static
 * Create builds an event around the entity it belongs to, fits its numbers to their wire fields
 * and queues it. For a received event the factory supplies an empty instance of the registered
 * type and OnLoad fills it. Handle then looks up the GUIDs of the EntityIDs and calls the script,
 * returning 0 without a call when a required entity cannot be found. OnSave and OnLoad of a class
 * must keep the same fields in the same order and widths, because the payload carries no field
 * names.
 */
#include "networklib/network_event_combat.h"

#include "networklib/network_event_fields.h"
#include "networklib/network_event_types.h"
#include "simlib/sim_log.h"
#include "simlib/simulation.h"
#include "simlib/simulation_game.h"
#include "util/logger.h"
#include "zarn_sys/bit_stream.h"

namespace
{

using NetworkEventPayload::WriteEntity;
using NetworkEventPayload::WriteString;

// Lets a caller cover a missing game and a missing simulation with one null test.
cSimulation* SimulationOf(cSimulationGame* game)
{
    return game != nullptr ? game->GetSimulation() : nullptr;
}

} // namespace

// By default a stop request built from a combat event matches nothing, so
// LocalEventBlobs::StopEvent passes over every stored event. A class that can be stopped has to
// override this.
bool CombatNetworkEvent::MatchesStopEvent(const NetworkEvent& candidate) const
{
    (void)candidate;
    return false;
}

// --- Attack-carrying events ----------------------------------------------------------------------------------

AttackNetworkEvent::AttackNetworkEvent(uint32_t type) : CombatNetworkEvent(type, kDefaultLifetime) {}

// The attacker becomes the event's own entity, which is why the record does not write it and
// OnLoad has to put it back.
AttackNetworkEvent::AttackNetworkEvent(uint32_t type, const NetworkEventAttack& attack)
    : CombatNetworkEvent(type, attack.m_attacker, true, kDefaultLifetime), mAttack(attack)
{
}

// Derived events that add fields call this first and append their own after the record.
void AttackNetworkEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    mAttack.Save(writer);
}

bool AttackNetworkEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    if (!mAttack.Load(reader, logger))
        return false;
    // The attacker is taken from the event's entity, so mEntityID must be set before the payload
    // is loaded.
    mAttack.m_attacker = mEntityID;
    return true;
}

// Calls the handler with the attacker's GUID, the target's GUID and the attack table. A null
// eventName adds no further argument, while a non-null one always adds a fourth, even when the
// string is empty.
uint32_t AttackNetworkEvent::HandleAttack(cSimulationGame* game, const char* handler, const std::string* eventName)
{
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, handler))
        return 0;
    const uint32_t target = call.FindGUID(mAttack.m_target);
    if (target == 0)
    {
        // Begin has succeeded and left one value on the Lua stack for the call. As no call
        // follows, it is popped here so that the stack ends as it started.
        lua_pop(call.GetLuaState(), 1);
        return 0;
    }
    call.PushGUID();
    call.PushInt(target);
    // The call counts the place of the record's table, which the record fills.
    call.PushNil();
    mAttack.PushToLua(call.GetLuaState(), *SimulationOf(game));
    // The stack top holds the nil and above it the new table. This moves the table into the nil's
    // place and pops the top, so one slot remains and the number of arguments counted by the call
    // still fits.
    lua_replace(call.GetLuaState(), -2);
    if (eventName != nullptr)
    {
        // The script sees an absent name as nil rather than as an empty string, which Lua would
        // treat as true.
        if (eventName->empty())
            call.PushNil();
        else
            call.PushString(*eventName);
    }
    return call.Call();
}

ApplyDamageEvent::ApplyDamageEvent() : AttackNetworkEvent(NetworkEventType_ApplyDamage) {}
// A null name becomes an empty string, since a std::string must not be built from a null pointer.
// HandleAttack later turns the empty string into nil.
ApplyDamageEvent::ApplyDamageEvent(const NetworkEventAttack& attack, const char* eventName)
    : AttackNetworkEvent(NetworkEventType_ApplyDamage, attack), m_eventName(eventName != nullptr ? eventName : "")
{
}

uint32_t ApplyDamageEvent::Create(const NetworkEventAttack& attack, const char* eventName)
{
    return QueueNetworkEvent(std::make_unique<ApplyDamageEvent>(attack, eventName));
}

uint32_t ApplyDamageEvent::Handle(cSimulationGame* game)
{
    return HandleAttack(game, "HandleNetEventApplyDamage", &m_eventName);
}

void ApplyDamageEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    AttackNetworkEvent::OnSave(writer);
    WriteString(writer, m_eventName);
}

bool ApplyDamageEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    // The name is read only if the whole attack was, because after a failed read the position in
    // the stream no longer marks the start of the name.
    return AttackNetworkEvent::OnLoad(reader, logger) &&
           NetworkEventPayload::Reader(reader, logger).String(m_eventName, "m_eventName");
}

ApplyHealEvent::ApplyHealEvent() : AttackNetworkEvent(NetworkEventType_ApplyHeal) {}
ApplyHealEvent::ApplyHealEvent(const NetworkEventAttack& attack) : AttackNetworkEvent(NetworkEventType_ApplyHeal, attack)
{
}

uint32_t ApplyHealEvent::Create(const NetworkEventAttack& attack)
{
    return QueueNetworkEvent(std::make_unique<ApplyHealEvent>(attack));
}

uint32_t ApplyHealEvent::Handle(cSimulationGame* game)
{
    // The null event name leaves the handler with three arguments: attacker, target and attack
    // table.
    return HandleAttack(game, "HandleNetEventApplyHeal", nullptr);
}

ApplyPowerChargedDamageEvent::ApplyPowerChargedDamageEvent()
    : AttackNetworkEvent(NetworkEventType_ApplyPowerChargedDamage)
{
}
ApplyPowerChargedDamageEvent::ApplyPowerChargedDamageEvent(const NetworkEventAttack& attack)
    : AttackNetworkEvent(NetworkEventType_ApplyPowerChargedDamage, attack)
{
}

uint32_t ApplyPowerChargedDamageEvent::Create(const NetworkEventAttack& attack)
{
    return QueueNetworkEvent(std::make_unique<ApplyPowerChargedDamageEvent>(attack));
}

uint32_t ApplyPowerChargedDamageEvent::Handle(cSimulationGame* game)
{
    // Differs from the heal and kill events only in the type and the handler name; the payload is
    // the bare attack record in all three.
    return HandleAttack(game, "HandleNetEventApplyPowerChargedDamage", nullptr);
}

KillEvent::KillEvent() : AttackNetworkEvent(NetworkEventType_Kill) {}
KillEvent::KillEvent(const NetworkEventAttack& attack) : AttackNetworkEvent(NetworkEventType_Kill, attack) {}

uint32_t KillEvent::Create(const NetworkEventAttack& attack)
{
    // The event copies the attack record, so the caller's may change or go away once this returns.
    return QueueNetworkEvent(std::make_unique<KillEvent>(attack));
}

uint32_t KillEvent::Handle(cSimulationGame* game)
{
    return HandleAttack(game, "HandleNetEventKill", nullptr);
}

// --- ApplyPower ----------------------------------------------------------------------------------------------

ApplyPowerEvent::ApplyPowerEvent() : CombatNetworkEvent(NetworkEventType_ApplyPower, kDefaultLifetime) {}
ApplyPowerEvent::ApplyPowerEvent(EntityID attacker)
    : CombatNetworkEvent(NetworkEventType_ApplyPower, attacker, true, kDefaultLifetime)
{
}

uint32_t ApplyPowerEvent::Create(EntityID attacker, EntityID target, const char* powerDefName, int64_t powerStacks)
{
    auto event = std::make_unique<ApplyPowerEvent>(attacker);
    event->m_targetID = target;
    event->m_powerDefName = powerDefName != nullptr ? powerDefName : "";
    // Limited before the event is queued, not while saving, so this machine applies the same stack
    // count that the peers will read.
    event->m_powerStacks = ClampEventField(powerStacks, kStacksBits, "ApplyPower", "m_powerStacks");
    return QueueNetworkEvent(std::move(event));
}

uint32_t ApplyPowerEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, "HandleNetEventApplyPower"))
        return 0;
    const uint32_t target = call.FindGUID(m_targetID);
    if (target == 0)
    {
        // Gives back the stack slot that Begin filled, as in HandleAttack. Any new early return
        // after a successful Begin needs the same pop.
        lua_pop(call.GetLuaState(), 1);
        return 0;
    }
    call.PushGUID();
    call.PushInt(target);
    call.PushString(m_powerDefName);
    // A count of 0 reaches the script as nil, so the handler cannot tell it from a count that was
    // left out; 3 arrives as 3.
    if (m_powerStacks == 0)
        call.PushNil();
    else
        call.PushInt(m_powerStacks);
    return call.Call();
}

void ApplyPowerEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    WriteEntity(writer, m_targetID);
    WriteString(writer, m_powerDefName);
    writer.WriteUInt32(m_powerStacks, kStacksBits);
}

bool ApplyPowerEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    NetworkEventPayload::Reader in(reader, logger);
    if (!in.Entity(m_targetID, "m_targetID") || !in.String(m_powerDefName, "m_powerDefName"))
        return false;
    // Fail is evaluated only when the read did not succeed, and its result then becomes the
    // function's result.
    return reader.ReadUInt32(m_powerStacks, kStacksBits) || in.Fail("m_powerStacks");
}

// --- SetupProjectile -----------------------------------------------------------------------------------------

SetupProjectileEvent::SetupProjectileEvent() : CombatNetworkEvent(NetworkEventType_SetupProjectile, kDefaultLifetime) {}
SetupProjectileEvent::SetupProjectileEvent(EntityID projectile)
    : CombatNetworkEvent(NetworkEventType_SetupProjectile, projectile, true, kDefaultLifetime)
{
}

// The projectile is the event's own entity, so only the owner and the target go into the payload.
uint32_t SetupProjectileEvent::Create(EntityID projectile, EntityID owner, EntityID target)
{
    auto event = std::make_unique<SetupProjectileEvent>(projectile);
    event->mOwnerID = owner;
    event->mTargetID = target;
    return QueueNetworkEvent(std::move(event));
}

uint32_t SetupProjectileEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, "HandleNetEventSetupProjectile"))
        return 0;
    const uint32_t owner = call.FindGUID(mOwnerID);
    // The owner is required: without its GUID the handler is not called at all.
    if (owner == 0)
    {
        lua_pop(call.GetLuaState(), 1);
        return 0;
    }
    call.PushGUID();
    call.PushInt(owner);
    // The target is optional. If it has no GUID the argument is left off, and a Lua handler that
    // declares the parameter sees nil.
    if (const uint32_t target = call.FindGUID(mTargetID); target != 0)
        call.PushInt(target);
    return call.Call();
}

void SetupProjectileEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    WriteEntity(writer, mOwnerID);
    WriteEntity(writer, mTargetID);
}

bool SetupProjectileEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    NetworkEventPayload::Reader in(reader, logger);
    return in.Entity(mOwnerID, "mOwnerID") && in.Entity(mTargetID, "mTargetID");
}

// --- PushHitBoxInvincibleEventOnEntity -----------------------------------------------------------------------

PushHitBoxInvincibleEventOnEntityEvent::PushHitBoxInvincibleEventOnEntityEvent()
    : CombatNetworkEvent(NetworkEventType_PushHitBoxInvincibleEventOnEntity, kDefaultLifetime)
{
}
PushHitBoxInvincibleEventOnEntityEvent::PushHitBoxInvincibleEventOnEntityEvent(EntityID entity)
    : CombatNetworkEvent(NetworkEventType_PushHitBoxInvincibleEventOnEntity, entity, true, kDefaultLifetime)
{
}

uint32_t PushHitBoxInvincibleEventOnEntityEvent::Create(EntityID entity, EntityID target)
{
    auto event = std::make_unique<PushHitBoxInvincibleEventOnEntityEvent>(entity);
    event->mTargetEntityID = target;
    return QueueNetworkEvent(std::move(event));
}

// Replaces the refusal of the base class, so a request of this type can stop a stored event that
// is still active. The target entity is not compared here.
bool PushHitBoxInvincibleEventOnEntityEvent::MatchesStopEvent(const NetworkEvent& candidate) const
{
    return MatchesStopHeader(candidate);
}

uint32_t PushHitBoxInvincibleEventOnEntityEvent::Handle(cSimulationGame* game)
{
    const cSimulation* simulation = SimulationOf(game);
    if (simulation == nullptr || simulation->GetNetworkEntityManager() == nullptr)
        return 0;
    // Both entities are looked up before either result is tested, so when both are missing each
    // gets its own warning.
    const uint32_t entity = NetworkEventFields::FindNetworkGUID(*simulation, mEntityID);
    const uint32_t target = NetworkEventFields::FindNetworkGUID(*simulation, mTargetEntityID);
    const char* warning = "<%d> PushHitBoxInvincibleEventOnEntityEvent: Could not find GUID for entity netID=%d";
    if (entity == 0)
        SimLog(LogLevel_Warning, LogChannel_Network, warning, NetworkEventFields::TickOf(simulation),
               int32_t(mEntityID.Value()));
    if (target == 0)
        SimLog(LogLevel_Warning, LogChannel_Network, warning, NetworkEventFields::TickOf(simulation),
               int32_t(mTargetEntityID.Value()));
    NetworkEventLuaCall call;
    // Begin stands last in the condition, so it runs only when both GUIDs are known. Nothing is on
    // the Lua stack when this returns 0, and no pop is needed, unlike in the other handlers.
    if (entity == 0 || target == 0 || !call.Begin(game, mEntityID, "HandleNetEventPushHitBoxInvincibleEventOnEntity"))
        return 0;
    call.PushGUID();
    call.PushInt(target);
    return call.Call();
}

void PushHitBoxInvincibleEventOnEntityEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    WriteEntity(writer, mTargetEntityID);
}

bool PushHitBoxInvincibleEventOnEntityEvent::OnLoad(zarn::BitStreamReader& reader,
                                                    const std::shared_ptr<NetLogger>& logger)
{
    return NetworkEventPayload::Reader(reader, logger).Entity(mTargetEntityID, "mTargetEntityID");
}

// --- Hit streaks ---------------------------------------------------------------------------------------------

HitStreakCountEvent::HitStreakCountEvent(uint32_t type, const char* handler)
    : CombatNetworkEvent(type, kDefaultLifetime), mHandler(handler)
{
}

// Both counts are limited to 16 bits before the cast, which alone would wrap: 70000 would become
// 4464. The type is passed on to name the event in the clamp's message.
HitStreakCountEvent::HitStreakCountEvent(uint32_t type, const char* handler, EntityID entity, int64_t hitStreak,
                                         int64_t damageTotal)
    : CombatNetworkEvent(type, entity, true, kDefaultLifetime),
      mHitStreak(uint16_t(ClampEventField(hitStreak, 16, GetTypeName(type), "mHitStreak"))),
      mDamageTotal(uint16_t(ClampEventField(damageTotal, 16, GetTypeName(type), "mDamageTotal"))), mHandler(handler)
{
}

uint32_t HitStreakCountEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, mHandler))
        return 0;
    // The handler receives the entity, the streak length and the damage total, in the order in
    // which the constructor takes them.
    call.PushGUID();
    call.PushInt(mHitStreak);
    call.PushInt(mDamageTotal);
    return call.Call();
}

void HitStreakCountEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    // The two counts take 16 bits each. Since they have the same width, swapping them on one side
    // only would load without an error and exchange their values.
    writer.WriteUInt16(mHitStreak);
    writer.WriteUInt16(mDamageTotal);
}

bool HitStreakCountEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    NetworkEventPayload::Reader in(reader, logger);
    return in.UInt16(mHitStreak, "mHitStreak") && in.UInt16(mDamageTotal, "mDamageTotal");
}

namespace
{
// Each name is used by both constructors of its class, so an event loaded from a peer calls the
// same handler as one made here.
constexpr char kHitStreakUpdateHandler[] = "HandleNetEventHitStreakUpdate";
constexpr char kHitStreakKilledHandler[] = "HandleNetEventHitStreakKilled";
} // namespace

HitStreakUpdateEvent::HitStreakUpdateEvent()
    : HitStreakCountEvent(NetworkEventType_HitStreakUpdate, kHitStreakUpdateHandler)
{
}
HitStreakUpdateEvent::HitStreakUpdateEvent(EntityID entity, int64_t hitStreak, int64_t damageTotal)
    : HitStreakCountEvent(NetworkEventType_HitStreakUpdate, kHitStreakUpdateHandler, entity, hitStreak, damageTotal)
{
}

uint32_t HitStreakUpdateEvent::Create(EntityID entity, int64_t hitStreak, int64_t damageTotal)
{
    return QueueNetworkEvent(std::make_unique<HitStreakUpdateEvent>(entity, hitStreak, damageTotal));
}

HitStreakKilledEvent::HitStreakKilledEvent()
    : HitStreakCountEvent(NetworkEventType_HitStreakKilled, kHitStreakKilledHandler)
{
}
HitStreakKilledEvent::HitStreakKilledEvent(EntityID entity, int64_t hitStreak, int64_t damageTotal)
    : HitStreakCountEvent(NetworkEventType_HitStreakKilled, kHitStreakKilledHandler, entity, hitStreak, damageTotal)
{
}

uint32_t HitStreakKilledEvent::Create(EntityID entity, int64_t hitStreak, int64_t damageTotal)
{
    return QueueNetworkEvent(std::make_unique<HitStreakKilledEvent>(entity, hitStreak, damageTotal));
}

HitStreakDecayEvent::HitStreakDecayEvent() : CombatNetworkEvent(NetworkEventType_HitStreakDecay, kDefaultLifetime) {}
HitStreakDecayEvent::HitStreakDecayEvent(EntityID entity)
    : CombatNetworkEvent(NetworkEventType_HitStreakDecay, entity, true, kDefaultLifetime)
{
}

uint32_t HitStreakDecayEvent::Create(EntityID entity, float decayTime)
{
    auto event = std::make_unique<HitStreakDecayEvent>(entity);
    // Kept at full precision on this machine; only the payload is rounded.
    event->mDecayTime = decayTime;
    return QueueNetworkEvent(std::move(event));
}

uint32_t HitStreakDecayEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, "HandleNetEventHitStreakDecay"))
        return 0;
    call.PushGUID();
    call.PushNumber(mDecayTime);
    return call.Call();
}

void HitStreakDecayEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    // A half float has 11 significant bits, so peers may get a slightly different time: 1.3
    // arrives as about 1.2998.
    writer.WriteHalfFloat(mDecayTime);
}

bool HitStreakDecayEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    // The reader helper is made only after a failed read, to report the field and supply the
    // result.
    return reader.ReadHalfFloat(mDecayTime) || NetworkEventPayload::Reader(reader, logger).Fail("mDecayTime");
}

// The type given here must be the one the class's default constructor passes to its base. A new
// combat event needs its own line, or the factory has no class for its type.
void RegisterCombatEvents(NetworkEventFactory& factory)
{
    factory.Register<ApplyDamageEvent>(NetworkEventType_ApplyDamage);
    factory.Register<ApplyHealEvent>(NetworkEventType_ApplyHeal);
    factory.Register<ApplyPowerEvent>(NetworkEventType_ApplyPower);
    factory.Register<ApplyPowerChargedDamageEvent>(NetworkEventType_ApplyPowerChargedDamage);
    factory.Register<SetupProjectileEvent>(NetworkEventType_SetupProjectile);
    factory.Register<PushHitBoxInvincibleEventOnEntityEvent>(NetworkEventType_PushHitBoxInvincibleEventOnEntity);
    factory.Register<KillEvent>(NetworkEventType_Kill);
    factory.Register<HitStreakUpdateEvent>(NetworkEventType_HitStreakUpdate);
    factory.Register<HitStreakKilledEvent>(NetworkEventType_HitStreakKilled);
    factory.Register<HitStreakDecayEvent>(NetworkEventType_HitStreakDecay);
}
