#include "zarn_sys/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

struct Case
{
    const char* pattern;
    const char* name;
    bool package; // WildcardMatch: exact letters
    bool disk;    // WildcardMatchDiskName: letters without case, "*.*" for everything
};

TEST(WildcardTest, Table)
{
    const Case cases[] = {
        {"*.lua", "a.lua", true, true},
        {"*.lua", ".lua", true, true},
        {"*.lua", "a.luac", false, false},
        {"*.lua", "A.LUA", false, true},
        {"a?c", "abc", true, true},
        {"a?c", "ac", false, false},
        {"a?c", "abbc", false, false},
        {"*", "", true, true},
        {"*", "anything", true, true},
        {"**", "", false, false},
        {"**", "x", true, true},
        {"a**", "a", false, false},
        {"a**", "ab", true, true},
        {"", "", true, true},
        {"", "a", false, false},
        {"abc", "abc", true, true},
        {"abc", "ABC", false, true},
        {"*.*", "noext", false, true},
        {"*.*", "a.b", true, true},
        {"*b*", "aXbY", true, true},
        {"*x", "abc", false, false},
        {"?", "", false, false},
        {"workshop-*", "workshop-1234", true, true},
        {"workshop-*", "Workshop-1234", false, true},
        // A '*' in the name is taken by a '*' of the pattern as a plain character.
        {"*a", "*ba", false, false},
        {"*a", "*a", true, true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(zarn::WildcardMatch(c.pattern, c.name), c.package) << c.pattern << " vs " << c.name;
        EXPECT_EQ(zarn::WildcardMatchDiskName(c.pattern, c.name), c.disk) << c.pattern << " vs " << c.name;
    }
    EXPECT_FALSE(zarn::WildcardMatch(nullptr, "a"));
    EXPECT_FALSE(zarn::WildcardMatchDiskName("a", nullptr));
}

// Taken literally, trying every split of the name at every star costs exponential time on this pair; the
// test would then run into the test time bound instead of finishing.
TEST(WildcardTest, ManyStarsAgainstALongNameFinish)
{
    std::string pattern;
    for (int i = 0; i < 40; ++i)
        pattern += "*a";
    pattern += "*b";
    const std::string name(1000, 'a');
    EXPECT_FALSE(zarn::WildcardMatch(pattern.c_str(), name.c_str()));
    EXPECT_FALSE(zarn::WildcardMatchDiskName(pattern.c_str(), name.c_str()));
    EXPECT_TRUE(zarn::WildcardMatch(pattern.c_str(), (name + "b").c_str()));
}

} // namespace
