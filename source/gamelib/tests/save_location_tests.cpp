// Where the saves go: a save folder chosen by the scripts, a zipped save unpacked into "saves_mounted" (only
// names inside the save, only whole entries, the old save kept until the new one is complete), and netbook
// mode's frame interval and time-scale cap.

#include "online_test_support.h"

#include "gamelib/save_archive.h"
#include "simlib/simulation.h"
#include "systemlib/persistent_storage.h"

#include <minizip/zip.h>

#include <string>
#include <utility>
#include <vector>

namespace gametest
{
namespace
{

using SaveEntries = std::vector<std::pair<std::string, std::string>>;

// SaveEntries are stored uncompressed, so that a test can find and damage their bytes in the file.
void WriteZip(const std::string& path, const SaveEntries& entries)
{
    // APPEND_STATUS_CREATE starts a new archive, so a second call with the same path replaces the
    // first one; the test of the kept old save relies on that. A failed ASSERT leaves this helper
    // but not the calling test.
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, data] : entries)
    {
        zip_fileinfo info = {};
        // Of the last three zeros, the first is the compression method (stored), the second the
        // level, and the third turns zip64 off.
        ASSERT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0), ZIP_OK);
        // Folder entries such as "saves/" carry no data, so they are opened and closed without a
        // write.
        if (!data.empty())
        {
            ASSERT_EQ(zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// The first folder of a name is dropped, whatever it is called: "slot1/profile" becomes "profile".
// A folder entry or a name outside any folder is passed over, while a name that could lead
// elsewhere is refused.
TEST(SaveArchiveNamesTest, EntriesLandInsideTheSaveOrNowhere)
{
    using savearchive::EntryPlace;
    const struct
    {
        // A std::string, because the last name is built at run time: 256 characters after the
        // slash.
        std::string name;
        EntryPlace place;
        const char* relative;
    } cases[] = {
        {"saves/a.bin", EntryPlace::Write, "a.bin"},
        {"saves/b/c.bin", EntryPlace::Write, "b/c.bin"},
        {"slot1/profile", EntryPlace::Write, "profile"},
        {"saves/.hidden", EntryPlace::Write, ".hidden"},
        {"saves/b/", EntryPlace::Skip, ""},
        {"saves/", EntryPlace::Skip, ""},
        {"a.bin", EntryPlace::Skip, ""},
        {"saves/../up.bin", EntryPlace::Refuse, ""},
        {"saves/b/../../up.bin", EntryPlace::Refuse, ""},
        {"saves/..", EntryPlace::Refuse, ""},
        {"saves//etc/passwd", EntryPlace::Refuse, ""},
        {"saves/a//b", EntryPlace::Refuse, ""},
        {"saves/./a.bin", EntryPlace::Refuse, ""},
        {"saves/..\\up.bin", EntryPlace::Refuse, ""},
        {"saves/C:up.bin", EntryPlace::Refuse, ""},
        {"saves/SETTINGS:settings.ini", EntryPlace::Refuse, ""},
        {"saves/line\nbreak", EntryPlace::Refuse, ""},
        {"saves/" + std::string(256, 'x'), EntryPlace::Refuse, ""},
    };
    for (const auto& c : cases)
    {
        // Starting from a value that fits no case proves that PlaceEntry also empties the output
        // when it skips or refuses the name.
        std::string relative = "unchanged";
        EXPECT_EQ(savearchive::PlaceEntry(c.name.data(), c.name.size(), relative), c.place) << c.name;
        EXPECT_EQ(relative, c.relative) << c.name;
    }
    // A stored name that holds a zero byte is not what it seems to be.
    const std::string zero("saves/a.bin\0/../../x", 20);
    // The explicit length of 20 keeps the bytes after the zero. Read as a C string the name would
    // end there and look like "saves/a.bin", which the table above accepts.
    std::string relative;
    EXPECT_EQ(savearchive::PlaceEntry(zero.data(), zero.size(), relative), EntryPlace::Refuse);
}

// Works on the archive functions directly, without a game: one zip file and one output folder
// inside a temporary directory.
class SaveArchiveTest : public ::testing::Test
{
protected:
    std::string Zip() const { return (mDir.Path() / "save.zip").string(); }
    std::string Folder() const
    {
        // Creating a folder that already exists is no error, so Folder() can be called for each
        // unpacking. It does not empty the folder.
        std::filesystem::create_directories(mDir.Path() / "out");
        return (mDir.Path() / "out").string();
    }

    zarntest::TempDir mDir;
};

TEST_F(SaveArchiveTest, LimitsAndDamageFailTheWholeArchive)
{
    // Two entries of 100 bytes, 200 in all. The first unpacking must succeed, so that the later
    // failures can be put down to the limit or the damage under test.
    WriteZip(Zip(), {{"saves/a.bin", std::string(100, 'a')}, {"saves/b.bin", std::string(100, 'b')}});
    savearchive::Limits limits;
    EXPECT_TRUE(savearchive::Unpack(Zip().c_str(), Folder(), limits));

    const struct
    {
        const char* what;
        // In order: number of entries, bytes in one entry, bytes in all. Each row breaks a single
        // limit: 100 bytes against 99, then 200 in all against 199, then two entries against 1.
        savearchive::Limits limits;
    } tooMuch[] = {
        {"entry too large", {10000, 99, 1000}},
        {"too much in all", {10000, 100, 199}},
        {"too many entries", {1, 100, 1000}},
    };
    for (const auto& c : tooMuch)
        EXPECT_FALSE(savearchive::Unpack(Zip().c_str(), Folder(), c.limits)) << c.what;

    // One byte of an entry changed: its checksum no longer matches.
    std::string bytes = zarntest::ReadFile(Zip());
    // The stored bytes appear in the file as they are, so the run of 100 can be searched for.
    // Changing one byte in place keeps all sizes and offsets valid and leaves the checksum as the
    // thing that fails.
    bytes[bytes.find(std::string(100, 'b')) + 50] = 'X';
    zarntest::WriteFile(Zip(), bytes);
    EXPECT_FALSE(savearchive::Unpack(Zip().c_str(), Folder(), limits));

    // The text begins with the signature of a zip entry, but no archive directory follows.
    zarntest::WriteFile(Zip(), "PK\x03\x04 not really a zip");
    EXPECT_FALSE(savearchive::Unpack(Zip().c_str(), Folder(), limits));
    EXPECT_FALSE(savearchive::Unpack((mDir.Path() / "missing.zip").c_str(), Folder(), limits));
}

class SaveLocationTest : public OnlineGameTest
{
protected:
    std::filesystem::path Storage() const { return mRoot.Path() / "storage"; }
    std::string SaveRoot() const
    {
        std::string root;
        // Asked anew at each call, so a test sees the root that is current after each change.
        mGame->GetPersistentStorage()->GetRootPath(root);
        return root;
    }
    std::string ZipPath() const { return (mRoot.Path() / "upload.zip").string(); }
};

TEST_F(SaveLocationTest, SaveFolderMovesToTheNamedFolderOfTheStorageRoot)
{
    TestGame& game = MakeGame();
    game.SetSaveGameDirectory("slot2");
    EXPECT_TRUE(std::filesystem::is_directory(Storage() / "slot2"));
    // The root is the folder's name with a colon, the form in which the storage calls below take
    // it.
    EXPECT_EQ(SaveRoot(), "slot2:");
    EXPECT_EQ(CountLogLines("Set Save Location to: slot2"), 1u);
    const std::string profile = "profile data";
    ASSERT_TRUE(game.GetPersistentStorage()->SetPersistentString(SaveRoot(), "profile", profile.data(),
                                                                 static_cast<uint32_t>(profile.size()), nullptr, 0, 0));
    // Reading the file directly shows that the root leads to the new folder and that the bytes are
    // stored unchanged.
    EXPECT_EQ(zarntest::ReadFile(Storage() / "slot2" / "profile"), profile);
}

TEST_F(SaveLocationTest, NamesThatAreNoPlainFolderAreRefused)
{
    TestGame& game = MakeGame();
    // The upper-case names are plain folder names by their spelling, yet they are refused too. The
    // closing null is a case of its own, not an end mark.
    const char* names[] = {"",       ".",         "..",       "a/b",      "../up",   "/abs",       "a\\b", "C:",
                           "slot:2", "tab\tname", "SETTINGS", "SAVEGAME", "LOGGING", "AGREEMENTS", nullptr};
    for (const char* name : names)
    {
        game.SetSaveGameDirectory(name);
        EXPECT_EQ(SaveRoot(), "SAVEGAME:") << (name != nullptr ? name : "(null)");
    }
    // Storage is one level below the test's root, so "../up" would have appeared here.
    EXPECT_FALSE(std::filesystem::exists(mRoot.Path() / "up"));
    EXPECT_FALSE(std::filesystem::exists(Storage() / "a"));
    EXPECT_FALSE(std::filesystem::exists(Storage() / "SETTINGS"));
    EXPECT_EQ(CountLogLines("Set Save Location to: SETTINGS"), 0u);
}

TEST_F(SaveLocationTest, MountedSaveHoldsTheArchivesFilesInsideTheSaveOnly)
{
    TestGame& game = MakeGame();
    // A save mounted earlier. Its file must be gone afterwards, which shows that a mount replaces
    // the folder instead of merging into it.
    std::filesystem::create_directories(Storage() / "saves_mounted" / "stale");
    zarntest::WriteFile(Storage() / "saves_mounted" / "stale" / "old.bin", "old");
    WriteZip(ZipPath(), {
                            {"saves/", ""},
                            {"saves/a.bin", "alpha"},
                            {"saves/b/", ""},
                            {"saves/b/c.bin", "gamma"},
                            {"x.bin", "too short"},
                            {"saves/../evil1.bin", "evil"},
                            {"saves//tmp/evil2.bin", "evil"},
                            {"saves/b/../../evil3.bin", "evil"},
                            {"saves/SETTINGS:evil4.bin", "evil"},
                            {"saves/..\\evil5.bin", "evil"},
                        });
    // The names that are skipped or refused do not fail the mount; the good entries beside them
    // still arrive.
    game.MountSave(ZipPath().c_str());

    const std::filesystem::path mounted = Storage() / "saves_mounted";
    EXPECT_EQ(SaveRoot(), "saves_mounted:");
    EXPECT_EQ(zarntest::ReadFile(mounted / "a.bin"), "alpha");
    EXPECT_EQ(zarntest::ReadFile(mounted / "b" / "c.bin"), "gamma");
    EXPECT_FALSE(std::filesystem::exists(mounted / "stale"));
    std::vector<std::string> files;
    // The walk covers the whole test root, not just the storage, since an escaping entry could
    // land beside it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mRoot.Path()))
        if (entry.path().filename().string().find("evil") != std::string::npos)
            files.push_back(entry.path().string());
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(files.empty()) << files.front();
    EXPECT_FALSE(std::filesystem::exists(Storage() / "saves_mounted.incoming"));

    // The save is read through the storage like any other.
    std::string read;
    PersistentStorageCallback callback;
    callback.context = &read;
    // The lambda captures nothing and gets its target through the context pointer. The text is
    // compared right after the call, so the callback must have run by then.
    callback.function =
        [](void* context, bool success, const char*, const void* data, int32_t length, int32_t, uint64_t)
    {
        if (success)
            static_cast<std::string*>(context)->assign(static_cast<const char*>(data), static_cast<size_t>(length));
    };
    EXPECT_TRUE(game.GetPersistentStorage()->GetPersistentString(SaveRoot(), "a.bin", &callback, 0, 0));
    EXPECT_EQ(read, "alpha");
}

TEST_F(SaveLocationTest, ArchiveThatCannotBeUnpackedWholeLeavesTheOldSave)
{
    TestGame& game = MakeGame();
    WriteZip(ZipPath(), {{"saves/old.bin", "first save"}});
    game.MountSave(ZipPath().c_str());
    const std::filesystem::path mounted = Storage() / "saves_mounted";
    ASSERT_EQ(zarntest::ReadFile(mounted / "old.bin"), "first save");

    // The good entry comes before the damaged one, so an unpacking straight into the mounted
    // folder would leave new.bin there.
    WriteZip(ZipPath(), {{"saves/new.bin", "second save"}, {"saves/broken.bin", std::string(64, 'q')}});
    std::string bytes = zarntest::ReadFile(ZipPath());
    bytes[bytes.find(std::string(64, 'q')) + 10] = 'Z';
    zarntest::WriteFile(ZipPath(), bytes);
    game.MountSave(ZipPath().c_str());
    EXPECT_EQ(zarntest::ReadFile(mounted / "old.bin"), "first save");
    EXPECT_FALSE(std::filesystem::exists(mounted / "new.bin"));

    game.MountSave((mRoot.Path() / "missing.zip").c_str());
    EXPECT_EQ(zarntest::ReadFile(mounted / "old.bin"), "first save");
    // After both failed mounts the root still names the save mounted first.
    EXPECT_EQ(SaveRoot(), "saves_mounted:");
    EXPECT_FALSE(std::filesystem::exists(Storage() / "saves_mounted.incoming"));
}

TEST_F(SaveLocationTest, NetbookModeHalvesTheFrameRateAndCapsTheTimeScale)
{
    TestGame& game = StartGame();
    cSimulation* simulation = game.GetSimulation();
    ASSERT_NE(simulation, nullptr);
    EXPECT_FALSE(game.IsNetbookMode());
    EXPECT_FLOAT_EQ(game.GetFrameInterval(), 1.0f / 60.0f);

    // 1.5 lies between the netbook cap of 1.0 and the normal cap of 2.0, so turning the mode on
    // has to pull the current scale down.
    simulation->SetTimeScale(1.5f);
    game.SetNetbookMode(true);
    EXPECT_TRUE(game.IsNetbookMode());
    EXPECT_FLOAT_EQ(game.GetFrameInterval(), 1.0f / 30.0f);
    EXPECT_FLOAT_EQ(simulation->GetMaxTimeScale(), 1.0f);
    EXPECT_FLOAT_EQ(simulation->GetTimeScale(), 1.0f);

    game.SetNetbookMode(false);
    EXPECT_FLOAT_EQ(game.GetFrameInterval(), 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(simulation->GetMaxTimeScale(), 2.0f);
    // Leaving the mode raises the cap again but does not bring back the earlier 1.5.
    EXPECT_FLOAT_EQ(simulation->GetTimeScale(), 1.0f);
}

} // namespace
} // namespace gametest
