/*
 * Checks a file source that serves a folder of the real disk, mostly by building a small tree in a
 * temporary folder, calling the source with relative paths and then looking at the disk directly,
 * so that a wrong answer and a wrong side effect both show. The source is usually rooted one level
 * below the temporary folder, which leaves room beside the root for files that it must not reach.
 * The tests cover confinement against dotted paths and links, zip packages read as folders,
 * searches and removal, and end with free functions that work on plain disk paths.
 */
#include "file_test_helpers.h"
#include "support/test_support.h"
#include "zarn_sys/disk_utils.h"
#include "zarn_sys/harddisk_file_source.h"
#include "zarn_sys/memory_stream.h"
#include "zip_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace
{

namespace fs = std::filesystem;
using filetest::D;
using filetest::F;
using filetest::ReadRest;
using zarn::FileSearchEntry;
using zarn::FileSearchSet;
using zarn::HarddiskFileSource;

// Copies the set in its own iteration order, and the tests compare with ElementsAre, so they fix
// the order too: files come before folders, and names sort by character code, with B.LUA ahead of
// a.lua.
std::vector<FileSearchEntry> List(zarn::FileSource& source, const char* dir, const char* pattern, uint32_t flags,
                                  bool recursive)
{
    FileSearchSet set;
    source.FindFilesMatching(dir, pattern, flags, recursive, set);
    return {set.begin(), set.end()};
}

class HarddiskSourceTest : public ::testing::Test
{
protected:
    zarntest::TempDir mTemp;
    // Built from mTemp, so it has to be declared after it: members are initialised in declaration
    // order.
    std::string mRoot = (mTemp.Path() / "root").string();

    void SetUp() override { fs::create_directories(mRoot); }
};

TEST_F(HarddiskSourceTest, RootAndDescription)
{
    HarddiskFileSource source((mRoot + "/").c_str(), false);
    EXPECT_EQ(source.GetRoot(), mRoot + "/");
    // Backslashes turn into slashes and the root ends in one slash, whether or not it was given
    // one; the description leaves that slash out.
    HarddiskFileSource backslashed("C:\\games\\data", false);
    EXPECT_EQ(backslashed.GetRoot(), "C:/games/data/");
    EXPECT_STREQ(backslashed.Describe(), "HDD - \"C:/games/data\"");

    // An empty root stays empty instead of becoming a slash, so an absolute path passes through
    // GetFullPath unchanged.
    HarddiskFileSource empty("", false);
    EXPECT_EQ(empty.GetRoot(), "");
    std::string full;
    ASSERT_TRUE(empty.GetFullPath(mRoot.c_str(), full));
    EXPECT_EQ(full, mRoot);
}

TEST_F(HarddiskSourceTest, CreateMakesTheRootWithAllItsFolders)
{
    const std::string nested = mRoot + "/a/b/c";
    HarddiskFileSource source(nested.c_str(), true);
    EXPECT_TRUE(fs::is_directory(nested));
}

TEST_F(HarddiskSourceTest, ReadsWritesAndAppends)
{
    HarddiskFileSource source(mRoot.c_str(), false);
    {
        // The folders deep and er do not exist yet; opening for writing makes them. The scope ends
        // this stream before the append opens the same file.
        zarn::StreamPtr out = source.OpenWriteStream("deep/er/file.txt", false);
        ASSERT_TRUE(out);
        out->Write("one", 3);
    }
    {
        zarn::StreamPtr out = source.OpenAppendStream("deep\\er\\file.txt", false);
        ASSERT_TRUE(out);
        out->Write("two", 3);
    }
    EXPECT_EQ(zarntest::ReadFile(mRoot + "/deep/er/file.txt"), "onetwo");
    EXPECT_TRUE(source.FileExists("deep/er/file.txt"));
    EXPECT_FALSE(source.FileExists("deep/er"));
    EXPECT_TRUE(source.DirectoryExists("deep/er"));
    EXPECT_FALSE(source.DirectoryExists("deep/er/file.txt"));

    zarn::StreamPtr in = source.OpenReadStream("deep/er/file.txt", false);
    ASSERT_TRUE(in);
    EXPECT_EQ(ReadRest(*in), "onetwo");
    EXPECT_EQ(source.OpenReadStream("deep/er", false), nullptr);

    std::string full;
    ASSERT_TRUE(source.GetFullPath("deep/er/file.txt", full));
    EXPECT_EQ(full, mRoot + "/deep/er/file.txt");
}

// Every operation of a rooted source stays inside its root, whatever the path's ".." parts say.
TEST_F(HarddiskSourceTest, PathsThatClimbOutOfTheRootAreRefused)
{
    mTemp.Write("outside.txt", "secret");
    mTemp.Write("root/inside.txt", "ok");
    fs::create_directories(mTemp.Path() / "victim");
    mTemp.Write("victim/keep.txt", "keep");
    HarddiskFileSource source(mRoot.c_str(), false);

    // Depth counts, not the presence of dots: a/../../outside.txt goes down one and up two, and so
    // ends above the root.
    const char* escapes[] = {"../outside.txt", "..\\outside.txt", "a/../../outside.txt", "./../outside.txt",
                             "sub/../.."};
    for (const char* path : escapes)
    {
        SCOPED_TRACE(path);
        std::string full;
        EXPECT_FALSE(source.FileExists(path));
        EXPECT_EQ(source.OpenReadStream(path, false), nullptr);
        EXPECT_EQ(source.OpenWriteStream(path, false), nullptr);
        EXPECT_EQ(source.OpenAppendStream(path, false), nullptr);
        EXPECT_FALSE(source.GetFullPath(path, full));
        EXPECT_FALSE(source.RemoveFile(path));
        EXPECT_FALSE(source.DirectoryExists(path));
    }
    EXPECT_FALSE(source.CreateDir("../made"));
    EXPECT_FALSE(fs::exists(mTemp.Path() / "made"));
    EXPECT_FALSE(source.RemoveDir("../victim", true));
    EXPECT_FALSE(source.RemoveDir("../victim", false));
    // A false result alone does not prove that nothing happened, so the files outside are read
    // back after the attempts.
    EXPECT_EQ(zarntest::ReadFile(mTemp.Path() / "victim/keep.txt"), "keep");
    EXPECT_EQ(zarntest::ReadFile(mTemp.Path() / "outside.txt"), "secret");

    // The folder argument and the pattern can each carry a way out, with either kind of slash.
    EXPECT_THAT(List(source, "..", "*", zarn::FileSearch_All, false), testing::IsEmpty());
    EXPECT_THAT(List(source, "", "../*", zarn::FileSearch_All, false), testing::IsEmpty());
    EXPECT_THAT(List(source, "", "..\\*.txt", zarn::FileSearch_All, true), testing::IsEmpty());

    // ".." that stays inside is an ordinary path, and so is a name that merely contains dots.
    EXPECT_TRUE(source.FileExists("sub/../inside.txt"));
    // No folder sub exists here. The path still works because the .. is cancelled against sub as
    // text; the disk itself would fail to find sub.
    EXPECT_THAT(List(source, "sub/..", "*.txt", zarn::FileSearch_Files, false), testing::ElementsAre(F("inside.txt")));
    auto out = source.OpenWriteStream("a..b", false);
    EXPECT_TRUE(out);
}

// A link inside the root is no way out of it: what a path really names must lie below the root as well.
TEST_F(HarddiskSourceTest, LinksThatLeadOutOfTheRootAreRefused)
{
    mTemp.Write("outside/secret.txt", "secret");
    mTemp.Write("root/real/inside.txt", "inside");
    const fs::path outside = mTemp.Path() / "outside";
    const fs::path root = mRoot;
    fs::create_directory_symlink(outside, root / "folderlink");
    fs::create_symlink(outside / "secret.txt", root / "filelink");
    // Points at a file that does not exist. Opening it for writing would create that file outside,
    // so a check of existing targets alone would not stop it.
    fs::create_symlink(outside / "planted", root / "dangling");
    fs::create_directory_symlink(root / "real", root / "innerlink");
    HarddiskFileSource source(mRoot.c_str(), false);

    // The two new.txt files do not exist, so there is no final target to resolve: the link in the
    // leading part has to give the path away.
    const char* escapes[] = {"folderlink/secret.txt", "folderlink/new.txt", "filelink", "dangling",
                             "folderlink/../folderlink/secret.txt", "folderlink/deeper/new.txt"};
    for (const char* path : escapes)
    {
        SCOPED_TRACE(path);
        std::string full;
        EXPECT_FALSE(source.FileExists(path));
        EXPECT_EQ(source.OpenReadStream(path, false), nullptr);
        EXPECT_EQ(source.OpenWriteStream(path, false), nullptr);
        EXPECT_EQ(source.OpenAppendStream(path, false), nullptr);
        EXPECT_FALSE(source.GetFullPath(path, full));
        EXPECT_FALSE(source.CreateDir(path));
    }
    EXPECT_FALSE(source.DirectoryExists("folderlink"));
    EXPECT_THAT(List(source, "folderlink", "*", zarn::FileSearch_All, false), testing::IsEmpty());
    EXPECT_THAT(List(source, "", "folderlink/*", zarn::FileSearch_All, true), testing::IsEmpty());
    // Emptying the linked folder empties nothing outside.
    source.RemoveDir("folderlink", false);
    // With a trailing slash the system resolves the link to the folder it names, so this form
    // could reach the outside where the bare name would not. The result is not checked, but the
    // link must survive, since RemoveFile is expected to find it below.
    source.RemoveDir("folderlink/", true);
    EXPECT_EQ(zarntest::ReadFile(outside / "secret.txt"), "secret");
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
    EXPECT_FALSE(fs::exists(outside / "planted"));
    EXPECT_FALSE(fs::exists(outside / "deeper"));

    // A link that stays inside the root works like the folder it names.
    zarn::StreamPtr in = source.OpenReadStream("innerlink/inside.txt", false);
    ASSERT_TRUE(in);
    EXPECT_EQ(ReadRest(*in), "inside");
    EXPECT_TRUE(source.OpenWriteStream("innerlink/new.txt", false));
    EXPECT_TRUE(fs::exists(root / "real/new.txt"));

    // Removing a link removes the link, never where it points.
    EXPECT_TRUE(source.RemoveFile("filelink"));
    EXPECT_TRUE(source.RemoveFile("folderlink"));
    EXPECT_FALSE(fs::is_symlink(root / "filelink"));
    EXPECT_FALSE(fs::is_symlink(root / "folderlink"));
    EXPECT_EQ(zarntest::ReadFile(outside / "secret.txt"), "secret");
}

// The root itself may be reached through a link; only what lies below it counts.
TEST_F(HarddiskSourceTest, ARootReachedThroughALinkStillWorks)
{
    mTemp.Write("root/a.txt", "a");
    const fs::path linkedRoot = mTemp.Path() / "linked";
    fs::create_directory_symlink(mRoot, linkedRoot);
    // The root's own link has to be resolved as well: a.txt really lies below root, not below
    // linked, and would otherwise look like a file outside.
    HarddiskFileSource source(linkedRoot.c_str(), false);
    EXPECT_TRUE(source.FileExists("a.txt"));
    EXPECT_TRUE(source.OpenWriteStream("sub/b.txt", false));
    EXPECT_TRUE(fs::exists(fs::path(mRoot) / "sub/b.txt"));

    // Not yet made, a root is confined as well once it is.
    HarddiskFileSource later((mTemp.Path() / "later").c_str(), false);
    // A missing root is no error here: it just holds no files until the first write creates it.
    EXPECT_FALSE(later.FileExists("x.txt"));
    EXPECT_TRUE(later.OpenWriteStream("x.txt", false));
    EXPECT_TRUE(later.FileExists("x.txt"));
}

TEST_F(HarddiskSourceTest, FileExistsIsTrueOnlyForFiles)
{
    fs::create_directories(fs::path(mRoot) / "folder");
    mTemp.Write("root/file", "x");
    HarddiskFileSource source(mRoot.c_str(), false);
    EXPECT_TRUE(source.FileExists("file"));
    EXPECT_FALSE(source.FileExists("folder"));
    EXPECT_FALSE(source.FileExists("missing"));
    EXPECT_FALSE(source.RemoveFile("folder"));
    EXPECT_TRUE(fs::is_directory(fs::path(mRoot) / "folder"));
}

TEST_F(HarddiskSourceTest, ReadsEntriesOfAPackageInsideTheFolder)
{
    mTemp.Write("root/mods/pack.zip",
                ziptest::Build({ziptest::Deflated("scripts/a.lua", "print(1)"), ziptest::Stored("b.txt", "bee")}));
    // A real folder with .zip in its name: the text of the path alone cannot decide whether a part
    // is a package.
    fs::create_directories(fs::path(mRoot) / "notes.zip.d");
    mTemp.Write("root/notes.zip.d/plain.txt", "plain");
    HarddiskFileSource source(mRoot.c_str(), false);

    EXPECT_TRUE(source.FileExists("mods/pack.zip/scripts/a.lua"));
    // Entry names inside the package match whatever their case, and backslashes work as
    // separators. The package's own name keeps its case here.
    EXPECT_TRUE(source.FileExists("mods\\pack.zip\\SCRIPTS\\A.LUA"));
    // The slash asks for an entry with an empty name, which is not a file; without it the path
    // names the package itself, which is one.
    EXPECT_FALSE(source.FileExists("mods/pack.zip/"));
    EXPECT_FALSE(source.FileExists("mods/pack.zip/missing"));
    EXPECT_TRUE(source.FileExists("mods/pack.zip"));

    zarn::StreamPtr lua = source.OpenReadStream("mods/pack.zip/scripts/a.lua", true);
    ASSERT_TRUE(lua);
    EXPECT_EQ(lua->GetKind(), zarn::StreamKind::Memory);
    EXPECT_EQ(ReadRest(*lua), "print(1)");
    zarn::StreamPtr bee = source.OpenReadStream("mods/pack.zip/b.txt", false);
    ASSERT_TRUE(bee);
    EXPECT_EQ(ReadRest(*bee), "bee");
    EXPECT_EQ(source.OpenReadStream("mods/pack.zip/", false), nullptr);

    // A folder whose name contains ".zip" is a folder like any other.
    EXPECT_TRUE(source.FileExists("notes.zip.d/plain.txt"));
    zarn::StreamPtr plain = source.OpenReadStream("notes.zip.d/plain.txt", false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(ReadRest(*plain), "plain");

    // The readers are cached per thread; dropping the cache only means the next read indexes again.
    source.ClearCaches();
    EXPECT_TRUE(source.FileExists("mods/pack.zip/b.txt"));
}

TEST_F(HarddiskSourceTest, CacheClearWhileOtherThreadsReadPackages)
{
    std::string big(256 * 1024, 'q');
    mTemp.Write("root/p.zip", ziptest::Build({ziptest::Deflated("big.bin", big)}));
    mTemp.Write("root/other.zip", ziptest::Build({ziptest::Stored("o.txt", "o")}));
    HarddiskFileSource source(mRoot.c_str(), false);

    // The threads just count failures; the one assertion runs on the main thread after the joins.
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
    {
        readers.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 40; ++i)
                {
                    // Switches package at each step, and neighbouring threads start on different
                    // ones. The entries are 262144 bytes and 1 byte long, so a mix-up of the two
                    // packages shows in the length.
                    const char* path = ((i + t) % 2 == 0) ? "p.zip/big.bin" : "other.zip/o.txt";
                    zarn::StreamPtr stream = source.OpenReadStream(path, false);
                    if (!stream || stream->GetLength() != ((i + t) % 2 == 0 ? static_cast<int64_t>(big.size()) : 1))
                        ++failures;
                }
            });
    }
    // Runs while the readers are at work: an open must not fail because the caches were dropped in
    // the meantime.
    for (int i = 0; i < 100; ++i)
        source.ClearCaches();
    // The threads hold references to source, big and failures, so they must end before those go
    // out of scope and before the count is read.
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(HarddiskSourceTest, SearchListsFilesAndFoldersWithoutHiddenOnes)
{
    mTemp.Write("root/a.lua", "");
    mTemp.Write("root/B.LUA", "");
    mTemp.Write("root/c.txt", "");
    mTemp.Write("root/.hidden.lua", "");
    mTemp.Write("root/sub/x.lua", "");
    mTemp.Write("root/sub/deeper/y.lua", "");
    mTemp.Write("root/sub/deeper/y.txt", "");
    mTemp.Write("root/.git/z.lua", "");
    mTemp.Write("root/dir.lua/inner.lua", "");
    HarddiskFileSource source(mRoot.c_str(), false);

    EXPECT_THAT(List(source, "", "*.lua", zarn::FileSearch_Files, false), testing::ElementsAre(F("B.LUA"), F("a.lua")));
    EXPECT_THAT(List(source, "", "*.lua", zarn::FileSearch_All, false),
                testing::ElementsAre(F("B.LUA"), F("a.lua"), D("dir.lua")));
    EXPECT_THAT(List(source, "", "*", zarn::FileSearch_Directories, false),
                testing::ElementsAre(D("dir.lua"), D("sub")));
    // As in DOS, *.* also matches a name without a dot, here deeper.
    EXPECT_THAT(List(source, "sub", "*.*", zarn::FileSearch_All, false), testing::ElementsAre(F("x.lua"), D("deeper")));
    // The folder part of a pattern narrows the search but is not repeated in the result: y.txt,
    // not deeper\y.txt.
    EXPECT_THAT(List(source, "sub/", "deeper/*.txt", zarn::FileSearch_Files, false), testing::ElementsAre(F("y.txt")));
    // A recursive search enters folders whose own names do not fit the pattern, such as sub, but
    // not the hidden .git. Results are relative to the searched folder and joined with
    // backslashes.
    EXPECT_THAT(List(source, "", "*.lua", zarn::FileSearch_Files, true),
                testing::ElementsAre(F("B.LUA"), F("a.lua"), F("dir.lua\\inner.lua"), F("sub\\deeper\\y.lua"),
                                     F("sub\\x.lua")));
    EXPECT_THAT(List(source, "missing", "*", zarn::FileSearch_All, true), testing::IsEmpty());
}

TEST_F(HarddiskSourceTest, SearchDoesNotFollowLinks)
{
    mTemp.Write("root/real/file.txt", "");
    // The link leads back to the root, so a search that followed it would find real\file.txt again
    // under loop, loop\loop and so on.
    ASSERT_EQ(symlink(mRoot.c_str(), (mRoot + "/loop").c_str()), 0);
    HarddiskFileSource source(mRoot.c_str(), false);
    EXPECT_THAT(List(source, "", "*.txt", zarn::FileSearch_Files, true), testing::ElementsAre(F("real\\file.txt")));
    EXPECT_THAT(List(source, "", "*", zarn::FileSearch_Directories, false), testing::ElementsAre(D("real")));
}

TEST_F(HarddiskSourceTest, RemoveDirEmptiesOrRemovesATree)
{
    mTemp.Write("root/tree/a.txt", "");
    mTemp.Write("root/tree/sub/b.txt", "");
    mTemp.Write("root/tree/sub/deeper/c.txt", "");
    mTemp.Write("outside/keep.txt", "keep");
    ASSERT_EQ(symlink((mTemp.Path() / "outside").c_str(), (mRoot + "/tree/link").c_str()), 0);
    HarddiskFileSource source(mRoot.c_str(), false);

    // With false the files go and the folders stay; with true, further down, the tree goes as a
    // whole. The link is treated like a file: it is removed itself, while its target is untouched.
    EXPECT_TRUE(source.RemoveDir("tree", false));
    EXPECT_TRUE(fs::is_directory(fs::path(mRoot) / "tree/sub/deeper"));
    EXPECT_FALSE(fs::exists(fs::path(mRoot) / "tree/a.txt"));
    EXPECT_FALSE(fs::exists(fs::path(mRoot) / "tree/sub/deeper/c.txt"));
    // A link in the tree is not a folder of the tree: what it points at is left alone.
    EXPECT_EQ(zarntest::ReadFile(mTemp.Path() / "outside/keep.txt"), "keep");

    EXPECT_FALSE(fs::is_symlink(fs::path(mRoot) / "tree/link"));
    EXPECT_TRUE(source.RemoveDir("tree/", true));
    EXPECT_FALSE(fs::exists(fs::path(mRoot) / "tree"));

    zarntest::ClearCapturedLog();
    EXPECT_FALSE(source.RemoveDir("never", true));
    EXPECT_THAT(zarntest::CapturedLogText(), testing::HasSubstr("RemoveDir [" + mRoot + "/never] 2: FAILED"));
}

TEST_F(HarddiskSourceTest, CreateDirectoryRecursive)
{
    const std::string base = mTemp.Str();
    // A bare name with no separator is refused, while single/ below, one level with a slash, is
    // made.
    EXPECT_FALSE(CreateDirectoryRecursive("nofolder"));
    EXPECT_TRUE(CreateDirectoryRecursive(base + "/a/b/c"));
    EXPECT_TRUE(fs::is_directory(base + "/a/b/c"));
    EXPECT_TRUE(CreateDirectoryRecursive(base + "\\x\\\\y\\"));
    EXPECT_TRUE(fs::is_directory(base + "/x/y"));

    mTemp.Write("blocker", "");
    zarntest::ClearCapturedLog();
    // A file stands where a folder is needed. The log names the part that failed, blocker, not the
    // full path asked for.
    EXPECT_FALSE(CreateDirectoryRecursive(base + "/blocker/inner"));
    EXPECT_THAT(zarntest::CapturedLogText(), testing::HasSubstr("CreateDir [" + base + "/blocker] FAILED"));

    // A relative folder of one level is made too, not assumed to be there.
    const fs::path previous = fs::current_path();
    // The working directory belongs to the whole process, so it is put back right after the check.
    fs::current_path(mTemp.Path());
    EXPECT_TRUE(CreateDirectoryRecursive("single/"));
    EXPECT_TRUE(fs::is_directory(mTemp.Path() / "single"));
    fs::current_path(previous);

    HarddiskFileSource source(mRoot.c_str(), false);
    EXPECT_TRUE(source.CreateDir("m/n"));
    EXPECT_TRUE(fs::is_directory(fs::path(mRoot) / "m/n"));
}

TEST_F(HarddiskSourceTest, DiskHelpers)
{
    // The result runs up to and including the last separator of either kind, so a file name can be
    // appended directly; without a separator it is empty.
    EXPECT_EQ(GetDirectoryPart("a/b\\c.txt"), "a/b\\");
    EXPECT_EQ(GetDirectoryPart("c.txt"), "");
    EXPECT_EQ(GetDirectoryPart("/"), "/");

    const std::string source = mTemp.Write("src.bin", std::string(200000, 'z'));
    const std::string target = mTemp.Str() + "/copies/deep/dst.bin";
    EXPECT_TRUE(zarn::CopyDiskFile(source.c_str(), target.c_str()));
    EXPECT_EQ(zarntest::ReadFile(target), std::string(200000, 'z'));
    EXPECT_FALSE(zarn::CopyDiskFile((mTemp.Str() + "/missing").c_str(), target.c_str()));
    // On Linux a write to /dev/full fails for lack of space, which makes the copy meet a write
    // error. The access check skips this where the device is missing.
    if (access("/dev/full", W_OK) == 0)
    {
        EXPECT_FALSE(zarn::CopyDiskFile(source.c_str(), "/dev/full"));
    }

    uint64_t free = 0;
    EXPECT_TRUE(GetFreeDiskSpace(mTemp.Str().c_str(), free));
    EXPECT_GT(free, 0u);
    zarntest::ClearCapturedLog();
    EXPECT_FALSE(GetFreeDiskSpace((mTemp.Str() + "/missing").c_str(), free));
    EXPECT_THAT(zarntest::CapturedLogText(), testing::HasSubstr("could not get free space for"));

    EXPECT_TRUE(zarn::DiskDirectoryExists(mTemp.Str().c_str()));
    EXPECT_FALSE(zarn::DiskDirectoryExists(source.c_str()));

    EXPECT_GT(zarn::GetDiskFileModifiedTime(source.c_str()), 0);
    // The file is not a valid archive, so the time expected for a path inside it has to come from
    // the package file on disk, not from its contents.
    const std::string zip = mTemp.Write("pack.zip", "zz");
    struct stat status;
    ASSERT_EQ(stat(zip.c_str(), &status), 0);
    EXPECT_EQ(zarn::GetDiskFileModifiedTime((zip + "/inner/file.tex").c_str()), status.st_mtime);
    EXPECT_EQ(zarn::GetDiskFileModifiedTime((mTemp.Str() + "/missing").c_str()), 0);
}

} // namespace
