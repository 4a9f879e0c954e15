// The movie decoder layer on its thread: how many seconds of a 640 x 360, 30 fps movie with stereo sound it
// decodes per second of wall time (the goal is at least 4).

#include "platform/theoraplay/theoraplay.h"
#include "support/test_movie.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace
{

// A test movie is served from memory through a read callback, and each iteration decodes it from
// start to end while this thread takes and frees the frames and sound until nothing more comes.
constexpr uint32_t kFrames = 90;
constexpr uint32_t kFps = 30;

const std::string& Movie()
{
    // Encoded on the first call only, which comes before the timed loop.
    static const std::string movie = [] {
        zarntest::TestMovieOptions options;
        options.width = 640;
        options.height = 360;
        options.fps = kFps;
        options.frames = kFrames;
        options.audioChannels = 2;
        options.audioRate = 44100;
        options.textured = true;
        return zarntest::EncodeTestMovie(options);
    }();
    return movie;
}

struct Input
{
    THEORAPLAY_Io io;
    const std::string* bytes;
    size_t at;
};

// Copies at most what is left and moves the position on by that much, so it never passes the size
// and the subtraction can't wrap. At the end it returns 0.
long Read(THEORAPLAY_Io* io, void* buffer, long length)
{
    auto* input = static_cast<Input*>(io->userdata);
    const size_t count = std::min(size_t(length), input->bytes->size() - input->at);
    std::memcpy(buffer, input->bytes->data() + input->at, count);
    input->at += count;
    return long(count);
}

void MovieDecode(benchmark::State& state)
{
    const std::string& movie = Movie();
    for (auto _ : state)
    {
        Input input{{&Read, nullptr, nullptr}, &movie, 0};
        input.io.userdata = &input;
        THEORAPLAY_Decoder* decoder = THEORAPLAY_startDecode(&input.io, 60, THEORAPLAY_VIDFMT_IYUV);
        uint32_t frames = 0;
        for (;;)
        {
            // Asked before the queues are emptied: asked afterwards, a last frame queued between
            // the two steps would be lost.
            const bool decoding = THEORAPLAY_isDecoding(decoder) != 0;
            bool took = false;
            while (const THEORAPLAY_VideoFrame* frame = THEORAPLAY_getVideo(decoder))
            {
                THEORAPLAY_freeVideo(frame);
                ++frames;
                took = true;
            }
            while (const THEORAPLAY_AudioPacket* packet = THEORAPLAY_getAudio(decoder))
            {
                THEORAPLAY_freeAudio(packet);
                took = true;
            }
            if (!decoding && !took)
                break;
            if (!took)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        // The decoder reads through input, so it is stopped before input goes out of scope.
        THEORAPLAY_stopDecode(decoder);
        if (frames != kFrames)
            state.SkipWithError("the movie did not decode whole");
    }
    // 90 frames at 30 per second are 3 seconds of movie, so 10 iterations in 6 seconds give 5.
    // Real time is used because this thread sleeps while the decoder works.
    state.counters["movie_seconds_per_second"] =
        benchmark::Counter(double(kFrames) / kFps * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(MovieDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
