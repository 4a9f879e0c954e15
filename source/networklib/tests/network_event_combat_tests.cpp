// Combat events from a script's call to the handlers: the checks on attacker and target, an attack's table as the
// peer's handler gets it, the entities each class requires there, and the counts held to their fields.

#include "networklib/network_event_combat.h"
#include "networklib/network_event_types.h"
#include "networklib/tests/net_event_sim_support.h"
#include "networklib/tests/net_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// A script's calls run on the creating machine, which the base fixture sets up, and mReceiver is
// the second machine that gets the blobs. Here() and There() give the handler calls of the one and
// the other as text, one call a line, so a test makes its calls and then compares both. Each look
// empties the text it read.
class CombatEventsTest : public eventtest::EventSimTest
{
protected:
    // The order matters: entities are spawned after the simulation has started and are mirrored
    // after the receiver has. A failed ASSERT here keeps the test body from running, so the tests
    // use the entities without asking for null.
    void SetUp() override
    {
        EventSimTest::SetUp();
        ASSERT_TRUE(Start());
        Events().SetReadyForRemoteData(true);
        mHero = Spawn("hero");
        mFoe = Spawn("foe");
        mArrow = Spawn("arrow");
        ASSERT_TRUE(mReceiver.Start());
        for (const cEntity* sent : {mHero, mFoe, mArrow})
            ASSERT_NE(mReceiver.Mirror(sent), nullptr);
        hero = Guid(mHero);
        foe = Guid(mFoe);
        arrow = Guid(mArrow);
    }

    NetworkEventManager& Events() { return *mSimulation->GetNetworkEventManager(); }
    static std::string Guid(const cEntity* entity) { return std::to_string(entity->GetGUID()); }
    std::string Here() { return Run("return Handled()"); }
    std::string There()
    {
        // Update comes first: it puts the events made since the last call into what the client's
        // recorder holds, and the receiver can apply only what is recorded there.
        Events().Update();
        mReceiver.ReceiveAndApply(mClient->recorder);
        return mReceiver.Run("return Handled()");
    }
    cEntity* mHero = nullptr;
    cEntity* mFoe = nullptr;
    cEntity* mArrow = nullptr;
    std::string hero;
    std::string foe;
    std::string arrow;
    eventtest::ReceivingMachine mReceiver;
};

TEST_F(CombatEventsTest, AnAttackLandsOnThePeerWithItsNumbers)
{
    // On both machines the attack handlers record a few keys of the attack table.
    const std::string fewKeys =
        "local keys = {id = true, _damage = true, _heal = true, _crit = true, _projectile = true, _hitstoplevel = true}"
        " for _, name in ipairs({'ApplyDamage', 'ApplyHeal', 'ApplyPowerChargedDamage', 'Kill'}) do"
        "   local record = _G['HandleNetEvent' .. name]"
        "   _G['HandleNetEvent' .. name] = function(a, t, attack, ...)"
        "     local kept = {} for k, v in pairs(attack) do if keys[k] then kept[k] = v end end"
        "     return record(a, t, kept, ...) end end";
    // The wrapper takes the place of the recording handler and passes on a filtered copy, with the
    // trailing arguments untouched. Each machine has its own script state, so it is installed on
    // both, before any call is made.
    Run(fewKeys);
    mReceiver.Run(fewKeys);
    // ApplyHeal takes a remote target only, so with a local foe the 'mend' call would end in a
    // warning and its line would be missing on both machines. The hero stays local, as the
    // attacker has to be.
    mFoe->GetNetworkComponent()->OnBecameRemote();
    const std::string calls =
        "TheNetEvent:ApplyDamage(" + hero + ", " + foe + ", {id = 'slash', _damage = 12.5, _crit = true,"
        " _projectile = Ents[" + arrow + "], _hitstoplevel = 40}, 'hurt') "
        "TheNetEvent:ApplyDamage(" + hero + ", " + foe + ", {id = 'poke', _damage = 0}) "
        "TheNetEvent:ApplyHeal(" + hero + ", " + foe + ", {id = 'mend', _heal = 3}) "
        "TheNetEvent:ApplyPowerChargedDamage(" + hero + ", " + foe + ", {id = 'charge'}) "
        "TheNetEvent:Kill(" + hero + ", " + foe + ", {id = 'end'}, 'unused') "
        "TheNetEvent:ApplyPower(" + hero + ", " + foe + ", 'burn', 5) "
        "TheNetEvent:ApplyPower(" + hero + ", " + foe + ", 'burn') "
        "TheNetEvent:ApplyPower(" + hero + ", " + foe + ", 'burn', 3000) "
        "TheNetEvent:SetupProjectile(" + arrow + ", " + hero + ", " + foe + ") "
        "TheNetEvent:SetupProjectile(" + arrow + ", " + hero + ") "
        "TheNetEvent:HitStreakUpdate(" + hero + ", 3, 70000) "
        "TheNetEvent:HitStreakKilled(" + hero + ", 4, 120.9) "
        "TheNetEvent:HitStreakDecay(" + hero + ", 1.5)";
    EXPECT_EQ(Run(calls), "");
    // A count too big for its field is cut to the largest the field holds, 2^11 - 1 = 2047 stacks
    // and 2^16 - 1 = 65535 damage, with one warning for each such value.
    EXPECT_EQ(Logged("ApplyPower: m_powerStacks 3000 does not fit in 11 bits; sent as 2047."), 1u);
    EXPECT_EQ(Logged("HitStreakUpdate: mDamageTotal 70000 does not fit in 16 bits; sent as 65535."), 1u);
    // _hitstoplevel 40 comes out as 31 and the streak's 120.9 as 120. A _damage of 0 is kept,
    // while a damage the script left out has no key at all, as in 'charge'. Kill's fourth argument
    // does not reach its handler, and a missing stack count reaches ApplyPower's as nil.
    const std::string expected =
        "ApplyDamage(" + hero + ", " + foe + ", {_crit=true,_damage=12.5,_hitstoplevel=31,_projectile=<arrow>,id=slash}, hurt)\n"
        "ApplyDamage(" + hero + ", " + foe + ", {_crit=false,_damage=0,_hitstoplevel=0,id=poke}, nil)\n"
        "ApplyHeal(" + hero + ", " + foe + ", {_crit=false,_heal=3,_hitstoplevel=0,id=mend})\n"
        "ApplyPowerChargedDamage(" + hero + ", " + foe + ", {_crit=false,_hitstoplevel=0,id=charge})\n"
        "Kill(" + hero + ", " + foe + ", {_crit=false,_hitstoplevel=0,id=end})\n"
        "ApplyPower(" + hero + ", " + foe + ", burn, 5)\n"
        "ApplyPower(" + hero + ", " + foe + ", burn, nil)\n"
        "ApplyPower(" + hero + ", " + foe + ", burn, 2047)\n"
        "SetupProjectile(" + arrow + ", " + hero + ", " + foe + ")\n"
        "SetupProjectile(" + arrow + ", " + hero + ")\n"
        "HitStreakUpdate(" + hero + ", 3, 65535)\n"
        "HitStreakKilled(" + hero + ", 4, 120)\n"
        "HitStreakDecay(" + hero + ", 1.5)";
    EXPECT_EQ(Here(), expected);
    EXPECT_EQ(There(), expected);
    EXPECT_EQ(There(), "") << "each is handled once";
}

TEST_F(CombatEventsTest, OnThePeerTheRecordsAttackerIsTheEventsEntity)
{
    Run("TheNetEvent:ApplyDamage(" + hero + ", " + foe + ", {id = 'slash'})");
    Events().Update();
    mReceiver.ReceiveAndApply(mClient->recorder);
    // One machine has sent, so there is one list, and its one entry is the attack. The pointer
    // taken from it is borrowed: the entry goes on owning the event.
    const auto& lists = mReceiver.events->GetRemoteLists();
    ASSERT_EQ(lists.size(), 1u);
    const NetworkEvent* received = nullptr;
    for (const auto& entry : lists.begin()->second->GetEntries())
        received = entry->mEvent.get();
    ASSERT_NE(received, nullptr);
    ASSERT_EQ(received->GetType(), uint32_t(NetworkEventType_ApplyDamage));
    const auto& damage = static_cast<const ApplyDamageEvent&>(*received);
    EXPECT_EQ(damage.mAttack.m_attacker, NetID(mHero));
    EXPECT_EQ(damage.GetEntityID(), NetID(mHero));
    EXPECT_EQ(damage.mAttack.m_target, NetID(mFoe));
    EXPECT_EQ(damage.mAttack.m_id, "slash");
}

TEST_F(CombatEventsTest, APeerRunsNothingWithoutTheEntitiesAClassRequires)
{
    // The peer has no foe: the attacks, the power and the invincibility push call nothing; the projectile is set up
    // without its target.
    cEntity* gone = mReceiver.simulation->GetEntityManager()->FindEntity(mFoe->GetGUID());
    ASSERT_NE(gone, nullptr);
    // Only the peer's copy goes. The foe stays on the creating machine, so the calls below pass
    // their checks there and the events are really sent.
    gone->Retire();
    Run("TheNetEvent:ApplyDamage(" + hero + ", " + foe + ", {id = 'slash'}) "
        "TheNetEvent:Kill(" + hero + ", " + foe + ", {id = 'end'}) "
        "TheNetEvent:ApplyPower(" + hero + ", " + foe + ", 'burn', 1) "
        "TheNetEvent:SetupProjectile(" + arrow + ", " + hero + ", " + foe + ") "
        "TheNetEvent:PushHitBoxInvincibleEventOnEntity(" + hero + ", " + foe + ")");
    Here();
    EXPECT_EQ(There(), "SetupProjectile(" + arrow + ", " + hero + ")");
    EXPECT_EQ(Logged("PushHitBoxInvincibleEventOnEntityEvent: Could not find GUID for entity netID=" +
                     std::to_string(NetID(mFoe).Value())),
              1u);
}

TEST_F(CombatEventsTest, AnEventIsAppliedOnlyWhenItsSenderControlsTheAttacker)
{
    // The receiver now takes machine 2 for the controller, which is not the sender. Without this
    // line the peer would apply the attack, as it does in the first test.
    mReceiver.controlled->controller = 2;
    Run("TheNetEvent:ApplyDamage(" + hero + ", " + foe + ", {id = 'slash'})");
    // No key filter is installed here, so the whole table shows: the id is the script's, the rest
    // are the record's defaults. There is no _damage key because the script gave none.
    EXPECT_EQ(Here(), "ApplyDamage(" + hero + ", " + foe + ", {_bypass_posthit_invincibility=true,_cannot_kill=false,"
                      "_chain={},_chain_count=0,_crit=false,_damage_mod=1,_do_hit_reaction=true,_focus=false,"
                      "_force_remote_hit_confirm=false,_forceknockdown=false,_hit_flags=7,"
                      "_hitstop_allow_multiple_on_attacker=false,_hitstop_disable_enemy_on_enemy=false,"
                      "_hitstop_disable_self_hitstop=false,_hitstoplevel=0,_hitstunframes=1,_ignore_armour=false,"
                      "_is_high=false,_is_remote_attack=false,_isknockdown=false,_knockdown_duration=0,"
                      "_knockdownbecomesprojectile=false,_knocked=false,_pushback=1,_show_damage_number=true,"
                      "_skip_power_damage_modifiers=false,_skip_power_defend_modifiers=false,"
                      "_skip_power_heal_modifiers=false,_sourceType=0,id=slash}, nil)")
        << "the creating machine applies the record as the script gave it";
    EXPECT_EQ(There(), "") << "a machine that does not control the attacker may not say it attacked";
}

TEST_F(CombatEventsTest, TheAttackMethodsCheckTheirEntitiesInOrder)
{
    cEntity* plain = Spawn("plain");
    const std::string none = Guid(plain);
    struct Case
    {
        std::string call;
        std::string warning;
    };
    mFoe->GetNetworkComponent()->OnBecameRemote();
    // The numbers 999, 998 and 997 differ so that no two rows wait for the same warning, which is
    // counted over the whole test. In the heal from foe to hero both sides are wrong, a remote
    // attacker and a local target, and the attacker's warning is the one looked for.
    const Case cases[] = {
        {"ApplyDamage(999, " + foe + ", {id = 'a'})", "ApplyDamage: Attacker Entity 999 not found!"},
        {"ApplyDamage(" + hero + ", 998, {id = 'a'})", "ApplyDamage: Target Entity 998 not found!"},
        {"Kill(" + none + ", " + foe + ", {id = 'a'})",
         "Kill: Called with Attacker Entity " + none + " without network component"},
        {"ApplyPowerChargedDamage(" + hero + ", " + none + ", {id = 'a'})",
         "ApplyPowerChargedDamage: Called with Target Entity " + none + " without network component"},
        {"ApplyHeal(" + foe + ", " + hero + ", {id = 'a'})", "ApplyHeal: Attacker Entity " + foe + " should be local!"},
        {"ApplyHeal(" + hero + ", " + arrow + ", {id = 'a'})",
         "ApplyHeal: Target Entity " + arrow + " should be remote!"},
        {"ApplyPower(" + foe + ", " + hero + ", 'burn')", "ApplyPower: Attacker Entity " + foe + " should be local!"},
        {"ApplyPower(997, " + hero + ", 'burn')", "ApplyPower: Attacker Entity 997 not found!"},
    };
    for (const Case& row : cases)
    {
        // A failed check is a warning and not a script error, so the call gives back an empty
        // text; the wrong arguments further down do raise errors.
        EXPECT_EQ(Run("TheNetEvent:" + row.call), "") << row.call;
        EXPECT_EQ(Logged(row.warning), 1u) << row.call;
    }
    EXPECT_EQ(Here(), "") << "nothing is made after a failed check";
    EXPECT_EQ(There(), "");

    struct Error
    {
        std::string call;
        std::string error;
    };
    // Argument numbers count from the first argument after the object, as in every bound class.
    const Error errors[] = {
        {"ApplyDamage(" + hero + ", " + foe + ", {id = 3})",
         "bad argument #2 to 'ApplyDamage' (attack key 'id' must be a string)"},
        {"ApplyHeal(" + hero + ", " + foe + ", {id = 'a', _chain_count = 1, _chain = {b = {}}})",
         "bad argument #2 to 'ApplyHeal' (attack '_chain' entry 'b' must have a numeric index)"},
        {"Kill(" + hero + ", " + foe + ", {id = 'a'}, {})", "bad argument #3 to 'Kill' (string expected, got table)"},
        {"ApplyPower(" + hero + ", " + foe + ")", "bad argument #2 to 'ApplyPower' (string expected, got no value)"},
        {"HitStreakDecay(" + hero + ")", "bad argument #1 to 'HitStreakDecay' (number expected, got no value)"},
    };
    // In ApplyDamage(hero, foe, attack) the attack is the third value but is reported as #2: the
    // hero counts as 0 and the foe as 1.
    for (const Error& row : errors)
    {
        const std::string result = Run("TheNetEvent:" + row.call);
        EXPECT_NE(result.find(row.error), std::string::npos) << row.call << ": " << result;
    }
    EXPECT_EQ(Here(), "");

    // A non-table attack is an attack of the record's defaults.
    Run("TheNetEvent:ApplyDamage(" + hero + ", " + foe + ", nil)");
    // The printed keys are sorted and '_' comes before the small letters, so id is the last key,
    // and the tail of the text shows it along with the missing fourth argument, nil.
    const std::string defaults = Here();
    EXPECT_NE(defaults.find(",id=default}, nil)"), std::string::npos) << defaults;
}

TEST_F(CombatEventsTest, OutsideANetworkGameAnAttackIsWarnedOfAndNothingIsHandled)
{
    // Without a game the network manager leads to no simulation, so no event manager takes the events.
    cNetworkManager idle;
    // The global is pointed at a local object, so it has to be set back before the test ends; the
    // checks in between are EXPECTs, which do not leave the function early.
    gNetworkManager = &idle;
    Run("TheNetEvent:ApplyDamage(" + hero + ", " + foe + ", {id = 'a'}) "
        "TheNetEvent:ApplyHeal(" + hero + ", " + foe + ", {id = 'a'}) "
        "TheNetEvent:ApplyPower(" + hero + ", " + foe + ", 'burn') "
        "TheNetEvent:Kill(" + hero + ", " + foe + ", {id = 'a'}) "
        "TheNetEvent:HitStreakDecay(" + hero + ", 1)");
    EXPECT_EQ(Logged("ApplyDamage: Not in a networked game!"), 1u);
    EXPECT_EQ(Logged("ApplyHeal: Not in a networked game!"), 1u);
    EXPECT_EQ(Logged("ApplyPower: Not in a networked game!"), 1u);
    // Kill is silent outside a game, where the three calls checked above warn.
    EXPECT_EQ(Logged("Kill: Not in a networked game!"), 0u);
    EXPECT_EQ(Here(), "");
    gNetworkManager = &mNetwork;
}

} // namespace
