#pragma once
// Steam's callback pump. Callbacks are records that the client broadcasts under a callback id to every object
// registered for it; call results answer one asynchronous call, named by its call handle, and reach the one
// object bound to that handle. Both are delivered only inside RunCallbacks, on the main thread, so handlers
// never run in the middle of the code that made the call. Lobbies and peer-to-peer messages post through the
// same queue.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

namespace steam
{

using SteamAPICall_t = uint64_t;
constexpr SteamAPICall_t k_uAPICallInvalid = 0;

// What the pump delivers to. Data is the record's bytes; size is checked against the record type by the
// templates below, so a record of the wrong size is never read.
class CallbackBase
{
public:
    virtual ~CallbackBase() = default;
    virtual void Run(const void* data, size_t size, bool ioFailure) = 0;
};

void RegisterCallback(CallbackBase* callback, int32_t callbackId);
void UnregisterCallback(CallbackBase* callback);
void RegisterCallResult(CallbackBase* callback, SteamAPICall_t call);
void UnregisterCallResult(CallbackBase* callback, SteamAPICall_t call);

// A fresh call handle, never k_uAPICallInvalid.
SteamAPICall_t NewCallHandle();
// Queues a callback record for every object registered for the id at delivery time.
void PostCallback(int32_t callbackId, const void* data, size_t size, uint32_t delayPasses = 0);
// Queues the answer to a call. Apply, when given, runs first at delivery time (inside RunCallbacks) on the
// record's bytes, so the call's effect on the client and its answer arrive together. An answer whose handle
// is no longer bound is dropped (its effect still happens).
void PostCallResult(SteamAPICall_t call, const void* data, size_t size, bool ioFailure, uint32_t delayPasses,
                    std::function<void(void* record)> apply = {});
// Delivers what is due: entries queued before this pass whose delay has run out. Entries posted by handlers
// wait for the next pass. A nested call (from a handler) delivers nothing.
void RunCallbackPump();
// Drops everything queued (client shutdown).
void ResetCallbackPump();
size_t PendingCallbackCount();

template <typename Record> void PostCallbackRecord(const Record& record, uint32_t delayPasses = 0)
{
    static_assert(std::is_trivially_copyable_v<Record>);
    PostCallback(Record::kCallbackId, &record, sizeof(record), delayPasses);
}

// A callback object registered for one callback id for as long as it lives (or until Unregister).
template <typename Owner, typename Record> class Callback final : public CallbackBase
{
public:
    using Handler = void (Owner::*)(Record*);
    Callback() = default;
    Callback(Owner* owner, Handler handler) { Register(owner, handler); }
    ~Callback() override { Unregister(); }
    Callback(const Callback&) = delete;
    Callback& operator=(const Callback&) = delete;

    void Register(Owner* owner, Handler handler)
    {
        Unregister();
        mOwner = owner;
        mHandler = handler;
        RegisterCallback(this, Record::kCallbackId);
        mRegistered = true;
    }
    void Unregister()
    {
        if (!mRegistered)
            return;
        UnregisterCallback(this);
        mRegistered = false;
    }
    bool IsRegistered() const { return mRegistered; }

    void Run(const void* data, size_t size, bool /*ioFailure*/) override
    {
        if (size != sizeof(Record) || mOwner == nullptr)
            return;
        Record record;
        std::memcpy(&record, data, sizeof(record));
        (mOwner->*mHandler)(&record);
    }

private:
    Owner* mOwner = nullptr;
    Handler mHandler = nullptr;
    bool mRegistered = false;
};

// Follows one pending call at a time: binding a new handle drops the older one, whose answer is then never
// delivered. The handle reads k_uAPICallInvalid again before the handler runs, so the handler may bind anew.
template <typename Owner, typename Record> class CallResult final : public CallbackBase
{
public:
    using Handler = void (Owner::*)(Record*, bool ioFailure);
    CallResult() = default;
    ~CallResult() override { Cancel(); }
    CallResult(const CallResult&) = delete;
    CallResult& operator=(const CallResult&) = delete;

    void Set(SteamAPICall_t call, Owner* owner, Handler handler)
    {
        Cancel();
        mOwner = owner;
        mHandler = handler;
        if (call == k_uAPICallInvalid)
            return;
        mCall = call;
        RegisterCallResult(this, call);
    }
    void Cancel()
    {
        if (mCall == k_uAPICallInvalid)
            return;
        UnregisterCallResult(this, mCall);
        mCall = k_uAPICallInvalid;
    }
    bool IsActive() const { return mCall != k_uAPICallInvalid; }
    SteamAPICall_t Handle() const { return mCall; }

    void Run(const void* data, size_t size, bool ioFailure) override
    {
        // The pump has already dropped the binding.
        mCall = k_uAPICallInvalid;
        Record record{};
        if (size == sizeof(Record))
            std::memcpy(&record, data, sizeof(record));
        else
            ioFailure = true;
        if (mOwner != nullptr)
            (mOwner->*mHandler)(&record, ioFailure);
    }

private:
    SteamAPICall_t mCall = k_uAPICallInvalid;
    Owner* mOwner = nullptr;
    Handler mHandler = nullptr;
};

} // namespace steam
