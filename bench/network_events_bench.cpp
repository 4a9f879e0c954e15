// The network events against what they stand in for, all in one run:
//   BM_EventsBlobAgainstItsFields   the bytes of a full Events blob of sound events against the widths of the
//                                   fields it carries (blob head, event headers, payloads): "ratio" at most 1.1;
//   BM_SerializeAndReadAgainstBare  an event's Serialize and its Read by a receiver against a bare bit-stream write
//                                   and read of the same fields: "ratio" at most 2;
//   BM_MatchAgainstLinearScan       one full blob's events recognised among 1,278 held ones (nine full blobs)
//                                   against comparing each with every held event in turn: "ratio" at most 0.1.
// Times are the thread's processor time, so that waits for a processor on a shared machine are not counted.

#include "../tests/support/recording_network_client.h"
#include "networklib/network_event.h"
#include "networklib/network_event_entities.h"
#include "networklib/network_event_manager.h"
#include "networklib/network_event_sound.h"
#include "networklib/network_event_types.h"
#include "thread_clock.h"
#include "zarn_net/common/network_ids.h"
#include "zarn_net/util/net_clock.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

// Weighs encoded events against hand-counted field widths, and times the event code against plain
// loops that do equal work. SoundData supplies the sample events; the width functions and the bare
// text functions spell out the codec's layout a second time, so they have to change along with it.
// For matching, one manager queues events, and the blobs its client recorded are replayed into a
// second manager. The two timed benchmarks run both sides within each iteration and report through
// counters, some of which show whether the reads and matches succeeded.
constexpr int kBatch = 200;
// Type, one-shot flag, sequence number, entity and start byte, in the order the bare write below
// uses: 55 bits, so an event without payload fills seven bytes.
constexpr size_t kHeaderBits = 6 + 1 + 16 + 24 + 8;

// The string codec's width of a text no registry knows: the known bit, the kind, the length, the characters.
size_t TextBits(const std::string& text)
{
    // An empty text ends after its first three bits. Otherwise the length takes one byte below 128
    // and two from there on: "swing" is 3 + 8 + 40 = 51 bits.
    return text.empty() ? 3 : 3 + 8 * (text.size() < 128 ? 1 : 2) + 8 * text.size();
}

// The volume and the count are later written in 7 bits each, so values given here must stay at or
// below 127.
std::unique_ptr<PlaySoundDataEvent> SoundData(uint32_t entity, const std::string& name, const std::string& instance)
{
    auto event = std::make_unique<PlaySoundDataEvent>(EntityID::FromValue(entity));
    event->mName = name;
    event->mInstanceName = instance;
    event->mInstigator = EntityID::FromValue(entity + 1);
    event->mVolume = 100;
    event->mMaxCount = 3;
    event->mAutoStop = true;
    event->mIsSoundEvent = true;
    return event;
}

// Adds the payload in the order it is written. For "swing" with the instance "loop" that is 55 +
// 51 + 24 + 7 + 7 + 1 + 43 + 1 + 1 = 190 bits; since an event's data is whole bytes it needs 24 of
// them, and such padding is part of what the ratio shows.
size_t SoundDataFieldBits(const PlaySoundDataEvent& event)
{
    return kHeaderBits + TextBits(event.mName) + 24 + 7 + 7 + 1 + TextBits(event.mInstanceName) + 1 + 1;
}

// A machine's event manager over a recording client, with no entities and no game.
struct NoEntities final : NetworkEventEntities
{
    bool Find(EntityID, NetworkEventEntity&) const override { return false; }
};

// Callers declare the clock before the manager, so that it outlives it. Sender and receiver are
// both built with the same 7.
std::unique_ptr<NetworkEventManager> MakeManager(std::shared_ptr<zarntest::RecordingNetworkClient> client,
                                                 const NetClock& clock)
{
    auto manager =
        std::make_unique<NetworkEventManager>(client, nullptr, 7, nullptr, clock, std::make_unique<NoEntities>());
    manager->SetReadyForRemoteData(true);
    return manager;
}

void BM_EventsBlobAgainstItsFields(benchmark::State& state)
{
    auto client = std::make_shared<zarntest::RecordingNetworkClient>();
    ManualNetClock clock;
    const char* names[] = {"hit_metal_heavy", "footstep_grass", "swing", "arrow_whoosh", "door_creak_long"};
    size_t fieldBits = 0;
    std::vector<uint8_t> blob;
    for (auto _ : state)
    {
        // A new manager for each iteration, so that filling starts with no blobs and fieldBits
        // describes one blob only.
        auto manager = MakeManager(client, clock);
        // The blob's head: a 16-bit sequence number and an 8-bit event count.
        fieldBits = 24;
        // Events until the first blob is full.
        for (uint32_t i = 0; manager->GetLocalBlobs().GetBlobs().size() < 2; ++i)
        {
            auto event = SoundData(0x000100 + i, names[i % 5], i % 2 == 0 ? "loop" : "");
            const size_t bits = SoundDataFieldBits(*event);
            manager->QueueEvent(std::move(event));
            // Checked after queueing: the event that opens the second blob ends the loop, and its
            // bits must not be charged to the first blob, whose bytes are measured.
            if (manager->GetLocalBlobs().GetBlobs().size() == 1)
                fieldBits += bits;
        }
        manager->Update();
        blob = manager->GetLocalBlobs().GetBlobs()[0]->GetBytes();
        // The client is shared by all iterations, so its recorded calls would otherwise pile up.
        client->ClearCalls();
    }
    state.counters["blob_bytes"] = double(blob.size());
    state.counters["field_bits"] = double(fieldBits);
    state.counters["ratio"] = double(blob.size() * 8) / double(fieldBits);
}
BENCHMARK(BM_EventsBlobAgainstItsFields)->Unit(benchmark::kMicrosecond);

// The same fields by hand: the header, then the payload, strings in the codec's own form.
void WriteBareText(zarn::BitStreamWriter& writer, const std::string& text)
{
    // Matches TextBits for non-empty text only: an empty one would still get a length byte here,
    // 11 bits instead of 3. Both strings written in this benchmark have characters.
    writer.WriteBool(false);
    writer.WriteUInt32(2, 2);
    writer.WriteVarUInt(text.size());
    writer.WriteBytes(text.data(), text.size());
}

bool ReadBareText(zarn::BitStreamReader& reader, std::string& text)
{
    bool known = false;
    uint32_t kind = 0;
    uint64_t length = 0;
    // The length is checked before the resize, so a bad one cannot cause a large allocation. The
    // known bit and the kind are read past without being acted on, so this reads back only the
    // form WriteBareText produces.
    if (!reader.ReadBool(known) || !reader.ReadUInt32(kind, 2) || !reader.ReadVarUInt(length) || length > 48)
        return false;
    text.resize(size_t(length));
    return reader.ReadBytes(text.data(), text.size());
}

void BM_SerializeAndReadAgainstBare(benchmark::State& state)
{
    auto event = SoundData(0x000101, "hit_metal_heavy", "swing_01");
    // The bare side writes the same 1 and 0 as constants; different values here would turn
    // same_bytes to 0.
    event->Initialize(1, 0);
    std::vector<uint8_t> bare;
    double eventSeconds = 0.0;
    double bareSeconds = 0.0;
    size_t read = 0;
    for (auto _ : state)
    {
        const double start = ThreadSeconds();
        for (int i = 0; i < kBatch; ++i)
        {
            event->Serialize();
            const std::vector<uint8_t>& bytes = event->GetData();
            zarn::StdVectorStream stream(bytes);
            zarn::BitStreamReader reader(stream);
            std::unique_ptr<NetworkEvent> received = NetworkEvent::Read(reader, nullptr);
            read += received != nullptr ? 1 : 0;
            benchmark::DoNotOptimize(received.get());
        }
        const double middle = ThreadSeconds();
        for (int i = 0; i < kBatch; ++i)
        {
            {
                // The inner block ends the writer and its stream before bare is read back.
                zarn::StdVectorStream stream(bare);
                zarn::BitStreamWriter writer(stream);
                writer.WriteUInt32(NetworkEventType_PlaySoundData, 6);
                writer.WriteBool(true);
                zarn::SerializeUInt16(1, writer);
                zarn::SerializeEntityID(event->GetEntityID(), writer);
                zarn::SerializeUInt8(0, writer);
                WriteBareText(writer, event->mName);
                zarn::SerializeEntityID(event->mInstigator, writer);
                writer.WriteUInt8(event->mVolume, 7);
                writer.WriteUInt8(event->mMaxCount, 7);
                writer.WriteBool(event->mAutoStop);
                WriteBareText(writer, event->mInstanceName);
                writer.WriteBool(event->mStopAtExitState);
                writer.WriteBool(event->mIsSoundEvent);
            }
            const std::vector<uint8_t>& bytes = bare;
            zarn::StdVectorStream stream(bytes);
            zarn::BitStreamReader reader(stream);
            uint32_t type = 0;
            bool oneShot = false, autoStop = false, stop = false, isSound = false;
            uint16_t seqNr = 0;
            EntityID entity, instigator;
            uint8_t start8 = 0, volume = 0, maxCount = 0;
            std::string name, instance;
            // Fields are read in the order they were written, and the first failed read stops the
            // chain, so ok means that every field arrived.
            const bool ok = reader.ReadUInt32(type, 6) && reader.ReadBool(oneShot) &&
                            zarn::DeserializeUInt16(reader, seqNr) && zarn::DeserializeEntityID(reader, entity) &&
                            zarn::DeserializeUInt8(reader, start8) && ReadBareText(reader, name) &&
                            zarn::DeserializeEntityID(reader, instigator) && reader.ReadUInt8(volume, 7) &&
                            reader.ReadUInt8(maxCount, 7) && reader.ReadBool(autoStop) &&
                            ReadBareText(reader, instance) && reader.ReadBool(stop) && reader.ReadBool(isSound);
            read += ok ? 1 : 0;
            benchmark::DoNotOptimize(name.data());
            benchmark::DoNotOptimize(instance.data());
        }
        const double end = ThreadSeconds();
        eventSeconds += middle - start;
        bareSeconds += end - middle;
    }
    const double rounds = double(state.iterations()) * kBatch;
    state.counters["event_ns"] = eventSeconds / rounds * 1e9;
    state.counters["bare_ns"] = bareSeconds / rounds * 1e9;
    state.counters["ratio"] = bareSeconds > 0 ? eventSeconds / bareSeconds : 0.0;
    state.counters["same_bytes"] = bare == event->GetData() ? 1 : 0;
    // Both halves add to read, each up to kBatch per iteration, hence the 2: the counter is 1 when
    // every read succeeded.
    state.counters["read"] = double(read) / (2 * rounds);
}
// Without manual time, the benchmark's own figure covers both halves together; the counters hold
// them apart.
BENCHMARK(BM_SerializeAndReadAgainstBare)->Unit(benchmark::kMicrosecond);

// An event of a type without payload: seven bytes, 142 to a full blob.
class BareEvent final : public NetworkEvent
{
public:
    // Borrows the StopEffect type number, so it can be read back only while its maker is
    // registered for that type.
    explicit BareEvent(EntityID entity = EntityID()) : NetworkEvent(NetworkEventType_StopEffect, entity, true, 2.0f) {}
    uint32_t Handle(cSimulationGame*) override { return 0; }
    void HandleStop(cSimulationGame*) override {}
    void OnSave(zarn::BitStreamWriter&) const override {}
    bool OnLoad(zarn::BitStreamReader&, const std::shared_ptr<NetLogger>&) override { return true; }
};

void BM_MatchAgainstLinearScan(benchmark::State& state)
{
    // The factory outlives this benchmark, so the maker found here is put back at the end;
    // otherwise later StopEffect events would be built as BareEvent.
    const NetworkEventFactory::Maker previous = GetNetworkEventFactory().Get(NetworkEventType_StopEffect);
    GetNetworkEventFactory().Register<BareEvent>(NetworkEventType_StopEffect);
    // Nine full blobs of seven-byte events, all held by the receiver.
    auto sender = std::make_shared<zarntest::RecordingNetworkClient>();
    auto receiver = std::make_shared<zarntest::RecordingNetworkClient>(false);
    ManualNetClock clock;
    auto from = MakeManager(sender, clock);
    auto to = MakeManager(receiver, clock);
    // The 1,278 events share seven entities, so the entity alone cannot tell them apart and a
    // match depends on the rest of the header as well.
    for (uint32_t i = 0; i < 9 * 142; ++i)
        from->QueueEvent(std::make_unique<BareEvent>(EntityID::FromValue(0x000100 + (i % 7))));
    from->Update();
    const auto written = sender->GetCalls(zarntest::RecordingNetworkClient::Op::SetBlobData);
    for (const auto& call : written)
    {
        NetEvent event = NetEvent::CreateBlobDataUpdated(1, call.blob, call.bytes);
        // The list fetched below is looked up under this same client; at() would throw if no list
        // had been made for it.
        event.mClientID = HostClientID;
        to->HandleNetEvent(event);
    }
    const RemoteEventList& list = *to->GetRemoteLists().at(HostClientID);
    // The events of the last blob as the receiver reads them again.
    const std::vector<uint8_t>& last = written.back().bytes;
    std::vector<std::unique_ptr<NetworkEvent>> again;
    {
        zarn::StdVectorStream stream(last);
        zarn::BitStreamReader reader(stream);
        uint16_t simSeqNr = 0;
        uint8_t count = 0;
        // The head has to be consumed before the first event, and it supplies the number of events
        // to read. A full blob's 142 fits the 8-bit count.
        zarn::DeserializeUInt16(reader, simSeqNr);
        zarn::DeserializeUInt8(reader, count);
        for (uint8_t i = 0; i < count; ++i)
            again.push_back(NetworkEvent::Read(reader, nullptr));
    }
    double indexSeconds = 0.0;
    double scanSeconds = 0.0;
    size_t found = 0;
    for (auto _ : state)
    {
        const double start = ThreadSeconds();
        for (const auto& event : again)
            found += list.FindHeld(*event) != nullptr ? 1 : 0;
        const double middle = ThreadSeconds();
        for (const auto& event : again)
            for (const auto& entry : list.GetEntries())
                if (event->CompareHeader(*entry->mEvent))
                {
                    ++found;
                    // Stopping at the first match counts each event once, as the indexed lookup
                    // does.
                    break;
                }
        const double end = ThreadSeconds();
        indexSeconds += middle - start;
        scanSeconds += end - middle;
    }
    state.counters["held"] = double(list.GetEntries().size());
    state.counters["blob_events"] = double(again.size());
    state.counters["index_us"] = indexSeconds / double(state.iterations()) * 1e6;
    state.counters["scan_us"] = scanSeconds / double(state.iterations()) * 1e6;
    state.counters["ratio"] = scanSeconds > 0 ? indexSeconds / scanSeconds : 0.0;
    // Each side can find every event once per iteration, so 1 means that both recognised the whole
    // blob; a lower value would make the time ratio meaningless.
    state.counters["found"] = double(found) / double(2 * state.iterations() * again.size());
    GetNetworkEventFactory().Register(NetworkEventType_StopEffect, previous);
}
BENCHMARK(BM_MatchAgainstLinearScan)->Unit(benchmark::kMicrosecond);

} // namespace
