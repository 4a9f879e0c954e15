// Bit-stream speed. Targets: at least 100 million small fields a second each way, and at least 300 MB/s for
// 8-bit fields, in an optimised build without sanitizers. Every byte passes through one byte call of the
// stream (direct for a memory stream, virtual otherwise), and every read asks the stream for its length and
// position, so the last two benchmarks time those stream calls alone: the floor under the 8-bit figures.

#include "zarn_sys/bit_stream.h"
#include "zarn_sys/memory_stream.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{

constexpr int kFields = 1 << 20;

// Widths 1 to 12, the mix of flags, small counts and indices that network messages carry.
int32_t SmallWidth(int i)
{
    return 1 + (i * 7) % 12;
}

uint32_t SmallValue(int i, int32_t bits)
{
    return static_cast<uint32_t>(i * 2654435761u) & ((1u << bits) - 1u);
}

void FillSmallFields(zarn::MemoryStream& stream)
{
    zarn::BitStreamWriter writer(stream);
    for (int i = 0; i < kFields; ++i)
    {
        const int32_t bits = SmallWidth(i);
        writer.WriteUInt32(SmallValue(i, bits), bits);
    }
    writer.Flush();
}

void BM_WriteSmallFields(benchmark::State& state)
{
    zarn::MemoryStream stream;
    stream.Reserve(kFields * 2);
    for (auto _ : state)
    {
        stream.Seek(0, zarn::SeekOrigin::Begin);
        FillSmallFields(stream);
        benchmark::DoNotOptimize(stream.GetData());
    }
    state.SetItemsProcessed(state.iterations() * kFields);
}
BENCHMARK(BM_WriteSmallFields)->Unit(benchmark::kMillisecond);

void BM_ReadSmallFields(benchmark::State& state)
{
    zarn::MemoryStream stream;
    FillSmallFields(stream);
    uint64_t sum = 0;
    for (auto _ : state)
    {
        stream.Seek(0, zarn::SeekOrigin::Begin);
        zarn::BitStreamReader reader(stream);
        for (int i = 0; i < kFields; ++i)
        {
            uint32_t value = 0;
            reader.ReadUInt32(value, SmallWidth(i));
            sum += value;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kFields);
}
BENCHMARK(BM_ReadSmallFields)->Unit(benchmark::kMillisecond);

// 8-bit fields after one flag bit, so that every field straddles two bytes.
void BM_Write8BitFields(benchmark::State& state)
{
    zarn::MemoryStream stream;
    stream.Reserve(kFields + 16);
    for (auto _ : state)
    {
        stream.Seek(0, zarn::SeekOrigin::Begin);
        zarn::BitStreamWriter writer(stream);
        writer.WriteBool(true);
        for (int i = 0; i < kFields; ++i)
            writer.WriteUInt8(static_cast<uint8_t>(i));
        writer.Flush();
        benchmark::DoNotOptimize(stream.GetData());
    }
    state.SetBytesProcessed(state.iterations() * kFields);
}
BENCHMARK(BM_Write8BitFields)->Unit(benchmark::kMillisecond);

void BM_Read8BitFields(benchmark::State& state)
{
    zarn::MemoryStream stream;
    {
        zarn::BitStreamWriter writer(stream);
        writer.WriteBool(true);
        for (int i = 0; i < kFields; ++i)
            writer.WriteUInt8(static_cast<uint8_t>(i));
    }
    uint64_t sum = 0;
    for (auto _ : state)
    {
        stream.Seek(0, zarn::SeekOrigin::Begin);
        zarn::BitStreamReader reader(stream);
        bool flag = false;
        reader.ReadBool(flag);
        for (int i = 0; i < kFields; ++i)
        {
            uint8_t value = 0;
            reader.ReadUInt8(value);
            sum += value;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(state.iterations() * kFields);
}
BENCHMARK(BM_Read8BitFields)->Unit(benchmark::kMillisecond);

// The stream calls an 8-bit field costs, without the bit stream.
void BM_StreamByteWritesAlone(benchmark::State& state)
{
    zarn::MemoryStream memory;
    memory.Reserve(kFields + 16);
    zarn::Stream& stream = memory;
    benchmark::DoNotOptimize(&stream);
    for (auto _ : state)
    {
        stream.Seek(0, zarn::SeekOrigin::Begin);
        for (int i = 0; i < kFields; ++i)
            stream.WriteByte(static_cast<uint8_t>(i));
        benchmark::DoNotOptimize(memory.GetData());
    }
    state.SetBytesProcessed(state.iterations() * kFields);
}
BENCHMARK(BM_StreamByteWritesAlone)->Unit(benchmark::kMillisecond);

void BM_StreamByteReadsAlone(benchmark::State& state)
{
    zarn::MemoryStream memory;
    memory.SetLength(kFields);
    zarn::Stream& stream = memory;
    benchmark::DoNotOptimize(&stream);
    uint64_t sum = 0;
    for (auto _ : state)
    {
        stream.Seek(0, zarn::SeekOrigin::Begin);
        for (int i = 0; i < kFields; ++i)
        {
            uint8_t value = 0;
            sum += static_cast<uint64_t>(stream.GetLength() - stream.GetPosition());
            stream.ReadByte(value);
            sum += value;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(state.iterations() * kFields);
}
BENCHMARK(BM_StreamByteReadsAlone)->Unit(benchmark::kMillisecond);

} // namespace
