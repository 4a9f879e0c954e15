/*
 * Checks which addresses count as web pages and what VisitURL does with them. IsWebUrl is tested
 * directly with a table of texts. For VisitURL, the fixture installs a shell script as the URL
 * opener; the script writes its arguments to a file, which the tests wait for and compare,
 * together with the log lines. The overlay test adds a callback that records the address and gives
 * a preset answer.
 */
#include "lua_test_support.h"

#include "simlib/lua_host_environment.h"
#include "simlib/visit_url.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace
{

using luatest::CountLogged;
using luatest::HostStateTest;

TEST(WebUrl, OnlyHttpAndHttpsAddressesAreOpened)
{
    // Shell metacharacters are accepted, since the opener is started without a shell; blanks, line
    // breaks, other schemes and a missing host are refused.
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/page?a=1&b=2", true},
        {"HTTP://EXAMPLE.COM", true},
        {"http://127.0.0.1:8080/", true},
        {"https://example.com/;$(touch${IFS}pwned)`id`", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/", false},
        {"--help", false},
        {"example.com", false},
        {"http://", false},
        {"https:///etc/passwd", false},
        {"https://example.com/a b", false},
        {"https://example.com/\nline", false},
        {"", false},
    };
    for (const auto& [text, accepted] : cases)
        EXPECT_EQ(IsWebUrl(text), accepted) << text;
    EXPECT_FALSE(IsWebUrl(nullptr));
}

class VisitUrlTest : public HostStateTest
{
protected:
    void SetUp() override
    {
        HostStateTest::SetUp();
        mRecord = mOpener.Path() / "opened.txt";
        // The script writes to a ".part" file and then renames it, so a test that sees opened.txt
        // also sees its full content. Each argument gets its own bracketed line, which would show
        // an address split in two.
        const std::string script = mOpener.Write(
            "opener.sh", "#!/bin/sh\nfor argument in \"$@\"; do printf '[%s]\\n' \"$argument\"; done >> '" +
                             mRecord.string() + ".part'\nmv '" + mRecord.string() + ".part' '" + mRecord.string() +
                             "'\n");
        chmod(script.c_str(), 0755);
        LuaHostEnvironment environment;
        environment.urlOpener = script;
        SetLuaHostEnvironment(environment);
    }
    void TearDown() override
    {
        // The environment is shared state, so the default is put back before the base class tears
        // down.
        SetLuaHostEnvironment(LuaHostEnvironment());
        HostStateTest::TearDown();
    }

    // What the opener recorded, once it has run (bounded wait).
    std::string WaitForRecord()
    {
        // At most 1000 waits of 10 ms, about 10 seconds.
        for (int i = 0; i < 1000 && !std::filesystem::exists(mRecord); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return std::filesystem::exists(mRecord) ? zarntest::ReadFile(mRecord) : "<nothing opened>";
    }

    zarntest::TempDir mOpener;
    std::filesystem::path mRecord;
};

TEST_F(VisitUrlTest, TheOpenerGetsTheAddressAsOneArgument)
{
    // Two refused addresses come first; had either reached the opener, the record could hold more
    // than the one expected line.
    Run("VisitURL('file:///etc/passwd') VisitURL('--help') VisitURL('https://x.test/a;touch${IFS}pwned&b=$(id)')");
    EXPECT_EQ(WaitForRecord(), "[https://x.test/a;touch${IFS}pwned&b=$(id)]\n");
    EXPECT_EQ(CountLogged("VisitURL() Failed PathIsURL - Invalid URL provided"), 2u);
    EXPECT_EQ(CountLogged("[Warning] Steam Overlay disabled, reverting to opening a browser"), 3u);
    // A shell would have run the touch command and left this file.
    EXPECT_FALSE(std::filesystem::exists(mOpener.Path() / "pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

bool sOverlayAnswer = false;
std::string sOverlayUrl;

TEST_F(VisitUrlTest, TheSteamOverlayIsUsedWhenAskedAndAvailable)
{
    // Starts from the environment made in SetUp, so the script stays the opener for the second
    // half.
    LuaHostEnvironment environment = GetLuaHostEnvironment();
    environment.openInSteamOverlay = [](const char* url)
    {
        sOverlayUrl = url;
        return sOverlayAnswer;
    };
    SetLuaHostEnvironment(environment);

    sOverlayAnswer = true;
    Run("VisitURL('https://overlay.test/')");
    EXPECT_EQ(sOverlayUrl, "https://overlay.test/");
    EXPECT_EQ(CountLogged("[Warning] Steam Overlay disabled"), 0u);

    // Not wanted: the overlay is not asked.
    sOverlayUrl.clear();
    Run("VisitURL('https://browser.test/', false)");
    EXPECT_EQ(sOverlayUrl, "");
    EXPECT_EQ(WaitForRecord(), "[https://browser.test/]\n");
}

} // namespace
