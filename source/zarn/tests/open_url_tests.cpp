// Opening an address: the desktop's opener (a recording stand-in first on PATH here) gets it as one argument.

#include "support/test_support.h"
#include "zarn/open_url.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace
{

namespace fs = std::filesystem;

TEST(OpenURL, TheOpenerGetsTheAddressAsOneArgument)
{
    zarntest::TempDir temp;
    const std::string record = temp.Str() + "/opened.txt";
    // Each argument on a line of its own after the count; written aside and moved, so it is read whole.
    const std::string script =
        temp.Write("bin/xdg-open", "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > " + record +
                                       ".tmp\nmv " + record + ".tmp " + record + "\n");
    chmod(script.c_str(), 0755);
    const char* oldPath = std::getenv("PATH");
    const std::string saved = oldPath != nullptr ? oldPath : "";
    setenv("PATH", (temp.Str() + "/bin:" + saved).c_str(), 1);

    struct Case
    {
        const char* url;
        const char* received;
    };
    const Case cases[] = {
        {"https://example.com/two words?q=a b", "https://example.com/two words?q=a b"},
        {"-not-an-option", "./-not-an-option"},
        {"a;b $(touch pwned)", "a;b $(touch pwned)"},
    };
    for (const Case& c : cases)
    {
        fs::remove(record);
        zarn::OpenURL(c.url);
        for (int i = 0; i < 500 && !fs::exists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(zarntest::ReadFile(record), std::string("1\n") + c.received + "\n") << c.url;
    }
    setenv("PATH", saved.c_str(), 1);
    EXPECT_FALSE(fs::exists(temp.Path() / "pwned"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

} // namespace
