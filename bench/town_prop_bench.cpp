// A town prop placed from a client against a bare reliable message between the same two machines, in frames of
// the machines' own loops (a sixtieth of a second each): the host and the client are processes of the network
// manager's peer program on 127.0.0.1 with a broker of the benchmark's own. Each iteration sends the bare
// message there and back ("echo_frames") and places a prop through the host's scripts, result back
// ("place_frames"), averaged; "extra_frames" is their difference, the target at most 1.

#include "support/broker_thread.h"
#include "support/peer_process.h"
#include "support/wait_until.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{

constexpr uint64_t kFirstUser = 76561197960288990ull;

std::string PeerProgram()
{
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    const std::filesystem::path bench(std::string(self, length > 0 ? size_t(length) : 0));
    return (bench.parent_path().parent_path() / "test_programs" / "zarn_network_manager_peer").string();
}

// The number after the prefix of the next line that begins with it; -1 when none came in time.
double Frames(zarntest::PeerProcess& machine, const std::string& prefix)
{
    std::string line;
    if (!machine.ExpectPrefix(prefix, zarntest::PeerProcess::kBound, &line))
        return -1;
    return std::strtod(line.c_str() + line.rfind(' ') + 1, nullptr);
}

void BM_TownPropRoundTrip(benchmark::State& state)
{
    zarntest::BrokerThread broker;
    zarntest::PeerProcess host(PeerProgram(), {}, broker.Address(), kFirstUser);
    zarntest::PeerProcess client(PeerProgram(), {}, broker.Address(), kFirstUser + 1);
    host.Say("start 0");
    std::string lobby;
    host.ExpectPrefix("event LobbyConnected");
    host.Say("lobby");
    host.ExpectPrefix("lobby ", zarntest::PeerProcess::kBound, &lobby);
    client.Say("start 1 " + lobby.substr(6));
    client.ExpectPrefix("event LobbyConnected");
    client.ExpectPrefix("event ClientAdded");
    client.ExpectPrefix("event ClientAdded");
    client.Say("addplayer 0");
    client.ExpectPrefix("event PlayerAdded");
    std::string me;
    client.Say("me");
    client.ExpectPrefix("me ", zarntest::PeerProcess::kBound, &me);
    host.Say("lua TheNet:SetTownPropEditPrivilegeByClientID(1, 1)");
    // The privilege reaches the client with the host's blob.
    zarntest::WaitUntil(
        [&]
        {
            std::string answer;
            client.Say("lua print('can', TheNet:CanPlaceTownProp())");
            client.ExpectPrefix("can", zarntest::PeerProcess::kBound, &answer);
            return answer == "can\ttrue";
        },
        zarntest::PeerProcess::kBound);

    double echoFrames = 0;
    double placeFrames = 0;
    bool failed = false;
    for (auto _ : state)
    {
        client.Say("echo");
        const double echo = Frames(client, "echoed ");
        client.Say("lua placedAt = frame TheNet:RequestPlaceTownProp(" + me.substr(3) + ", 'bench', 1, 2, false, 1)");
        const double place = Frames(client, "placed bench 5 ");
        failed = failed || echo < 0 || place < 0;
        echoFrames += echo;
        placeFrames += place;
    }
    if (failed)
        state.SkipWithError("a round trip did not come back");
    const double runs = double(state.iterations());
    state.counters["echo_frames"] = echoFrames / runs;
    state.counters["place_frames"] = placeFrames / runs;
    state.counters["extra_frames"] = (placeFrames - echoFrames) / runs;
}
BENCHMARK(BM_TownPropRoundTrip)->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace
