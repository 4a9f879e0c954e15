// A frame of the network manager: 1,000 events from the client handed to the eight per-game managers (each a
// receiver that only counts), the manager's own handling, and the managers' frame updates, against handing
// the same events to as many receivers directly in the same run ("ratio", with "direct_ns_per_event" and
// "manager_ns_per_event" beside it). The frame's events are queued outside the timing.
//   the manager's frame: within 2 times the direct calls
// Times are the thread's processor time, so that waits for a processor on a shared machine are not counted.

#include "networklib/network_manager.h"
#include "support/recording_game_client.h"
#include "thread_clock.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <utility>
#include <vector>

namespace
{

constexpr int kFanoutEvents = 1000;
constexpr size_t kSlots = size_t(NetworkGameManagerSlot::Count);

class CountingBase : public NetworkGameManager
{
public:
    uint64_t count = 0;
};

// Eight classes, as the game's managers are eight, so that no call can be bound to one class ahead of time.
template <int N> class Counting final : public CountingBase
{
public:
    void OnNetEvent(const NetEvent& event) override { count += event.mType + N; }
};

template <int... N>
void MakeCounters(cNetworkManager& manager, std::vector<CountingBase*>& made, std::integer_sequence<int, N...>)
{
    (manager.SetGameManagerMaker(NetworkGameManagerSlot(N),
                                 [&made](const NetworkGameManagerContext&) {
                                     auto counter = std::make_unique<Counting<N>>();
                                     made.push_back(counter.get());
                                     return counter;
                                 }),
     ...);
}

std::vector<NetEvent> MakeFrame()
{
    std::vector<NetEvent> events;
    events.reserve(kFanoutEvents);
    const uint8_t payload[24] = {};
    for (int i = 0; i < kFanoutEvents; ++i)
    {
        if (i % 2 == 0)
            events.push_back(NetEvent::CreateDataReceived(i % 3, 1, payload, sizeof(payload)));
        else
            events.push_back(NetEvent::CreateBlobDataUpdated(i % 3, BlobID(100 + i % 50), {1, 2, 3, 4}));
    }
    return events;
}

void BM_ManagerFrameOfAThousandEvents(benchmark::State& state)
{
    const std::vector<NetEvent> events = MakeFrame();
    cNetworkManager manager;
    std::vector<CountingBase*> counters;
    MakeCounters(manager, counters, std::make_integer_sequence<int, int(kSlots)>());
    const std::shared_ptr<zarntest::RecordingGameClient> client = zarntest::EnterRecordedGame(manager);
    // The direct calls go to eight receivers of the same eight classes, through the same interface, made by a
    // second manager that is never updated.
    std::vector<NetworkGameManager*> receivers;
    {
        cNetworkManager maker;
        std::vector<CountingBase*> made;
        MakeCounters(maker, made, std::make_integer_sequence<int, int(kSlots)>());
        zarntest::EnterRecordedGame(maker);
        for (size_t slot = 0; slot < kSlots; ++slot)
            receivers.push_back(maker.GetGameManager(NetworkGameManagerSlot(slot)));
        double managerSeconds = 0;
        double directSeconds = 0;
        for (auto _ : state)
        {
            client->frames.push_back(events);
            client->spent.clear();
            double start = ThreadSeconds();
            manager.Update();
            const double managed = ThreadSeconds() - start;
            managerSeconds += managed;
            state.SetIterationTime(managed);

            start = ThreadSeconds();
            for (const NetEvent& event : events)
                for (NetworkGameManager* receiver : receivers)
                    receiver->OnNetEvent(event);
            directSeconds += ThreadSeconds() - start;
        }
        uint64_t total = 0;
        for (CountingBase* counter : counters)
            total += counter->count;
        for (CountingBase* counter : made)
            total += counter->count;
        benchmark::DoNotOptimize(total);
        const double runs = double(state.iterations()) * kFanoutEvents;
        state.counters["manager_ns_per_event"] = managerSeconds / runs * 1e9;
        state.counters["direct_ns_per_event"] = directSeconds / runs * 1e9;
        state.counters["ratio"] = directSeconds > 0 ? managerSeconds / directSeconds : 0.0;
        state.SetItemsProcessed(state.iterations() * kFanoutEvents);
        maker.EndGame();
    }
    manager.EndGame();
}
BENCHMARK(BM_ManagerFrameOfAThousandEvents)->UseManualTime();

} // namespace
