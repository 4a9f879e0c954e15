// Costs on the hot path of every subsystem: a profiler zone pair outside and inside a capture, and a
// conditional engine log line whose option is off.
#include "systemlib/profiler.h"
#include "zarn_sys/log_print.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

struct ProfilerInstance
{
    ProfilerInstance()
    {
        cTimer::InitFrequency();
        profiler = std::make_unique<cProfiler>();
        gProfiler = profiler.get();
    }
    ~ProfilerInstance()
    {
        gProfiler = nullptr;
        if (profiler->IsCapturing())
            profiler->ToggleCapture();
    }
    std::unique_ptr<cProfiler> profiler;
};

void BM_ZonePairNotCapturing(benchmark::State& state)
{
    ProfilerInstance instance;
    for (auto _ : state)
    {
        ZARN_PROFILE_SCOPE("cGame::Update");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ZonePairNotCapturing);

// A zone pair under 150 ns while capturing. The profiler lives across the benchmark's runs, as it does in the
// program, so that a capture's event storage is the one earlier captures left.
void BM_ZonePairCapturing(benchmark::State& state)
{
    static ProfilerInstance sInstance;
    gProfiler = sInstance.profiler.get();
    sInstance.profiler->ToggleCapture();
    uint32_t sinceRestart = 0;
    for (auto _ : state)
    {
        {
            ZARN_PROFILE_SCOPE("cGame::Update");
            benchmark::ClobberMemory();
        }
        // Restarted now and then, as a developer takes one capture after another; the next capture records
        // into the memory the last one used. Without a "LOGGING:" mount the capture is not written.
        if (++sinceRestart == 1u << 16)
        {
            state.PauseTiming();
            sInstance.profiler->ToggleCapture();
            sInstance.profiler->ToggleCapture();
            sinceRestart = 0;
            state.ResumeTiming();
        }
    }
    sInstance.profiler->ToggleCapture();
}
BENCHMARK(BM_ZonePairCapturing);

void BM_DisabledLogPrintIf(benchmark::State& state)
{
    zarn::DisableLoggingOption(zarn::LoggingOption_SuperVerboseNetwork);
    int value = 0;
    for (auto _ : state)
    {
        zarn::LogPrintIf(zarn::LoggingOption_SuperVerboseNetwork, "packet %d acknowledged", value++);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DisabledLogPrintIf);

} // namespace
