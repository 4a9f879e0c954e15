// Paths the game builds for its mounts.

#include "duskhollow/game_mounts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Separators on both sides of the joint collapse into one, and a backslash counts as a separator
// too. The root "/" keeps its single slash, and an empty folder adds none, so the name stays
// relative.
TEST(JoinPathTest, ExactlyOneSeparatorBetweenFolderAndName)
{
    const struct
    {
        const char* folder;
        const char* name;
        const char* joined;
    } cases[] = {
        {"/srv/q", "saves", "/srv/q/saves"},
        {"/srv/q/", "saves", "/srv/q/saves"},
        {"/srv/q//", "/saves/client_save", "/srv/q/saves/client_save"},
        {"C:\\Games\\Q\\", "feedback", "C:\\Games\\Q\\feedback"},
        {"/", "saves", "/saves"},
        {"", "saves", "saves"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
}

TEST(ExtensionNamesTest, NamesInOrderAndNoPaths)
{
    EXPECT_EQ(SplitExtensionNames("a,b"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(SplitExtensionNames(""), std::vector<std::string>{});
    EXPECT_EQ(SplitExtensionNames("a,,b,"), (std::vector<std::string>{"a", "b"}));
    // Of the five names only "good" survives: those holding a slash, a colon or just ".." are
    // dropped, not shortened.
    EXPECT_EQ(SplitExtensionNames("../../etc,good,sub/dir,..,C:evil"), (std::vector<std::string>{"good"}));
}

} // namespace
