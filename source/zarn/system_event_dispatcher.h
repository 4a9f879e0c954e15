#pragma once
// Listeners register with a dispatcher per event type and are called synchronously, in registration order.
// Either side may be destroyed first, also from inside a dispatch: the links are removed from both sides and
// a destroyed listener is never called again. Main thread only; nothing is locked.

#include "zarn/system_event.h"

#include <cstdint>
#include <map>
#include <vector>

class SystemEventDispatcher;

class SystemEventListener
{
public:
    SystemEventListener() = default;
    // Leaves every dispatcher it is still registered with.
    virtual ~SystemEventListener();
    SystemEventListener(const SystemEventListener&) = delete;
    SystemEventListener& operator=(const SystemEventListener&) = delete;

    // True when the event was handled.
    virtual bool OnSystemEvent(const SystemEvent& event) = 0;

    // Registrations per dispatcher.
    const std::map<SystemEventDispatcher*, int32_t>& GetDispatchers() const { return mDispatchers; }

private:
    friend class SystemEventDispatcher;

    std::map<SystemEventDispatcher*, int32_t> mDispatchers;
};

class SystemEventDispatcher
{
public:
    SystemEventDispatcher() = default;
    // Tells every listener that this dispatcher is gone.
    ~SystemEventDispatcher();
    SystemEventDispatcher(const SystemEventDispatcher&) = delete;
    SystemEventDispatcher& operator=(const SystemEventDispatcher&) = delete;

    void RegisterListener(SystemEventListener* listener, int32_t type);
    // Calls every listener registered for the event's type when the dispatch began (a listener registered
    // during the dispatch is called from the next one on), even after one handled it; true when any did.
    bool Dispatch(const SystemEvent& event);

    // The listeners of a type, in registration order.
    std::vector<SystemEventListener*> GetListeners(int32_t type) const;

private:
    friend class SystemEventListener;

    // One dispatch under way: the listeners still to call, and whether the dispatcher died meanwhile.
    struct ActiveDispatch
    {
        std::vector<SystemEventListener*> pending;
        bool dispatcherDestroyed = false;
    };

    void ForgetListener(SystemEventListener* listener);

    std::map<int32_t, std::vector<SystemEventListener*>> mListeners;
    // Dispatches may nest (a listener sends another event); innermost last.
    std::vector<ActiveDispatch*> mActiveDispatches;
};
