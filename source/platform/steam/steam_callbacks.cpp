#include "platform/steam/steam_callbacks.h"

#include <algorithm>
#include <deque>
#include <map>
#include <utility>

namespace
{

struct QueuedEntry
{
    bool isCallResult = false;
    int32_t callbackId = 0;
    steam::SteamAPICall_t call = steam::k_uAPICallInvalid;
    std::vector<uint8_t> data;
    bool ioFailure = false;
    uint32_t delayPasses = 0;
    std::function<void(void*)> apply;
};

struct Pump
{
    std::vector<std::pair<int32_t, steam::CallbackBase*>> callbacks;
    std::map<steam::SteamAPICall_t, steam::CallbackBase*> callResults;
    std::deque<QueuedEntry> queue;
    steam::SteamAPICall_t nextCall = 1;
    bool running = false;
};

Pump& ThePump()
{
    static Pump sPump;
    return sPump;
}

void Deliver(QueuedEntry& entry)
{
    Pump& pump = ThePump();
    if (entry.apply)
        entry.apply(entry.data.data());
    if (entry.isCallResult)
    {
        const auto found = pump.callResults.find(entry.call);
        if (found == pump.callResults.end())
            return;
        steam::CallbackBase* target = found->second;
        pump.callResults.erase(found);
        target->Run(entry.data.data(), entry.data.size(), entry.ioFailure);
        return;
    }
    // A handler may register or unregister others: deliver to a snapshot, skipping any that left meanwhile.
    std::vector<steam::CallbackBase*> targets;
    for (const auto& [id, callback] : pump.callbacks)
        if (id == entry.callbackId)
            targets.push_back(callback);
    for (steam::CallbackBase* target : targets)
    {
        const bool stillThere = std::any_of(pump.callbacks.begin(), pump.callbacks.end(),
                                            [&](const auto& registered) { return registered.second == target; });
        if (stillThere)
            target->Run(entry.data.data(), entry.data.size(), false);
    }
}

} // namespace

namespace steam
{

void RegisterCallback(CallbackBase* callback, int32_t callbackId)
{
    if (callback != nullptr)
        ThePump().callbacks.emplace_back(callbackId, callback);
}

void UnregisterCallback(CallbackBase* callback)
{
    auto& callbacks = ThePump().callbacks;
    callbacks.erase(std::remove_if(callbacks.begin(), callbacks.end(),
                                   [&](const auto& registered) { return registered.second == callback; }),
                    callbacks.end());
}

void RegisterCallResult(CallbackBase* callback, SteamAPICall_t call)
{
    if (callback != nullptr && call != k_uAPICallInvalid)
        ThePump().callResults[call] = callback;
}

void UnregisterCallResult(CallbackBase* callback, SteamAPICall_t call)
{
    auto& results = ThePump().callResults;
    const auto found = results.find(call);
    if (found != results.end() && found->second == callback)
        results.erase(found);
}

SteamAPICall_t NewCallHandle()
{
    Pump& pump = ThePump();
    if (pump.nextCall == k_uAPICallInvalid)
        pump.nextCall = 1;
    return pump.nextCall++;
}

void PostCallback(int32_t callbackId, const void* data, size_t size, uint32_t delayPasses)
{
    QueuedEntry entry;
    entry.callbackId = callbackId;
    entry.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    entry.delayPasses = delayPasses;
    ThePump().queue.push_back(std::move(entry));
}

void PostCallResult(SteamAPICall_t call, const void* data, size_t size, bool ioFailure, uint32_t delayPasses,
                    std::function<void(void*)> apply)
{
    QueuedEntry entry;
    entry.isCallResult = true;
    entry.call = call;
    entry.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    entry.ioFailure = ioFailure;
    entry.delayPasses = delayPasses;
    entry.apply = std::move(apply);
    ThePump().queue.push_back(std::move(entry));
}

void RunCallbackPump()
{
    Pump& pump = ThePump();
    if (pump.running)
        return;
    pump.running = true;
    std::deque<QueuedEntry> due;
    std::deque<QueuedEntry> waiting;
    for (QueuedEntry& entry : pump.queue)
    {
        if (entry.delayPasses == 0)
            due.push_back(std::move(entry));
        else
        {
            --entry.delayPasses;
            waiting.push_back(std::move(entry));
        }
    }
    pump.queue = std::move(waiting);
    for (QueuedEntry& entry : due)
        Deliver(entry);
    pump.running = false;
}

void ResetCallbackPump()
{
    Pump& pump = ThePump();
    // Registrations stay: they belong to their owners, who drop them when they go. A call bound now is never
    // answered, as with a client that went away.
    pump.queue.clear();
}

size_t PendingCallbackCount()
{
    return ThePump().queue.size();
}

} // namespace steam
