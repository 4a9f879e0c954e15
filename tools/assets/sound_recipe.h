#pragma once
// The sample data's sounds are made, not recorded: each is a recipe of our own, a text file kept beside its
// bank, of layers of filtered noise and of tones, summed and written as Ogg Vorbis by the bank writer.
//
//     sound 1
//     rate 48000
//     channels 2
//     length 12
//     loop 1
//     seed 11
//     # wind over the grass, swelling slowly
//     noise gain=0.2 lowpass=700 highpass=60 swell=0.4 swellrate=0.25
//     # a bird far off: three rising chirps
//     tone freq=3200 to=4200 at=1.3 length=0.08 gain=0.05 pan=-0.6 repeat=3 every=0.12 attack=0.01 release=0.03
//
// The first entry is "sound 1". The sound's `rate` (8000 to 192000 Hz), `channels` (1 or 2), `length` (seconds,
// up to 60), `seed` (of the noise) and `loop`: a looping sound's end is blended into its start over `blend`
// seconds (0.25 unless given), so that it loops without a seam. Each layer takes, in seconds, `at` (its start),
// `length` (to the sound's end unless given), `attack` (a straight rise), `decay` (an exponential fall after the
// attack, with that time constant) and `release` (a straight fall over its last seconds); `gain` (0 to 10), `pan`
// (-1 left to 1 right), and `repeat` (1 to 64 times, each `every` seconds after the last). A noise layer is white
// noise through a two-pole `lowpass` and `highpass` (Hz), its level swelling by `swell` (0 to 1) at `swellrate`
// Hz; a tone is a sine that glides from `freq` to `to` (Hz) over the layer. Anything else is refused with the
// line it is on, and so is a sound that would clip.

#include <cstdint>
#include <string>
#include <vector>

namespace zarnassets
{

struct SoundLayer
{
    enum Kind
    {
        Noise,
        Tone,
    };
    Kind kind = Noise;
    double gain = 0.5;
    double at = 0.0;
    double length = -1.0; // to the sound's end
    double attack = 0.0;
    double decay = 0.0;    // none
    double release = -1.0; // a few milliseconds, unless the layer runs to the sound's end
    double pan = 0.0;
    int repeat = 1;
    double every = 0.0;
    double lowpass = 0.0;  // none
    double highpass = 0.0; // none
    double swell = 0.0;
    double swellRate = 0.0;
    double frequency = 440.0;
    double to = -1.0; // the start frequency
};

struct SoundRecipe
{
    int rate = 48000;
    int channels = 1;
    double length = 1.0;
    bool loop = false;
    double blend = 0.25;
    uint32_t seed = 1;
    std::vector<SoundLayer> layers;
};

bool ParseSoundRecipe(const std::string& text, SoundRecipe& out, std::string& error);
// The sound's interleaved samples; false with the reason when it would clip.
bool SynthesiseSound(const SoundRecipe& recipe, std::vector<float>& out, std::string& error);

} // namespace zarnassets
