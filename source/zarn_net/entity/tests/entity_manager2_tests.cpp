// The replication core between machines: entities appear, update and disappear everywhere, control moves by
// taking, pushing and a leaving machine, and what a peer's control blobs and pushes may change. Several
// machines share one in-process hub that delays and reorders what it carries.

#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_event.h"
#include "zarn_net/entity/entity_manager2.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/log_print.h"
#include "zarn_sys/vector_stream.h"

#include "support/recording_entity_manager.h"
#include "support/recording_net_logger.h"
#include "support/recording_network_client.h"
#include "support/replication_hub.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using zarn::NetworkType;
using zarntest::RecordingEntityManager;
using zarntest::RecordingNetLogger;
using zarntest::RecordingNetworkClient;
using zarntest::ReplicationHub;
using EOp = RecordingEntityManager::Op;

namespace
{

// Runs whole entity managers against each other through the hub. Each test joins machines, calls
// their managers directly, lets Run exchange blobs and pushes, and then reads back each manager's
// records and its recorded calls. The map is ordered by ClientID, so machine 0 updates first in
// each tick.
class GameOfMachines : public ::testing::Test
{
protected:
    void SetUp() override { zarn::EnableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork); }
    void TearDown() override
    {
        for (auto& [id, machine] : machines)
            EXPECT_EQ(machine.manager->validationFailures, 0) << "machine " << id;
        zarn::DisableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork);
    }

    // The members are destroyed in reverse order, so the manager goes while the client and the
    // logger it was given are still held here.
    struct Machine
    {
        std::shared_ptr<ReplicationHub::Client> client;
        std::shared_ptr<RecordingNetLogger> logger;
        std::unique_ptr<RecordingEntityManager> manager;
    };

    // Deliveries take up to three ticks, so blobs and pushes overtake each other.
    ReplicationHub hub{0, 3, 7};
    std::map<ClientID, Machine> machines;

    // The reference returned, like the pointer in the receiver, stays valid until Leave: the map
    // holds the manager by unique_ptr, so further joins do not move it.
    RecordingEntityManager& Join(ClientID id)
    {
        Machine& machine = machines[id];
        machine.client = hub.AddMachine(id, id == HostClientID);
        machine.logger = std::make_shared<RecordingNetLogger>();
        machine.manager = std::make_unique<RecordingEntityManager>(machine.client, machine.logger);
        RecordingEntityManager* manager = machine.manager.get();
        hub.SetReceiver(id, [manager](const NetEvent& event) { manager->HandleNetEvent(event); });
        return *manager;
    }
    // The machine leaves the hub before its manager is destroyed, because the receiver set in Join
    // points straight at that manager.
    void Leave(ClientID id)
    {
        hub.RemoveMachine(id);
        machines.erase(id);
    }
    RecordingEntityManager& M(ClientID id) { return *machines.at(id).manager; }
    // Every machine runs its tick, then the hub delivers what fell due.
    void Run(int ticks)
    {
        for (int i = 0; i < ticks; ++i)
        {
            for (auto& [id, machine] : machines)
                machine.manager->Update();
            hub.Tick();
        }
    }
    size_t Count(ClientID id, EOp op, EntityID entity)
    {
        size_t n = 0;
        for (const RecordingEntityManager::Call& call : M(id).GetCalls(op))
            n += call.entity == entity;
        return n;
    }
};

// Follows one entity of a plain client through its whole life, as seen by the host, another client
// and a late joiner. Ten ticks per step leave room for deliveries of up to three ticks each, for
// the control blob as well as the data.
TEST_F(GameOfMachines, AnEntityAppearsUpdatesAndDisappearsOnEveryMachine)
{
    Join(0);
    Join(1);
    Join(2);
    const EntityID hero = M(1).CreateAndBind(NetworkType::ClientAuth, "hero");
    ASSERT_TRUE(hero.IsValid());
    EXPECT_EQ(hero.GetOwner(), 1);
    M(1).SetState(hero, {1, 2, 3});
    Run(10);
    for (ClientID id : {0, 2})
    {
        ASSERT_TRUE(M(id).IsBound(hero)) << id;
        EXPECT_EQ(M(id).GetOwnerClientID(hero), 1);
        ASSERT_NE(M(id).GetLoaded(hero), nullptr);
        EXPECT_EQ(*M(id).GetLoaded(hero), (std::vector<uint8_t>{1, 2, 3}));
        const std::vector<RecordingEntityManager::Call> created = M(id).GetCalls(EOp::Create);
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0].prefab, "hero");
        EXPECT_FALSE(created[0].isLocal);
        EXPECT_FALSE(created[0].hostSpawned);
        EXPECT_EQ(created[0].data, (std::vector<uint8_t>{1, 2, 3})) << "created from its first data";
        // Blob IDs start at 100, which the owner's control blob took; its data blob is the next
        // one.
        EXPECT_EQ(M(id).GetDataBlobID(hero), 101);
    }
    M(1).SetState(hero, {4, 5});
    Run(10);
    EXPECT_EQ(*M(0).GetLoaded(hero), (std::vector<uint8_t>{4, 5}));
    EXPECT_EQ(M(0).GetCalls(EOp::Create).size(), 1u) << "updated, not created again";

    // A machine that joins late gets the entity from the blobs as they stand.
    Join(3);
    Run(10);
    EXPECT_TRUE(M(3).IsBound(hero));
    EXPECT_EQ(*M(3).GetLoaded(hero), (std::vector<uint8_t>{4, 5}));

    // No peer is told directly: the hero drops out of the owner's control blob, or the blob itself
    // goes, and the reader on each peer removes it.
    M(1).ReleaseAndUnbind(hero);
    Run(10);
    for (ClientID id : {0, 2, 3})
    {
        EXPECT_FALSE(M(id).IsBound(hero)) << id;
        EXPECT_EQ(Count(id, EOp::Destroy, hero), 1u);
        EXPECT_EQ(M(id).GetOwnerClientID(hero), InvalidClientID);
    }
}

// Both claims carry number 1 against the host's 0, so both beat the host, although ClientID 0 is
// lower. Between equal numbers the lower ClientID decides, and machine 2 has to give up what it
// already treated as its own.
TEST_F(GameOfMachines, TwoClientsClaimingAnEntityInOneTickLeaveItWithTheLowerClientID)
{
    Join(0);
    Join(1);
    Join(2);
    const EntityID crate = M(0).CreateAndBind(NetworkType::SharedAnySpawn, "crate");
    Run(10);
    ASSERT_TRUE(M(1).IsBound(crate));
    ASSERT_TRUE(M(2).IsBound(crate));
    M(2).TakeControl(crate);
    M(1).TakeControl(crate);
    EXPECT_EQ(M(1).GetSeqNr(crate), 1);
    EXPECT_EQ(M(2).GetSeqNr(crate), 1);
    Run(20);
    for (ClientID id : {0, 1, 2})
    {
        EXPECT_EQ(M(id).GetOwnerClientID(crate), 1) << id;
        EXPECT_EQ(M(id).GetSeqNr(crate), 1) << id;
    }
    // Machine 2 gained the crate by its own call and lost it to the tie, once each. Machine 1
    // never loses it, and the host loses it once, whichever claim reaches it first.
    EXPECT_EQ(Count(2, EOp::BecameLocal, crate), 1u);
    EXPECT_EQ(Count(2, EOp::BecameRemote, crate), 1u);
    EXPECT_EQ(Count(1, EOp::BecameRemote, crate), 0u);
    EXPECT_EQ(Count(0, EOp::BecameRemote, crate), 1u);
    // A transferring entry lasts 120 updates and only 20 ticks have run, so both former owners
    // still list the crate as handed over.
    EXPECT_EQ(M(2).GetControlState(crate), 1) << "handed over in its transferring section";
    EXPECT_EQ(M(0).GetControlState(crate), 1);
    // The new owner's data reaches the others.
    M(1).SetState(crate, {9});
    Run(10);
    EXPECT_EQ(*M(0).GetLoaded(crate), std::vector<uint8_t>{9});
    EXPECT_EQ(*M(2).GetLoaded(crate), std::vector<uint8_t>{9});
}

TEST_F(GameOfMachines, ControlIsPushedToTheHostOnlyByItsOwner)
{
    Join(0);
    Join(1);
    Join(2);
    const EntityID crate = M(1).CreateAndBind(NetworkType::SharedAnySpawn, "crate");
    const EntityID hero = M(1).CreateAndBind(NetworkType::ClientAuth, "hero");
    Run(10);
    ASSERT_EQ(M(0).GetOwnerClientID(crate), 1);

    // A push from a machine that does not own the entity, and one of an entity that cannot change hands.
    std::vector<uint8_t> bytes;
    {
        zarn::StdVectorStream stream(bytes);
        zarn::BitStreamWriter writer(stream);
        zarn::SerializeEntityID(crate, writer);
    }
    // Machine 2's push is handed to the host directly, so the host's own check is tested and not
    // just the sending side, which the PushControlToHost calls below go through.
    NetEvent push = NetEvent::CreateDataReceived(0, EntityManager2::kPushControlChannel, bytes.data(), bytes.size());
    push.mClientID = 2;
    M(0).HandleNetEvent(push);
    M(1).PushControlToHost(HostClientID, hero);
    M(2).PushControlToHost(HostClientID, crate);
    Run(10);
    EXPECT_EQ(M(0).GetOwnerClientID(crate), 1);
    EXPECT_EQ(M(0).GetOwnerClientID(hero), 1);
    EXPECT_EQ(Count(0, EOp::BecameLocal, crate), 0u);

    M(1).PushControlToHost(HostClientID, crate);
    Run(10);
    for (ClientID id : {0, 1, 2})
        EXPECT_EQ(M(id).GetOwnerClientID(crate), 0) << id;
    EXPECT_EQ(Count(0, EOp::BecameLocal, crate), 1u);
    EXPECT_EQ(Count(1, EOp::BecameRemote, crate), 1u);
    EXPECT_EQ(M(0).GetSeqNr(crate), 1);
}

TEST_F(GameOfMachines, ALeavingClientsEntitiesGoOrPassToTheHost)
{
    Join(0);
    Join(1);
    Join(2);
    const EntityID hero = M(1).CreateAndBind(NetworkType::ClientAuth, "hero");
    const EntityID crate = M(1).CreateAndBind(NetworkType::SharedAnySpawn, "crate");
    M(1).SetState(crate, {7});
    Run(10);
    ASSERT_TRUE(M(2).IsBound(crate));
    Leave(1);
    // Flush delivers the news of the departure while no manager runs Update, so the checks up to
    // the next Run show what handling the event does by itself.
    hub.Flush();
    // The host takes the transferable one at once; the non-transferable one goes everywhere.
    EXPECT_EQ(M(0).GetOwnerClientID(crate), 0);
    EXPECT_EQ(M(0).GetSeqNr(crate), 1);
    EXPECT_EQ(Count(0, EOp::BecameLocal, crate), 1u);
    EXPECT_FALSE(M(0).IsBound(hero));
    EXPECT_FALSE(M(2).IsBound(hero));
    // The other client keeps it until the host's control blob names the host.
    EXPECT_TRUE(M(2).IsBound(crate));
    Run(10);
    EXPECT_EQ(M(2).GetOwnerClientID(crate), 0);
    EXPECT_TRUE(M(2).IsBound(crate));
    EXPECT_EQ(Count(2, EOp::Destroy, crate), 0u);

    // A machine that joins with the freed ClientID inherits nothing.
    RecordingEntityManager& again = Join(1);
    Run(10);
    EXPECT_EQ(again.GetOwnerClientID(crate), 0);
    EXPECT_TRUE(again.IsBound(crate));
    EXPECT_EQ(M(0).GetOwnerClientID(hero), InvalidClientID);
}

// A machine takes control of a crate and lets it go before any blob of its could tell the others: a client
// takes it from another client, or the host from a client that leaves (which the other client keeps for the
// host's claim). The crate goes from every machine all the same, once.
TEST_F(GameOfMachines, AnEntityTakenAndReleasedAtOnceGoesEverywhere)
{
    struct Case
    {
        const char* what;
        ClientID taker;
        bool ownerLeaves;
    };
    const Case cases[] = {
        {"a client takes it from another", 2, false},
        {"the host takes it from a client that leaves", 0, true},
    };
    for (const Case& c : cases)
    {
        for (ClientID id : {0, 1, 2})
            Join(id);
        const EntityID crate = M(1).CreateAndBind(NetworkType::SharedAnySpawn, "crate");
        M(1).SetState(crate, {7});
        Run(10);
        ASSERT_TRUE(M(0).IsBound(crate)) << c.what;
        ASSERT_TRUE(M(2).IsBound(crate)) << c.what;
        if (c.ownerLeaves)
        {
            Leave(1);
            hub.Flush();
        }
        else
        {
            M(c.taker).TakeControl(crate);
        }
        ASSERT_EQ(M(c.taker).GetOwnerClientID(crate), c.taker) << c.what;
        // No Run lies between the take and the release, so the other machines have not yet seen a
        // blob that names the taker.
        M(c.taker).ReleaseAndUnbind(crate);
        EXPECT_FALSE(M(c.taker).IsBound(crate)) << c.what;
        // 200 ticks outlast the 120 updates of a transferring section and the delivery delay, so a
        // leftover header that could bring the crate back would have shown by now.
        Run(200);
        for (auto& [id, machine] : machines)
        {
            EXPECT_FALSE(machine.manager->IsBound(crate)) << c.what << ", machine " << id;
            EXPECT_EQ(machine.manager->GetEntities().count(crate), 0u) << c.what << ", machine " << id;
            EXPECT_EQ(Count(id, EOp::Destroy, crate), 1u) << c.what << ", machine " << id;
        }
        // Checked here because the Leave calls below destroy the managers before TearDown can look
        // at them.
        for (auto& [id, machine] : machines)
            EXPECT_EQ(machine.manager->validationFailures, 0) << c.what << ", machine " << id;
        // Machine 1 is already gone when ownerLeaves was set, and Leave must not take it out of
        // the hub twice.
        for (ClientID id : {0, 1, 2})
            if (machines.count(id) != 0)
                Leave(id);
        hub.Flush();
    }
}

// Two machines take the crate in one tick and the one that loses the tie releases it: the winner keeps it, and it
// comes back on the loser as the winner's, not to be heard of there as gone or as local again.
TEST_F(GameOfMachines, AReleasedEntityWhoseClaimLosesStaysWithTheWinner)
{
    Join(0);
    Join(1);
    Join(2);
    const EntityID crate = M(1).CreateAndBind(NetworkType::SharedAnySpawn, "crate");
    M(1).SetState(crate, {7});
    Run(10);
    // Both claims carry number 1, so machine 0 wins by its lower ClientID. Machine 2 releases
    // before it can hear of that, and so gives up a crate it only believed to own.
    M(0).TakeControl(crate);
    M(2).TakeControl(crate);
    M(2).ReleaseAndUnbind(crate);
    M(0).SetState(crate, {8});
    Run(200);
    for (ClientID id : {0, 1, 2})
    {
        EXPECT_EQ(M(id).GetOwnerClientID(crate), 0) << id;
        EXPECT_TRUE(M(id).IsBound(crate)) << id;
    }
    ASSERT_NE(M(2).GetLoaded(crate), nullptr);
    EXPECT_EQ(*M(2).GetLoaded(crate), std::vector<uint8_t>{8});
    EXPECT_EQ(Count(2, EOp::Destroy, crate), 1u) << "its own release";
    EXPECT_EQ(Count(2, EOp::Create, crate), 2u) << "from the crate's first data, then from the winner's";
    // The crate was not bound on machine 2 when the winner's blobs came, so it is created anew and
    // no change of a bound entity is recorded.
    EXPECT_EQ(Count(2, EOp::BecameRemote, crate), 0u);
    EXPECT_EQ(Count(2, EOp::FlagsChange, crate), 0u);
}

// One manager on a recording client, fed hand-made control blobs of machine 1 or 2.
class ControlHeaderRules : public ::testing::Test
{
protected:
    // The client is made as host, so this machine is ClientID 0 and the senders 1 and 2 are its
    // peers. Nothing is exchanged: the tests play the peers by handing events straight to the
    // manager.
    void SetUp() override
    {
        zarn::EnableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork);
        client->SetClientIDs({0, 1, 2});
        manager = std::make_unique<RecordingEntityManager>(client, logger);
    }
    void TearDown() override { zarn::DisableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork); }

    // The tests fill this by position, so the order of the fields matters. The defaults make a
    // lone EntityID a complete header: an active hero that cannot change hands.
    struct Header
    {
        EntityID entity;
        bool transferring = false;
        uint8_t flags = 0;
        std::string prefab = "hero";
        NetworkType type = NetworkType::ClientAuth;
        uint16_t seqNr = 0;
    };
    // Writes a control blob field by field and delivers it as if from the given machine. Each call
    // with the same sender and BlobID is a new version of that blob, so an entity left out counts
    // as dropped.
    void Send(ClientID from, BlobID blob, const std::vector<Header>& headers, uint16_t simSeqNr = 1)
    {
        std::vector<uint8_t> bytes;
        {
            zarn::StdVectorStream stream(bytes);
            zarn::BitStreamWriter writer(stream);
            writer.WriteBool(true);
            writer.WriteUInt16(simSeqNr);
            writer.WriteUInt32(uint32_t(headers.size()), 7);
            for (const Header& header : headers)
            {
                // The blob header ends on a byte already, 1 + 16 + 7 bits; after an entity this
                // fills up the last byte, as the reader aligns before each header.
                writer.Flush();
                writer.WriteUInt32(header.entity.Value(), 24);
                writer.WriteBool(header.transferring);
                writer.WriteUInt8(header.flags);
                // A transferring header ends after its flags, 24 + 1 + 8 = 33 bits, the smallest
                // one the reader accepts.
                if (header.transferring)
                    continue;
                writer.WriteString(header.prefab.c_str());
                writer.WriteUInt32(uint32_t(header.type) >> 1, 2);
                // Types that cannot change hands carry no number, so seqNr has no effect for them.
                if (EntityManager2::IsTransferable(header.type))
                    writer.WriteUInt16(header.seqNr);
            }
            writer.Flush();
        }
        NetEvent event = NetEvent::CreateBlobDataUpdated(0, blob, bytes);
        event.mClientID = from;
        manager->HandleNetEvent(event);
    }
    // A data blob with one record. Its transfer number is 0 each time, which the collector accepts
    // again because equal numbers pass.
    void SendData(ClientID from, BlobID blob, EntityID entity, const std::vector<uint8_t>& data)
    {
        std::vector<uint8_t> bytes;
        {
            zarn::StdVectorStream stream(bytes);
            zarn::BitStreamWriter writer(stream);
            writer.WriteBool(false);
            writer.WriteUInt16(1);
            writer.WriteUInt32(1, 5);
            writer.WriteUInt32(entity.Value(), 24);
            writer.WriteUInt8(0);
            // With this the headers come to 22 + 42 = 64 bits, so the data starts on a byte. The
            // 10 bits hold at most 1023, the longest data a test can send.
            writer.WriteUInt32(uint32_t(data.size()), 10);
            writer.Flush();
            writer.WriteBytes(data.data(), data.size());
        }
        NetEvent event = NetEvent::CreateBlobDataUpdated(0, blob, bytes);
        event.mClientID = from;
        manager->HandleNetEvent(event);
    }

    std::shared_ptr<RecordingNetworkClient> client = std::make_shared<RecordingNetworkClient>(true);
    std::shared_ptr<RecordingNetLogger> logger = std::make_shared<RecordingNetLogger>();
    std::unique_ptr<RecordingEntityManager> manager;
};

TEST_F(ControlHeaderRules, AHeaderCountsOnlyForAnEntityItsSenderMayAnnounce)
{
    struct Case
    {
        const char* what;
        uint32_t entity;
        NetworkType type;
        bool counts;
    };
    // An EntityID is its maker's ClientID in the top 8 bits and the index in the lower 16:
    // 0x020006 is entity 6 of machine 2. The sender is machine 1 in each row, and each row has an
    // EntityID of its own, so no row finds the record of another.
    const Case cases[] = {
        {"the invalid EntityID", 0x000000, NetworkType::ClientAuth, false},
        {"index 0 of its own", 0x010000, NetworkType::ClientAuth, false},
        {"its own", 0x010005, NetworkType::ClientAuth, true},
        {"another machine's, not transferable", 0x020005, NetworkType::ClientAuth, false},
        {"another machine's, transferable", 0x020006, NetworkType::SharedAnySpawn, true},
        {"host-only, of its own making", 0x010007, NetworkType::HostAuth, false},
        {"host-spawned, of its own making", 0x010008, NetworkType::SharedHostSpawn, false},
        {"host-spawned, named as the host's but never made by it", 0x000009, NetworkType::SharedHostSpawn, false},
        {"transferable, named as the host's but never made by it", 0x00000B, NetworkType::SharedAnySpawn, false},
        {"host-only, of the host's making", 0x00000A, NetworkType::HostAuth, false},
        {"made by no machine", 0xFF0001, NetworkType::SharedAnySpawn, false},
    };
    const unsigned asserts = zarn::GetNetAssertCount();
    for (const Case& c : cases)
    {
        Header header;
        header.entity = EntityID::FromValue(c.entity);
        header.type = c.type;
        header.seqNr = 1;
        Send(1, BlobID(100), {header});
        EXPECT_EQ(manager->GetOwnerClientID(header.entity) == 1, c.counts) << c.what;
    }
    EXPECT_EQ(logger->Count("[zarn_net] Control header of EntityID 9 from client 1 ignored: the host never made it.\n"),
              1u);

    // What the host did make, a client takes over with a newer number.
    for (const NetworkType type : {NetworkType::SharedHostSpawn, NetworkType::SharedAnySpawn})
    {
        Header header;
        // Made here by the host, the entity has a record with number 0, and the header's 1 is
        // newer.
        header.entity = manager->CreateAndBind(type, "hero");
        header.type = type;
        header.seqNr = 1;
        Send(1, BlobID(100), {header});
        EXPECT_EQ(manager->GetOwnerClientID(header.entity), 1) << int(type);
    }
    EXPECT_EQ(zarn::GetNetAssertCount(), asserts);
}

// The second and third headers differ from the record in prefab and in type, and bring flags 4
// with them. Being ignored keeps the entity listed; if they were refused, the reader would miss it
// in the new version and have it removed.
TEST_F(ControlHeaderRules, AHeaderContradictingTheRecordIsIgnoredAndTheEntityStays)
{
    const EntityID hero(1, 5);
    Send(1, BlobID(100), {{hero, false, 0, "hero", NetworkType::ClientAuth}});
    SendData(1, BlobID(101), hero, {1});
    manager->Update();
    ASSERT_TRUE(manager->IsBound(hero));
    const unsigned asserts = zarn::GetNetAssertCount();
    Send(1, BlobID(100), {{hero, false, 4, "villain", NetworkType::ClientAuth}});
    Send(1, BlobID(100), {{hero, false, 4, "hero", NetworkType::SharedAnySpawn, 9}});
    EXPECT_EQ(zarn::GetNetAssertCount(), asserts);
    EXPECT_TRUE(manager->IsBound(hero));
    EXPECT_EQ(manager->GetEntities().at(hero).prefabName, "hero");
    EXPECT_EQ(manager->GetEntities().at(hero).networkType, NetworkType::ClientAuth);
    EXPECT_EQ(manager->GetPermanentFlags(hero), 0) << "nothing of an ignored header is used";
}

TEST_F(ControlHeaderRules, FlagsComeOnlyFromTheOwnerOrThePreviousOwnersHandOver)
{
    const EntityID crate(1, 5);
    Send(1, BlobID(100), {{crate, false, 0x01, "crate", NetworkType::SharedAnySpawn, 3}});
    EXPECT_EQ(manager->GetPermanentFlags(crate), 0x01);
    // Machine 2 claims with an older number: it loses, and its flags are not taken.
    Send(2, BlobID(100), {{crate, false, 0x02, "crate", NetworkType::SharedAnySpawn, 2}});
    EXPECT_EQ(manager->GetOwnerClientID(crate), 1);
    EXPECT_EQ(manager->GetPermanentFlags(crate), 0x01);
    // Machine 2 has never owned the crate, so it cannot pass for the previous owner by calling its
    // header a hand-over.
    Send(2, BlobID(101), {{crate, true, 0x02}});
    EXPECT_EQ(manager->GetPermanentFlags(crate), 0x01);
    // Machine 2 takes it with a newer number; machine 1's hand-over may still add flags, machine 2's is owner.
    Send(2, BlobID(100), {{crate, false, 0x04, "crate", NetworkType::SharedAnySpawn, 4}});
    EXPECT_EQ(manager->GetOwnerClientID(crate), 2);
    EXPECT_EQ(manager->GetPermanentFlags(crate), 0x05);
    Send(1, BlobID(100), {{crate, true, 0x08}});
    // 0x05 | 0x08 gives 0x0D, taken from machine 1 as the owner before machine 2.
    EXPECT_EQ(manager->GetPermanentFlags(crate), 0x0D);
    // Flags are never taken away, and the subclass hears each change.
    Send(2, BlobID(100), {{crate, false, 0x00, "crate", NetworkType::SharedAnySpawn, 4}});
    EXPECT_EQ(manager->GetPermanentFlags(crate), 0x0D);
    const std::vector<RecordingEntityManager::Call> changes = manager->GetCalls(EOp::FlagsChange);
    // 0 to 0x01, 0x01 to 0x05 and 0x05 to 0x0D. The headers that were turned down and the one with
    // no flags change nothing and record no call.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[2].newFlags, 0x0D);
    EXPECT_EQ(changes[2].oldFlags, 0x05);
}

// 1023 bytes are the most a 10-bit length can announce, more than the 1015 this machine may put in
// a blob of its own. The size kept for the entity is therefore capped, or taking control would ask
// for room that not even an empty blob has.
TEST_F(ControlHeaderRules, APeersLongDataIsKeptBelowWhatABlobHoldsWhenControlIsTaken)
{
    const EntityID crate(1, 5);
    Send(1, BlobID(100), {{crate, false, 0, "crate", NetworkType::SharedAnySpawn, 0}});
    SendData(1, BlobID(101), crate, std::vector<uint8_t>(1023, 0x77));
    manager->Update();
    ASSERT_TRUE(manager->IsBound(crate));
    EXPECT_EQ(manager->GetBlobSize(crate), EntityManager2::kMaxBlobSize);
    const unsigned asserts = zarn::GetNetAssertCount();
    manager->TakeControl(crate);
    EXPECT_EQ(zarn::GetNetAssertCount(), asserts);
    EXPECT_EQ(manager->GetOwnerClientID(crate), 0);
    EXPECT_EQ(manager->GetControlState(crate), 0);
}

// Three records of machine 2 in different states: known from a header only, spawned from data, and
// transferable without data. The first two go with their owner, the last one passes to the host.
TEST_F(ControlHeaderRules, ARemovedClientsRecordsGoSoThatItsClientIDStartsClean)
{
    const EntityID announced(2, 5);
    const EntityID spawned(2, 6);
    const EntityID crate(2, 7);
    Send(2, BlobID(100),
         {{announced, false, 0, "hero", NetworkType::ClientAuth},
          {spawned, false, 0, "hero", NetworkType::ClientAuth},
          {crate, false, 0, "crate", NetworkType::SharedAnySpawn, 0}});
    SendData(2, BlobID(101), spawned, {1});
    manager->Update();
    ASSERT_TRUE(manager->IsBound(spawned));
    ASSERT_EQ(manager->GetEntities().size(), 3u);

    NetEvent removed = NetEvent::CreateClientRemoved(2);
    manager->HandleNetEvent(removed);
    EXPECT_EQ(manager->GetEntities().count(announced), 0u) << "never spawned, gone all the same";
    EXPECT_EQ(manager->GetEntities().count(spawned), 0u);
    EXPECT_EQ(manager->GetOwnerClientID(crate), 0) << "the host took the transferable one";
    EXPECT_EQ(manager->GetRemoteBlobManagers().count(2), 0u);

    // The roster reporting this machine gone touches none of its own entities.
    const EntityID own = manager->CreateAndBind(NetworkType::SharedAnySpawn, "crate");
    // Here HostClientID is the local machine, whose entities must not be treated as those of a
    // departed peer.
    manager->HandleNetEvent(NetEvent::CreateClientRemoved(HostClientID));
    EXPECT_EQ(manager->GetOwnerClientID(own), HostClientID);
    EXPECT_TRUE(manager->IsBound(own));

    // A new machine 2: its first data for an old EntityID finds no record and is not delivered.
    manager->HandleNetEvent(NetEvent::CreateClientAdded(2));
    SendData(2, BlobID(101), announced, {2});
    manager->Update();
    EXPECT_FALSE(manager->IsBound(announced));
    EXPECT_EQ(manager->GetCalls(EOp::Create).size(), 3u) << "spawned, the host's take of the crate, its own";
}

TEST_F(ControlHeaderRules, OneMachineMakesAtMost65535RecordsHere)
{
    // 516 control blobs of 127 headers and one of 3 name 65535 entities; one header more is refused.
    uint32_t index = 1;
    // The 517 blobs take the IDs 100 to 616, so blob 700, used below for one header too many, is a
    // new one and replaces no earlier list.
    for (uint16_t blob = 100; index <= EntityManager2::kMaxRecordsPerClient; ++blob)
    {
        std::vector<Header> headers;
        for (; headers.size() < 127 && index <= EntityManager2::kMaxRecordsPerClient; ++index)
            headers.push_back({EntityID(1, index), false, 0, "h"});
        Send(1, BlobID(blob), headers);
    }
    ASSERT_EQ(manager->GetEntities().size(), EntityManager2::kMaxRecordsPerClient);
    // Machine 1 has used each index of its own, so the extra header names an entity of machine 2,
    // which a transferable type allows. Its value is 2 * 65536 + 1 = 131073.
    Send(1, BlobID(700), {{EntityID(2, 1), false, 0, "crate", NetworkType::SharedAnySpawn, 1}});
    EXPECT_EQ(manager->GetEntities().size(), EntityManager2::kMaxRecordsPerClient);
    EXPECT_EQ(logger->Count("[zarn_net] Control header of EntityID 131073 from client 1 ignored: the client has "
                            "65535 entities already.\n"),
              1u);
    // Another machine is not held to the first one's count.
    Send(2, BlobID(100), {{EntityID(2, 1)}});
    // Works only because the refused header left no record: a stored crate of a transferable type
    // would contradict this plain hero.
    EXPECT_EQ(manager->GetOwnerClientID(EntityID(2, 1)), 2);
}

TEST_F(ControlHeaderRules, BlobsOutsideTheRangeOrOfAnotherSimulationChangeNothing)
{
    // The range has 899 blobs, 100 to 998, so 99 and 999 are its nearest neighbours on either
    // side.
    Send(1, BlobID(99), {{EntityID(1, 5)}});
    Send(1, BlobID(999), {{EntityID(1, 6)}});
    // The 2 is the blob's simSeqNr; the manager runs with 1, and the reader drops a version with
    // another number before looking at its headers.
    Send(1, BlobID(100), {{EntityID(1, 7)}}, 2);
    EXPECT_TRUE(manager->GetEntities().empty());
    // A record that never spawned stays when its owner's blob drops it... until its owner leaves.
    Send(1, BlobID(100), {{EntityID(1, 8)}});
    // No headers, but still 3 bytes of content, so this is a new version that lists nothing and
    // not a blob that is gone.
    Send(1, BlobID(100), {});
    EXPECT_EQ(manager->GetEntities().count(EntityID(1, 8)), 1u);
}

TEST(EntityManager2Test, WhoMaySpawnWhatFollowsTheType)
{
    struct Case
    {
        NetworkType type;
        bool onClient;
        bool onHost;
    };
    const Case cases[] = {
        {NetworkType::None, true, true},
        {NetworkType::ClientAuth, true, true},
        {NetworkType::HostAuth, false, true},
        {NetworkType::SharedAnySpawn, true, true},
        {NetworkType::SharedHostSpawn, false, true},
    };
    auto logger = std::make_shared<RecordingNetLogger>();
    for (const Case& c : cases)
    {
        for (bool host : {false, true})
        {
            auto client = std::make_shared<RecordingNetworkClient>(host);
            RecordingEntityManager manager(client, logger);
            const EntityID entity = manager.CreateAndBind(c.type, "thing");
            EXPECT_EQ(entity.IsValid(), host ? c.onHost : c.onClient) << int(c.type) << " host " << host;
            // An entity without the network bit is in no blob.
            if (entity.IsValid())
                EXPECT_EQ(manager.GetControlBlobID(entity), c.type == NetworkType::None ? 0 : 100);
        }
    }
    // The logger is shared by the managers of all rows, so the two refusals on the client, for
    // HostAuth and SharedHostSpawn, add up here.
    EXPECT_EQ(logger->Count("[zarn_net] Trying to spawn an Entity with prefab thing that isn't allowed to be spawned "
                            "on this client!"),
              2u);
    // No local ClientID yet, or no network: nothing.
    auto unnamed = std::make_shared<RecordingNetworkClient>(false);
    unnamed->SetLocalClientID(InvalidClientID);
    RecordingEntityManager manager(unnamed, logger);
    EXPECT_FALSE(manager.CreateLocalEntity(NetworkType::ClientAuth, "thing").IsValid());
}

// An index has 16 bits and 0 is not used, which leaves 65535. Type None keeps the entities out of
// the blobs, so only the indexes run out.
TEST(EntityManager2Test, WithAllIndexesInUseNoEntityIDIsGiven)
{
    auto client = std::make_shared<RecordingNetworkClient>(true);
    auto logger = std::make_shared<RecordingNetLogger>();
    RecordingEntityManager manager(client, logger);
    std::vector<EntityID> made;
    for (int i = 0; i < 65535; ++i)
    {
        made.push_back(manager.CreateAndBind(NetworkType::None, "pebble"));
        ASSERT_TRUE(made.back().IsValid()) << i;
    }
    EXPECT_FALSE(manager.CreateLocalEntity(NetworkType::None, "pebble").IsValid());
    EXPECT_EQ(logger->Count("[zarn_net] ERROR: Out of EntityID's! All 65535 indexes of client 0 are in use.\n"), 1u);
    // This frees the only index, so the next entity has to get the same EntityID back.
    manager.ReleaseAndUnbind(made[1234]);
    EXPECT_EQ(manager.CreateAndBind(NetworkType::None, "pebble"), made[1234]);
    EXPECT_EQ(manager.validationFailures, 0);
}

// The manager's last argument starts it as not ready. An entity may be made all the same, but it
// waits for SetReadyForRemoteData before it goes into any blob sent.
TEST(EntityManager2Test, RemoteBlobsWaitUntilTheManagerIsReady)
{
    auto client = std::make_shared<RecordingNetworkClient>(true);
    client->SetClientIDs({0, 1});
    auto logger = std::make_shared<RecordingNetLogger>();
    RecordingEntityManager manager(client, logger, 1, false);
    manager.CreateAndBind(NetworkType::ClientAuth, "hero");
    manager.Update();
    EXPECT_TRUE(client->GetCalls(RecordingNetworkClient::Op::SetBlobData).empty()) << "no blob work while not ready";
    manager.SetReadyForRemoteData(true);
    const std::vector<RecordingNetworkClient::Call> asked =
        client->GetCalls(RecordingNetworkClient::Op::RequestBlobUpdates);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].blob, 100);
    EXPECT_EQ(asked[0].lastBlob, 999);
    manager.Update();
    // One control blob and one data blob for the single hero.
    EXPECT_EQ(client->GetCalls(RecordingNetworkClient::Op::SetBlobData).size(), 2u);
}

} // namespace
