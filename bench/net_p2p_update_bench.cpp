// The peer-to-peer client's frame with 200 events pending (a Local game in its lobby, so that every part of
// the lobby is there to see each event), against dispatching the same events through a bare dispatcher that
// only collects them for the game, in the same run ("ratio", with "update_ns_per_event" and
// "bare_ns_per_event" beside it).
//   the client's update: within 3 times the bare dispatch
// Times are the thread's processor time: the network thread's work is not the frame's.

#include "mureonline/lobby_service.h"
#include "platform/steam/steam_client.h"
#include "support/memory_network_storage.h"
#include "thread_clock.h"
#include "zarn_net/common/net_event_collector.h"
#include "zarn_net/common/net_event_dispatcher.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/peer_to_peer_network_client.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

constexpr int kEvents = 200;

// What a game hands on in a busy frame: messages of its own channels, player and client data.
std::vector<NetEvent> MakeFrameEvents()
{
    std::vector<NetEvent> events;
    const uint8_t payload[24] = {};
    for (int i = 0; i < kEvents; ++i)
    {
        switch (i % 3)
        {
        case 0:
            events.push_back(NetEvent::CreateDataReceived(i % 3, 50, payload, sizeof(payload)));
            break;
        case 1:
            events.push_back(NetEvent::CreatePlayerInputIDChanged(i % 4, 1, i));
            break;
        default:
            events.push_back(NetEvent::CreateClientDataUpdated(1, {1, 2, 3, 4}));
            break;
        }
    }
    return events;
}

void BM_UpdateWith200EventsPending(benchmark::State& state)
{
    if (!steam::Init())
    {
        state.SkipWithError("no Steam layer");
        return;
    }
    auto logger = std::make_shared<NetLogger>();
    NetworkGameSettings settings;
    settings.gameType = NetworkGameType_Local;
    settings.networkVersion = "quorlan bench";
    auto client = std::make_unique<PeerToPeerNetworkClient>(settings, logger, std::make_shared<LobbyService>(logger),
                                                             nullptr,
                                                             std::make_shared<zarntest::MemoryNetworkStorage>());
    std::vector<NetEvent> out;
    for (int frame = 0; frame < 10; ++frame)
        client->Update(out);
    if (client->GetLocalClientID() != HostClientID)
    {
        state.SkipWithError("the Local lobby did not come up");
        return;
    }
    auto bare = std::make_shared<NetEventDispatcher>(logger);
    NetEventCollector collector(bare);
    std::vector<NetEvent> bareOut;

    const std::vector<NetEvent> events = MakeFrameEvents();
    double updateSeconds = 0;
    double bareSeconds = 0;
    for (auto _ : state)
    {
        for (const NetEvent& event : events)
            client->GetDispatcherForTesting().PostEvent(event);
        double start = ThreadSeconds();
        client->Update(out);
        const double updated = ThreadSeconds() - start;
        updateSeconds += updated;
        state.SetIterationTime(updated);
        benchmark::DoNotOptimize(out.size());

        for (const NetEvent& event : events)
            bare->PostEvent(event);
        start = ThreadSeconds();
        bare->Dispatch();
        bareOut.clear();
        collector.TakeEvents(bareOut);
        bareSeconds += ThreadSeconds() - start;
        benchmark::DoNotOptimize(bareOut.size());
    }
    client.reset();
    steam::Shutdown();
    const double runs = double(state.iterations()) * kEvents;
    state.counters["update_ns_per_event"] = updateSeconds / runs * 1e9;
    state.counters["bare_ns_per_event"] = bareSeconds / runs * 1e9;
    state.counters["ratio"] = bareSeconds > 0 ? updateSeconds / bareSeconds : 0.0;
}
BENCHMARK(BM_UpdateWith200EventsPending)->UseManualTime();

} // namespace
