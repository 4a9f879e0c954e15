// The queues of a connection: replacing unreliable updates, packing around a part that does not fit, sending
// lost reliables again first, delivering reliable messages once and in order, putting parts back together in
// any order, and holding no more of a peer's messages than the budget allows.

#include "zarn_net/common/net_assert.h"
#include "zarn_net/connectionmanager/connection/incoming_message_handler.h"
#include "zarn_net/connectionmanager/connection/message_splitter.h"
#include "zarn_net/connectionmanager/connection/outgoing_message_queue.h"
#include "zarn_net/util/bit_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

// Drives the sending and receiving halves of a connection's queues without a network. On the
// sending side, messages are enqueued, a sequencer packs them into packets, and the wire content
// shows the order chosen. On the receiving side, hand-made packets go into a handler, and repeated
// delivery calls show what comes out and when. The part tests also watch the reassembly budget,
// which must count up as parts are held and return to zero once they are delivered, expired or
// destroyed. The last test checks the bit list on its own.
struct Delivered
{
    uint8_t channel;
    std::string text;
};

// Makes a single delivery call and copies what it hands out. One call yields at most one reliable
// message per channel, so tests call this repeatedly to see a backlog drain.
std::vector<Delivered> Deliver(IncomingMessageHandler& handler)
{
    std::vector<Delivered> delivered;
    handler.Deliver(
        [&](uint8_t channel, const uint8_t* data, uint32_t length) {
            delivered.push_back({channel, std::string(reinterpret_cast<const char*>(data), length)});
        });
    return delivered;
}

std::vector<std::string> Texts(const std::vector<Delivered>& delivered)
{
    std::vector<std::string> texts;
    for (const Delivered& d : delivered)
        texts.push_back(std::to_string(d.channel) + ":" + d.text);
    return texts;
}

// A Messages packet holding exactly the given messages.
std::unique_ptr<Packet> PacketOf(std::vector<std::unique_ptr<Message>> messages)
{
    // Sequence number and acknowledgement fields are zero because the handler tests look at the
    // messages alone. A message that does not fit fails the expectation instead of silently going
    // missing.
    std::unique_ptr<Packet> packet = Packet::CreateMessages(0, 0, 0);
    for (const std::unique_ptr<Message>& message : messages)
        EXPECT_TRUE(packet->AppendMessage(*message));
    return packet;
}

// A braced list cannot fill this vector: initializer list elements are const, and a unique_ptr can
// only be moved.
std::vector<std::unique_ptr<Message>> One(std::unique_ptr<Message> message)
{
    std::vector<std::unique_ptr<Message>> messages;
    messages.push_back(std::move(message));
    return messages;
}

std::unique_ptr<Message> Reliable(uint8_t channel, uint16_t id, const std::string& text)
{
    // Part 0 of 1 is a complete reliable message, so it needs no further parts, just its turn in
    // the id order.
    return Message::CreateReliablePart(channel, text.data(), uint32_t(text.size()), id, 0, 1);
}

std::vector<std::string> WireTexts(const Packet& packet)
{
    std::vector<std::unique_ptr<Message>> messages;
    packet.ReadMessages(messages);
    std::vector<std::string> texts;
    for (const std::unique_ptr<Message>& message : messages)
        texts.push_back(std::string(reinterpret_cast<const char*>(message->GetData()), message->GetLength()));
    return texts;
}

TEST(OutgoingQueue, AnUnreliableUpdateReplacesTheQueuedOneOfItsKeyAndChannel)
{
    OutgoingMessageQueue queue;
    PacketSequencer sequencer;
    queue.Enqueue(Message::CreateUnreliable(3, "old", 3, 7));
    queue.Enqueue(Message::CreateUnreliable(3, "mid", 3, 0));
    queue.Enqueue(Message::CreateUnreliable(4, "four", 4, 7));
    // Same channel 3 and key 7 as "old", so it takes that message's place at the front instead of
    // joining the back. "four" shares the key but not the channel and stays, which leaves four of
    // the five messages.
    queue.Enqueue(Message::CreateUnreliable(3, "new", 3, 7));
    queue.Enqueue(Reliable(3, 0, "rel"));
    EXPECT_EQ(queue.GetCount(), 4u);
    EXPECT_EQ(WireTexts(*sequencer.BuildPacket(queue, 0, 0)), (std::vector<std::string>{"new", "mid", "four", "rel"}));
    // Just "rel" has to be remembered until its packet is acknowledged; the three unreliable
    // messages are forgotten once sent.
    EXPECT_EQ(sequencer.GetUnacknowledgedCount(), 1u);
}

TEST(OutgoingQueue, AQueuedSplitUpdateIsReplacedWholeByANewerOneOfItsKey)
{
    OutgoingMessageQueue queue;
    PacketSequencer sequencer;
    MessageIds ids;
    // Parts hold up to 1024 bytes, so 3000 splits into 1024, 1024 and 952, and 2500 into 1024,
    // 1024 and 452. The last size tells which payload a part came from.
    const std::string older(3000, 'o');
    const std::string newer(2500, 'n');
    // However often a large update is replaced before the link takes it, one copy of it waits.
    for (int round = 0; round < 20; ++round)
        ASSERT_TRUE(MessageSplitter::SplitUnreliable(ids, 63, older.data(), uint32_t(older.size()), queue, 7));
    EXPECT_EQ(queue.GetCount(), 3u);
    queue.Enqueue(Message::CreateUnreliable(63, "mid", 3, 0));
    queue.Enqueue(Message::CreateUnreliable(62, "other channel", 13, 7));
    // The three old parts leave and the three new ones join at the back, behind "mid" and the
    // message of channel 62: 3 - 3 + 2 + 3 = 5.
    ASSERT_TRUE(MessageSplitter::SplitUnreliable(ids, 63, newer.data(), uint32_t(newer.size()), queue, 7));
    EXPECT_EQ(queue.GetCount(), 5u);
    std::vector<std::string> sent;
    while (!queue.IsEmpty())
        for (const std::string& text : WireTexts(*sequencer.BuildPacket(queue, 0, 0)))
            sent.push_back(text.substr(0, 1) + std::to_string(text.size()));
    // "o13" is the text "other channel", not a rest of the older payload, whose parts would show
    // as o1024 or o952.
    EXPECT_EQ(sent, (std::vector<std::string>{"m3", "o13", "n1024", "n1024", "n452"}));

    // A single update of the key takes the place of the first queued part and drops the rest.
    ASSERT_TRUE(MessageSplitter::SplitUnreliable(ids, 63, newer.data(), uint32_t(newer.size()), queue, 7));
    queue.Enqueue(Message::CreateUnreliable(63, "tail", 4, 0));
    queue.Enqueue(Message::CreateUnreliable(63, "small", 5, 7));
    EXPECT_EQ(WireTexts(*sequencer.BuildPacket(queue, 0, 0)), (std::vector<std::string>{"small", "tail"}));

    // A payload whose first part went out is left to finish: a link that takes less than a payload between two
    // replacements still completes every other one.
    ASSERT_TRUE(MessageSplitter::SplitUnreliable(ids, 63, older.data(), uint32_t(older.size()), queue, 7));
    // One full part brings the packet to 7 + 1030 = 1037 bytes. The 130 left hold neither of the
    // other two parts, so the payload is now half sent with two parts waiting.
    EXPECT_EQ(WireTexts(*sequencer.BuildPacket(queue, 0, 0)).at(0), std::string(1024, 'o'));
    ASSERT_TRUE(MessageSplitter::SplitUnreliable(ids, 63, newer.data(), uint32_t(newer.size()), queue, 7));
    // The newer payload queued one line above has not started, so this one replaces it: two old
    // parts and three new ones wait, not eight.
    ASSERT_TRUE(MessageSplitter::SplitUnreliable(ids, 63, newer.data(), uint32_t(newer.size()), queue, 7));
    EXPECT_EQ(queue.GetCount(), 2u + 3u);
    sent.clear();
    while (!queue.IsEmpty())
        for (const std::string& text : WireTexts(*sequencer.BuildPacket(queue, 0, 0)))
            sent.push_back(text.substr(0, 1) + std::to_string(text.size()));
    EXPECT_EQ(sent, (std::vector<std::string>{"o1024", "o952", "n1024", "n1024", "n452"}));
}

TEST(OutgoingQueue, ASmallMessagePassesAPartThatDoesNotFit)
{
    const std::vector<uint8_t> big(1024, 1);
    OutgoingMessageQueue queue;
    PacketSequencer sequencer;
    queue.Enqueue(Message::CreateUnreliable(0, big.data(), 200, 0));
    queue.Enqueue(Message::CreateReliablePart(0, big.data(), 1024, 0, 0, 2));
    queue.Enqueue(Message::CreateUnreliable(1, "small", 5, 0));
    const std::unique_ptr<Packet> first = sequencer.BuildPacket(queue, 0, 0);
    // With the 200-byte message the packet is at 210 bytes, and the part's 1030 would make 1240,
    // over the limit of 1167. Packing goes on past it, and "small" still fits with 5 + 3 bytes.
    EXPECT_EQ(first->GetLength(), 7u + 203 + 8);
    EXPECT_EQ(queue.GetCount(), 1u);
    const std::unique_ptr<Packet> second = sequencer.BuildPacket(queue, 0, 0);
    EXPECT_EQ(second->GetLength(), 7u + 1030);
    EXPECT_EQ(second->GetSequenceNumber(), first->GetSequenceNumber() + 1);
    // An empty queue still gives a packet: the acknowledgement state travels anyway.
    EXPECT_EQ(sequencer.BuildPacket(queue, 0, 0)->GetLength(), 7u);
}

TEST(OutgoingQueue, LostReliablesGoFirstInTheirOldOrder)
{
    OutgoingMessageQueue queue;
    PacketSequencer sequencer;
    queue.Enqueue(Reliable(0, 0, "a"));
    queue.Enqueue(Reliable(0, 1, "b"));
    queue.Enqueue(Message::CreateUnreliable(0, "u", 1, 0));
    const std::unique_ptr<Packet> lost = sequencer.BuildPacket(queue, 0, 0);
    queue.Enqueue(Reliable(1, 0, "c"));
    const std::unique_ptr<Packet> acked = sequencer.BuildPacket(queue, 0, 0);
    queue.Enqueue(Reliable(2, 0, "d"));
    // Puts "a" and "b" back for sending. "u" travelled in the same packet but was unreliable, so
    // it is gone for good.
    sequencer.OnPacketLost(lost->GetSequenceNumber());
    sequencer.OnPacketAcked(acked->GetSequenceNumber());
    // Acknowledging or losing a packet twice, or one that carried nothing reliable, changes nothing.
    sequencer.OnPacketLost(lost->GetSequenceNumber());
    sequencer.OnPacketAcked(9999);
    EXPECT_EQ(sequencer.GetLostCount(), 2u);
    // The lost pair goes ahead of "d", although "d" was already queued when the loss was reported.
    // "c" is missing because its packet was acknowledged.
    EXPECT_EQ(WireTexts(*sequencer.BuildPacket(queue, 0, 0)), (std::vector<std::string>{"a", "b", "d"}));
    EXPECT_EQ(sequencer.GetLostCount(), 0u);
    // Sending again makes "a" and "b" wait for an acknowledgement once more, now together with
    // "d".
    EXPECT_EQ(sequencer.GetUnacknowledgedCount(), 3u);
}

TEST(IncomingQueues, ReliableMessagesComeOutOncePerChannelPerDeliveryInIdOrder)
{
    IncomingMessageHandler handler;
    std::vector<std::unique_ptr<Message>> messages;
    // Ids arrive as 2, 0, 1, 1 on channel 5. Id 2 has to be held until 0 and 1 are out, and of the
    // two messages with id 1 the first to arrive wins.
    messages.push_back(Reliable(5, 2, "c"));
    messages.push_back(Reliable(5, 0, "a"));
    messages.push_back(Reliable(6, 0, "x"));
    messages.push_back(Reliable(5, 1, "b"));
    messages.push_back(Reliable(5, 1, "b again"));
    handler.HandleMessagesPacket(PacketOf(std::move(messages)));
    // Channel 5 gives up just "a" even with "b" and "c" ready behind it, while channel 6 has its
    // own id sequence and is not held back.
    EXPECT_EQ(Texts(Deliver(handler)), (std::vector<std::string>{"5:a", "6:x"}));
    EXPECT_EQ(Texts(Deliver(handler)), (std::vector<std::string>{"5:b"}));
    // An id delivered before is dropped on arrival.
    handler.HandleMessagesPacket(PacketOf(One(Reliable(5, 0, "a resent"))));
    EXPECT_EQ(Texts(Deliver(handler)), (std::vector<std::string>{"5:c"}));
    EXPECT_TRUE(Deliver(handler).empty());
}

TEST(IncomingQueues, ReliableIdsWrapFrom65535To0)
{
    IncomingMessageHandler handler;
    // The loop stops before 65535, both to leave that id as the next one expected and because a
    // uint16_t could not end a loop that included it. Delivering in each round moves the channel
    // on by one id.
    for (uint16_t id = 0; id < 65535; ++id)
    {
        handler.HandleMessagesPacket(PacketOf(One(Reliable(1, id, "."))));
        ASSERT_EQ(Deliver(handler).size(), 1u) << id;
    }
    std::vector<std::unique_ptr<Message>> messages;
    // Id 0 arrives while 65535 is awaited. It must count as the one after 65535 and be held; a
    // plain numeric comparison would take it for a long delivered id and drop it.
    messages.push_back(Reliable(1, 0, "after"));
    messages.push_back(Reliable(1, 65535, "last"));
    handler.HandleMessagesPacket(PacketOf(std::move(messages)));
    EXPECT_EQ(Texts(Deliver(handler)), (std::vector<std::string>{"1:last"}));
    EXPECT_EQ(Texts(Deliver(handler)), (std::vector<std::string>{"1:after"}));
}

TEST(IncomingQueues, PartsComeTogetherInAnyOrderAndDuplicatesChangeNothing)
{
    std::string payload;
    for (int i = 0; i < 3000; ++i)
        payload += char('a' + i % 26);
    const auto part = [&](bool reliable, uint16_t index) {
        const uint32_t offset = index * 1024u;
        // The first two parts are full and the last takes the rest, 3000 - 2048 = 952 bytes. Parts
        // before the last must be full, or reassembly rejects them.
        const uint32_t length = std::min<uint32_t>(1024, uint32_t(payload.size()) - offset);
        return reliable ? Message::CreateReliablePart(2, payload.data() + offset, length, 0, index, 3)
                        : Message::CreateUnreliablePart(2, payload.data() + offset, length, 4, index, 3);
    };
    for (const bool reliable : {false, true})
    {
        SCOPED_TRACE(reliable ? "reliable" : "unreliable");
        // A fresh handler for both kinds, because the reliable message uses id 0, the first id a
        // new channel waits for.
        IncomingMessageHandler handler;
        for (const uint16_t index : {uint16_t(2), uint16_t(2), uint16_t(0)})
        {
            handler.HandleMessagesPacket(PacketOf(One(part(reliable, index))));
            EXPECT_TRUE(Deliver(handler).empty());
        }
        // Three parts arrived but index 2 came twice, so two are held. The duplicate must not use
        // up budget.
        EXPECT_EQ(handler.GetBudget().GetHeldParts(), 2u);
        handler.HandleMessagesPacket(PacketOf(One(part(reliable, 1))));
        const std::vector<Delivered> delivered = Deliver(handler);
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_EQ(delivered[0].text, payload);
        EXPECT_EQ(handler.GetBudget().GetHeldParts(), 0u);
        EXPECT_EQ(handler.GetBudget().GetReconstructions(), 0u);
    }
}

TEST(IncomingQueues, PartsThatDisagreeWithTheirMessageAreDroppedUnstored)
{
    const std::vector<uint8_t> big(1024, 3);
    MessageReconstruction::AddResult results[4];
    // Declared outside the block so that it outlives the reconstruction charged to it; the checks
    // after the block then show that destroying an incomplete message gives its part and its slot
    // back.
    ReassemblyBudget budget;
    {
        MessageReconstruction message(budget);
        results[0] = message.AddPart(Message::CreateUnreliablePart(0, big.data(), 1024, 1, 0, 3), 0);
        // Another part count, and a short part before the last.
        results[1] = message.AddPart(Message::CreateUnreliablePart(0, big.data(), 1024, 1, 1, 4), 0);
        results[2] = message.AddPart(Message::CreateUnreliablePart(0, big.data(), 10, 1, 1, 3), 0);
        // Index 0 again with matching count and size is reported as a duplicate, not as a
        // mismatch. Neither outcome changes the stored state: one part held, two of three
        // remaining.
        results[3] = message.AddPart(Message::CreateUnreliablePart(0, big.data(), 1024, 1, 0, 3), 0);
        EXPECT_EQ(message.GetRemaining(), 2);
        EXPECT_EQ(budget.GetHeldParts(), 1u);
        EXPECT_EQ(message.GetPayload(), nullptr);
    }
    EXPECT_EQ(results[0], MessageReconstruction::AddResult::Stored);
    EXPECT_EQ(results[1], MessageReconstruction::AddResult::Mismatch);
    EXPECT_EQ(results[2], MessageReconstruction::AddResult::Mismatch);
    EXPECT_EQ(results[3], MessageReconstruction::AddResult::Duplicate);
    EXPECT_EQ(budget.GetHeldParts(), 0u);
    EXPECT_EQ(budget.GetReconstructions(), 0u);
}

TEST(IncomingQueues, AnIncompleteUnreliableMessageIsDroppedASecondAfterItsLastPart)
{
    ManualNetClock clock;
    IncomingMessageHandler handler(clock);
    const std::vector<uint8_t> big(1024, 7);
    handler.HandleMessagesPacket(PacketOf(One(Message::CreateUnreliablePart(0, big.data(), 1024, 9, 0, 2))));
    clock.Advance(0.9);
    EXPECT_TRUE(Deliver(handler).empty());
    EXPECT_EQ(handler.GetBudget().GetReconstructions(), 1u);
    // Now 1.1 s after the part arrived, past the one-second limit that 0.9 s had not reached. The
    // delivery call that follows gives out nothing, and the slot is free after it.
    clock.Advance(0.2);
    EXPECT_TRUE(Deliver(handler).empty());
    EXPECT_EQ(handler.GetBudget().GetReconstructions(), 0u);
    // The late last part opens a reconstruction that can never complete, and goes the same way.
    handler.HandleMessagesPacket(PacketOf(One(Message::CreateUnreliablePart(0, big.data(), 5, 9, 1, 2))));
    clock.Advance(1.1);
    EXPECT_TRUE(Deliver(handler).empty());
    EXPECT_EQ(handler.GetBudget().GetHeldParts(), 0u);
    // Single messages come out after the split ones, in arrival order, once.
    std::vector<std::unique_ptr<Message>> messages;
    messages.push_back(Message::CreateUnreliable(3, "one", 3, 0));
    // A split message of a single part goes through reassembly and is complete at once, so it
    // overtakes "one", which arrived before it.
    messages.push_back(Message::CreateUnreliablePart(1, "whole", 5, 10, 0, 1));
    messages.push_back(Message::CreateUnreliable(2, "two", 3, 0));
    handler.HandleMessagesPacket(PacketOf(std::move(messages)));
    EXPECT_EQ(Texts(Deliver(handler)), (std::vector<std::string>{"1:whole", "3:one", "2:two"}));
    EXPECT_TRUE(Deliver(handler).empty());
}

TEST(IncomingQueues, APeerCannotMakeTheReceiverHoldMoreThanItsBudget)
{
    const std::vector<uint8_t> big(1024, 9);
    // Unreliable parts beyond the budget are dropped; the connection may go on.
    {
        IncomingMessageHandler handler;
        // Ten ids more than there are slots, with one part of 1024 for each. The surplus messages
        // get no reconstruction, and the existing ones are not pushed out for them.
        for (uint16_t id = 0; id < ReassemblyBudget::kMaxReconstructions + 10; ++id)
            handler.HandleMessagesPacket(
                PacketOf(One(Message::CreateUnreliablePart(0, big.data(), 1024, id, 0, 1024))));
        EXPECT_EQ(handler.GetBudget().GetReconstructions(), ReassemblyBudget::kMaxReconstructions);
        // Adds parts to ten messages that already own a slot, so it is the limit on held parts
        // that stops them, not the one on reconstructions. Nothing is delivered in between, so no
        // part is released that way.
        for (uint16_t index = 1; index < 1024; ++index)
            for (uint16_t id = 0; id < 10; ++id)
                handler.HandleMessagesPacket(
                    PacketOf(One(Message::CreateUnreliablePart(0, big.data(), 1024, id, index, 1024))));
        EXPECT_EQ(handler.GetBudget().GetHeldParts(), ReassemblyBudget::kMaxHeldParts);
        EXPECT_FALSE(handler.GetBudget().HasReliableOverrun());
    }
    // A reliable message the budget has no room for breaks its stream: the budget says so.
    {
        IncomingMessageHandler handler;
        // Starts at id 1 and sends one part of two, so the slots fill up with messages that can
        // neither complete nor come out before id 0. Filling the last slot is not yet an overrun.
        for (uint16_t id = 1; id <= ReassemblyBudget::kMaxReconstructions; ++id)
            handler.HandleMessagesPacket(PacketOf(One(Message::CreateReliablePart(0, big.data(), 1024, id, 0, 2))));
        EXPECT_FALSE(handler.GetBudget().HasReliableOverrun());
        // Id 0 is the message the channel needs before any other, and no slot is left for it. An
        // unreliable message could be skipped, but a reliable stream cannot go on past a gap.
        handler.HandleMessagesPacket(PacketOf(One(Reliable(0, 0, "next"))));
        EXPECT_TRUE(handler.GetBudget().HasReliableOverrun());
        EXPECT_EQ(handler.GetBudget().GetReconstructions(), ReassemblyBudget::kMaxReconstructions);
    }
}

TEST(BitList, WordsAndBits)
{
    BitList bits;
    // 32 bits give two words, not one, and the fill value covers the whole words, including
    // positions beyond the count.
    bits.Resize(32, true);
    EXPECT_EQ(bits.GetWords(), (std::vector<uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu}));
    bits.Resize(40, false);
    EXPECT_EQ(bits.GetWords().size(), 2u);
    bits.Set(33, true);
    bits.Set(0, true);
    // Bit 33 is bit 1 of the second word, hence the 2, and bit 0 gives the 1. The ones from the
    // first Resize are gone, so resizing refills the list instead of keeping old bits.
    EXPECT_EQ(bits.GetWords(), (std::vector<uint32_t>{1u, 2u}));
    EXPECT_TRUE(bits.Get(33));
    EXPECT_FALSE(bits.Get(32));
    const unsigned before = zarn::GetNetAssertCount();
    // Valid indices run from 0 to 39, so 40 is a failed check that reads false. The negative index
    // and the negative size below add one failed check each.
    EXPECT_FALSE(bits.Get(40));
    bits.Set(-1, true);
    bits.Resize(-2, true);
    EXPECT_EQ(zarn::GetNetAssertCount(), before + 3);
    // The negative size empties the list; it does not keep the former 40 bits.
    EXPECT_EQ(bits.GetCount(), 0);
}

} // namespace
