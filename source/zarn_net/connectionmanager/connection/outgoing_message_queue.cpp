/*
 * Holds messages until a packet has room for them and keeps reliable ones until their packet is
 * acknowledged or lost. BuildPacket puts lost messages back at the head, then FillPacket writes
 * from the queue and hands reliable messages to the sequencer by packet number. An acknowledgement
 * frees them and a loss moves them to the list the next BuildPacket empties.
 */
#include "zarn_net/connectionmanager/connection/outgoing_message_queue.h"

void OutgoingMessageQueue::Enqueue(std::unique_ptr<Message> message)
{
    if (message == nullptr)
        return;
    // Later parts belong to the payload their first part started.
    if (message->IsReliable() || message->GetReplaceKey() == 0 || message->GetPartIndex() != 0)
    {
        mMessages.push_back(std::move(message));
        return;
    }
    auto place = mMessages.end();
    std::set<PayloadKey> stillStarted;
    for (auto queued = mMessages.begin(); queued != mMessages.end();)
    {
        const PayloadKey payload{(*queued)->GetChannel(), (*queued)->GetMessageId()};
        // Only the first part of a payload is recorded when it is sent, so its waiting later parts
        // are recognised by channel and id.
        const bool underWay = (*queued)->IsSplitForm() && !(*queued)->IsReliable() && mStarted.contains(payload);
        if (underWay)
            stillStarted.insert(payload);
        if (underWay || (*queued)->IsReliable() || (*queued)->GetReplaceKey() != message->GetReplaceKey() ||
            (*queued)->GetChannel() != message->GetChannel())
        {
            ++queued;
            continue;
        }
        // The first dropped entry stays as an empty place for the new message, and the step past
        // it keeps the walk from reading the null pointer. List iterators survive the erasing of
        // other entries, so the place stays valid.
        if (place == mMessages.end() && !message->IsSplitForm())
        {
            *queued = nullptr;
            place = queued++;
        }
        else
            queued = mMessages.erase(queued);
    }
    // Payloads under way that have nothing left here are done.
    mStarted = std::move(stillStarted);
    if (place != mMessages.end())
        *place = std::move(message);
    else
        mMessages.push_back(std::move(message));
}

void OutgoingMessageQueue::PushFront(std::unique_ptr<Message> message)
{
    if (message != nullptr)
        mMessages.push_front(std::move(message));
}

void OutgoingMessageQueue::FillPacket(Packet& packet, PacketSequencer& sequencer)
{
    const uint16_t sequence = packet.GetSequenceNumber();
    auto next = mMessages.begin();
    // The limit is tested before each message, not after: a packet of 1152 bytes is still offered
    // one more, and one of 1153 is not.
    while (next != mMessages.end() && packet.GetLength() <= kFillLimit)
    {
        auto current = next++;
        // A message that does not fit keeps its position for a later packet, while smaller ones
        // behind it may still go into this one.
        if (!packet.AppendMessage(**current))
            continue;
        // Moving the message out leaves a null entry, which the erase below removes before
        // anything can read it.
        if ((*current)->IsReliable())
            sequencer.AddSent(sequence, std::move(*current));
        else if ((*current)->GetReplaceKey() != 0 && (*current)->IsSplitForm() && (*current)->GetPartIndex() == 0 &&
                 !(*current)->IsLastPart())
            mStarted.emplace((*current)->GetChannel(), (*current)->GetMessageId());
        mMessages.erase(current);
    }
}

std::unique_ptr<Packet> PacketSequencer::BuildPacket(OutgoingMessageQueue& queue, uint16_t ack, uint16_t ackBits)
{
    // Pushing to the front reverses the order, so the list is walked backwards: lost A, B, C go in
    // as C, B, A and stand in the queue as A, B, C.
    for (auto lost = mLost.rbegin(); lost != mLost.rend(); ++lost)
        queue.PushFront(std::move(*lost));
    mLost.clear();
    std::unique_ptr<Packet> packet = Packet::CreateMessages(mNextSequence, ack, ackBits);
    queue.FillPacket(*packet, *this);
    // Moves on only after FillPacket has filed the reliable messages under this packet's number;
    // after 65535 it wraps to 0.
    ++mNextSequence;
    return packet;
}

void PacketSequencer::OnPacketAcked(uint16_t sequence)
{
    mSent.erase(sequence);
}

void PacketSequencer::OnPacketLost(uint16_t sequence)
{
    // A number with no entry carried no reliable message or was settled already, so a repeated
    // loss report queues nothing twice.
    const auto found = mSent.find(sequence);
    if (found == mSent.end())
        return;
    for (std::unique_ptr<Message>& message : found->second)
        mLost.push_back(std::move(message));
    mSent.erase(found);
}

void PacketSequencer::AddSent(uint16_t sequence, std::unique_ptr<Message> message)
{
    mSent[sequence].push_back(std::move(message));
}

size_t PacketSequencer::GetUnacknowledgedCount() const
{
    size_t count = 0;
    for (const auto& [sequence, messages] : mSent)
        count += messages.size();
    return count;
}
