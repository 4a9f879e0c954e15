#include "zarn_net/common/net_event_dispatcher.h"

#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_logger.h"

NetEventHandler::~NetEventHandler()
{
    Unregister();
}

void NetEventHandler::Unregister()
{
    if (mDispatcher != nullptr)
        mDispatcher->UnregisterHandler(this);
}

RegisteredNetEventHandler::RegisteredNetEventHandler(int32_t priority, std::shared_ptr<NetEventDispatcher> dispatcher)
    : NetEventHandler(priority), mDispatcher(std::move(dispatcher))
{
    if (mDispatcher != nullptr)
        mDispatcher->RegisterHandler(this);
}

RegisteredNetEventHandler::~RegisteredNetEventHandler()
{
    // Before the dispatcher may go with the last reference to it.
    Unregister();
}

NetEventDispatcher::NetEventDispatcher(std::shared_ptr<NetLogger> logger) : mLogger(std::move(logger)) {}

NetEventDispatcher::~NetEventDispatcher()
{
    ZARN_NET_ASSERT(mHead == nullptr);
    ZARN_NET_ASSERT(!mDispatching);
    // Handlers left behind must not reach back into a dispatcher that is gone.
    while (mHead != nullptr)
    {
        NetEventHandler* handler = mHead;
        mHead = handler->mNext;
        handler->mDispatcher = nullptr;
        handler->mNext = nullptr;
        handler->mPrevious = nullptr;
    }
}

void NetEventDispatcher::RegisterHandler(NetEventHandler* handler)
{
    if (handler == nullptr)
        return;
    // Each link is checked and reported on its own.
    const bool noNext = ZARN_NET_ASSERT(handler->mNext == nullptr);
    const bool noPrevious = ZARN_NET_ASSERT(handler->mPrevious == nullptr);
    const bool noDispatcher = ZARN_NET_ASSERT(handler->mDispatcher == nullptr);
    if (!noNext || !noPrevious || !noDispatcher)
        return;
    NetEventHandler* previous = nullptr;
    NetEventHandler* next = mHead;
    while (next != nullptr && next->mPriority >= handler->mPriority)
    {
        previous = next;
        next = next->mNext;
    }
    handler->mDispatcher = this;
    handler->mPrevious = previous;
    handler->mNext = next;
    if (previous != nullptr)
        previous->mNext = handler;
    else
        mHead = handler;
    if (next != nullptr)
        next->mPrevious = handler;
    // Slotted in right before the handler a dispatch resumes at: it sorts after the one that left, so it is
    // reached within the same event, as it would have been.
    if (mCurrentLeft && next == mResume && next != nullptr)
        mResume = handler;
}

void NetEventDispatcher::UnregisterHandler(NetEventHandler* handler)
{
    if (handler == nullptr)
        return;
    ZARN_NET_ASSERT(handler != mCurrent);
    if (!ZARN_NET_ASSERT(handler->mDispatcher == this))
        return;
    if (handler->mPrevious == nullptr && !ZARN_NET_ASSERT(mHead == handler))
        return;
    if (handler == mCurrent && !mCurrentLeft)
    {
        mCurrentLeft = true;
        mResume = handler->mNext;
    }
    else if (mCurrentLeft && handler == mResume)
        mResume = handler->mNext;
    if (handler->mPrevious != nullptr)
        handler->mPrevious->mNext = handler->mNext;
    else
        mHead = handler->mNext;
    if (handler->mNext != nullptr)
        handler->mNext->mPrevious = handler->mPrevious;
    handler->mDispatcher = nullptr;
    handler->mNext = nullptr;
    handler->mPrevious = nullptr;
}

void NetEventDispatcher::PostEvent(const NetEvent& event)
{
    mPending.push_back(event);
}

void NetEventDispatcher::PostEvent(NetEvent&& event)
{
    mPending.push_back(std::move(event));
}

void NetEventDispatcher::Dispatch()
{
    if (!ZARN_NET_ASSERT(!mDispatching))
        return;
    mDispatching = true;
    // Swapping keeps both vectors' storage: a steady stream of events needs no new storage of its own.
    mDispatched.swap(mPending);
    const bool logging = NetLogger::IsEnabled(NetLogLevel::SuperVerbose) && mLogger != nullptr;
    for (const NetEvent& event : mDispatched)
    {
        if (logging && (event.mType < NetEventType_DataReceived || event.mType > NetEventType_BlobStats))
            mLogger->LogSuperVerbose("[zarn_net] Dispatching Event: %s\n", event.ToString().c_str());
        NetEventHandler* handler = mHead;
        while (handler != nullptr)
        {
            mCurrent = handler;
            mCurrentLeft = false;
            if (handler->HandleNetEvent(event))
                break;
            handler = mCurrentLeft ? mResume : handler->mNext;
        }
        mCurrent = nullptr;
        mCurrentLeft = false;
        mResume = nullptr;
    }
    mDispatched.clear();
    mDispatching = false;
}
