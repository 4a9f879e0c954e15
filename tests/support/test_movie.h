#pragma once
// Ogg movies made by the tests themselves with libtheoraenc and libvorbisenc: flat pictures of known brightness
// and a sine tone, so what a decoder gives back can be checked against what went in.

#include <cstdint>
#include <string>

namespace zarntest
{

struct TestMovieOptions
{
    uint32_t width = 64;
    uint32_t height = 48;
    uint32_t fps = 30;
    uint32_t frames = 10;
    int audioChannels = 0; // 0: no sound stream
    int audioRate = 44100;
    float toneHz = 440.0f;
    float toneAmplitude = 0.5f;
    bool video = true; // false: a sound-only file
    // Pictures with a moving pattern over the brightness instead of flat ones, for decoding work as a real
    // movie gives it.
    bool textured = false;
    // The top half of every picture's rows at kTestMovieBrightTop, to show which way up pictures are drawn.
    bool brightTop = false;
};

constexpr uint8_t kTestMovieBrightTop = 235;

// The Y value of every pixel of picture `index`; U and V are 128 throughout.
uint8_t TestMovieLuma(uint32_t index);
// The tone's sample at sample frame `frame` (all channels carry it).
float TestMovieTone(const TestMovieOptions& options, uint64_t frame);
// The file's bytes; empty when an encoder refuses the options.
std::string EncodeTestMovie(const TestMovieOptions& options);

} // namespace zarntest
