// What the host state puts on the wire against the sum of its fields' widths: blob "HostState GameMode" as the
// host publishes it after EndRun with two players, and each channel-1 request. Counters per record:
//   field_bits  the sum of the widths of the fields it holds;
//   bits        the bits a reader takes up to its last field;
//   wire_bits   the whole bytes handed to the transport (the last one padded);
//   ratio       bits / field_bits, to stay at most 1.25;
//   wire_ratio  wire_bits / field_bits (byte padding alone costs up to 7 bits).
// The time is that of writing the record once.

#include "../tests/support/recording_network_client.h"
#include "networklib/network_host_state_host.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{

const EntityID kDrop = EntityID::FromValue(0x010005);

void Report(benchmark::State& state, const std::vector<uint8_t>& bytes, size_t bits, size_t fieldBits)
{
    state.counters["field_bits"] = double(fieldBits);
    state.counters["bits"] = double(bits);
    state.counters["wire_bits"] = double(bytes.size() * 8);
    state.counters["ratio"] = double(bits) / double(fieldBits);
    state.counters["wire_ratio"] = double(bytes.size() * 8) / double(fieldBits);
}

void MessageBench(benchmark::State& state, const std::function<void(std::vector<uint8_t>&)>& write, size_t fieldBits)
{
    std::vector<uint8_t> bytes;
    for (auto _ : state)
    {
        write(bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    const std::vector<uint8_t>& written = bytes;
    zarn::StdVectorStream stream(written);
    zarn::BitStreamReader reader(stream);
    HostStateMessage message;
    if (ReadHostStateMessage(reader, nullptr, message) != HostStateMessageRead::Ok)
        state.SkipWithError("the message does not read back");
    Report(state, bytes, bytes.size() * 8 - size_t(reader.GetBitsAvailable()), fieldBits);
}

void GameModeBlob(benchmark::State& state)
{
    auto network = std::make_shared<zarntest::RecordingNetworkClient>();
    network->AddPlayer(0, 0);
    network->AddPlayer(1, 1);
    NetworkHostStateHostImplementation host(network, nullptr, nullptr);
    host.EndRun(NetworkHostStateGameMode_GameOver);
    host.Update();
    std::vector<uint8_t> bytes;
    for (auto _ : state)
    {
        network->ClearCalls();
        host.EndRun(NetworkHostStateGameMode_Victory);
        host.Update();
        host.EndRun(NetworkHostStateGameMode_GameOver);
        host.Update();
    }
    for (const auto& call : network->GetCalls(zarntest::RecordingNetworkClient::Op::SetBlobData))
        if (call.blob == NetworkHostStateWire::GameModeBlobID)
            bytes = call.bytes;
    // Mode 3, its number 8, the count 3, two players 8 each, the current player 8, the power drop 24. A blob is
    // read whole, so its bits are its bytes.
    const size_t fieldBits = 3 + 8 + 3 + 2 * 8 + 8 + 24;
    Report(state, bytes, bytes.size() * 8, fieldBits);
}
BENCHMARK(GameModeBlob);

void PlayerDone(benchmark::State& state)
{
    MessageBench(state, [](std::vector<uint8_t>& out) { WritePlayerDoneMessage(out, 1, -7); }, 3 + 8 + 32);
}
BENCHMARK(PlayerDone);

void PowerDropActivate(benchmark::State& state)
{
    MessageBench(state, [](std::vector<uint8_t>& out) { WritePowerDropActivateMessage(out, kDrop, 1); }, 3 + 24 + 8);
}
BENCHMARK(PowerDropActivate);

void RunPlayerStatus(benchmark::State& state)
{
    MessageBench(
        state, [](std::vector<uint8_t>& out) { WriteRunPlayerStatusMessage(out, {{1, 1}, {2, 0}}); },
        3 + 3 + 2 * (8 + 1));
}
BENCHMARK(RunPlayerStatus);

void RequestRun(benchmark::State& state)
{
    const NetworkRunData run;
    MessageBench(state, [&](std::vector<uint8_t>& out) { WriteRequestRunMessage(out, 1, run); }, 3 + 8 + 1 + 1 + 1 + 16);
}
BENCHMARK(RequestRun);

void CancelRun(benchmark::State& state)
{
    MessageBench(state, [](std::vector<uint8_t>& out) { WriteCancelRunMessage(out, 1); }, 3 + 8);
}
BENCHMARK(CancelRun);

void PickupDrop(benchmark::State& state)
{
    MessageBench(state, [](std::vector<uint8_t>& out) { WritePickupDropMessage(out, 1, kDrop); }, 3 + 8 + 24);
}
BENCHMARK(PickupDrop);

} // namespace
