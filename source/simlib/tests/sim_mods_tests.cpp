// TheSim's workshop rows over the Steam workshop: without a Steam client the rows that need remote storage
// log and stop; with a standalone client described by a workshop fixture, scripts list, download, cache,
// check and query workshop mods, and archives land in their folders under "../mods".

#include "lua_test_support.h"

#include "mureonline/mod_workshop.h"
#include "mureonline/workshop_mod.h"
#include "platform/steam/steam_client.h"
#include "platform/steam/steam_standalone.h"
#include "systemlib/steam/steam_mod_workshop.h"
#include "systemlib/tests/main_log_capture.h"
#include "zarn_sys/zip_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// Drives TheSim's mod rows from Lua through two fixtures, one built on the other: the first has a
// simulation and a workshop object but no Steam client, the second adds a mods folder, a download
// cache, a captured log and a client started from a JSON description. A test prepares folders and
// archives, starts the client, calls rows through Run, then pumps frames by hand, since Steam's
// answers and finished unpacking threads are handled only there. Results are read back from Lua
// globals, the disk, the log and the client's journal. The gModWorkshop pointer ties these
// together and has to be valid for as long as the simulation lives.
constexpr const char* kNoRemoteStorage = "SteamRemoteStorage returned NULL.";

// Owns the workshop object behind gModWorkshop and starts a simulation on top of it; no Steam
// client is running unless a derived fixture starts one.
class ModRowsTest : public luatest::SimulationTest
{
protected:
    void SetUp() override
    {
        SimulationTest::SetUp();
        auto impl = std::make_unique<SteamModWorkshop>();
        // The raw pointer is taken before the move, which leaves impl empty. It gives tests the
        // update state and thread count of the implementation.
        mImpl = impl.get();
        mWorkshop = std::make_unique<ModWorkshop>(std::move(impl));
        // The global is set before Start, so the workshop is already in place when the simulation
        // comes up.
        gModWorkshop = mWorkshop.get();
        ASSERT_TRUE(Start());
        // Drops what starting up logged, so the exact counts in the tests cover only their own
        // calls.
        zarntest::ClearCapturedLog();
    }
    void TearDown() override
    {
        // The simulation goes first because destroying it cancels unfinished downloads, which
        // needs a live workshop. The global is then cleared before its object is destroyed, so it
        // never dangles.
        mSimulation.reset();
        gModWorkshop = nullptr;
        mWorkshop.reset();
        SimulationTest::TearDown();
    }

    std::unique_ptr<ModWorkshop> mWorkshop;
    // Borrowed from mWorkshop, so it must not be used once mWorkshop has been reset.
    SteamModWorkshop* mImpl = nullptr;
};

TEST_F(ModRowsTest, RowsNeedingRemoteStorageLogAndStop)
{
    // select('#', ...) counts returned values, so "0" means the row returned nothing at all, which
    // is not the same as returning nil.
    EXPECT_EQ(Run("return select('#', TheSim:QueueDownloadTempMod('workshop-123', '1.0'))"), "0");
    // Lua evaluates the arguments from left to right, so `called` is read after the row has run;
    // nil shows that the callback was not invoked.
    EXPECT_EQ(Run("return select('#', TheSim:StartDownloadTempMods(function() called = true end)), called"), "0|nil");
    EXPECT_EQ(Run("TheSim:VerifyModVersions({{name = 'mymod'}, {name = 'workshop-123', version = '1.0'}}) "
                  "return 'done'"),
              "done");
    // One message for each of the three calls above: the version check logs once for its whole
    // list, not once per entry.
    EXPECT_EQ(luatest::CountLogged(kNoRemoteStorage), 3u);
    // A bad entry is an argument error, raised before the platform is asked.
    EXPECT_NE(Run("TheSim:VerifyModVersions({{version = '1'}})").find("error: "), std::string::npos);
    // The count is still 3, which proves that the malformed entry was rejected before remote
    // storage was looked for.
    EXPECT_EQ(luatest::CountLogged(kNoRemoteStorage), 3u);
}

TEST_F(ModRowsTest, WorkshopRowsWithoutSteam)
{
    // The first answer may be either value, so it is only checked for being a boolean; asking a
    // second time must give false.
    const std::string first = Run("return TheSim:ShouldWarnModsLoaded()");
    EXPECT_EQ(Run("return TheSim:ShouldWarnModsLoaded()"), "false");
    EXPECT_TRUE(first == "true" || first == "false");
    for (const char* argument : {"''", "nil", "{}"})
        EXPECT_EQ(Run(std::string("return select('#', TheSim:GetWorkshopVersion(") + argument + "))"), "0") << argument;
    EXPECT_EQ(Run("return TheSim:GetWorkshopVersion('workshop-5')"), "");
    // The length operator raises an error on nil, so "0|0" also proves that both rows return
    // tables when there is no client.
    EXPECT_EQ(Run("return #TheSim:GetClientModsDownloading(), #TheSim:GetServerModsDownloading()"), "0|0");
    // 'ok' is reached only if none of the four rows raises an error, as Run would then return an
    // "error: " text instead.
    EXPECT_EQ(Run("TheSim:StartWorkshopQuery() TheSim:UpdateWorkshopMod('') TheSim:SubscribeToMod('12') "
                  "TheSim:CleanAllMods() return 'ok'"),
              "ok");
    // The first call takes the lock and the second finds it taken. The lock stays held after this
    // line, and the following steps build on that.
    EXPECT_EQ(Run("return TheSim:TryLockModDir(), TheSim:TryLockModDir()"), "true|false");
    EXPECT_EQ(Run("TheSim:UnlockModDir() return TheSim:TryLockModDir()"), "true");
    // A script that locks twice does not wait for itself.
    EXPECT_EQ(Run("TheSim:LockModDir() return TheSim:TryLockModDir()"), "false");
    Run("TheSim:UnlockModDir()");
}

TEST_F(ModRowsTest, TopModsWithoutSteamFailAtOnceAndReleaseTheirCallback)
{
    // The global is read in the same chunk with no frame pumped in between, so the callback must
    // run inside the call itself. "false/" is a failed result with an empty text.
    EXPECT_EQ(Run("TheSim:QueryTopMods(function(ok, text) top = tostring(ok) .. '/' .. text end) return top"),
              "false/");
    // The first query completed, so a second one is accepted.
    EXPECT_EQ(Run("top = nil TheSim:QueryTopMods(function(ok) top = ok end) return top"), "false");
    EXPECT_EQ(luatest::CountLogged("QueryTopMods called again before completing."), 0u);
    // Without the workshop's content interface a name query is never sent, so nothing answers it.
    EXPECT_EQ(Run("TheSim:QueryWorkshopModName('77', function(ok) named = ok end) return named"), "nil");
}

// A standalone Steam client described by a workshop fixture, the mods folder and the download cache beside
// the data folder, and the main logger captured.
class WorkshopWorldTest : public ModRowsTest
{
protected:
    void SetUp() override
    {
        // Clears settings inherited from the environment, which could otherwise change how the
        // standalone client starts or which user it reports.
        unsetenv("ZARN_STEAM_INIT_FAIL");
        unsetenv("ZARN_STEAM_USER_ID");
        ModRowsTest::SetUp();
        // Both folders have to exist before they are mounted below under the relative names the
        // workshop code uses.
        fs::create_directories(Mods());
        fs::create_directories(Cache());
        ASSERT_GE(zarn::MountSubfolder("../mods/", Mods().c_str(), nullptr), 0);
        ASSERT_GE(zarn::MountSubfolder("../cached_mods/", Cache().c_str(), nullptr), 0);
        mLog = std::make_unique<systemlibtest::MainLogCapture>();
        // MainLogCapture's mount came after the ones above; they stay.
        zarn::SetModFolderRetryDelay(1);
    }
    void TearDown() override
    {
        // The base teardown comes first, so the simulation and the workshop are destroyed while
        // the client still runs and the log is still captured.
        ModRowsTest::TearDown();
        mLog.reset();
        steam::Shutdown();
        steam::standalone::ClearJournal();
        // The environment and the settings below outlive the fixture object, so they are put back
        // here or the next test would inherit them.
        unsetenv("ZARN_STEAM_FIXTURE");
        zarn::SetModFolderRetryDelay(1000);
        SteamModWorkshop::SetModDirLockWait(5000);
    }

    // The real folder behind the "../mods/" mount, which lets tests inspect on disk what the
    // workshop wrote through the mounted name.
    fs::path Mods() const { return mDisk.Path() / "mods"; }
    fs::path Cache() const { return mDisk.Path() / "cached_mods"; }

    // Writes a mod archive to disk for the fixture to name.
    std::string Archive(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        // Entry names go to the writer exactly as given, so a test can ask for awkward ones such
        // as "../e" or names with backslashes.
        const std::string path = mDisk.Str() + "/" + name + ".zip";
        cZipWriter writer(path.c_str(), nullptr);
        for (const auto& [entry, contents] : entries)
            EXPECT_TRUE(writer.AddFileFromMemory(contents.data(), entry.c_str(), int32_t(contents.size()), true));
        // The archive is closed before its path is handed out, so the fixture never names a
        // half-written file.
        EXPECT_EQ(writer.Close(), 0);
        return path;
    }

    void StartSteam(const std::string& fixture)
    {
        const std::string path = mDisk.Str() + "/fixture.json";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before Init needs it.
        std::ofstream(path) << fixture;
        // Has to be set before Init, which starts the client that this file describes.
        setenv("ZARN_STEAM_FIXTURE", path.c_str(), 1);
        ASSERT_TRUE(steam::Init());
        // Forgets what starting the client recorded, so journal checks see only what the test
        // caused.
        steam::standalone::ClearJournal();
    }

    // Frames until the condition holds: the Steam pump, then the workshop's reaping of unpacking threads. Without
    // a count of frames it waits up to 20 s, since an unpacking thread on a loaded machine can take far longer
    // than any fixed number of short frames.
    bool PumpUntil(const std::function<bool()>& done, int frames = 0)
    {
        // Used only when frames is 0; with a positive count the loop ends by the count and ignores
        // the clock.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int i = 0; frames > 0 ? i < frames : std::chrono::steady_clock::now() < deadline; ++i)
        {
            // Tested before a frame is run, so a condition that already holds costs none. A
            // callback that always returns false therefore just runs the given number of frames,
            // and such callers ignore the result.
            if (done())
                return true;
            steam::RunCallbacks();
            gModWorkshop->Update();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // The last frame may have made the condition true, so it is tested once more after the
        // loop.
        return done();
    }
    // Both halves matter: the update can be over while unpacking threads still wait or work.
    // Waiting for this after StartWorkshopQuery relies on the query counting as an update by the
    // time the row returns, as PumpUntil tests before its first frame.
    bool Idle() const { return !mImpl->IsUpdating() && mImpl->GetUnpackingThreadCount() == 0; }
    // Returns the lines that start with the prefix, in journal order, so a test can check both
    // their number and their sequence.
    std::vector<std::string> Journal(const std::string& prefix) const
    {
        std::vector<std::string> lines;
        for (const std::string& line : steam::standalone::Journal())
            if (line.compare(0, prefix.size(), prefix) == 0)
                lines.push_back(line);
        return lines;
    }
    size_t Count(const std::string& line) const { return mLog->Count(line); }
    std::vector<std::string> FilesBelow(const fs::path& root) const
    {
        // A missing root gives an empty list. Only regular files are listed, so an empty folder
        // left behind does not show, and the result is sorted because directory iteration has no
        // fixed order.
        std::vector<std::string> files;
        if (fs::exists(root))
            for (const auto& entry : fs::recursive_directory_iterator(root))
                if (entry.is_regular_file())
                    files.push_back(fs::relative(entry.path(), root).generic_string());
        std::sort(files.begin(), files.end());
        return files;
    }
    // Runs a temporary-mod download from Lua and pumps until its callback ran; returns "ok|message".
    std::string DownloadTempMods()
    {
        // temp is cleared first, so the result of an earlier run cannot end the wait. The callback
        // may also fire inside this call, in which case the pump returns at once.
        Run("temp = nil TheSim:StartDownloadTempMods(function(ok, message) temp = tostring(ok) .. '|' .. message end)");
        PumpUntil([&] { return Run("return temp ~= nil") == "true"; });
        // If the callback never came, the pump gives up after its 20 seconds and this returns
        // "nil", which fails the caller's comparison.
        return Run("return temp");
    }

    zarntest::TempDir mDisk;
    std::unique_ptr<systemlibtest::MainLogCapture> mLog;
};

TEST_F(WorkshopWorldTest, SubscriptionsArriveAPageAtATime)
{
    // 120 subscriptions, all installed already: three pages and nothing to download.
    std::string items;
    for (int i = 1; i <= 120; ++i)
    {
        // Ids run from 1001 to 1120, and each version tag is the item's position, so a version
        // read back identifies its item.
        items += std::string(i > 1 ? "," : "") + "{\"id\": " + std::to_string(1000 + i) +
                 ", \"subscribed\": true, \"title\": \"Mod " + std::to_string(i) + "\", \"tags\": \"version:" +
                 std::to_string(i) + "\"}";
        // An existing folder is what makes the item count as installed, so no download starts.
        fs::create_directories(Mods() / ("workshop-" + std::to_string(1000 + i)));
    }
    StartSteam("{\"workshop\": [" + items + "]}");
    Run("TheSim:StartWorkshopQuery()");
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
    // 120 subscriptions in pages of 50 start at 0, 50 and 100, the last page holding 20.
    EXPECT_EQ(Journal("enumerated"), (std::vector<std::string>{"enumerated 0", "enumerated 50", "enumerated 100"}));
    // Id 1120 is item 120, on the third page, so its version shows that the last page's details
    // arrived too.
    EXPECT_EQ(Run("return TheSim:GetWorkshopVersion('workshop-1120')"), "120");
    EXPECT_EQ(Count("DownloadPublishedFileV2()"), 0u);
}

TEST_F(WorkshopWorldTest, UnsubscribedFoldersGoAndThePlayersOwnModsStay)
{
    const std::string archive = Archive("fresh", {{"modmain.lua", "fresh"}});
    // One folder for each case: 11 is subscribed, 12 is known but not subscribed, "mymod" lacks
    // the prefix and "workshop-x" has no number after it. Only 12 may be deleted.
    for (const char* folder : {"workshop-11", "workshop-12", "mymod", "workshop-x"})
    {
        fs::create_directories(Mods() / folder);
        zarntest::WriteFile(Mods() / folder / "modmain.lua", "old");
    }
    StartSteam(R"({"workshop": [
        {"id": 11, "subscribed": true, "title": "Kept", "tags": "version:1"},
        {"id": 12, "title": "Dropped"},
        {"id": 13, "subscribed": true, "title": "New", "tags": "version:2.0", "archive": ")" + archive + R"("}]})");
    Run("TheSim:StartWorkshopQuery()");
    ASSERT_TRUE(PumpUntil([&] { return Idle() && fs::exists(Mods() / "workshop-13"); }));
    EXPECT_FALSE(fs::exists(Mods() / "workshop-12"));
    // Still "old": a subscribed item that has a folder is not downloaded over.
    EXPECT_EQ(zarntest::ReadFile(Mods() / "workshop-11/modmain.lua"), "old");
    EXPECT_EQ(zarntest::ReadFile(Mods() / "mymod/modmain.lua"), "old");
    EXPECT_EQ(zarntest::ReadFile(Mods() / "workshop-x/modmain.lua"), "old");
    EXPECT_EQ(zarntest::ReadFile(Mods() / "workshop-13/modmain.lua"), "fresh");
    // The download was cached with its version.
    EXPECT_EQ(zarntest::ReadFile(Cache() / "13_0/version.txt"), "2.0");
    EXPECT_EQ(zarntest::ReadFile(Cache() / "13_0/download.cache"), zarntest::ReadFile(archive));
}

TEST_F(WorkshopWorldTest, AnUnpackingThreadWaitsForTheScriptsLockBeforeItReadsItsDownload)
{
    const std::string archive = Archive("m", {{"modmain.lua", "x"}});
    // Item 72 is cached already, but the main thread cannot install it while the scripts hold the folder.
    fs::create_directories(Cache() / "72_0");
    // The cached version equals the item's "version:1" tag, so only the lock keeps this copy from
    // being used.
    zarntest::WriteFile(Cache() / "72_0/version.txt", "1");
    zarntest::WriteFile(Cache() / "72_0/download.cache", zarntest::ReadFile(archive));
    StartSteam(R"({"workshop": [{"id": 71, "subscribed": true, "tags": "version:1", "archive": ")" + archive +
               R"("}, {"id": 72, "subscribed": true, "tags": "version:1", "archive": ")" + archive + R"("}]})");
    // The lock is taken before the query starts, so neither the main thread nor an unpacking
    // thread can reach the folder first.
    ASSERT_EQ(Run("return TheSim:TryLockModDir()"), "true");
    Run("TheSim:StartWorkshopQuery()");
    ASSERT_TRUE(PumpUntil([&] { return !mImpl->IsUpdating(); }));
    // Fifty further frames give a thread that ignored the lock time to show itself before the
    // checks.
    PumpUntil([] { return false; }, 50);
    EXPECT_FALSE(fs::exists(Mods() / "workshop-71"));
    EXPECT_FALSE(fs::exists(Mods() / "workshop-72"));
    EXPECT_EQ(Count("Already had this file in your cache, no need to download it again."), 0u);
    // The waiting threads hold no archive: nothing has been read from Steam yet.
    EXPECT_EQ(Journal("read "), std::vector<std::string>{});
    // One waiting thread per item: 72 has been sent down the download path as well, because its
    // cached copy could not be installed.
    EXPECT_EQ(mImpl->GetUnpackingThreadCount(), 2u);

    Run("TheSim:UnlockModDir()");
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
    EXPECT_TRUE(fs::exists(Mods() / "workshop-71/modmain.lua"));
    EXPECT_TRUE(fs::exists(Mods() / "workshop-72/modmain.lua"));
    // Two reads, so 72 came from Steam despite its cached copy.
    EXPECT_EQ(Journal("read ").size(), 2u);
}

TEST_F(WorkshopWorldTest, AnIncompleteListingDeletesAndDownloadsNothing)
{
    fs::create_directories(Mods() / "workshop-21");
    // A page size of 0 makes the client return an empty page while still reporting two
    // subscriptions, so the listing can make no progress.
    StartSteam(R"({"enumeration_page_size": 0, "workshop": [{"id": 21, "subscribed": true}, {"id": 22, "subscribed": true}]})");
    Run("TheSim:StartWorkshopQuery()");
    ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
    // A single request: an empty page ends the listing instead of being asked for again.
    EXPECT_EQ(Journal("enumerated"), (std::vector<std::string>{"enumerated 0"}));
    EXPECT_EQ(Count("Workshop listing stopped at 0 of 2 subscriptions."), 1u);
    // 21 was not in the part that was listed. Taking that part as complete would have deleted a
    // mod the player is subscribed to.
    EXPECT_TRUE(fs::exists(Mods() / "workshop-21"));
}

TEST_F(WorkshopWorldTest, PendingModsAreListedOnceTheirDetailsAreKnown)
{
    // Leaving UGCDownload unanswered keeps both items pending, so the lists can be read at
    // leisure. The client_only_mod tag decides which of the two lists an item appears in.
    StartSteam(R"({"unanswered": ["UGCDownload"], "workshop": [
        {"id": 51, "subscribed": true, "title": "Looks", "tags": "client_only_mod,version:1"},
        {"id": 52, "subscribed": true, "title": "Rules", "tags": "version:3"}]})");
    const char* lists = "local function names(list) local t = {} for _, m in ipairs(list) do "
                        "t[#t + 1] = m.modname .. '=' .. m.fancy_name end return table.concat(t, ',') end "
                        "return names(TheSim:GetClientModsDownloading()), names(TheSim:GetServerModsDownloading())";
    Run("TheSim:StartWorkshopQuery()");
    EXPECT_EQ(Run(lists), "|");
    // A download starts only after the details have arrived, so its log line marks the moment when
    // titles and tags are known.
    ASSERT_TRUE(PumpUntil([&] { return Count("DownloadPublishedFileV2()") > 0; }));
    EXPECT_EQ(Run(lists), "workshop-51=Looks|workshop-52=Rules");
    EXPECT_EQ(Run("return TheSim:GetWorkshopVersion('workshop-52')"), "3");
}

TEST_F(WorkshopWorldTest, EachVersionOfATemporaryModDownloadsOnce)
{
    const std::string archive = Archive("host", {{"modmain.lua", "host"}});
    StartSteam(R"({"workshop": [{"id": 21, "title": "Host mod", "tags": "version:1.0", "archive": ")" + archive +
               R"("}]})");
    EXPECT_EQ(Run("return TheSim:QueueDownloadTempMod('workshop-21', '1.0')"), "true");
    EXPECT_EQ(DownloadTempMods(), "true|Temp mods were updated.");
    EXPECT_EQ(zarntest::ReadFile(Mods() / "workshop-21/modmain.lua"), "host");

    // Changes the item in the running client, as if its author had published a new version.
    ASSERT_TRUE(steam::standalone::SetItemTags(21, "version:1.1"));
    EXPECT_EQ(Run("return TheSim:QueueDownloadTempMod('workshop-21', '1.1')"), "true");
    EXPECT_EQ(DownloadTempMods(), "true|Temp mods were updated.");
    // Each version keeps a cache folder of its own: 21_0 was taken by 1.0, so 1.1 went into 21_1.
    EXPECT_EQ(zarntest::ReadFile(Cache() / "21_0/version.txt"), "1.0");
    EXPECT_EQ(zarntest::ReadFile(Cache() / "21_1/version.txt"), "1.1");
    EXPECT_EQ(Count("Downloading temp mod file 8142508126285856769 [] [Host mod]..."), 2u);

    // Asked again, both versions come from the cache.
    fs::remove_all(Mods() / "workshop-21");
    EXPECT_EQ(Run("return TheSim:QueueDownloadTempMod('workshop-21', '1.1')"), "true");
    // The cached copy is installed while the mod is being queued, before any run starts. The run
    // below then has nothing left to download and says so in its message.
    EXPECT_EQ(Count("Installed mod from cache workshop-21 v:1.1"), 1u);
    EXPECT_EQ(DownloadTempMods(), "true|Temp mods were updated from the cache.");
    EXPECT_EQ(zarntest::ReadFile(Mods() / "workshop-21/modmain.lua"), "host");
    EXPECT_FALSE(fs::exists(Cache() / "21_2"));
    EXPECT_EQ(Count("Downloading temp mod file 8142508126285856769 [] [Host mod]..."), 2u);

    // A host's name must be the folder of an id, and is rebuilt from it.
    for (const char* name : {"workshop-21/../../x", "workshop-0", "mymod", "workshop-021"})
        EXPECT_EQ(Run(std::string("return TheSim:QueueDownloadTempMod('") + name + "', '1.1')"), "false") << name;
}

// Nothing is reported installed that is not on disk: while the scripts hold the mod folder, a cached temporary
// mod is downloaded instead, and the run then fails, as the folder still cannot be written.
TEST_F(WorkshopWorldTest, ATemporaryModTheLockedFolderCannotTakeFailsTheRun)
{
    const std::string archive = Archive("host", {{"modmain.lua", "host"}});
    StartSteam(R"({"workshop": [{"id": 21, "title": "Host mod", "tags": "version:1.0", "archive": ")" + archive +
               R"("}]})");
    EXPECT_EQ(Run("return TheSim:QueueDownloadTempMod('workshop-21', '1.0')"), "true");
    // This first run is there to fill the cache folder 21_0 that the rest of the test depends on.
    EXPECT_EQ(DownloadTempMods(), "true|Temp mods were updated.");
    ASSERT_TRUE(fs::exists(Cache() / "21_0/download.cache"));
    fs::remove_all(Mods() / "workshop-21");

    ASSERT_EQ(Run("return TheSim:TryLockModDir()"), "true");
    // Still true: the request is accepted and left for the run to download, since the cached copy
    // cannot be installed under the lock.
    EXPECT_EQ(Run("return TheSim:QueueDownloadTempMod('workshop-21', '1.0')"), "true");
    EXPECT_EQ(Count("Installed mod from cache workshop-21 v:1.0"), 0u);
    EXPECT_EQ(DownloadTempMods(), "false|The mod folder stayed locked; the mod is not installed.");
    Run("TheSim:UnlockModDir()");
    EXPECT_FALSE(fs::exists(Mods() / "workshop-21"));

    // Once the folder is free, the cache serves it.
    EXPECT_EQ(Run("return TheSim:QueueDownloadTempMod('workshop-21', '1.0')"), "true");
    EXPECT_EQ(DownloadTempMods(), "true|Temp mods were updated from the cache.");
    EXPECT_EQ(zarntest::ReadFile(Mods() / "workshop-21/modmain.lua"), "host");
}

// A cached download that no longer unpacks (cut short by a full disk or a crash) is no install: the mod is
// downloaded again, and a later request skips the damaged copy for the good one.
TEST_F(WorkshopWorldTest, ACachedDownloadThatDoesNotUnpackIsDownloadedAgain)
{
    const std::string archive = Archive("host", {{"modmain.lua", "host"}});
    const std::string bytes = zarntest::ReadFile(archive);
    StartSteam(R"({"workshop": [{"id": 21, "title": "Host mod", "tags": "version:1.0", "archive": ")" + archive +
               R"("}]})");
    fs::create_directories(Cache() / "21_0");
    zarntest::WriteFile(Cache() / "21_0/version.txt", "1.0");
    // The version file matches but the archive is cut in half. A zip keeps its directory at the
    // end, so the copy cannot be unpacked.
    zarntest::WriteFile(Cache() / "21_0/download.cache", bytes.substr(0, bytes.size() / 2));

    EXPECT_EQ(Run("return TheSim:QueueDownloadTempMod('workshop-21', '1.0')"), "true");
    EXPECT_EQ(Count("Installed mod from cache workshop-21 v:1.0"), 0u);
    EXPECT_EQ(DownloadTempMods(), "true|Temp mods were updated.");
    EXPECT_EQ(zarntest::ReadFile(Mods() / "workshop-21/modmain.lua"), "host");
    // The good copy goes into the next folder, as 21_0 is still occupied by the damaged one.
    EXPECT_EQ(zarntest::ReadFile(Cache() / "21_1/download.cache"), bytes);

    fs::remove_all(Mods() / "workshop-21");
    EXPECT_EQ(Run("return TheSim:QueueDownloadTempMod('workshop-21', '1.0')"), "true");
    EXPECT_EQ(DownloadTempMods(), "true|Temp mods were updated from the cache.");
    EXPECT_EQ(zarntest::ReadFile(Mods() / "workshop-21/modmain.lua"), "host");
    EXPECT_EQ(Count("Installed mod from cache workshop-21 v:1.0"), 1u);
    // At least once, because each later request may come across the damaged copy again before it
    // reaches the good one.
    EXPECT_GE(Count("Cached download of workshop-21 v:1.0 in ../cached_mods/21_0 cannot be installed"), 1u);
}

// A disk with room for each file of the mod but not for the whole download: the mod installs, and no cut copy
// is kept as the cache of its version.
TEST_F(WorkshopWorldTest, ADownloadTheDiskCannotHoldWholeIsNotCached)
{
    // The fixed seed gives the same bytes on each run, and random bytes do not compress, which
    // keeps the archive about as large as its contents.
    std::mt19937 random(7);
    std::string noise(100000, '\0');
    for (char& c : noise)
        c = char(random());
    // Both files are 100000 bytes long; the second is the first shifted by one byte, so their
    // contents differ.
    const std::string archive = Archive("host", {{"a.tex", noise}, {"b.tex", noise.substr(1) + "b"}});
    // Guards the premise: the 150000 limit below must lie between the size of one file and that of
    // the archive, or the test would prove nothing.
    ASSERT_GT(fs::file_size(archive), 200000u);
    StartSteam(R"({"workshop": [{"id": 21, "title": "Host mod", "tags": "version:1.0", "archive": ")" + archive +
               R"("}]})");
    {
        // The limit ends with this block, so it does not affect the checks that follow.
        zarntest::FileSizeLimit limit(150000);
        EXPECT_EQ(Run("return TheSim:QueueDownloadTempMod('workshop-21', '1.0')"), "true");
        EXPECT_EQ(DownloadTempMods(), "true|Temp mods were updated.");
    }
    EXPECT_EQ(zarntest::ReadFile(Mods() / "workshop-21/a.tex"), noise);
    EXPECT_EQ(FilesBelow(Cache()), std::vector<std::string>{});
    EXPECT_EQ(Count("The download of workshop-21 v:1.0 cannot be kept in ../cached_mods/21_0"), 1u);
}

TEST_F(WorkshopWorldTest, TemporaryModsUnpackTheirArchivesSafely)
{
    // Wanted entries are mixed with ones to skip. The dot in "v1.2" is allowed because only names
    // that begin with a dot are hidden, and backslashes have to become folder separators.
    const std::string archive = Archive("mixed", {{"a.lua", "a"},
                                                  {"b.json", "{}"},
                                                  {".git/x", "x"},
                                                  {"d/.h/y", "y"},
                                                  {"../e", "e"},
                                                  {"d\\sub\\c.tex", "c"},
                                                  {"v1.2/m.tex", "m"},
                                                  {"x.bin", "b"}});
    StartSteam(R"({"workshop": [{"id": 81, "tags": "version:1", "archive": ")" + archive + R"("}]})");
    Run("TheSim:QueueDownloadTempMod('workshop-81', '1')");
    EXPECT_EQ(DownloadTempMods(), "true|Temp mods were updated.");
    EXPECT_EQ(FilesBelow(Mods()), (std::vector<std::string>{"workshop-81/a.lua", "workshop-81/d/sub/c.tex",
                                                             "workshop-81/v1.2/m.tex"}));
    // The listing above covers the mods folder; this looks one level higher, where "../e" would
    // land if taken relative to that folder.
    EXPECT_FALSE(fs::exists(mDisk.Path() / "e"));
    for (const char* skipped : {"b.json", ".git/x", "d/.h/y", "../e", "x.bin"})
        EXPECT_EQ(Count(std::string("\tSkipping file ") + skipped), 1u) << skipped;
}

TEST_F(WorkshopWorldTest, AModFolderThatCannotBeCreatedDoesNotFailTheRun)
{
    const std::string archive = Archive("m", {{"a.lua", "a"}});
    fs::remove_all(Mods());
    // With a plain file in place of the mods folder, each attempt to create a folder below it
    // fails.
    zarntest::WriteFile(Mods(), "not a folder");
    StartSteam(R"({"workshop": [{"id": 91, "tags": "version:1", "archive": ")" + archive + R"("}]})");
    Run("TheSim:QueueDownloadTempMod('workshop-91', '1')");
    EXPECT_EQ(DownloadTempMods(), "true|Temp mods were updated.");
    // Three attempts with a pause after each, which is why SetUp shortens the retry delay. Unlike
    // a folder that stays locked, this does not turn the run's result into false.
    EXPECT_EQ(Count("Failed to create mod folder [../mods/workshop-91]. Sleep and try again..."), 3u);
}

TEST_F(WorkshopWorldTest, TemporaryRunsSkipBannedItemsAndStopAtRefusals)
{
    const std::string archive = Archive("m", {{"a.lua", "a"}});
    StartSteam(R"({"workshop": [
        {"id": 31, "banned": true, "archive": ")" + archive + R"("},
        {"id": 32, "tags": "version:1", "archive": ")" + archive + R"("},
        {"id": 41, "details_result": 15}]})");
    // Both go into one run, so it also shows that a banned item is passed over without stopping
    // the one queued after it.
    Run("TheSim:QueueDownloadTempMod('workshop-31', '') TheSim:QueueDownloadTempMod('workshop-32', '')");
    EXPECT_EQ(DownloadTempMods(), "true|Temp mods were updated.");
    EXPECT_EQ(Count("Attempted to download a banned mod. Ignoring mod."), 1u);
    EXPECT_FALSE(fs::exists(Mods() / "workshop-31"));
    EXPECT_TRUE(fs::exists(Mods() / "workshop-32/a.lua"));

    // The refused item comes first, with another behind it, to show that the error ends the whole
    // run. Version 2 of item 32 is not cached, so it would need a download if it stayed queued.
    Run("TheSim:QueueDownloadTempMod('workshop-41', '') TheSim:QueueDownloadTempMod('workshop-32', '2')");
    EXPECT_EQ(DownloadTempMods(), "false|Access to mod denied");
    EXPECT_EQ(Count("ModWorkshop::OnError: Access to mod denied"), 1u);
    // The run's queue went with the error.
    EXPECT_EQ(DownloadTempMods(), "true|Temp mods were updated from the cache.");
}

TEST_F(WorkshopWorldTest, VersionChecksNameTheModsThatDiffer)
{
    StartSteam(R"({"workshop": [{"id": 61, "tags": "version:2"}, {"id": 62, "tags": "version:1"}]})");
    // The script defines GetModFancyName itself to record which mods the check asks a name for.
    // Item 61 differs (1 against 2), 62 matches and "mymod" is not a workshop item.
    Run("checked = {} function GetModFancyName(name) checked[#checked + 1] = name return 'x' end "
        "TheSim:VerifyModVersions({{name = 'workshop-61', version = '1'}, {name = 'workshop-62', version = '1'}, "
        "{name = 'mymod', version = '1'}})");
    // A fixed number of frames, since nothing announces the end of the check and names that should
    // not appear need time to do so.
    PumpUntil([] { return false; }, 20);
    EXPECT_EQ(Run("return table.concat(checked, ',')"), "workshop-61");
}

TEST_F(WorkshopWorldTest, TopModsAndItemNames)
{
    // A title of 127 letters and an "é" is cut by Steam's 129-byte field inside the "é": no longer UTF-8.
    const std::string cut = std::string(127, 'a') + "\u00e9";
    // Item 62 has the most votes but an unusable title, and 64 belongs to another app. That leaves
    // 63 with 7 votes ahead of 61 with 5.
    StartSteam(R"({"workshop": [
        {"id": 61, "title": "Second", "votes": 5},
        {"id": 62, "title": ")" + cut + R"(", "votes": 9},
        {"id": 63, "title": "First", "votes": 7},
        {"id": 64, "title": "Elsewhere", "app_id": 1, "votes": 99}]})");
    Run("TheSim:QueryTopMods(function(ok, text) top = tostring(ok) .. ' ' .. text end)");
    ASSERT_TRUE(PumpUntil([&] { return Run("return top ~= nil") == "true"; }));
    EXPECT_EQ(Run("return top"),
              "true {\"modnames\": [\"First\", \"Second\"], \"modlinks\": {\"First\": "
              "\"https://steamcommunity.com/sharedfiles/filedetails/?id=63\", \"Second\": "
              "\"https://steamcommunity.com/sharedfiles/filedetails/?id=61\"}}");
    // Three, not two: 62 is counted among the details received and dropped only when the answer is
    // put together.
    EXPECT_EQ(Count("GOT top mod details...3"), 1u);

    Run("TheSim:QueryWorkshopModName('63', function(ok, name) named = tostring(ok) .. '/' .. name end)");
    ASSERT_TRUE(PumpUntil([&] { return Run("return named ~= nil") == "true"; }));
    EXPECT_EQ(Run("return named"), "true/First");
    EXPECT_EQ(Count("QueryWorkshopModName(63)"), 1u);
}

TEST_F(WorkshopWorldTest, SubscribingAndCleaningUp)
{
    StartSteam(R"({"workshop": [{"id": 65}]})");
    for (const char* folder : {"workshop-65", "mymod"})
        fs::create_directories(Mods() / folder);
    fs::create_directories(Cache() / "65_0");
    Run("TheSim:SubscribeToMod('workshop-65') TheSim:SubscribeToMod('65') TheSim:SubscribeToMod('workshop-0')");
    // Three calls leave one line: item 65 is subscribed once, and id 0 never reaches Steam.
    EXPECT_EQ(Journal("subscribed"), (std::vector<std::string>{"subscribed 65"}));
    Run("TheSim:CleanAllMods()");
    // Cleaning removes a workshop folder even though its item was subscribed just above, and
    // empties the cache, while the player's own folder stays.
    EXPECT_FALSE(fs::exists(Mods() / "workshop-65"));
    EXPECT_TRUE(fs::exists(Mods() / "mymod"));
    EXPECT_FALSE(fs::exists(Cache() / "65_0"));
    EXPECT_EQ(Count("DeleteUnsubscribedFiles [../mods,true]"), 1u);
}

TEST_F(WorkshopWorldTest, CancellingTellsThePendingRunAndDropsItsAnswers)
{
    // The delay keeps the details request unanswered while the simulation is destroyed below.
    StartSteam(R"({"call_delay": 3, "workshop": [{"id": 66, "tags": "version:1"}]})");
    Run("TheSim:QueueDownloadTempMod('workshop-66', '1') "
        "TheSim:StartDownloadTempMods(function() answered = true end)");
    // Destroying the simulation cancels the run. The Lua state that holds the callback goes with
    // it, so a late answer must not try to call it.
    mSimulation.reset();
    EXPECT_EQ(Count("ModWorkshop::CancelDownloads clearing all unfinished downloads"), 1u);
    // Gives the delayed answer time to arrive; that its handler logs nothing shows that the answer
    // was dropped.
    PumpUntil([] { return false; }, 20);
    EXPECT_EQ(Count("OnPublishedFileDetailsResultForTempMod "), 0u);
}

} // namespace
