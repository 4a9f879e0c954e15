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

void BM_ZonePairCapturing(benchmark::State& state)
{
    ProfilerInstance instance;
    instance.profiler->ToggleCapture();
    uint32_t sinceRestart = 0;
    for (auto _ : state)
    {
        {
            ZARN_PROFILE_SCOPE("cGame::Update");
            benchmark::ClobberMemory();
        }
        // Restarted now and then so that the recorded events stay within memory; without a "LOGGING:"
        // mount the capture is not written.
        if (++sinceRestart == 1u << 20)
        {
            state.PauseTiming();
            instance.profiler->ToggleCapture();
            instance.profiler->ToggleCapture();
            sinceRestart = 0;
            state.ResumeTiming();
        }
    }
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
