// TheNetEvent's combat methods: attacks (damage, heals, power-charged damage, kills) with their attack tables,
// powers, projectiles, hit-box invincibility and hit streaks. An attack names its attacker and target by GUID;
// both must exist here with Network components before anything is made.

#include "networklib/network_event_combat.h"
#include "networklib/network_event_lua_proxy.h"
#include "networklib/network_event_lua_proxy_rows.h"
#include "game/components/network_component.h"
#include "simlib/sim_log.h"
#include "simlib/simulation.h"
#include "util/logger.h"

#include <string>

namespace
{

using namespace NetworkEventRows;

enum class AttackKind
{
    Damage,
    Heal,
    PowerChargedDamage,
    Kill,
    Power,
};

const char* MethodName(AttackKind kind)
{
    switch (kind)
    {
    case AttackKind::Damage:
        return "ApplyDamage";
    case AttackKind::Heal:
        return "ApplyHeal";
    case AttackKind::PowerChargedDamage:
        return "ApplyPowerChargedDamage";
    case AttackKind::Kill:
        return "Kill";
    case AttackKind::Power:
        return "ApplyPower";
    }
    return "";
}

// The checks every attack method makes of its two entities, in order, each failure with its warning.
bool CheckParties(AttackKind kind, const EventEntity& attacker, const EventEntity& target)
{
    const char* method = MethodName(kind);
    if (attacker.entity == nullptr)
    {
        SimLog(LogLevel_Warning, LogChannel_Network, "%s: Attacker Entity %d not found!", method, int32_t(attacker.guid));
        return false;
    }
    if (target.entity == nullptr)
    {
        SimLog(LogLevel_Warning, LogChannel_Network, "%s: Target Entity %d not found!", method, int32_t(target.guid));
        return false;
    }
    if (attacker.network == nullptr)
    {
        SimLog(LogLevel_Warning, LogChannel_Network, "%s: Called with Attacker Entity %d without network component",
               method, int32_t(attacker.guid));
        return false;
    }
    if (target.network == nullptr)
    {
        SimLog(LogLevel_Warning, LogChannel_Network, "%s: Called with Target Entity %d without network component",
               method, int32_t(target.guid));
        return false;
    }
    // A heal and a power go from this machine's entity; a heal goes to another machine's.
    if ((kind == AttackKind::Heal || kind == AttackKind::Power) && !attacker.network->IsLocal())
    {
        SimLog(LogLevel_Warning, LogChannel_Network, "%s: Attacker Entity %d should be local!", method,
               int32_t(attacker.guid));
        return false;
    }
    if (kind == AttackKind::Heal && target.network->IsLocal())
    {
        SimLog(LogLevel_Warning, LogChannel_Network, "%s: Target Entity %d should be remote!", method,
               int32_t(target.guid));
        return false;
    }
    return true;
}

void WarnOutsideGame(AttackKind kind)
{
    if (kind != AttackKind::Kill && !InNetworkGame())
        SimLog(LogLevel_Warning, LogChannel_Network, "%s: Not in a networked game!", MethodName(kind));
}

// Builds the record from the attack table (argument 3) and makes the event. False, with the message on the stack
// top, when the table is refused: the caller raises it once this frame and the record are gone.
bool RunAttack(lua_State* L, const NetworkEventLuaProxy& self, AttackKind kind, uint32_t attackerGUID,
               uint32_t targetGUID, const char* eventName)
{
    NetworkEventAttack attack;
    std::string error;
    if (attack.FromLua(L, 3, error) == NetworkEventAttack::LuaRead::BadKey)
    {
        lua_pushlstring(L, error.data(), error.size());
        return false;
    }
    const cSimulation* simulation = self.GetSimulation();
    if (simulation != nullptr && simulation->GetEntityManager() != nullptr)
        attack.ResolveEntityIDs(*simulation->GetEntityManager());
    const EventEntity attacker = Find(self, attackerGUID);
    const EventEntity target = Find(self, targetGUID);
    if (!CheckParties(kind, attacker, target))
        return true;
    attack.m_attacker = attacker.network->GetEntityID();
    attack.m_target = target.network->GetEntityID();
    switch (kind)
    {
    case AttackKind::Damage:
        ApplyDamageEvent::Create(attack, eventName);
        break;
    case AttackKind::Heal:
        ApplyHealEvent::Create(attack);
        break;
    case AttackKind::PowerChargedDamage:
        ApplyPowerChargedDamageEvent::Create(attack);
        break;
    case AttackKind::Kill:
        KillEvent::Create(attack);
        break;
    case AttackKind::Power:
        break;
    }
    return true;
}

int AttackRow(lua_State* L, AttackKind kind)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    WarnOutsideGame(kind);
    const uint32_t attackerGUID = CheckGUID(L, 1);
    const uint32_t targetGUID = CheckGUID(L, 2);
    // An event name for damage; Kill takes a fourth argument it does not use, but it must be a string.
    const char* eventName = kind == AttackKind::Damage || kind == AttackKind::Kill ? luaL_optstring(L, 4, nullptr)
                                                                                  : nullptr;
    lua_settop(L, 4);
    if (!RunAttack(L, *self, kind, attackerGUID, targetGUID, eventName))
        return luaL_argerror(L, 3, lua_tostring(L, -1));
    return 0;
}

// ApplyDamage(attackerGuid, targetGuid, attack, eventName).
int ApplyDamage(lua_State* L)
{
    return AttackRow(L, AttackKind::Damage);
}

// ApplyHeal(attackerGuid, targetGuid, attack): from a local attacker to a remote target.
int ApplyHeal(lua_State* L)
{
    return AttackRow(L, AttackKind::Heal);
}

// ApplyPowerChargedDamage(attackerGuid, targetGuid, attack).
int ApplyPowerChargedDamage(lua_State* L)
{
    return AttackRow(L, AttackKind::PowerChargedDamage);
}

// Kill(attackerGuid, targetGuid, attack).
int Kill(lua_State* L)
{
    return AttackRow(L, AttackKind::Kill);
}

// ApplyPower(attackerGuid, targetGuid, powerName, stacks): from a local attacker.
int ApplyPower(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    WarnOutsideGame(AttackKind::Power);
    const uint32_t attackerGUID = CheckGUID(L, 1);
    const uint32_t targetGUID = CheckGUID(L, 2);
    const char* powerName = luaL_checkstring(L, 3);
    const int64_t stacks = OptTruncated(L, 4, 0);
    const EventEntity attacker = Find(*self, attackerGUID);
    const EventEntity target = Find(*self, targetGUID);
    if (CheckParties(AttackKind::Power, attacker, target))
        ApplyPowerEvent::Create(AnyEntityID(attacker), AnyEntityID(target), powerName, stacks);
    return 0;
}

// SetupProjectile(projectileGuid, ownerGuid, targetGuid).
int SetupProjectile(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t projectileGUID = CheckGUID(L, 1);
    const uint32_t ownerGUID = CheckGUID(L, 2);
    const uint32_t targetGUID = OptGUID(L, 3, 0);
    const EntityID projectile = UsableEntityID(Find(*self, projectileGUID));
    const EntityID owner = UsableEntityID(Find(*self, ownerGUID));
    if (projectile.IsValid() && owner.IsValid())
        SetupProjectileEvent::Create(projectile, owner, AnyEntityID(Find(*self, targetGUID)));
    return 0;
}

// PushHitBoxInvincibleEventOnEntity(guid, targetGuid).
int PushHitBoxInvincibleEventOnEntity(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    const uint32_t targetGUID = CheckGUID(L, 2);
    const EntityID entity = AnyEntityID(Find(*self, guid));
    const EntityID target = UsableEntityID(Find(*self, targetGUID));
    if (entity.IsValid() && target.IsValid())
        PushHitBoxInvincibleEventOnEntityEvent::Create(entity, target);
    return 0;
}

template <uint32_t (*Create)(EntityID, int64_t, int64_t)> int HitStreakCountRow(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    const int64_t hitStreak = CheckTruncated(L, 2);
    const int64_t damageTotal = CheckTruncated(L, 3);
    const EntityID entity = UsableEntityID(Find(*self, guid));
    if (entity.IsValid())
        Create(entity, hitStreak, damageTotal);
    return 0;
}

// HitStreakDecay(guid, decayTime).
int HitStreakDecay(lua_State* L)
{
    const NetworkEventLuaProxy* self = NetworkEventProxySelf(L);
    const uint32_t guid = CheckGUID(L, 1);
    const float decayTime = float(luaL_checknumber(L, 2));
    const EntityID entity = UsableEntityID(Find(*self, guid));
    if (entity.IsValid())
        HitStreakDecayEvent::Create(entity, decayTime);
    return 0;
}

} // namespace

extern const luaL_Reg kNetworkEventCombatRows[] = {
    {"ApplyDamage", ApplyDamage},
    {"ApplyHeal", ApplyHeal},
    {"ApplyPowerChargedDamage", ApplyPowerChargedDamage},
    {"ApplyPower", ApplyPower},
    {"Kill", Kill},
    {"SetupProjectile", SetupProjectile},
    {"PushHitBoxInvincibleEventOnEntity", PushHitBoxInvincibleEventOnEntity},
    // HitStreakUpdate(guid, hitStreak, damageTotal) and HitStreakKilled(guid, hitStreak, damageTotal).
    {"HitStreakUpdate", HitStreakCountRow<&HitStreakUpdateEvent::Create>},
    {"HitStreakKilled", HitStreakCountRow<&HitStreakKilledEvent::Create>},
    {"HitStreakDecay", HitStreakDecay},
    {nullptr, nullptr},
};
