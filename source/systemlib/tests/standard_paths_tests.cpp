/*
 * Checks the helpers that split, parse and resolve paths, and the per-user folders built from the
 * application name. Mounts, the application name and XDG_DATA_HOME are state of the whole process,
 * so the tests that change them put them back or clear them before the next test runs.
 */
#include "systemlib/standard_paths.h"

#include "support/test_support.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

namespace
{

namespace fs = std::filesystem;

// Both slash styles count, and the later one wins, so data/scripts\main.lua is cut after the
// backslash. A separator at position 0 counts as none: /file.txt gives an empty directory.
TEST(PathUtil, GetDirectoryKeepsUpToTheLastSeparator)
{
    const struct
    {
        const char* path;
        const char* directory;
    } cases[] = {
        {"data/scripts\\main.lua", "data/scripts\\"},
        {"folder\\file.txt", "folder\\"},
        {"a/b/c.txt", "a/b/"},
        {"a/b/", "a/b/"},
        {"file.txt", ""},
        {"/file.txt", ""},
        {"\\file.txt", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathUtil::GetDirectory(c.path), c.directory) << c.path;
}

// Leading blanks are skipped and reading stops at the first character that is no digit, so 12abc
// gives 12. Failure gives 0, which a caller cannot tell from a real 0.
TEST(ParseUInt32, ReadsWhatStreamExtractionReads)
{
    const struct
    {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"42", 42u},        {"  7", 7u}, {"12abc", 12u}, {"4294967295", 4294967295u},
        {"4294967296", 0u}, // out of range: extraction fails
        {"abc", 0u},        {"", 0u},    {" ", 0u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseUInt32(c.text), c.value) << '"' << c.text << '"';
}

TEST(PathUtil, GetFullPathResolvesThroughTheMounts)
{
    zarntest::TempDir dir;
    zarn::InitSys();
    ASSERT_GE(zarn::MountDirectory(dir.Str().c_str(), "LOGGING", false), 0);
    const std::string full = PathUtil::GetFullPath("LOGGING:backup/client_log.txt");
    const std::string fromString = PathUtil::GetFullPath(std::string("LOGGING:backup/client_log.txt"));
    zarn::UnmountAll();
    // weakly_canonical accepts a path whose last parts do not exist, where canonical would throw,
    // and it evens out symbolic links in the temporary folder's path.
    EXPECT_EQ(fs::weakly_canonical(full), fs::weakly_canonical(dir.Path() / "backup" / "client_log.txt"));
    EXPECT_EQ(fromString, full);
    // Nothing is mounted now, not even a default mount.
    EXPECT_EQ(PathUtil::GetFullPath("LOGGING:client_log.txt"), "");
    EXPECT_EQ(PathUtil::GetFullPath(static_cast<const char*>(nullptr)), "");
}

class StandardPathsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const char* old = std::getenv("XDG_DATA_HOME");
        mHadOld = old != nullptr;
        // The text is copied before setenv runs, because changing the environment may invalidate
        // the pointer from getenv.
        if (old)
            mOld = old;
        setenv("XDG_DATA_HOME", mHome.Str().c_str(), 1);
    }
    void TearDown() override
    {
        if (mHadOld)
            setenv("XDG_DATA_HOME", mOld.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        StandardPaths::SetAppName("", "");
    }

    zarntest::TempDir mHome;
    std::string mOld;
    bool mHadOld = false;
};

TEST_F(StandardPathsTest, UserDataFolderIsThePreferenceFolderWithTheOptionalSubFolder)
{
    const std::string pref = mHome.Str() + "/Mure/Quorlan/";

    StandardPaths::SetAppName("Quorlan", "");
    EXPECT_EQ(StandardPaths::GetAppName(), "Quorlan");
    EXPECT_EQ(StandardPaths::GetUserDataPath(), pref);
    EXPECT_EQ(StandardPaths::GetAgreementsPath(), pref + "Agreements/");
    EXPECT_TRUE(std::filesystem::is_directory(pref));

    StandardPaths::SetAppName("Quorlan", "steam-76561197960287930");
    EXPECT_EQ(StandardPaths::GetUserDataPath(), pref + "steam-76561197960287930/");
    EXPECT_EQ(StandardPaths::GetAgreementsPath(), pref + "steam-76561197960287930/Agreements/");
}

TEST_F(StandardPathsTest, EmptyAppNameIsReportedAndGivenBackEmpty)
{
    // Earlier tests may have logged the same assertion while resetting the name, so their text is
    // dropped first.
    zarntest::ClearCapturedLog();
    StandardPaths::SetAppName("", "");
    EXPECT_EQ(StandardPaths::GetAppName(), "");
    EXPECT_NE(zarntest::CapturedLogText().find("Assert failure 's_AppName.size() > 0'"), std::string::npos)
        << zarntest::CapturedLogText();
}

TEST(StandardPaths, ProcessFolderAndComputerName)
{
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    EXPECT_EQ(StandardPaths::GetWorkingDirectory(), std::string(cwd) + "/");

    // gethostname need not terminate a name it cuts short. The zeroed buffer and the size of 255
    // keep the last byte zero.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
    // The name is limited to 15 characters: a host name of 20 loses its last 5, a shorter one
    // stays whole.
    EXPECT_EQ(StandardPaths::GetComputerName(), std::string(host).substr(0, 15));
}

} // namespace
