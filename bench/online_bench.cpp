// The online client's main-thread costs: queueing a request while the worker is busy with another, and
// queueing a metrics event for the sender thread.

#include "mureonline/http_client.h"
#include "mureonline/mure_online.h"
#include "support/local_http_server.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace
{

void Ignore(const std::string&, bool, int32_t, void*) {}
void Quiet(const char*) {}

// The worker sits in a request the server never answers, so every Enqueue meets a busy worker. The first
// requests wait in the queue; once it is full, the rest complete at once as refusals (the same lock and
// copy), and those are drained outside the timing so that memory stays flat.
void BM_EnqueueWhileWorkerBusy(benchmark::State& state)
{
    zarntest::LocalHttpServer server;
    zarntest::HttpReply hang;
    hang.fault = zarntest::HttpReply::Fault::Hang;
    server.Script("/hang", {hang});
    const std::string url = server.BaseUrl() + "/hang";
    const std::string body(512, 'b');
    const std::vector<std::string> headers = {"Content-Type: application/json", "Authorization: Bearer token"};

    HttpClientThread worker("MURE_ONLINE_Quorlan_1");
    worker.Start();
    worker.Enqueue(url, "", {}, &Ignore, nullptr, 60);
    server.WaitForRequests(1, std::chrono::seconds(5));
    size_t sent = 0;
    for (auto _ : state)
    {
        worker.Enqueue(url, body, headers, &Ignore, nullptr, 5);
        if (++sent % 4096 == 0)
        {
            state.PauseTiming();
            worker.TakeCompleted();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_EnqueueWhileWorkerBusy);

// No analytics token: the events stay queued (the oldest dropped past 25), as before a login.
void BM_SendMetricsData(benchmark::State& state)
{
    MureOnline client("Quorlan", 1, "Linux", "Steam", "release", nullptr, &Quiet);
    client.CreateMetrics("http://127.0.0.1:1/write");
    const std::string gameData = R"({"level":3,"score":12345,"names":["a","b","c"]})";
    for (auto _ : state)
        client.SendMetricsData("level_complete", gameData);
}
BENCHMARK(BM_SendMetricsData);

} // namespace
