/*
 * Sorts the messages of arriving packets into two queues and later hands the complete ones to a
 * callback. HandleMessagesPacket parses and files, Deliver runs the callbacks, and between the two
 * the parts wait in memory under a budget. Unreliable data is dropped when the budget is spent or
 * its parts stop coming. Reliable data cannot be left out without breaking its channel's order, so
 * there a spent budget sets a flag, which Connection reads to end the link.
 */
#include "zarn_net/connectionmanager/connection/incoming_message_handler.h"

#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/network_ids.h"

UnreliableQueue::~UnreliableQueue()
{
    // Gives back what single messages not yet delivered still hold of the budget.
    mBudget.mHeldParts -= mSingles.size();
}

void UnreliableQueue::Add(std::unique_ptr<Message> message, int64_t now)
{
    if (!ZARN_NET_ASSERT(message != nullptr && !message->IsReliable()))
        return;
    if (!message->IsSplitForm())
    {
        if (!mBudget.MayHoldPart())
            return;
        // Matched by the subtraction in Deliver or, for messages never delivered, in the
        // destructor.
        ++mBudget.mHeldParts;
        mSingles.push_back(std::move(message));
        return;
    }
    auto& byId = mSplit[message->GetChannel()];
    auto found = byId.find(message->GetMessageId());
    if (found == byId.end())
    {
        if (!mBudget.MayOpenReconstruction())
            return;
        found = byId.emplace(message->GetMessageId(), std::make_unique<MessageReconstruction>(mBudget)).first;
    }
    found->second->AddPart(std::move(message), now);
}

void UnreliableQueue::Deliver(const MessageDeliveryCallback& callback)
{
    const int64_t now = mClock.NowMicroseconds();
    for (auto channel = mSplit.begin(); channel != mSplit.end();)
    {
        auto& byId = channel->second;
        for (auto entry = byId.begin(); entry != byId.end();)
        {
            MessageReconstruction& message = *entry->second;
            if (message.IsComplete())
            {
                // The payload belongs to the entry, so the callback must run before the erase.
                callback(channel->first, message.GetPayload(), message.GetPayloadLength());
                entry = byId.erase(entry);
            }
            else if (message.GetSecondsSinceLastPart(now) > kIncompleteLifetimeSeconds)
                entry = byId.erase(entry);
            else
                ++entry;
        }
        // Channels left without messages are removed, so the map does not keep every channel once
        // used.
        channel = byId.empty() ? mSplit.erase(channel) : std::next(channel);
    }
    // Taken first: the callback may not touch the queue, but the list must be empty afterwards either way.
    std::vector<std::unique_ptr<Message>> singles = std::move(mSingles);
    mSingles.clear();
    mBudget.mHeldParts -= singles.size();
    for (const std::unique_ptr<Message>& message : singles)
        callback(message->GetChannel(), message->GetData(), message->GetLength());
}

void InOrderReliableQueue::Add(std::unique_ptr<Message> message, int64_t now)
{
    if (!ZARN_NET_ASSERT(message != nullptr && message->IsReliable() && message->IsSplitForm()))
        return;
    Channel& channel = mChannels[message->GetChannel()];
    const uint16_t id = message->GetMessageId();
    // This message was delivered already; a part sent again must not open it anew.
    if (zarn::CompareSeqNr16(id, channel.nextId) < 0)
        return;
    auto found = channel.messages.find(id);
    if (found == channel.messages.end())
    {
        if (!mBudget.MayOpenReconstruction())
        {
            mBudget.SetReliableOverrun();
            return;
        }
        found = channel.messages.emplace(id, std::make_unique<MessageReconstruction>(mBudget)).first;
    }
    if (found->second->AddPart(std::move(message), now) == MessageReconstruction::AddResult::OverBudget)
        mBudget.SetReliableOverrun();
}

void InOrderReliableQueue::Deliver(const MessageDeliveryCallback& callback)
{
    for (auto& [number, channel] : mChannels)
    {
        // At most one message a channel goes out per call, and a missing nextId holds back all
        // later ones: while 5 is absent, a complete 6 waits.
        const auto next = channel.messages.find(channel.nextId);
        if (next == channel.messages.end() || !next->second->IsComplete())
            continue;
        MessageReconstruction& message = *next->second;
        callback(number, message.GetPayload(), message.GetPayloadLength());
        channel.messages.erase(next);
        ++channel.nextId;
    }
}

void IncomingMessageHandler::HandleMessagesPacket(std::unique_ptr<Packet> packet)
{
    // The packet stays owned by this call until the parsing is done, so the view's bytes remain
    // valid throughout.
    if (packet != nullptr)
        HandleMessagesPacket(packet->View());
}

void IncomingMessageHandler::HandleMessagesPacket(const PacketView& packet)
{
    mScratch.clear();
    packet.ReadMessages(mScratch);
    // Every message of a packet arrived at the same time; only unreliable parts expire, so only they need it.
    int64_t now = 0;
    bool timed = false;
    for (std::unique_ptr<Message>& message : mScratch)
    {
        if (message->IsReliable())
        {
            mReliable.Add(std::move(message));
            continue;
        }
        if (!timed)
        {
            now = mClock.NowMicroseconds();
            timed = true;
        }
        mUnreliable.Add(std::move(message), now);
    }
    // Only emptied pointers are left by now; clearing them keeps the vector's storage for the next
    // packet.
    mScratch.clear();
}

void IncomingMessageHandler::Deliver(const MessageDeliveryCallback& callback)
{
    mUnreliable.Deliver(callback);
    mReliable.Deliver(callback);
}
