// The sound system over the sound layer: start-up, banks by virtual path and their logging.

#include "platform/fmod/fmod_core.h"
#include "platform/fmod/fmod_studio.h"
#include "soundlib/sound_system.h"
#include "support/test_support.h"
#include "util/logger.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

// Gives each test an empty data folder and a log file of its own. The data folder is mounted
// without a name, so "sound/Master.bank" resolves to a file written through mData.
class SoundSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zarn::InitSys();
        zarn::UnmountAll();
        zarn::MountDirectory(mData.Str().c_str(), nullptr, false);
        // Must be mounted before SetLogFile, which opens its file through the LOGGING name.
        zarn::MountDirectory(mLog.Str().c_str(), "LOGGING", false);
        mLogger = std::make_unique<cLogger>();
        mLogger->mConsoleThreshold = 3;
        mLogger->SetLogFile("LOGGING:sound_log.txt");
        gLogger = mLogger.get();
        zarntest::ClearCapturedLog();
    }
    void TearDown() override
    {
        // The global pointer is cleared before the logger is destroyed, so nothing can log through
        // a dead object. The mounts go last, after the logger that writes to one of them.
        gLogger = nullptr;
        mLogger.reset();
        zarn::UnmountAll();
    }

    // Holds what went through LogPrintf. Lines written with zarn::LogPrint are looked up in the
    // captured log instead.
    std::string LogText() const
    {
        std::vector<uint8_t> bytes;
        mLogger->ReadLogFile(bytes);
        return std::string(bytes.begin(), bytes.end());
    }

    zarntest::TempDir mData;
    zarntest::TempDir mLog;
    std::unique_ptr<cLogger> mLogger;
};

TEST_F(SoundSystemTest, InitTwiceKeepsTheSystemAndTakesTheNewRoot)
{
    cSoundSystem sound;
    EXPECT_EQ(sound.GetCoreSystem(), nullptr);
    ASSERT_TRUE(sound.Init("sound/"));
    FMOD::System* core = sound.GetCoreSystem();
    ASSERT_NE(core, nullptr);
    void* userData = nullptr;
    ASSERT_EQ(core->getUserData(&userData), FMOD_OK);
    EXPECT_EQ(userData, &sound);
    EXPECT_EQ(core->GetSampleRate(), 48000);
    // A root of 100 characters shows both rules at once: the second Init replaces the root, and
    // only 64 characters are kept.
    EXPECT_TRUE(sound.Init(std::string(100, 'r').c_str()));
    EXPECT_EQ(sound.GetCoreSystem(), core);
    EXPECT_EQ(sound.GetRootPath(), std::string(64, 'r')) << "the root is kept to 64 characters";
    // Matches only the start of the version, so its last digits are free to change.
    EXPECT_NE(LogText().find("[FMOD] Init complete. Version: v20220"), std::string::npos);
}

TEST_F(SoundSystemTest, ABankLoadsByVirtualPathWithItsBusesLocked)
{
    // The FMOD used by these tests reads a bank as text with one object on each line. The two
    // buses, one VCA, one event and one string here are the counts expected in the summary line.
    mData.Write("sound/Master.bank", "bank 1\nbus bus:/A\nbus bus:/B\nvca vca:/V\nevent event:/e\nstring x\n");
    cSoundSystem sound;
    ASSERT_TRUE(sound.Init("sound/"));
    FMOD::Studio::Bank* bank = sound.LoadBank("sound/Master.bank");
    ASSERT_NE(bank, nullptr);
    FMOD::Studio::Bus* buses[2] = {};
    int count = 0;
    ASSERT_EQ(bank->getBusList(buses, 2, &count), FMOD_OK);
    ASSERT_EQ(count, 2);
    EXPECT_TRUE(buses[0]->IsChannelGroupLocked());
    EXPECT_TRUE(buses[1]->IsChannelGroupLocked());
    EXPECT_NE(LogText().find("Loading bank sound/Master.bank"), std::string::npos);
    EXPECT_NE(zarntest::CapturedLogText().find("] with 1 vcas, 2 groups, 1 events, 1 strings.\n"), std::string::npos);
    sound.UnloadBank(bank);
    sound.UnloadBank(nullptr);
    int buses2 = 0;
    // The handle can still be asked after the unload, and its error proves that the bank is really
    // gone.
    EXPECT_EQ(bank->getBusCount(&buses2), FMOD_ERR_INVALID_HANDLE);
}

TEST_F(SoundSystemTest, MissingAndRefusedBanksGiveNullWithTheirLines)
{
    mData.Write("sound/broken.bank", "not a bank\n");
    cSoundSystem sound;
    ASSERT_TRUE(sound.Init("sound/"));
    EXPECT_EQ(sound.LoadBank("sound/missing.bank"), nullptr);
    EXPECT_EQ(sound.LoadBank(nullptr), nullptr);
    // This file exists, so the path resolves and the refusal comes from FMOD, unlike the two cases
    // before it.
    EXPECT_EQ(sound.LoadBank("sound/broken.bank"), nullptr);
    const std::string log = LogText();
    EXPECT_NE(log.find("--- ERROR LOADING sound/missing.bank"), std::string::npos);
    EXPECT_NE(log.find("Break at: "), std::string::npos);
    EXPECT_NE(log.find("[FMOD] Error: The bank file is not a bank description. ("), std::string::npos);
    // A refused bank is still summed up, with nothing in it.
    EXPECT_NE(zarntest::CapturedLogText().find("Loaded 'sound/broken.bank' [(nil)] with -1 vcas, -1 groups, -1 "
                                               "events, -1 strings.\n"),
              std::string::npos);
}

TEST_F(SoundSystemTest, WithoutInitNothingLoadsAndUpdatesAreHarmless)
{
    // The file is really there, so the null below comes from the absent system and not from a
    // missing path.
    mData.Write("sound/Master.bank", "bank 1\n");
    cSoundSystem sound;
    sound.Update();
    EXPECT_EQ(sound.LoadBank("sound/Master.bank"), nullptr);
    EXPECT_FALSE(sound.IsInitialized());
}

} // namespace
