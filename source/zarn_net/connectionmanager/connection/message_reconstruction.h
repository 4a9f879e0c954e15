#pragma once
// Putting a split message back together. A reconstruction keeps the parts that arrived, in any order and
// without duplicates, and joins them once the last one is in; it reserves nothing for parts that have not
// come. Every reconstruction and every held part of one connection draws on that connection's
// ReassemblyBudget, so that what a peer claims it will send cannot make the receiver hold more than the
// budget allows.

#include "zarn_net/connectionmanager/connection/message.h"
#include "zarn_net/util/bit_list.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// What a connection holds of messages it is still receiving, or holding for delivery.
class ReassemblyBudget
{
public:
    // A held part costs its whole message, whatever its length; 8192 parts is 8 MiB of payload, room for
    // eight messages of the largest size at once.
    static constexpr size_t kMaxHeldParts = 8192;
    static constexpr size_t kMaxReconstructions = 4096;

    bool MayHoldPart() const { return mHeldParts < kMaxHeldParts; }
    bool MayOpenReconstruction() const { return mReconstructions < kMaxReconstructions; }
    size_t GetHeldParts() const { return mHeldParts; }
    size_t GetReconstructions() const { return mReconstructions; }
    size_t GetHeldBytes() const { return mHeldParts * sizeof(Message); }

    // A reliable message had to be refused: the stream of its channel can no longer be delivered in order.
    void SetReliableOverrun() { mReliableOverrun = true; }
    bool HasReliableOverrun() const { return mReliableOverrun; }

private:
    friend class MessageReconstruction;
    friend class UnreliableQueue;
    size_t mHeldParts = 0;
    size_t mReconstructions = 0;
    bool mReliableOverrun = false;
};

class MessageReconstruction
{
public:
    // Counts itself in the budget, which must outlive it.
    explicit MessageReconstruction(ReassemblyBudget& budget);
    ~MessageReconstruction();
    MessageReconstruction(const MessageReconstruction&) = delete;
    MessageReconstruction& operator=(const MessageReconstruction&) = delete;

    enum class AddResult
    {
        Stored,
        // A part already held: nothing changes.
        Duplicate,
        // A part that does not fit the message (another part count, an index past it, a short part before the
        // last, another channel), or not of split form: dropped unstored.
        Mismatch,
        // The budget has no room for another part: dropped unstored.
        OverBudget,
    };
    // Takes the part in every case. now is the time the part arrived, in microseconds of the connection's
    // clock; it is kept whatever the result, as the time of the last part.
    AddResult AddPart(std::unique_ptr<Message> part, int64_t now);

    bool IsComplete() const { return mRemaining == 0 && mPartCount > 0; }
    // The whole payload of a complete message, valid until the reconstruction goes.
    const uint8_t* GetPayload();
    uint32_t GetPayloadLength() const { return mPayloadLength; }
    uint8_t GetChannel() const { return mChannel; }
    int32_t GetRemaining() const { return mRemaining; }
    double GetSecondsSinceLastPart(int64_t now) const { return double(now - mLastPartTime) / 1e6; }

private:
    ReassemblyBudget& mBudget;
    BitList mBits;
    int32_t mRemaining = 0;
    uint16_t mPartCount = 0;
    uint8_t mChannel = 0;
    uint32_t mPayloadLength = 0;
    std::vector<std::unique_ptr<Message>> mParts;
    std::vector<uint8_t> mJoined;
    int64_t mLastPartTime = 0;
};
