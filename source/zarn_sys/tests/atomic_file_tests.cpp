#include "support/test_support.h"
#include "zarn_sys/atomic_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

} // namespace
