// The sound layer's banks: the text description they are read from, and the Studio system's handling of
// loaded, unloaded and refused banks.

#include "platform/fmod/bank_description.h"
#include "platform/fmod/fmod_core.h"
#include "platform/fmod/fmod_studio.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using fmodlayer::BankDescription;
using fmodlayer::ParseBankDescription;

// Checks the bank text parser directly and then the Studio system that loads the same text from
// files. The parser tests hand a string to ParseBankDescription and look at the BankDescription it
// fills, or at the error and the bank left empty. The system tests write such text into a
// temporary directory, load it by path and judge the result through returned codes, counts and
// handles. Those share a fixture that creates and initialises a system before each test body and
// releases it afterwards; the last test builds its own, because it needs one that is not yet
// initialised.
TEST(BankDescription, AWellFormedBankListsEveryEntryKind)
{
    BankDescription bank;
    // A comment may come before the "bank 1" header, blank lines are skipped, and "\r\n" and "\n"
    // endings may be mixed within one text.
    ASSERT_EQ(ParseBankDescription("# made by hand\n"
                                   "bank 1\r\n"
                                   "\n"
                                   "event event:/sfx/jump length=0.5 3d=1 param=pitch param=size\r\n"
                                   "event event:/music/loop\n"
                                   "bus bus:/SFX\n"
                                   "vca vca:/Music\n"
                                   "snapshot snapshot:/Paused\n"
                                   "event event:/sfx/hit 3d=1 size=2 min=3 max=40 bus=bus:/SFX/Hits\n"
                                   "parameter Weather min=-1 max=5 default=0.5\n"
                                   "string event:/sfx/jump\n"
                                   "event event:/amb/wind sound=amb/wind.ogg loop=1 volume=0.25\n"
                                   "vca vca:/Effects bus=bus:/SFX bus=bus:/UI\n"
                                   "snapshot snapshot:/Menu bus=bus:/SFX pause=1 volume=0.5 bus=bus:/Music mute=1\n",
                                   bank),
              FMOD_OK);
    // Entries keep the order of their lines, and lines of other kinds take no index: jump is 0,
    // loop 1, hit 2 and wind 3. The size is asserted because the indexing below would otherwise
    // run past the end.
    ASSERT_EQ(bank.events.size(), 4u);
    EXPECT_EQ(bank.events[0].sound, "") << "an event plays nothing unless it names a sound";
    EXPECT_EQ(bank.events[3].sound, "amb/wind.ogg");
    EXPECT_TRUE(bank.events[3].loop);
    EXPECT_FLOAT_EQ(bank.events[3].volume, 0.25f);
    EXPECT_FLOAT_EQ(bank.events[0].volume, 1.0f);
    // vcaBuses runs parallel to vcas, so a VCA that names no bus still has an entry, an empty one.
    // Without it the buses of vca:/Effects would sit at index 0, beside vca:/Music.
    ASSERT_EQ(bank.vcaBuses.size(), 2u);
    EXPECT_TRUE(bank.vcaBuses[0].empty());
    EXPECT_EQ(bank.vcaBuses[1], (std::vector<std::string>{"bus:/SFX", "bus:/UI"}));
    ASSERT_EQ(bank.snapshotSettings.size(), 2u);
    EXPECT_TRUE(bank.snapshotSettings[0].empty());
    // Each bus= on a snapshot line opens a new setting, and the options after it belong to that
    // bus until the next one. So pause=1 and volume=0.5 go to bus:/SFX and mute=1 goes to
    // bus:/Music, whose volume stays at the default 1.
    ASSERT_EQ(bank.snapshotSettings[1].size(), 2u);
    EXPECT_EQ(bank.snapshotSettings[1][0].bus, "bus:/SFX");
    EXPECT_TRUE(bank.snapshotSettings[1][0].pause);
    EXPECT_FALSE(bank.snapshotSettings[1][0].mute);
    EXPECT_FLOAT_EQ(bank.snapshotSettings[1][0].volume, 0.5f);
    EXPECT_EQ(bank.snapshotSettings[1][1].bus, "bus:/Music");
    EXPECT_TRUE(bank.snapshotSettings[1][1].mute);
    EXPECT_FLOAT_EQ(bank.snapshotSettings[1][1].volume, 1.0f);
    EXPECT_EQ(bank.events[0].bus, "bus:/") << "the master bus unless one is named";
    EXPECT_FLOAT_EQ(bank.events[2].soundSize, 2.0f);
    EXPECT_FLOAT_EQ(bank.events[2].minDistance, 3.0f);
    EXPECT_FLOAT_EQ(bank.events[2].maxDistance, 40.0f);
    EXPECT_EQ(bank.events[2].bus, "bus:/SFX/Hits");
    ASSERT_EQ(bank.parameters.size(), 1u);
    EXPECT_EQ(bank.parameters[0].name, "Weather");
    EXPECT_FLOAT_EQ(bank.parameters[0].minimum, -1.0f);
    EXPECT_FLOAT_EQ(bank.parameters[0].maximum, 5.0f);
    EXPECT_FLOAT_EQ(bank.parameters[0].defaultValue, 0.5f);
    EXPECT_EQ(bank.events[0].path, "event:/sfx/jump");
    EXPECT_FLOAT_EQ(bank.events[0].lengthSeconds, 0.5f);
    EXPECT_TRUE(bank.events[0].is3D);
    EXPECT_EQ(bank.events[0].parameters, (std::vector<std::string>{"pitch", "size"}));
    EXPECT_FLOAT_EQ(bank.events[1].lengthSeconds, 0.0f);
    EXPECT_FALSE(bank.events[1].is3D);
    // Only a bus line declares a bus. Those merely named by an event, a VCA or a snapshot, such as
    // bus:/UI, are not added here.
    EXPECT_EQ(bank.buses, std::vector<std::string>{"bus:/SFX"});
    EXPECT_EQ(bank.vcas, (std::vector<std::string>{"vca:/Music", "vca:/Effects"}));
    EXPECT_EQ(bank.snapshots, (std::vector<std::string>{"snapshot:/Paused", "snapshot:/Menu"}));
    EXPECT_EQ(bank.strings, std::vector<std::string>{"event:/sfx/jump"});
}

TEST(BankDescription, AnyMalformedLineRefusesTheWholeBank)
{
    // The loop runs to the limit inclusive, so the line holds p0 up to p followed by the limit:
    // one parameter more than allowed.
    const std::string tooManyParameters = []
    {
        std::string line = "event event:/a";
        for (size_t i = 0; i <= fmodlayer::kMaxEventParameters; ++i)
            line += " param=p" + std::to_string(i);
        return line;
    }();
    const std::string tooManyBuses = []
    {
        std::string line = "vca vca:/a";
        for (size_t i = 0; i <= fmodlayer::kMaxNamedBuses; ++i)
            line += " bus=bus:/b" + std::to_string(i);
        return line;
    }();
    // The good bus line comes before the bad one on purpose: the parser has already passed an
    // acceptable entry when it fails, which gives the check for empty buses below something to
    // catch.
    const char* header = "bank 1\nbus bus:/ok\n";
    // Each body is a single line with one reason to be refused. A snapshot's volume=0.5 before any
    // bus= has no setting to belong to, for instance. The text with an embedded zero byte passes
    // its length of 12, since a plain literal would end at "bus bus:/a" and be accepted.
    const std::string bodies[] = {
        "event event:/a length=-1",
        "event event:/a length=nan",
        "event event:/a length=inf",
        "event event:/a length=1e7",
        "event event:/a length=",
        "event event:/a length=2x",
        "event event:/a 3d=2",
        "event event:/a param=",
        "event event:/a loudness=3",
        "event event:/a min=5 max=4",
        "event event:/a max=-1",
        "event event:/a size=nan",
        "event event:/a bus=SFX",
        "parameter",
        "parameter p min=1 max=0",
        "parameter p default=2",
        "parameter p step=1",
        "event bus:/wrong-kind",
        "event event:/",
        "bus",
        "bus bus:/a extra",
        "vca bus:/a",
        "snapshot event:/a",
        "sound event:/a",
        "event event:/a sound=",
        "event event:/a sound=/etc/passwd",
        "event event:/a sound=../outside.ogg",
        "event event:/a sound=music/../../outside.ogg",
        "event event:/a sound=a//b.ogg",
        "event event:/a sound=./a.ogg",
        "event event:/a sound=dir/",
        "event event:/a sound=c:\\windows.ogg",
        "event event:/a sound=" + std::string(fmodlayer::kMaxSoundPathLength + 1, 'a'),
        "event event:/a loop=2",
        "event event:/a volume=11",
        "event event:/a volume=-0.1",
        "vca vca:/a bus=SFX",
        "vca vca:/a volume=1",
        "vca vca:/a bus=bus:/a extra",
        "snapshot snapshot:/s volume=0.5",
        "snapshot snapshot:/s bus=bus:/a volume=12",
        "snapshot snapshot:/s bus=bus:/a mute=yes",
        "snapshot snapshot:/s bus=bus:/a pause=2",
        "snapshot snapshot:/s bus=bus:/a fade=1",
        tooManyBuses,
        std::string("bus bus:/a\0b", 12),
        std::string(fmodlayer::kMaxBankLineLength + 1, 'x'),
        tooManyParameters,
    };
    for (const std::string& body : bodies)
    {
        BankDescription bank;
        EXPECT_EQ(ParseBankDescription(header + body + "\n", bank), FMOD_ERR_FORMAT) << body;
        EXPECT_TRUE(bank.buses.empty()) << "a refused bank leaves nothing half read: " << body;
    }
    // The first line that is neither blank nor a comment has to be exactly "bank 1": another
    // number, no number, an extra word or an entry in its place refuses the text, and so does
    // having no such line.
    const std::string headers[] = {"", "# only a comment\n", "bank 2\n", "bank\n", "bank 1 extra\n", "bus bus:/a\n"};
    for (const std::string& text : headers)
    {
        BankDescription bank;
        EXPECT_EQ(ParseBankDescription(text, bank), FMOD_ERR_FORMAT) << text;
    }
}

// GoogleTest builds a new fixture for each test, so directory and system are fresh and the bank
// counts start from zero.
class StudioSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(FMOD::Studio::System::create(&mSystem, FMOD_VERSION), FMOD_OK);
        ASSERT_EQ(mSystem->initialize(256, FMOD_STUDIO_INIT_NORMAL, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp failed, and then there may be no system to
        // release.
        if (mSystem != nullptr)
            mSystem->release();
    }

    std::string WriteBank(const std::string& name, const std::string& text) { return mDir.Write(name, text); }

    zarntest::TempDir mDir;
    FMOD::Studio::System* mSystem = nullptr;
};

TEST_F(StudioSystemTest, LoadedBanksCountTheirContentsAndRefuseASecondLoad)
{
    const std::string path = WriteBank("Master.bank", "bank 1\nbus bus:/A\nbus bus:/B\nvca vca:/V\nevent event:/e\n");
    FMOD::Studio::Bank* bank = nullptr;
    ASSERT_EQ(mSystem->loadBankFile(path.c_str(), FMOD_STUDIO_LOAD_BANK_NORMAL, &bank), FMOD_OK);
    ASSERT_NE(bank, nullptr);
    // Starts at a value no count can have, so a call that returned FMOD_OK without writing its
    // result would be noticed.
    int count = -1;
    EXPECT_EQ(bank->getBusCount(&count), FMOD_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(bank->getVCACount(&count), FMOD_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(bank->getEventCount(&count), FMOD_OK);
    EXPECT_EQ(count, 1);

    // A non-null marker that is never dereferenced: finding null afterwards proves that the
    // refused load cleared the caller's pointer.
    FMOD::Studio::Bank* again = reinterpret_cast<FMOD::Studio::Bank*>(1);
    EXPECT_EQ(mSystem->loadBankFile(path.c_str(), FMOD_STUDIO_LOAD_BANK_NORMAL, &again), FMOD_ERR_EVENT_ALREADY_LOADED);
    EXPECT_EQ(again, nullptr);

    // The bank has two buses but the array one slot, so the written count must be 1, not 2.
    FMOD::Studio::Bus* buses[1] = {};
    int written = -1;
    EXPECT_EQ(bank->getBusList(buses, 1, &written), FMOD_OK);
    EXPECT_EQ(written, 1) << "the list stops at the caller's capacity";
    EXPECT_EQ(mSystem->getBankCount(&count), FMOD_OK);
    EXPECT_EQ(count, 1);
}

TEST_F(StudioSystemTest, AnUnloadedBankAnswersAsAStaleHandle)
{
    const std::string path = WriteBank("Master.bank", "bank 1\nbus bus:/A\n");
    FMOD::Studio::Bank* bank = nullptr;
    ASSERT_EQ(mSystem->loadBankFile(path.c_str(), FMOD_STUDIO_LOAD_BANK_NORMAL, &bank), FMOD_OK);
    // The bus has to be fetched while its bank is loaded, so that a handle to something inside the
    // bank can be tried after the unload too.
    FMOD::Studio::Bus* bus = nullptr;
    int written = 0;
    ASSERT_EQ(bank->getBusList(&bus, 1, &written), FMOD_OK);
    ASSERT_EQ(bank->unload(), FMOD_OK);

    int count = 0;
    // These calls go through pointers obtained before the unload. The layer must recognise them as
    // stale and answer with an error, not follow them to destroyed objects.
    EXPECT_EQ(bank->getBusCount(&count), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(bank->unload(), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(bus->lockChannelGroup(), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(mSystem->getBankCount(&count), FMOD_OK);
    EXPECT_EQ(count, 0);
    // Unloaded, the same file loads again.
    EXPECT_EQ(mSystem->loadBankFile(path.c_str(), FMOD_STUDIO_LOAD_BANK_NORMAL, &bank), FMOD_OK);
}

TEST_F(StudioSystemTest, BanksThatCannotBeReadAreRefusedWithTheirReason)
{
    // The results tell the causes apart: a missing file, a directory, contents that are not the
    // text format, and an empty path. The huge bank exceeds the size limit by the seven bytes of
    // its header line, and expects the file error, not the format error.
    const struct
    {
        std::string path;
        FMOD_RESULT result;
    } cases[] = {
        {mDir.Str() + "/missing.bank", FMOD_ERR_FILE_NOTFOUND},
        {mDir.Str(), FMOD_ERR_FILE_BAD},
        {WriteBank("compiled.bank", std::string("RIFF\0\0\0\0FEV ", 12)), FMOD_ERR_FORMAT},
        {WriteBank("huge.bank", "bank 1\n" + std::string(fmodlayer::kMaxBankFileSize, '#')), FMOD_ERR_FILE_BAD},
        {"", FMOD_ERR_INVALID_PARAM},
    };
    for (const auto& c : cases)
    {
        // Set to the marker again for every case, so a null left by the case before cannot pass
        // for this one's.
        FMOD::Studio::Bank* bank = reinterpret_cast<FMOD::Studio::Bank*>(1);
        EXPECT_EQ(mSystem->loadBankFile(c.path.c_str(), FMOD_STUDIO_LOAD_BANK_NORMAL, &bank), c.result) << c.path;
        EXPECT_EQ(bank, nullptr) << c.path;
    }
}

TEST(StudioSystem, NothingLoadsBeforeInitialisationOrForAnotherVersion)
{
    FMOD::Studio::System* system = reinterpret_cast<FMOD::Studio::System*>(1);
    EXPECT_EQ(FMOD::Studio::System::create(&system, 0x00020100u), FMOD_ERR_HEADER_MISMATCH);
    EXPECT_EQ(system, nullptr);
    ASSERT_EQ(FMOD::Studio::System::create(&system, FMOD_VERSION), FMOD_OK);
    FMOD::Studio::Bank* bank = nullptr;
    // The path does not exist either, yet the uninitialised error is expected: the system's state
    // is checked ahead of the file.
    EXPECT_EQ(system->loadBankFile("/nonexistent", FMOD_STUDIO_LOAD_BANK_NORMAL, &bank), FMOD_ERR_STUDIO_UNINITIALIZED);
    EXPECT_EQ(system->update(), FMOD_ERR_STUDIO_UNINITIALIZED);
    ASSERT_EQ(system->initialize(16, FMOD_STUDIO_INIT_LIVEUPDATE, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    EXPECT_TRUE(system->IsLiveUpdateEnabled());
    EXPECT_EQ(system->initialize(16, FMOD_STUDIO_INIT_NORMAL, FMOD_INIT_NORMAL, nullptr), FMOD_ERR_INITIALIZED);
    EXPECT_EQ(system->update(), FMOD_OK);
    // Two updates were called, but the one refused before initialisation does not count.
    EXPECT_EQ(system->GetUpdateCount(), 1u);
    system->release();
}

} // namespace
