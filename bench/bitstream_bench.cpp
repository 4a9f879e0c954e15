// Bit-stream speed. Targets: at least 100 million small fields a second each way, and at least 300 MB/s for
// 8-bit fields, in an optimised build without sanitizers. Every byte passes through one byte call of the
// stream (direct for a memory stream, virtual otherwise), and every read asks the stream for its length and
// position, so the last two benchmarks time those stream calls alone: the floor under the 8-bit figures.
//   the reader on the small fields: at most 2 times a trivial MSB-first reader loop over the same bytes (the
//     anchor, timed in alternating rounds of one run)

#include "zarn_sys/bit_stream.h"
#include "thread_clock.h"
#include "zarn_sys/memory_stream.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

// The sum of the small fields read back from the start of the stream.
uint64_t ReadSmallFields(zarn::MemoryStream& stream)
{
    stream.Seek(0, zarn::SeekOrigin::Begin);
    zarn::BitStreamReader reader(stream);
    uint64_t sum = 0;
    for (int i = 0; i < kFields; ++i)
    {
        uint32_t value = 0;
        reader.ReadUInt32(value, SmallWidth(i));
        sum += value;
    }
    return sum;
}

void BM_ReadSmallFields(benchmark::State& state)
{
    zarn::MemoryStream stream;
    FillSmallFields(stream);
    uint64_t sum = 0;
    for (auto _ : state)
        sum += ReadSmallFields(stream);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kFields);
}
BENCHMARK(BM_ReadSmallFields)->Unit(benchmark::kMillisecond);

// The anchor: the plainest MSB-first reader, a 64-bit accumulator topped up a byte at a time, bounds-checked.
class TrivialBitReader
{
public:
    TrivialBitReader(const uint8_t* data, size_t size) : mNext(data), mEnd(data + size) {}
    uint32_t Read(int32_t bits)
    {
        while (mHeld < bits)
        {
            mAccumulator = (mAccumulator << 8) | (mNext < mEnd ? *mNext++ : 0u);
            mHeld += 8;
        }
        mHeld -= bits;
        return uint32_t(mAccumulator >> mHeld) & ((1u << bits) - 1u);
    }

private:
    const uint8_t* mNext;
    const uint8_t* mEnd;
    uint64_t mAccumulator = 0;
    int32_t mHeld = 0;
};

// The reader and the anchor over the same small fields, round after round; the ratio of their processor times is
// taken within each round.
void BM_ReadSmallFieldsAgainstTrivialLoop(benchmark::State& state)
{
    zarn::MemoryStream stream;
    FillSmallFields(stream);
    const uint8_t* data = stream.GetData();
    const size_t size = size_t(stream.GetLength());
    uint64_t sum = 0;
    uint64_t anchorSum = 0;
    std::vector<double> ratios;
    double readerSeconds = 0.0;
    double anchorSeconds = 0.0;
    for (auto _ : state)
    {
        const double start = ThreadSeconds();
        sum += ReadSmallFields(stream);
        const double middle = ThreadSeconds();
        TrivialBitReader anchor(data, size);
        for (int i = 0; i < kFields; ++i)
            anchorSum += anchor.Read(SmallWidth(i));
        benchmark::DoNotOptimize(anchorSum);
        const double end = ThreadSeconds();
        readerSeconds += middle - start;
        anchorSeconds += end - middle;
        ratios.push_back((middle - start) / (end - middle));
        state.SetIterationTime(middle - start);
    }
    benchmark::DoNotOptimize(sum);
    if (sum != anchorSum)
        state.SkipWithError("the reader and the anchor read different values");
    std::sort(ratios.begin(), ratios.end());
    const double rounds = double(state.iterations());
    state.counters["reader_ms"] = readerSeconds * 1000.0 / rounds;
    state.counters["anchor_ms"] = anchorSeconds * 1000.0 / rounds;
    state.counters["ratio_median"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
    state.counters["ratio_max"] = ratios.empty() ? 0.0 : ratios.back();
}
BENCHMARK(BM_ReadSmallFieldsAgainstTrivialLoop)->UseManualTime()->Unit(benchmark::kMillisecond);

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
