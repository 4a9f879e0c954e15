// Two machines' event managers over recording clients, the tests carrying the Events blobs between them: what
// the sender stamps, applies and stores where, when its blobs are written and freed, how the receiver
// recognises events it holds, when it applies and stops them, and what it refuses.

#include "event_test_support.h"

#include "zarn_net/common/network_ids.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using eventtest::EventMachine;
using eventtest::HandledCall;
using eventtest::HandledCalls;
using eventtest::RecordedEvent;
using Op = zarntest::RecordingNetworkClient::Op;

// Matched against the recorded log text, so a change to the manager's wording must be repeated
// here. The test that counts it keeps a VerboseNetworkLog alive meanwhile.
constexpr const char* kOutOfSpace = "Out of space for Events! Ignoring the event.";

// An Events blob as a sender writes it, with a count of the test's choosing.
std::vector<uint8_t> EventsBlobOf(uint16_t simSeqNr, uint32_t count, const std::vector<const NetworkEvent*>& events)
{
    // Declared outside the inner block, so the stream and writer that refer to it are destroyed
    // before it is returned.
    std::vector<uint8_t> bytes;
    {
        zarn::StdVectorStream stream(bytes);
        zarn::BitStreamWriter writer(stream);
        zarn::SerializeUInt16(simSeqNr, writer);
        // The count takes eight bits, so it can reach 255. It is written as given and not checked
        // against the list: a count of 3 over two events makes a blob that ends too early.
        writer.WriteUInt32(count, 8);
        for (const NetworkEvent* event : events)
            event->AppendTo(writer);
        // Bits still held by the writer must be in the vector before it is returned, or the blob
        // could lack its end.
        writer.Flush();
    }
    return bytes;
}

// Stamps an event by hand instead of through QueueEvent, so the test picks the number and no
// handler runs. The caller owns the event and must keep it alive while EventsBlobOf reads its raw
// pointer.
std::unique_ptr<RecordedEvent> StampedEvent(uint16_t seqNr, bool oneShot = true, uint32_t entity = 0)
{
    auto event = std::make_unique<RecordedEvent>(EntityID::FromValue(entity), oneShot);
    event->Initialize(seqNr, 0);
    return event;
}

class EventManagerTest : public ::testing::Test
{
protected:
    // Returns what QueueEvent gives the creator: the handler's result, or 0 if the event found no
    // room. Entity 0 names no entity, so a receiver applies such an event without anything having
    // been placed.
    uint32_t Queue(EventMachine& machine, uint32_t entity = 0, bool oneShot = true)
    {
        return machine.manager->QueueEvent(std::make_unique<RecordedEvent>(EntityID::FromValue(entity), oneShot));
    }
    // The calls the handlers made on the machine since the last look, as "apply 3" and "stop 3".
    std::vector<std::string> Calls(const EventMachine& machine)
    {
        // Both machines record into one shared list. This takes out the calls of the given machine
        // and puts the others back in their order, so looking at the host loses nothing of the
        // client's. A bare call discards what has been recorded so far.
        std::vector<std::string> out;
        std::vector<HandledCall> rest;
        for (const HandledCall& call : HandledCalls())
        {
            if (call.game == machine.game)
                out.push_back(call.what + " " + std::to_string(call.seqNr));
            else
                rest.push_back(call);
        }
        HandledCalls() = rest;
        return out;
    }
    // The sender's blobs as its next update writes them, handed to the receiver, then the receiver's pass.
    void Deliver(EventMachine& from, ClientID fromID, EventMachine& to, bool apply = true)
    {
        // The update must come first, as it writes the blob data that is then handed over. With
        // the sender's gate closed it writes none. Passing apply as false leaves new events
        // waiting in the receiver's list.
        from.manager->Update();
        to.ReceiveAllFrom(fromID, from);
        if (apply)
            to.manager->ApplyRemoteEvents();
    }
    // Both gates matter for a delivery: the host's lets its blob data out, the client's lets
    // received blobs in.
    void OpenGates()
    {
        host.manager->SetReadyForRemoteData(true);
        client.manager->SetReadyForRemoteData(true);
    }
    void Advance(EventMachine& machine, double seconds)
    {
        // Small steps are needed because the manager counts at most a tenth of a second per
        // update. The tolerance absorbs rounding in the repeated sum: 1.0 gives twenty steps,
        // where a sum just under 1.0 would otherwise add a twenty-first.
        for (double done = 0; done < seconds - 1e-9; done += 0.05)
        {
            machine.clock.Advance(0.05);
            machine.manager->Update();
        }
    }

    // Declared ahead of the machines, so it is built before them and destroyed after them. A
    // manager that goes away may still stop recorded events.
    eventtest::RecordedEventsInFactory recorded;
    EventMachine host{HostClientID};
    EventMachine client{1};
};

TEST_F(EventManagerTest, SequenceNumbersStartAtOneAndWrap)
{
    // One more than the 65536 values of a 16-bit number. The clock stands still, so no blob
    // empties: the first 1278 events are stored, and the others are dropped but still numbered and
    // applied.
    for (int i = 0; i < 65537; ++i)
        Queue(host);
    const std::vector<HandledCall>& calls = HandledCalls();
    ASSERT_GE(calls.size(), 65537u);
    EXPECT_EQ(calls.front().seqNr, 1);
    // Dropped events add stop calls between the applies, so the applies are picked out first.
    // Index i then holds number i + 1, modulo 65536: index 65534 holds 65535 and index 65535 holds
    // 0.
    std::vector<uint16_t> applied;
    for (const HandledCall& call : calls)
        if (call.what == "apply")
            applied.push_back(call.seqNr);
    ASSERT_EQ(applied.size(), 65537u);
    EXPECT_EQ(applied[65534], 65535);
    EXPECT_EQ(applied[65535], 0) << "after 65535 comes 0";
    EXPECT_EQ(applied[65536], 1);
    // The counter is wider than the sequence number and does not wrap with it.
    EXPECT_EQ(host.manager->GetEventCounters().at(int32_t(eventtest::kRecordedType)), 65537);
}

TEST_F(EventManagerTest, EventsFillTheBlobsFromNineteenDownAndDropWhatFindsNoRoom)
{
    eventtest::VerboseNetworkLog verbose;
    for (int i = 0; i < 142; ++i)
        Queue(host);
    const std::vector<zarntest::RecordingNetworkClient::Call> created = host.client->GetCalls(Op::CreateBlob);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].blob, 19);
    EXPECT_TRUE(created[0].autoSubscribe);
    EXPECT_FLOAT_EQ(created[0].sendInterval, 1.0f / 30.0f);
    EXPECT_EQ(created[0].deltaType, zarn::BlobDeltaType::CopyLiteral);
    EXPECT_EQ(created[0].name, "Events");
    ASSERT_EQ(host.manager->GetLocalBlobs().GetBlobs().size(), 1u);
    // 142 events of seven bytes make 994. One more would make 1001, which no longer fits.
    EXPECT_EQ(host.manager->GetLocalBlobs().GetBlobs()[0]->GetEventBytes(), 994u);

    Queue(host);
    ASSERT_EQ(host.client->GetCalls(Op::CreateBlob).size(), 2u);
    EXPECT_EQ(host.client->GetCalls(Op::CreateBlob)[1].blob, 18) << "the 143rd event opens the next blob";

    // Nine full blobs: the next event is applied and stopped here and never stored.
    for (int i = 143; i < 9 * 142; ++i)
        Queue(host);
    EXPECT_EQ(host.client->GetCalls(Op::CreateBlob).size(), 9u);
    EXPECT_EQ(host.logger->Count(kOutOfSpace), 0u);
    Calls(host);
    // A result other than 0, so that the 0 returned below can come only from the drop and not from
    // the handler.
    eventtest::HandlerResult() = 5;
    EXPECT_EQ(Queue(host), 0u) << "a dropped event gives its creator nothing";
    // The dropped event used up its number: 9 times 142 is 1278, and this is the next one.
    EXPECT_EQ(Calls(host), (std::vector<std::string>{"apply 1279", "stop 1279"}));
    EXPECT_EQ(host.logger->Count(kOutOfSpace), 1u);
    EXPECT_EQ(host.client->GetCalls(Op::CreateBlob).size(), 9u);
    EXPECT_EQ(host.manager->GetEventCounters().at(int32_t(eventtest::kRecordedType)), 1279)
        << "every event queued is counted, dropped or not";
}

TEST_F(EventManagerTest, AnEmptiedBlobIsDestroyedAndItsIdComesBackFirst)
{
    for (int i = 0; i < 142; ++i)
        Queue(host);
    // Ages the first blob's events by a second before the other eight blobs are filled, so that
    // the first expires alone.
    Advance(host, 1.0);
    for (int i = 0; i < 8 * 142; ++i)
        Queue(host);
    EXPECT_EQ(host.client->GetCalls(Op::CreateBlob).size(), 9u);
    EXPECT_TRUE(host.client->GetCalls(Op::DestroyBlob).empty());
    // A step longer than a tenth of a second counts as a tenth.
    host.clock.Advance(5.0);
    host.manager->Update();
    EXPECT_TRUE(host.client->GetCalls(Op::DestroyBlob).empty());
    // The first blob's events are now 1.0 + 0.1 + 0.95 = 2.05 seconds old, past their two seconds.
    // Those of the other blobs are at 1.05.
    Advance(host, 0.95);
    const auto destroyed = host.client->GetCalls(Op::DestroyBlob);
    ASSERT_EQ(destroyed.size(), 1u) << "the first blob's events were made a second earlier";
    EXPECT_EQ(destroyed[0].blob, 19);
    // The other eight blobs are still full, so this event has to open a new one, and 19 is the
    // free id.
    Queue(host);
    EXPECT_EQ(host.client->GetCalls(Op::CreateBlob).back().blob, 19);
    // Expires the eight older blobs and the reopened one: nine more destroyed after the first, ten
    // in all. The gate has been closed throughout, so ageing and freeing do not depend on it.
    Advance(host, 2.1);
    EXPECT_EQ(host.client->GetCalls(Op::DestroyBlob).size(), 10u);
    EXPECT_TRUE(host.manager->GetLocalBlobs().GetBlobs().empty());
}

TEST_F(EventManagerTest, TheGateHoldsBackBlobDataAndReceivedBlobsUntilItOpens)
{
    eventtest::HandlerResult() = 42;
    EXPECT_EQ(Queue(host), 42u) << "the handler runs here at once and its result goes to the creator";
    EXPECT_EQ(Calls(host), std::vector<std::string>{"apply 1"});
    // The blob was created when the event was queued. An update behind the closed gate keeps it
    // but sets no data.
    host.manager->Update();
    EXPECT_EQ(host.client->GetCalls(Op::CreateBlob).size(), 1u);
    EXPECT_TRUE(host.client->GetCalls(Op::SetBlobData).empty()) << "nothing reaches the peers behind the gate";

    host.manager->SetReadyForRemoteData(true);
    host.manager->Update();
    const auto written = host.client->GetCalls(Op::SetBlobData);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].blob, 19);
    EXPECT_EQ(written[0].bytes.size(), 3u + 7u) << "sequence number, count, one event of seven bytes";
    // The 16-bit sequence number comes high byte first, here 0 and 7, then the one-byte count.
    // EventsBlobOf uses the same 7 wherever its blob is meant to be accepted.
    EXPECT_EQ(written[0].bytes[0], 0);
    EXPECT_EQ(written[0].bytes[1], 7);
    EXPECT_EQ(written[0].bytes[2], 1);
    host.manager->Update();
    EXPECT_EQ(host.client->GetCalls(Op::SetBlobData).size(), 2u) << "rewritten at every update, changed or not";

    // The host has blob data to give by now, but the client's own gate is still closed.
    client.ReceiveAllFrom(HostClientID, host);
    client.manager->ApplyRemoteEvents();
    EXPECT_TRUE(Calls(client).empty()) << "the closed gate drops received blobs";
    EXPECT_TRUE(client.manager->GetRemoteLists().empty());

    client.manager->SetReadyForRemoteData(true);
    client.manager->SetReadyForRemoteData(true);
    const auto requests = client.client->GetCalls(Op::RequestBlobUpdates);
    ASSERT_EQ(requests.size(), 1u) << "only opening the gate asks again";
    // The end is exclusive: blobs 11 to 19 carry events, 20 does not.
    EXPECT_EQ(requests[0].blob, 11);
    EXPECT_EQ(requests[0].lastBlob, 20);
    // The same data as before. The earlier drop left no trace that would make the client take the
    // event for a known one.
    client.ReceiveAllFrom(HostClientID, host);
    client.manager->ApplyRemoteEvents();
    EXPECT_EQ(Calls(client), std::vector<std::string>{"apply 1"});
}

TEST_F(EventManagerTest, AnEventReceivedAgainIsAppliedOnce)
{
    OpenGates();
    Queue(host);
    Deliver(host, HostClientID, client);
    // The first event is still in the blob, so the next delivery carries a known event beside a
    // new one.
    Queue(host);
    Deliver(host, HostClientID, client);
    Deliver(host, HostClientID, client);
    EXPECT_EQ(Calls(client), (std::vector<std::string>{"apply 1", "apply 2"}));
    ASSERT_EQ(client.manager->GetRemoteLists().size(), 1u);
    EXPECT_EQ(client.manager->GetRemoteLists().at(HostClientID)->GetEntries().size(), 2u);

    // Gone from the blob, gone from the list.
    Advance(host, 2.1);
    EXPECT_EQ(host.client->GetCalls(Op::DestroyBlob).size(), 1u);
    // Empty data stands for the destroyed blob, since the fixture does not carry the destruction
    // across by itself. It marks the blob's events as gone, and the stops follow in the next pass.
    client.Receive(HostClientID, 19, {});
    client.manager->ApplyRemoteEvents();
    EXPECT_EQ(Calls(client), (std::vector<std::string>{"stop 1", "stop 2"})) << "a gone event's stop runs";
    EXPECT_TRUE(client.manager->GetRemoteLists().at(HostClientID)->GetEntries().empty());
}

TEST_F(EventManagerTest, ABadEventEndsItsBlobAndOnlyRefreshedEventsStay)
{
    client.manager->SetReadyForRemoteData(true);
    const auto first = StampedEvent(1);
    const auto second = StampedEvent(2);
    const auto third = StampedEvent(3);
    client.Receive(HostClientID, 19, EventsBlobOf(7, 2, {first.get(), second.get()}));
    // Three events said, two there: the second is refreshed, the third (new) is read but not kept, the first
    // is no longer carried.
    client.Receive(HostClientID, 19, EventsBlobOf(7, 3, {second.get(), third.get()}));
    EXPECT_EQ(client.logger->Count("Event Read Error: EventTypeBits "), 1u);
    EXPECT_EQ(client.logger->Count("NetworkEventManager: Error Loading Event.\n"), 1u);
    client.manager->ApplyRemoteEvents();
    // No pass ran between the two blobs, so event 1 was gone before it could be applied. Its stop
    // runs all the same.
    EXPECT_EQ(Calls(client), (std::vector<std::string>{"stop 1", "apply 2"}));

    // Short blob heads, and another room's blob, which is dropped without a word.
    client.Receive(HostClientID, 18, {0x00});
    // One byte is half of the 16-bit sequence number. The next blob has the whole number but no
    // count.
    EXPECT_EQ(client.logger->Count("NetworkEventManager: Error Receiving SimSeqNr.\n"), 1u);
    client.Receive(HostClientID, 18, {0x00, 0x07});
    EXPECT_EQ(client.logger->Count("NetworkEventManager: Error Receiving Nr Events.\n"), 1u);
    // Remembered so that the three blobs below can be shown to add no line to the log.
    const size_t lines = client.logger->lines.size();
    client.Receive(HostClientID, 18, EventsBlobOf(8, 1, {third.get()}));
    // Blobs 10 and 20 are not Events blobs.
    client.Receive(HostClientID, 10, EventsBlobOf(7, 1, {third.get()}));
    client.Receive(HostClientID, 20, EventsBlobOf(7, 1, {third.get()}));
    client.manager->ApplyRemoteEvents();
    EXPECT_TRUE(Calls(client).empty());
    EXPECT_EQ(client.logger->lines.size(), lines);
}

TEST_F(EventManagerTest, AReceiverWaitsForTheEntityAndItsHistory)
{
    OpenGates();
    const EntityID mob = EntityID::FromValue(0x000101);
    // The two last numbers are the latest recorded history entry and the one the replay stands at.
    // A sender stamps from the first, a receiver waits on the second.
    host.Place(mob, HostClientID, true, 250, 250);
    Queue(host, mob.Value());
    EXPECT_EQ(host.manager->GetLocalBlobs().GetBlobs()[0]->GetEntries()[0].mEvent->GetAnimHistoryStartSeqNr(), 251)
        << "the event shows from the next recorded history entry";

    Deliver(host, HostClientID, client);
    EXPECT_TRUE(Calls(client).empty()) << "no entity yet";
    const struct
    {
        uint8_t replayed;
        bool applies;
    } steps[] = {{250, false}, {249, false}, {251, true}};
    // The event starts at 251. One entry before it is not enough, nor is two, while reaching it
    // exactly is.
    for (const auto& step : steps)
    {
        client.Place(mob, HostClientID, true, 0, step.replayed);
        client.manager->ApplyRemoteEvents();
        EXPECT_EQ(Calls(client).size(), step.applies ? 1u : 0u) << int(step.replayed);
    }

    // Past the wrap, 4 is later than 251.
    Queue(host, mob.Value());
    // History numbers have eight bits. From 251 to 4 is nine steps forward through the wrap, so
    // the replay is past the event's start.
    client.Place(mob, HostClientID, true, 0, 4);
    Deliver(host, HostClientID, client);
    EXPECT_EQ(Calls(client), std::vector<std::string>{"apply 2"});

    // An entity without history waits only to exist.
    const EntityID crate = EntityID::FromValue(0x000102);
    host.Place(crate, HostClientID);
    Queue(host, crate.Value());
    EXPECT_EQ(host.manager->GetLocalBlobs().GetBlobs()[0]->GetEntries()[2].mEvent->GetAnimHistoryStartSeqNr(), 0);
    client.Place(crate, HostClientID);
    Deliver(host, HostClientID, client);
    EXPECT_EQ(Calls(client), std::vector<std::string>{"apply 3"});
}

TEST_F(EventManagerTest, OnlyTheMachineInControlOfTheEntitySpeaksForIt)
{
    OpenGates();
    // The client holds both entities as controlled by client 2, while the events come from the
    // host. In decimal, 0x020001 is the 131073 of the log line.
    const EntityID theirs = EntityID::FromValue(0x020001);
    const EntityID minimal = EntityID::FromValue(0x020002);
    client.Place(theirs, 2);
    client.Place(minimal, 2);
    (*client.entities)[minimal].minimal = true;
    Queue(host, theirs.Value());
    Queue(host, minimal.Value());
    Deliver(host, HostClientID, client);
    EXPECT_EQ(Calls(client), std::vector<std::string>{"apply 2"}) << "a minimal entity has no controller to check";
    EXPECT_EQ(client.logger->Count("NetworkEventManager: Event StopEffect of client 0 dropped: it does not control "
                                   "entity 131073.\n"),
              1u);
    // Not even when control comes to the sender later: the event was refused.
    client.Place(theirs, HostClientID);
    // The host's blob still carries the refused event. The client must remember the refusal, or
    // this delivery would apply it, now that the host has control.
    Deliver(host, HostClientID, client);
    EXPECT_TRUE(Calls(client).empty());
    EXPECT_EQ(client.logger->lines.size(), 1u) << "refused once";
}

// The client makes an event of its crate and hands the crate over (here to the host, as a push does) while the
// host's replay of the crate has not reached the event yet: the event was the controller's when it came, and is
// shown once the replay gets there.
TEST_F(EventManagerTest, AnEventOfItsControllerIsShownAfterControlHasMovedOn)
{
    OpenGates();
    const EntityID crate = EntityID::FromValue(0x010001);
    client.Place(crate, 1, true, 40, 40);
    // The client's latest entry is 40, so the event starts at 41, and the host's replay at 38 has
    // three entries to go.
    host.Place(crate, 1, true, 0, 38);
    Queue(client, crate.Value());
    Deliver(client, 1, host);
    EXPECT_TRUE(Calls(host).empty()) << "the replay is behind the event";
    // Control passes to the host and the replay reaches 41 together. Checking the controller at
    // the pass instead of on arrival would now refuse the client's event.
    host.Place(crate, HostClientID, true, 41, 41);
    host.manager->ApplyRemoteEvents();
    EXPECT_EQ(Calls(host), std::vector<std::string>{"apply 1"});
    EXPECT_EQ(host.logger->lines.size(), 0u);
}

TEST_F(EventManagerTest, APersistentEventIsStoppedOnceOnEveryMachine)
{
    OpenGates();
    const EntityID mob = EntityID::FromValue(0x000101);
    // The host's latest entry is 10, so the event starts at 11, where the client's replay already
    // stands.
    host.Place(mob, HostClientID, true, 10, 10);
    client.Place(mob, HostClientID, true, 0, 11);
    Queue(host, mob.Value(), false);
    Deliver(host, HostClientID, client);
    EXPECT_EQ(Calls(host), std::vector<std::string>{"apply 1"});
    EXPECT_EQ(Calls(client), std::vector<std::string>{"apply 1"});

    // A stop request names the event by type and entity; one that names nothing stops nothing.
    host.manager->StopEvent(std::make_unique<RecordedEvent>(EntityID::FromValue(0x000999), false));
    // The right entity but a one-shot request, which does not match the persistent event.
    host.manager->StopEvent(std::make_unique<RecordedEvent>(mob, true));
    EXPECT_TRUE(Calls(host).empty());
    (*host.entities)[mob].latestHistorySeqNr = 20;
    host.manager->StopEvent(std::make_unique<RecordedEvent>(mob, false));
    host.manager->StopEvent(std::make_unique<RecordedEvent>(mob, false));
    EXPECT_EQ(Calls(host), std::vector<std::string>{"stop 1"}) << "a stopped event is not stopped again";
    const NetworkEvent& stored = *host.manager->GetLocalBlobs().GetBlobs()[0]->GetEntries()[0].mEvent;
    EXPECT_FALSE(stored.IsActive());
    // Stamped like a start, one past the latest entry: 20 gives 21. The client's replay is still
    // at 11 then, so its stop has to wait.
    EXPECT_EQ(stored.GetAnimHistoryStopSeqNr(), 21);

    Deliver(host, HostClientID, client);
    EXPECT_TRUE(Calls(client).empty()) << "the receiver's replay stands before the stop";
    (*client.entities)[mob].currentHistorySeqNr = 21;
    client.manager->ApplyRemoteEvents();
    EXPECT_EQ(Calls(client), std::vector<std::string>{"stop 1"});
    client.manager->ApplyRemoteEvents();
    Advance(host, 2.1);
    // The event leaves the client's list after its stop has run, so its going must not stop it a
    // second time.
    client.Receive(HostClientID, 19, {});
    client.manager->ApplyRemoteEvents();
    EXPECT_TRUE(Calls(client).empty()) << "its stop ran already";
    EXPECT_TRUE(Calls(host).empty());
}

TEST_F(EventManagerTest, AStopIsForTheRunningEventBehindAStoppedOne)
{
    OpenGates();
    const EntityID mob = EntityID::FromValue(0x000101);
    host.Place(mob, HostClientID, false, 0, 0);
    Queue(host, mob.Value(), false);
    host.manager->StopEvent(std::make_unique<RecordedEvent>(mob, false));
    // The stopped one waits out its lifetime in the same blob, ahead of the new one.
    Queue(host, mob.Value(), false);
    // The search has to pass over the inactive entry ahead. Ending at the first match would leave
    // event 2 running.
    host.manager->StopEvent(std::make_unique<RecordedEvent>(mob, false));
    EXPECT_EQ(Calls(host), (std::vector<std::string>{"apply 1", "stop 1", "apply 2", "stop 2"}));
    ASSERT_EQ(host.manager->GetLocalBlobs().GetBlobs().size(), 1u);
    for (const auto& entry : host.manager->GetLocalBlobs().GetBlobs()[0]->GetEntries())
        EXPECT_FALSE(entry.mEvent->IsActive()) << entry.mEvent->GetSeqNr();
}

TEST_F(EventManagerTest, AStoppedEventArrivingIsStoppedWithoutBeingApplied)
{
    client.manager->SetReadyForRemoteData(true);
    const auto event = StampedEvent(4, false);
    // Stopped before it is written, so the blob carries it as already stopped and the receiver
    // never sees it running.
    event->Stop(0);
    client.Receive(HostClientID, 12, EventsBlobOf(7, 1, {event.get()}));
    client.manager->ApplyRemoteEvents();
    EXPECT_EQ(Calls(client), std::vector<std::string>{"stop 4"});
}

TEST_F(EventManagerTest, ALeavingSenderStopsItsRunningEventsAtOnce)
{
    OpenGates();
    Queue(host, 0, false);
    Queue(host, 0, true);
    Deliver(host, HostClientID, client);
    Calls(client);
    client.manager->HandleNetEvent(NetEvent::CreateClientRemoved(1));
    EXPECT_EQ(client.manager->GetRemoteLists().size(), 1u) << "this machine's own removal is not a sender's";
    // The stops run inside this call, without waiting for a pass, and the sender's list goes with
    // them. The one-shot event gets its stop too.
    client.manager->HandleNetEvent(NetEvent::CreateClientRemoved(HostClientID));
    EXPECT_EQ(Calls(client), (std::vector<std::string>{"stop 1", "stop 2"}));
    EXPECT_TRUE(client.manager->GetRemoteLists().empty());

    // A blob from nobody, or from this machine, opens no list.
    client.Receive(InvalidClientID, 19, host.LastBlobData().at(19));
    client.Receive(1, 19, host.LastBlobData().at(19));
    EXPECT_TRUE(client.manager->GetRemoteLists().empty());
}

TEST_F(EventManagerTest, AHandlerCanEndTheGameButNotStartAnotherPass)
{
    OpenGates();
    Queue(host);
    Queue(host);
    // Received but not applied, so both events wait for the pass that the test starts itself.
    Deliver(host, HostClientID, client, false);
    // Gives the client a blob of its own, whose destruction shows below that the manager was
    // really torn down.
    Queue(client);
    Calls(client);
    // The handler ends the manager itself, so the machine must give up ownership first or it would
    // be destroyed twice.
    NetworkEventManager* manager = client.manager.release();
    int nested = 0;
    eventtest::HandlerAction() = [&](const NetworkEvent& event)
    {
        if (event.GetSeqNr() != 1 || nested++ > 0)
            return;
        // Event 2 is still waiting, so a nested pass that did run would show up as "apply 2". The
        // counter above keeps this body to a single run.
        manager->ApplyRemoteEvents();
        NetworkEventManager::Release(manager);
    };
    manager->ApplyRemoteEvents();
    // The pass stopped with the game; the manager went after it, stopping what it held.
    EXPECT_EQ(Calls(client), (std::vector<std::string>{"apply 1", "stop 1", "stop 2"}));
    EXPECT_EQ(client.client->GetCalls(Op::DestroyBlob).size(), 1u);
}

TEST_F(EventManagerTest, GoneEventsLeaveAtTheNextBlobAndASenderHoldsABoundedNumber)
{
    client.manager->SetReadyForRemoteData(true);
    const auto held = [&] { return client.manager->GetRemoteLists().at(HostClientID)->GetEntries().size(); };
    // Runs on across rounds and blobs, so each blob brings only events the client has not seen,
    // and the same blob's earlier ones are gone.
    uint16_t seqNr = 0;
    const auto blobOf = [&](bool oneShot, size_t count)
    {
        std::vector<std::unique_ptr<RecordedEvent>> events;
        std::vector<const NetworkEvent*> pointers;
        for (size_t i = 0; i < count; ++i)
        {
            events.push_back(StampedEvent(++seqNr, oneShot));
            pointers.push_back(events.back().get());
        }
        return EventsBlobOf(7, uint32_t(count), pointers);
    };
    // Without any apply pass, one-shot events that are gone need no stop and make room.
    for (int round = 0; round < 30; ++round)
        client.Receive(HostClientID, 19, blobOf(true, 142));
    EXPECT_LE(held(), 2u * 142u);
    // Gone persistent events wait for their stop, up to the bound.
    for (int round = 0; round < 30; ++round)
        client.Receive(HostClientID, 18, blobOf(false, 124));
    EXPECT_EQ(held(), RemoteEventList::kMaxEntries);
    size_t overflows = 0;
    // A search from position 0 that must match at 0 tests for a prefix, leaving the rest of the
    // line free.
    for (const std::string& line : client.logger->lines)
        overflows += line.rfind("NetworkEventManager: Client 0 holds too many events; ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(overflows, 1u) << "said once";
    client.manager->ApplyRemoteEvents();
    // What stays is the last load of blob 19. The list was full when the last blob 18 came, so
    // none of its events were kept.
    EXPECT_EQ(held(), 142u) << "the pass lets the gone ones go, stopping them";
    client.Receive(HostClientID, 18, blobOf(false, 124));
    EXPECT_EQ(held(), 142u + 124u);
}

TEST_F(EventManagerTest, DestroyingTheManagerStopsWhatRunsOnEitherSide)
{
    OpenGates();
    Queue(host, 0, false);
    Queue(host, 0, true);
    Deliver(host, HostClientID, client);
    Queue(client, 0, false);
    Calls(host);
    Calls(client);
    client.manager.reset();
    // Numbers are per sender: the client's own event and the host's first are both 1, which is why
    // "stop 1" comes twice.
    EXPECT_EQ(Calls(client), (std::vector<std::string>{"stop 1", "stop 1", "stop 2"}))
        << "its own running event, then the received ones whose stop has not run";
    EXPECT_EQ(client.client->GetCalls(Op::DestroyBlob).size(), 1u);
}

TEST_F(EventManagerTest, WithoutAClientNothingIsReceivedOrSent)
{
    OpenGates();
    // The temporary event lives until the end of this statement, long enough for EventsBlobOf to
    // read it.
    const std::vector<uint8_t> blob = EventsBlobOf(7, 1, {StampedEvent(1).get()});
    // The gate is open and the blob well formed, so what keeps the event out is the absent network
    // client.
    client.client.reset();
    client.Receive(HostClientID, 19, blob);
    EXPECT_TRUE(client.manager->GetRemoteLists().empty());
    eventtest::HandlerResult() = 3;
    EXPECT_EQ(Queue(client), 3u) << "the event is still applied here";
    client.manager->Update();
    // The event is stored locally and survives an update even with no network client to send it
    // through.
    EXPECT_EQ(client.manager->GetLocalBlobs().GetBlobs().size(), 1u);
}

} // namespace
