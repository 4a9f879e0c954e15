#include "support/test_support.h"
#include "zarn_sys/atomic_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace
{

namespace fs = std::filesystem;
using testing::HasSubstr;

TEST(AtomicFile, MovingOntoAnExistingFileReplacesIt)
{
    zarntest::TempDir dir;
    const std::string source = dir.Write("save.tmp", "new contents");
    const std::string target = dir.Write("save", "old");
    ASSERT_TRUE(OS_MoveFile(source.c_str(), target.c_str()));
    EXPECT_EQ(dir.Read("save"), "new contents");
    EXPECT_FALSE(fs::exists(source));
}

TEST(AtomicFile, AMoveThatCannotHappenIsRetriedThenReported)
{
    zarntest::TempDir dir;
    zarntest::ClearCapturedLog();
    EXPECT_FALSE(OS_MoveFile((dir.Str() + "/missing").c_str(), (dir.Str() + "/target").c_str()));
    size_t attempts = 0;
    for (const std::string& line : zarntest::CapturedLog())
        attempts += line.rfind("OS_MoveFile: rename '", 0) == 0;
    EXPECT_EQ(attempts, 10u);
    EXPECT_FALSE(fs::exists(dir.Path() / "target"));
}

TEST(AtomicFile, DurableWritesReportWhatReachedTheFile)
{
    zarntest::TempDir dir;
    const std::string data(100000, 'd');
    bool durable = false;
    EXPECT_EQ(zarn::WriteDiskFileDurably((dir.Str() + "/out").c_str(), data.data(), data.size(), durable), data.size());
    EXPECT_TRUE(durable);
    EXPECT_EQ(dir.Read("out"), data);

    struct Case
    {
        const char* what;
        std::string path;
    } failures[] = {
        {"a folder in the way", dir.Str()},
        {"a missing folder", dir.Str() + "/no/such/folder/file"},
        {"a full device", "/dev/full"},
    };
    for (const Case& c : failures)
    {
        durable = true;
        EXPECT_EQ(zarn::WriteDiskFileDurably(c.path.c_str(), data.data(), data.size(), durable), 0u) << c.what;
        EXPECT_FALSE(durable) << c.what;
    }
}

// The rename is what puts the new file in place; the folder sync after it only hardens that against a power
// loss. A sync that cannot even open the folder (here: no file descriptor left) must not turn a completed move
// into a reported failure.
TEST(AtomicFile, AMoveWhoseFolderCannotBeSyncedStillSucceeds)
{
    zarntest::TempDir dir;
    const std::string source = dir.Write("save.tmp", "new contents");
    const std::string target = dir.Write("save", "old");
    zarntest::ClearCapturedLog();
    bool moved = false;
    {
        // The lowest free descriptor becomes the limit, so that the next open fails with EMFILE.
        const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(probe, 0);
        close(probe);
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit limit = saved;
        limit.rlim_cur = static_cast<rlim_t>(probe);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
        moved = OS_MoveFile(source.c_str(), target.c_str());
        setrlimit(RLIMIT_NOFILE, &saved);
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(dir.Read("save"), "new contents");
    EXPECT_FALSE(fs::exists(source));
    EXPECT_THAT(zarntest::CapturedLogText(), HasSubstr("SyncParentDirectory: cannot open '" + dir.Str() + "'"));
}

size_t TemporaryFiles(const fs::path& folder)
{
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        count += entry.path().extension() == ".tmp";
    return count;
}

TEST(AtomicFile, AReplacementGoesThroughATemporaryFileOfItsOwn)
{
    zarntest::TempDir dir;
    zarntest::TempDir elsewhere;
    const std::string target = dir.Str() + "/save";
    const std::string planted = elsewhere.Write("victim", "ORIGINAL");
    // Whatever waits under the names a writer might pick, it is neither opened nor replaced.
    fs::create_symlink(planted, dir.Path() / "save.tmp");
    dir.Write("save.0000000000000000.tmp", "someone else's");

    zarn::DurableReplacement result;
    ASSERT_TRUE(zarn::ReplaceDiskFileDurably(target.c_str(), "new", 3, result));
    EXPECT_TRUE(result.durable);
    EXPECT_TRUE(result.moved);
    EXPECT_EQ(result.written, 3u);
    EXPECT_THAT(result.temporaryPath, testing::MatchesRegex(".*/save\\.[0-9a-f]{16}\\.tmp"));
    EXPECT_EQ(dir.Read("save"), "new");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(elsewhere.Read("victim"), "ORIGINAL");
    EXPECT_EQ(dir.Read("save.0000000000000000.tmp"), "someone else's");
    EXPECT_FALSE(fs::exists(result.temporaryPath));

    // A name as long as a folder entry allows still gets a temporary file beside it.
    const std::string longName(255, 'n');
    ASSERT_TRUE(zarn::ReplaceDiskFileDurably((dir.Str() + "/" + longName).c_str(), "long", 4, result));
    EXPECT_EQ(dir.Read(longName), "long");

    // A failed move (a folder holding a file in the target's place) leaves the target and no temporary file.
    dir.Write("blocked/inside", "kept");
    EXPECT_FALSE(zarn::ReplaceDiskFileDurably((dir.Str() + "/blocked").c_str(), "x", 1, result));
    EXPECT_TRUE(result.durable);
    EXPECT_FALSE(result.moved);
    EXPECT_EQ(dir.Read("blocked/inside"), "kept");
    EXPECT_EQ(TemporaryFiles(dir.Path()), 2u) << "only the two files placed by the test";

    // A folder that does not exist gets no file at all.
    EXPECT_FALSE(zarn::ReplaceDiskFileDurably((dir.Str() + "/missing/save").c_str(), "x", 1, result));
    EXPECT_FALSE(result.durable);
    EXPECT_FALSE(fs::exists(dir.Path() / "missing"));
}

} // namespace
