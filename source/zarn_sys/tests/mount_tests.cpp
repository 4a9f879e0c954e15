/*
 * Checks the virtual file layer, where a path such as DATA:both.txt is resolved through mounted
 * folders and zip packages, against real files in a temporary directory. Tests create files, mount
 * their folders or packages under prefixes, then read, write, search or delete through those
 * prefixes and compare the outcome with the disk and the captured log. Mounts, log and check
 * failure count outlive a single test, so the fixture resets the first two, and tests compare the
 * count as a difference. Mounting belongs to the init thread, while lookups may run on others.
 */
#include "file_test_helpers.h"
#include "support/test_support.h"
#include "zarn_sys/assert.h"
#include "zarn_sys/disk_utils.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"
#include "zip_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace
{

namespace fs = std::filesystem;
using filetest::D;
using filetest::F;
using filetest::ReadRest;
using filetest::ReadVirtual;
using testing::ElementsAre;
using testing::HasSubstr;
using zarn::FileSearchEntry;

std::vector<FileSearchEntry> Find(const char* path, const char* pattern, uint32_t flags = zarn::FileSearch_All,
                                  bool recursive = false)
{
    // The list starts with a stale entry, so a search that appended to its output, or gave up
    // without clearing it, would fail the exact comparisons made on the result, including those
    // that expect nothing.
    std::vector<FileSearchEntry> out = {{"stale", 1}};
    zarn::FindFilesMatching(path, pattern, flags, recursive, out);
    return out;
}

class MountTest : public ::testing::Test
{
protected:
    // Google Test builds a new fixture for each test, so file names can repeat between tests.
    // TearDown runs before this member is destroyed, so no mount outlasts the directory object it
    // was made from.
    zarntest::TempDir mTemp;

    void SetUp() override
    {
        zarn::InitSys();
        zarn::UnmountAll();
        // Cleared last, so that nothing logged by the two calls above reaches the tests that
        // compare the whole captured text.
        zarntest::ClearCapturedLog();
    }
    void TearDown() override { zarn::UnmountAll(); }

    std::string Folder(const char* name)
    {
        // Missing parents are created too, which nested names such as root/saves rely on, and a
        // folder that already exists is accepted.
        fs::create_directories(mTemp.Path() / name);
        return (mTemp.Path() / name).string();
    }
};

TEST_F(MountTest, TwoFoldersUnderOnePrefix)
{
    const std::string older = Folder("older");
    const std::string newer = Folder("newer");
    mTemp.Write("older/both.txt", "old");
    mTemp.Write("older/only_old.txt", "only old");
    mTemp.Write("newer/both.txt", "new");

    const int32_t first = zarn::MountDirectory(older.c_str(), "DATA", false);
    // A failed mount returns -1 and uses up no index: the next successful one still gets first +
    // 1.
    EXPECT_EQ(zarn::MountZip((mTemp.Str() + "/missing.zip").c_str(), "DATA"), -1);
    const int32_t second = zarn::MountDirectory(newer.c_str(), "DATA", false);
    EXPECT_EQ(second, first + 1);

    // The folder mounted last is asked first, so its both.txt hides the older one. A file it lacks
    // is still found in the older folder.
    EXPECT_EQ(ReadVirtual("DATA:both.txt"), "new");
    EXPECT_EQ(ReadVirtual("DATA:only_old.txt"), "only old");
    EXPECT_TRUE(zarn::FileExists("DATA:only_old.txt"));

    // Writing goes to the newest folder and creates the missing subfolder there. The stream is
    // released before the disk is checked, so the file is closed by then.
    zarn::StreamPtr out = zarn::OpenWriteStream("DATA:written/w.txt");
    ASSERT_TRUE(out);
    out->Write("w", 1);
    out.reset();
    EXPECT_TRUE(fs::exists(fs::path(newer) / "written/w.txt"));
    EXPECT_FALSE(fs::exists(fs::path(older) / "written"));

    std::string full;
    EXPECT_TRUE(zarn::GetExistingFullPath("DATA:only_old.txt", full));
    EXPECT_EQ(full, older + "/only_old.txt");
    // GetFullPath answers where a new file would go, hence the newest folder, even though nothing
    // is there yet. GetExistingFullPath needs the file to exist and names the folder that really
    // holds it.
    EXPECT_TRUE(zarn::GetFullPath("DATA:not_yet.txt", full));
    EXPECT_EQ(full, newer + "/not_yet.txt");
    EXPECT_FALSE(zarn::GetExistingFullPath("DATA:not_yet.txt", full));

    // Removal reaches the older folder as well, because that is where the file lives. A removal
    // limited to the write target would leave it visible.
    EXPECT_TRUE(zarn::RemoveFile("DATA:only_old.txt"));
    EXPECT_FALSE(zarn::FileExists("DATA:only_old.txt"));
    EXPECT_TRUE(zarn::CreateDir("DATA:made/here"));
    EXPECT_TRUE(zarn::DirectoryExists("DATA:made/here"));
    EXPECT_TRUE(zarn::RemoveDir("DATA:made", true));
    EXPECT_FALSE(zarn::DirectoryExists("DATA:made"));
}

TEST_F(MountTest, PrefixesAreCaseSensitiveAndUnknownOnesGoToTheDefaultMount)
{
    const std::string settings = Folder("settings");
    const std::string data = Folder("data");
    mTemp.Write("settings/settings.ini", "settings");
    mTemp.Write("data/plain.txt", "plain");
    // A colon is an ordinary character in a POSIX file name, so these files can only be reached if
    // the default mount receives the path with its prefix still attached.
    mTemp.Write("data/settings:settings.ini", "default");
    mTemp.Write("data/UNMOUNTED:x.txt", "unmounted");
    zarn::MountDirectory(settings.c_str(), "SETTINGS", false);
    zarn::MountDirectory(data.c_str(), nullptr, false);

    EXPECT_EQ(ReadVirtual("SETTINGS:settings.ini"), "settings");
    // Lower case does not match SETTINGS. The whole text settings:settings.ini becomes the file
    // name under the default mount, which gives "default" rather than "settings".
    EXPECT_EQ(ReadVirtual("settings:settings.ini"), "default");
    EXPECT_EQ(ReadVirtual("plain.txt"), "plain");
    EXPECT_EQ(ReadVirtual("UNMOUNTED:x.txt"), "unmounted");
    // An empty prefix is hashed over the whole path; not being a mount, the path goes whole to the default.
    mTemp.Write("data/:odd", "odd");
    EXPECT_EQ(ReadVirtual(":odd"), "odd");
}

TEST_F(MountTest, PrefixesSharingAHashAreToldApartByTheirText)
{
    // h = h * 31 + c: one character up by one and the next down by 31 keeps the hash.
    const struct
    {
        // Worked for the first pair: A and G give 65 * 31 + 71 = 2086, and B and ( give 66 * 31 +
        // 40 = 2086. The remaining letters are equal, so the full hashes are equal too.
        const char* own;
        const char* sameHash;
    } pairs[] = {{"AGREEMENTS", "B(REEMENTS"}, {"SETTINGS", "T&TTINGS"}, {"LOGGING", "M0GGING"}};
    const std::string data = Folder("data");
    zarn::MountDirectory(data.c_str(), nullptr, false);
    for (const auto& pair : pairs)
    {
        const std::string own = Folder(pair.own);
        mTemp.Write(std::string(pair.own) + "/login_token.key", pair.own);
        zarn::MountDirectory(own.c_str(), pair.own, false);
        const std::string ownPath = std::string(pair.own) + ":login_token.key";
        const std::string otherPath = std::string(pair.sameHash) + ":login_token.key";

        // Not mounted, the look-alike goes whole to the default mount, which has no such file.
        EXPECT_EQ(ReadVirtual(otherPath.c_str()), "<none>") << pair.sameHash;
        EXPECT_FALSE(zarn::FileExists(otherPath.c_str())) << pair.sameHash;
        // The same path now exists under the default mount with the look-alike prefix as part of
        // its file name, which shows where the lookup really went.
        mTemp.Write("data/" + otherPath, "default");
        EXPECT_EQ(ReadVirtual(otherPath.c_str()), "default") << pair.sameHash;

        // Mounted, it is a mount of its own, read and written there; the first keeps its folder.
        const std::string other = Folder(pair.sameHash);
        zarn::MountDirectory(other.c_str(), pair.sameHash, false);
        // Once the look-alike is a mount, its own empty folder answers and the file in the default
        // folder is no longer reached: a matched prefix does not fall back to the default mount.
        EXPECT_EQ(ReadVirtual(otherPath.c_str()), "<none>") << pair.sameHash;
        zarn::StreamPtr written = zarn::OpenWriteStream((std::string(pair.sameHash) + ":settings.ini").c_str());
        ASSERT_NE(written, nullptr);
        written.reset();
        EXPECT_TRUE(fs::exists(fs::path(other) / "settings.ini")) << pair.sameHash;
        EXPECT_FALSE(fs::exists(fs::path(own) / "settings.ini")) << pair.sameHash;
        EXPECT_EQ(ReadVirtual(ownPath.c_str()), pair.own);
        // The listing has to be kept apart as well: login_token.key from the first folder must not
        // show up here.
        EXPECT_THAT(Find((std::string(pair.sameHash) + ":").c_str(), "*"), ElementsAre(F("settings.ini")));
    }
    // A prefix whose hash is 0 is not the default mount's (empty) prefix either.
    mTemp.Write("data/plain.txt", "plain");
    // With signed characters the two bytes are 1 and -31, so the hash is 1 * 31 - 31 = 0. Were it
    // taken for the default prefix, plain.txt would be found and "plain" returned.
    EXPECT_EQ(ReadVirtual("\x01\xE1:plain.txt"), "<none>");
}

TEST_F(MountTest, WithoutAMatchingMountEverythingFails)
{
    // SetUp has removed all mounts, so there is not even a default one to fall back on.
    EXPECT_FALSE(zarn::FileExists("plain.txt"));
    EXPECT_EQ(zarn::OpenReadStream("plain.txt"), nullptr);
    EXPECT_EQ(zarn::OpenReadStreamToMemory("X:plain.txt"), nullptr);
    EXPECT_EQ(zarn::OpenAppendStream("plain.txt"), nullptr);
    EXPECT_EQ(zarntest::CapturedLogText(), "");
    EXPECT_EQ(zarn::OpenWriteStream("NOPE:w.txt"), nullptr);
    // The whole log is compared, so this also shows that the failed lookups before the write added
    // no message of their own. Only the write names the path it could not place.
    EXPECT_EQ(zarntest::CapturedLogText(), "None of the mounts matched 'NOPE:w.txt'\n");
    EXPECT_THAT(Find("NOPE:", "*"), testing::IsEmpty());
}

TEST_F(MountTest, APackageThatIsNoFileIsNotMountedAndSaysSo)
{
    // A directory with a package name: the path exists but cannot be read as a file, which is
    // reported, unlike a path that does not exist.
    const std::string folder = Folder("data.zip");
    EXPECT_EQ(zarn::MountZip(folder.c_str(), nullptr), -1);
    EXPECT_EQ(zarntest::CapturedLogText(), "Zip file '" + folder + "' is not a readable file; it is not mounted\n");
    // An absent package is the usual case and stays quiet.
    zarntest::ClearCapturedLog();
    EXPECT_EQ(zarn::MountZip((mTemp.Str() + "/none.zip").c_str(), nullptr), -1);
    EXPECT_EQ(zarntest::CapturedLogText(), "");
}

TEST_F(MountTest, PackagesRefuseWrites)
{
    mTemp.Write("p.zip", ziptest::Build({ziptest::Stored("a.txt", "a")}));
    zarn::MountZip((mTemp.Str() + "/p.zip").c_str(), "PKG");
    EXPECT_EQ(ReadVirtual("PKG:a.txt"), "a");
    EXPECT_EQ(zarn::OpenWriteStream("PKG:a.txt"), nullptr);
    // This message differs from the one for an unknown prefix: a mount did match here, but it
    // takes no writes.
    EXPECT_EQ(zarntest::CapturedLogText(), "Mounts did not allow writing to 'PKG:a.txt'\n");
    EXPECT_FALSE(zarn::RemoveFile("PKG:a.txt"));
    std::string full;
    // An entry inside a package has no path of its own on disk, so there is nothing to return even
    // though reading it works.
    EXPECT_FALSE(zarn::GetFullPath("PKG:a.txt", full));
}

TEST_F(MountTest, SearchMergesSourcesFilesFirstWithoutDuplicates)
{
    const std::string one = Folder("one");
    const std::string two = Folder("two");
    mTemp.Write("one/shared.lua", "");
    mTemp.Write("one/only_one.lua", "");
    mTemp.Write("one/twice/inner.lua", "");
    // "name" is a folder in the first source and a file in the second, which tests whether
    // duplicates are judged by kind as well as by name.
    mTemp.Write("one/name/x", "");
    mTemp.Write("two/shared.lua", "");
    mTemp.Write("two/name", "");
    mTemp.Write("two/twice/other.lua", "");
    mTemp.Write("p.zip", ziptest::Build({ziptest::Stored("shared.lua", "z"), ziptest::Stored("zipdir/z.lua", "z")}));
    zarn::MountDirectory(one.c_str(), "S", false);
    zarn::MountDirectory(two.c_str(), "S", false);
    zarn::MountZip((mTemp.Str() + "/p.zip").c_str(), "S");

    // shared.lua exists in all three sources and twice in two, yet each is listed once. "name"
    // stays twice, once as file and once as folder. Files come first, and each group is sorted by
    // name regardless of its source.
    EXPECT_THAT(Find("S:", "*"),
                ElementsAre(F("name"), F("only_one.lua"), F("shared.lua"), D("name"), D("twice"), D("zipdir")));
    // In a recursive search, files from folders carry their relative path with a backslash, while
    // the one from the package appears as z.lua, without zipdir.
    EXPECT_THAT(
        Find("S:", "*.lua", zarn::FileSearch_Files, true),
        ElementsAre(F("only_one.lua"), F("shared.lua"), F("twice\\inner.lua"), F("twice\\other.lua"), F("z.lua")));

    std::vector<FileSearchEntry> out = {{"stale", 1}};
    const unsigned before = zarn::GetCheckFailureCount();
    zarn::FindFilesMatching(nullptr, "*", zarn::FileSearch_All, false, out);
    zarn::FindFilesMatching("S:", nullptr, zarn::FileSearch_All, false, out);
    // Each null argument is reported once, and the output is still emptied, so a caller never goes
    // on with old entries.
    EXPECT_EQ(zarn::GetCheckFailureCount() - before, 2u);
    EXPECT_TRUE(out.empty());
}

TEST_F(MountTest, PackageInsideAMountedFolderIsReadable)
{
    const std::string data = Folder("data");
    mTemp.Write("data/mods/pack.zip", ziptest::Build({ziptest::Deflated("modinfo.lua", "name = 'pack'")}));
    zarn::MountDirectory(data.c_str(), "", false);
    // The path runs straight through the package name: mods/pack.zip is a file on disk and
    // modinfo.lua an entry within it, without the package being mounted itself.
    EXPECT_TRUE(zarn::FileExists("mods/pack.zip/modinfo.lua"));
    EXPECT_EQ(ReadVirtual("mods/pack.zip/modinfo.lua"), "name = 'pack'");
    auto memory = zarn::OpenReadStreamToMemory("mods/pack.zip/modinfo.lua");
    ASSERT_TRUE(memory);
    EXPECT_EQ(ReadRest(*memory), "name = 'pack'");
    // The lookups above may have left cached state behind. After it is dropped, the same path has
    // to resolve again from the disk.
    zarn::ClearSourceCaches();
    EXPECT_EQ(ReadVirtual("mods/pack.zip/modinfo.lua"), "name = 'pack'");
}

TEST_F(MountTest, MountedPackageAnswersForNestedPackages)
{
    mTemp.Write("outer.zip", ziptest::Build({ziptest::Stored("mods/x.zip/info.lua", "i")}));
    zarn::MountZip((mTemp.Str() + "/outer.zip").c_str(), "Z");
    // The package holds no entry called mods/x.zip, only one below it, yet the nested package
    // counts as an existing file. Case and slash direction do not matter. The plain folder mods
    // does not count as a file.
    EXPECT_TRUE(zarn::FileExists("Z:mods/x.zip"));
    EXPECT_TRUE(zarn::FileExists("Z:MODS\\X.ZIP"));
    EXPECT_TRUE(zarn::FileExists("Z:mods/x.zip/info.lua"));
    EXPECT_FALSE(zarn::FileExists("Z:mods"));
}

TEST_F(MountTest, EscapesThroughAMountAreRefused)
{
    const std::string saves = Folder("root/saves");
    // Both files really exist where the paths below lead: one level above the mounted folder and
    // two levels above it. The lookups therefore fail because they leave the mount, not because
    // nothing is there.
    mTemp.Write("root/profile.txt", "profile");
    mTemp.Write("secret.txt", "secret");
    zarn::MountDirectory(saves.c_str(), "SAVEGAME", true);

    EXPECT_FALSE(zarn::FileExists("SAVEGAME:../../secret.txt"));
    EXPECT_EQ(zarn::OpenReadStream("SAVEGAME:../profile.txt"), nullptr);
    EXPECT_EQ(zarn::OpenWriteStream("SAVEGAME:../../x"), nullptr);
    EXPECT_THAT(zarntest::CapturedLogText(), HasSubstr("Mounts did not allow writing to 'SAVEGAME:../../x'"));
    EXPECT_FALSE(fs::exists(mTemp.Path() / "x"));
    EXPECT_FALSE(zarn::RemoveFile("SAVEGAME:../../secret.txt"));
    EXPECT_TRUE(fs::exists(mTemp.Path() / "secret.txt"));
    // Climbing is refused both in the pattern and in the path of a search.
    EXPECT_THAT(Find("SAVEGAME:", "../../*"), testing::IsEmpty());
    EXPECT_THAT(Find("SAVEGAME:../..", "*.txt"), testing::IsEmpty());
}

TEST_F(MountTest, OpenStreamsOutliveTheirMounts)
{
    const std::string data = Folder("data");
    mTemp.Write("data/file.txt", "disk");
    mTemp.Write("p.zip", ziptest::Build({ziptest::Deflated("z.txt", "zipped")}));
    zarn::MountDirectory(data.c_str(), "D", false);
    zarn::MountZip((mTemp.Str() + "/p.zip").c_str(), "D");

    zarn::StreamPtr disk = zarn::OpenReadStream("D:file.txt");
    zarn::StreamPtr zipped = zarn::OpenReadStream("D:z.txt");
    ASSERT_TRUE(disk);
    ASSERT_TRUE(zipped);
    // Both streams are opened before this and read after it. An open stream, even one that unpacks
    // an entry, must keep what it needs alive itself and not lean on its mount.
    zarn::UnmountAll();
    EXPECT_FALSE(zarn::FileExists("D:file.txt"));
    EXPECT_EQ(zarn::OpenReadStream("D:z.txt"), nullptr);
    EXPECT_EQ(ReadRest(*disk), "disk");
    EXPECT_EQ(ReadRest(*zipped), "zipped");
}

TEST_F(MountTest, MountingOffTheInitThreadIsReported)
{
    const std::string data = Folder("data");
    const unsigned before = zarn::GetCheckFailureCount();
    // Joined at once, so the count and the log are read only after the other thread has finished.
    // The check reports and lets the program go on.
    std::thread([&] { zarn::MountDirectory(data.c_str(), "T", false); }).join();
    EXPECT_EQ(zarn::GetCheckFailureCount() - before, 1u);
    EXPECT_THAT(zarntest::CapturedLogText(), HasSubstr("std::this_thread::get_id() == sInitThread"));
}

TEST_F(MountTest, LookupsOnOtherThreadsWhileTheInitThreadMounts)
{
    const std::string data = Folder("data");
    mTemp.Write("data/f.txt", "f");
    zarn::MountDirectory(data.c_str(), "L", false);

    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread reader(
        [&]
        {
            while (!stop.load())
                if (ReadVirtual("L:f.txt") != "f")
                    ++failures;
        });
    // Odd rounds add the same folder under L again, 100 times in all, and even rounds add it under
    // OTHER. Whichever L mount answers, the content is "f", so another result means a lookup saw
    // the mounts half changed.
    for (int i = 0; i < 200; ++i)
        zarn::MountDirectory(data.c_str(), i % 2 ? "L" : "OTHER", false);
    stop = true;
    // The reader has to end before the count is judged, as it may still be in its last lookup when
    // stop is set.
    reader.join();
    EXPECT_EQ(failures.load(), 0);
}

// The desktop opener is found on PATH; a stand-in records the one argument it was given.
TEST_F(MountTest, OpenInShellHandsTheDiskPathToTheOpener)
{
    const std::string bin = Folder("bin");
    const std::string record = mTemp.Str() + "/opened.txt";
    // The record is written under a temporary name and then renamed, so the waiting loop below
    // cannot see it half written. It holds the argument count and the first argument.
    const std::string script = mTemp.Write("bin/xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > " + record +
                                                               ".tmp\nmv " + record + ".tmp " + record + "\n");
    chmod(script.c_str(), 0755);
    const std::string shots = Folder("cache/screen shots");
    zarn::MountDirectory((mTemp.Str() + "/cache").c_str(), "CACHE", false);

    const char* oldPath = std::getenv("PATH");
    // Copied at once, because setenv may invalidate the pointer returned by getenv.
    const std::string saved = oldPath ? oldPath : "";
    setenv("PATH", (bin + ":" + saved).c_str(), 1);
    zarn::OpenInShell("CACHE:screen shots/");
    zarn::OpenInShell("NOMOUNT-AT-ALL/");
    setenv("PATH", saved.c_str(), 1);

    // The opener runs on its own, so its record is awaited for up to 500 * 10 ms, or five seconds.
    for (int i = 0; i < 500 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A count of 1 shows that the space in "screen shots" did not split the path into two
    // arguments.
    EXPECT_EQ(zarntest::ReadFile(record), "1|" + shots + "/");
}

// However often a place is asked for, its opener starts once every few seconds; other places are not held
// back by it, and a path that names nothing starts nothing.
TEST_F(MountTest, OpenInShellOpensOnePlaceOnceInAWhile)
{
    Folder("cache/a");
    Folder("cache/b");
    zarn::MountDirectory((mTemp.Str() + "/cache").c_str(), "CACHE", false);
    const char* oldPath = std::getenv("PATH");
    const std::string saved = oldPath ? oldPath : "";
    // No opener on PATH: nothing is started from the test.
    setenv("PATH", Folder("empty-bin").c_str(), 1);
    const double reopen = zarn::kShellReopenSeconds;
    const struct
    {
        const char* path;
        // The time in seconds is passed in, so the waiting period is tested without sleeping.
        double at;
        // True means the request was let through, not that a program started, since PATH leads to
        // an empty folder. Place a opens at 1000.0 and again at exactly 1000.0 + reopen: the
        // refused requests between them do not restart the wait, but the second opening does.
        bool opened;
    } cases[] = {
        {"CACHE:a/", 1000.0, true},
        {"CACHE:a/", 1000.1, false},
        {"CACHE:b/", 1000.2, true},
        {"CACHE:a/", 1000.0 + reopen - 0.1, false},
        {"CACHE:a/", 1000.0 + reopen, true},
        {"CACHE:a/", 1000.0 + reopen + 0.1, false},
        {"CACHE:b/", 1000.2 + reopen, true},
        {"NOMOUNT-AT-ALL/", 2000.0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zarn::OpenInShellAt(c.path, c.at), c.opened) << c.path << " at " << c.at;
    setenv("PATH", saved.c_str(), 1);
}

} // namespace
