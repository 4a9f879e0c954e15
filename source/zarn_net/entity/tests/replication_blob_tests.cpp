// The control and data blobs and the blob managers: the bytes they put on the wire, where they place
// entities, how BlobIDs run out and come back, and what the readers make of a peer's blobs, broken ones
// included.

#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_event.h"
#include "zarn_net/entity/entity_manager2.h"
#include "zarn_net/entity/local_blob_manager.h"
#include "zarn_net/entity/remote_data_blobs.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/log_print.h"
#include "zarn_sys/vector_stream.h"

#include "support/recording_entity_manager.h"
#include "support/recording_net_logger.h"
#include "support/recording_network_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using zarntest::RecordingEntityManager;
using zarntest::RecordingNetLogger;
using zarntest::RecordingNetworkClient;
using Op = RecordingNetworkClient::Op;

namespace
{

class BlobBytesTest : public ::testing::Test
{
protected:
    void SetUp() override { zarn::EnableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork); }
    void TearDown() override { zarn::DisableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork); }

    // The client is machine 1, alone in the game.
    std::shared_ptr<RecordingNetworkClient> client = std::make_shared<RecordingNetworkClient>(false);
    std::shared_ptr<RecordingNetLogger> logger = std::make_shared<RecordingNetLogger>();

    std::vector<uint8_t> LastBlob(BlobID blob) const
    {
        std::vector<uint8_t> bytes;
        for (const RecordingNetworkClient::Call& call : client->GetCalls(Op::SetBlobData))
            if (call.blob == blob)
                bytes = call.bytes;
        return bytes;
    }
};

std::vector<uint8_t> TenBytes(uint8_t first)
{
    std::vector<uint8_t> bytes;
    for (uint8_t i = 0; i < 10; ++i)
        bytes.push_back(uint8_t(first + i));
    return bytes;
}

TEST_F(BlobBytesTest, TheFirstEntityOfAClientMakesControlBlob100AndDataBlob101)
{
    RecordingEntityManager manager(client, logger);
    const EntityID hero = manager.CreateAndBind(zarn::NetworkType::ClientAuth, "hero");
    EXPECT_EQ(hero, EntityID(1, hero.GetLocalIndex()));

    const std::vector<RecordingNetworkClient::Call> created = client->GetCalls(Op::CreateBlob);
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[0].blob, 100);
    EXPECT_EQ(created[0].name, "Local Control Blob");
    EXPECT_EQ(created[1].blob, 101);
    EXPECT_EQ(created[1].name, "Local Data Blob");
    for (const RecordingNetworkClient::Call& call : created)
    {
        EXPECT_TRUE(call.autoSubscribe);
        EXPECT_EQ(call.deltaType, zarn::BlobDeltaType::CopyLiteral);
        EXPECT_FLOAT_EQ(call.sendInterval, 1.0f / 30);
    }
    EXPECT_EQ(manager.GetControlBlobID(hero), 100);
    EXPECT_EQ(manager.GetOwnerClientID(hero), 1);
    EXPECT_EQ(manager.GetControlState(hero), 0);
}

TEST_F(BlobBytesTest, OneEntityGivesTheControlBlobAndAnEighteenByteDataBlob)
{
    RecordingEntityManager manager(client, logger);
    const EntityID hero = manager.CreateAndBind(zarn::NetworkType::ClientAuth, "hero");
    const uint32_t id = hero.Value();
    manager.SetState(hero, TenBytes(0xA0));
    manager.Update();

    // isControlBlob, simSeqNr 1, count 1; EntityID, state 0, flags 0, "hero" as a string, ClientAuth (code 0).
    const std::vector<uint8_t> control{
        0x80, 0x00, 0x81, uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id), 0x00, 0x02, 0x34, 0x32, 0xB9, 0x37, 0x80};
    EXPECT_EQ(LastBlob(BlobID(100)), control);

    // isControlBlob 0, simSeqNr 1, count 1; EntityID, transfer number 0, length 10 in 64 bits, then the data.
    const uint64_t header = (uint64_t(1) << 47) | (uint64_t(1) << 42) | (uint64_t(id) << 18) | 10;
    std::vector<uint8_t> data;
    for (int shift = 56; shift >= 0; shift -= 8)
        data.push_back(uint8_t(header >> shift));
    if (id == 0x010001)
        EXPECT_EQ(data, (std::vector<uint8_t>{0x00, 0x00, 0x84, 0x04, 0x00, 0x04, 0x00, 0x0A}));
    const std::vector<uint8_t> state = TenBytes(0xA0);
    data.insert(data.end(), state.begin(), state.end());
    EXPECT_EQ(LastBlob(BlobID(101)), data);
    EXPECT_EQ(LastBlob(BlobID(101)).size(), 18u);
    EXPECT_EQ(manager.GetBlobSize(hero), 16);
    EXPECT_EQ(manager.GetDataBlobID(hero), 101);

    // A quiet control blob is not written again; the data blob is, every update.
    client->ClearCalls();
    manager.Update();
    EXPECT_TRUE(LastBlob(BlobID(100)).empty());
    EXPECT_EQ(LastBlob(BlobID(101)), data);
}

TEST_F(BlobBytesTest, TwoEntitiesOfTenBytesMakeAThirtyFourByteDataBlob)
{
    RecordingEntityManager manager(client, logger);
    const EntityID first = manager.CreateAndBind(zarn::NetworkType::ClientAuth, "hero");
    const EntityID second = manager.CreateAndBind(zarn::NetworkType::ClientAuth, "hero");
    manager.SetState(first, TenBytes(0x10));
    manager.SetState(second, TenBytes(0x20));
    manager.Update();
    const std::vector<uint8_t> bytes = LastBlob(BlobID(101));
    ASSERT_EQ(bytes.size(), 34u);
    EXPECT_EQ(bytes[2] & 0x7C, 2 << 2) << "count 2";
    // The second record: its EntityID, transfer number 0, length 10 and six fill bits, then its data.
    const uint32_t id = second.Value();
    const std::vector<uint8_t> header{uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id), 0x00, 0x02, 0x80};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 18, bytes.begin() + 24), header);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 24, bytes.end()), TenBytes(0x20));
}

TEST_F(BlobBytesTest, StateOverTheBlobLimitIsRefusedOnceAndTheLastGoodStateKept)
{
    RecordingEntityManager manager(client, logger);
    const EntityID hero = manager.CreateAndBind(zarn::NetworkType::ClientAuth, "hero");
    manager.SetState(hero, TenBytes(1));
    manager.Update();
    const std::vector<uint8_t> good = LastBlob(BlobID(101));

    const unsigned asserts = zarn::GetNetAssertCount();
    manager.SetState(hero, std::vector<uint8_t>(1016, 0x55));
    for (int i = 0; i < 3; ++i)
        manager.Update();
    EXPECT_EQ(LastBlob(BlobID(101)), good);
    EXPECT_EQ(manager.GetBlobSize(hero), 16);
    size_t refusals = 0;
    for (const std::string& line : logger->lines)
        refusals += line.find("more than the 1015 a data blob carries") != std::string::npos;
    EXPECT_EQ(refusals, 1u);

    // The largest state allowed travels, alone in its blob.
    manager.SetState(hero, std::vector<uint8_t>(1015, 0x66));
    manager.Update();
    manager.Update();
    EXPECT_EQ(manager.GetBlobSize(hero), 1021);
    bool carried = false;
    for (const RecordingNetworkClient::Call& call : client->GetCalls(Op::SetBlobData))
        carried |= call.bytes.size() == 1023;
    EXPECT_TRUE(carried);
    EXPECT_EQ(zarn::GetNetAssertCount(), asserts);
}

struct BlobManagerFixture
{
    std::shared_ptr<RecordingNetworkClient> client = std::make_shared<RecordingNetworkClient>(true);
    std::shared_ptr<RecordingNetLogger> logger = std::make_shared<RecordingNetLogger>();
    std::map<EntityID, std::vector<uint8_t>> states;
    zarn::LocalBlobManager blobs{
        client,
        [](zarn::MarkedBitStreamWriter& writer, EntityID entity)
        {
            writer.Flush();
            zarn::SerializeEntityID(entity, writer);
            writer.WriteBits(0, 9);
            return true;
        },
        [](zarn::MarkedBitStreamWriter& writer, EntityID entity)
        {
            writer.Flush();
            zarn::SerializeEntityID(entity, writer);
            writer.WriteBits(1 << 8, 9);
            return true;
        },
        [this](EntityID entity, BlobID, zarn::MarkedBitStreamWriter& writer, const zarn::Stream&)
        {
            const std::vector<uint8_t>& bytes = states[entity];
            writer.WriteBytes(bytes.data(), bytes.size());
            return true;
        },
        zarn::EntityBlobIDFirst,
        zarn::EntityBlobIDEnd,
        1.0f / 30,
        1.0f / 30,
        logger};
};

TEST(LocalBlobManagerTest, BlobIDsRunOutAfter899BlobsAndAFreedOneIsHandedOutNext)
{
    BlobManagerFixture f;
    // Entities estimated at 1017 bytes take a data blob each (an unwritten one beside them counts 6); 891 of
    // them and their 8 control blobs use all 899 BlobIDs.
    BlobID control;
    for (uint32_t i = 1; i <= 891; ++i)
        ASSERT_TRUE(f.blobs.AddEntity(EntityID(0, i), "rock", 1017, control)) << i;
    EXPECT_EQ(f.logger->Count("[zarn_net] ERROR: Out of BlobID's!\n"), 0u);
    EXPECT_FALSE(f.blobs.AddEntity(EntityID(0, 892), "rock", 1017, control));
    EXPECT_EQ(f.logger->Count("[zarn_net] ERROR: Out of BlobID's!\n"), 1u);
    EXPECT_EQ(f.blobs.GetControlState(EntityID(0, 892)), -1) << "refused whole, not left in a control blob";
    EXPECT_EQ(f.blobs.GetDataBlobs().size(), 891u);
    EXPECT_EQ(f.blobs.GetControlBlobs().size(), 8u);

    // The data blob of entity 1 is 101; once it is empty it goes at the next update and 101 comes back.
    f.blobs.RemoveEntity(EntityID(0, 1));
    EXPECT_EQ(f.blobs.GetControlState(EntityID(0, 1)), -1);
    f.blobs.Update(1);
    bool destroyed101 = false;
    for (const RecordingNetworkClient::Call& call : f.client->GetCalls(Op::DestroyBlob))
        destroyed101 |= call.blob == 101;
    EXPECT_TRUE(destroyed101);
    f.client->ClearCalls();
    ASSERT_TRUE(f.blobs.AddEntity(EntityID(0, 900), "rock", 1017, control));
    const std::vector<RecordingNetworkClient::Call> created = f.client->GetCalls(Op::CreateBlob);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].blob, 101);
}

TEST(LocalBlobManagerTest, A32ndEntityAndA128thGoToNewBlobs)
{
    BlobManagerFixture f;
    BlobID control;
    for (uint32_t i = 1; i <= 127; ++i)
    {
        ASSERT_TRUE(f.blobs.AddEntity(EntityID(0, i), "rock", 6, control));
        EXPECT_EQ(control, 100);
    }
    ASSERT_TRUE(f.blobs.AddEntity(EntityID(0, 128), "rock", 6, control));
    EXPECT_NE(control, 100);
    // 128 entities of 6 bytes in data blobs of at most 31.
    EXPECT_EQ(f.blobs.GetDataBlobs().size(), 5u);
    for (const auto& blob : f.blobs.GetDataBlobs())
        EXPECT_LE(blob->GetEntityCount(), 31u);
    f.blobs.Update(1);
    // The full control blob says 127 in its count field.
    for (const RecordingNetworkClient::Call& call : f.client->GetCalls(Op::SetBlobData))
        if (call.blob == 100)
            EXPECT_EQ(call.bytes[2] & 0x7F, 127);
}

TEST(LocalBlobManagerTest, EntitiesThatOutgrowTheirDataBlobMoveOnWithAHigherTransferNumber)
{
    BlobManagerFixture f;
    BlobID control;
    for (uint32_t i = 1; i <= 3; ++i)
    {
        ASSERT_TRUE(f.blobs.AddEntity(EntityID(0, i), "rock", 50, control));
        f.states[EntityID(0, i)] = std::vector<uint8_t>(40, uint8_t(i));
    }
    f.blobs.Update(1);
    ASSERT_EQ(f.blobs.GetDataBlobs().size(), 1u);
    // 3 + 406 + 406 + 406 passes 1024: the third moves to a new blob, the first two stay.
    for (uint32_t i = 1; i <= 3; ++i)
        f.states[EntityID(0, i)] = std::vector<uint8_t>(400, uint8_t(i));
    f.blobs.Update(1);
    ASSERT_EQ(f.blobs.GetDataBlobs().size(), 2u);
    EXPECT_TRUE(f.blobs.GetDataBlobs()[0]->HasEntity(EntityID(0, 1)));
    EXPECT_TRUE(f.blobs.GetDataBlobs()[0]->HasEntity(EntityID(0, 2)));
    EXPECT_TRUE(f.blobs.GetDataBlobs()[1]->HasEntity(EntityID(0, 3)));
    const std::vector<uint8_t>& moved = f.blobs.GetDataBlobs()[1]->GetBytes();
    ASSERT_GE(moved.size(), 8u);
    // The transfer number sits after the 22 header bits and the 24 of the EntityID: bits 46 to 53.
    const uint8_t transferNr = uint8_t(((moved[5] & 0x03) << 6) | (moved[6] >> 2));
    EXPECT_EQ(transferNr, 1);
}

TEST(LocalBlobManagerTest, ATransferringEntityLeavesAfter120UpdatesOrIsTakenBackIntoItsBlob)
{
    BlobManagerFixture f;
    BlobID control;
    ASSERT_TRUE(f.blobs.AddEntity(EntityID(0, 1), "crate", 50, control));
    ASSERT_TRUE(f.blobs.AddEntity(EntityID(0, 2), "crate", 50, control));
    f.blobs.Update(1);
    f.blobs.StartTransfer(EntityID(0, 1));
    f.blobs.StartTransfer(EntityID(0, 2));
    EXPECT_EQ(f.blobs.GetControlState(EntityID(0, 1)), 1);
    // Taken back within the period: the same control blob, active again.
    BlobID again;
    ASSERT_TRUE(f.blobs.AddEntity(EntityID(0, 2), "crate", 50, again));
    EXPECT_EQ(again, control);
    EXPECT_EQ(f.blobs.GetControlState(EntityID(0, 2)), 0);
    for (int i = 0; i < 119; ++i)
        f.blobs.Update(1);
    EXPECT_EQ(f.blobs.GetControlState(EntityID(0, 1)), 1);
    f.client->ClearCalls();
    f.blobs.Update(1);
    EXPECT_EQ(f.blobs.GetControlState(EntityID(0, 1)), -1);
    EXPECT_EQ(f.client->GetCalls(Op::SetBlobData).front().blob, control) << "written again as it expires";

    // A control blob lives while its transferring section holds an entry, and goes with the last one.
    f.blobs.StartTransfer(EntityID(0, 2));
    f.blobs.Update(1);
    EXPECT_EQ(f.blobs.GetControlBlobs().size(), 1u);
    for (int i = 0; i < 120; ++i)
        f.blobs.Update(1);
    EXPECT_TRUE(f.blobs.GetControlBlobs().empty());
}

// The reader side of data blobs, fed blob bytes written here.
struct DataBlobWriter
{
    std::vector<uint8_t> bytes;
    zarn::StdVectorStream stream{bytes};
    zarn::BitStreamWriter writer{stream};
    DataBlobWriter(uint16_t simSeqNr, uint32_t count)
    {
        writer.WriteBool(false);
        writer.WriteUInt16(simSeqNr);
        writer.WriteUInt32(count, 5);
    }
    DataBlobWriter& Record(EntityID entity, uint8_t transferNr, const std::vector<uint8_t>& data, uint32_t length = ~0u)
    {
        zarn::SerializeEntityID(entity, writer);
        writer.WriteUInt8(transferNr);
        writer.WriteUInt32(length == ~0u ? uint32_t(data.size()) : length, 10);
        writer.Flush();
        writer.WriteBytes(data.data(), data.size());
        return *this;
    }
    NetEvent Event(ClientID from, BlobID blob)
    {
        writer.Flush();
        NetEvent event = NetEvent::CreateBlobDataUpdated(0, blob, bytes);
        event.mClientID = from;
        return event;
    }
};

TEST(RemoteDataBlobsTest, TransferNumbersOrderDataAcrossTheSendersBlobs)
{
    zarn::EnableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork);
    auto logger = std::make_shared<RecordingNetLogger>();
    zarn::RemoteDataBlobs blobs(2, {}, logger);
    const EntityID entity(2, 7);
    std::vector<std::vector<uint8_t>> delivered;
    auto deliver = [&](ClientID, EntityID, BlobID, const std::vector<uint8_t>& bytes)
    {
        delivered.push_back(bytes);
        return true;
    };
    struct Step
    {
        EntityID entity;
        uint8_t transferNr;
        uint8_t marker;
        bool accepted;
    };
    // 5, then 4 dropped with its line, 5 again; for another entity 255, then 0 after it, then 255 is old.
    const EntityID other(2, 8);
    const Step steps[] = {{entity, 5, 1, true},  {entity, 4, 2, false}, {entity, 5, 3, true},
                          {other, 255, 4, true}, {other, 0, 5, true},   {other, 255, 6, false}};
    for (const Step& step : steps)
    {
        delivered.clear();
        blobs.HandleBlobData(
            1, DataBlobWriter(1, 1).Record(step.entity, step.transferNr, {step.marker}).Event(2, BlobID(200)));
        blobs.Update(deliver);
        EXPECT_EQ(delivered.size(), step.accepted ? 1u : 0u) << int(step.transferNr);
        if (step.accepted && !delivered.empty())
            EXPECT_EQ(delivered[0], std::vector<uint8_t>{step.marker});
    }
    EXPECT_EQ(logger->Count("[zarn_net] SetData call on remote Blob 200 ignored because it is an old transfer "
                            "seqnr: 4 (expected 5 or higher)"),
              1u);
    // After a reset for a new owner, any number is taken.
    blobs.ResetBlobTransferNr(entity);
    delivered.clear();
    blobs.HandleBlobData(1, DataBlobWriter(1, 1).Record(entity, 200, {9}).Event(2, BlobID(201)));
    blobs.Update(deliver);
    EXPECT_EQ(delivered.size(), 1u);
    zarn::DisableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork);
}

TEST(RemoteDataBlobsTest, UndeliveredDataIsOfferedAgain121TimesThenDropped)
{
    auto logger = std::make_shared<RecordingNetLogger>();
    zarn::RemoteDataBlobs blobs(2, {}, logger);
    blobs.HandleBlobData(1, DataBlobWriter(1, 1).Record(EntityID(2, 1), 0, {1, 2}).Event(2, BlobID(150)));
    int offers = 0;
    for (int i = 0; i < 130; ++i)
        blobs.Update(
            [&](ClientID, EntityID, BlobID, const std::vector<uint8_t>&)
            {
                ++offers;
                return false;
            });
    EXPECT_EQ(offers, 121);
    EXPECT_TRUE(blobs.GetEntries().empty());
    // Another simulation's blob changes nothing.
    blobs.HandleBlobData(1, DataBlobWriter(2, 1).Record(EntityID(2, 1), 0, {1}).Event(2, BlobID(150)));
    EXPECT_TRUE(blobs.GetEntries().empty());
}

// Every prefix of a control and a data blob, and a blob whose lengths and counts promise more than it holds,
// read by a manager without a failed check.
TEST(RemoteBlobReadTest, EveryTruncationOfTheBlobBytesIsReadWithoutAFailedCheck)
{
    auto host = std::make_shared<RecordingNetworkClient>(true);
    host->SetClientIDs({0, 1});
    auto logger = std::make_shared<RecordingNetLogger>();
    RecordingEntityManager reader(host, logger);

    std::vector<uint8_t> control{0x80, 0x00, 0x81, 0x01, 0x00, 0x01, 0x00, 0x02, 0x34, 0x32, 0xB9, 0x37, 0x80};
    std::vector<uint8_t> data = DataBlobWriter(1, 2)
                                    .Record(EntityID(1, 1), 0, TenBytes(1))
                                    .Record(EntityID(1, 2), 0, TenBytes(2))
                                    .Event(1, BlobID(101))
                                    .mData;
    ASSERT_EQ(data.size(), 34u);
    std::vector<uint8_t> overlong =
        DataBlobWriter(1, 31).Record(EntityID(1, 1), 0, TenBytes(1), 1023).Event(1, BlobID(102)).mData;
    std::vector<uint8_t> manyHeaders{0x80, 0x00, 0xFF, 0x01, 0x00};

    const unsigned asserts = zarn::GetNetAssertCount();
    for (const auto& [blob, bytes] : std::vector<std::pair<int, std::vector<uint8_t>>>{
             {100, control}, {101, data}, {102, overlong}, {103, manyHeaders}})
    {
        for (size_t length = 0; length <= bytes.size(); ++length)
        {
            NetEvent event = NetEvent::CreateBlobDataUpdated(
                0, BlobID(uint16_t(blob)), std::vector<uint8_t>(bytes.begin(), bytes.begin() + length));
            event.mClientID = 1;
            reader.HandleNetEvent(event);
            reader.Update();
        }
    }
    EXPECT_EQ(zarn::GetNetAssertCount(), asserts);
    EXPECT_EQ(reader.validationFailures, 0);
    // The whole blobs made the entity: the control blob's last full version names it, the data created it.
    EXPECT_EQ(reader.GetOwnerClientID(EntityID(1, 1)), 1);
    EXPECT_TRUE(reader.IsBound(EntityID(1, 1)));
    // A count of 127 headers in five bytes ends each read with one line, not 127: one for each of the
    // prefixes that hold the count.
    EXPECT_EQ(logger->Count("[zarn_net] RemoteControlBlob: 127 control headers announced, the blob ends after 0. "
                            "BlobID 103, ClientID 1\n"),
              3u);
}

} // namespace
