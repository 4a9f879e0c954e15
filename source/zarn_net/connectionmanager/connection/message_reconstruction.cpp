/*
 * Collects the parts of one split message and joins them on request. AddPart checks a part, counts
 * it in the shared budget and stores it by index; GetPayload gives bytes only after every index is
 * filled. The held part count rises with each stored part and falls when a part is joined or the
 * reconstruction is destroyed.
 */
#include "zarn_net/connectionmanager/connection/message_reconstruction.h"

#include "zarn_net/common/net_assert.h"

MessageReconstruction::MessageReconstruction(ReassemblyBudget& budget) : mBudget(budget)
{
    ++mBudget.mReconstructions;
}

MessageReconstruction::~MessageReconstruction()
{
    // Parts already released by GetPayload are null here and were uncounted there, so none is
    // subtracted twice.
    for (const std::unique_ptr<Message>& part : mParts)
        if (part != nullptr)
            --mBudget.mHeldParts;
    --mBudget.mReconstructions;
}

MessageReconstruction::AddResult MessageReconstruction::AddPart(std::unique_ptr<Message> part, int64_t now)
{
    if (!ZARN_NET_ASSERT(part != nullptr && part->IsSplitForm()))
        return AddResult::Mismatch;
    mLastPartTime = now;
    const uint16_t count = part->GetPartCount();
    const uint16_t index = part->GetPartIndex();
    if (index >= count || (!part->IsLastPart() && part->GetLength() != Message::kMaxLength))
        return AddResult::Mismatch;
    // The first part that passes the check above fixes the count and channel for all later ones,
    // even if the budget then refuses to store it.
    if (mPartCount == 0)
    {
        mPartCount = count;
        mRemaining = count;
        mBits.Resize(count, false);
        mParts.resize(count);
        mChannel = part->GetChannel();
    }
    else if (count != mPartCount || part->GetChannel() != mChannel)
        return AddResult::Mismatch;
    // Tested before the budget, so a repeated part is a Duplicate even when the budget is full.
    if (mBits.Get(index))
        return AddResult::Duplicate;
    if (!mBudget.MayHoldPart())
        return AddResult::OverBudget;
    ++mBudget.mHeldParts;
    mPayloadLength += part->GetLength();
    mBits.Set(index, true);
    mParts[index] = std::move(part);
    --mRemaining;
    return AddResult::Stored;
}

const uint8_t* MessageReconstruction::GetPayload()
{
    if (!IsComplete())
        return nullptr;
    // One part is its own payload; more are joined once.
    if (mPartCount == 1)
        return mParts[0]->GetData();
    if (mJoined.empty())
    {
        // Appended, not sized first: the payload is written once.
        mJoined.reserve(mPayloadLength);
        for (std::unique_ptr<Message>& part : mParts)
        {
            mJoined.insert(mJoined.end(), part->GetData(), part->GetData() + part->GetLength());
            // Each part is freed as soon as it is copied, giving its room in the budget back
            // before the reconstruction goes. The remaining count stays 0, so later calls still
            // see a complete message and return the joined bytes.
            part.reset();
            --mBudget.mHeldParts;
        }
    }
    return mJoined.data();
}
