// The network thread's tick on a machine that owns 10 blobs of 4 KiB with 1 % of each blob's bytes (a run of 41
// bytes at a random place, as when one entity's record changes) edited every tick, sent to 3 connected machines
// at the owners' 1/30 s, on a clock that moves 1/60 s a tick; the machines are joined by an in-memory wire and
// acknowledge as they would.
//   BM_BlobOwnerTick: one iteration is one tick of the owner as its network thread runs it (the commands that
//     set the 10 blobs' new bytes, the connections' update, the blob manager's update), timed on the thread's
//     processor clock; in the same run, the deltas the tick sent are encoded again on their own
//   "tick_us": the owner's work per tick; "encode_us": encoding the same deltas alone; "work_ratio": the two
//     (goal at most 2)
//   "wire_ratio": every byte of the owner's datagrams over the bytes of the deltas (or whole bytes) its blob
//     messages carried (goal at most 1.1)

#include "thread_clock.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_net/connectionmanager/blobs/blob_manager.h"
#include "zarn_net/connectionmanager/blobs/blob_messages.h"
#include "zarn_net/connectionmanager/connection/tests/fake_send_recv.h"
#include "zarn_net/connectionmanager/connection_manager_impl.h"
#include "zarn_net/util/delta_encoding.h"
#include "zarn_sys/vector_stream.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

constexpr const char* kVersion = "quorlan bench";
constexpr int kReceivers = 3;
constexpr uint16_t kFirstBlob = 100;
constexpr int kBlobs = 10;
constexpr size_t kBlobBytes = 4096;
constexpr size_t kEditedBytes = kBlobBytes / 100;
constexpr double kTick = 1.0 / 60.0 + 1e-6;

// One machine: the connections and the blob manager, ticked as the network thread ticks them.
struct BenchMachine
{
    BenchMachine(uint64_t user, const NetClock& clock, zarn::BlobSendFunction observe = {})
        : endpoint(IPEndpoint::FromSteamID(user)), wire(std::make_shared<connectiontest::FakeSendRecv>()),
          logger(std::make_shared<NetLogger>()),
          impl(std::make_unique<ConnectionManagerImpl>(logger, wire, kVersion, clock))
    {
        blobs = std::make_unique<BlobManager>(
            [this, observe](ConnectionID connection, const Bytes& message, bool reliable, int replaceKey) {
                if (observe)
                    observe(connection, message, reliable, replaceKey);
                if (reliable)
                    impl->SendReliable(connection, BlobManager::kBlobChannel, message);
                else
                    impl->SendUnreliable(connection, BlobManager::kBlobChannel, message, replaceKey);
            },
            logger, clock);
    }
    void Tick()
    {
        impl->Update();
        impl->CollectEvents(events);
        blobs->Update(events);
        events.clear();
    }

    IPEndpoint endpoint;
    std::shared_ptr<connectiontest::FakeSendRecv> wire;
    std::shared_ptr<NetLogger> logger;
    std::unique_ptr<ConnectionManagerImpl> impl;
    std::unique_ptr<BlobManager> blobs;
    std::vector<NetEvent> events;
};

// What a machine sent goes to the inboxes of the others; the bytes it took.
size_t Deliver(BenchMachine& from, const std::vector<BenchMachine*>& machines)
{
    size_t bytes = 0;
    for (connectiontest::Datagram& datagram : from.wire->sent)
    {
        bytes += datagram.bytes.size();
        for (BenchMachine* to : machines)
            if (to->endpoint == datagram.endpoint)
                to->wire->Queue(from.endpoint, std::move(datagram.bytes));
    }
    from.wire->sent.clear();
    return bytes;
}

void BM_BlobOwnerTick(benchmark::State& state)
{
    ManualNetClock clock;
    // The data messages of the tick: (blob, version, base) once each, and the payload bytes sent in all.
    std::set<std::tuple<uint16_t, uint16_t, uint16_t>> tickDeltas;
    size_t payloadBytes = 0;
    BenchMachine owner(1000, clock, [&](ConnectionID, const Bytes& message, bool, int) {
        zarn::BlobMessage read;
        if (!zarn::ReadBlobMessage(message.data(), message.size(), read) ||
            (read.type != uint8_t(zarn::BlobMessageType::FullData) &&
             read.type != uint8_t(zarn::BlobMessageType::DeltaData)))
            return;
        payloadBytes += read.payloadLength;
        tickDeltas.emplace(uint16_t(read.blobID), read.version, read.baseVersion);
    });
    std::vector<std::unique_ptr<BenchMachine>> receivers;
    std::vector<BenchMachine*> everyone{&owner};
    for (int i = 0; i < kReceivers; ++i)
    {
        receivers.push_back(std::make_unique<BenchMachine>(2000 + uint64_t(i), clock));
        everyone.push_back(receivers.back().get());
        owner.impl->Connect(i, receivers.back()->endpoint);
        receivers.back()->impl->Connect(0, owner.endpoint);
    }
    std::mt19937 random(67);
    // Every blob's bytes of the last ticks, by tick. Once a blob has a receiver its version moves on by one each
    // tick, as its bytes change every tick: the first message seen ties its numbers to the ticks.
    std::vector<std::map<int, Bytes>> history(kBlobs);
    std::vector<int> versionAtTickZero(kBlobs, -1);
    std::vector<Bytes> current(kBlobs, Bytes(kBlobBytes));
    for (int blob = 0; blob < kBlobs; ++blob)
    {
        for (uint8_t& byte : current[size_t(blob)])
            byte = uint8_t(random());
        owner.blobs->CreateBlob(BlobID{uint16_t(kFirstBlob + blob)}, true, 1.0f / 30.0f,
                                int32_t(zarn::BlobDeltaType::CopyLiteral));
    }
    int tick = 0;
    size_t wireBytes = 0;
    double tickSeconds = 0;
    double encodeSeconds = 0;
    size_t measuredPayload = 0;
    const auto bytesOf = [&](int blob, uint16_t version) -> const Bytes* {
        const auto found = history[size_t(blob)].find(int(uint16_t(version - versionAtTickZero[size_t(blob)])));
        return found != history[size_t(blob)].end() ? &found->second : nullptr;
    };
    const auto runTick = [&](bool measured) {
        clock.Advance(kTick);
        ++tick;
        for (int blob = 0; blob < kBlobs; ++blob)
        {
            const size_t at = random() % (kBlobBytes - kEditedBytes);
            for (size_t edit = 0; edit < kEditedBytes; ++edit)
                current[size_t(blob)][at + edit] ^= uint8_t(1 + random() % 255);
        }
        tickDeltas.clear();
        payloadBytes = 0;
        const double start = ThreadSeconds();
        for (int blob = 0; blob < kBlobs; ++blob)
            owner.blobs->SetBlobData(BlobID{uint16_t(kFirstBlob + blob)}, current[size_t(blob)]);
        owner.Tick();
        const double ticked = ThreadSeconds();
        for (int blob = 0; blob < kBlobs; ++blob)
        {
            history[size_t(blob)][tick] = current[size_t(blob)];
            history[size_t(blob)].erase(tick - 64);
        }
        for (const auto& [blob, sentVersion, base] : tickDeltas)
            if (versionAtTickZero[size_t(blob - kFirstBlob)] < 0)
                versionAtTickZero[size_t(blob - kFirstBlob)] = uint16_t(sentVersion - tick);
        // The same deltas, encoded alone.
        const double encodeStart = ThreadSeconds();
        Bytes delta;
        for (const auto& [blob, sentVersion, base] : tickDeltas)
        {
            const Bytes* to = bytesOf(blob - kFirstBlob, sentVersion);
            const Bytes* from = bytesOf(blob - kFirstBlob, base);
            if (to == nullptr || from == nullptr || base == sentVersion)
                continue;
            delta.clear();
            zarn::StdVectorStream stream(delta);
            zarn::EncodeBlobDelta(zarn::BlobDeltaType::CopyLiteral, from->data(), from->size(), to->data(),
                                  to->size(), stream);
            benchmark::DoNotOptimize(delta.data());
        }
        const double encoded = ThreadSeconds();
        const size_t sent = Deliver(owner, everyone);
        for (auto& receiver : receivers)
        {
            receiver->Tick();
            Deliver(*receiver, everyone);
        }
        if (measured)
        {
            tickSeconds += ticked - start;
            encodeSeconds += encoded - encodeStart;
            wireBytes += sent;
            measuredPayload += payloadBytes;
        }
    };
    // Connected, and every receiver holding the blobs, before anything is measured.
    for (int i = 0; i < 120; ++i)
        runTick(false);
    for (auto _ : state)
        runTick(true);
    const double ticks = double(state.iterations());
    state.counters["tick_us"] = tickSeconds / ticks * 1e6;
    state.counters["encode_us"] = encodeSeconds / ticks * 1e6;
    state.counters["work_ratio"] = encodeSeconds > 0 ? tickSeconds / encodeSeconds : 0;
    state.counters["wire_ratio"] = measuredPayload > 0 ? double(wireBytes) / double(measuredPayload) : 0;
    state.counters["delta_bytes_per_tick"] = double(measuredPayload) / ticks;
}
BENCHMARK(BM_BlobOwnerTick)->Iterations(600)->Unit(benchmark::kMicrosecond);

} // namespace
