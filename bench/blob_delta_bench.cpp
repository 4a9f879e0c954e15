// Blob deltas as every blob owner sends them (CopyLiteral), over a 64 KiB blob. Targets, read off one run of
// an optimised build without sanitizers: with 1 % of the bytes changed the delta holds at most 6 bytes per
// changed byte (counter delta_per_changed); decoding it takes at most 4 times a plain copy of the 64 KiB; and
// 64 KiB of zeros against zeros, where every position shares one hash, encodes within 10 times the 1 % case.
//
// The 1 % are changed as 4-byte fields, as entity data changes. Scattered single bytes cannot meet the first
// target in this form (each costs a literal of 17 bits and a fresh copy of 41), so they are measured beside it.

#include "zarn_net/util/delta_encoding.h"
#include "zarn_sys/memory_stream.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

constexpr size_t kBlobBytes = 64 * 1024;

Bytes RandomBlob(uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(kBlobBytes);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

struct ChangedBlob
{
    Bytes base;
    Bytes changed;
    size_t changedBytes = 0;
};

// 1 % of the bytes rewritten in pieces of fieldBytes at distinct random places.
ChangedBlob OnePercentChanged(size_t fieldBytes)
{
    ChangedBlob blob;
    blob.base = RandomBlob(1);
    blob.changed = blob.base;
    std::mt19937 random(2);
    const size_t fields = kBlobBytes / 100 / fieldBytes;
    const size_t slots = kBlobBytes / fieldBytes;
    std::vector<bool> used(slots, false);
    for (size_t n = 0; n < fields;)
    {
        const size_t slot = random() % slots;
        if (used[slot])
            continue;
        used[slot] = true;
        ++n;
        for (size_t i = 0; i < fieldBytes; ++i)
            blob.changed[slot * fieldBytes + i] = static_cast<uint8_t>(random());
    }
    for (size_t i = 0; i < kBlobBytes; ++i)
        blob.changedBytes += blob.changed[i] != blob.base[i] ? 1 : 0;
    return blob;
}

void Encode(const Bytes& base, const Bytes& newBytes, zarn::MemoryStream& out)
{
    out.SetLength(0);
    out.SetPosition(0);
    zarn::EncodeBlobDelta(zarn::BlobDeltaType::CopyLiteral, base.data(), base.size(), newBytes.data(),
                          newBytes.size(), out);
}

void EncodeBenchmark(benchmark::State& state, const ChangedBlob& blob)
{
    zarn::MemoryStream out;
    for (auto _ : state)
    {
        Encode(blob.base, blob.changed, out);
        benchmark::DoNotOptimize(out.GetData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlobBytes));
    state.counters["delta_bytes"] = double(out.GetLength());
    if (blob.changedBytes != 0)
        state.counters["delta_per_changed"] = double(out.GetLength()) / double(blob.changedBytes);
}

void BM_PlainCopy64K(benchmark::State& state)
{
    const Bytes source = RandomBlob(1);
    Bytes target(kBlobBytes);
    for (auto _ : state)
    {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlobBytes));
}
BENCHMARK(BM_PlainCopy64K);

void BM_CopyLiteralEncodeOnePercent(benchmark::State& state)
{
    EncodeBenchmark(state, OnePercentChanged(4));
}
BENCHMARK(BM_CopyLiteralEncodeOnePercent)->Unit(benchmark::kMicrosecond);

void BM_CopyLiteralDecodeOnePercent(benchmark::State& state)
{
    const ChangedBlob blob = OnePercentChanged(4);
    zarn::MemoryStream delta;
    Encode(blob.base, blob.changed, delta);
    zarn::MemoryStream out;
    out.Reserve(kBlobBytes);
    for (auto _ : state)
    {
        out.SetLength(0);
        out.SetPosition(0);
        const bool decoded = zarn::DecodeBlobDelta(zarn::BlobDeltaType::CopyLiteral, blob.base.data(),
                                                   blob.base.size(), delta.GetData(), delta.GetLength(), out);
        benchmark::DoNotOptimize(decoded);
        benchmark::DoNotOptimize(out.GetData());
    }
    if (out.GetLength() != int64_t(kBlobBytes) ||
        std::memcmp(out.GetData(), blob.changed.data(), kBlobBytes) != 0)
        state.SkipWithError("the delta did not decode to the changed blob");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlobBytes));
}
BENCHMARK(BM_CopyLiteralDecodeOnePercent);

void BM_CopyLiteralEncodeZeros(benchmark::State& state)
{
    ChangedBlob blob;
    blob.base.assign(kBlobBytes, 0);
    blob.changed = blob.base;
    EncodeBenchmark(state, blob);
}
BENCHMARK(BM_CopyLiteralEncodeZeros)->Unit(benchmark::kMicrosecond);

// Zeros against a base of zeros with every fifth byte 1: each position finds thousands of 4-byte matches
// under one hash, none longer than four bytes.
void BM_CopyLiteralEncodeShortMatchesUnderOneHash(benchmark::State& state)
{
    ChangedBlob blob;
    blob.base.assign(kBlobBytes, 0);
    for (size_t i = 4; i < kBlobBytes; i += 5)
        blob.base[i] = 1;
    blob.changed.assign(kBlobBytes, 0);
    EncodeBenchmark(state, blob);
}
BENCHMARK(BM_CopyLiteralEncodeShortMatchesUnderOneHash)->Unit(benchmark::kMicrosecond);

void BM_CopyLiteralEncodeScatteredBytes(benchmark::State& state)
{
    EncodeBenchmark(state, OnePercentChanged(1));
}
BENCHMARK(BM_CopyLiteralEncodeScatteredBytes)->Unit(benchmark::kMicrosecond);

} // namespace
