// Workshop folder names, version tags and the installation of untrusted mod archives into the mods folder.

#include "mureonline/mod_folder_names.h"
#include "mureonline/workshop_mod.h"
#include "support/test_support.h"
#include "systemlib/tests/main_log_capture.h"
#include "zarn_sys/zip_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace
{

namespace fs = std::filesystem;

std::vector<uint8_t> MakeZip(const zarntest::TempDir& dir, const std::vector<std::pair<std::string, std::string>>& entries)
{
    const std::string path = dir.Str() + "/archive.zip";
    {
        cZipWriter writer(path.c_str(), nullptr);
        for (const auto& [name, contents] : entries)
            EXPECT_TRUE(writer.AddFileFromMemory(contents.data(), name.c_str(), int32_t(contents.size()), true)) << name;
        EXPECT_EQ(writer.Close(), 0);
    }
    const std::string bytes = zarntest::ReadFile(path);
    fs::remove(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<std::string> FilesBelow(const fs::path& root)
{
    std::vector<std::string> files;
    if (!fs::exists(root))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), root).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ModFolderNames, WorkshopNamesAndIds)
{
    EXPECT_TRUE(zarn::IsWorkshopModName("workshop-"));
    EXPECT_TRUE(zarn::IsWorkshopModName("workshop-123"));
    EXPECT_FALSE(zarn::IsWorkshopModName("Workshop-123"));
    EXPECT_FALSE(zarn::IsWorkshopModName("workshop"));
    EXPECT_FALSE(zarn::IsWorkshopModName(nullptr));
    EXPECT_EQ(zarn::WorkshopFolderName(18446744073709551615ull), "workshop-18446744073709551615");
    EXPECT_EQ(zarn::ParseWorkshopFolderId("workshop-42"), 42u);
    EXPECT_EQ(zarn::ParseWorkshopFolderId("workshop-x"), 0u);
    EXPECT_EQ(zarn::ParseWorkshopFolderId("short"), 0u);

    // A host's name is taken only when it is exactly the folder of a non-zero id.
    const struct
    {
        const char* name;
        uint64_t id;
    } strict[] = {
        {"workshop-7", 7},         {"workshop-1/../../x", 0}, {"workshop-0", 0},   {"workshop-", 0},
        {"workshop-007", 0},       {"workshop-12a", 0},       {"workshop- 12", 0}, {"mymod", 0},
        {"workshop-99999999999999999999", 0},
    };
    for (const auto& c : strict)
        EXPECT_EQ(zarn::StrictWorkshopFolderId(c.name), c.id) << c.name;
    EXPECT_TRUE(zarn::IsClientOnlyMod("a,client_only_mod,b"));
    EXPECT_FALSE(zarn::IsClientOnlyMod("client_only"));
}

TEST(ModFolderNames, VersionTags)
{
    const struct
    {
        const char* tags;
        bool found;
        const char* version;
    } cases[] = {
        {"client_only_mod,version: 1.2B ,other", true, "1.2b"},
        {"version:", true, ""},
        {"version:\t \r\n", true, "\t \r\n"},
        {"a,version:V2", true, "v2"},
        {"version:1,version:2", true, "1"},
        {"Version:1", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases)
    {
        std::string version = "stale";
        EXPECT_EQ(zarn::ParseVersionTag(c.tags, version), c.found) << c.tags;
        EXPECT_EQ(version, c.version) << c.tags;
    }
}

class InstallModTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(mMods.Path() / "mods");
        ASSERT_GE(zarn::MountSubfolder("../mods/", (mMods.Str() + "/mods").c_str(), nullptr), 0);
        zarn::SetModFolderRetryDelay(1);
    }
    void TearDown() override { zarn::SetModFolderRetryDelay(1000); }

    fs::path Mods() const { return mMods.Path() / "mods"; }
    size_t Count(const std::string& line) const { return mLog.Count(line); }

    systemlibtest::MainLogCapture mLog;
    zarntest::TempDir mMods;
    zarntest::TempDir mScratch;
};

TEST_F(InstallModTest, HiddenRefusedAndEscapingNamesAreSkippedAndTheRestInstalls)
{
    const std::vector<uint8_t> zip = MakeZip(mScratch, {{"a.lua", "print(1)"},
                                                        {"b.json", "{}"},
                                                        {".git/x", "x"},
                                                        {"d/.h/y", "y"},
                                                        {"../e", "e"},
                                                        {"d\\sub\\c.tex", "tex"},
                                                        {"v1.2/m.tex", "m"},
                                                        {"x.bin", "bin"},
                                                        {"run.SH", "#!/bin/sh"},
                                                        {"lib/x.so.1", "elf"},
                                                        {"ui.shop.lua", "shop"},
                                                        {"/etc/f", "abs"},
                                                        {"C:/g", "drive"},
                                                        {"empty/", ""}});
    ASSERT_TRUE(zarn::InstallModFromZipData("workshop-5", zip.data(), int32_t(zip.size())));

    EXPECT_EQ(FilesBelow(Mods()), (std::vector<std::string>{"workshop-5/a.lua", "workshop-5/d/sub/c.tex",
                                                             "workshop-5/ui.shop.lua", "workshop-5/v1.2/m.tex"}));
    EXPECT_EQ(zarntest::ReadFile(Mods() / "workshop-5/d/sub/c.tex"), "tex");
    EXPECT_FALSE(fs::exists(mMods.Path() / "e"));
    for (const char* skipped : {"b.json", ".git/x", "d/.h/y", "../e", "x.bin", "run.SH", "lib/x.so.1", "/etc/f", "C:/g"})
        EXPECT_EQ(Count(std::string("\tSkipping file ") + skipped), 1u) << skipped;
    EXPECT_EQ(Count("WARNING: Mods do not support certain file names that start with a ."), 3u);
    EXPECT_EQ(Count("WARNING: Mods do not support certain file types."), 4u);
    EXPECT_EQ(Count("WARNING: Mods do not support file names that leave their folder."), 2u);
    // Nothing written can be run.
    struct stat info;
    ASSERT_EQ(stat((Mods() / "workshop-5/a.lua").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0111, 0u);
    // The staging folder went into place.
    EXPECT_FALSE(fs::exists(Mods() / ".unpacking-workshop-5"));
}

TEST_F(InstallModTest, AFailedInstallKeepsTheInstalledVersion)
{
    const std::vector<uint8_t> good = MakeZip(mScratch, {{"mod.lua", "v1"}});
    ASSERT_TRUE(zarn::InstallModFromZipData("workshop-9", good.data(), int32_t(good.size())));

    // A damaged entry (its stored bytes changed) fails its checksum; so does a cut archive.
    std::vector<uint8_t> damaged = MakeZip(mScratch, {{"mod.lua", std::string(4000, 'a')}, {"other.lua", "x"}});
    const std::vector<uint8_t> cut(damaged.begin(), damaged.begin() + long(damaged.size() / 2));
    damaged[40] ^= 0x55;
    for (const std::vector<uint8_t>* bad : {static_cast<const std::vector<uint8_t>*>(&damaged), &cut})
    {
        EXPECT_FALSE(zarn::InstallModFromZipData("workshop-9", bad->data(), int32_t(bad->size())));
        EXPECT_EQ(zarntest::ReadFile(Mods() / "workshop-9/mod.lua"), "v1");
        EXPECT_EQ(FilesBelow(Mods()), (std::vector<std::string>{"workshop-9/mod.lua"}));
    }
    EXPECT_EQ(Count("Failed unzipping mod to folder [../mods/workshop-9]"), 2u);
    EXPECT_EQ(Count("unzOpenMemory failed."), 1u);

    const std::vector<uint8_t> next = MakeZip(mScratch, {{"new.lua", "v2"}});
    ASSERT_TRUE(zarn::InstallModFromZipData("workshop-9", next.data(), int32_t(next.size())));
    EXPECT_EQ(FilesBelow(Mods()), (std::vector<std::string>{"workshop-9/new.lua"}));
}

// A disk that takes only the start of a file (here a file-size limit, as on a nearly full disk) fails the
// update even when the file is small enough to be written out only as it closes: the installed version stays.
TEST_F(InstallModTest, AFileTheDiskTakesOnlyPartOfFailsTheUpdate)
{
    const std::vector<uint8_t> good = MakeZip(mScratch, {{"mod.lua", "v1"}});
    ASSERT_TRUE(zarn::InstallModFromZipData("workshop-9", good.data(), int32_t(good.size())));
    for (const size_t bytes : {size_t(3000), size_t(300000)})
    {
        const std::vector<uint8_t> next = MakeZip(mScratch, {{"mod.lua", std::string(bytes, 'v')}});
        {
            zarntest::FileSizeLimit limit(1000);
            EXPECT_FALSE(zarn::InstallModFromZipData("workshop-9", next.data(), int32_t(next.size()))) << bytes;
        }
        EXPECT_EQ(zarntest::ReadFile(Mods() / "workshop-9/mod.lua"), "v1") << bytes;
        EXPECT_EQ(FilesBelow(Mods()), (std::vector<std::string>{"workshop-9/mod.lua"})) << bytes;
    }
}

// An update takes the installed folder aside in one move and puts the new one in its place: whatever the old
// folder holds, and whatever stops a move, one whole version is installed afterwards.
TEST_F(InstallModTest, AnUpdateReplacesTheInstalledVersionWholeOrNotAtAll)
{
    const auto install = [&](const std::string& text)
    {
        const std::vector<uint8_t> zip = MakeZip(mScratch, {{"mod.lua", text}});
        return zarn::InstallModFromZipData("workshop-9", zip.data(), int32_t(zip.size()));
    };
    ASSERT_TRUE(install("v1"));
    // Something the remover does not take (a named pipe) keeps the old folder from being emptied.
    ASSERT_EQ(mkfifo((Mods() / "workshop-9/pipe").c_str(), 0600), 0);
    EXPECT_TRUE(install("v2"));
    EXPECT_EQ(zarntest::ReadFile(Mods() / "workshop-9/mod.lua"), "v2");
    EXPECT_FALSE(fs::exists(Mods() / "workshop-9/pipe"));

    // The old folder could not go, so the next update cannot step aside: it fails and v2 stays whole.
    EXPECT_FALSE(install("v3"));
    EXPECT_EQ(zarntest::ReadFile(Mods() / "workshop-9/mod.lua"), "v2");
    EXPECT_EQ(Count("Failed moving mod into folder [../mods/workshop-9]"), 1u);
    EXPECT_FALSE(fs::exists(Mods() / ".unpacking-workshop-9"));
}

TEST_F(InstallModTest, FolderNamesThatAreNotAWorkshopIdInstallNothing)
{
    fs::create_directories(Mods() / "mymod");
    zarntest::WriteFile(Mods() / "mymod/keep.lua", "mine");
    const std::vector<uint8_t> zip = MakeZip(mScratch, {{"a.lua", "1"}});
    for (const char* name : {"mymod", "workshop-1/../mymod", "workshop-0", "workshop-", "../x"})
        EXPECT_FALSE(zarn::InstallModFromZipData(name, zip.data(), int32_t(zip.size()))) << name;
    EXPECT_EQ(FilesBelow(Mods()), (std::vector<std::string>{"mymod/keep.lua"}));
}

TEST_F(InstallModTest, AFolderThatCannotBeCreatedIsTriedThreeTimes)
{
    // The mods folder is a file: nothing can be created below it.
    fs::remove_all(Mods());
    zarntest::WriteFile(Mods(), "file");
    const std::vector<uint8_t> zip = MakeZip(mScratch, {{"a.lua", "1"}});
    EXPECT_FALSE(zarn::InstallModFromZipData("workshop-3", zip.data(), int32_t(zip.size())));
    EXPECT_EQ(Count("Failed to create mod folder [../mods/workshop-3]. Sleep and try again..."), 3u);
    EXPECT_EQ(Count("cWorkshopMod::UnzipMod ../mods/.unpacking-workshop-3"), 0u);
}

TEST_F(InstallModTest, ArchivesAreHeldToTheirCaps)
{
    // More entries than an archive may hold are refused before anything is written: an archive directory that
    // claims 20001 entries (four bytes, then an end record with the count 0x4E21 in both of its count fields).
    const std::vector<uint8_t> crowded = {0, 0, 0, 0, 0x50, 0x4b, 0x05, 0x06, 0, 0, 0, 0, 0x21, 0x4e,
                                          0x21, 0x4e, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(cWorkshopMod::UnzipMod("../mods/crowded", crowded.data(), int32_t(crowded.size())));
    EXPECT_FALSE(fs::exists(Mods() / "crowded"));
    EXPECT_EQ(Count("Mod archive holds too many entries (20001)."), 1u);

    for (const std::vector<uint8_t>& garbage : {std::vector<uint8_t>{}, std::vector<uint8_t>(100, 0x50)})
        EXPECT_FALSE(cWorkshopMod::UnzipMod("../mods/garbage", garbage.data(), int32_t(garbage.size())));
    EXPECT_FALSE(cWorkshopMod::UnzipMod("../mods/null", nullptr, 10));

    // An entry that claims more than an entry may hold gets no buffer (its directory record says 2^31 - 1).
    std::vector<uint8_t> claimed = MakeZip(mScratch, {{"big.lua", "x"}});
    const uint8_t central[] = {0x50, 0x4b, 0x01, 0x02};
    const auto record = std::search(claimed.begin(), claimed.end(), std::begin(central), std::end(central));
    ASSERT_NE(record, claimed.end());
    const uint8_t size[] = {0xFF, 0xFF, 0xFF, 0x7F};
    std::copy(std::begin(size), std::end(size), record + 24);
    EXPECT_FALSE(cWorkshopMod::UnzipMod("../mods/big", claimed.data(), int32_t(claimed.size())));
    EXPECT_EQ(Count("Decompressed size of [big.lua] does not match expected size (2147483647 != 536870912)"), 1u);
}

} // namespace
