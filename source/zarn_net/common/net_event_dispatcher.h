#pragma once
// The transport's components do not call each other when something happens: they post a NetEvent to the
// client's one dispatcher, and every component that reacts is a handler registered with it. Dispatch offers
// each pending event to the handlers by priority, highest first (equal priorities in the order they were
// registered), until one consumes it. Main thread only; nothing is locked.
//
// Misuse (registering a linked handler, unregistering the running one or one of another dispatcher,
// dispatching from inside a dispatch, destroying a dispatcher that still has handlers) is a failed check,
// after which the dispatcher stays sound: a dispatch never reads a handler that left during the call, and a
// dispatcher destroyed with handlers left unlinks them first.

#include "zarn_net/common/net_event.h"

#include <cstdint>
#include <memory>
#include <vector>

class NetEventDispatcher;
class NetLogger;

class NetEventHandler
{
public:
    explicit NetEventHandler(int32_t priority) : mPriority(priority) {}
    // Leaves its dispatcher if still registered.
    virtual ~NetEventHandler();
    NetEventHandler(const NetEventHandler&) = delete;
    NetEventHandler& operator=(const NetEventHandler&) = delete;

    // True consumes the event: no later handler sees it.
    virtual bool HandleNetEvent(const NetEvent& event) = 0;

    int32_t GetPriority() const { return mPriority; }
    bool IsRegistered() const { return mDispatcher != nullptr; }
    NetEventDispatcher* GetDispatcher() const { return mDispatcher; }

protected:
    // Derived handlers that hold their dispatcher call this in their destructor, before the dispatcher may go.
    void Unregister();

private:
    friend class NetEventDispatcher;
    const int32_t mPriority;
    NetEventDispatcher* mDispatcher = nullptr;
    NetEventHandler* mNext = nullptr;
    NetEventHandler* mPrevious = nullptr;
};

// A handler that keeps its dispatcher alive, registers with it when made and leaves it when destroyed.
class RegisteredNetEventHandler : public NetEventHandler
{
protected:
    RegisteredNetEventHandler(int32_t priority, std::shared_ptr<NetEventDispatcher> dispatcher);
    ~RegisteredNetEventHandler() override;

    std::shared_ptr<NetEventDispatcher> mDispatcher;
};

class NetEventDispatcher
{
public:
    explicit NetEventDispatcher(std::shared_ptr<NetLogger> logger);
    ~NetEventDispatcher();
    NetEventDispatcher(const NetEventDispatcher&) = delete;
    NetEventDispatcher& operator=(const NetEventDispatcher&) = delete;

    // Before the first handler of a lower priority, else last.
    void RegisterHandler(NetEventHandler* handler);
    void UnregisterHandler(NetEventHandler* handler);
    // Appends a copy; allowed at any time, from inside a handler too. Events posted during a dispatch wait for
    // the next one.
    void PostEvent(const NetEvent& event);
    void PostEvent(NetEvent&& event);
    void Dispatch();

    const std::shared_ptr<NetLogger>& GetLogger() const { return mLogger; }
    size_t GetPendingCount() const { return mPending.size(); }

private:
    NetEventHandler* mHead = nullptr;
    // The handler being called; null outside dispatch.
    NetEventHandler* mCurrent = nullptr;
    // Set when the running handler left during its call: the dispatch goes on at mResume instead of reading
    // the handler that left.
    bool mCurrentLeft = false;
    NetEventHandler* mResume = nullptr;
    bool mDispatching = false;
    std::shared_ptr<NetLogger> mLogger;
    std::vector<NetEvent> mPending;
    std::vector<NetEvent> mDispatched;
};
