/*
 * Delivers events to registered listeners and keeps both sides' records in step. The dispatcher
 * lists listeners by type, while each listener counts its registrations per dispatcher, so
 * whichever dies first can remove itself from the other. Running dispatches are tracked too, so
 * that a death inside a callback reaches their loops.
 */
#include "zarn/system_event_dispatcher.h"

#include <algorithm>

SystemEventListener::~SystemEventListener()
{
    // ForgetListener leaves mDispatchers alone, so this loop stays valid.
    for (const auto& [dispatcher, count] : mDispatchers)
        dispatcher->ForgetListener(this);
}

SystemEventDispatcher::~SystemEventDispatcher()
{
    for (ActiveDispatch* active : mActiveDispatches)
        active->dispatcherDestroyed = true;
    for (const auto& [type, listeners] : mListeners)
    {
        for (SystemEventListener* listener : listeners)
        {
            auto found = listener->mDispatchers.find(this);
            // Each list entry takes back one registration; with two, the count goes 2, 1, 0 and
            // the link is erased.
            if (found != listener->mDispatchers.end() && --found->second <= 0)
                listener->mDispatchers.erase(found);
        }
    }
}

void SystemEventDispatcher::RegisterListener(SystemEventListener* listener, int32_t type)
{
    if (listener == nullptr)
        return;
    mListeners[type].push_back(listener);
    ++listener->mDispatchers[this];
}

bool SystemEventDispatcher::Dispatch(const SystemEvent& event)
{
    const auto found = mListeners.find(event.mType);
    if (found == mListeners.end())
        return false;

    ActiveDispatch active;
    // A copy, because a callback may register listeners and so reallocate the original list.
    active.pending = found->second;
    mActiveDispatches.push_back(&active);
    bool handled = false;
    for (size_t i = 0; i < active.pending.size(); ++i)
    {
        // Cleared when the listener was destroyed by an earlier listener of this dispatch.
        SystemEventListener* listener = active.pending[i];
        if (listener == nullptr)
            continue;
        // The call stands first so that an earlier true cannot skip it.
        handled = listener->OnSystemEvent(event) || handled;
        // A listener may have destroyed this dispatcher: touch none of its members then.
        if (active.dispatcherDestroyed)
            return handled;
    }
    // Nested dispatches have already removed themselves, so the last entry is this one.
    mActiveDispatches.pop_back();
    return handled;
}

std::vector<SystemEventListener*> SystemEventDispatcher::GetListeners(int32_t type) const
{
    const auto found = mListeners.find(type);
    return found == mListeners.end() ? std::vector<SystemEventListener*>() : found->second;
}

void SystemEventDispatcher::ForgetListener(SystemEventListener* listener)
{
    // Every occurrence goes: a listener registered twice for one type must not leave a dangling entry.
    for (auto& [type, listeners] : mListeners)
        listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
    // Entries are nulled, not erased, so a running loop's index still points at the right
    // listener.
    for (ActiveDispatch* active : mActiveDispatches)
        std::replace(active->pending.begin(), active->pending.end(), listener,
                     static_cast<SystemEventListener*>(nullptr));
}
