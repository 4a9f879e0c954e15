// The sound layer's mixer: 64 playing voices mixed into 48 kHz stereo, a device buffer (512 frames) at a time,
// as the share of one core it takes (processor time over the audio's own duration; the goal is at most 3 %),
// beside a bare loop that sums the same samples at the same gains. Half the voices play at another pitch than
// their sound's (interpolated), a quarter are stereo, and every voice's gains change each buffer, as a walking
// listener's would.

#include "platform/fmod/mixer.h"
#include "thread_clock.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace
{

constexpr int kRate = 48000;
constexpr int kVoices = 64;
constexpr size_t kBlock = 512;

std::vector<std::shared_ptr<const fmodlayer::SampleData>> Sounds()
{
    std::vector<std::shared_ptr<const fmodlayer::SampleData>> sounds;
    uint32_t noise = 12345;
    for (int i = 0; i < kVoices; ++i)
    {
        auto sound = std::make_shared<fmodlayer::SampleData>();
        sound->channels = i % 4 == 0 ? 2 : 1;
        sound->frames = uint64_t(kRate / 2 + i * 997);
        sound->samples.resize(size_t(sound->frames) * size_t(sound->channels));
        for (float& sample : sound->samples)
            sample = float(noise = noise * 1664525u + 1013904223u) / 4294967296.0f - 0.5f;
        sounds.push_back(std::move(sound));
    }
    return sounds;
}

void ReportShare(benchmark::State& state, double seconds)
{
    const double audio = double(state.iterations()) * double(kBlock) / kRate;
    state.counters["core_percent"] = 100.0 * seconds / audio;
}

void BM_MixerVoices(benchmark::State& state)
{
    const auto sounds = Sounds();
    fmodlayer::Mixer mixer(kRate, kVoices);
    std::vector<int> voices;
    for (int i = 0; i < kVoices; ++i)
    {
        fmodlayer::VoiceSettings settings;
        settings.left = 0.3f;
        settings.right = 0.2f;
        settings.step = i % 2 == 0 ? 1.0 : 0.85 + 0.005 * i;
        voices.push_back(mixer.PlaySample(sounds[size_t(i)], 0, true, i % 8 == 0, settings));
    }
    mixer.Pump();
    std::vector<float> out(kBlock * 2);
    float turn = 0.0f;
    double seconds = 0.0;
    for (auto _ : state)
    {
        // The main thread's side of a frame: every voice's gains move.
        turn += 0.01f;
        for (int i = 0; i < kVoices; ++i)
        {
            fmodlayer::VoiceSettings settings;
            settings.left = 0.3f + 0.1f * float((i + int(turn * 100)) % 3);
            settings.right = 0.2f;
            settings.step = i % 2 == 0 ? 1.0 : 0.85 + 0.005 * i;
            mixer.Set(voices[size_t(i)], settings);
        }
        mixer.Pump();
        const double started = ThreadSeconds();
        mixer.Render(out.data(), kBlock);
        seconds += ThreadSeconds() - started;
        benchmark::DoNotOptimize(out.data());
    }
    ReportShare(state, seconds);
}
BENCHMARK(BM_MixerVoices);

// The least any mixer does: each voice's next samples, times two gains, added into the output.
void BM_BareSumOfTheSameSamples(benchmark::State& state)
{
    const auto sounds = Sounds();
    std::vector<uint64_t> positions(kVoices, 0);
    std::vector<float> out(kBlock * 2);
    double seconds = 0.0;
    for (auto _ : state)
    {
        const double started = ThreadSeconds();
        std::fill(out.begin(), out.end(), 0.0f);
        for (int v = 0; v < kVoices; ++v)
        {
            const fmodlayer::SampleData& sound = *sounds[size_t(v)];
            const float* data = sound.samples.data();
            const size_t channels = size_t(sound.channels);
            uint64_t position = positions[size_t(v)];
            for (size_t i = 0; i < kBlock; ++i)
            {
                const float* frame = data + size_t(position) * channels;
                out[i * 2] += frame[0] * 0.3f;
                out[i * 2 + 1] += frame[channels - 1] * 0.2f;
                position = position + 1 == sound.frames ? 0 : position + 1;
            }
            positions[size_t(v)] = position;
        }
        seconds += ThreadSeconds() - started;
        benchmark::DoNotOptimize(out.data());
    }
    ReportShare(state, seconds);
}
BENCHMARK(BM_BareSumOfTheSameSamples);

} // namespace
