// The window's small services on SDL's dummy driver: the clipboard and the preference folder. (Cursors need
// a real display: see the window-manager tests.)

#include "window_fixture.h"
#include "zarn/clipboard.h"
#include "zarn/pref_path.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace
{

class WindowServicesTest : public WindowTest
{
};

TEST_F(WindowServicesTest, TheClipboardHoldsTheLastTextSetAndEmptyMeansNone)
{
    zarn::SetClipboardText("first");
    zarn::SetClipboardText("second, with unicode \xC3\xA9");
    EXPECT_STREQ(zarn::GetClipboardText(), "second, with unicode \xC3\xA9");
    zarn::SetClipboardText(nullptr);
    EXPECT_STREQ(zarn::GetClipboardText(), "");
}

TEST_F(WindowServicesTest, ThePreferenceFolderIsKeptFromItsFirstAnswer)
{
    // Into a scratch folder, never the user's own; one for the process, as the answer is kept for the process
    // (a repeated run of this test gets the first run's answer).
    static const zarntest::TempDir sPreferenceHome;
    const char* previous = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> saved = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
    setenv("XDG_DATA_HOME", sPreferenceHome.Str().c_str(), 1);
    const std::string first = zarn::GetPrefPath("Maker", "Quorlan");
    if (saved.has_value())
        setenv("XDG_DATA_HOME", saved->c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back(), '/');
    EXPECT_EQ(first, sPreferenceHome.Str() + "/Maker/Quorlan/");
    EXPECT_EQ(std::string(zarn::GetPrefPath("Other", "Program")), first) << "whatever the arguments";
}

} // namespace
