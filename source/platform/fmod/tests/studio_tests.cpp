// The sound layer's Studio system: event instances whose state moves on update(), stale handles, buses with
// their channel groups, DSPs, volume, mute and pause, paused instances, event lengths, VCAs, global parameters,
// audibility, drivers, and the environment knobs.

#include "assets/vorbis_writer.h"
#include "platform/fmod/fmod_core.h"
#include "platform/fmod/fmod_studio.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using FMOD::Studio::EventDescription;
using FMOD::Studio::EventInstance;

// The numbers here carry the expected values in the tests below: 0.25 s ends the hit after 250 ms,
// min=2 and max=12 give its fall-off, and default=2 and max=10 bound Weather. The hit plays on a
// bus two levels under the root, so stopping or pausing bus:/SFX must reach it through its child.
// The loop has no length and no sound, so nothing but a stop ends it.
const char* kBank = "bank 1\n"
                    "event event:/sfx/hit length=0.25 3d=1 min=2 max=12 bus=bus:/SFX/Hits param=force\n"
                    "event event:/music/loop bus=bus:/Music\n"
                    "snapshot snapshot:/Paused\n"
                    "bus bus:/\n"
                    "bus bus:/SFX\n"
                    "bus bus:/SFX/Hits\n"
                    "bus bus:/Music\n"
                    "vca vca:/Master\n"
                    "parameter Weather min=0 max=10 default=2\n";

class StudioTest : public ::testing::Test
{
protected:
    // A failed ASSERT here ends the setup and skips the test body, but TearDown still runs.
    void SetUp() override
    {
        // Makes one update() count as 100 ms whatever the real clock says, so timelines come out
        // as exact multiples of 100.
        setenv("ZARN_FMOD_UPDATE_STEP_MS", "100", 1);
        mDir.Write("master.bank", kBank);
        ASSERT_EQ(FMOD::Studio::System::create(&mSystem), FMOD_OK);
        ASSERT_EQ(mSystem->initialize(256, FMOD_STUDIO_INIT_NORMAL, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
        ASSERT_EQ(mSystem->loadBankFile((mDir.Str() + "/master.bank").c_str(), 0, &mBank), FMOD_OK);
    }
    void TearDown() override
    {
        // Null when create() itself failed in SetUp.
        if (mSystem != nullptr)
            mSystem->release();
        // The environment belongs to the whole process, so a knob left set would leak into the
        // next test. Clearing them here also covers a test that an ASSERT ended early.
        for (const char* name : {"ZARN_FMOD_UPDATE_STEP_MS", "ZARN_FMOD_FAIL", "ZARN_FMOD_DRIVERS", "ZARN_FMOD_JOURNAL"})
            unsetenv(name);
    }

    // Looks the event up and makes an instance of it, still stopped. A failure is recorded and
    // null comes back; EXPECT is used because ASSERT needs a function that returns void.
    EventInstance* Create(const char* path)
    {
        EventDescription* description = nullptr;
        EventInstance* instance = nullptr;
        EXPECT_EQ(mSystem->getEvent(path, &description), FMOD_OK) << path;
        if (description != nullptr)
        {
            EXPECT_EQ(description->createInstance(&instance), FMOD_OK);
        }
        return instance;
    }
    // Folds the call's result and the state into one int, so a whole history can be compared as a
    // vector. States are zero or more and error codes are positive, so a negated error can't be
    // taken for a state.
    static int State(EventInstance* instance)
    {
        FMOD_STUDIO_PLAYBACK_STATE state = FMOD_STUDIO_PLAYBACK_STOPPED;
        const FMOD_RESULT result = instance->getPlaybackState(&state);
        return result == FMOD_OK ? int(state) : -int(result);
    }

    // Outlives the system, which TearDown releases before the fixture's members are destroyed.
    zarntest::TempDir mDir;
    FMOD::Studio::System* mSystem = nullptr;
    FMOD::Studio::Bank* mBank = nullptr;
};

TEST_F(StudioTest, AnInstanceMovesThroughItsStatesOnUpdateAndIsGoneOnceReleasedAndStopped)
{
    constexpr int stopped = FMOD_STUDIO_PLAYBACK_STOPPED;
    constexpr int starting = FMOD_STUDIO_PLAYBACK_STARTING;
    constexpr int playing = FMOD_STUDIO_PLAYBACK_PLAYING;
    constexpr int stopping = FMOD_STUDIO_PLAYBACK_STOPPING;
    // Coded as State() codes a failed call.
    constexpr int invalid = -int(FMOD_ERR_INVALID_HANDLE);

    // The 250 ms event: starting, then playing for three steps of 100 ms, then stopped by itself.
    EventInstance* hit = Create("event:/sfx/hit");
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(State(hit), stopped);
    ASSERT_EQ(hit->start(), FMOD_OK);
    // Releasing a started instance marks it rather than ending it: it plays on to its end and goes
    // then.
    ASSERT_EQ(hit->release(), FMOD_OK);
    std::vector<int> states{State(hit)};
    // The first update turns starting into playing at 0 ms, the next two reach 100 and 200. The
    // fourth would reach 300, past the 250 ms length, so the instance stops and, being released,
    // is destroyed; the fifth finds it still gone.
    for (int i = 0; i < 5; ++i)
    {
        mSystem->update();
        states.push_back(State(hit));
    }
    EXPECT_EQ(states, (std::vector<int>{starting, playing, playing, playing, invalid, invalid}))
        << "released and stopped in the same update: destroyed by it";
    // The pointer is a handle: calls through it after the destruction must answer with an error,
    // not reach for the old instance.
    EXPECT_FALSE(hit->isValid());
    float volume = 0.0f;
    EXPECT_EQ(hit->setVolume(1.0f), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(hit->getVolume(&volume), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(hit->release(), FMOD_ERR_INVALID_HANDLE);

    // The slot is reused under a new handle; the old one stays stale.
    EventInstance* next = Create("event:/sfx/hit");
    EXPECT_NE(next, hit);
    EXPECT_TRUE(next->isValid());
    EXPECT_FALSE(hit->isValid());

    // An event without length plays until stopped: a fade-out takes one update, an immediate stop none.
    EventInstance* loop = Create("event:/music/loop");
    loop->start();
    // The first update starts the loop at 0 and the other 19 add 100 ms each, hence 1900 below.
    for (int i = 0; i < 20; ++i)
        mSystem->update();
    EXPECT_EQ(State(loop), playing);
    int position = 0;
    ASSERT_EQ(loop->getTimelinePosition(&position), FMOD_OK);
    EXPECT_EQ(position, 1900);
    loop->stop(FMOD_STUDIO_STOP_ALLOWFADEOUT);
    EXPECT_EQ(State(loop), stopping);
    mSystem->update();
    EXPECT_EQ(State(loop), stopped) << "not released: it stays until released";
    // Start and stop with no update between them: the instance goes from starting straight to
    // stopped.
    loop->start();
    loop->stop(FMOD_STUDIO_STOP_IMMEDIATE);
    EXPECT_EQ(State(loop), stopped);
    // The loop, stopped but not released, and the second hit, which was never started. The first
    // hit no longer counts.
    EXPECT_EQ(mSystem->GetLiveInstanceCount(), 2);
    loop->release();
    next->release();
    mSystem->update();
    EXPECT_EQ(mSystem->GetLiveInstanceCount(), 0) << "released instances that never started go as well";
}

// A loop's timeline runs on for as long as it plays, at its pitch: weeks of it give the largest position an int
// holds, and a pitch far beyond what is played runs it as the largest that is (100).
TEST_F(StudioTest, ALoopsTimelineStaysWithinAnIntForWeeksAndAtAnyPitch)
{
    // In the first case the first update starts the loop and 35999 steps of 60000 ms follow:
    // 2159940000 ms, above the 2147483647 an int holds, so the position stays at that limit. In
    // the second, one step of 100 ms runs at pitch 100 and gives 10000.
    const struct
    {
        const char* name;
        const char* stepMs;
        float pitch;
        int updates;
        int position;
    } cases[] = {
        {"25 days at pitch 1", "60000", 1.0f, 36000, std::numeric_limits<int>::max()},
        {"a tenth of a second at pitch 1e30", "100", 1e30f, 2, 10000},
    };
    for (const auto& c : cases)
    {
        // Changes the step of a system that is already running, so the value SetUp gave must not
        // have been kept for good.
        setenv("ZARN_FMOD_UPDATE_STEP_MS", c.stepMs, 1);
        EventInstance* loop = Create("event:/music/loop");
        ASSERT_EQ(loop->setPitch(c.pitch), FMOD_OK);
        loop->start();
        for (int i = 0; i < c.updates; ++i)
            mSystem->update();
        int position = -1;
        ASSERT_EQ(loop->getTimelinePosition(&position), FMOD_OK) << c.name;
        EXPECT_EQ(position, c.position) << c.name;
        EXPECT_EQ(State(loop), FMOD_STUDIO_PLAYBACK_PLAYING) << c.name;
        // Ends this case's loop, so that the next case's first update destroys it.
        loop->stop(FMOD_STUDIO_STOP_IMMEDIATE);
        loop->release();
    }
}

TEST_F(StudioTest, UnloadingABankDestroysItsInstancesAndInvalidatesItsObjects)
{
    // All handles are fetched before the unload, since a lookup by path fails afterwards. The
    // snapshot comes through getEvent() like an event.
    EventInstance* loop = Create("event:/music/loop");
    loop->start();
    FMOD::Studio::Bus* bus = nullptr;
    ASSERT_EQ(mSystem->getBus("bus:/Music", &bus), FMOD_OK);
    FMOD::Studio::VCA* vca = nullptr;
    ASSERT_EQ(mSystem->getVCA("vca:/Master", &vca), FMOD_OK);
    EventDescription* description = nullptr;
    ASSERT_EQ(mSystem->getEvent("snapshot:/Paused", &description), FMOD_OK);

    ASSERT_EQ(mBank->unload(), FMOD_OK);
    EXPECT_FALSE(loop->isValid());
    EXPECT_EQ(bus->lockChannelGroup(), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(vca->setVolume(0.5f), FMOD_ERR_INVALID_HANDLE);
    EventInstance* instance = nullptr;
    EXPECT_EQ(description->createInstance(&instance), FMOD_ERR_INVALID_HANDLE);
    // Two different errors: a handle from before the unload is invalid, while a new lookup by path
    // or name finds nothing. A missing parameter gives the same code as a missing event.
    EXPECT_EQ(mSystem->getEvent("event:/music/loop", &description), FMOD_ERR_EVENT_NOTFOUND);
    float weather = 0.0f;
    EXPECT_EQ(mSystem->getParameterByName("Weather", &weather), FMOD_ERR_EVENT_NOTFOUND);
}

// A global parameter that two banks describe stays while either is loaded, with the value it was given; it
// goes with the last of them.
TEST_F(StudioTest, AGlobalParameterTwoBanksDescribeStaysUntilBothAreUnloaded)
{
    // Spelled in lower case on purpose: names match whatever their case, so this is the same
    // parameter as the first bank's Weather. Wind is described here alone.
    mDir.Write("weather.bank",
               "bank 1\nparameter weather min=0 max=10 default=2\nparameter Wind min=0 max=1 default=0\n");
    FMOD::Studio::Bank* second = nullptr;
    ASSERT_EQ(mSystem->loadBankFile((mDir.Str() + "/weather.bank").c_str(), 0, &second), FMOD_OK);
    // Differs from the default of 2, so a reset when the first bank goes would show.
    ASSERT_EQ(mSystem->setParameterByName("Weather", 7.0f), FMOD_OK);

    ASSERT_EQ(mBank->unload(), FMOD_OK);
    float weather = 0.0f;
    ASSERT_EQ(mSystem->getParameterByName("Weather", &weather), FMOD_OK) << "the second bank still describes it";
    EXPECT_FLOAT_EQ(weather, 7.0f);
    EXPECT_EQ(mSystem->setParameterByName("Weather", 3.0f), FMOD_OK);
    // Room for four although two are expected, Weather and Wind, so a parameter listed twice would
    // raise the count and not be cut off.
    FMOD_STUDIO_PARAMETER_DESCRIPTION listed[4] = {};
    int count = 0;
    ASSERT_EQ(mSystem->getParameterDescriptionList(listed, 4, &count), FMOD_OK);
    EXPECT_EQ(count, 2) << "each parameter listed once";

    ASSERT_EQ(second->unload(), FMOD_OK);
    EXPECT_EQ(mSystem->getParameterByName("Weather", &weather), FMOD_ERR_EVENT_NOTFOUND);
}

TEST_F(StudioTest, BusesStopTheirOwnEventsAndThoseBelowAndGetChannelGroupsWhenFlushed)
{
    // Says which of the two events a stop on the bus must reach: the hit plays on bus:/SFX/Hits,
    // the loop on bus:/Music.
    struct Case
    {
        const char* bus;
        bool stopsHit;
        bool stopsLoop;
    };
    const Case cases[] = {
        {"bus:/SFX/Hits", true, false},
        {"bus:/SFX", true, false},
        {"bus:/Music", false, true},
        {"bus:/", true, true},
    };
    for (const Case& c : cases)
    {
        EventInstance* hit = Create("event:/sfx/hit");
        EventInstance* loop = Create("event:/music/loop");
        // No update follows before the check, so an instance the bus leaves alone is still
        // starting, which is enough to tell it from a stopped one.
        hit->start();
        loop->start();
        FMOD::Studio::Bus* bus = nullptr;
        ASSERT_EQ(mSystem->getBus(c.bus, &bus), FMOD_OK);
        ASSERT_EQ(bus->stopAllEvents(FMOD_STUDIO_STOP_IMMEDIATE), FMOD_OK);
        EXPECT_EQ(State(hit) == FMOD_STUDIO_PLAYBACK_STOPPED, c.stopsHit) << c.bus;
        EXPECT_EQ(State(loop) == FMOD_STUDIO_PLAYBACK_STOPPED, c.stopsLoop) << c.bus;
        // Both must be released and stopped before the update, which then destroys them; a
        // leftover would carry over into the next case.
        hit->release();
        loop->release();
        hit->stop(FMOD_STUDIO_STOP_IMMEDIATE);
        loop->stop(FMOD_STUDIO_STOP_IMMEDIATE);
        mSystem->update();
    }

    FMOD::Studio::Bus* sfx = nullptr;
    ASSERT_EQ(mSystem->getBus("bus:/SFX", &sfx), FMOD_OK);
    FMOD::ChannelGroup* group = nullptr;
    EXPECT_EQ(sfx->getChannelGroup(&group), FMOD_ERR_STUDIO_NOT_LOADED);
    // Locking asks for the channel group but does not make it at once: flushCommands() has to
    // carry the command out first.
    sfx->lockChannelGroup();
    EXPECT_EQ(sfx->getChannelGroup(&group), FMOD_ERR_STUDIO_NOT_LOADED) << "only once the commands are flushed";
    mSystem->flushCommands();
    ASSERT_EQ(sfx->getChannelGroup(&group), FMOD_OK);

    // A DSP sits on one group at a time and is released only once detached.
    FMOD::System* core = nullptr;
    mSystem->getCoreSystem(&core);
    FMOD::DSP* dsp = nullptr;
    ASSERT_EQ(core->createDSPByType(FMOD_DSP_TYPE_LOWPASS, &dsp), FMOD_OK);
    ASSERT_EQ(group->addDSP(0, dsp), FMOD_OK);
    // Refused even though it is the same group.
    EXPECT_EQ(group->addDSP(0, dsp), FMOD_ERR_DSP_INUSE);
    EXPECT_EQ(dsp->release(), FMOD_ERR_DSP_INUSE);
    EXPECT_EQ(group->removeDSP(dsp), FMOD_OK);
    EXPECT_EQ(dsp->release(), FMOD_OK);
    EXPECT_EQ(dsp->setParameterFloat(0, 500.0f), FMOD_ERR_INVALID_HANDLE);
}

TEST_F(StudioTest, AudibilityFollowsVolumeAndTheListenersDistance)
{
    EventInstance* hit = Create("event:/sfx/hit");
    hit->start();
    // Takes the instance from starting to playing before its channel group is fetched.
    mSystem->update();
    FMOD::ChannelGroup* group = nullptr;
    ASSERT_EQ(hit->getChannelGroup(&group), FMOD_OK);
    struct Case
    {
        float x;
        float volume;
        float audibility;
    };
    // Heard fully within 2, not at all from 12 on, linearly between.
    const Case cases[] = {{1.0f, 1.0f, 1.0f}, {7.0f, 1.0f, 0.5f}, {7.0f, 0.5f, 0.25f}, {12.0f, 1.0f, 0.0f},
                          {0.0f, 0.0f, 0.0f}};
    // No listener has been placed, so the distance is x from the origin. At 7 the fall-off gives
    // (12 - 7) / (12 - 2) = 0.5, and a volume of 0.5 halves that to 0.25. In the last case the
    // volume alone silences an event that is in full reach.
    for (const Case& c : cases)
    {
        // Position, velocity, forward and up; forward and up are unit vectors at right angles.
        const FMOD_3D_ATTRIBUTES at{{c.x, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}};
        ASSERT_EQ(hit->set3DAttributes(&at), FMOD_OK);
        hit->setVolume(c.volume);
        // Rewinds before the update adds its 100 ms. Without this the 250 ms event would end
        // before all five cases had run.
        hit->setTimelinePosition(0);
        mSystem->update();
        float audibility = -1.0f;
        ASSERT_EQ(group->getAudibility(&audibility), FMOD_OK);
        EXPECT_FLOAT_EQ(audibility, c.audibility) << c.x << " " << c.volume;
    }
    // A NaN compares false with every number, so a plain range check can let it through; it has to
    // be refused by its own test.
    const float nan = static_cast<float>(std::nan(""));
    const FMOD_3D_ATTRIBUTES bad{{nan, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    EXPECT_EQ(hit->set3DAttributes(&bad), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(mSystem->setListenerAttributes(0, &bad), FMOD_ERR_INVALID_PARAM);

    // The hit's bank line lists force but not speed.
    EXPECT_EQ(hit->setParameterByName("force", 3.0f), FMOD_OK);
    EXPECT_EQ(hit->setParameterByName("speed", 3.0f), FMOD_ERR_EVENT_NOTFOUND);
    float weather = 0.0f;
    // Found in lower case too, and still at the default since nothing has set it.
    ASSERT_EQ(mSystem->getParameterByName("weather", &weather), FMOD_OK);
    EXPECT_FLOAT_EQ(weather, 2.0f);
    // A value out of range is accepted and clamped rather than refused: 50 becomes 10.
    ASSERT_EQ(mSystem->setParameterByName("Weather", 50.0f), FMOD_OK);
    mSystem->getParameterByName("Weather", &weather);
    EXPECT_FLOAT_EQ(weather, 10.0f) << "kept inside its range";
}

TEST_F(StudioTest, APausedInstanceOrBusHoldsItsTimelineAndBusesKeepTheirVolumeMuteAndPause)
{
    EventInstance* hit = Create("event:/sfx/hit");
    hit->start();
    mSystem->update();
    // Starts from -1, which no timeline gives, so a call that wrote nothing would show.
    const auto timeline = [hit]
    {
        int position = -1;
        EXPECT_EQ(hit->getTimelinePosition(&position), FMOD_OK);
        return position;
    };
    // The first update started the event at 0, so this second one gives the first 100 ms.
    mSystem->update();
    EXPECT_EQ(timeline(), 100);
    ASSERT_EQ(hit->setPaused(true), FMOD_OK);
    // Unpaused, these two steps would reach 300 and end the event, so a position of 100 shows that
    // neither counted.
    mSystem->update();
    mSystem->update();
    bool paused = false;
    EXPECT_EQ(hit->getPaused(&paused), FMOD_OK);
    EXPECT_TRUE(paused);
    EXPECT_EQ(timeline(), 100) << "a paused instance's timeline stands still";
    hit->setPaused(false);
    mSystem->update();
    EXPECT_EQ(timeline(), 200);

    FMOD::Studio::Bus* sfx = nullptr;
    ASSERT_EQ(mSystem->getBus("bus:/SFX", &sfx), FMOD_OK);
    ASSERT_EQ(sfx->setPaused(true), FMOD_OK);
    mSystem->update();
    EXPECT_EQ(timeline(), 200) << "and so does one on a bus below a paused bus";
    EXPECT_EQ(sfx->getPaused(&paused), FMOD_OK);
    EXPECT_TRUE(paused);
    // The next step takes the timeline from 200 to 300, past the length.
    sfx->setPaused(false);
    mSystem->update();
    // Preset to playing, so that a failed call can't pass for a stop.
    FMOD_STUDIO_PLAYBACK_STATE state = FMOD_STUDIO_PLAYBACK_PLAYING;
    hit->getPlaybackState(&state);
    EXPECT_EQ(state, FMOD_STUDIO_PLAYBACK_STOPPED) << "its 250 ms are over";

    const float nan = static_cast<float>(std::nan(""));
    EXPECT_EQ(sfx->setVolume(-1.0f), FMOD_ERR_INVALID_PARAM);
    EXPECT_EQ(sfx->setVolume(nan), FMOD_ERR_INVALID_PARAM);
    ASSERT_EQ(sfx->setVolume(0.5f), FMOD_OK);
    ASSERT_EQ(sfx->setMute(true), FMOD_OK);
    float volume = 0.0f;
    // Preset to 1, so the 0 expected below must have been written. Muting leaves the bus's own
    // volume at 0.5 and silences just the final one.
    float finalVolume = 1.0f;
    bool mute = false;
    EXPECT_EQ(sfx->getVolume(&volume, &finalVolume), FMOD_OK);
    EXPECT_EQ(sfx->getMute(&mute), FMOD_OK);
    EXPECT_FLOAT_EQ(volume, 0.5f);
    EXPECT_FLOAT_EQ(finalVolume, 0.0f) << "a muted bus is heard at nothing";
    EXPECT_TRUE(mute);
    EXPECT_EQ(sfx->getMute(nullptr), FMOD_ERR_INVALID_PARAM);
    // The hit has stopped but was not released, so it is still a live handle here and it is the
    // unload that makes it invalid.
    ASSERT_EQ(mBank->unload(), FMOD_OK);
    EXPECT_EQ(sfx->setVolume(1.0f), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(sfx->setMute(false), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(sfx->setPaused(false), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(hit->setPaused(true), FMOD_ERR_INVALID_HANDLE);
}

// An event without a length that plays a sound once lasts as long as its sound; one that loops it, until stopped.
TEST_F(StudioTest, AnEventWithoutALengthTakesItsOneShotSoundsLength)
{
    // 24000 mono samples at 48000 a second last half a second, the 500 ms expected below. Silence
    // will do, as the length is all that counts.
    std::vector<float> samples(24000, 0.0f);
    std::string ogg;
    std::string error;
    ASSERT_TRUE(zarnassets::EncodeVorbis(samples, 1, 48000, 0.3f, ogg, error)) << error;
    // Stands beside the bank, whose lines name it without a directory.
    mDir.Write("half.ogg", ogg);
    mDir.Write("sounds.bank", "bank 1\nevent event:/once sound=half.ogg\nevent event:/again sound=half.ogg loop=1\n"
                              "event event:/set length=2 sound=half.ogg\n");
    FMOD::Studio::Bank* bank = nullptr;
    ASSERT_EQ(mSystem->loadBankFile((mDir.Str() + "/sounds.bank").c_str(), 0, &bank), FMOD_OK);
    // A length in the bank wins over the sound's own: 2 s, not 500 ms. The looping event reports
    // 0, for no end.
    const struct
    {
        const char* path;
        int length;
        int stoppedAfter; // updates of 100 ms; 0: plays on
    } cases[] = {{"event:/once", 500, 5}, {"event:/again", 0, 0}, {"event:/set", 2000, 20}};
    for (const auto& c : cases)
    {
        EventDescription* description = nullptr;
        ASSERT_EQ(mSystem->getEvent(c.path, &description), FMOD_OK);
        int length = -1;
        EXPECT_EQ(description->getLength(&length), FMOD_OK);
        EXPECT_EQ(length, c.length) << c.path;
        EventInstance* instance = Create(c.path);
        instance->start();
        // Moves the instance from starting to playing at 0 ms and is left out of the count. The
        // fifth counted update then reaches 500 ms, and reaching the length is enough to stop.
        mSystem->update();
        int updates = 0;
        // The limit of 30 keeps the looping event from holding the test forever and lies above the
        // 20 updates the longest other one needs.
        while (State(instance) == FMOD_STUDIO_PLAYBACK_PLAYING && updates < 30)
        {
            mSystem->update();
            ++updates;
        }
        EXPECT_EQ(updates, c.stoppedAfter == 0 ? 30 : c.stoppedAfter) << c.path;
    }
}

TEST_F(StudioTest, KnobsFailCallsChangeDriversAndJournalStates)
{
    FMOD::System* core = nullptr;
    mSystem->getCoreSystem(&core);
    int drivers = 0;
    ASSERT_EQ(core->getNumDrivers(&drivers), FMOD_OK);
    EXPECT_EQ(drivers, 1);
    char name[64] = {};
    ASSERT_EQ(core->getDriverInfo(0, name, sizeof(name), nullptr, nullptr, nullptr, nullptr), FMOD_OK);
    EXPECT_STREQ(name, "Silent output");

    // Static because a lambda that captures nothing is needed to convert to the plain function
    // pointer setCallback() takes. It is set to 0 again below since it outlives the test, which
    // may be repeated in the same process.
    static int sCallbacks = 0;
    sCallbacks = 0;
    core->setCallback([](FMOD::System*, FMOD_SYSTEM_CALLBACK_TYPE, void*, void*, void*) -> FMOD_RESULT
                      { return ++sCallbacks, FMOD_OK; },
                      FMOD_SYSTEM_CALLBACK_DEVICELISTCHANGED);
    ASSERT_EQ(core->setDriver(0), FMOD_OK);
    // The spaces around a name are not part of it. The one marked with ! still counts as a driver
    // and keeps its index, 1, but asking for its details fails.
    setenv("ZARN_FMOD_DRIVERS", "Speakers, !Broken ,Headphones", 1);
    mSystem->update();
    EXPECT_EQ(sCallbacks, 1);
    mSystem->update();
    EXPECT_EQ(sCallbacks, 1) << "only a change is a device-list change";
    core->getNumDrivers(&drivers);
    EXPECT_EQ(drivers, 3);
    EXPECT_EQ(core->getDriverInfo(1, name, sizeof(name), nullptr, nullptr, nullptr, nullptr), FMOD_ERR_INTERNAL);
    // Five bytes hold four characters and the closing zero.
    ASSERT_EQ(core->getDriverInfo(2, name, 5, nullptr, nullptr, nullptr, nullptr), FMOD_OK);
    EXPECT_STREQ(name, "Head") << "cut to the buffer";
    EXPECT_EQ(core->setDriver(2), FMOD_OK);
    // Three drivers have the indices 0 to 2.
    EXPECT_EQ(core->setDriver(3), FMOD_ERR_INVALID_PARAM);

    // A comma-separated list of calls to fail. Here, as with the other knobs in this test, an
    // update comes between changing the environment and expecting the effect.
    setenv("ZARN_FMOD_FAIL", "EventInstance::start,System::getNumDrivers", 1);
    mSystem->update();
    EventInstance* loop = Create("event:/music/loop");
    // The failed start leaves the instance usable: the same one starts below once the knob is
    // cleared.
    EXPECT_EQ(loop->start(), FMOD_ERR_INTERNAL);
    EXPECT_EQ(core->getNumDrivers(&drivers), FMOD_ERR_INTERNAL);
    unsetenv("ZARN_FMOD_FAIL");

    const std::string journal = mDir.Str() + "/journal.txt";
    setenv("ZARN_FMOD_JOURNAL", journal.c_str(), 1);
    // The fourth update of this system, after two for the drivers and one for the failures, so the
    // start and release that follow are logged under 4. The next update brings playing, and the
    // stop after it is logged under 5 as well; the sixth destroys the instance.
    mSystem->update();
    EXPECT_EQ(loop->start(), FMOD_OK);
    loop->release();
    mSystem->update();
    loop->stop(FMOD_STUDIO_STOP_IMMEDIATE);
    mSystem->update();
    // Read while the system is still alive, so the lines must have reached the file without
    // waiting for its release.
    std::ifstream in(journal);
    std::stringstream text;
    text << in.rdbuf();
    // Each line: the update count, the event, the instance's number, the new state.
    EXPECT_EQ(text.str(), "4 event:/music/loop #1 starting\n"
                          "4 event:/music/loop #1 released\n"
                          "5 event:/music/loop #1 playing\n"
                          "5 event:/music/loop #1 stopped\n"
                          "6 event:/music/loop #1 destroyed\n");
}

// Made without the fixture, whose SetUp needs creation and initialisation to succeed.
TEST(StudioSystem, CreationAndInitialisationCanBeMadeToFail)
{
    struct Case
    {
        const char* failing;
        bool created;
    };
    const Case cases[] = {{"Studio::System::create", false}, {"Studio::System::initialize", true}};
    for (const Case& c : cases)
    {
        setenv("ZARN_FMOD_FAIL", c.failing, 1);
        FMOD::Studio::System* system = nullptr;
        const FMOD_RESULT created = FMOD::Studio::System::create(&system);
        EXPECT_EQ(created == FMOD_OK, c.created) << c.failing;
        // Reached when initialize is the call made to fail: the system exists then and must be
        // released even though it never came up.
        if (system != nullptr)
        {
            EXPECT_EQ(system->initialize(256, 0, 0, nullptr), FMOD_ERR_INTERNAL);
            system->release();
        }
    }
    // No TearDown does it here. The checks above are all EXPECTs, so a failed one doesn't skip
    // this line.
    unsetenv("ZARN_FMOD_FAIL");
}

} // namespace
