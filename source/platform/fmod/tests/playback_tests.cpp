// What the sound layer plays, as SDL's "disk" audio driver writes it: silence before any event, an event's tone
// at its volume and pitch, 3D roll-off and pan from the listener, buses, VCAs and snapshots as levels, paused
// and stopped instances falling silent, streamed sounds and the timeline, user streams at their own rate, and
// sound files that are refused.

#include "assets/vorbis_writer.h"
#include "platform/fmod/event_sound.h"
#include "platform/fmod/fmod_core.h"
#include "platform/fmod/fmod_sound.h"
#include "platform/fmod/fmod_studio.h"
#include "platform/fmod/mixer.h"
#include "support/sound_recording.h"
#include "support/test_support.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace
{

using FMOD::Studio::EventInstance;
using zarntest::SoundRecording;

constexpr double kTau = 6.283185307179586;
constexpr int kRate = 48000;
// The test tone: 1 kHz at half of full scale.
constexpr double kToneRms = 0.5 / 1.4142135623730951;

// A sound file of `seconds` of `wave` (time in seconds -> sample), mono.
std::string SoundFile(int rate, double seconds, const std::function<double(double)>& wave)
{
    std::vector<float> samples(size_t(seconds * rate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(wave(double(i) / rate));
    std::string ogg;
    std::string error;
    EXPECT_TRUE(zarnassets::EncodeVorbis(samples, 1, rate, 0.5f, ogg, error)) << error;
    return ogg;
}

double Tone(double hz, double t)
{
    return 0.5 * std::sin(kTau * hz * t);
}

// 500 Hz for the first half, 1500 Hz for the second.
double Steps(double seconds, double t)
{
    return Tone(t < seconds / 2 ? 500.0 : 1500.0, t);
}

const char* kPlaybackBank = "bank 1\n"
                    "bus bus:/SFX\n"
                    "bus bus:/SFX/Tones\n"
                    "vca vca:/Tones bus=bus:/SFX\n"
                    "snapshot snapshot:/Quiet bus=bus:/SFX volume=0.25\n"
                    "snapshot snapshot:/Hold bus=bus:/SFX/Tones pause=1\n"
                    "event event:/tone sound=tone.ogg loop=1 bus=bus:/SFX/Tones\n"
                    "event event:/tone3d sound=tone.ogg loop=1 3d=1 min=1 max=21 bus=bus:/SFX\n"
                    "event event:/steps sound=steps.ogg\n"
                    "event event:/long sound=long.ogg\n"
                    "event event:/longloop sound=long.ogg loop=1\n";

class PlaybackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIODELAY"})
        {
            const char* value = std::getenv(name);
            mSaved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
        // The disk driver writes a buffer a millisecond: the tests hear 20 times faster than real time.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (mDir.Str() + "/heard.raw").c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);
        setenv("ZARN_FMOD_UPDATE_STEP_MS", "10", 1);
        mDir.Write("tone.ogg", SoundFile(kRate, 1.0, [](double t) { return Tone(1000.0, t); }));
        mDir.Write("steps.ogg", SoundFile(kRate, 2.0, [](double t) { return Steps(2.0, t); }));
        // Longer than what is decoded whole: played from its file.
        mDir.Write("long.ogg", SoundFile(8000, 8.0, [](double t) { return Steps(8.0, t); }));
        mDir.Write("master.bank", kPlaybackBank);
    }

    void TearDown() override
    {
        if (mSystem != nullptr)
            mSystem->release();
        for (const auto& [name, value] : mSaved)
            if (value.has_value())
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        unsetenv("ZARN_FMOD_UPDATE_STEP_MS");
    }

    void Start()
    {
        ASSERT_EQ(FMOD::Studio::System::create(&mSystem), FMOD_OK);
        ASSERT_EQ(mSystem->initialize(64, FMOD_STUDIO_INIT_NORMAL, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
        ASSERT_EQ(mSystem->getCoreSystem(&mCore), FMOD_OK);
        ASSERT_EQ(mCore->GetOutputRate(), kRate);
        FMOD::Studio::Bank* bank = nullptr;
        ASSERT_EQ(mSystem->loadBankFile((mDir.Str() + "/master.bank").c_str(), 0, &bank), FMOD_OK);
    }

    EventInstance* Play(const char* path)
    {
        FMOD::Studio::EventDescription* description = nullptr;
        EventInstance* instance = nullptr;
        EXPECT_EQ(mSystem->getEvent(path, &description), FMOD_OK) << path;
        if (description == nullptr)
            return nullptr;
        EXPECT_EQ(description->createInstance(&instance), FMOD_OK);
        EXPECT_EQ(instance->start(), FMOD_OK);
        EXPECT_EQ(mSystem->update(), FMOD_OK);
        return instance;
    }

    // Waits while the device plays that many more milliseconds.
    void Listen(int ms)
    {
        const uint64_t until = mCore->GetMixedFrames() + uint64_t(ms) * kRate / 1000;
        ASSERT_TRUE(zarntest::WaitUntil([&] { return mCore->GetMixedFrames() >= until; }, std::chrono::seconds(20)))
            << "the device stopped playing";
    }

    // The channel's position with the count of frames the device had mixed when it was read: both read between
    // the same two renders of the device (a busy machine may stop this thread between the reads for longer
    // than a render).
    void PositionWhenMixed(FMOD::Channel* channel, unsigned int& position, uint64_t& mixed)
    {
        FMOD_RESULT result = FMOD_OK;
        ASSERT_TRUE(zarntest::WaitUntil(
            [&] {
                mixed = mCore->GetMixedFrames();
                result = channel->getPosition(&position, FMOD_TIMEUNIT_PCM);
                return result != FMOD_OK || mCore->GetMixedFrames() == mixed;
            },
            std::chrono::seconds(20)))
            << "the device renders all the time";
        ASSERT_EQ(result, FMOD_OK);
    }

    // Ends the system (and with it the recording) and reads what the device played.
    SoundRecording Heard()
    {
        mSystem->release();
        mSystem = nullptr;
        return zarntest::ReadSoundRecording(mDir.Path() / "heard.raw");
    }

    zarntest::TempDir mDir;
    std::vector<std::pair<std::string, std::optional<std::string>>> mSaved;
    FMOD::Studio::System* mSystem = nullptr;
    FMOD::System* mCore = nullptr;
};

// Ten milliseconds after the sound began, a tenth of a second of it.
constexpr size_t kSettle = kRate / 100;
constexpr size_t kWindow = kRate / 10;

// Level within a fifth of a decibel.
void ExpectLevel(double measured, double expected, const std::string& what)
{
    if (expected == 0.0)
    {
        EXPECT_LT(measured, 1e-6) << what;
        return;
    }
    EXPECT_NEAR(20.0 * std::log10(measured / expected), 0.0, 0.2) << what << ": " << measured << " for " << expected;
}

TEST_F(PlaybackTest, SilenceBeforeAnyEventThenTheEventsToneAtItsVolumeAndPitch)
{
    const struct
    {
        float volume;
        float pitch;
        double hz;
        double rms;
    } cases[] = {
        {1.0f, 1.0f, 1000.0, kToneRms},
        {0.5f, 1.0f, 1000.0, kToneRms / 2},
        {1.0f, 2.0f, 2000.0, kToneRms},
        {1.0f, 0.75f, 750.0, kToneRms},
    };
    for (const auto& c : cases)
    {
        const std::string name = "volume " + std::to_string(c.volume) + ", pitch " + std::to_string(c.pitch);
        Start();
        Listen(100);
        EventInstance* tone = Play("event:/tone");
        ASSERT_NE(tone, nullptr);
        tone->setVolume(c.volume);
        tone->setPitch(c.pitch);
        mSystem->update();
        Listen(200);
        const SoundRecording heard = Heard();
        const size_t onset = zarntest::FirstSoundFrame(heard);
        ASSERT_LT(onset, heard.Frames()) << name << ": nothing was heard";
        EXPECT_GE(onset, size_t(kRate / 10)) << name << ": the tenth of a second before the event is silent";
        EXPECT_EQ(zarntest::PeakLevel(heard, 0, onset), 0.0f) << name;
        for (int channel = 0; channel < 2; ++channel)
        {
            // The volume and pitch reach the voice with the next update, a buffer after its start at most.
            const size_t from = onset + 2048 + kSettle;
            EXPECT_NEAR(zarntest::ToneFrequency(heard, channel, from, kWindow), c.hz, c.hz * 0.005) << name;
            ExpectLevel(zarntest::RmsLevel(heard, channel, from, kWindow), c.rms, name);
        }
    }
}

TEST_F(PlaybackTest, RollOffAndPanFollowTheListener)
{
    // The listener at the origin looks along +z with +y up; sources 30 degrees off to either side. Its
    // directions need not be of length 1, however long they are.
    const struct
    {
        const char* name;
        float side;
        float distance;
        float directionLength;
    } cases[] = {
        {"right, near", 1.0f, 6.0f, 1.0f},
        {"right, far", 1.0f, 11.0f, 1.0f},
        {"left, near", -1.0f, 6.0f, 1.0f},
        {"left, far", -1.0f, 11.0f, 1.0f},
        {"right, near, the listener's directions 1e20 long", 1.0f, 6.0f, 1e20f},
    };
    std::vector<std::pair<double, double>> levels;
    for (const auto& c : cases)
    {
        Start();
        FMOD_3D_ATTRIBUTES listener{{0, 0, 0}, {0, 0, 0}, {0, 0, c.directionLength}, {0, c.directionLength, 0}};
        ASSERT_EQ(mSystem->setListenerAttributes(0, &listener), FMOD_OK);
        FMOD::Studio::EventDescription* description = nullptr;
        EventInstance* tone = nullptr;
        ASSERT_EQ(mSystem->getEvent("event:/tone3d", &description), FMOD_OK);
        ASSERT_EQ(description->createInstance(&tone), FMOD_OK);
        FMOD_3D_ATTRIBUTES at{
            {c.side * c.distance * 0.5f, 0, c.distance * 0.8660254f}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}};
        ASSERT_EQ(tone->set3DAttributes(&at), FMOD_OK);
        tone->start();
        mSystem->update();
        Listen(150);
        const SoundRecording heard = Heard();
        const size_t from = zarntest::FirstSoundFrame(heard) + kSettle;
        levels.emplace_back(zarntest::RmsLevel(heard, 0, from, kWindow), zarntest::RmsLevel(heard, 1, from, kWindow));
        // Linear roll-off from 1 to 21 units; a constant-power pan at half the way to the side.
        const double rolled = kToneRms * (21.0 - c.distance) / 20.0;
        const double toward = rolled * std::sin(0.375 * 3.14159265358979);
        const double away = rolled * std::cos(0.375 * 3.14159265358979);
        ExpectLevel(c.side > 0 ? levels.back().second : levels.back().first, toward,
                    std::string(c.name) + ", near ear");
        ExpectLevel(c.side > 0 ? levels.back().first : levels.back().second, away, std::string(c.name) + ", far ear");
    }
    // The same as ratios: nearer by 5 units is 1.5 times as loud on both sides, and the ear turned away hears
    // the same fraction of the other on either side.
    for (int side = 0; side < 2; ++side)
        for (int channel = 0; channel < 2; ++channel)
        {
            const double near = channel == 0 ? levels[size_t(side * 2)].first : levels[size_t(side * 2)].second;
            const double far = channel == 0 ? levels[size_t(side * 2 + 1)].first : levels[size_t(side * 2 + 1)].second;
            EXPECT_NEAR(near / far, 1.5, 0.03) << "side " << side << ", channel " << channel;
        }
    EXPECT_NEAR(levels[0].first / levels[0].second, std::tan(0.125 * 3.14159265358979), 0.01);
    EXPECT_NEAR(levels[2].second / levels[2].first, std::tan(0.125 * 3.14159265358979), 0.01);
}

TEST_F(PlaybackTest, BusesVcasAndSnapshotsSetTheLevelHeard)
{
    const auto bus = [this](const char* path)
    {
        FMOD::Studio::Bus* found = nullptr;
        EXPECT_EQ(mSystem->getBus(path, &found), FMOD_OK) << path;
        return found;
    };
    const auto vca = [this](const char* path)
    {
        FMOD::Studio::VCA* found = nullptr;
        EXPECT_EQ(mSystem->getVCA(path, &found), FMOD_OK) << path;
        return found;
    };
    const auto snapshot = [this](const char* path) { Play(path); };
    const struct
    {
        const char* name;
        std::function<void()> set;
        double gain;
    } cases[] = {
        {"as it is", [] {}, 1.0},
        {"the bus muted", [&] { bus("bus:/SFX/Tones")->setMute(true); }, 0.0},
        {"the bus above muted", [&] { bus("bus:/SFX")->setMute(true); }, 0.0},
        {"the VCA at 0.5 (-6 dB)", [&] { vca("vca:/Tones")->setVolume(0.5f); }, 0.5},
        {"the bus at 0.5 under the VCA at 0.5",
         [&]
         {
             bus("bus:/SFX/Tones")->setVolume(0.5f);
             vca("vca:/Tones")->setVolume(0.5f);
         },
         0.25},
        {"a snapshot that turns the bus above down", [&] { snapshot("snapshot:/Quiet"); }, 0.25},
        // A snapshot sets what it sets, once, however many of its instances play.
        {"that snapshot started twice",
         [&]
         {
             snapshot("snapshot:/Quiet");
             snapshot("snapshot:/Quiet");
         },
         0.25},
        {"a snapshot that pauses the bus", [&] { snapshot("snapshot:/Hold"); }, 0.0},
        {"the bus paused", [&] { bus("bus:/SFX/Tones")->setPaused(true); }, 0.0},
    };
    for (const auto& c : cases)
    {
        Start();
        c.set();
        ASSERT_NE(Play("event:/tone"), nullptr);
        Listen(150);
        const SoundRecording heard = Heard();
        const size_t onset = zarntest::FirstSoundFrame(heard);
        if (c.gain == 0.0)
        {
            EXPECT_EQ(onset, heard.Frames()) << c.name << ": silent from the start";
            EXPECT_GT(heard.Frames(), size_t(kRate / 10)) << c.name;
            continue;
        }
        for (int channel = 0; channel < 2; ++channel)
            ExpectLevel(zarntest::RmsLevel(heard, channel, onset + kSettle, kWindow), kToneRms * c.gain, c.name);
    }
}

TEST_F(PlaybackTest, PausedAndStoppedInstancesFallSilent)
{
    const struct
    {
        const char* name;
        std::function<void(EventInstance*)> act;
        bool heardAtTheEnd;
    } cases[] = {
        {"paused", [](EventInstance* tone) { tone->setPaused(true); }, false},
        {"stopped at once", [](EventInstance* tone) { tone->stop(FMOD_STUDIO_STOP_IMMEDIATE); }, false},
        {"stopped with a fade", [](EventInstance* tone) { tone->stop(FMOD_STUDIO_STOP_ALLOWFADEOUT); }, false},
        {"released while playing", [](EventInstance* tone) { tone->release(); }, true},
        {"paused and resumed",
         [](EventInstance* tone)
         {
             tone->setPaused(true);
             tone->setPaused(false);
         },
         true},
    };
    for (const auto& c : cases)
    {
        Start();
        EventInstance* tone = Play("event:/tone");
        Listen(100);
        c.act(tone);
        mSystem->update();
        mSystem->update();
        Listen(100);
        const SoundRecording heard = Heard();
        const size_t onset = zarntest::FirstSoundFrame(heard);
        ASSERT_LT(onset, heard.Frames()) << c.name;
        ExpectLevel(zarntest::RmsLevel(heard, 0, onset + kSettle, kRate / 20), kToneRms,
                    std::string(c.name) + ", before");
        const size_t tail = heard.Frames() - kRate / 20;
        if (c.heardAtTheEnd)
            ExpectLevel(zarntest::RmsLevel(heard, 0, tail, kRate / 20), kToneRms, std::string(c.name) + ", after");
        else
            EXPECT_EQ(zarntest::PeakLevel(heard, tail, kRate / 20), 0.0f) << c.name << ": the last 50 ms are silent";
    }
}

TEST_F(PlaybackTest, SoundsDecodedWholeOrStreamedPlayFromTheTimelinePosition)
{
    const struct
    {
        const char* event;
        int timelineMs;
        double hz;
    } cases[] = {
        {"event:/steps", 0, 500.0},
        {"event:/steps", 1200, 1500.0},
        {"event:/long", 0, 500.0},
        {"event:/long", 5000, 1500.0},
        // 7.95 s into 8 s, a looping stream is back at its start by the end of the tenth of a second heard.
        {"event:/longloop", 7950, 500.0},
    };
    // Long sounds are decoded on the stream thread, which a loaded machine can leave behind a device that plays
    // twenty times faster than real time: this device plays twice as fast.
    setenv("SDL_DISKAUDIODELAY", "10", 1);
    for (const auto& c : cases)
    {
        const std::string name = std::string(c.event) + " from " + std::to_string(c.timelineMs) + " ms";
        Start();
        FMOD::Studio::EventDescription* description = nullptr;
        ASSERT_EQ(mSystem->getEvent(c.event, &description), FMOD_OK);
        ASSERT_NE(description->GetSound(), nullptr);
        EXPECT_EQ(description->GetSound()->whole == nullptr, std::string(c.event).find("long") != std::string::npos)
            << name << ": short sounds are decoded whole, long ones streamed";
        EventInstance* instance = Play(c.event);
        if (c.timelineMs != 0)
        {
            ASSERT_EQ(instance->setTimelinePosition(c.timelineMs), FMOD_OK);
            mSystem->update();
        }
        // A stream plays once the stream thread decoded its start; the device here runs far ahead of real time.
        ASSERT_TRUE(zarntest::WaitUntil([&] { return mSystem->IsSoundBuffered(instance); })) << name;
        Listen(150);
        const SoundRecording heard = Heard();
        EXPECT_NEAR(zarntest::ToneFrequency(heard, 0, heard.Frames() - kRate / 20, kRate / 20), c.hz, c.hz * 0.01)
            << name;
    }
}

// An audio device that is lost while it plays (the disk driver loses it when its file cannot be written, as a
// headset's is when it is unplugged) is given up for the default device, which then plays what the device did.
TEST_F(PlaybackTest, ALostAudioDeviceIsReplacedByTheDefaultOne)
{
    setenv("SDL_DISKAUDIOFILE", "/dev/full", 1);
    Start();
    // The next device writes where the tests listen.
    setenv("SDL_DISKAUDIOFILE", (mDir.Str() + "/heard.raw").c_str(), 1);
    ASSERT_NE(Play("event:/tone"), nullptr);
    ASSERT_TRUE(zarntest::WaitUntil(
        [&]
        {
            mSystem->update();
            return std::filesystem::exists(mDir.Path() / "heard.raw");
        },
        std::chrono::seconds(10)))
        << "no other device was opened";
    Listen(100);
    const SoundRecording heard = Heard();
    const size_t onset = zarntest::FirstSoundFrame(heard);
    ASSERT_LT(onset, heard.Frames()) << "nothing was heard on the new device";
    ExpectLevel(zarntest::RmsLevel(heard, 0, onset + kSettle, kWindow), kToneRms, "the tone on the new device");
}

// A bank that is unloaded lets go of the sounds it decoded, also of one that was playing, so that loading and
// unloading it again and again (a prefab's bank at every new world) does not keep a copy of them each time.
TEST_F(PlaybackTest, AnUnloadedBankLetsGoOfTheSoundsItDecoded)
{
    Start();
    FMOD::Studio::Bank* bank = nullptr;
    int banks = 0;
    ASSERT_EQ(mSystem->getBankList(&bank, 1, &banks), FMOD_OK);
    ASSERT_EQ(banks, 1);
    FMOD::Studio::EventDescription* description = nullptr;
    ASSERT_EQ(mSystem->getEvent("event:/tone", &description), FMOD_OK);
    ASSERT_NE(description->GetSound(), nullptr);
    const std::weak_ptr<const fmodlayer::SampleData> decoded = description->GetSound()->whole;
    ASSERT_FALSE(decoded.expired());
    ASSERT_NE(Play("event:/tone"), nullptr);
    Listen(50);
    ASSERT_EQ(bank->unload(), FMOD_OK);
    // The device takes the voice's stop with its next buffer; the update after that lets go of what it played.
    mSystem->update();
    Listen(50);
    mSystem->update();
    EXPECT_TRUE(decoded.expired()) << "the unloaded bank still holds the decoded sound";

    ASSERT_EQ(mSystem->loadBankFile((mDir.Str() + "/master.bank").c_str(), 0, &bank), FMOD_OK);
    ASSERT_EQ(mSystem->getEvent("event:/tone", &description), FMOD_OK);
    EXPECT_NE(description->GetSound(), nullptr) << "loaded again, it has its sounds again";
}

// Sounds nobody can hear (far beyond their maximum distance, or at volume 0) hold no voice: as many of them as
// the system has voices (64 here) leave a sound started next to the listener heard, and one of them that comes
// into hearing is heard again where its timeline is.
TEST_F(PlaybackTest, SoundsNobodyHearsLeaveTheVoicesToThoseHeard)
{
    constexpr int kVoices = 64;
    const FMOD_3D_ATTRIBUTES farAway{{0, 0, 1000}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    const struct
    {
        const char* name;
        const char* event;
        std::function<void(EventInstance*)> silence;
        std::function<void(EventInstance*)> bringBack;
    } cases[] = {
        {"far away", "event:/tone3d", [&](EventInstance* tone) { tone->set3DAttributes(&farAway); },
         [](EventInstance* tone)
         {
             const FMOD_3D_ATTRIBUTES near{{0, 0, 1}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}};
             tone->set3DAttributes(&near);
         }},
        {"at volume 0", "event:/tone", [](EventInstance* tone) { tone->setVolume(0.0f); },
         [](EventInstance* tone) { tone->setVolume(1.0f); }},
    };
    for (const auto& c : cases)
    {
        Start();
        std::vector<EventInstance*> unheard;
        for (int i = 0; i < kVoices; ++i)
        {
            FMOD::Studio::EventDescription* description = nullptr;
            EventInstance* tone = nullptr;
            ASSERT_EQ(mSystem->getEvent(c.event, &description), FMOD_OK);
            ASSERT_EQ(description->createInstance(&tone), FMOD_OK);
            c.silence(tone);
            ASSERT_EQ(tone->start(), FMOD_OK);
            unheard.push_back(tone);
        }
        mSystem->update();
        mSystem->update();
        Listen(50);
        EventInstance* heard = Play("event:/tone");
        ASSERT_NE(heard, nullptr);
        Listen(100);
        heard->stop(FMOD_STUDIO_STOP_IMMEDIATE);
        mSystem->update();
        Listen(60);
        c.bringBack(unheard.back());
        mSystem->update();
        Listen(100);
        const SoundRecording recording = Heard();
        // The first sound heard is the one started next to the listener: about a tenth of a second of it, then
        // the silence before the other is brought into hearing.
        const size_t onset = zarntest::FirstSoundFrame(recording);
        ASSERT_LT(onset, recording.Frames()) << c.name << ": nothing was heard";
        size_t end = onset;
        while (end < recording.Frames() && zarntest::PeakLevel(recording, end, kRate / 50) > 0.0f)
            end += kRate / 100;
        ASSERT_LT(end, recording.Frames()) << c.name << ": the sound next to the listener was not heard";
        EXPECT_GE(end - onset, size_t(kRate / 20)) << c.name;
        ExpectLevel(zarntest::RmsLevel(recording, 0, onset + kSettle, kRate / 50), kToneRms,
                    std::string(c.name) + ", the sound started next to the listener");
        const size_t back = zarntest::FirstSoundFrame(recording, end);
        ASSERT_LT(back, recording.Frames()) << c.name << ": the sound brought into hearing was not heard";
        EXPECT_NEAR(zarntest::ToneFrequency(recording, 0, back + kSettle, kRate / 20), 1000.0, 10.0) << c.name;
        EXPECT_GT(zarntest::RmsLevel(recording, 0, back + kSettle, kRate / 20), kToneRms / 4) << c.name;
    }
}

// A sound played slower lasts longer and one played faster ends sooner: the event's timeline runs at its pitch,
// so a slowed one-shot is heard to its end and a hastened one is over when its sound is.
TEST_F(PlaybackTest, AOneShotEventLastsAsLongAsItsPitchPlaysItsSound)
{
    const struct
    {
        float pitch;
        double firstHz;
        double secondHz;
    } cases[] = {
        {0.5f, 250.0, 750.0},
        {2.0f, 1000.0, 3000.0},
    };
    for (const auto& c : cases)
    {
        const std::string name = "pitch " + std::to_string(c.pitch);
        // The steps sound lasts two seconds at its own pitch.
        const int heardMs = int(2000.0 / c.pitch);
        Start();
        FMOD::Studio::EventDescription* description = nullptr;
        EventInstance* steps = nullptr;
        ASSERT_EQ(mSystem->getEvent("event:/steps", &description), FMOD_OK);
        ASSERT_EQ(description->createInstance(&steps), FMOD_OK);
        ASSERT_EQ(steps->setPitch(c.pitch), FMOD_OK);
        ASSERT_EQ(steps->start(), FMOD_OK);
        FMOD_STUDIO_PLAYBACK_STATE late = FMOD_STUDIO_PLAYBACK_STOPPED;
        FMOD_STUDIO_PLAYBACK_STATE after = FMOD_STUDIO_PLAYBACK_PLAYING;
        // Each update moves the timeline on by what the device played since the one before, as a game's
        // frames do in real time, by 20 ms at most: a thread held up lets the timeline fall behind the sound
        // (which only stops it later), never jump past the moments its state is read at.
        uint64_t last = mCore->GetMixedFrames();
        for (double ms = 0.0; ms < heardMs + 300.0;)
        {
            const uint64_t mixed = mCore->GetMixedFrames();
            const double step = std::min(double(mixed - last) * 1000.0 / kRate, 20.0);
            last = mixed;
            setenv("ZARN_FMOD_UPDATE_STEP_MS", std::to_string(step).c_str(), 1);
            ASSERT_EQ(mSystem->update(), FMOD_OK);
            const double before = ms;
            ms += step;
            if (before < heardMs * 0.9 && ms >= heardMs * 0.9)
                steps->getPlaybackState(&late);
            if (before < heardMs + 200.0 && ms >= heardMs + 200.0)
                steps->getPlaybackState(&after);
            Listen(10);
        }
        EXPECT_EQ(late, FMOD_STUDIO_PLAYBACK_PLAYING) << name << ": still playing near the end of its sound";
        EXPECT_EQ(after, FMOD_STUDIO_PLAYBACK_STOPPED) << name << ": stopped once its sound is over";
        const SoundRecording heard = Heard();
        const size_t onset = zarntest::FirstSoundFrame(heard);
        ASSERT_LT(onset, heard.Frames()) << name << ": nothing was heard";
        const size_t frames = size_t(heardMs) * kRate / 1000;
        EXPECT_NEAR(zarntest::ToneFrequency(heard, 0, onset + frames / 4, kWindow), c.firstHz, c.firstHz * 0.01)
            << name << ": the first half";
        EXPECT_NEAR(zarntest::ToneFrequency(heard, 0, onset + frames * 3 / 4, kWindow), c.secondHz, c.secondHz * 0.01)
            << name << ": the second half";
    }
}

// The movie's sound: a user stream at its own rate, resampled to the device's.
struct StreamTone
{
    int rate;
    int channels;
    double hz;
    uint64_t frame = 0;
};

FMOD_RESULT ReadStreamTone(FMOD_SOUND* handle, void* data, unsigned int length)
{
    void* userData = nullptr;
    reinterpret_cast<FMOD::Sound*>(handle)->getUserData(&userData);
    StreamTone& tone = *static_cast<StreamTone*>(userData);
    float* samples = static_cast<float*>(data);
    const size_t frames = length / sizeof(float) / size_t(tone.channels);
    for (size_t i = 0; i < frames; ++i, ++tone.frame)
        for (int channel = 0; channel < tone.channels; ++channel)
            samples[i * size_t(tone.channels) + size_t(channel)] =
                channel == 0 ? float(Tone(tone.hz, double(tone.frame) / tone.rate)) : 0.0f;
    return FMOD_OK;
}

TEST_F(PlaybackTest, TheMoviesStreamPlaysAtItsOwnRate)
{
    // Real time: a caller's stream is read a fraction of a second ahead, as it would be for a listener.
    setenv("SDL_DISKAUDIODELAY", "10", 1);
    StreamTone cases[] = {{22050, 1, 441.0}, {44100, 2, 1000.0}, {48000, 2, 1000.0}};
    for (StreamTone& tone : cases)
    {
        const std::string name = std::to_string(tone.rate) + " Hz";
        Start();
        FMOD_CREATESOUNDEXINFO info{};
        info.cbsize = sizeof(info);
        info.length = 0xFFFFFFFFu;
        info.numchannels = tone.channels;
        info.defaultfrequency = tone.rate;
        info.format = FMOD_SOUND_FORMAT_PCMFLOAT;
        info.decodebuffersize = unsigned(tone.rate / 16);
        info.pcmreadcallback = &ReadStreamTone;
        info.userdata = &tone;
        FMOD::Sound* sound = nullptr;
        ASSERT_EQ(mCore->createSound(nullptr, FMOD_OPENUSER | FMOD_CREATESTREAM | FMOD_2D, &info, &sound), FMOD_OK);
        FMOD::Channel* channel = nullptr;
        ASSERT_EQ(mCore->playSound(sound, nullptr, false, &channel), FMOD_OK);
        Listen(50);
        unsigned int first = 0;
        uint64_t firstMixed = 0;
        ASSERT_NO_FATAL_FAILURE(PositionWhenMixed(channel, first, firstMixed)) << name;
        Listen(250);
        unsigned int last = 0;
        uint64_t lastMixed = 0;
        ASSERT_NO_FATAL_FAILURE(PositionWhenMixed(channel, last, lastMixed)) << name;
        // The position moves at the stream's rate against what the device played, within a device buffer.
        const double played = double(lastMixed - firstMixed) * tone.rate / kRate;
        EXPECT_NEAR(double(last - first), played, 2048.0 * tone.rate / kRate) << name;
        channel->stop();
        sound->release();
        const SoundRecording heard = Heard();
        const size_t from = zarntest::FirstSoundFrame(heard) + kSettle;
        EXPECT_NEAR(zarntest::ToneFrequency(heard, 0, from, kWindow * 2), tone.hz, tone.hz * 0.005) << name;
        ExpectLevel(zarntest::RmsLevel(heard, 0, from, kWindow * 2), kToneRms, name);
        if (tone.channels == 2)
            EXPECT_LT(zarntest::RmsLevel(heard, 1, from, kWindow), 1e-6) << name << ": the right channel stays its own";
        else
            ExpectLevel(zarntest::RmsLevel(heard, 1, from, kWindow * 2), kToneRms,
                        name + ", a mono stream on both sides");
    }
}

struct OggPage
{
    size_t at;
    size_t body;
    int64_t granule;
};

// The Ogg pages of a file: where each starts, where its body starts, and the granule position it ends at.
std::vector<OggPage> OggPages(const std::string& bytes)
{
    std::vector<OggPage> pages;
    for (size_t at = 0; at + 27 <= bytes.size();)
    {
        const auto* page = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        size_t length = 27 + page[26];
        for (size_t s = 0; s < page[26]; ++s)
            length += page[27 + s];
        int64_t granule = 0;
        std::memcpy(&granule, page + 6, sizeof(granule));
        pages.push_back(OggPage{at, at + 27 + page[26], granule});
        at += length;
    }
    return pages;
}

// The first page's header with a byte of its identification packet changed, and its checksum made good again.
std::string PatchIdentification(std::string bytes, size_t packetOffset, unsigned char value)
{
    auto* page = reinterpret_cast<unsigned char*>(bytes.data());
    const size_t header = 27 + page[26];
    size_t body = 0;
    for (size_t s = 0; s < page[26]; ++s)
        body += page[27 + s];
    page[header + packetOffset] = value;
    ogg_page og{page, long(header), page + header, long(body)};
    ogg_page_checksum_set(&og);
    return bytes;
}

// An Ogg file whose one stream holds something other than Vorbis.
std::string OggOfText()
{
    ogg_stream_state stream;
    ogg_stream_init(&stream, 7);
    std::string text = "not a sound at all";
    ogg_packet packet{reinterpret_cast<unsigned char*>(text.data()), long(text.size()), 1, 1, 0, 0};
    ogg_stream_packetin(&stream, &packet);
    std::string out;
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0)
    {
        out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
    }
    ogg_stream_clear(&stream);
    return out;
}

TEST_F(PlaybackTest, BadOrCutShortSoundFilesAreRefusedWithTheirReasonAndTheirEventsPlayNothing)
{
    // Rough enough to fill a page every few hundredths of a second.
    uint32_t noise = 1;
    const std::string good = SoundFile(
        kRate, 2.0, [&noise](double) { return double(noise = noise * 1664525u + 1013904223u) / 8.6e9 - 0.25; });
    const std::vector<OggPage> pages = OggPages(good);
    ASSERT_GE(pages.size(), 6u);
    const OggPage& middle = pages[pages.size() / 2];
    std::string damaged = good;
    damaged[middle.body + 100] ^= 0x5A;
    const std::string gap = good.substr(0, middle.at) + good.substr(pages[pages.size() / 2 + 1].at);
    const struct
    {
        const char* name;
        std::optional<std::string> bytes;
        const char* reason;
    } cases[] = {
        {"missing", std::nullopt, "there is no such file"},
        {"empty", std::string(), "it is not an Ogg file"},
        {"a picture", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, 'x'), "it is not an Ogg file"},
        {"cut inside a page", good.substr(0, good.size() * 2 / 3),
         "it does not end with a whole page: the file is cut short"},
        {"cut after a page", good.substr(0, pages.back().at),
         "its last page does not end the stream: the file is cut short"},
        {"damaged in the middle", damaged, "a page of it is damaged"},
        {"a page left out", gap, "a page of it is missing"},
        {"two streams one after the other", good + good, "it chains several streams"},
        {"no Vorbis in it", OggOfText(), "it holds no Vorbis sound"},
        {"three channels", PatchIdentification(good, 11, 3), "it has 3 channels, and one or two are played"},
        {"4 kHz", PatchIdentification(PatchIdentification(good, 12, 0xA0), 13, 0x0F),
         "its rate of 4000 Hz is outside 8000 to 192000 Hz"},
    };
    for (const auto& c : cases)
    {
        const std::string path = mDir.Str() + "/bad.ogg";
        std::filesystem::remove(path);
        if (c.bytes.has_value())
            mDir.Write("bad.ogg", *c.bytes);
        mDir.Write("bad.bank", "bank 1\nevent event:/bad sound=bad.ogg loop=1\n");
        zarntest::ClearCapturedLog();
        Start();
        FMOD::Studio::Bank* bank = nullptr;
        ASSERT_EQ(mSystem->loadBankFile((mDir.Str() + "/bad.bank").c_str(), 0, &bank), FMOD_OK) << c.name;
        const std::string line = "[FMOD] The sound '" + path + "' of event:/bad is refused: " + c.reason + "\n";
        EXPECT_EQ(zarntest::CapturedLogText(), line) << c.name;
        FMOD::Studio::EventDescription* description = nullptr;
        ASSERT_EQ(mSystem->getEvent("event:/bad", &description), FMOD_OK);
        EXPECT_EQ(description->GetSound(), nullptr) << c.name;
        EventInstance* bad = Play("event:/bad");
        FMOD_STUDIO_PLAYBACK_STATE state = FMOD_STUDIO_PLAYBACK_STOPPED;
        EXPECT_EQ(bad->getPlaybackState(&state), FMOD_OK);
        EXPECT_EQ(state, FMOD_STUDIO_PLAYBACK_PLAYING) << c.name << ": the event plays, silent";
        Listen(50);
        const SoundRecording heard = Heard();
        EXPECT_EQ(zarntest::FirstSoundFrame(heard), heard.Frames()) << c.name;
    }
}

// A streamed file is read while it plays: one that changed after its bank loaded stops its instance's sound,
// which is logged; the instance plays on, silent.
TEST_F(PlaybackTest, AStreamedSoundWhoseFileChangedIsLoggedAndFallsSilent)
{
    const std::string path = mDir.Str() + "/long.ogg";
    const std::string bytes = mDir.Read("long.ogg");
    const struct
    {
        const char* name;
        std::function<void()> change;
        const char* reason;
    } cases[] = {
        {"removed", [&] { std::filesystem::remove(path); }, "there is no such file"},
        {"replaced by a shorter sound", [&] { mDir.Write("long.ogg", mDir.Read("steps.ogg")); },
         "it changed since its bank was loaded"},
        {"cut short", [&] { mDir.Write("long.ogg", bytes.substr(0, bytes.size() / 2)); },
         "it does not end with a whole page: the file is cut short"},
        {"overwritten with text", [&] { mDir.Write("long.ogg", "gone"); }, "it is not an Ogg file"},
    };
    for (const auto& c : cases)
    {
        mDir.Write("long.ogg", bytes);
        Start();
        c.change();
        zarntest::ClearCapturedLog();
        EventInstance* instance = Play("event:/long");
        ASSERT_TRUE(zarntest::WaitUntil(
            [&]
            {
                mSystem->update();
                return !zarntest::CapturedLogText().empty();
            },
            std::chrono::seconds(10)))
            << c.name;
        EXPECT_EQ(zarntest::CapturedLogText(),
                  "[FMOD] The sound '" + path + "' of event:/long stopped: " + c.reason + "\n")
            << c.name;
        FMOD_STUDIO_PLAYBACK_STATE state = FMOD_STUDIO_PLAYBACK_STOPPED;
        EXPECT_EQ(instance->getPlaybackState(&state), FMOD_OK);
        EXPECT_EQ(state, FMOD_STUDIO_PLAYBACK_PLAYING) << c.name;
        mSystem->update();
        EXPECT_EQ(zarntest::CapturedLog().size(), 1u) << c.name << ": logged once";
        Listen(50);
        const SoundRecording heard = Heard();
        EXPECT_EQ(zarntest::FirstSoundFrame(heard), heard.Frames()) << c.name;
    }
}

} // namespace
