/*
 * Exercises saving, reading, checking and erasing named files under a mounted save folder, and
 * what remains on disk when a step fails. Requests go through the fixture's short helpers, and
 * Recorder keeps what the storage hands to its callback, so a test can compare return value,
 * callback, log and disk. Writes go to a temporary file that is then moved over the target, and
 * many tests look for the old contents or leftover temporaries after an induced failure. The last
 * part starts this same program as a child, kills it while it saves and checks that a whole save
 * survives.
 */
#include "logged_lines.h"
#include "main_log_capture.h"
#include "support/test_support.h"
#include "systemlib/path_fingerprint.h"
#include "systemlib/persistent_storage.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/wide_string.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using systemlibtest::CountLogged;
using systemlibtest::Logged;
using systemlibtest::LoggedLines;
using systemlibtest::LoggedText;
using systemlibtest::MainLogCapture;
using testing::ElementsAre;
using testing::StartsWith;

// A copy of one callback's arguments. Path and data are copied into strings, so they stay valid
// after the callback returns.
struct Result
{
    bool success;
    std::string path;
    std::string data;
    int32_t length;
    int32_t tag;
    uint64_t tag64;
};

// Collects what the storage reports through its callback records.
struct Recorder
{
    std::vector<Result> results;
    // Holds the address of this Recorder, so a copied or moved Recorder would still report into
    // the first one.
    PersistentStorageCallback callback{this, &Recorder::Receive};

    static void Receive(void* context, bool success, const char* path, const void* data, int32_t length, int32_t tag,
                        uint64_t tag64)
    {
        auto* self = static_cast<Recorder*>(context);
        // A null data pointer becomes an empty string; length is stored separately, so a test can
        // still see what was passed for it.
        self->results.push_back(
            {success, path, data ? std::string(static_cast<const char*>(data), length) : "", length, tag, tag64});
    }
    // Needs at least one result; back() on an empty vector is undefined.
    const Result& Last() const { return results.back(); }
};

class PersistentStorageTest : public testing::Test
{
protected:
    PersistentStorageTest()
    {
        // Storage is a member and is therefore built before this mount. A test that wants
        // leftovers cleaned from this folder has to call SetRootPath or build another storage.
        EXPECT_GT(zarn::MountDirectory(saves.Str().c_str(), "SAVEGAME", true), 0);
        storage.GetRootPath(root);
    }

    // Each helper passes its own pair of tags (99 with the write, 3 and 4 with the read, and so
    // on), so a test can tell that the callback got the tags of its own request.
    bool Set(const char* name, const std::string& data, int32_t tag = 7)
    {
        return storage.SetPersistentString(root, name, data.data(), static_cast<uint32_t>(data.size()),
                                           &recorder.callback, tag, 99);
    }
    bool Get(const char* name) { return storage.GetPersistentString(root, name, &recorder.callback, 3, 4); }
    bool Exists(const char* name) { return storage.CheckPersistentStringExists(root, name, &recorder.callback, 5, 6); }
    bool Erase(const char* name) { return storage.ErasePersistentString(root, name, &recorder.callback, 8, 9); }

    MainLogCapture log;
    zarntest::TempDir saves;
    PersistentStorage storage{"SAVEGAME:"};
    std::string root;
    Recorder recorder;
};

TEST_F(PersistentStorageTest, ASaveIsWrittenReadListedAndErasedThroughTheCallbacks)
{
    ASSERT_TRUE(Set("profile", "player=7", 12));
    EXPECT_TRUE(recorder.Last().success);
    EXPECT_EQ(recorder.Last().path, "SAVEGAME:profile");
    // A write reports length 0 whatever its size; only the read below returns data and the length
    // 8.
    EXPECT_EQ(recorder.Last().length, 0);
    EXPECT_EQ(recorder.Last().tag, 12);
    EXPECT_EQ(recorder.Last().tag64, 99u);
    EXPECT_EQ(saves.Read("profile"), "player=7");

    ASSERT_TRUE(Get("profile"));
    EXPECT_EQ(recorder.Last().data, "player=7");
    EXPECT_EQ(recorder.Last().length, 8);
    EXPECT_EQ(recorder.Last().tag, 3);
    EXPECT_EQ(recorder.Last().tag64, 4u);

    EXPECT_TRUE(Exists("profile"));
    EXPECT_EQ(recorder.Last().path, "SAVEGAME:profile");
    std::vector<zarn::FileSearchEntry> listed;
    zarn::FindFilesMatching("SAVEGAME:", "*", zarn::FileSearch_Files, false, listed);
    EXPECT_THAT(listed, ElementsAre(zarn::FileSearchEntry{"profile", zarn::FileSearchKind_File}))
        << "no temporary file is left beside the save";

    ASSERT_TRUE(Erase("profile"));
    EXPECT_TRUE(recorder.Last().success);
    EXPECT_FALSE(Exists("profile"));
    EXPECT_FALSE(Get("profile"));
    EXPECT_EQ(recorder.Last().path, "SAVEGAME:profile");
    EXPECT_EQ(recorder.Last().data, "");
    EXPECT_FALSE(Erase("profile"));
    // Reading, checking or erasing a missing save is an ordinary answer and must not log anything.
    EXPECT_TRUE(LoggedLines().empty());
}

TEST_F(PersistentStorageTest, ASaveReplacesTheOldContentsWholeAndMayLieInAFolder)
{
    // The first save is the longer one, so writing over it in place without truncating would leave
    // 4995 old bytes behind the new text.
    ASSERT_TRUE(Set("slots/slot1", std::string(5000, 'a')));
    ASSERT_TRUE(Set("slots/slot1", "short"));
    EXPECT_EQ(saves.Read("slots/slot1"), "short");
    ASSERT_TRUE(Get("slots/slot1"));
    EXPECT_EQ(recorder.Last().data, "short");
}

TEST_F(PersistentStorageTest, AnEmptySaveReadsAsAFailureWithoutData)
{
    // Written directly to disk, past the storage, so that the file exists and is empty. A caller
    // of Get therefore cannot tell an empty save from a missing one by the return value.
    saves.Write("empty", "");
    EXPECT_FALSE(Get("empty"));
    EXPECT_FALSE(recorder.Last().success);
    EXPECT_EQ(recorder.Last().path, "SAVEGAME:empty");
    EXPECT_EQ(recorder.Last().length, 0);
}

TEST_F(PersistentStorageTest, NamesThatLeaveTheSaveFolderAreRefusedByEveryRequest)
{
    struct Case
    {
        const char* name;
        bool allowed;
    };
    // Only a whole path component of two dots is refused, so x..y and ... pass. A backslash
    // separates components just as a slash does, and a colon anywhere, a leading separator or an
    // empty name is refused.
    const Case cases[] = {
        {"profile", true},       {"slots/a.sav", true},  {"x..y", true},       {"...", true},
        {"a/.../b", true},       {"..", false},          {"../escape", false}, {"slots/../../escape", false},
        {"slots\\..\\x", false}, {"/etc/passwd", false}, {"\\server", false},  {"C:/Windows/x", false},
        {"SAVEGAME:x", false},   {"a:b", false},         {"slots/..", false},  {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PersistentStorage::IsAllowedName(c.name), c.allowed) << c.name;

    // Each request refuses before touching the disk, reports the name and says why.
    const char* escape = "../escape";
    EXPECT_FALSE(Set(escape, "data"));
    EXPECT_FALSE(Get(escape));
    EXPECT_FALSE(Exists(escape));
    EXPECT_FALSE(Erase(escape));
    ASSERT_EQ(recorder.results.size(), 4u);
    for (const Result& result : recorder.results)
    {
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.path, escape);
    }
    EXPECT_EQ(CountLogged("Filename [../escape] is not allowed by PersistentStorage."), 4u);
    // The parent folder is where ../escape would have landed, both as the save and as its plain
    // temporary name.
    EXPECT_FALSE(fs::exists(saves.Path().parent_path() / "escape"));
    EXPECT_FALSE(fs::exists(saves.Path().parent_path() / "escape.tmp"));
}

TEST_F(PersistentStorageTest, AFailedWriteLeavesTheOldSaveAndIsReportedCritically)
{
    ASSERT_TRUE(Set("profile", "old save"));
    // A file-size limit makes the write of the temporary file come up short, as a full disk would (the log
    // file stays well below it).
    {
        // The braces end the limit before the checks, so it applies to this one save only. 65536
        // of the 100000 bytes get through, which is the count the first log line gives.
        zarntest::FileSizeLimit limit(65536);
        EXPECT_FALSE(Set("profile", std::string(100000, 'n')));
    }
    EXPECT_FALSE(recorder.Last().success);
    EXPECT_EQ(recorder.Last().path, "SAVEGAME:profile");
    EXPECT_EQ(saves.Read("profile"), "old save");
    EXPECT_EQ(zarntest::CountTemporaryFiles(saves.Path()), 0u);

    const std::string disk = (saves.Path() / "profile").string();
    // The order matters: the short write first, then the two critical lines, then the assertion.
    // The first line says profile.tmp, although the file on disk has 16 hex digits in its name.
    // The fingerprint is made from the path on disk, not from the SAVEGAME: path.
    const std::vector<std::string> lines = LoggedLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Failed writing to 'SAVEGAME:profile.tmp' (write 65536 bytes out of 100000)");
    EXPECT_EQ(lines[1], "[CRITICAL] Failed to save file: SAVEGAME:profile");
    EXPECT_EQ(lines[2],
              "[CRITICAL] Fingerprint:" + MakePathFingerprint(zarn::Utf8ToWide(saves.Str() + "/profile")) + ".");
    EXPECT_THAT(lines[3], StartsWith("Assert failure 'false' at "));
}

TEST_F(PersistentStorageTest, AFailedMoveLeavesTheTargetAsItWasAndNoTemporaryFile)
{
    // A folder holding a file cannot be replaced by a file.
    saves.Write("profile/keep", "kept");
    // The write itself succeeds here and only the final move fails, so this covers the cleanup
    // after a complete temporary file.
    EXPECT_FALSE(Set("profile", "new save"));
    EXPECT_FALSE(recorder.Last().success);
    EXPECT_EQ(saves.Read("profile/keep"), "kept");
    size_t moveLines = 0;
    for (const std::string& line : LoggedLines())
        moveLines += testing::Matches(testing::MatchesRegex("Fail OS_MoveFile '" + saves.Str() +
                                                            "/profile\\.[0-9a-f]{16}\\.tmp' -> '" + saves.Str() +
                                                            "/profile'"))(line);
    EXPECT_EQ(moveLines, 1u) << LoggedText();
    EXPECT_EQ(zarntest::CountTemporaryFiles(saves.Path()), 0u);
}

// A link planted under the name the temporary file once had is never written through, and a second writer
// of the same save (another client on the same folder) never takes this one's temporary file away.
TEST_F(PersistentStorageTest, TheTemporaryFileIsNeitherAPlantedLinkNorSharedWithAnotherWriter)
{
    zarntest::TempDir elsewhere;
    elsewhere.Write("victim", "ORIGINAL");
    fs::create_symlink(elsewhere.Path() / "victim", saves.Path() / "profile.tmp");
    ASSERT_TRUE(Set("profile", "SAVE DATA"));
    EXPECT_EQ(elsewhere.Read("victim"), "ORIGINAL");
    EXPECT_EQ(saves.Read("profile"), "SAVE DATA");
    EXPECT_FALSE(fs::is_symlink(saves.Path() / "profile"));
    // Removes the link itself, not the file it points at, so that no .tmp entry is left over for
    // the count at the end.
    fs::remove(saves.Path() / "profile.tmp");

    // Writers on two threads stand for two clients: every save succeeds and the last one stays whole.
    std::atomic<int> failures{0};
    auto writer = [&failures](char letter)
    {
        for (int i = 0; i < 100; ++i)
        {
            // The length grows with i and the text is a single letter, so a file mixed from two
            // saves would show a second letter or a wrong length.
            const std::string save(4096 + i, letter);
            failures += !PersistentStorage::WriteFileViaTemp("SAVEGAME:shared", save.data(),
                                                             static_cast<uint32_t>(save.size()), nullptr, 0, 0);
        }
    };
    std::thread first(writer, 'a');
    std::thread second(writer, 'b');
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    const std::string last = saves.Read("shared");
    // The last move overall is also the last move of its thread, whose save has i = 99, so the
    // size is 4195 whichever thread wins.
    EXPECT_EQ(last.size(), 4096u + 99u);
    EXPECT_EQ(last.find_first_not_of(last[0]), std::string::npos);
    EXPECT_EQ(zarntest::CountTemporaryFiles(saves.Path()), 0u);
}

// A save killed while it writes leaves its temporary file. When the save folder next opens, this user's stale
// ones go; a fresh one (a writer still at work in another client) and files that only look alike stay.
TEST_F(PersistentStorageTest, OpeningTheSaveFolderRemovesTheTemporariesOfInterruptedSaves)
{
    // A name qualifies with some text, a dot, exactly 16 lowercase hex digits and .tmp. The rows
    // that stay break one condition each: too new, no digits, capitals, 15 digits, another
    // extension, or nothing before the dot.
    const struct
    {
        const char* name;
        bool stale;
        bool removed;
    } cases[] = {
        {"profile.3f5c010aca4d06f2.tmp", true, true},   {"session/abc/world.0123456789abcdef.tmp", true, true},
        {"profile.3fa47184549b3646.tmp", false, false}, {"profile.tmp", true, false},
        {"profile.3F5C010ACA4D06F2.tmp", true, false},  {"profile.3f5c010aca4d06f.tmp", true, false},
        {"profile.3f5c010aca4d06f2.txt", true, false},  {".3f5c010aca4d06f2.tmp", true, false},
    };
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& c : cases)
    {
        // The time is set after the write, because writing makes the file new again.
        saves.Write(c.name, "partial");
        if (c.stale)
            fs::last_write_time(saves.Path() / c.name, hourAgo);
    }
    // A link under such a name is not removed, and what it points at stays.
    zarntest::TempDir elsewhere;
    elsewhere.Write("victim", "ORIGINAL");
    fs::create_symlink(elsewhere.Path() / "victim", saves.Path() / "linked.0123456789abcdef.tmp");

    // Setting the root path triggers the cleaning, even though the path is the one the storage
    // already had. It reaches into subfolders: one of the two removed files lies in session/abc.
    storage.SetRootPath("SAVEGAME:");
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(saves.Path() / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_symlink(saves.Path() / "linked.0123456789abcdef.tmp"));
    EXPECT_EQ(elsewhere.Read("victim"), "ORIGINAL");
    EXPECT_EQ(CountLogged("Removed 2 temporary files that interrupted saves left in SAVEGAME:"), 1u);

    // A storage made on the folder cleans it as well; another user's files are not this one's to remove.
    saves.Write("again.0123456789abcdef.tmp", "partial");
    fs::last_write_time(saves.Path() / "again.0123456789abcdef.tmp", hourAgo);
    saves.Write("theirs.0123456789abcdef.tmp", "partial");
    fs::last_write_time(saves.Path() / "theirs.0123456789abcdef.tmp", hourAgo);
    // Only root can give a file away, and the && skips chown for other users. The file then still
    // belongs to this user and must be removed, so the last check expects it to exist exactly when
    // canGiveAway is true.
    const bool canGiveAway =
        geteuid() == 0 && chown((saves.Path() / "theirs.0123456789abcdef.tmp").c_str(), 65534, 65534) == 0;
    {
        // Building the object does the cleaning; it is not needed afterwards.
        PersistentStorage reopened("SAVEGAME:");
    }
    EXPECT_FALSE(fs::exists(saves.Path() / "again.0123456789abcdef.tmp"));
    EXPECT_EQ(fs::exists(saves.Path() / "theirs.0123456789abcdef.tmp"), canGiveAway);
}

TEST_F(PersistentStorageTest, ASaveOutsideEveryMountFailsWithoutWriting)
{
    PersistentStorage elsewhere("NOWHERE:");
    EXPECT_FALSE(elsewhere.SetPersistentString("NOWHERE:", "profile", "x", 1, &recorder.callback, 0, 0));
    EXPECT_FALSE(recorder.Last().success);
    EXPECT_TRUE(Logged("Failed writing to 'NOWHERE:profile.tmp' (write 0 bytes out of 1)"));
    // The storage built last becomes the instance, even while the fixture's own storage is still
    // alive.
    EXPECT_EQ(PersistentStorage::GetInstance(), &elsewhere);
}

TEST_F(PersistentStorageTest, DirectoryChecksReportTheirAnswer)
{
    EXPECT_TRUE(storage.CanReadConfigurationDirectory());
    EXPECT_TRUE(storage.CanWriteConfigurationDirectory());
    // The write check creates a real file, which must be gone again afterwards.
    EXPECT_FALSE(fs::exists(saves.Path() / "write_test"));
    uint64_t freeBytes = 0;
    EXPECT_TRUE(storage.GetFreeDiskSpace(freeBytes));
    EXPECT_GT(freeBytes, 0u);

    PersistentStorage elsewhere("NOWHERE:");
    EXPECT_FALSE(elsewhere.CanReadConfigurationDirectory());
    EXPECT_FALSE(elsewhere.CanWriteConfigurationDirectory());
    // A folder whose disk takes no byte: the test byte is refused only as the file closes.
    bool writable = true;
    {
        zarntest::FileSizeLimit limit(0);
        // The answer is kept and checked after the limit has ended, since a limit of 0 would also
        // stop other file output of this process. It starts as true, so only a real refusal
        // passes.
        writable = storage.CanWriteConfigurationDirectory();
    }
    EXPECT_FALSE(writable);
    EXPECT_FALSE(fs::exists(saves.Path() / "write_test"));
    EXPECT_THAT(LoggedLines(),
                testing::IsSupersetOf({"Check for read access: TRUE", "Check for write access: TRUE",
                                       "Check for read access: FALSE", "Check for write access: FALSE"}));
}

TEST_F(PersistentStorageTest, ResetModConfigDataRemovesTheWholeTree)
{
    // The file lies two folders deep, so removing only an empty or flat folder would not be
    // enough.
    saves.Write("mod_config_data/mod1/settings.txt", "x");
    storage.ResetModConfigData();
    EXPECT_FALSE(fs::exists(saves.Path() / "mod_config_data"));
    EXPECT_FALSE(Logged("Failed to delete mod config directory SAVEGAME:mod_config_data"));
}

TEST(PersistentStoragePaths, RelativePathsAndFingerprints)
{
    EXPECT_FALSE(PersistentStorage::IsRelativePath("APP:saves/a"));
    EXPECT_TRUE(PersistentStorage::IsRelativePath("saves/a.txt"));
    EXPECT_FALSE(PersistentStorage::IsRelativePath("/home/user/a.txt"));

    // Byte i of the path (low byte first) is mixed with the key's byte i ("Quorlan") and a running offset.
    EXPECT_EQ(MakePathFingerprint(u"A"), "achk");
    EXPECT_EQ(MakePathFingerprint(u""), "");
    EXPECT_EQ(MakePathFingerprint(u"AA").substr(0, 4), "achk");
    EXPECT_NE(MakePathFingerprint(u"AA").substr(4), "achk");
}

// A save is one generation: its number, its length, then bytes derived from the number, so a reader can
// tell a whole save from a torn one.
std::string MakeSave(uint32_t generation)
{
    // Sizes run from 32768 to 272768 bytes and differ between neighbouring generations: 7 gives
    // 32768 and 8 gives 72768. A mix of two saves then tends to show in the length as well as in
    // the bytes.
    const size_t size = 32768 + (generation % 7) * 40000;
    std::string save(size, '\0');
    // The text takes 26 bytes for generations of up to eight digits; the rest of the first 32 stay
    // zero, and the derived bytes begin after them.
    std::snprintf(save.data(), 32, "GEN %08u SIZE %08zu", generation, size);
    uint32_t x = generation * 2654435761u + 1;
    for (size_t i = 32; i < size; ++i)
    {
        // Unsigned arithmetic wraps by definition, so the same number gives the same bytes in
        // parent and child. The top byte is used because the low bits of such a generator repeat
        // after a short cycle.
        x = x * 1103515245u + 12345u;
        save[i] = static_cast<char>(x >> 24);
    }
    return save;
}

// Reads the number from the head, builds that save afresh and compares the two, so the length and
// every byte count. Generation is set once the head can be read, even if the comparison then
// fails; use it only when the result is true.
bool IsWholeSave(const std::string& contents, uint32_t& generation)
{
    unsigned parsed = 0;
    if (contents.size() < 32 || std::sscanf(contents.c_str(), "GEN %08u", &parsed) != 1)
        return false;
    generation = parsed;
    return contents == MakeSave(parsed);
}

// Run only as the child of the crash test: writes generation after generation until it is killed, and
// ends by itself if nobody does.
TEST(SaveCrashChild, DISABLED_WritesSavesUntilKilled)
{
    // Without both variables the test skips itself, so a run that merely enables disabled tests
    // does not start the loop.
    const char* folder = std::getenv("ZARN_SAVE_CRASH_DIR");
    const char* first = std::getenv("ZARN_SAVE_CRASH_FIRST");
    if (folder == nullptr || first == nullptr)
        GTEST_SKIP() << "runs as the crash test's child";
    zarn::InitSys();
    ASSERT_GT(zarn::MountDirectory(folder, "SAVEGAME", false), 0);
    PersistentStorage storage("SAVEGAME:");
    // 20 seconds is less than the parent's timeout of 25. A child that is never killed thus ends
    // normally, and the parent sees a wrong exit code instead of a timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (uint32_t generation = static_cast<uint32_t>(std::strtoul(first, nullptr, 10));
         std::chrono::steady_clock::now() < deadline; ++generation)
    {
        const std::string save = MakeSave(generation);
        ASSERT_TRUE(storage.SetPersistentString("SAVEGAME:", "profile", save.data(), static_cast<uint32_t>(save.size()),
                                                nullptr, 0, 0));
    }
}

TEST(PersistentStorageCrash, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewSaveWhole)
{
    zarntest::TempDir saves;
    // Generation 0 is put in place first, so there is a whole save to find even if the child dies
    // before finishing one.
    zarntest::WriteFile(saves.Path() / "profile", MakeSave(0));
    // The child is this same executable, so both sides share MakeSave and agree on the bytes.
    const std::string self = fs::read_symlink("/proc/self/exe").string();

    uint32_t generation = 0;
    int killedMidSave = 0;
    constexpr int kRuns = 30;
    for (int run = 0; run < kRuns; ++run)
    {
        zarntest::ProcessOptions options;
        options.environment["ZARN_SAVE_CRASH_DIR"] = saves.Str();
        // Each child begins one above the last save found, so numbers only rise and a lower one
        // later means that an old save came back.
        options.environment["ZARN_SAVE_CRASH_FIRST"] = std::to_string(generation + 1);
        options.signalToSend = SIGKILL;
        // Spread over start-up and the writing loop; the last run gives the writer ample time.
        options.signalAfter = std::chrono::milliseconds(run == kRuns - 1 ? 1500 : 40 + (run * 37) % 400);
        options.timeout = std::chrono::seconds(25);
        const zarntest::ProcessResult result = zarntest::RunProcess(
            self, {"--gtest_filter=SaveCrashChild.DISABLED_WritesSavesUntilKilled", "--gtest_also_run_disabled_tests"},
            options);
        ASSERT_FALSE(result.timedOut);
        // 128 plus the signal number, 137 here, stands for a death by SIGKILL. Any other code
        // means the child ended by itself or failed before the signal.
        ASSERT_EQ(result.exitCode, 128 + SIGKILL) << result.output;

        uint32_t found = 0;
        const std::string contents = zarntest::ReadFile(saves.Path() / "profile");
        ASSERT_TRUE(IsWholeSave(contents, found))
            << "run " << run << ": a torn save of " << contents.size() << " bytes";
        // Equal is allowed: the child may have been killed before its first save was moved into
        // place.
        ASSERT_GE(found, generation) << "run " << run << ": an older save came back";
        generation = found;
        const size_t left = zarntest::CountTemporaryFiles(saves.Path());
        killedMidSave += left > 0;
        ASSERT_LE(left, 1u) << "run " << run << ": one writer leaves at most the temporary file it was killed in";
        // The next child would leave these files alone because they are too new to count as stale.
        // Without this removal they would add up over the runs and break the limit of one above.
        for (const auto& entry : fs::directory_iterator(saves.Path()))
            if (entry.path().extension() == ".tmp")
                fs::remove(entry.path());
    }
    RecordProperty("generations", static_cast<int>(generation));
    // Recorded but not required, since timing decides how many kills land inside a write.
    RecordProperty("killed_mid_save", killedMidSave);
    EXPECT_GT(generation, 0u) << "the writer never finished a save";
}

} // namespace
