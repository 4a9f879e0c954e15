// A tick of 1,000 history-mode Network components on their owner: the scripts' write pass (a few fields of
// their own) and each component's Serialize, against writing the same fields raw with the bit writer, in
// one benchmark so that both figures come from the same run:
//   within 3 times the raw writes (counter "ratio"),
//   no heap allocation once warm (counter "allocs_per_tick").
// Times are the thread's processor time, so that waits for a processor on a shared machine are not counted.

#include "game/components/network_component.h"
#include "systemlib/memory_accounting.h"
#include "thread_clock.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/memory_stream.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

constexpr int kComponents = 1000;

// What the owner's scripts and components feed each tick: a walk with a turning heading and a looping
// animation whose time runs on.
void Feed(cNetworkComponent& network, int index, int tick)
{
    const float step = float(tick) * 0.1f;
    network.SetTransformState({float(index) + step, 0.0f, step * 0.5f}, float((tick * 3) % 360), {1, 1, 1}, 0);
    network.SetAnimState(0x5A17u + uint32_t(index % 4), 1, float(tick % 30) / 30.0f, 0, 0xFFFFFFFFu);
    network.PostUpdate();
}

void WritePass(cNetworkComponent& network, int tick)
{
    network.StartSerialization();
    zarn::BitStreamWriter* writer = network.GetSerializer();
    writer->WriteUInt32(uint32_t(tick) & 0xFFu, 8);
    writer->WriteBool(true);
    writer->WriteHalfFloat(0.75f);
    network.EndSerialization();
}

// The same fields without the forms: the script bytes, then every slot's fields at full width.
void WriteRaw(zarn::BitStreamWriter& writer, const cNetworkComponent& network)
{
    const std::vector<uint8_t>& lua = network.GetLuaState();
    writer.WriteVarUInt(lua.size());
    writer.WriteBytes(lua.data(), lua.size());
    writer.WriteUInt32(network.GetSerializeHistorySeqNr(), 8);
    for (uint32_t slot = 0; slot < cNetworkComponent::kHistorySlots; ++slot)
    {
        const cNetworkComponent::HistoryEntry& entry = network.GetHistoryEntry(slot);
        writer.WriteUInt32(entry.anim, 32);
        writer.WriteHalfFloat(entry.time);
        writer.WriteUInt32(entry.mode, 2);
        writer.WriteUInt32(entry.addColor, 32);
        writer.WriteUInt32(entry.multColor, 32);
        writer.WriteFloat(entry.position.x);
        writer.WriteFloat(entry.position.y);
        writer.WriteFloat(entry.position.z);
        writer.WriteFloat(entry.heading);
        writer.WriteFloat(entry.scale.x);
        writer.WriteFloat(entry.scale.y);
        writer.WriteFloat(entry.scale.z);
    }
}

void BM_HistoryComponentsWritePassAndSerializeAgainstRaw(benchmark::State& state)
{
    std::vector<std::unique_ptr<cNetworkComponent>> components;
    for (int i = 0; i < kComponents; ++i)
    {
        components.push_back(std::make_unique<cNetworkComponent>());
        components.back()->SetTypeClientAuth();
        components.back()->SetSerializeHistory(true);
    }
    zarn::MemoryStream blob;
    blob.Reserve(1 << 20);
    int tick = 0;
    // Warm: every buffer at its working size.
    for (; tick < 16; ++tick)
        for (int i = 0; i < kComponents; ++i)
            Feed(*components[i], i, tick);
    double componentSeconds = 0.0;
    double rawSeconds = 0.0;
    int64_t allocations = 0;
    size_t componentBytes = 0;
    size_t rawBytes = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kComponents; ++i)
            Feed(*components[i], i, tick);
        blob.SetLength(0);
        blob.SetPosition(0);
        const int64_t before = GetAllocationCount();
        const double start = ThreadSeconds();
        {
            zarn::BitStreamWriter writer(blob);
            for (int i = 0; i < kComponents; ++i)
            {
                WritePass(*components[i], tick);
                components[i]->Serialize(writer);
            }
        }
        const double middle = ThreadSeconds();
        allocations += GetAllocationCount() - before;
        componentBytes = size_t(blob.GetLength());
        blob.SetLength(0);
        blob.SetPosition(0);
        const double rawStart = ThreadSeconds();
        {
            zarn::BitStreamWriter writer(blob);
            for (int i = 0; i < kComponents; ++i)
                WriteRaw(writer, *components[i]);
        }
        const double end = ThreadSeconds();
        rawBytes = size_t(blob.GetLength());
        componentSeconds += middle - start;
        rawSeconds += end - rawStart;
        state.SetIterationTime(middle - start);
        ++tick;
    }
    const double ticks = double(state.iterations());
    state.counters["component_us"] = componentSeconds / ticks * 1e6;
    state.counters["raw_us"] = rawSeconds / ticks * 1e6;
    state.counters["ratio"] = rawSeconds > 0 ? componentSeconds / rawSeconds : 0.0;
    state.counters["allocs_per_tick"] = double(allocations) / ticks;
    state.counters["bytes"] = double(componentBytes);
    state.counters["raw_bytes"] = double(rawBytes);
}
BENCHMARK(BM_HistoryComponentsWritePassAndSerializeAgainstRaw)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
