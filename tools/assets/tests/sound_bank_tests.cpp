// Sound banks from their descriptions: the sample bank is one the sound layer loads, its strings bank names
// every path in it, and a description the layer would refuse is stopped at build time with its line. The
// sounds its events name are made from recipes: what the layer reads back is the sound each recipe says, and a
// recipe that is refused is reported with its line.

#include "assets/image.h"
#include "assets/sound_bank.h"
#include "assets/sound_recipe.h"

#include "platform/fmod/bank_description.h"
#include "platform/fmod/mixer.h"
#include "platform/fmod/sound_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{

using namespace zarnassets;

bool Has(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(SoundBankTest, TheSampleBankLoadsAndItsStringsBankNamesEveryPath)
{
    std::string text;
    std::string error;
    ASSERT_TRUE(ReadWholeFile(std::string(ZARN_SOURCE_DIR) + "/assets/sound/Master.bank", text, error)) << error;
    ASSERT_TRUE(CheckSoundBank(text, error)) << error;
    fmodlayer::BankDescription bank;
    ASSERT_EQ(fmodlayer::ParseBankDescription(text, bank), FMOD_OK);
    // What the scene plays: a looping ambience and a short 3D footstep.
    const auto event = [&](const std::string& path)
    {
        return std::find_if(bank.events.begin(), bank.events.end(),
                            [&](const fmodlayer::EventDescriptionData& e) { return e.path == path; });
    };
    ASSERT_NE(event("event:/ambience/meadow"), bank.events.end());
    EXPECT_EQ(event("event:/ambience/meadow")->lengthSeconds, 0.0f) << "loops until stopped";
    ASSERT_NE(event("event:/sfx/footstep"), bank.events.end());
    EXPECT_TRUE(event("event:/sfx/footstep")->is3D);
    EXPECT_GT(event("event:/sfx/footstep")->lengthSeconds, 0.0f);

    fmodlayer::BankDescription strings;
    ASSERT_EQ(fmodlayer::ParseBankDescription(WriteStringsBank(text), strings), FMOD_OK);
    for (const std::vector<std::string>* paths : {&bank.buses, &bank.vcas, &bank.snapshots})
        for (const std::string& path : *paths)
            EXPECT_TRUE(Has(strings.strings, path)) << path;
    for (const fmodlayer::EventDescriptionData& e : bank.events)
        EXPECT_TRUE(Has(strings.strings, e.path)) << e.path;
    EXPECT_TRUE(strings.events.empty());
}

TEST(SoundBankTest, ADescriptionTheLayerRefusesIsReportedWithItsLine)
{
    struct Case
    {
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"# no header\nbus bus:/A\n", "line 2: the first entry must be \"bank 1\""},
        {"bank 1\nbus bus:/A\n\nevent event:/x length=-1\n", "line 4: refused: event event:/x length=-1"},
        {"bank 1\n# fine so far\nvca master\n", "line 3: refused: vca master"},
        {"", "the description has no \"bank 1\" line"},
    };
    for (const Case& c : cases)
    {
        std::string error;
        EXPECT_FALSE(CheckSoundBank(c.text, error)) << c.text;
        EXPECT_EQ(error, c.reason) << c.text;
    }
}

// The root mean square of one channel over [from, from + count) frames.
double Rms(const fmodlayer::SampleData& sound, int channel, size_t from, size_t count)
{
    double sum = 0.0;
    for (size_t frame = from; frame < from + count; ++frame)
    {
        const double value = sound.samples[frame * size_t(sound.channels) + size_t(channel)];
        sum += value * value;
    }
    return std::sqrt(sum / double(count));
}

// The sample sound a recipe makes, as the sound layer decodes it.
fmodlayer::SampleData SampleSound(const char* name)
{
    std::string recipe;
    std::string ogg;
    std::string error;
    fmodlayer::SampleData sound;
    EXPECT_TRUE(ReadWholeFile(std::string(ZARN_SOURCE_DIR) + "/assets/sound/" + name, recipe, error)) << error;
    EXPECT_TRUE(MakeSoundFile(recipe, ogg, error)) << name << ": " << error;
    EXPECT_TRUE(fmodlayer::DecodeSound(ogg.data(), ogg.size(), sound, error)) << name << ": " << error;
    return sound;
}

TEST(SoundRecipeTest, TheSampleSoundsAreWhatTheirRecipesSay)
{
    // The ambience: 12 s of stereo that is never silent, loops without a jump and keeps one level round its seam.
    const fmodlayer::SampleData meadow = SampleSound("meadow.sound");
    ASSERT_EQ(meadow.channels, 2);
    EXPECT_EQ(meadow.rate, 48000);
    ASSERT_EQ(meadow.frames, 12u * 48000u) << "decoded to the sample";
    const size_t second = 48000;
    for (int channel = 0; channel < 2; ++channel)
    {
        // Its own steps from one sample to the next, on average, against the step from its end to its start.
        double steps = 0.0;
        for (size_t frame = 1; frame < meadow.frames; ++frame)
            steps += std::fabs(meadow.samples[frame * 2 + size_t(channel)] -
                               meadow.samples[(frame - 1) * 2 + size_t(channel)]);
        const double meanStep = steps / double(meadow.frames - 1);
        const double seam =
            std::fabs(meadow.samples[size_t(channel)] - meadow.samples[(meadow.frames - 1) * 2 + size_t(channel)]);
        EXPECT_LT(seam, 4.0 * meanStep) << "the loop's seam is a step like any other: " << seam << " against "
                                        << meanStep;
        const double start = Rms(meadow, channel, 0, second / 2);
        const double end = Rms(meadow, channel, meadow.frames - second / 2, second / 2);
        EXPECT_GT(start, 0.01) << "never silent";
        EXPECT_NEAR(20.0 * std::log10(start / end), 0.0, 3.0) << "no step in level across the seam";
    }
    EXPECT_GT(Rms(meadow, 0, 0, meadow.frames), 0.02);
    EXPECT_LT(Rms(meadow, 0, 0, meadow.frames), 0.2) << "an ambience stays under what happens";

    // The footstep: a quarter of a second, mono, loud at its start and silent by its end.
    const fmodlayer::SampleData step = SampleSound("footstep.sound");
    ASSERT_EQ(step.channels, 1);
    ASSERT_EQ(step.frames, 12000u);
    const double hit = Rms(step, 0, 0, 2400);
    EXPECT_GT(hit, 0.1) << "a step is heard";
    EXPECT_LT(Rms(step, 0, step.frames - 2400, 2400), hit / 100.0) << "and gone by its end";
    float peak = 0.0f;
    for (const float sample : step.samples)
        peak = std::max(peak, std::fabs(sample));
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(peak, 0.5f);

    // The sample bank names exactly the sounds its recipes make.
    std::string bank;
    std::string error;
    ASSERT_TRUE(ReadWholeFile(std::string(ZARN_SOURCE_DIR) + "/assets/sound/Master.bank", bank, error)) << error;
    EXPECT_TRUE(CheckBankSounds(bank, {"footstep.ogg", "meadow.ogg"}, error)) << error;
    EXPECT_FALSE(CheckBankSounds(bank, {"meadow.ogg"}, error));
    EXPECT_EQ(error, "event:/sfx/footstep names the sound footstep.ogg, which no recipe makes");
}

TEST(SoundRecipeTest, ARecipeTheWriterRefusesIsReportedWithItsReason)
{
    const struct
    {
        std::string text;
        const char* reason;
    } cases[] = {
        {"noise gain=0.1\n", "line 1: the first entry must be \"sound 1\""},
        {"# nothing\n", "the recipe has no \"sound 1\" line"},
        {"sound 1\nrate 48000\n", "the recipe has no layer"},
        {"sound 1\nrate 4000\nnoise\n", "line 2: refused: rate 4000"},
        {"sound 1\nchannels 3\nnoise\n", "line 2: refused: channels 3"},
        {"sound 1\nlength 0\nnoise\n", "line 2: refused: length 0"},
        {"sound 1\nloop yes\nnoise\n", "line 2: refused: loop yes"},
        {"sound 1\n\nnoise gain=11\n", "line 3: refused: noise gain=11"},
        {"sound 1\nnoise gain=0.1 colour=pink\n", "line 2: refused: noise gain=0.1 colour=pink"},
        {"sound 1\ntone freq=440 repeat=1.5\n", "line 2: refused: tone freq=440 repeat=1.5"},
        {"sound 1\nchord\n", "line 2: refused: chord"},
        {"sound 1\nrate 8000\ntone freq=5000\n", "a frequency is at or above half the rate of 8000 Hz"},
        {"sound 1\nlength 1\nloop 1\nblend 0.6\nnoise gain=0.1\n",
         "the blend of a looping sound is longer than half the sound"},
    };
    for (const auto& c : cases)
    {
        std::string ogg;
        std::string error;
        EXPECT_FALSE(MakeSoundFile(c.text, ogg, error)) << c.text;
        EXPECT_EQ(error, c.reason) << c.text;
    }
    // Layers that add up above full scale clip: refused, with the peak they reach.
    std::string ogg;
    std::string error;
    EXPECT_FALSE(MakeSoundFile("sound 1\nlength 0.1\ntone freq=440 gain=0.8\ntone freq=440 gain=0.8\n", ogg, error));
    EXPECT_EQ(error.rfind("the sound clips (its peak is 1.6", 0), 0u) << error;
}

} // namespace
