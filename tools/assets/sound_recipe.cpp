/*
 * Turns a recipe's text into interleaved float samples in two stages. ParseSoundRecipe reads the
 * lines into a SoundRecipe, then checks the rules that involve several entries, so SynthesiseSound
 * can rely on filter and tone frequencies below half the rate. SynthesiseSound has AddLayer sum
 * each repeat of each layer into one buffer of doubles, blends a looping sound's tail into its
 * start, and refuses a result that clips. The noise comes from the recipe's seed alone, so a
 * recipe gives the same noise each time.
 */
#include "assets/sound_recipe.h"

#include "platform/fmod/bank_description.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace zarnassets
{

namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr double kMaxRecipeSeconds = 60.0;
// A layer that ends before the sound does fades out over this, so that its end makes no click.
constexpr double kDefaultRelease = 0.003;

bool ReadNumber(const std::string& text, double low, double high, double& out)
{
    return fmodlayer::ParseNumberInRange(text, low, high, out);
}

// The range is checked first, so the cast to int cannot overflow; a value such as 2.5 is refused,
// not rounded.
bool ReadWhole(const std::string& text, int low, int high, int& out)
{
    double value = 0.0;
    if (!ReadNumber(text, low, high, value) || value != std::floor(value))
        return false;
    out = int(value);
    return true;
}

// One "key=value" field of a layer.
bool ReadLayerField(const std::string& field, SoundLayer& layer)
{
    const size_t equals = field.find('=');
    if (equals == std::string::npos)
        return false;
    const std::string key = field.substr(0, equals);
    const std::string value = field.substr(equals + 1);
    // Each key's target and range. The ranges leave out the defaults that mean "not given" (-1 for
    // length, release and to, 0 for the filters), so a recipe cannot write one by hand: release=0
    // means no fade, while leaving it out lets AddLayer choose.
    const struct
    {
        const char* key;
        double* target;
        double low;
        double high;
    } numbers[] = {
        {"gain", &layer.gain, 0.0, 10.0},
        {"at", &layer.at, 0.0, kMaxRecipeSeconds},
        {"length", &layer.length, 0.0, kMaxRecipeSeconds},
        {"attack", &layer.attack, 0.0, kMaxRecipeSeconds},
        {"decay", &layer.decay, 0.0, kMaxRecipeSeconds},
        {"release", &layer.release, 0.0, kMaxRecipeSeconds},
        {"pan", &layer.pan, -1.0, 1.0},
        {"every", &layer.every, 0.0, kMaxRecipeSeconds},
        {"lowpass", &layer.lowpass, 1.0, 96000.0},
        {"highpass", &layer.highpass, 1.0, 96000.0},
        {"swell", &layer.swell, 0.0, 1.0},
        {"swellrate", &layer.swellRate, 0.0, 100.0},
        {"freq", &layer.frequency, 1.0, 96000.0},
        {"to", &layer.to, 1.0, 96000.0},
    };
    for (const auto& number : numbers)
        if (key == number.key)
            return ReadNumber(value, number.low, number.high, *number.target);
    if (key == "repeat")
        return ReadWhole(value, 1, 64, layer.repeat);
    return false;
}

bool ReadLine(const std::string& line, SoundRecipe& recipe)
{
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "noise" || kind == "tone")
    {
        SoundLayer layer;
        layer.kind = kind == "noise" ? SoundLayer::Noise : SoundLayer::Tone;
        std::string field;
        // Fields may come in any order, and a key given twice keeps its last value.
        while (fields >> field)
            if (!ReadLayerField(field, layer))
                return false;
        recipe.layers.push_back(layer);
        return true;
    }
    std::string value;
    std::string extra;
    // These entries take exactly one value; a missing or a second one refuses the line.
    if (!(fields >> value) || (fields >> extra))
        return false;
    int whole = 0;
    if (kind == "rate")
        return ReadWhole(value, 8000, 192000, recipe.rate);
    if (kind == "channels")
        return ReadWhole(value, 1, 2, recipe.channels);
    if (kind == "length")
        return ReadNumber(value, 0.01, kMaxRecipeSeconds, recipe.length);
    if (kind == "blend")
        return ReadNumber(value, 0.0, kMaxRecipeSeconds, recipe.blend);
    if (kind == "loop")
    {
        if (value != "0" && value != "1")
            return false;
        recipe.loop = value == "1";
        return true;
    }
    if (kind == "seed")
    {
        if (!ReadWhole(value, 0, 1 << 30, whole))
            return false;
        recipe.seed = uint32_t(whole);
        return true;
    }
    return false;
}

// A two-pole filter (the audio cookbook's low and high pass, Q of 1/sqrt(2)).
struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    // Dividing the coefficients by a0 here spares Run the division. A low pass at a quarter of the
    // rate has c = 0 and alpha = 0.707, so b0 = 0.5 / 1.707 = 0.293, b1 = 0.586 and a2 = 0.172;
    // the b's and 1 + a1 + a2 both sum to 1.172, so a steady level passes unchanged.
    static Biquad Make(bool lowpass, double cutoff, int rate)
    {
        const double w0 = 2.0 * kPi * cutoff / double(rate);
        const double alpha = std::sin(w0) / std::sqrt(2.0);
        const double c = std::cos(w0);
        const double a0 = 1.0 + alpha;
        Biquad filter;
        const double side = lowpass ? (1.0 - c) / 2.0 : (1.0 + c) / 2.0;
        filter.b0 = side / a0;
        filter.b1 = (lowpass ? 1.0 - c : -(1.0 + c)) / a0;
        filter.b2 = side / a0;
        filter.a1 = -2.0 * c / a0;
        filter.a2 = (1.0 - alpha) / a0;
        return filter;
    }

    double Run(double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older value moves first; the other way round, x1 and x2 would both hold the new
        // input. Since the filter remembers its past, each channel needs one of its own.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// White noise in [-1, 1] from a seed, the same on every machine.
struct Noise
{
    uint32_t state;
    // The unsigned arithmetic wraps, and the multiplier sets neighbouring seeds, such as those of
    // two channels, far apart.
    explicit Noise(uint32_t seed) : state(seed * 2654435761u + 0x9E3779B9u) {}
    double Next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The divisor is half the largest 32-bit value, so 0 maps to -1 and 4294967295 to 1.
        return double(state) / 2147483647.5 - 1.0;
    }
};

// One layer's repeat, added into `into` (interleaved, `frames` frames).
void AddLayer(const SoundRecipe& recipe, const SoundLayer& layer, uint32_t seed, double start,
              std::vector<double>& into, size_t frames)
{
    const int channels = recipe.channels;
    const double rate = double(recipe.rate);
    const double soundEnd = double(frames) / rate;
    // For a looping sound `frames` includes the tail that is blended away, so a layer without a
    // length plays through it: at=2 in a 12 second loop with a blend of 0.25 lasts 10.25 seconds.
    // Such a layer gets no default release, as a fade there would leave a dip at the seam.
    const bool toEnd = layer.length < 0.0;
    const double length = toEnd ? soundEnd - start : layer.length;
    const double release = layer.release >= 0.0 ? layer.release : toEnd ? 0.0 : kDefaultRelease;
    const size_t first = size_t(std::llround(start * rate));
    // A layer that starts after the end has a negative length, which becomes no frames at all.
    const size_t count = size_t(std::llround(std::max(length, 0.0) * rate));
    // Panning only lowers the far side: 0 leaves both at 1, and -0.6 gives left 1 and right 0.4. A
    // mono sound ignores it.
    const double panLeft = channels == 2 ? std::min(1.0, 1.0 - layer.pan) : 1.0;
    const double panRight = std::min(1.0, 1.0 + layer.pan);
    std::vector<Noise> noise;
    std::vector<Biquad> lowpass;
    std::vector<Biquad> highpass;
    for (int channel = 0; channel < channels; ++channel)
    {
        // Each channel's noise of its own: a stereo layer sounds wide, not from the middle.
        noise.emplace_back(seed * 31u + uint32_t(channel));
        // Without a given cutoff the filters still run, but at the edges of the range: 21600 Hz
        // and 1 Hz at a rate of 48000.
        lowpass.push_back(Biquad::Make(true, layer.lowpass > 0.0 ? layer.lowpass : rate * 0.45, recipe.rate));
        highpass.push_back(Biquad::Make(false, layer.highpass > 0.0 ? layer.highpass : 1.0, recipe.rate));
    }
    double phase = 0.0;
    const double to = layer.to > 0.0 ? layer.to : layer.frequency;
    for (size_t i = 0; i < count && first + i < frames; ++i)
    {
        const double t = double(i) / rate;
        // The envelope is the gain times a factor for each stage in use, so attack and release may
        // overlap. With length 0.08 and release 0.03, the release factor at 0.065 seconds is 0.015
        // / 0.03 = 0.5.
        double envelope = layer.gain;
        if (layer.attack > 0.0)
            envelope *= std::min(1.0, t / layer.attack);
        if (layer.decay > 0.0 && t > layer.attack)
            envelope *= std::exp(-(t - layer.attack) / layer.decay);
        if (release > 0.0)
            envelope *= std::clamp((length - t) / release, 0.0, 1.0);
        // Timed from the start of the sound, not of the layer, so repeats follow one common swell.
        // With swell 0.4 at 0.25 Hz the factor falls from 1 to 0.6 at two seconds and is back at 1
        // after four.
        if (layer.swell > 0.0)
            envelope *= 1.0 - layer.swell * (0.5 - 0.5 * std::cos(2.0 * kPi * layer.swellRate * (start + t)));
        double tone = 0.0;
        if (layer.kind == SoundLayer::Tone)
        {
            tone = std::sin(phase);
            // Adding up the phase frame by frame keeps the wave unbroken while the frequency
            // glides: from 3200 to 4200 Hz it passes 3700 halfway through the layer.
            phase += 2.0 * kPi * (layer.frequency + (to - layer.frequency) * t / std::max(length, 1e-9)) / rate;
        }
        for (int channel = 0; channel < channels; ++channel)
        {
            double value = tone;
            if (layer.kind == SoundLayer::Noise)
                value = highpass[size_t(channel)].Run(lowpass[size_t(channel)].Run(noise[size_t(channel)].Next()));
            const double pan = channels == 2 ? (channel == 0 ? panLeft : panRight) : 1.0;
            into[(first + i) * size_t(channels) + size_t(channel)] += value * envelope * pan;
        }
    }
}

} // namespace

bool ParseSoundRecipe(const std::string& text, SoundRecipe& out, std::string& error)
{
    out = SoundRecipe();
    SoundRecipe recipe;
    std::istringstream lines(text);
    std::string line;
    size_t number = 0;
    bool header = false;
    while (std::getline(lines, line))
    {
        ++number;
        // Without this, an empty line with a Windows line ending would be taken for an entry.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        if (!header)
        {
            std::istringstream fields(line);
            std::string word;
            std::string version;
            std::string extra;
            if (!(fields >> word >> version) || word != "sound" || version != "1" || (fields >> extra))
            {
                error = "line " + std::to_string(number) + ": the first entry must be \"sound 1\"";
                return false;
            }
            header = true;
            continue;
        }
        if (!ReadLine(line, recipe))
        {
            error = "line " + std::to_string(number) + ": refused: " + line;
            return false;
        }
    }
    if (!header)
    {
        error = "the recipe has no \"sound 1\" line";
        return false;
    }
    if (recipe.layers.empty())
    {
        error = "the recipe has no layer";
        return false;
    }
    // Checked only after the last line, since the rate may follow the layers. At 48000 a frequency
    // of 24000 is refused; filters and glides not given are 0 or -1 and pass.
    for (const SoundLayer& layer : recipe.layers)
        if (layer.lowpass * 2.0 >= recipe.rate || layer.highpass * 2.0 >= recipe.rate ||
            std::max(layer.frequency, layer.to) * 2.0 >= recipe.rate)
        {
            error = "a frequency is at or above half the rate of " + std::to_string(recipe.rate) + " Hz";
            return false;
        }
    // The default blend counts too: a loop of 0.4 seconds that gives no blend is refused, as 0.5 >
    // 0.4.
    if (recipe.loop && recipe.blend * 2.0 > recipe.length)
    {
        error = "the blend of a looping sound is longer than half the sound";
        return false;
    }
    out = recipe;
    return true;
}

bool SynthesiseSound(const SoundRecipe& recipe, std::vector<float>& out, std::string& error)
{
    out.clear();
    const size_t frames = size_t(std::llround(recipe.length * recipe.rate));
    // The blend is rendered as extra frames past the end: 12 seconds at 48000 with a blend of 0.25
    // mix 576000 + 12000 frames.
    const size_t blend = recipe.loop ? size_t(std::llround(recipe.blend * recipe.rate)) : 0;
    const size_t channels = size_t(recipe.channels);
    std::vector<double> mix((frames + blend) * channels, 0.0);
    for (size_t index = 0; index < recipe.layers.size(); ++index)
    {
        const SoundLayer& layer = recipe.layers[index];
        for (int repeat = 0; repeat < layer.repeat; ++repeat)
            AddLayer(recipe, layer, recipe.seed + uint32_t(index) * 7919u + uint32_t(repeat),
                     layer.at + layer.every * repeat, mix, frames + blend);
    }
    // What runs past a looping sound's end fades in over its start while the start fades up, at an even power.
    for (size_t frame = 0; frame < blend; ++frame)
    {
        // At frame 0 the weight is 0, so the head is wholly the first tail frame, the one that
        // follows the last frame kept; that closes the seam. Halfway, both parts are scaled by
        // 0.707.
        const double weight = double(frame) / double(blend);
        for (size_t channel = 0; channel < channels; ++channel)
        {
            double& head = mix[frame * channels + channel];
            head = head * std::sqrt(weight) + mix[(frames + frame) * channels + channel] * std::sqrt(1.0 - weight);
        }
    }
    // The peak is taken after the blend and over the kept frames only, so a tail that is loud on
    // its own does not count. A peak of exactly 1 passes.
    double peak = 0.0;
    out.resize(frames * channels);
    for (size_t i = 0; i < out.size(); ++i)
    {
        peak = std::max(peak, std::fabs(mix[i]));
        out[i] = float(mix[i]);
    }
    if (peak > 1.0)
    {
        std::ostringstream reason;
        reason << "the sound clips (its peak is " << peak << "): lower its layers' gains";
        error = reason.str();
        out.clear();
        return false;
    }
    return true;
}

} // namespace zarnassets
