// The transport's event dispatch: 10,000 events handed to the dispatcher as their producers hand them (moved
// in) and dispatched over eight handlers, none of which consumes them, against calling the same eight
// handlers' HandleNetEvent directly for the same events in the same run ("ratio", with "direct_ns_per_event"
// and "dispatch_ns_per_event" beside it). The events are made afresh outside the timing; the dispatch's
// figure includes their end inside the dispatcher.
//   dispatching: within 3 times the direct calls
// Times are the thread's processor time, so that waits for a processor on a shared machine are not counted.

#include "thread_clock.h"
#include "zarn_net/common/net_event_dispatcher.h"
#include "zarn_net/common/net_logger.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace
{

constexpr int kEvents = 10000;
constexpr int kHandlers = 8;

// A handler with a little work of its own: it tallies what it was offered. The client's eight handlers are
// eight classes; so are these, so that neither side's calls can be bound to one class ahead of time.
class TallyBase : public NetEventHandler
{
public:
    explicit TallyBase(int32_t priority) : NetEventHandler(priority) {}
    uint64_t Total() const
    {
        uint64_t total = 0;
        for (const uint64_t count : mCounts)
            total += count;
        return total;
    }

protected:
    std::array<uint64_t, 32> mCounts{};
};

template <int N> class Tally final : public TallyBase
{
public:
    Tally() : TallyBase(N % 3 - 1) {}
    bool HandleNetEvent(const NetEvent& event) override
    {
        mCounts[(event.mType + N) % mCounts.size()] += 1 + event.mData.size();
        return false;
    }
};

template <int... N> std::vector<std::unique_ptr<TallyBase>> MakeHandlers(std::integer_sequence<int, N...>)
{
    std::vector<std::unique_ptr<TallyBase>> handlers;
    (handlers.push_back(std::make_unique<Tally<N>>()), ...);
    return handlers;
}

// The mix of a busy game: mostly messages and blob updates with small payloads, some roster events.
std::vector<NetEvent> MakeEvents()
{
    std::vector<NetEvent> events;
    events.reserve(kEvents);
    const uint8_t payload[24] = {};
    for (int i = 0; i < kEvents; ++i)
    {
        switch (i % 4)
        {
        case 0:
            events.push_back(NetEvent::CreateDataReceived(i % 3, 59, payload, sizeof(payload)));
            break;
        case 1:
            events.push_back(NetEvent::CreateBlobDataUpdated(i % 3, BlobID(100 + i % 50), {1, 2, 3, 4}));
            break;
        case 2:
            events.push_back(NetEvent::CreatePlayerInputIDChanged(i % 4, 1, i));
            break;
        default:
            events.push_back(NetEvent::CreateClientAdded(i % 4));
            break;
        }
    }
    return events;
}

void BM_DispatchOverEightHandlers(benchmark::State& state)
{
    const std::vector<NetEvent> events = MakeEvents();
    auto dispatcher = std::make_shared<NetEventDispatcher>(std::make_shared<NetLogger>());
    std::vector<std::unique_ptr<TallyBase>> handlers = MakeHandlers(std::make_integer_sequence<int, kHandlers>());
    // The direct calls go through the handler interface, as the dispatcher's do.
    std::vector<NetEventHandler*> direct;
    for (const std::unique_ptr<TallyBase>& handler : handlers)
    {
        dispatcher->RegisterHandler(handler.get());
        direct.push_back(handler.get());
    }
    std::vector<NetEvent> fresh;
    fresh.reserve(events.size());
    double dispatchSeconds = 0;
    double directSeconds = 0;
    for (auto _ : state)
    {
        fresh.assign(events.begin(), events.end());
        double start = ThreadSeconds();
        for (NetEvent& event : fresh)
            dispatcher->PostEvent(std::move(event));
        dispatcher->Dispatch();
        const double dispatched = ThreadSeconds() - start;
        dispatchSeconds += dispatched;
        state.SetIterationTime(dispatched);

        start = ThreadSeconds();
        for (const NetEvent& event : events)
            for (NetEventHandler* handler : direct)
                benchmark::DoNotOptimize(handler->HandleNetEvent(event));
        directSeconds += ThreadSeconds() - start;
    }
    uint64_t total = 0;
    for (const std::unique_ptr<TallyBase>& handler : handlers)
        total += handler->Total();
    benchmark::DoNotOptimize(total);
    handlers.clear();
    const double runs = double(state.iterations()) * kEvents;
    state.counters["dispatch_ns_per_event"] = dispatchSeconds / runs * 1e9;
    state.counters["direct_ns_per_event"] = directSeconds / runs * 1e9;
    state.counters["ratio"] = directSeconds > 0 ? dispatchSeconds / directSeconds : 0.0;
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_DispatchOverEightHandlers)->UseManualTime();

} // namespace
