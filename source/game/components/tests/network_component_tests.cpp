// The Network component on the wire and on the receiving machine: its exact bits in each form, the eight-entry
// history a receiver plays six ticks behind the owner, the glide of a receiver without history, and the
// updates a receiver refuses or mends instead of failing a check.

#include "component_test_support.h"

#include "networklib/tests/net_test_support.h"

#include "zarn_net/common/net_assert.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

using componenttest::ComponentTest;

using nettest::Hex;

class NetworkComponentTest : public ComponentTest
{
protected:
    // An entity whose Network component this machine owns, of the given type.
    cNetworkComponent* NewOwner(void (cNetworkComponent::*setType)() = &cNetworkComponent::SetTypeClientAuth)
    {
        cNetworkComponent* network = Add<cNetworkComponent>(NewEntity());
        (network->*setType)();
        return network;
    }
    // An entity of another machine, with a transform that plays what arrives.
    cNetworkComponent* NewReceiver(bool minimal = false)
    {
        cEntity* entity = NewEntity();
        Add<cTransformComponent>(entity);
        cNetworkComponent* network = Add<cNetworkComponent>(entity);
        network->SetTypeHostAuth();
        if (minimal)
            network->SetMinimalNetworking();
        network->OnBecameRemote();
        return network;
    }
    // One owner tick: the state for the tick, then its record.
    static void Record(cNetworkComponent& owner, const zarn::Vector3& position, float heading = 0.0f,
                       uint8_t teleportCounter = 0)
    {
        owner.SetTransformState(position, heading, {1, 1, 1}, teleportCounter);
        owner.PostUpdate();
    }
    static bool Receive(cNetworkComponent& receiver, const std::vector<uint8_t>& bytes)
    {
        zarn::StdVectorStream stream(bytes);
        zarn::BitStreamReader reader(stream);
        return receiver.Deserialize(reader);
    }
    static std::vector<uint8_t> Update(cNetworkComponent& owner) { return componenttest::Section(owner); }
    static float ShownX(const cNetworkComponent& receiver)
    {
        zarn::Vector3 position;
        float heading = 0.0f;
        zarn::Vector3 scale;
        uint8_t counter = 0;
        receiver.GetTransformHistory(position, heading, scale, counter);
        return position.x;
    }
};

TEST_F(NetworkComponentTest, AnOwnersUpdateInItsExactBits)
{
    cNetworkComponent* plain = NewOwner();
    Record(*plain, {3, 0, 4}, 90.0f);
    EXPECT_EQ(Hex(Update(*plain)), "00 00 00 00 00 1D 08 02 88 01 87 40");

    cNetworkComponent* player = NewOwner();
    player->SetPlayerID(2);
    player->StartSerialization();
    player->GetSerializer()->WriteUInt8(0x2A);
    player->EndSerialization();
    Record(*player, {3, 0, 4}, 90.0f);
    EXPECT_EQ(Hex(Update(*player)), "01 2A 40 80 00 00 00 1D 08 02 88 01 87 40");

    cNetworkComponent* minimal = NewOwner(&cNetworkComponent::SetTypeHostAuth);
    minimal->SetMinimalNetworking();
    Record(*minimal, {3, 0, 4}, 90.0f);
    EXPECT_EQ(Hex(Update(*minimal)), "42 00 A2 00 61 D0");

    // What arrives is what was sent, to the precision of the forms.
    cNetworkComponent* receiver = NewReceiver();
    ASSERT_TRUE(Receive(*receiver, Update(*player)));
    EXPECT_EQ(receiver->GetPlayerID(), 2);
    EXPECT_EQ(receiver->GetLuaState(), std::vector<uint8_t>{0x2A});
    EXPECT_TRUE(receiver->HasDeserializationData());
    EXPECT_EQ(receiver->GetDeserializeCount(), 1u);
    const cNetworkComponent::HistoryEntry& entry = receiver->GetHistoryEntry(0);
    EXPECT_EQ(entry.position, zarn::Vector3(3, 0, 4));
    EXPECT_EQ(entry.heading, 90.0f);
    EXPECT_EQ(entry.mode, 1u);
    EXPECT_EQ(entry.multColor, 0xFFFFFFFFu);
    EXPECT_EQ(receiver->GetEntity()->GetTransformComponent()->GetPosition(), zarn::Vector3(3, 0, 4));

    cNetworkComponent* minimalReceiver = NewReceiver(true);
    ASSERT_TRUE(Receive(*minimalReceiver, Update(*minimal)));
    EXPECT_EQ(minimalReceiver->GetHistoryEntry(0).position, zarn::Vector3(3, 0, 4));
    EXPECT_EQ(minimalReceiver->GetDeserializeCount(), 0u) << "a minimal entity counts no updates";
}

TEST_F(NetworkComponentTest, AnUnchangedHistorySendsOneValueAField)
{
    cNetworkComponent* owner = NewOwner();
    owner->SetSerializeHistory(true);
    for (int tick = 0; tick < 3; ++tick)
        Record(*owner, {3, 0, 4}, 90.0f);
    // Aligned: the sequence number; each field's change bits 1000 0000 and its one value; the eight times.
    const std::vector<uint8_t> bytes = Update(*owner);
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ(Hex({bytes.begin(), bytes.begin() + 3}), "00 80 03") << "no Lua bytes, history bit, no player";
    EXPECT_EQ(Hex({bytes.begin() + 3, bytes.begin() + 8}), "80 00 00 00 00") << "anim";
    EXPECT_EQ(Hex({bytes.begin() + 8, bytes.begin() + 24}), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(Hex({bytes.begin() + 24, bytes.end()}), "80 40 80 80 80 80 80 42 00 A2 00 00 80 C3 80 80 80");

    // A receiver takes every slot back from its neighbour.
    cNetworkComponent* receiver = NewReceiver();
    ASSERT_TRUE(Receive(*receiver, bytes));
    EXPECT_TRUE(receiver->GetSerializeHistory());
    for (uint32_t slot = 0; slot < cNetworkComponent::kHistorySlots; ++slot)
    {
        EXPECT_EQ(receiver->GetHistoryEntry(slot).position, zarn::Vector3(3, 0, 4)) << slot;
        EXPECT_EQ(receiver->GetHistoryEntry(slot).heading, 90.0f) << slot;
    }
}

TEST_F(NetworkComponentTest, AReceiverPlaysTheHistorySixTicksBehind)
{
    cNetworkComponent* owner = NewOwner();
    owner->SetSerializeHistory(true);
    cNetworkComponent* receiver = NewReceiver();
    // Each tick the owner is at x = its sequence number.
    const auto recordUpTo = [&](int sequence)
    {
        while (owner->GetSerializeHistorySeqNr() < sequence)
            Record(*owner, {float(owner->GetSerializeHistorySeqNr() + 1), 0, 0});
    };
    recordUpTo(10);
    ASSERT_TRUE(Receive(*receiver, Update(*owner)));
    std::vector<float> shown{ShownX(*receiver)};
    for (int tick = 0; tick < 8; ++tick)
    {
        receiver->Update(cSimulation::kTickSeconds);
        shown.push_back(ShownX(*receiver));
    }
    EXPECT_EQ(shown, (std::vector<float>{4, 5, 6, 7, 8, 9, 10, 10, 10})) << "it holds at the newest";
    EXPECT_EQ(receiver->GetCurrentHistorySeqNr(), 10);

    // Newer entries close the gap one a tick; one that leaves it eight or more behind starts six behind again.
    recordUpTo(14);
    ASSERT_TRUE(Receive(*receiver, Update(*owner)));
    EXPECT_EQ(receiver->GetPlaybackSeqNr(), 10);
    receiver->Update(cSimulation::kTickSeconds);
    receiver->Update(cSimulation::kTickSeconds);
    EXPECT_EQ(receiver->GetPlaybackSeqNr(), 12);
    recordUpTo(30);
    ASSERT_TRUE(Receive(*receiver, Update(*owner)));
    EXPECT_EQ(receiver->GetPlaybackSeqNr(), 24);
    EXPECT_EQ(ShownX(*receiver), 24.0f);

    // Over the wrap of the 8-bit sequence numbers: 253 is caught up with, then 1 is four ahead of it.
    recordUpTo(253);
    ASSERT_TRUE(Receive(*receiver, Update(*owner)));
    EXPECT_EQ(receiver->GetPlaybackSeqNr(), 253);
    Record(*owner, {254, 0, 0});
    Record(*owner, {255, 0, 0});
    Record(*owner, {256, 0, 0});
    Record(*owner, {257, 0, 0});
    ASSERT_EQ(owner->GetSerializeHistorySeqNr(), 1);
    ASSERT_TRUE(Receive(*receiver, Update(*owner)));
    shown = {ShownX(*receiver)};
    for (int tick = 0; tick < 5; ++tick)
    {
        receiver->Update(cSimulation::kTickSeconds);
        shown.push_back(ShownX(*receiver));
    }
    EXPECT_EQ(shown, (std::vector<float>{253, 254, 255, 256, 257, 257}));
}

TEST_F(NetworkComponentTest, AReceiverWithoutHistoryGlidesToEachPositionOverSixTicks)
{
    cNetworkComponent* owner = NewOwner();
    cNetworkComponent* receiver = NewReceiver();
    const auto stepXs = [&](int ticks)
    {
        std::vector<float> xs;
        for (int tick = 0; tick < ticks; ++tick)
        {
            receiver->Update(cSimulation::kTickSeconds);
            xs.push_back(ShownX(*receiver));
        }
        return xs;
    };
    Record(*owner, {0, 0, 0});
    ASSERT_TRUE(Receive(*receiver, Update(*owner)));
    EXPECT_EQ(ShownX(*receiver), 0.0f) << "the first position is taken at once";
    Record(*owner, {6, 0, 0});
    ASSERT_TRUE(Receive(*receiver, Update(*owner)));
    EXPECT_EQ(ShownX(*receiver), 0.0f);
    EXPECT_EQ(stepXs(7), (std::vector<float>{1, 2, 3, 4, 5, 6, 6}));

    // A jump (a new teleport counter) is taken at once.
    Record(*owner, {-50, 0, 0}, 0.0f, 1);
    ASSERT_TRUE(Receive(*receiver, Update(*owner)));
    EXPECT_EQ(ShownX(*receiver), -50.0f);
    EXPECT_EQ(stepXs(2), (std::vector<float>{-50, -50}));

    // An entity that was this machine's glides from where it was to the first position it receives, also when
    // its own teleport counter has passed 7 (three bits of it travel).
    cNetworkComponent* former = NewOwner(&cNetworkComponent::SetTypeSharedAnySpawn);
    Record(*former, {12, 0, 0}, 0.0f, 9);
    former->Update(cSimulation::kTickSeconds);
    former->OnBecameRemote();
    cNetworkComponent* newOwner = NewOwner();
    Record(*newOwner, {0, 0, 0}, 0.0f, 9);
    ASSERT_TRUE(Receive(*former, Update(*newOwner)));
    EXPECT_EQ(ShownX(*former), 12.0f);
    former->Update(cSimulation::kTickSeconds);
    EXPECT_EQ(ShownX(*former), 10.0f);
}

TEST_F(NetworkComponentTest, TheLuaStateIsRefusedAboveOneKilobyteOrBeyondTheBytesSent)
{
    cNetworkComponent* receiver = NewReceiver();
    struct Row
    {
        uint64_t claimed;
        size_t present;
        bool accepted;
        const char* label;
    };
    const Row rows[] = {
        {1024, 1024, true, nullptr},
        {1025, 1025, false, "Lua size is probably wrong. aborting deserialize"},
        {1000, 10, false, "Lua Data"},
        {1u << 30, 0, false, "Lua size is probably wrong. aborting deserialize"},
    };
    for (const Row& row : rows)
    {
        std::vector<uint8_t> bytes;
        {
            zarn::StdVectorStream stream(bytes);
            zarn::BitStreamWriter writer(stream);
            writer.WriteVarUInt(row.claimed);
            for (size_t i = 0; i < row.present; ++i)
                writer.WriteUInt8(uint8_t(i));
            // Without history, no player, then the single entry of a resting entity.
            writer.WriteBool(false);
            writer.WriteBool(false);
            writer.WriteUInt32(0, 32);
            writer.WriteUInt32(1, 2);
            writer.WriteBool(true);
            writer.WriteBool(true);
            writer.WriteUInt32(0, 16);
            writer.WriteBool(true);
            writer.WriteUInt32(0, 16);
            writer.WriteBool(false);
            writer.WriteBool(true);
            writer.WriteUInt32(0, 3);
        }
        zarntest::ClearCapturedLog();
        EXPECT_EQ(Receive(*receiver, bytes), row.accepted) << row.claimed;
        if (row.accepted)
        {
            EXPECT_EQ(receiver->GetLuaState().size(), row.present);
            continue;
        }
        const cEntity* entity = receiver->GetEntity();
        const std::string line = "[Network] Error deserializing " + std::string(row.label) + " for entity " +
                                 entity->GetPrefabName() + "[" + std::to_string(entity->GetGUID()) + "]";
        EXPECT_EQ(luatest::CountLogged(line), 1u) << row.claimed;
        EXPECT_EQ(receiver->GetLuaState().size(), 1024u) << "nothing is copied";
    }
}

TEST_F(NetworkComponentTest, UpdatesAReceiverMendsOrRefuses)
{
    cNetworkComponent* owner = NewOwner();
    owner->SetSerializeHistory(true);
    for (int tick = 0; tick < 9; ++tick)
        Record(*owner, {float(tick), 0, 0});
    const std::vector<uint8_t> history = Update(*owner);
    const unsigned checks = zarn::GetNetAssertCount();

    // Slot 0's change bit of the anim field cleared: no value to start from, so the update is refused.
    cNetworkComponent* receiver = NewReceiver();
    std::vector<uint8_t> cleared = history;
    cleared[3] &= 0x7F;
    zarntest::ClearCapturedLog();
    EXPECT_FALSE(Receive(*receiver, cleared));
    EXPECT_EQ(luatest::CountLogged("Error deserializing History Bits"), 1u);
    EXPECT_EQ(luatest::CountLogged("Error deserializing Anim Bit Changes"), 1u);
    EXPECT_EQ(luatest::CountLogged("Error deserializing History Data"), 1u);

    // History, then an update without it: playback starts again from slot 0.
    ASSERT_TRUE(Receive(*receiver, history));
    EXPECT_EQ(receiver->GetSerializeHistory(), true);
    cNetworkComponent* plain = NewOwner();
    Record(*plain, {7, 0, 7});
    ASSERT_TRUE(Receive(*receiver, Update(*plain)));
    EXPECT_FALSE(receiver->GetSerializeHistory());
    EXPECT_EQ(receiver->GetPlaybackSeqNr(), 0);
    receiver->Update(cSimulation::kTickSeconds);
    EXPECT_EQ(receiver->GetEntity()->GetTransformComponent()->GetPosition(), zarn::Vector3(7, 0, 7));

    // PlayerIDs a game can have are kept; any other reads as none.
    for (const auto& [sent, kept] : {std::pair{0, 0}, {3, 3}, {4, 255}, {254, 255}})
    {
        plain->SetPlayerID(sent);
        ASSERT_TRUE(Receive(*receiver, Update(*plain))) << sent;
        EXPECT_EQ(receiver->GetPlayerID(), kept) << sent;
    }
    EXPECT_EQ(zarn::GetNetAssertCount(), checks) << "nothing a peer sends fails a check";

    // Every field cut short ends the read.
    for (size_t size = 0; size < history.size(); ++size)
        EXPECT_FALSE(Receive(*NewReceiver(), {history.begin(), history.begin() + size})) << size;
    EXPECT_EQ(zarn::GetNetAssertCount(), checks);
}

TEST_F(NetworkComponentTest, MisuseIsAFailedCheckThatChangesNothing)
{
    struct Row
    {
        const char* name;
        std::function<void(cNetworkComponent&)> misuse;
        std::function<bool(const cNetworkComponent&)> unchanged;
    };
    const Row rows[] = {
        {"a second type", [](cNetworkComponent& n) { n.SetTypeHostAuth(); },
         [](const cNetworkComponent& n) { return n.GetNetworkType() == zarn::NetworkType::ClientAuth; }},
        {"minimal and shared", [](cNetworkComponent& n) { n.SetMinimalNetworking(); },
         [](const cNetworkComponent& n) { return !n.IsMinimal(); }},
        {"writing on a receiver", [](cNetworkComponent& n) { n.OnBecameRemote(); n.StartSerialization(); },
         [](const cNetworkComponent& n) { return !n.IsSerializing(); }},
        {"reading without an update", [](cNetworkComponent& n) { n.OnBecameRemote(); n.StartDeserialization(); },
         [](const cNetworkComponent& n) { return !n.IsDeserializing(); }},
        {"reading on the owner", [](cNetworkComponent& n) { n.StartDeserialization(); },
         [](const cNetworkComponent& n) { return !n.IsDeserializing(); }},
        {"a second write pass", [](cNetworkComponent& n) { n.StartSerialization(); n.GetSerializer()->WriteBool(true); n.StartSerialization(); },
         [](const cNetworkComponent& n) { return n.IsSerializing(); }},
        {"history off after recording", [](cNetworkComponent& n) { n.SetSerializeHistory(true); n.PostUpdate(); n.PostUpdate(); n.SetSerializeHistory(false); },
         [](const cNetworkComponent& n) { return n.GetSerializeHistory(); }},
        {"the writer outside its pass", [](cNetworkComponent& n) { EXPECT_EQ(n.GetSerializer(), nullptr); },
         [](const cNetworkComponent& n) { return !n.IsSerializing(); }},
        {"a second EntityID", [](cNetworkComponent& n) { n.SetEntityID(EntityID(0, 5)); n.SetEntityID(EntityID(0, 6)); },
         [](const cNetworkComponent& n) { return n.GetEntityID() == EntityID(0, 5); }},
    };
    for (const Row& row : rows)
    {
        cNetworkComponent* network =
            NewOwner(std::string(row.name) == "a second type" ? &cNetworkComponent::SetTypeClientAuth
                                                             : &cNetworkComponent::SetTypeSharedAnySpawn);
        zarntest::ClearCapturedLog();
        const unsigned checks = zarn::GetNetAssertCount();
        row.misuse(*network);
        EXPECT_EQ(zarn::GetNetAssertCount(), checks + 1) << row.name;
        EXPECT_EQ(luatest::CountLogged("Assert Failed: source/game/components/network_component, line "), 1u)
            << row.name;
        EXPECT_TRUE(row.unchanged(*network)) << row.name;
    }
}

// An owner's new teleport counter flushes its history when it differs, in three bits, from the newest entry's in
// the ring, however that entry came to be there: recorded, flushed, received before the entity changed hands, or
// written by hand. The flush shows as every slot holding the state just set.
TEST_F(NetworkComponentTest, AnOwnersNewTeleportCounterIsComparedWithTheNewestEntryInTheRing)
{
    const auto recorded = [this](uint8_t counter)
    {
        cNetworkComponent* network = NewOwner();
        network->SetSerializeHistory(true);
        for (int tick = 1; tick <= 3; ++tick)
            Record(*network, {float(tick), 0, 0}, 0.0f, counter);
        return network;
    };
    // What another machine sent of an entity that had jumped (only the single entry carries the counter), then
    // this machine's.
    const auto received = [this]()
    {
        cNetworkComponent* sender = NewOwner();
        Record(*sender, {1, 0, 0}, 0.0f, 1);
        cNetworkComponent* network = NewReceiver();
        EXPECT_TRUE(Receive(*network, Update(*sender)));
        network->Update(cSimulation::kTickSeconds);
        network->OnBecameLocal(true);
        return network;
    };
    // A script's flush of an entry whose counter nothing recorded.
    const auto flushedWithItsOwn = [recorded]()
    {
        cNetworkComponent* network = recorded(0);
        network->CurrentEntryForTesting().teleportCounter = 5;
        network->FlushAllHistory();
        return network;
    };
    struct Row
    {
        const char* name;
        std::function<cNetworkComponent*()> setUp;
        uint8_t counter;
        bool flushes;
    };
    const Row rows[] = {
        {"recorded, the same counter", [&] { return recorded(0); }, 0, false},
        {"recorded, a new counter", [&] { return recorded(0); }, 1, true},
        {"recorded, the same three bits", [&] { return recorded(0); }, 8, false},
        {"recorded after a jump, its counter", [&] { return recorded(2); }, 2, false},
        {"recorded after a jump, the one before", [&] { return recorded(2); }, 0, true},
        {"flushed with a counter of its own, that counter", flushedWithItsOwn, 5, false},
        {"flushed with a counter of its own, the recorded one", flushedWithItsOwn, 0, true},
        {"received, then owned: the sender's counter", received, 1, false},
        {"received, then owned: a counter never received", received, 0, true},
        {"the newest slot written by hand",
         [&]
         {
             cNetworkComponent* network = recorded(0);
             network->HistoryEntryForTesting(network->GetSerializeHistorySeqNr()).teleportCounter = 4;
             return network;
         },
         0, true},
    };
    for (const Row& row : rows)
    {
        cNetworkComponent* network = row.setUp();
        network->SetTransformState({50, 0, 0}, 0.0f, {1, 1, 1}, row.counter);
        uint32_t slotsAtTheNewState = 0;
        for (uint32_t slot = 0; slot < cNetworkComponent::kHistorySlots; ++slot)
            slotsAtTheNewState += network->GetHistoryEntry(slot).position.x == 50.0f ? 1 : 0;
        EXPECT_EQ(slotsAtTheNewState, row.flushes ? cNetworkComponent::kHistorySlots : 0u) << row.name;
    }
}

} // namespace
