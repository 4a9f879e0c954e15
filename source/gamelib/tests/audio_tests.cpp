// Sound as the scripts reach it, through the game's simulation: "TheAudio" over the sound system (filters,
// VCAs, snapshots, persistent sounds, remaps, parameters, output devices, no sound at all) and the
// "SoundEmitter" class of entities, on the sound layer with a fixed update step.

#include "sim_test_support.h"

#include "game/components/entity_transform.h"
#include "game/components/sound_emitter_component.h"
#include "gamelib/dkh_sim.h"
#include "networklib/network_manager.h"
#include "platform/fmod/fmod_core.h"
#include "platform/fmod/fmod_studio.h"
#include "simlib/entity.h"
#include "simlib/entity_manager.h"
#include "simlib/simulation_game.h"
#include "soundlib/sound_system.h"
#include "support/recording_game_client.h"
#include "support/test_support.h"
#include "util/logger.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

// The 3D-sound reports the emitters hand the scripts, and a maker of emitters.
const char* kAudioMainLines = R"lua(
reports = {}
function OnDebugVisualize3DSound(info) reports[#reports + 1] = info end
function NewEmitter()
    local entity = TheSim:CreateEntity()
    return entity:AddSoundEmitter(), entity:GetGUID()
end
)lua";

const char* kBank = "bank 1\n"
                    "bus bus:/\n"
                    "bus bus:/SFX\n"
                    "bus bus:/Music\n"
                    "vca vca:/a!b!c\n"
                    "event event:/sfx/hit length=0.5 3d=1 size=2 min=1 max=30 bus=bus:/SFX param=force\n"
                    "event event:/sfx/flat length=0.5 bus=bus:/SFX\n"
                    "event event:/music/loop bus=bus:/Music param=intensity\n"
                    "event event:/music/other bus=bus:/Music\n"
                    "snapshot snapshot:/Paused\n"
                    "snapshot snapshot:/Cave\n"
                    "parameter Weather min=0 max=1 default=0.25\n";

// Once armed from a script, every allocation of the Lua state fails, so the next call that builds a table
// meets the memory error Lua raises.
struct FailingAllocator
{
    lua_Alloc original = nullptr;
    void* originalData = nullptr;
    bool armed = false;
};
FailingAllocator* sFailingAllocator = nullptr;

void* AllocateUnlessArmed(void* data, void* block, size_t oldSize, size_t newSize)
{
    auto* allocator = static_cast<FailingAllocator*>(data);
    if (allocator->armed && newSize != 0 && (block == nullptr || newSize > oldSize))
        return nullptr;
    return allocator->original(allocator->originalData, block, oldSize, newSize);
}

int SetAllocationsFailing(lua_State* L)
{
    sFailingAllocator->armed = lua_toboolean(L, 1) != 0;
    return 0;
}

// A game with what the sound code asks of it: the sound system (or none), the network manager, the state.
class AudioGame : public cSimulationGame
{
public:
    cSoundSystem* GetSoundSystem() const override { return sound; }
    cNetworkManager* GetNetworkManager() const override { return network; }
    uint32_t GetState() const override { return state; }

    cSoundSystem* sound = nullptr;
    cNetworkManager* network = nullptr;
    uint32_t state = 0;
};

// Places an entity where a test wants it.
class FixedTransform : public IEntityTransform
{
public:
    zarn::Matrix4 GetLocalMatrix() const override { return zarn::Matrix4(); }
    zarn::Matrix4 GetInverseLocalMatrix() const override { return zarn::Matrix4(); }
    zarn::Matrix4 GetWorldMatrix() const override { return zarn::Matrix4(); }
    zarn::Matrix4 GetInverseWorldMatrix() const override { return zarn::Matrix4(); }
    float GetLargestScale() const override { return 1.0f; }
    zarn::Vector3 GetLocalPosition() const override { return position; }
    zarn::Vector3 GetWorldPosition() const override { return position; }
    bool IsUI() const override { return false; }
    bool IsWorldSpace() const override { return true; }

    zarn::Vector3 position;
};

class AudioTest : public gametest::SimTest
{
protected:
    void SetUp() override
    {
        setenv("ZARN_FMOD_UPDATE_STEP_MS", "100", 1);
        SimTest::SetUp();
        zarn::MountDirectory(mLog.Str().c_str(), "LOGGING", false);
        mLogger = std::make_unique<cLogger>();
        mLogger->mConsoleThreshold = 3;
        mLogger->SetLogFile("LOGGING:audio_log.txt");
        gLogger = mLogger.get();
        mData.Write("sound/Master.bank", kBank);
    }
    void TearDown() override
    {
        mSimulation.reset();
        mSound.reset();
        gLogger = nullptr;
        mLogger.reset();
        SimTest::TearDown();
        for (const char* name :
             {"ZARN_FMOD_UPDATE_STEP_MS", "ZARN_FMOD_FAIL", "ZARN_FMOD_DRIVERS", "ZARN_FMOD_JOURNAL"})
            unsetenv(name);
    }

    // The sound system with the master bank, or none; then the simulation over it.
    void Start(bool withSound = true)
    {
        if (withSound)
        {
            mSound = std::make_unique<cSoundSystem>();
            ASSERT_TRUE(mSound->Init("sound/"));
            ASSERT_NE(mSound->LoadBank("sound/Master.bank"), nullptr);
        }
        mGame.sound = mSound.get();
        ASSERT_TRUE(StartSimulation(&mGame, kAudioMainLines));
    }
    std::string LogText() const
    {
        std::vector<uint8_t> bytes;
        mLogger->ReadLogFile(bytes);
        return std::string(bytes.begin(), bytes.end());
    }
    bool Logged(const std::string& text) const { return LogText().find(text) != std::string::npos; }
    FMOD::Studio::System* Studio() const { return mSound->GetStudioSystem(); }
    int Live() const { return Studio()->GetLiveInstanceCount(); }
    // One simulation tick (the emitters' post-update) and one sound update.
    void Tick()
    {
        mSimulation->Update(1.0f / 60.0f, false, true);
        if (mSound != nullptr)
            mSound->Update();
    }
    // Makes the script global "emitter" and gives its component.
    cSoundEmitterComponent* NewEmitter(const char* global = "emitter")
    {
        const std::string guid = Run(std::string(global) + ", guid = NewEmitter() return guid");
        cEntity* entity = mSimulation->GetEntityManager()->FindEntity(uint32_t(std::stoul(guid)));
        return entity != nullptr ? entity->GetComponent<cSoundEmitterComponent>() : nullptr;
    }
    FMOD::ChannelGroup* BusGroup(const char* path)
    {
        FMOD::Studio::Bus* bus = nullptr;
        FMOD::ChannelGroup* group = nullptr;
        if (Studio()->getBus(path, &bus) == FMOD_OK)
            bus->getChannelGroup(&group);
        return group;
    }
    // Runs the script with Lua's allocations failing from its call SetAllocationsFailing(true) on until its
    // SetAllocationsFailing(false).
    std::string RunOutOfMemory(const std::string& code)
    {
        lua_State* L = mSimulation->GetLuaState();
        FailingAllocator allocator;
        allocator.original = lua_getallocf(L, &allocator.originalData);
        sFailingAllocator = &allocator;
        lua_register(L, "SetAllocationsFailing", &SetAllocationsFailing);
        lua_setallocf(L, &AllocateUnlessArmed, &allocator);
        const std::string result = Run(code);
        lua_setallocf(L, allocator.original, allocator.originalData);
        sFailingAllocator = nullptr;
        return result;
    }
    static std::string EventPath(FMOD::Studio::EventInstance* instance)
    {
        FMOD::Studio::EventDescription* description = nullptr;
        char path[128] = {};
        if (instance == nullptr || instance->getDescription(&description) != FMOD_OK)
            return "none";
        description->getPath(path, sizeof(path), nullptr);
        return path;
    }

    zarntest::TempDir mLog;
    std::unique_ptr<cLogger> mLogger;
    std::unique_ptr<cSoundSystem> mSound;
    AudioGame mGame;
    FixedTransform mTransform;
};

// --- TheAudio ---

TEST_F(AudioTest, BusFiltersAreOneDSPPerKindChangedInPlaceAndKeptForMissingBuses)
{
    Start();
    Run("TheAudio:SetLowPassFilter('SFX', 500) TheAudio:SetLowPassFilter('SFX', 800) "
        "TheAudio:SetHighPassFilter('SFX', 100) TheAudio:SetLowPassFilter('Nowhere', 300)");
    FMOD::ChannelGroup* sfx = BusGroup("bus:/SFX");
    ASSERT_NE(sfx, nullptr);
    int count = 0;
    sfx->getNumDSPs(&count);
    ASSERT_EQ(count, 2) << "the second low-pass only changed the first one's cutoff";
    struct Expected
    {
        FMOD_DSP_TYPE type;
        float cutoff;
    };
    // Each new filter goes to the head of the chain.
    const Expected expected[] = {{FMOD_DSP_TYPE_HIGHPASS, 100.0f}, {FMOD_DSP_TYPE_LOWPASS, 800.0f}};
    for (int i = 0; i < 2; ++i)
    {
        FMOD::DSP* dsp = nullptr;
        ASSERT_EQ(sfx->getDSP(i, &dsp), FMOD_OK);
        FMOD_DSP_TYPE type = FMOD_DSP_TYPE_UNKNOWN;
        float cutoff = 0.0f;
        dsp->getType(&type);
        dsp->getParameterFloat(0, &cutoff, nullptr, 0);
        EXPECT_EQ(type, expected[i].type);
        EXPECT_FLOAT_EQ(cutoff, expected[i].cutoff);
    }
    EXPECT_EQ(Run("TheAudio:ClearDSP('Music') TheAudio:ClearDSP('SFX') return 1"), "1");
    sfx->getNumDSPs(&count);
    EXPECT_EQ(count, 0);
    // The filter of the missing bus is still held: all of them go with ClearAllDSP, and StopAllSounds does it too.
    Run("TheAudio:SetLowPassFilter('SFX', 500) TheAudio:StopAllSounds()");
    sfx->getNumDSPs(&count);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(Logged("[FMOD] Error")) << LogText();
}

TEST_F(AudioTest, VCAsTakeSlashedNamesAndMissingOnesReadZero)
{
    mData.Write("sound/Master.bank", std::string(kBank));
    Start();
    EXPECT_EQ(Run("TheAudio:SetSoundVolume('a/b/c', 0.5) return TheAudio:GetSoundVolume('a/b/c')"), "0.5");
    FMOD::Studio::VCA* vca = nullptr;
    ASSERT_EQ(Studio()->getVCA("vca:/a!b!c", &vca), FMOD_OK);
    float volume = 0.0f;
    vca->getVolume(&volume);
    EXPECT_FLOAT_EQ(volume, 0.5f);
    EXPECT_EQ(Run("TheAudio:SetSoundVolume('Nope', 0.5) return TheAudio:GetSoundVolume('Nope')"), "0.0");
}

TEST_F(AudioTest, SnapshotsPlayOnceByNameAndTheReverbSlotHoldsOne)
{
    Start();
    Run("TheAudio:StartFMODSnapshot('Paused') TheAudio:StartFMODSnapshot('paused')");
    EXPECT_TRUE(Logged("cSoundSystem::StartSnapshot() already playing snapshot named [paused]"));
    EXPECT_EQ(Live(), 1);
    Run("TheAudio:SetReverbPreset('Cave') TheAudio:SetReverbPreset('Cave')");
    Tick();
    EXPECT_EQ(Live(), 2) << "the first reverb faded out and went";
    Run("TheAudio:TurnOffReverb() TheAudio:StopFMODSnapshot('Paused')");
    Tick();
    EXPECT_EQ(Live(), 0);
    Run("TheAudio:StartFMODSnapshot('Paused') TheAudio:StartFMODSnapshot('Cave') TheAudio:StopAllFMODSnapshots()");
    Tick();
    EXPECT_EQ(Live(), 0);
    Run("TheAudio:StartFMODSnapshot('Missing')");
    EXPECT_TRUE(Logged("[FMOD] Error: The requested path was not found in any loaded bank. (Missing) "));
}

// StopAllSounds stops what plays through the buses: the emitters' sounds and the persistent ones. Snapshots
// play through no bus: they and the reverb go on (their tables are not touched either), so that a snapshot still
// held by name is still heard and not refused as "already playing" by a script that starts it again.
TEST_F(AudioTest, StopAllSoundsStopsTheEventsAndLeavesTheSnapshotsPlaying)
{
    setenv("ZARN_FMOD_JOURNAL", (mLog.Path() / "journal.txt").c_str(), 1);
    Start();
    cSoundEmitterComponent* emitter = NewEmitter();
    Run("emitter:PlaySound('music/loop', 'loop') emitter:PlaySoundWithParams('sfx/hit', { force = 1 }) "
        "TheAudio:PlayPersistentSound('amb', 'music/other') "
        "TheAudio:StartFMODSnapshot('Paused') TheAudio:SetReverbPreset('Cave')");
    Tick();
    FMOD::Studio::EventInstance* loop = emitter->GetNamedSound(HashedString("loop"));
    ASSERT_NE(loop, nullptr);
    Run("TheAudio:StopAllSounds()");
    FMOD_STUDIO_PLAYBACK_STATE state = FMOD_STUDIO_PLAYBACK_PLAYING;
    loop->getPlaybackState(&state);
    EXPECT_EQ(state, FMOD_STUDIO_PLAYBACK_STOPPED);
    EXPECT_EQ(Run("return TheAudio:GetPersistentSound('amb')"), "nil");
    Tick();
    Tick();
    EXPECT_EQ(Run("return emitter:IsPlayingSound('loop')"), "false");
    EXPECT_EQ(emitter->GetFollowedSoundCount(), 0u);
    EXPECT_EQ(Live(), 2) << "the snapshot and the reverb are still held";
    const std::string journal = zarntest::ReadFile(mLog.Path() / "journal.txt");
    EXPECT_NE(journal.find("event:/music/loop #1 stopped"), std::string::npos) << journal;
    EXPECT_EQ(journal.find("snapshot:/Paused #4 stopped"), std::string::npos) << journal;
    EXPECT_EQ(journal.find("snapshot:/Cave #5 stopped"), std::string::npos) << journal;
}

TEST_F(AudioTest, PersistentSoundsAreKeyedByIdAndReplacedOnlyByAnotherEvent)
{
    Start();
    Run("TheAudio:PlayPersistentSound('amb', 'music/loop')");
    Tick();
    EXPECT_EQ(Run("return TheAudio:GetPersistentSound('amb'), TheAudio:GetPersistentSoundPlaybackState('amb')"),
              "music/loop|0");
    Run("TheAudio:PlayPersistentSound('amb', 'music/loop')");
    EXPECT_EQ(Live(), 1) << "the same id and event change nothing";
    Run("TheAudio:SetPersistentSoundVolume('amb', 0.3) TheAudio:SetPersistentSoundParameter('amb', 'intensity', 2)");
    Run("TheAudio:PlayPersistentSound('amb', 'missing/event')");
    EXPECT_EQ(Run("return TheAudio:GetPersistentSound('amb')"), "music/loop") << "a failed replacement keeps it";
    Run("TheAudio:PlayPersistentSound('amb', 'music/other')");
    EXPECT_EQ(Run("return TheAudio:GetPersistentSound('amb'), TheAudio:GetPersistentSoundPlaybackState('amb')"),
              "music/other|3");
    Tick();
    EXPECT_EQ(Live(), 1) << "the replaced sound faded out and went";
    Run("TheAudio:StopPersistentSound('amb')");
    EXPECT_EQ(Run("return TheAudio:GetPersistentSound('amb'), TheAudio:GetPersistentSoundPlaybackState('amb')"),
              "nil|-1");
    Run("TheAudio:PlayPersistentSound('a', 'music/loop') TheAudio:PlayPersistentSound('b', 'music/other')");
    EXPECT_EQ(Run("TheAudio:StopPersistentSound() return TheAudio:GetPersistentSoundPlaybackState('a'), "
                  "TheAudio:GetPersistentSoundPlaybackState('b')"),
              "-1|-1");
    Run("TheAudio:PlayPersistentSound('c', 'music/loop') TheAudio:StopPersistentSound(nil)");
    EXPECT_EQ(Run("return TheAudio:GetPersistentSoundPlaybackState('c')"), "-1");
    EXPECT_EQ(Run("return TheAudio:GetPersistentSoundPlaybackState('never')"), "-1");
}

TEST_F(AudioTest, RemapsApplyToEventsOnly)
{
    Start();
    Run("TheAudio:RemapSoundEvent('sfx/hit', 'sfx/flat') TheAudio:RemapSoundEvent('sfx/hit', 'sfx/hit') "
        "TheAudio:RemapSoundEvent('Paused', 'Cave')");
    cSoundEmitterComponent* emitter = NewEmitter();
    ASSERT_NE(emitter, nullptr);
    Run("emitter:PlaySound('sfx/hit', 'shot')");
    EXPECT_EQ(EventPath(emitter->GetNamedSound(HashedString("shot"))), "event:/sfx/flat")
        << "a remap onto itself leaves the earlier one";
    Run("TheAudio:PlayPersistentSound('amb', 'sfx/hit')");
    EXPECT_EQ(Run("return TheAudio:GetPersistentSound('amb')"), "sfx/hit") << "the caller's name is kept";
    Run("TheAudio:StartFMODSnapshot('Paused') TheAudio:SetReverbPreset('Paused')");
    EXPECT_FALSE(Logged("[FMOD] Error")) << "snapshots are not remapped: " << LogText();
}

TEST_F(AudioTest, GlobalParametersAndTheirLogUpToAThousandAndTwentyFour)
{
    std::string many = "bank 1\n";
    for (int i = 0; i < 1030; ++i)
        many += "parameter p" + std::to_string(i) + "\n";
    mData.Write("sound/many.bank", many);
    Start();
    ASSERT_NE(mSound->LoadBank("sound/many.bank"), nullptr);
    EXPECT_EQ(Run("TheAudio:SetGlobalParameter('Weather', 0.75) return TheAudio:GetGlobalParameter('Weather')"),
              "0.75|0.75");
    EXPECT_EQ(Run("return TheAudio:GetGlobalParameter('Nothing')"), "0.0|0.0");
    EXPECT_TRUE(Logged("[FMOD] Error: The requested path was not found in any loaded bank. (Nothing) "));
    Run("TheAudio:LogGlobalParameters()");
    const std::string log = LogText();
    EXPECT_NE(log.find("[Fmod] Dumping all fmod global parameters: getParameterDescriptionList"), std::string::npos);
    EXPECT_NE(log.find("Not enough space to log all parameters!"), std::string::npos);
    EXPECT_NE(log.find("]: Weather\n"), std::string::npos);
    EXPECT_NE(log.find("]: p1022\n"), std::string::npos);
    EXPECT_EQ(log.find("]: p1023\n"), std::string::npos) << "Weather and p0 to p1022 fill the 1024";
}

TEST_F(AudioTest, OutputDevicesListReadableDriversAndTheDefaultIsFollowed)
{
    setenv("ZARN_FMOD_DRIVERS", "Speakers,!Broken,Headphones", 1);
    Start();
    EXPECT_EQ(Run("local list = TheAudio:GetOutputDevices() local out = {} "
                  "for i, d in ipairs(list) do out[i] = d.id .. '=' .. d.name end return table.concat(out, ',')"),
              "0=Speakers,2=Headphones");
    EXPECT_TRUE(Logged("[FMOD] Failed to query getDriverInfo 1 / 3"));
    FMOD::System* core = mSound->GetCoreSystem();
    int driver = -1;
    EXPECT_EQ(Run("return TheAudio:SelectOutputDeviceById(2), TheAudio:SelectOutputDeviceById(7)"), "true|false");
    setenv("ZARN_FMOD_DRIVERS", "Speakers,HDMI,Headphones", 1);
    mSound->Update();
    core->getDriver(&driver);
    EXPECT_EQ(driver, 2) << "a chosen device stays chosen through a device change";
    // A number no driver index can be is refused, never read as -1 (the default).
    EXPECT_EQ(Run("return TheAudio:SelectOutputDeviceById(4294967295), TheAudio:SelectOutputDeviceById(-4294967297)"),
              "false|false");
    core->getDriver(&driver);
    EXPECT_EQ(driver, 2);

    // Lua running out of memory while it makes the list raises its error once the list is gone (the
    // sanitizer build reports a list left behind).
    EXPECT_EQ(RunOutOfMemory("SetAllocationsFailing(true) local ok, message = pcall(TheAudio.GetOutputDevices, "
                             "TheAudio) SetAllocationsFailing(false) return ok, message"),
              "false|not enough memory");

    EXPECT_EQ(Run("return TheAudio:SelectOutputDeviceById(-1)"), "true");
    core->getDriver(&driver);
    EXPECT_EQ(driver, 0);
    core->setDriver(2);
    setenv("ZARN_FMOD_DRIVERS", "Speakers,Headphones,HDMI", 1);
    mSound->Update();
    core->getDriver(&driver);
    EXPECT_EQ(driver, 0) << "the system default follows the change back to driver 0";
}

TEST_F(AudioTest, WithoutSoundEveryMethodAnswersItsAbsentValueAndNilKeysStillRaise)
{
    Start(false);
    EXPECT_EQ(Run("return TheAudio:GetSoundVolume('a'), TheAudio:GetPersistentSound('x'), "
                  "TheAudio:GetPersistentSoundPlaybackState('x')"),
              "0.0|nil|-1");
    EXPECT_EQ(Run("return select('#', TheAudio:GetGlobalParameter('p')), select('#', TheAudio:GetOutputDevices()), "
                  "select('#', TheAudio:SelectOutputDeviceById(-1))"),
              "0|0|0");
    EXPECT_EQ(Run("TheAudio:StopAllSounds() TheAudio:ClearDSP('b') TheAudio:ClearAllDSP() TheAudio:SetListener() "
                  "TheAudio:SetSoundVolume('v', 1) TheAudio:SetHighPassFilter('b', 1) TheAudio:SetLowPassFilter('b', 1) "
                  "TheAudio:SetReverbPreset('r') TheAudio:TurnOffReverb() TheAudio:StartFMODSnapshot('s') "
                  "TheAudio:StopFMODSnapshot('s') TheAudio:StopAllFMODSnapshots() TheAudio:RemapSoundEvent('a', 'b') "
                  "TheAudio:PlayPersistentSound('i', 'e') TheAudio:SetPersistentSoundVolume('i', 1) "
                  "TheAudio:SetPersistentSoundParameter('i', 'p', 1) TheAudio:StopPersistentSound() "
                  "TheAudio:SetGlobalParameter('p', 1) TheAudio:LogGlobalParameters() "
                  "TheAudio:SetDebugVisualize3DSound('not read') return 'silent'"),
              "silent");
    struct Case
    {
        const char* call;
        const char* message;
    };
    const Case cases[] = {
        {"TheAudio:PlayPersistentSound(nil, 'x')", "#1 to 'PlayPersistentSound' (Got nil persistent sound id. Is it missing from audioid?)"},
        {"TheAudio:PlayPersistentSound('i', nil)", "#2 to 'PlayPersistentSound' (Got nil event name. Is it missing from fmodtable?)"},
        {"TheAudio:SetPersistentSoundVolume(nil, 1)", "Got nil persistent sound id."},
        {"TheAudio:SetPersistentSoundParameter('i', nil, 1)", "#2 to 'SetPersistentSoundParameter' (Got nil parameter name."},
        {"TheAudio:GetPersistentSound(nil)", "Got nil persistent sound id."},
        {"TheAudio:GetPersistentSoundPlaybackState(nil)", "Got nil persistent sound id."},
        {"TheAudio:SetGlobalParameter(nil, 1)", "#1 to 'SetGlobalParameter' (Got nil parameter name."},
        {"TheAudio:GetGlobalParameter(nil)", "Got nil parameter name."},
        {"TheAudio:GetPersistentSound()", "string expected, got no value"},
        {"Audio.GetSoundVolume(5, 'a')", "Audio expected"},
    };
    for (const Case& c : cases)
    {
        const std::string result = Run(c.call);
        EXPECT_NE(result.find(c.message), std::string::npos) << c.call << " -> " << result;
    }
}

TEST_F(AudioTest, AFailedStartLeavesASystemThatAnswersWithoutCallingIntoFMOD)
{
    setenv("ZARN_FMOD_FAIL", "Studio::System::initialize", 1);
    mSound = std::make_unique<cSoundSystem>();
    EXPECT_FALSE(mSound->Init("sound/"));
    unsetenv("ZARN_FMOD_FAIL");
    mGame.sound = mSound.get();
    ASSERT_TRUE(StartSimulation(&mGame, kAudioMainLines));
    EXPECT_EQ(Run("TheAudio:SetPersistentSoundParameter('i', 'p', 1) "
                  "return TheAudio:GetPersistentSoundPlaybackState('i'), TheAudio:GetGlobalParameter('p'), "
                  "TheAudio:SelectOutputDeviceById(-1), #TheAudio:GetOutputDevices()"),
              "1|0.0|false|0");
    float value = 5.0f;
    float finalValue = 5.0f;
    EXPECT_FALSE(mSound->GetGlobalParameter("p", value, finalValue));
    EXPECT_TRUE(mSound->IsFollowingDefaultOutput());
}

TEST_F(AudioTest, TheListenerTakesOnlyFiniteVectors)
{
    Start();
    Run("TheAudio:SetListener(1, 2, 3, 0, 0, 1, 0, 1, 0) TheAudio:SetListener(0/0, 2, 3, 0, 0, 1, 0, 1, 0) "
        "TheAudio:SetListener(5, 5, 5, 0, 0, 1/0, 0, 1, 0)");
    FMOD_3D_ATTRIBUTES listener{};
    ASSERT_EQ(Studio()->getListenerAttributes(0, &listener), FMOD_OK);
    EXPECT_FLOAT_EQ(listener.position.x, 1.0f);
    EXPECT_FLOAT_EQ(listener.position.z, 3.0f);
}

// --- SoundEmitter ---

TEST_F(AudioTest, EmittersPlayNamedSoundsOnceAndParameterlessUnnamedOnesOncePerTick)
{
    Start();
    cSoundEmitterComponent* emitter = NewEmitter();
    ASSERT_NE(emitter, nullptr);
    Run("emitter:PlaySound('music/loop', 'loop') emitter:PlaySound('music/other', 'loop')");
    EXPECT_EQ(emitter->GetNamedSoundCount(), 1u);
    EXPECT_EQ(EventPath(emitter->GetNamedSound(HashedString("loop"))), "event:/music/loop");
    EXPECT_EQ(Run("return emitter:IsPlayingSound('loop'), emitter:IsPlayingSound('other')"), "true|false");
    EXPECT_EQ(Live(), 1);

    Run("for i = 1, 10 do emitter:PlaySound('sfx/hit') end");
    EXPECT_EQ(Live(), 2);
    Run("for i = 1, 10 do emitter:PlaySoundWithParams('sfx/hit', {}) end");
    EXPECT_EQ(Live(), 2) << "an empty table is no parameters";
    Run("for i = 1, 10 do emitter:PlaySoundWithParams('sfx/hit', { force = i }) end");
    EXPECT_EQ(Live(), 12);
    EXPECT_EQ(emitter->GetFollowedSoundCount(), 11u);
    Tick();
    Run("emitter:PlaySound('sfx/hit')");
    EXPECT_EQ(Live(), 13) << "a new update period plays it again";

    // The hits end after 500 ms; FMOD destroys them and the emitter lets them go.
    for (int i = 0; i < 8; ++i)
        Tick();
    EXPECT_EQ(emitter->GetFollowedSoundCount(), 0u);
    EXPECT_EQ(Live(), 1);
    Run("emitter:KillSound('loop')");
    EXPECT_EQ(Run("return emitter:IsPlayingSound('loop'), emitter:GetTimelinePosition('loop')"), "false|-1");
    EXPECT_FALSE(Logged("timeline")) << "a name that is not playing is no error";
    Run("emitter:PlaySound('music/missing', 'gone')");
    EXPECT_TRUE(Logged("[FMOD] Error: Can't play event music/missing: The requested path was not found"));
}

TEST_F(AudioTest, EmittersApplyVolumeAndPitchMultipliersAndMute)
{
    Start();
    cSoundEmitterComponent* emitter = NewEmitter();
    Run("emitter:OverrideVolumeMultiplier(0.5) emitter:SetPitchMultiplier(1, 2) emitter:SetPitchMultiplier(4, 1.5) "
        "emitter:PlaySound('music/loop', 'loop', 0.8)");
    FMOD::Studio::EventInstance* loop = emitter->GetNamedSound(HashedString("loop"));
    float volume = 0.0f;
    float pitch = 0.0f;
    loop->getVolume(&volume);
    loop->getPitch(&pitch);
    EXPECT_FLOAT_EQ(volume, 0.4f);
    EXPECT_FLOAT_EQ(pitch, 3.0f);
    Run("emitter:SetVolume('loop', 1) emitter:SetParameter('loop', 'intensity', 0.7)");
    loop->getVolume(&volume);
    EXPECT_FLOAT_EQ(volume, 0.5f);
    float intensity = 0.0f;
    loop->getParameterByName("intensity", &intensity);
    EXPECT_FLOAT_EQ(intensity, 0.7f);
    Run("emitter:SetTimelinePosition('loop', 250)");
    EXPECT_EQ(Run("return emitter:GetTimelinePosition('loop')"), "250");

    for (const char* id : {"0", "5", "-1"})
    {
        EXPECT_NE(Run(std::string("emitter:SetPitchMultiplier(") + id + ", 1)").find("Invalid PitchMult id."),
                  std::string::npos)
            << id;
    }
    EXPECT_NE(Run("emitter:SetMute(1)").find("Expected boolean"), std::string::npos);

    Run("emitter:SetMute(true) emitter:PlaySound('music/other', 'other') emitter:PlaySound('sfx/hit')");
    EXPECT_EQ(Run("return emitter:IsPlayingSound('other'), emitter:IsPlayingSound('loop')"), "false|false");
    Run("emitter:SetMute(false) emitter:PlaySound('sfx/hit')");
    Tick();
    EXPECT_FALSE(loop->isValid()) << "muting killed the named sound at once";
    EXPECT_EQ(Live(), 1) << "a muted emitter records nothing, so the play goes through now";
}

TEST_F(AudioTest, EmittersFollowTheirEntityAndDropInaudibleSounds)
{
    Start();
    cSoundEmitterComponent* emitter = NewEmitter();
    cEntity* entity = emitter->GetEntity();
    mTransform.position = zarn::Vector3(3.0f, 1.0f, -2.0f);
    entity->SetTransform(&mTransform);
    entity->UpdateCachedWorldPosition();
    Run("TheAudio:SetDebugVisualize3DSound(true) emitter:PlaySound('sfx/hit', 'hit') emitter:PlaySound('music/loop')");
    EXPECT_EQ(Run("local r = reports[1] return #reports, r.entityguid == guid, r.x, r.y, r.z, r.eventname, r.length, "
                  "r.soundsize, r.mindist, r.maxdist"),
              "1|true|3.0|1.0|-2.0|sfx/hit|500|2.0|1.0|30.0")
        << "only 3D sounds are reported";

    FMOD::Studio::EventInstance* hit = emitter->GetNamedSound(HashedString("hit"));
    mTransform.position = zarn::Vector3(10.0f, 0.0f, 0.0f);
    entity->UpdateCachedWorldPosition();
    Tick();
    FMOD_3D_ATTRIBUTES at{};
    hit->get3DAttributes(&at);
    EXPECT_FLOAT_EQ(at.position.x, 10.0f) << "the post-update moves the sound with its entity";
    mTransform.position = zarn::Vector3(std::nanf(""), 0.0f, 0.0f);
    entity->UpdateCachedWorldPosition();
    Tick();
    hit->get3DAttributes(&at);
    EXPECT_FLOAT_EQ(at.position.x, 10.0f) << "a position that is not a number is not passed on";

    // Far beyond the event's maximum distance the unnamed sound is not heard: the emitter lets it go.
    mTransform.position = zarn::Vector3(500.0f, 0.0f, 0.0f);
    entity->UpdateCachedWorldPosition();
    Run("emitter:PlaySoundWithParams('sfx/hit', { force = 1 })");
    EXPECT_EQ(emitter->GetFollowedSoundCount(), 2u);
    Tick(); // starting -> playing; its attributes follow the entity
    Tick(); // audibility 0: dropped
    EXPECT_EQ(emitter->GetFollowedSoundCount(), 1u) << "the 2D loop is still followed";
    EXPECT_EQ(Live(), 3) << "an inaudible sound is not stopped";
}

// The report of a 3D sound to the scripts is made by Lua; Lua running out of memory while it makes it loses the
// report (logged), not the sound: a named sound stays the emitter's to kill, and the parameters of an unnamed one
// are not left behind (the sanitizer build reports them).
TEST_F(AudioTest, A3DSoundReportThatRunsOutOfMemoryLeavesTheSoundWithItsEmitter)
{
    Start();
    cSoundEmitterComponent* emitter = NewEmitter();
    Run("TheAudio:SetDebugVisualize3DSound(true)");
    EXPECT_EQ(RunOutOfMemory("local force = { force = 1 } SetAllocationsFailing(true) "
                             "local named = pcall(emitter.PlaySound, emitter, 'sfx/hit', 'hit') "
                             "local unnamed = pcall(emitter.PlaySoundWithParams, emitter, 'sfx/hit', force) "
                             "SetAllocationsFailing(false) return named, unnamed, #reports"),
              "true|true|0");
    EXPECT_TRUE(Logged("[FMOD] The report of the 3D sound sfx/hit is lost: not enough memory"));
    EXPECT_EQ(Run("return emitter:IsPlayingSound('hit')"), "true");
    EXPECT_EQ(emitter->GetFollowedSoundCount(), 1u);
    Run("emitter:KillSound('hit')");
    Tick();
    Tick();
    EXPECT_EQ(Live(), 1) << "the named sound was killed; the unnamed one plays on";
}

TEST_F(AudioTest, AutoStopSoundsStopTogetherAndWithTheirEmitter)
{
    Start();
    cSoundEmitterComponent* emitter = NewEmitter();
    Run("emitter:PlaySound('music/loop', 'a', 1, true) emitter:PlaySoundWithParams('music/other', nil, 1, true) "
        "emitter:PlaySound('music/other', 'b')");
    Tick();
    EXPECT_EQ(emitter->GetAutoStopSoundCount(), 2u);
    Run("emitter:KillAutoStopSounds()");
    Tick();
    Tick();
    EXPECT_EQ(Live(), 1) << "the two auto-stop sounds faded out and went";
    EXPECT_EQ(emitter->GetNamedSoundCount(), 1u);

    cSoundEmitterComponent* second = NewEmitter("second");
    Run("second:PlaySound('music/loop', 'a', 1, true) second:PlaySound('music/other', 'b')");
    ASSERT_NE(second, nullptr);
    Run("Ents[guid].Entity:Retire()");
    Tick();
    Tick();
    Tick();
    EXPECT_EQ(Live(), 2) << "the auto-stop sound ended with its emitter; the named ones play on";
    EXPECT_EQ(Run("return second:IsPlayingSound('b')"), "");
    EXPECT_TRUE(Logged("Stale Component Reference: GUID "));
}

TEST_F(AudioTest, NamedSoundsWithoutSoundAreRememberedOnTheHostOnly)
{
    cNetworkManager network;
    mGame.network = &network;
    Start(false);
    NewEmitter();
    Run("emitter:PlaySound('music/loop', 'loop')");
    EXPECT_EQ(Run("return emitter:IsPlayingSound('loop')"), "true");
    EXPECT_EQ(Run("emitter:KillSound('loop') return emitter:IsPlayingSound('loop')"), "false");
    EXPECT_EQ(Run("emitter:PlaySound('music/loop', 'a') emitter:PlaySound('music/loop', 'b') "
                  "emitter:KillAllNamedSounds() return emitter:IsPlayingSound('a'), emitter:IsPlayingSound('b')"),
              "false|false");

    // On a client the names are not kept: the host answers for them.
    zarntest::EnterRecordedGame(network, false);
    NewEmitter("client");
    EXPECT_EQ(Run("client:PlaySound('music/loop', 'loop') return client:IsPlayingSound('loop')"), "false");
    mSimulation.reset();
}

TEST_F(AudioTest, InGameStateTwoOnlyUnnamedSoundsReachFMOD)
{
    Start();
    cSoundEmitterComponent* emitter = NewEmitter();
    Run("emitter:PlaySound('music/loop', 'loop')");
    mGame.state = 2;
    Run("emitter:SetVolume('loop', 0.1) emitter:PlaySound('music/other', 'other') emitter:PlaySound('sfx/hit')");
    float volume = 0.0f;
    emitter->GetNamedSound(HashedString("loop"))->getVolume(&volume);
    EXPECT_FLOAT_EQ(volume, 1.0f);
    EXPECT_EQ(emitter->GetNamedSoundCount(), 1u);
    EXPECT_EQ(Live(), 2);
    EXPECT_EQ(Run("return emitter:IsPlayingSound('other')"), "false");
}

} // namespace
