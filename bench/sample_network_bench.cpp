// The sample's network game, measured from one run of two or of four processes on this machine (the host of a
// game for friends and friends who join it from their menus, all walking the sample's fixed path with
// "-sample_walk", over a broker of the benchmark's own), against one run of the sample alone:
//   wire_per_data   the worst joining machine's bits on the wire per tick while its character walks (its only
//                   moving entity: the character's data to every other machine, the control blob and the
//                   acknowledgements of what it receives), over the character's entity-data bits; target at
//                   most 1.3;
//   wire_per_data_per_peer  the same per machine it sends to;
//   idle_per_data   the same while the characters stand; no entity data goes then, only acknowledgements;
//   frame_ratio     the worst machine's processor time per frame in the game while every character stands
//                   (300 ticks after the walk, nothing logged) over the sample's alone while its character
//                   stands; target at most 1.5;
//   frame_ratio_walking  the same while the characters walk (the ticks of the logged walk, with the line a
//                   tick it logs of each character) over the sample alone while its character walks round
//                   (steered through the developer console) and it logs as many lines a tick;
//   fps_ratio       the frame rate alone over the worst machine's in the game, from the rates the scene logs.
// Processor time is the scheduler's account of the process's threads; every run is paced to 60 frames a
// second, one frame a tick. The counters wire_bits, idle_bits, data_bits (per tick), host_wire_bits (the
// host's, which also sends its creatures' data) and frame_ms_* are the figures behind the ratios.

#include "platform/steam/broker/broker.h"
#include "support/child_process.h"
#include "support/sample_game_start.h"
#include "support/test_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>
namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class BenchBroker
{
public:
    BenchBroker()
    {
        std::string error;
        mOpen = mBroker.Open("127.0.0.1", 0, error);
        mThread = std::thread([this] { mBroker.Run(mStop); });
    }
    ~BenchBroker()
    {
        mStop = true;
        mThread.join();
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(mBroker.Port()); }
    bool IsOpen() const { return mOpen; }

private:
    steam::broker::Broker mBroker;
    std::atomic<bool> mStop{false};
    std::thread mThread;
    bool mOpen = false;
};

// The user of the sample alone, then the host and those who join it.
constexpr uint64_t kBenchUsers[] = {76561197960289300ull, 76561197960289301ull, 76561197960289302ull,
                                    76561197960289303ull, 76561197960289304ull};

// The sample in a scratch folder of its own, as the program tests run it.
class SampleRun
{
public:
    // The user's Steam friends are the other users of the benchmark, so that a joining run finds the host's game.
    SampleRun(const std::string& broker, uint64_t user, const std::vector<std::string>& options)
    {
        std::string args;
        for (const std::string& option : options)
            args += " " + option;
        for (const char* folder : {"bin", "home", "xdg"})
            fs::create_directories(mRoot.Path() / folder);
        const std::string fixture = mRoot.Write(
            "steam_friends.json",
            zarntest::SteamFriendsFixture(user, std::vector<uint64_t>(std::begin(kBenchUsers), std::end(kBenchUsers))));
        fs::copy(fs::path(ZARN_SOURCE_DIR) / "data", mRoot.Path() / "data", fs::copy_options::recursive);
        const std::string command = "cd '" + (mRoot.Path() / "bin").string() + "' && exec '" +
                                    std::string(ZARN_BIN_DIR) + "/quorlan'" + args;
        mProcess.Start("/bin/sh", {"-c", command},
                       {{"HOME", (mRoot.Path() / "home").string()},
                        {"XDG_DATA_HOME", (mRoot.Path() / "xdg").string()},
                        {"SDL_VIDEODRIVER", "dummy"},
                        {"SDL_AUDIODRIVER", "dummy"},
                        {"ZARN_STEAM_BROKER", broker},
                        {"ZARN_STEAM_USER_ID", std::to_string(user)},
                        {"ZARN_STEAM_FIXTURE", fixture}});
    }
    ~SampleRun()
    {
        if (!mProcess.Running())
            return;
        mProcess.Signal(SIGTERM);
        if (mProcess.Wait(10s) < 0)
            mProcess.Signal(SIGKILL);
    }
    size_t Count(const std::string& text)
    {
        mProcess.Poll();
        size_t count = 0;
        for (const std::string& line : mProcess.Lines())
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
    bool WaitFor(const std::string& text, size_t count, std::chrono::seconds bound)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (Count(text) < count)
        {
            if (std::chrono::steady_clock::now() > deadline || !mProcess.Running())
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    const std::vector<std::string>& Lines()
    {
        mProcess.Poll();
        return mProcess.Lines();
    }
    // A line of the developer console (started with "-enable_debug_console").
    bool WriteLine(const std::string& line) { return mProcess.WriteLine(line); }
    // The processor time the program's threads have had so far, from the scheduler's account of each (in
    // nanoseconds: the kernel's per-process figures count 10 ms ticks, too coarse for a frame of about 1 ms).
    double ProcessorSeconds() const
    {
        double seconds = 0;
        std::error_code error;
        for (const fs::directory_entry& task :
             fs::directory_iterator("/proc/" + std::to_string(mProcess.Pid()) + "/task", error))
        {
            std::ifstream file(task.path() / "schedstat");
            unsigned long long running = 0;
            if (file >> running)
                seconds += double(running) * 1e-9;
        }
        return seconds;
    }

private:
    zarntest::TempDir mRoot;
    zarntest::ChildProcess mProcess;
};

struct Track
{
    int step = 0;
    double wire = 0;
    double data = 0;
};

std::vector<Track> OwnTrack(SampleRun& run)
{
    std::vector<Track> track;
    for (const std::string& line : run.Lines())
    {
        const size_t at = line.find("Sample: track own ");
        Track point;
        double x = 0;
        double z = 0;
        long long wire = 0;
        int data = 0;
        if (at != std::string::npos && std::sscanf(line.c_str() + at, "Sample: track own %d %lf %lf wire %lld data %d",
                                                   &point.step, &x, &z, &wire, &data) == 5)
        {
            point.wire = double(wire);
            point.data = double(data);
            track.push_back(point);
        }
    }
    return track;
}

// The mean of the frame rates in the scene's periodic "tick <n>, <m> entities, <s> s, <fps> fps" lines.
double MeanFps(SampleRun& run)
{
    double sum = 0;
    int count = 0;
    for (const std::string& line : run.Lines())
    {
        const size_t at = line.find("]: tick ");
        int tick = 0;
        int entities = 0;
        double seconds = 0;
        double fps = 0;
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "]: tick %d, %d entities, %lf s, %lf fps", &tick, &entities, &seconds,
                        &fps) == 4 &&
            fps > 0)
        {
            sum += fps;
            ++count;
        }
    }
    return count > 0 ? sum / count : 0;
}

constexpr size_t kTrackTicks = 360;

// Processor time per frame of a machine over a stretch of lines it logs, each ticksPerLine ticks apart:
// sampled as the stretch's first and last lines appear (and counted as they were then).
struct FrameCost
{
    size_t fromLines = 0;
    size_t toLines = 0;
    double ticksPerLine = 1;
    double fromSeconds = -1;
    double toSeconds = -1;
    double Milliseconds() const
    {
        return toSeconds >= 0 && fromSeconds >= 0 && toLines > fromLines
                   ? (toSeconds - fromSeconds) * 1000.0 / (double(toLines - fromLines) * ticksPerLine)
                   : 0;
    }
    // Looks at the count of the stretch's lines so far; true once the stretch has passed.
    bool Sample(SampleRun& run, size_t lines)
    {
        if (fromSeconds < 0 && lines >= fromLines)
        {
            fromSeconds = run.ProcessorSeconds();
            fromLines = lines;
        }
        if (toSeconds < 0 && lines >= toLines)
        {
            toSeconds = run.ProcessorSeconds();
            toLines = lines;
        }
        return toSeconds >= 0;
    }
};

// The periodic line of the scene, every 300 ticks.
constexpr const char* kPeriodicLine = "]: tick ";
constexpr double kPeriodTicks = 300;

// The sample alone: processor time per frame over 300 ticks while its character stands (from its first
// periodic line to its second), then over 300 ticks while it walks round in a circle (its controls steered
// through the developer console, from the second line to the third) and logs as many lines a tick as a walk of
// the players' game logs (one for each character), and its frame rate.
struct AloneCost
{
    double standingMs = 0;
    double walkingMs = 0;
    double fps = 0;
};

bool MeasureAlone(size_t players, AloneCost& alone)
{
    BenchBroker broker;
    SampleRun run(broker.Address(), kBenchUsers[0], {"-enable_debug_console"});
    FrameCost standing{1, 2, kPeriodTicks};
    FrameCost walking{2, 3, kPeriodTicks};
    bool steered = false;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;)
    {
        const size_t lines = run.Count(kPeriodicLine);
        const bool stood = standing.Sample(run, lines);
        if (stood && !steered)
            steered = run.WriteLine(
                "local t = 0; require('sample.controls').MoveDirection = function() t = t + 1; for i = 1, " +
                std::to_string(players) +
                " do print(string.format('Sample: alone line %d %.3f %.3f wire %d data %d', t, t / 7, t / 9, t * 13, "
                "105)) end; return math.cos(t / 90), math.sin(t / 90) end");
        if (stood && walking.Sample(run, lines))
            break;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    alone.standingMs = standing.Milliseconds();
    alone.walkingMs = walking.Milliseconds();
    alone.fps = MeanFps(run);
    return run.Count("Console: ") == 0 && alone.standingMs > 0 && alone.walkingMs > 0;
}

void BM_SampleNetworkGame(benchmark::State& state)
{
    const size_t players = size_t(state.range(0));
    for (auto _ : state)
    {
        AloneCost alone;
        if (!MeasureAlone(players, alone))
        {
            state.SkipWithError("the sample alone was not measured");
            return;
        }
        BenchBroker broker;
        std::vector<std::unique_ptr<SampleRun>> runs;
        runs.push_back(std::make_unique<SampleRun>(broker.Address(), kBenchUsers[1],
                                                   zarntest::SampleGameOptions(zarntest::SampleRole::Host, true)));
        if (!runs.front()->WaitFor(zarntest::kSampleHostReady, 1, 40s))
        {
            state.SkipWithError("no game hosted");
            return;
        }
        for (size_t n = 1; n < players; ++n)
            runs.push_back(std::make_unique<SampleRun>(broker.Address(), kBenchUsers[1 + n],
                                                       zarntest::SampleGameOptions(zarntest::SampleRole::Joiner, true)));
        // Each machine's processor time over its logged walk, then over the 300 ticks from its first periodic
        // line after that, while every character stands and nothing is logged.
        std::vector<FrameCost> costs(players, FrameCost{1, kTrackTicks});
        std::vector<FrameCost> standing(players);
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        for (bool done = false; !done;)
        {
            done = true;
            for (size_t n = 0; n < players; ++n)
            {
                const size_t periodic = runs[n]->Count(kPeriodicLine);
                if (!costs[n].Sample(*runs[n], runs[n]->Count("Sample: track own")))
                {
                    standing[n] = FrameCost{periodic + 1, periodic + 2, kPeriodTicks};
                    done = false;
                    continue;
                }
                done &= standing[n].Sample(*runs[n], periodic);
            }
            if (std::chrono::steady_clock::now() > deadline)
            {
                state.SkipWithError("the walk was not logged");
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
        // The wait before the walk (all at step 0 but the first few lines, while the connection settles), and
        // the walk away from its ends, of each joining machine.
        double wireBits = 0;
        double idleBits = 0;
        double dataBits = 0;
        double worstRatio = 0;
        double hostWireBits = 0;
        const auto perTick = [](const std::vector<Track>& window, size_t from) {
            return (window.back().wire - window[from].wire) * 8.0 / double(window.size() - 1 - from);
        };
        for (size_t n = 0; n < players; ++n)
        {
            std::vector<Track> idle;
            std::vector<Track> moving;
            for (const Track& point : OwnTrack(*runs[n]))
            {
                if (point.step == 0 && moving.empty())
                    idle.push_back(point);
                if (point.step >= 20 && point.step <= 220)
                    moving.push_back(point);
            }
            if (idle.size() < 40 || moving.size() < 100)
            {
                state.SkipWithError("too short a track");
                return;
            }
            if (n == 0)
            {
                hostWireBits = perTick(moving, 0);
                continue;
            }
            std::vector<double> sizes;
            for (const Track& point : moving)
                sizes.push_back(point.data * 8.0);
            std::nth_element(sizes.begin(), sizes.begin() + long(sizes.size() / 2), sizes.end());
            const double data = sizes[sizes.size() / 2];
            const double wire = perTick(moving, 0);
            if (data > 0 && wire / data >= worstRatio)
            {
                worstRatio = wire / data;
                wireBits = wire;
                idleBits = perTick(idle, 10);
                dataBits = data;
            }
        }
        double walkingMs = 0;
        double standingMs = 0;
        double worstFps = 0;
        for (size_t n = 0; n < players; ++n)
        {
            walkingMs = std::max(walkingMs, costs[n].Milliseconds());
            standingMs = std::max(standingMs, standing[n].Milliseconds());
            const double fps = MeanFps(*runs[n]);
            worstFps = n == 0 ? fps : std::min(worstFps, fps);
        }
        state.counters["wire_bits"] = wireBits;
        state.counters["idle_bits"] = idleBits;
        state.counters["data_bits"] = dataBits;
        state.counters["host_wire_bits"] = hostWireBits;
        state.counters["wire_per_data"] = worstRatio;
        state.counters["wire_per_data_per_peer"] = worstRatio / double(players - 1);
        state.counters["idle_per_data"] = dataBits > 0 ? idleBits / dataBits : 0;
        state.counters["frame_ms_alone"] = alone.standingMs;
        state.counters["frame_ms_alone_walking"] = alone.walkingMs;
        state.counters["frame_ms_standing"] = standingMs;
        state.counters["frame_ms_walking"] = walkingMs;
        state.counters["frame_ratio"] = standingMs / alone.standingMs;
        state.counters["frame_ratio_walking"] = walkingMs / alone.walkingMs;
        state.counters["fps_ratio"] = worstFps > 0 ? alone.fps / worstFps : 0;
    }
}
BENCHMARK(BM_SampleNetworkGame)->ArgName("players")->Arg(2)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
