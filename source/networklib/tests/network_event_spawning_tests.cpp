// TheNetEvent from a script: outside a game nothing happens; sounds, loot, currency, deposits, entity events and
// presentation reach the handlers of the creating machine and of a second one, the host-only and owner-only ones
// only where they belong; values are held to their fields; an event made before the peer starts its room arrives
// there once.

#include "networklib/network_event_presentation.h"
#include "networklib/network_event_spawning.h"
#include "networklib/network_event_types.h"
#include "networklib/tests/net_event_sim_support.h"
#include "networklib/tests/net_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// The fixture keeps two machines apart: Here() reads what the handlers of the creating machine
// recorded, and There() first carries the pending events across and then reads the second machine.
// Reading Handled() also empties the record, so each check sees just what came after the previous
// read. A test that wants a clean record later has to read once even if it drops the answer.
class TheNetEventTest : public eventtest::ClientToHostEventTest
{
protected:
    std::string Here() { return Run("return Handled()"); }
    std::string There()
    {
        // The update has to come first: it hands the events made so far to the client whose
        // recorder the receiver reads in the next step. The 1 names the sending machine, against
        // which the receiver judges who owns a player.
        Events().Update();
        mReceiver.ReceiveAndApply(mClient->recorder, 1);
        return mReceiver.Run("return Handled()");
    }
    // The second machine's copy of the entity, taken over there or given back.
    void LocalThere(const cEntity* entity, bool local)
    {
        // The copy is looked up by the NetID of this machine's entity, so the entity must already
        // be mirrored on the receiver; the chain of calls has no check for a missing one.
        cNetworkComponent* copy = mReceiver.simulation->GetNetworkEntityManager()
                                      ->GetEntity(NetID(entity))
                                      ->GetNetworkComponent();
        if (local)
            copy->OnBecameLocal(false);
        else
            copy->OnBecameRemote();
    }
};

TEST_F(TheNetEventTest, OutsideAGameACreationGivesNothingAndCallsNoHandler)
{
    // A manager that has entered no game stands in for the fixture's. It lives on the stack of
    // this test, so the global pointer has to go back to mNetwork before the test ends.
    cNetworkManager idle;
    gNetworkManager = &idle;
    const std::string calls[] = {
        "TheNetEvent:PlaySound(" + hero + ", 'hit')",
        "TheNetEvent:FXAttach(" + hero + ", 'a', false, 1, false)",
        "TheNetEvent:DamageNumber(" + hero + ", 5, 1, 1, false, false, false, false, false)",
        "TheNetEvent:ParticlesOneShotAtPosition(" + hero + ", {0, 0, 0}, 'p', 1)",
        "TheNetEvent:SpawnCurrency(5)",
        "TheNetEvent:SpawnPowerPopup(1, 'power', false, false, 1, 0)",
        "TheNetEvent:Deposit(1, 0, 5)",
        "TheNetEvent:HitShudderStart(" + hero + ", 1, 1)",
    };
    // A handler that ran would hand back 7, as DamageNumber hands back 9 in a later test. The
    // empty answers below therefore show that no handler was reached, not just that one returned
    // nothing.
    Run("handlerResult = 7");
    for (const std::string& call : calls)
        EXPECT_EQ(Run("return " + call), "") << call;
    EXPECT_EQ(Here(), "");
    gNetworkManager = &mNetwork;
    // In a Lua pattern % escapes the parentheses, and match gives nil when the text has another
    // shape. The comparison with nil turns that into a plain true, and the streamed text shows the
    // real string on failure.
    EXPECT_EQ(Run("return tostring(TheNetEvent):match('^NetworkEventProxy %(0x%x+%)$') ~= nil"), "true")
        << Run("return tostring(TheNetEvent)");

    // The room's event manager stays with the simulation until the next room, also once the game has ended.
    mNetwork.EndGame();
    ASSERT_NE(mSimulation->GetNetworkEventManager(), nullptr);
    // The event manager still exists at this point, so the silence can't come from a missing
    // manager: the end of the game alone has to stop the calls.
    for (const std::string& call : calls)
        EXPECT_EQ(Run("return " + call), "") << "after the game: " << call;
    EXPECT_EQ(Here(), "");
}

TEST_F(TheNetEventTest, SoundsGoFromTheEntitysMachineAndACountedSoundIsNamedAfterItsEntity)
{
    // The entity of GUID 42.
    while (Spawn("plain")->GetGUID() < 41)
    {
    }
    cEntity* bell = Spawn("bell");
    ASSERT_EQ(bell->GetGUID(), 42u);
    // The four calls cover the choice of name: a maximum count without a name gives one built from
    // the GUID, no count gives an empty name, a name passed in is used as it is, and data without
    // a sound event gives nothing.
    EXPECT_EQ(Run("return TheNetEvent:PlaySoundData(42, {soundevent = 'ring', sound_max_count = 3})"), "auto__42__");
    EXPECT_EQ(Run("return TheNetEvent:PlaySoundData(42, {soundevent = 'ring'})"), "");
    EXPECT_EQ(Run("return TheNetEvent:PlaySoundData(42, {soundevent = 'ring'}, 'mine')"), "mine");
    EXPECT_EQ(Run("return TheNetEvent:PlaySoundData(42, {})"), "") << "no name, no sound";
    Run("TheNetEvent:PlaySound(" + hero + ", 'hit')");
    // Both numbers lie above what the event carries: volume 300 arrives as 100 and maxcount 200 as
    // 127. The flag left out, stopatexitstate, arrives as false.
    Run("TheNetEvent:PlayCountedSound(" + hero + ", {soundevent = 'step', volume = 300, maxcount = 200})");
    Run("TheNetEvent:KillSound(" + hero + ", 'hit')");
    const std::string here = Here();
    // The record starts with the PlaySoundData calls made above. Searching for the name with its
    // opening parenthesis skips them, since "PlaySoundData(" does not contain "PlaySound(".
    EXPECT_EQ(here.substr(here.find("PlaySound(")), "PlaySound(" + hero + ", hit)\n"
              "PlayCountedSound(" + hero + ", {maxcount=127,soundevent=step,stopatexitstate=false,volume=100})\n"
              "KillSound(" + hero + ", hit)")
        << here;
    mFoe->GetNetworkComponent()->OnBecameRemote();
    Run("TheNetEvent:PlaySound(" + foe + ", 'hit')");
    EXPECT_EQ(Logged("PlaySound: Called on entity " + foe + " without network component"), 1u)
        << "a remote entity that is not minimal is spoken for by its own machine";
    EXPECT_EQ(Here(), "");
}

TEST_F(TheNetEventTest, LootCountsAndDepositsAreHeldToTheirFieldsAndActOnlyWhereTheyBelong)
{
    // The hero is the host's here: loot for it is handed out by this machine... and by the host only when the hero
    // is another machine's there.
    mHero->GetNetworkComponent()->OnBecameRemote();
    LocalThere(mHero, true);
    // Both tables are keyed by the entity that gets the loot. The 70 coins are cut to 63 with a
    // log line, while the 2 gems pass unchanged; the handler on this machine already sees the cut
    // number.
    Run("TheNetEvent:GenerateLoot(" + hero + ", {[Ents[" + hero + "]] = {coin = 70, gem = 2}}, {[Ents[" + hero +
        "]] = {star = 1}})");
    EXPECT_EQ(Logged("GenerateLoot: Loot count for coin limited to 63"), 1u);
    EXPECT_EQ(Here(), "GenerateLoot(" + hero + ", {<hero>={coin=63,gem=2}}, {<hero>={star=1}}, false)");
    EXPECT_EQ(There(), "") << "on the machine that controls the owner the loot is its own";
    LocalThere(mHero, false);
    Run("TheNetEvent:GenerateLoot(" + hero + ", {[Ents[" + hero + "]] = {coin = 3}})");
    // The answer is dropped on purpose: reading empties this machine's record, and the check after
    // the deposits expects it to be empty.
    Here();
    EXPECT_EQ(There(), "GenerateLoot(" + hero + ", {<hero>={coin=3}}, {}, false)");

    // A deposit of the sender's own player reaches the host with its amount as the field carries it; one of
    // another machine's player does not.
    mReceiver.AddPlayer(0, 1);
    mReceiver.AddPlayer(1, 2);
    const std::string heroID = std::to_string(NetID(mHero).Value());
    // The amount 300 is held at 255, the most a byte can carry; plain truncation would have given
    // 300 - 256 = 44.
    Run("TheNetEvent:Deposit(" + heroID + ", 0, 300) TheNetEvent:Deposit(" + heroID + ", 1, 5)");
    EXPECT_EQ(Here(), "") << "a client banks nothing itself";
    EXPECT_EQ(There(), "Deposit(" + hero + ", 0, 255)");
    // Player 255 belongs to no machine, so that deposit is dropped. 1 << 24 is one more than the
    // largest 24-bit entity number, and cut to 24 bits it would turn into 0, so it is refused with
    // a log line instead.
    Run("TheNetEvent:Deposit(" + heroID + ", 255, 5) TheNetEvent:Deposit(" + std::to_string(1 << 24) + ", 0, 5)");
    EXPECT_EQ(Logged("Deposit: EntityID 16777216 is not an EntityID"), 1u) << "not cut to another entity's";
    EXPECT_EQ(There(), "");

    // Currency is spawned only as the host says: this machine is a client.
    Run("TheNetEvent:SpawnCurrency(20, {1, 0, 2}, " + hero + ", true)");
    EXPECT_EQ(Here(), "");
    EXPECT_EQ(There(), "") << "a client's currency is not spawned";
}

TEST_F(TheNetEventTest, ASinglePickupIsAskedOfTheMachineThatControlsThePickup)
{
    // The receiver (the host) controls the pickup; the asking machine only names it and one of its own players.
    mReceiver.AddPlayer(0, 1);
    mReceiver.AddPlayer(1, 2);
    mReceiver.controlled->controller = HostClientID;
    LocalThere(mFoe, true);
    const std::string pickup = std::to_string(NetID(mFoe).Value());
    struct Case
    {
        const char* what;
        std::string call;
        std::string there;
    };
    // Machine 1 does the asking. Player 0 is its own, player 1 belongs to machine 2, and player 3
    // was added nowhere, so the first request alone is granted.
    const Case cases[] = {
        {"the asker's own player", "TheNetEvent:RequestSinglePickup(" + pickup + ", 0)",
         "RequestSinglePickup(" + foe + ", 0)"},
        {"another machine's player", "TheNetEvent:RequestSinglePickup(" + pickup + ", 1)", ""},
        {"a player nobody has", "TheNetEvent:RequestSinglePickup(" + pickup + ", 3)", ""},
    };
    for (const Case& c : cases)
    {
        Run(c.call);
        Here();
        EXPECT_EQ(There(), c.there) << c.what;
    }

    // A machine that does not control the pickup hands nothing out.
    LocalThere(mFoe, false);
    // This is the request that was granted as the first case above, so the lost control over the
    // pickup is the one thing that can make it fail.
    Run("TheNetEvent:RequestSinglePickup(" + pickup + ", 0)");
    Here();
    EXPECT_EQ(There(), "") << "the pickup is not this machine's";
}

TEST_F(TheNetEventTest, EntityEventsAndPresentationReachBothMachines)
{
    Run("handlerResult = 9");
    // Three arguments are out of range: -5 becomes 0, 20 becomes 15, and the 9 after them becomes
    // 2. The return value 9 is the handler's own result, passed back to the script.
    EXPECT_EQ(Run("return TheNetEvent:DamageNumber(" + hero + ", -5, 20, 9, true, false, true, false, false, 2)"), "9");
    EXPECT_EQ(Logged("DamageNumber: mValue -5 does not fit in 32 bits; sent as 0."), 1u);
    EXPECT_EQ(Logged("DamageNumber: mNumSources 20 does not fit in 4 bits; sent as 15."), 1u);
    Run("handlerResult = 0");
    Run("TheNetEvent:DamageNumber(" + hero + ", 300, 1, 1, false, true, false, true, true)");
    // A colour part travels as a byte, so 0.5 comes back as 128 / 255 = 0.50196, and the missing
    // fourth part comes back as 1. With nil for the colour the handler gets zeros and a fourth
    // part of 1.
    Run("TheNetEvent:FlickerColor(" + hero + ", {1, 0.5, 0}, 4, true, false)");
    Run("TheNetEvent:FlickerColor(" + hero + ", nil, 4, false, true, 'head')");
    Run("TheNetEvent:DeathStat(" + hero + ") TheNetEvent:HealthBarReveal(" + foe + ")");
    Run("TheNetEvent:SpawnPowerPopup(" + std::to_string(NetID(mHero).Value()) + ", 'burn', true, false, 1.5, -2)");
    Run("TheNetEvent:EntityTeardownFunction(" + hero + ", 0, {x = 1})");
    Run("TheNetEvent:EntityTeardownFunction(" + hero + ")");
    Run("TheNetEvent:PushEventOnMinimalEntity(" + hero + ", 'poke')");
    Run("TheNetEvent:PushEventOnOwnerEntity(" + hero + ", " + foe + ", 'returned')");
    Run("TheNetEvent:PlayCinematic(" + hero + ", {scene = 'intro'})");
    Run("TheNetEvent:SpawnLocalEntity(" + hero + ", 'spark', 'idle')");
    // One string serves both machines, in the order of the calls. The creating machine's handlers
    // thus have to see the values as the wire holds them, such as 15 for 20 sources, and not the
    // script's arguments. The left out last argument of DamageNumber shows up as 255.
    const std::string expected =
        "DamageNumber(" + hero + ", 0, 15, 2, true, false, true, false, false, 2)\n"
        "DamageNumber(" + hero + ", 300, 1, 1, false, true, false, true, true, 255)\n"
        "FlickerColor(" + hero + ", {1=1,2=0.50196,3=0,4=1}, 4, true, false)\n"
        "FlickerColor(" + hero + ", {1=0,2=0,3=0,4=1}, 4, false, true, head)\n"
        "DeathStat(" + hero + ")\n"
        "HealthBarReveal(" + foe + ")\n"
        "SpawnPowerPopup(" + hero + ", burn, true, false, 1.5, -2)\n"
        "EntityTeardownFunction(" + hero + ", nil, {x=1})\n"
        "EntityTeardownFunction(" + hero + ")\n"
        "PushEventOnMinimalEntity(" + hero + ", poke, nil)\n"
        "PushEventOnOwnerEntity(" + hero + ", " + foe + ", returned, {})\n"
        "PlayCinematic(" + hero + ", {scene=intro})\n"
        "SpawnLocalEntity(" + hero + ", spark, idle)";
    EXPECT_EQ(Here(), expected);
    EXPECT_EQ(There(), expected);
}

TEST_F(TheNetEventTest, AnEventMadeBeforeThePeerStartsItsRoomArrivesThereOnce)
{
    eventtest::ReceivingMachine late;
    ASSERT_TRUE(late.Start(1, false));
    // The hero must exist on the late machine before the event does, so that the closed gate is
    // the one reason for the event not to arrive.
    ASSERT_NE(late.Mirror(mHero, 1), nullptr);
    Run("TheNetEvent:DeathStat(" + hero + ")");
    Here();
    Events().Update();
    late.ReceiveAndApply(mClient->recorder, 1);
    EXPECT_EQ(late.Run("return Handled()"), "") << "behind the closed gate nothing arrives";
    late.events->SetReadyForRemoteData(true);
    EXPECT_EQ(late.client->recorder.GetCalls(zarntest::RecordingNetworkClient::Op::RequestBlobUpdates).size(), 1u)
        << "opening the gate asks for the blobs held";
    // The same recorded traffic is delivered twice after the gate opens. The event must be
    // recognised the second time, or DeathStat would stand in the record twice.
    late.ReceiveAndApply(mClient->recorder, 1);
    late.ReceiveAndApply(mClient->recorder, 1);
    EXPECT_EQ(late.Run("return Handled()"), "DeathStat(" + hero + ")");
}

TEST(TheNetEventBytes, ADepositAboveItsByteAndAFlickerColourOnTheWire)
{
    auto logger = std::make_shared<nettest::RecordingNetLogger>();
    DepositEvent deposit(EntityID::FromValue(5));
    // The fields are filled before Initialize because that call writes the bytes GetData returns;
    // a value set later would not be in them.
    deposit.mPlayerID = 1;
    deposit.mAmount = 300;
    deposit.Initialize(1, 0);
    FlickerColorEvent flicker(EntityID::FromValue(5));
    // From the lowest byte up the colour holds 255, 128, 0 and 255, which is 0xFF0080FF. Four
    // different positions with unequal neighbours would show a swapped byte order.
    flicker.mColor = 255u | 128u << 8 | 255u << 24;
    flicker.Initialize(2, 0);
    std::unique_ptr<NetworkEvent> received[2];
    const std::vector<uint8_t>* bytes[2] = {&deposit.GetData(), &flicker.GetData()};
    for (int i = 0; i < 2; ++i)
        nettest::Read(*bytes[i], [&](zarn::BitStreamReader& reader) {
            received[i] = NetworkEvent::Read(reader, logger);
            return true;
        });
    // The assertions stop the test before the casts below, which dereference the pointer and rely
    // on the factory having made the right class for the type number.
    ASSERT_NE(received[0], nullptr);
    EXPECT_EQ(static_cast<DepositEvent&>(*received[0]).mAmount, 255);
    ASSERT_NE(received[1], nullptr);
    EXPECT_EQ(static_cast<FlickerColorEvent&>(*received[1]).mColor, 0xFF0080FFu);
}

} // namespace
