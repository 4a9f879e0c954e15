// A connection putting a 1 MiB reliable message back together, against a plain copy of the same 1 MiB in the
// same run ("ratio"; the microseconds of both beside it):
//   BM_ReassembleAMegabyte: its 1024 received parts through the reassembly until the payload is whole:
//     within 4 times the copy
//   BM_ReceiveAMegabyte: the whole receiving side, from its 1024 packets as they come off the wire (parsing
//     every message, queueing, reassembly) until the payload is delivered; reported beside it
//   packet bytes ("wire_ratio"): at most 1.03 times the payload
// Times are the thread's processor time, so that waits for a processor on a shared machine are not counted.

#include "reliable_packets.h"
#include "thread_clock.h"
#include "zarn_net/connectionmanager/connection/incoming_message_handler.h"
#include "zarn_net/connectionmanager/connection/message_reconstruction.h"
#include "zarn_net/connectionmanager/connection/message_splitter.h"
#include "zarn_net/connectionmanager/connection/outgoing_message_queue.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

// The copy the figures are measured against: the payload into new storage.
double TimeCopy(const std::vector<uint8_t>& payload)
{
    const double start = ThreadSeconds();
    std::vector<uint8_t> copy(payload);
    benchmark::DoNotOptimize(copy.data());
    return ThreadSeconds() - start;
}

void Report(benchmark::State& state, const char* name, double seconds, double copySeconds, size_t wireBytes,
            size_t payloadBytes)
{
    const double runs = double(state.iterations());
    state.counters[name] = seconds / runs * 1e6;
    state.counters["copy_us"] = copySeconds / runs * 1e6;
    state.counters["ratio"] = copySeconds > 0 ? seconds / copySeconds : 0.0;
    state.counters["wire_ratio"] = double(wireBytes) / double(payloadBytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payloadBytes));
}

size_t BytesOf(const std::vector<std::vector<uint8_t>>& packets)
{
    size_t bytes = 0;
    for (const std::vector<uint8_t>& packet : packets)
        bytes += packet.size();
    return bytes;
}

void BM_ReassembleAMegabyte(benchmark::State& state)
{
    const std::vector<uint8_t> payload = MakeMegabytePayload();
    const std::vector<std::vector<uint8_t>> packets = ReliablePacketsOf(payload);
    double reassemblySeconds = 0;
    double copySeconds = 0;
    bool whole = true;
    std::vector<std::unique_ptr<Message>> parts;
    for (auto _ : state)
    {
        // The parts as the receiver parsed them, made outside the timing.
        parts.clear();
        for (const std::vector<uint8_t>& packet : packets)
            PacketView(packet.data(), uint32_t(packet.size())).ReadMessages(parts);
        const double start = ThreadSeconds();
        {
            ReassemblyBudget budget;
            MessageReconstruction message(budget);
            for (std::unique_ptr<Message>& part : parts)
                message.AddPart(std::move(part), 0);
            const uint8_t* joined = message.GetPayload();
            benchmark::DoNotOptimize(joined);
            whole = whole && joined != nullptr && message.GetPayloadLength() == payload.size();
        }
        const double seconds = ThreadSeconds() - start;
        reassemblySeconds += seconds;
        state.SetIterationTime(seconds);
        copySeconds += TimeCopy(payload);
    }
    if (!whole)
        state.SkipWithError("the message did not come out whole");
    Report(state, "reassembly_us", reassemblySeconds, copySeconds, BytesOf(packets), payload.size());
}
BENCHMARK(BM_ReassembleAMegabyte)->UseManualTime();

void BM_ReceiveAMegabyte(benchmark::State& state)
{
    const std::vector<uint8_t> payload = MakeMegabytePayload();
    const std::vector<std::vector<uint8_t>> packets = ReliablePacketsOf(payload);
    double receiveSeconds = 0;
    double copySeconds = 0;
    size_t delivered = 0;
    for (auto _ : state)
    {
        const double start = ThreadSeconds();
        {
            IncomingMessageHandler handler;
            for (const std::vector<uint8_t>& packet : packets)
                handler.HandleMessagesPacket(PacketView(packet.data(), uint32_t(packet.size())));
            handler.Deliver(
                [&](uint8_t, const uint8_t* data, uint32_t length) {
                    benchmark::DoNotOptimize(data);
                    delivered += length;
                });
        }
        const double seconds = ThreadSeconds() - start;
        receiveSeconds += seconds;
        state.SetIterationTime(seconds);
        copySeconds += TimeCopy(payload);
    }
    if (delivered != payload.size() * size_t(state.iterations()))
        state.SkipWithError("the message did not come out whole");
    Report(state, "receive_us", receiveSeconds, copySeconds, BytesOf(packets), payload.size());
}
BENCHMARK(BM_ReceiveAMegabyte)->UseManualTime();

} // namespace
