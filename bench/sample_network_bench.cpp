// The sample's network game, measured from one run of two processes on this machine (the host of a game for
// friends and a friend joining it, "-sample_menu host" and "join", both walking the sample's fixed path with "-sample_walk", over a broker of the benchmark's own):
//   wire_per_data   the joining machine's bits on the wire per tick while its character walks (its only
//                   entity: the character's data, the control blob and the acknowledgements of what it
//                   receives), over the character's entity-data bits; target at most 1.3;
//   idle_per_data   the same while the character stands; no entity data goes then, only acknowledgements;
//   frame_ratio     the host's frame time playing with one peer over its frame time alone (the sample run
//                   without a network game), from the frame rates the scene logs; target at most 1.2.
// The counters wire_bits, idle_bits and data_bits are the figures per tick behind the first two.

#include "platform/steam/broker/broker.h"
#include "support/child_process.h"
#include "support/test_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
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

// The sample in a scratch folder of its own, as the program tests run it.
constexpr uint64_t kBenchUsers[] = {76561197960289301ull, 76561197960289302ull, 76561197960289303ull};

class SampleRun
{
public:
    // The user's Steam friends are the other users of the benchmark, so that a joining run finds the host's game.
    SampleRun(const std::string& broker, uint64_t user, const std::string& args)
    {
        for (const char* folder : {"bin", "home", "xdg"})
            fs::create_directories(mRoot.Path() / folder);
        const std::string fixture = mRoot.Write(
            "steam_friends.json",
            zarntest::SteamFriendsFixture(user, std::vector<uint64_t>(std::begin(kBenchUsers), std::end(kBenchUsers))));
        fs::copy(fs::path(ZARN_SOURCE_DIR) / "data", mRoot.Path() / "data", fs::copy_options::recursive);
        const std::string command = "cd '" + (mRoot.Path() / "bin").string() + "' && exec '" +
                                    std::string(ZARN_BIN_DIR) + "/quorlan' " + args;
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

void BM_SampleNetworkRun(benchmark::State& state)
{
    for (auto _ : state)
    {
        double aloneFps = 0;
        {
            BenchBroker broker;
            SampleRun alone(broker.Address(), 76561197960289301ull, "");
            if (!alone.WaitFor("]: tick ", 3, 40s))
            {
                state.SkipWithError("the sample alone logged no frame rates");
                return;
            }
            aloneFps = MeanFps(alone);
        }
        BenchBroker broker;
        SampleRun host(broker.Address(), 76561197960289302ull, "-sample_menu host -sample_walk");
        if (!host.WaitFor("waiting for a second player", 1, 40s))
        {
            state.SkipWithError("no game hosted");
            return;
        }
        SampleRun joiner(broker.Address(), 76561197960289303ull, "-sample_menu join -sample_walk");
        if (!joiner.WaitFor("Sample: track own", 360, 60s) || !host.WaitFor("]: tick ", 3, 30s))
        {
            state.SkipWithError("the walk was not logged");
            return;
        }
        const std::vector<Track> track = OwnTrack(joiner);
        // The wait before the walk (all at step 0 but the first few lines, while the connection settles), and
        // the walk away from its ends.
        std::vector<Track> idle;
        std::vector<Track> moving;
        for (const Track& point : track)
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
        const auto perTick = [](const std::vector<Track>& window, size_t from) {
            return (window.back().wire - window[from].wire) * 8.0 / double(window.size() - 1 - from);
        };
        std::vector<double> sizes;
        for (const Track& point : moving)
            sizes.push_back(point.data * 8.0);
        std::nth_element(sizes.begin(), sizes.begin() + long(sizes.size() / 2), sizes.end());
        const double dataBits = sizes[sizes.size() / 2];
        const double wireBits = perTick(moving, 0);
        const double idleBits = perTick(idle, 10);
        const double hostFps = MeanFps(host);
        state.counters["wire_bits"] = wireBits;
        state.counters["idle_bits"] = idleBits;
        state.counters["data_bits"] = dataBits;
        state.counters["wire_per_data"] = dataBits > 0 ? wireBits / dataBits : 0;
        state.counters["idle_per_data"] = dataBits > 0 ? idleBits / dataBits : 0;
        state.counters["frame_ratio"] = hostFps > 0 ? aloneFps / hostFps : 0;
    }
}
BENCHMARK(BM_SampleNetworkRun)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
