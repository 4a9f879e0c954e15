// Effect, particle and animation events from a script's call to the handlers: what the creating machine's
// handler gets, what a second machine's handler gets from the blobs, the bytes on the wire, the values held to
// their fields, and the entities each class requires.

#include "networklib/network_event_effects.h"
#include "networklib/network_event_types.h"
#include "networklib/tests/net_event_sim_support.h"
#include "networklib/tests/net_test_support.h"
#include "util/angles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

// The creating machine and a receiver, with two entities, a hero and a foe, known to both. A test
// makes script calls on the creating machine, reads its handler calls with Here(), and with
// There() carries the blobs over and reads the peer's. Because each look empties what it read, a
// second There() that gives an empty text proves that nothing was applied again.
class EffectEventsTest : public eventtest::EventSimTest
{
protected:
    void SetUp() override
    {
        EventSimTest::SetUp();
        ASSERT_TRUE(Start());
        Events().SetReadyForRemoteData(true);
        mHero = Spawn("hero");
        mFoe = Spawn("foe");
        ASSERT_TRUE(mReceiver.Start());
        ASSERT_NE(mReceiver.Mirror(mHero), nullptr);
        ASSERT_NE(mReceiver.Mirror(mFoe), nullptr);
    }
    NetworkEventManager& Events() { return *mSimulation->GetNetworkEventManager(); }
    std::string Guid(const cEntity* entity) const { return std::to_string(entity->GetGUID()); }
    // The creating machine's handler calls since the last look.
    std::string Here() { return Run("return Handled()"); }
    // The blobs of this tick carried to the second machine and applied there; its handler calls.
    std::string There()
    {
        Events().Update();
        mReceiver.ReceiveAndApply(mClient->recorder);
        return mReceiver.Run("return Handled()");
    }

    cEntity* mHero = nullptr;
    cEntity* mFoe = nullptr;
    eventtest::ReceivingMachine mReceiver;
};

TEST_F(EffectEventsTest, ScriptsCallsReachTheHandlersHereAndOnThePeer)
{
    const std::string hero = Guid(mHero);
    const std::string foe = Guid(mFoe);
    struct Case
    {
        std::string call;
        std::string here;
        std::string there;
    };
    // Values are held before the handler here sees them: a rotation of 190 becomes 190 - 360 =
    // -170, 400 becomes 360, the scorch mark's last number 2 becomes 1.25 and a relative offset of
    // 25 becomes 10. An absolute offset keeps its 25 and prints its zeros too, while relative
    // offsets of zero leave no key. The particles' offy of 0.04 is dropped as well.
    const Case cases[] = {
        {"TheNetEvent:FXAttach(" + hero + ", 'slash', true, 3, false)", "FXAttach(" + hero + ", slash, true, 3, false)",
         ""},
        {"TheNetEvent:FXDetach(" + hero + ", false, 2, true)", "FXDetach(" + hero + ", false, 2, true)", ""},
        {"TheNetEvent:FXDeath(" + hero + ", true, " + foe + ", 'poof', {1, 0, -2})",
         "FXDeath(" + hero + ", true, " + foe + ", poof, {x=1,z=-2})", ""},
        {"TheNetEvent:FXDeath(" + hero + ", false, 0, nil, {0, 3, 0})", "FXDeath(" + hero + ", false, 0, {y=3})", ""},
        {"TheNetEvent:FXDeath(" + hero + ")", "FXDeath(" + hero + ", false, 0)", ""},
        {"TheNetEvent:FXHit('spark', " + hero + ", " + foe + ", 1.5, -2, 190, 4, true)",
         "FXHit(spark, " + hero + ", " + foe + ", 1.5, -2, -170, 4, true)", ""},
        {"TheNetEvent:FXScorchMark(" + hero + ", true, 1.5, 0.5, 400, 2)",
         "FXScorchMark(" + hero + ", true, 1.5, 0.5, 360, 1.25)", ""},
        {"TheNetEvent:ParticlesStart(" + hero + ", {particlefxname = 'smoke', name = 'trail', offx = 25, offy = 0.04,"
         " angle = 30, duration = 2, render_in_front = true})",
         "ParticlesStart(" + hero + ", {angle=30,duration=2,name=trail,offx=10,particlefxname=smoke,render_in_front=true})",
         ""},
        {"TheNetEvent:ParticlesStop(" + hero + ")", "ParticlesStop(" + hero + ")", ""},
        {"TheNetEvent:ParticlesStop(" + hero + ", 'trail')", "ParticlesStop(" + hero + ", trail)", ""},
        {"TheNetEvent:ParticlesOneShotAtPosition(" + hero + ", {1, 2, 3}, 'burst', 0.5, {size = 2})",
         "ParticlesOneShotAtPosition(" + hero + ", {1=1,2=2,3=3}, burst, 0.5, {size=2})", ""},
        {"TheNetEvent:FXSpawn(" + hero + ", {fxname = 'glow', offx = 25, offz = -30, rotation = 0.000005,"
         " orientation = 2, scalex = 7})",
         "EffectStart(" + hero + ", {fxname=glow,offx=10,offz=-10,orientation=2,rotation=5e-06,scalex=5})", ""},
        {"TheNetEvent:FXSpawn(" + hero + ", {fxname = 'glow', offset_is_absolute = true, offx = 25, rotation = 370,"
         " scale_applies_to_transform = true, scaley = 2})",
         "EffectStart(" + hero + ", {fxname=glow,offset_is_absolute=true,offx=25,offy=0,offz=0,rotation=10,"
         "scale_applies_to_transform=true,scaley=2})",
         ""},
        {"TheNetEvent:PlayGroundImpact(" + hero + ", {impact_type = 5, impact_size = 0, offx = 3, scalez = 2})",
         "PlayGroundImpact(" + hero + ", {impact_size=1,impact_type=3,offx=3,scalez=2})", ""},
        {"TheNetEvent:SGRunStopAutogen(" + hero + ")", "", ""},
    };
    for (const Case& row : cases)
    {
        // Each row is looked at alone, so a wrong line points to its call, while the peer is
        // looked at once after the loop: its text also proves that the events keep the order they
        // were made in.
        EXPECT_EQ(Run(row.call), "") << row.call;
        EXPECT_EQ(Here(), row.here) << row.call;
    }
    // The peer's handlers see what the creating machine's did, as the fields carried it.
    const std::string there = There();
    // The coded numbers differ from the ones above: in a death 1 arrives as 0.99878 and 3 as
    // 2.9412, and a scale of 2 arrives as 1.9882 in an effect but 1.9971 in a ground impact, since
    // those two fields are not coded alike. Values such as -2 or 10 may come through unchanged, so
    // a new row needs its own peer numbers.
    EXPECT_EQ(there,
              "FXAttach(" + hero + ", slash, true, 3, false)\n"
              "FXDetach(" + hero + ", false, 2, true)\n"
              "FXDeath(" + hero + ", true, " + foe + ", poof, {x=0.99878,z=-2})\n"
              "FXDeath(" + hero + ", false, 0, {y=2.9412})\n"
              "FXDeath(" + hero + ", false, 0, {})\n"
              "FXHit(spark, " + hero + ", " + foe + ", 1.4969, -2, -170, 4, true)\n"
              "FXScorchMark(" + hero + ", true, 1.5, 0.49998, 360, 1.25)\n"
              "ParticlesStart(" + hero + ", {angle=30,duration=2,name=trail,offx=10,particlefxname=smoke,"
              "render_in_front=true})\n"
              "ParticlesStop(" + hero + ")\n"
              "ParticlesStop(" + hero + ", trail)\n"
              "ParticlesOneShotAtPosition(" + hero + ", {1=1,2=2,3=3}, burst, 0.5, {size=2})\n"
              "EffectStart(" + hero + ", {fxname=glow,offx=10,offz=-10,orientation=2,scalex=5})\n"
              "EffectStart(" + hero + ", {fxname=glow,offset_is_absolute=true,offx=25,offy=0,offz=0,rotation=10,"
              "scale_applies_to_transform=true,scaley=1.9882})\n"
              "PlayGroundImpact(" + hero + ", {impact_size=1,impact_type=3,offx=2.9963,scalez=1.9971})\n"
              "SGRunStopAutogen(" + hero + ")")
        << "quantised on the way; a rotation of 0.000005 travels as none; a zero death offset arrives just off zero "
           "and gives an empty table; SGRunStopAutogen runs only for a remote copy";
    EXPECT_EQ(There(), "") << "a blob carried again applies nothing twice";
}

TEST_F(EffectEventsTest, SlotsOffsetsAndImpactTypesAreHeldToWhatTheirFieldsCarry)
{
    const std::string hero = Guid(mHero);
    struct Case
    {
        std::string call;
        std::string handled;
    };
    // Slots are held to 1 to 7, so 0 gives 1 and both 9 and 12 give 7. A missing impact_type is 1
    // and a 5 becomes 3; a scalex of -4 becomes -1 and an offz of 11 becomes 10.
    const Case cases[] = {
        {"FXAttach(" + hero + ", 'a', false, 0, false)", "FXAttach(" + hero + ", a, false, 1, false)"},
        {"FXAttach(" + hero + ", 'a', false, 9, false)", "FXAttach(" + hero + ", a, false, 7, false)"},
        {"FXDetach(" + hero + ", false, 12, false)", "FXDetach(" + hero + ", false, 7, false)"},
        {"FXSpawn(" + hero + ", {fxname = 'e', offy = 25})", "EffectStart(" + hero + ", {fxname=e,offy=10})"},
        {"FXSpawn(" + hero + ", {fxname = 'e', offy = 25, offset_is_absolute = true})",
         "EffectStart(" + hero + ", {fxname=e,offset_is_absolute=true,offx=0,offy=25,offz=0})"},
        {"PlayGroundImpact(" + hero + ", {impact_type = 5})",
         "PlayGroundImpact(" + hero + ", {impact_size=1,impact_type=3})"},
        {"PlayGroundImpact(" + hero + ", {scalex = -4, offz = 11})",
         "PlayGroundImpact(" + hero + ", {impact_size=1,impact_type=1,offz=10,scalex=-1})"},
    };
    std::string expected;
    for (const Case& row : cases)
    {
        Run("TheNetEvent:" + row.call);
        EXPECT_EQ(Here(), row.handled) << row.call;
        // The newline goes between rows only, the way Handled() joins its calls, so the whole text
        // can be compared with the peer's at the end. The rows end in values that survive the
        // coding exactly; one that did not would need a second expected text.
        expected += (expected.empty() ? "" : "\n") + row.handled;
    }
    // The peer's handlers see the same (the 25 of the absolute offset is a half float and arrives whole).
    EXPECT_EQ(There(), expected);
}

TEST_F(EffectEventsTest, AHandlersIntegerResultIsReturnedToTheCreatingScript)
{
    const std::string hero = Guid(mHero);
    const std::string foe = Guid(mFoe);
    // The recording handlers of this machine return this global, and the creating script then gets
    // it back from the method it called.
    Run("handlerResult = 42");
    struct Case
    {
        std::string call;
        std::string result;
    };
    // The first six methods hand the handler's number back. FXDetach and FXScorchMark give nothing
    // although their handlers run, and the last two rows give nothing because the entity 999 does
    // not exist and the options are no table.
    const Case cases[] = {
        {"FXAttach(" + hero + ", 'a', false, 1, false)", "42"},
        {"FXHit('spark', " + hero + ", " + foe + ")", "42"},
        {"ParticlesStart(" + hero + ", {particlefxname = 'p'})", "42"},
        {"ParticlesOneShotAtPosition(" + hero + ", {0, 0, 0}, 'p', 1)", "42"},
        {"FXSpawn(" + hero + ", {fxname = 'e'})", "42"},
        {"PlayGroundImpact(" + hero + ", {})", "42"},
        {"FXDetach(" + hero + ", false, 1, false)", ""},
        {"FXScorchMark(" + hero + ")", ""},
        {"FXAttach(999, 'a', false, 1, false)", ""},
        {"FXSpawn(" + hero + ", 'not options')", ""},
    };
    for (const Case& row : cases)
        EXPECT_EQ(Run("return TheNetEvent:" + row.call), row.result) << row.call;
    Run("handlerResult = 0");
    EXPECT_EQ(Run("return TheNetEvent:ParticlesOneShotAtPosition(" + hero + ", {0, 0, 0}, 'p', 1)"), "")
        << "a result of 0 gives nothing";
}

TEST_F(EffectEventsTest, AHitNeedsOneOfItsEntitiesHereAndBothOnThePeer)
{
    const std::string hero = Guid(mHero);
    const std::string foe = Guid(mFoe);
    // The peer knows the attacker only: nothing runs there, and it says which ids it looked for.
    cEntity* gone = mReceiver.simulation->GetEntityManager()->FindEntity(mFoe->GetGUID());
    ASSERT_NE(gone, nullptr);
    gone->Retire();
    Run("TheNetEvent:FXHit('spark', " + hero + ", " + foe + ")");
    EXPECT_EQ(Here(), "FXHit(spark, " + hero + ", " + foe + ", 0, 0, 0, 0, false)");
    EXPECT_EQ(There(), "");
    EXPECT_EQ(Logged("FXHit: Could not find GUID for either attacker netID=" +
                     std::to_string(NetID(mHero).Value()) + " or target netID=" + std::to_string(NetID(mFoe).Value())),
              1u);

    // The foe belongs to another machine: the hit is made here with the target as its source.
    cEntity* plain = Spawn("plain");
    // From here the states build on each other: first only the attacker is remote, then the target
    // is too. The returned "0" shows that the first hit was made, where the refused ones return an
    // empty text.
    mFoe->GetNetworkComponent()->OnBecameRemote();
    EXPECT_EQ(Run("return TheNetEvent:FXHit('spark', " + foe + ", " + hero + ")"), "0");
    EXPECT_EQ(Here(), "FXHit(spark, " + foe + ", " + hero + ", 0, 0, 0, 0, false)");
    mHero->GetNetworkComponent()->OnBecameRemote();
    EXPECT_EQ(Run("return TheNetEvent:FXHit('spark', " + foe + ", " + hero + ")"), "");
    EXPECT_EQ(Logged("FXHit: Neither attacker GUID " + foe + " or target GUID " + hero + " are local entities."), 1u);
    // The hero is still remote in this call, yet the warning is about the attacker's missing
    // network component: that check comes before the one for a local entity.
    EXPECT_EQ(Run("return TheNetEvent:FXHit('spark', " + Guid(plain) + ", " + hero + ")"), "");
    EXPECT_EQ(Logged("FXHit: Called on non-networked attacker GUID " + Guid(plain)), 1u);
    EXPECT_EQ(Run("return TheNetEvent:FXHit('spark', 999, " + hero + ")"), "") << "a missing attacker makes nothing";
    EXPECT_EQ(Here(), "");
}

TEST_F(EffectEventsTest, TheHitShudderStopsOnceHereAndOnceOnThePeer)
{
    const std::string hero = Guid(mHero);
    Run("TheNetEvent:HitShudderStart(" + hero + ", 300, 4)");
    // The handler gets the amount already held to its 8 bits, 300 as 2^8 - 1 = 255, and the peer
    // gets the same. The warning names the event, HitShudder, while the one about a non-local
    // entity at the end names the script's method, HitShudderStart.
    EXPECT_EQ(Here(), "HitShudderStart(" + hero + ", 255, 4)");
    EXPECT_EQ(Logged("HitShudder: mShudderAmount 300 does not fit in 8 bits; sent as 255."), 1u);
    EXPECT_EQ(There(), "HitShudderStart(" + hero + ", 255, 4)");
    EXPECT_EQ(There(), "") << "a running shudder is started once";

    Run("TheNetEvent:HitShudderStop(" + hero + ")");
    EXPECT_EQ(Here(), "HitShudderStop(" + hero + ")");
    EXPECT_EQ(There(), "HitShudderStop(" + hero + ")");
    EXPECT_EQ(There(), "");
    Run("TheNetEvent:HitShudderStop(" + hero + ")");
    EXPECT_EQ(Here(), "") << "no shudder runs any more";
    EXPECT_EQ(There(), "");

    // A second shudder while the first still waits out its lifetime in the blob is the one a stop finds; one
    // started and stopped before the peer saw it is stopped there without being started.
    Run("TheNetEvent:HitShudderStart(" + hero + ", 1, 2) TheNetEvent:HitShudderStop(" + hero + ")");
    // The creating machine runs both calls at once, but the peer first looks after the stop, so
    // its text has one line where this one has two.
    EXPECT_EQ(Here(), "HitShudderStart(" + hero + ", 1, 2)\nHitShudderStop(" + hero + ")");
    EXPECT_EQ(There(), "HitShudderStop(" + hero + ")");
    EXPECT_EQ(There(), "");

    // Only the machine that controls the entity shudders it.
    mHero->GetNetworkComponent()->OnBecameRemote();
    Run("TheNetEvent:HitShudderStart(" + hero + ", 1, 2)");
    EXPECT_EQ(Here(), "");
    EXPECT_EQ(Logged("HitShudderStart: Called on non-local entity " + hero), 1u);
}

TEST_F(EffectEventsTest, TheAutogenStopRunsOnlyForARemoteCopy)
{
    const std::string hero = Guid(mHero);
    cEntity* copy = mReceiver.simulation->GetEntityManager()->FindEntity(mHero->GetGUID());
    ASSERT_NE(copy, nullptr);
    // The peer's copy is remote as replication made it; taken over, it is local there.
    copy->GetNetworkComponent()->OnBecameLocal(false);
    Run("TheNetEvent:SGRunStopAutogen(" + hero + ")");
    EXPECT_EQ(Here(), "") << "the creating machine runs the entity's state graph itself";
    EXPECT_EQ(There(), "") << "a local copy runs its own";
    // The copy is remote again, but the event it skipped while local is used up and does not run
    // late: the one line the peer gives comes from the new call.
    copy->GetNetworkComponent()->OnBecameRemote();
    Run("TheNetEvent:SGRunStopAutogen(" + hero + ")");
    EXPECT_EQ(There(), "SGRunStopAutogen(" + hero + ")");
}

TEST_F(EffectEventsTest, ChecksOnTheEntityComeBeforeAnyEvent)
{
    cEntity* plain = Spawn("plain");
    const std::string methods[] = {"FXSpawn", "ParticlesStart", "ParticlesStop", "SGRunStopAutogen", "FXDeath",
                                   "PlayGroundImpact"};
    for (const std::string& method : methods)
    {
        // These three take an options table. It carries both name keys, fxname and particlefxname,
        // so that one table suits all three and a missing key cannot be what fails the call.
        const bool options = method == "FXSpawn" || method == "ParticlesStart" || method == "PlayGroundImpact";
        Run("TheNetEvent:" + method + "(" + Guid(plain) + (options ? ", {fxname = 'e', particlefxname = 'p'})" : ")"));
        EXPECT_EQ(Logged(method + ": Called on entity " + Guid(plain) + " without network component"), 1u) << method;
    }
    Run("TheNetEvent:FXAttach(" + Guid(plain) + ", 'a', true, 1, true)");
    EXPECT_EQ(Logged("FXAttach: Called on entity " + Guid(plain) + " without network component"), 1u);
    // A location that is no table gives a warning, while a table with a wrong element, as in the
    // last error row below, raises a script error.
    Run("TheNetEvent:ParticlesOneShotAtPosition(" + Guid(mHero) + ", 'here', 'p', 1)");
    EXPECT_EQ(Logged("Invalid location passed into ParticlesOneShotAtPosition"), 1u);
    EXPECT_EQ(Here(), "");

    struct Case
    {
        std::string call;
        std::string error;
    };
    const Case errors[] = {
        // Argument numbers count from the first argument after the object, as in every bound class.
        {"FXSpawn(" + Guid(mHero) + ", {})", "bad argument #1 to 'FXSpawn' (key 'fxname': string expected)"},
        {"FXSpawn(" + Guid(mHero) + ", {fxname = 'e', orientation = 'up'})",
         "bad argument #1 to 'FXSpawn' (key 'orientation': number expected)"},
        {"ParticlesStart(" + Guid(mHero) + ", {particlefxname = 'p', name = 4})",
         "bad argument #1 to 'ParticlesStart' (key 'name': string expected)"},
        {"FXAttach(" + Guid(mHero) + ", 'a', 1, 1, true)", "bad argument #2 to 'FXAttach' (boolean expected, got number)"},
        {"FXAttach('hero', 'a', true, 1, true)", "calling 'FXAttach' on bad self (number expected, got string)"},
        {"ParticlesOneShotAtPosition(" + Guid(mHero) + ", {1, 'b', 3}, 'p', 1)",
         "bad argument #1 to 'ParticlesOneShotAtPosition' (element 2: number expected)"},
    };
    // The entity is the value Lua calls self in these messages, so a wrong one gives 'on bad self'
    // and the value after it is #1. In FXAttach(hero, 'a', 1, 1, true) the first 1 stands third
    // and is reported as #2.
    for (const Case& row : errors)
    {
        const std::string result = Run("TheNetEvent:" + row.call);
        EXPECT_NE(result.find(row.error), std::string::npos) << row.call << ": " << result;
    }
    EXPECT_EQ(Here(), "") << "an argument error makes nothing";

    // Outside a network game nothing is made or handled.
    mNetwork.EndGame();
    // Ending the game comes last because the calls above need a running one. With the game on,
    // this same call gives a handler line and the handler's result.
    EXPECT_EQ(Run("return TheNetEvent:FXAttach(" + Guid(mHero) + ", 'a', false, 1, false)"), "");
    EXPECT_EQ(Here(), "");
}

// Events made as the creation operations make them, stamped as a manager stamps them.
std::vector<uint8_t> StampedBytes(NetworkEvent& event)
{
    // The stamp is sequence 1 and start 0. It is part of the bytes, so it must be set before
    // GetData gives them, and fixed numbers keep the expected bytes the same on each run.
    event.Initialize(1, 0);
    return event.GetData();
}

TEST(EffectEventBytes, ASwipeAttachAHitAndAnEffectOnTheWire)
{
    SwipeFXAttachEvent attach(EntityID::FromValue(5));
    attach.mName = "slash";
    attach.mIsBackground = true;
    attach.mSlot = 3;
    // Type 7, one-shot, sequence 1, entity 5, start 0; then a text string "slash", background, slot 3, no stop.
    EXPECT_EQ(nettest::Hex(StampedBytes(attach)), "1E 00 02 00 00 0A 00 81 5C DB 18 5C DA 2C");

    SpawnFXHitEvent hit(EntityID::FromValue(5));
    hit.mPrefab = "";
    hit.mOtherID = EntityID::FromValue(6);
    hit.mUseAttackerAsSource = true;
    hit.mRotation = -170.0f;
    hit.mHitstopLevel = 2;
    // An empty prefab, the other entity 6, the offset (0, 0) as code 2047 each, rotation 10 (-170 + 180), hit-stop 2.
    EXPECT_EQ(nettest::Hex(StampedBytes(hit)), "2A 00 02 00 00 0A 00 00 00 01 AF FE FF E0 A0 20");

    SpawnEffectEvent effect(EntityID::FromValue(5));
    effect.mOptions.name = "e";
    // The name, no symbol, a relative (0, 0, 0) offset, the rotation's default bit, the scale (1, 1, 1) and the
    // orientation's default bit.
    EXPECT_EQ(nettest::Hex(StampedBytes(effect)), "42 00 02 00 00 0A 00 80 59 41 FF DF DF FC 4A AA AA AA A2");
}

TEST(EffectEventBytes, ReceivedRotationsAreWholeDegreesAndPeerValuesOutsideTheirFieldsFail)
{
    struct Case
    {
        float rotation;
        float arrives;
    };
    // Degrees are folded into -180 to 180 and then rounded: 180.4 - 360 = -179.6 arrives as -180,
    // and -720.25 + 720 = -0.25 as 0. Both ends, -180 and 180, stay as they are. NaN and infinity
    // arrive as 0 and do not fail the event.
    const Case cases[] = {{190.0f, -170.0f}, {180.4f, -180.0f}, {-180.0f, -180.0f}, {180.0f, 180.0f},
                          {44.5f, 45.0f},    {-720.25f, 0.0f},  {NAN, 0.0f},        {INFINITY, 0.0f}};
    auto logger = std::make_shared<nettest::RecordingNetLogger>();
    for (const Case& row : cases)
    {
        SpawnFXHitEvent sent(EntityID::FromValue(5));
        sent.mRotation = NormalizeAngleDegrees(row.rotation);
        const std::vector<uint8_t> bytes = StampedBytes(sent);
        std::unique_ptr<NetworkEvent> received;
        nettest::Read(bytes, [&](zarn::BitStreamReader& reader) {
            received = NetworkEvent::Read(reader, logger);
            return true;
        });
        ASSERT_NE(received, nullptr) << row.rotation;
        EXPECT_EQ(static_cast<SpawnFXHitEvent&>(*received).mRotation, row.arrives) << row.rotation;
    }

    // A peer's own writer may put anything in its fields.
    struct Refused
    {
        const char* what;
        std::function<void(zarn::BitStreamWriter&)> payload;
        uint32_t type;
        const char* field;
    };
    // Each payload has valid filler up to one bad value, so the reader gets that far and the named
    // field is the one that fails. For the rotation, 9 bits can carry 0 to 511 but -180 to 180
    // needs 0 to 360, so 361, which would be 181 degrees, fits the bits and is still refused.
    const Refused refused[] = {
        {"a rotation of 361 degrees above -180",
         [](zarn::BitStreamWriter& w)
         {
             w.WriteBool(false);
             w.WriteUInt32(0, 2);
             w.WriteBits(0, 24);
             w.WriteBool(false);
             w.WriteBits(0, 24);
             w.WriteUInt32(361, 9);
         },
         NetworkEventType_SpawnFXHit, "rotval"},
        {"a NaN particle angle",
         [](zarn::BitStreamWriter& w)
         {
             // The three turns of this loop and the 32 zero bits fill the fields before the angle;
             // with other widths the NaN would land in a different field and the error would carry
             // another name.
             for (int i = 0; i < 3; ++i)
             {
                 w.WriteBool(false);
                 w.WriteUInt32(0, 2);
             }
             w.WriteBits(0, 32);
             w.WriteFloat(NAN);
         },
         NetworkEventType_StartParticles, "mAngle"},
        {"an infinite particle duration",
         [](zarn::BitStreamWriter& w)
         {
             for (int i = 0; i < 3; ++i)
             {
                 w.WriteBool(false);
                 w.WriteUInt32(0, 2);
             }
             w.WriteBits(0, 32);
             w.WriteFloat(1.0f);
             w.WriteBool(false);
             w.WriteFloat(-INFINITY);
         },
         NetworkEventType_StartParticles, "mDuration"},
        {"a 49-character effect name",
         [](zarn::BitStreamWriter& w)
         {
             w.WriteBool(false);
             w.WriteUInt32(2, 2);
             w.WriteString(std::string(49, 'n').c_str());
         },
         NetworkEventType_SpawnEffect, "mName"},
    };
    for (const Refused& row : refused)
    {
        const std::vector<uint8_t> bytes = nettest::BytesOf(
            [&](zarn::BitStreamWriter& w)
            {
                // The same header as a stamped event's, written by hand: 6 + 1 + 16 + 24 + 8 = 55
                // bits for type, one-shot flag, sequence, entity and start. The payload has to
                // begin right behind it, so a change to the real header has to be made here too.
                w.WriteUInt32(row.type, 6);
                w.WriteBool(true);
                w.WriteBits(1, 16);
                w.WriteBits(5, 24);
                w.WriteBits(0, 8);
                row.payload(w);
                // Spare zero bits follow, so that the reader does not run out of data at the end
                // of the payload and fail for that instead.
                w.WriteBits(0, 32);
            });
        logger->lines.clear();
        std::unique_ptr<NetworkEvent> received;
        nettest::Read(bytes, [&](zarn::BitStreamReader& reader) {
            received = NetworkEvent::Read(reader, logger);
            return true;
        });
        EXPECT_EQ(received, nullptr) << row.what;
        ASSERT_FALSE(logger->lines.empty()) << row.what;
        EXPECT_NE(logger->lines[0].find(std::string(": ") + row.field + " OnLoad Error"), std::string::npos)
            << row.what << ": " << logger->lines[0];
    }
}

TEST(EffectEventBytes, APeersTableWithANumberThatIsNoneArrivesAsNoTable)
{
    auto logger = std::make_shared<nettest::RecordingNetLogger>();
    for (float number : {2.5f, NAN, INFINITY})
    {
        ParticlesOneShotAtPositionEvent sent(EntityID::FromValue(5));
        sent.mParams = NetworkLuaTable::Create();
        sent.mParams->SetValue("size", std::make_unique<NetworkLuaTableNumberValue>(number));
        const std::vector<uint8_t> bytes = StampedBytes(sent);
        std::unique_ptr<NetworkEvent> received;
        nettest::Read(bytes, [&](zarn::BitStreamReader& reader) {
            received = NetworkEvent::Read(reader, logger);
            return true;
        });
        // The event arrives in all three cases: a bad number costs it the table only, unlike a bad
        // angle or duration, which fails the event as a whole.
        ASSERT_NE(received, nullptr) << number;
        EXPECT_EQ(static_cast<ParticlesOneShotAtPositionEvent&>(*received).mParams != nullptr, std::isfinite(number))
            << number;
    }
}

TEST(EffectEventBytes, APeersParameterTableNestsAtMostEightDeep)
{
    auto logger = std::make_shared<nettest::RecordingNetLogger>();
    lua_State* L = luaL_newstate();
    for (int depth : {8, 9})
    {
        std::string nested = "{a = 1}";
        // The innermost table is level one and each turn wraps one more around it, so depth 8
        // takes 7 turns and depth 9 takes 8.
        for (int i = 1; i < depth; ++i)
            nested = "{t = " + nested + "}";
        ASSERT_EQ(luaL_dostring(L, ("return " + nested).c_str()), LUA_OK);
        ParticlesOneShotAtPositionEvent sent(EntityID::FromValue(5));
        sent.mFxName = "p";
        // The table is on top of the stack, where luaL_dostring left it, and is popped right after
        // so that the next turn starts with an empty stack.
        sent.mParams = NetworkLuaTable::CreateFromLua(L, -1);
        lua_pop(L, 1);
        // Both depths give a table on the sending side, so the ninth level is not refused while
        // the script's table is taken over.
        ASSERT_NE(sent.mParams, nullptr);
        // Another event behind it in the same bytes is read in its place: the table is read to its end either way.
        SwipeFXDetachEvent next(EntityID::FromValue(6));
        std::vector<uint8_t> bytes = StampedBytes(sent);
        const std::vector<uint8_t> second = StampedBytes(next);
        bytes.insert(bytes.end(), second.begin(), second.end());
        logger->lines.clear();
        std::unique_ptr<NetworkEvent> first;
        std::unique_ptr<NetworkEvent> after;
        nettest::Read(bytes, [&](zarn::BitStreamReader& reader) {
            first = NetworkEvent::Read(reader, logger);
            after = NetworkEvent::Read(reader, logger);
            return true;
        });
        ASSERT_NE(first, nullptr) << depth;
        EXPECT_EQ(static_cast<ParticlesOneShotAtPositionEvent&>(*first).mParams != nullptr, depth == 8) << depth;
        ASSERT_NE(after, nullptr) << depth;
        // The type proves that the second read started at the right place: bits left over from the
        // table would be taken for a header.
        EXPECT_EQ(after->GetType(), uint32_t(NetworkEventType_SwipeFXDetach)) << depth;
    }
    lua_close(L);
}

} // namespace
