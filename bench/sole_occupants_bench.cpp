// The "Sole Occupants Blob" against its fields' widths, for lists of 1, 10, 100 and 1,000 circles. Counters:
//   field_bits          the fields' widths: the room number (16), the count (8 bits a 7-bit group) and 48 bits
//                       a circle (three half floats);
//   wire_bits           the bytes handed to the transport;
//   bits_per_circle     what a circle takes beyond the room number and the count;
//   circle_ratio        bits_per_circle / 48, to stay at most 1.25;
//   ratio               wire_bits / field_bits.
// The time is that of writing the blob once.

#include "networklib/network_sole_occupants.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

size_t CountBits(size_t count)
{
    size_t groups = 1;
    while (count > 127)
    {
        count >>= 7;
        ++groups;
    }
    return groups * 8;
}

void SoleOccupantsBlob(benchmark::State& state)
{
    const size_t count = size_t(state.range(0));
    std::vector<NetworkSoleOccupants::Circle> circles;
    for (size_t i = 0; i < count; ++i)
        circles.push_back({float(i) * 1.5f, -float(i), 2.0f + float(i % 7)});
    std::vector<uint8_t> bytes;
    for (auto _ : state)
    {
        NetworkSoleOccupants::WriteCircles(bytes, 7, circles);
        benchmark::DoNotOptimize(bytes.data());
    }
    const size_t header = 16 + CountBits(count);
    const size_t fieldBits = header + 48 * count;
    const double perCircle = double(bytes.size() * 8 - header) / double(count);
    state.counters["field_bits"] = double(fieldBits);
    state.counters["wire_bits"] = double(bytes.size() * 8);
    state.counters["bits_per_circle"] = perCircle;
    state.counters["circle_ratio"] = perCircle / 48.0;
    state.counters["ratio"] = double(bytes.size() * 8) / double(fieldBits);
}

} // namespace

BENCHMARK(SoleOccupantsBlob)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);
