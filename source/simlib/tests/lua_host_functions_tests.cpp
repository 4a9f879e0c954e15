// The host functions every simulation state starts with, and the "lua-utf8" module.

#include "lua_test_support.h"

#include "simlib/strip_dbassert.h"
#include "util/string_hash.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

using luatest::HostStateTest;
using testing::HasSubstr;

// Checks functions that a host state offers to scripts, mostly through tables that pair a script
// with its results as one text joined by '|'. ExpectAll runs such a table row by row in the
// fixture's state. StripDbAssertCalls is tested directly on strings, without a state; DoLuaFile
// then shows the stripping on script files, together with its effect on the Lua stack. Log lines
// are counted where a function reports trouble without raising an error.
struct ScriptCase
{
    const char* code;
    const char* expected;
};

// The rows share one state, so a global set by one row would be visible to the next. A mismatch
// does not stop the remaining rows.
void ExpectAll(lua_State* L, const ScriptCase* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(luatest::Run(L, cases[i].code), cases[i].expected) << cases[i].code;
}

TEST_F(HostStateTest, HashIsTheEngineStringHashAsAnUnsignedInteger)
{
    const std::string expected = std::to_string(HashString("Prefab_Name.With-Signs"));
    EXPECT_EQ(Run("return hash('Prefab_Name.With-Signs')"), expected);
    EXPECT_EQ(Run("return hash('prefab_name.with-signs') == hash('PREFAB_NAME.WITH-SIGNS')"), "true");
    // Fixed numbers pin the hash itself, where the first check only compares with HashString.
    // Letters are folded to lower case, so 'A' gives 97, and 'ab' gives 97 * 65599 + 98 = 6363201.
    EXPECT_EQ(Run("return hash(''), hash('a'), hash('A'), hash('ab'), math.type(hash('ab'))"),
              "0|97|97|" + std::to_string(97u * 65599u + 98u) + "|integer");
    // A hash with the top bit set stays positive.
    std::string text = "a";
    // Lengthens the text until its hash needs bit 31; read as a signed 32-bit number, such a value
    // would come out negative.
    while (HashString(text.c_str()) < 0x80000000u)
        text += "z";
    EXPECT_EQ(Run("return hash('" + text + "')"), std::to_string(HashString(text.c_str())));
    EXPECT_EQ(Run("return smallhash('" + text + "') == hash('" + text + "')"), "true");
    EXPECT_THAT(Run("return hash({})"), HasSubstr("bad argument #1 to 'hash'"));
}

TEST_F(HostStateTest, Utf8Helpers)
{
    // Positions in utf8substr count characters and include both ends; negative ones count from the
    // end, so -2 on five characters starts at the fourth. Start 0 acts as 1, and a range that is
    // reversed or past the text gives an empty string.
    const ScriptCase cases[] = {
        {"return utf8char(65), utf8char(0xE9), utf8char(0x20AC), #utf8char(0x1F600)", "A|\xC3\xA9|\xE2\x82\xAC|4"},
        {"return utf8strlen('h\xC3\xA9llo'), utf8strlen(''), utf8strlen('\xE2\x82\xAC\xE2\x82\xAC')", "5|0|2"},
        {"return utf8substr('h\xC3\xA9llo', 1, 1), utf8substr('h\xC3\xA9llo', 2, 2)", "h|\xC3\xA9"},
        {"return utf8substr('h\xC3\xA9llo', 2), utf8substr('h\xC3\xA9llo', -2)", "\xC3\xA9llo|lo"},
        {"return utf8substr('h\xC3\xA9llo', 1, 0), utf8substr('h\xC3\xA9llo', 4, 2), utf8substr('abc', 9)", "||"},
        {"return utf8substr('abc', 0, 1), utf8substr('abcd', 2, -2)", "a|bc"},
        {"return utf8strtoupper('h\xC3\xA9llo \xC3\x9F'), utf8strtolower('\xC3\x89T\xC3\x89')",
         "H\xC3\x89LLO \xC3\x9F|\xC3\xA9t\xC3\xA9"},
    };
    ExpectAll(L, cases, std::size(cases));
}

TEST_F(HostStateTest, Utf8Module)
{
    // The module's byte returns code points, so the last position of a text ending in U+00E9 gives
    // 233, not the final byte 169. Positions from codes are byte offsets: that character fills
    // bytes 2 and 3, which puts 'z' at 4.
    const ScriptCase cases[] = {
        {"local u = require('lua-utf8') return u.len('h\xC3\xA9llo'), u.len('')", "5|0"},
        {"local u = require('lua-utf8') return u.sub('h\xC3\xA9llo', 2, 3), u.sub('h\xC3\xA9llo', -3), "
         "u.sub('abc', 0), u.sub('abc', 2, 0)",
         "\xC3\xA9l|llo|abc|"},
        {"local u = require('lua-utf8') return u.char(104, 0xE9, 0x20AC), u.char()", "h\xC3\xA9\xE2\x82\xAC|"},
        {"local u = require('lua-utf8') return u.codepoint('h\xC3\xA9\xE2\x82\xAC', 1, -1)", "104|233|8364"},
        {"local u = require('lua-utf8') return u.byte('h\xC3\xA9'), u.byte('h\xC3\xA9', -1), "
         "select('#', u.codepoint('abc', 3, 2))",
         "104|233|0"},
        {"local u = require('lua-utf8') return u.reverse('h\xC3\xA9\xE2\x82\xAC'), u.reverse('')",
         "\xE2\x82\xAC\xC3\xA9h|"},
        {"local u = require('lua-utf8') return u.upper('\xC3\xA9t\xC3\xA9'), u.lower('ABC')", "\xC3\x89T\xC3\x89|abc"},
        {"local u = require('lua-utf8') local out = {} for pos, code in u.codes('a\xC3\xA9z') do "
         "out[#out + 1] = pos .. ':' .. code end return table.concat(out, ' ')",
         "1:97 2:233 4:122"},
        {"local u = require('lua-utf8') local ok, message = pcall(u.char, -1) "
         "return ok, message:find('value out of range', 1, true) ~= nil",
         "false|true"},
        {"return require('lua-utf8') == require('lua-utf8')", "true"},
        // The most negative position lies before the text; working it out must not overflow.
        {"local u = require('lua-utf8') return select('#', u.codepoint('abc', math.mininteger)), "
         "select('#', u.byte('abc', math.mininteger, math.mininteger)), "
         "select('#', u.codepoint('abc', math.maxinteger, math.mininteger)), u.codepoint('abc', 1, math.maxinteger)",
         "0|0|0|97|98|99"},
    };
    ExpectAll(L, cases, std::size(cases));
}

TEST_F(HostStateTest, ArrayAndTableHelpers)
{
    // Nil arguments keep their places, so the 2 in toarray(nil, 2, nil) stays at index 2. With no
    // arguments or only nils, toarrayornil returns no value. The sizes given to createtable do not
    // change the length, and negative ones are accepted.
    const ScriptCase cases[] = {
        {"local t = toarray(nil, 2, nil) return t[1], t[2], t[3], next(t, 2)", "nil|2|nil|nil"},
        {"return next(toarray()), select('#', toarrayornil()), select('#', toarrayornil(nil, nil))", "nil|0|0"},
        {"local t = toarrayornil('a', nil, 'c') return t[1], t[2], t[3]", "a|nil|c"},
        {"local t = createtable(4, 2) t[1] = 1 return type(t), #t", "table|1"},
        {"return type(createtable()), type(createtable(-5, -5))", "table|table"},
        {"local a = walltime() local b = walltime() return type(a), b >= a", "number|true"},
        {"local v = perlin(0.3, 1.7, 2.2) return v >= 0 and v <= 1, perlin(1, 2, 3)", "true|0.5"},
    };
    ExpectAll(L, cases, std::size(cases));
}

TEST_F(HostStateTest, MissingEventDataAnswersEveryQuestionWithNothing)
{
    EXPECT_EQ(Run("local events = requireeventfile('events/fx') "
                  "return type(events), type(events.anything), select('#', events.anything())"),
              "table|function|0");
    // The script uses the missing data twice, yet only one message is logged.
    EXPECT_EQ(luatest::CountLogged("Event data unavailable: events/fx"), 1u);
}

struct StripCase
{
    const char* name;
    const char* source;
    const char* stripped; // null: left alone
};

TEST(StripDbAssert, BlanksEveryCallAndKeepsTheLines)
{
    // Calls become blanks of equal length while line breaks stay, so line numbers hold. The name
    // also matches at the end of a longer one, and an unmatched parenthesis blanks the rest. A
    // mention without a call still returns true, with the text unchanged.
    const StripCase cases[] = {
        {"nested parentheses", "dbassert(f(a), (b))\nx = 1", "                   \nx = 1"},
        {"call over lines", "dbassert(a,\r\n  b)\nreturn 2", "           \r\n    \nreturn 2"},
        {"blanks before the list", "dbassert \t(x) y()", "              y()"},
        {"end of a longer name", "mydbassert(x) y()", "my            y()"},
        {"no call", "local dbassert = 1 return dbassert", "local dbassert = 1 return dbassert"},
        {"unmatched parenthesis", "dbassert(a(b)\nz", "             \n "},
        {"two calls", "dbassert(1) dbassert(2)", "                       "},
        {"no assertion", "return 1", nullptr},
        {"too short", "dbasser", nullptr},
    };
    for (const StripCase& c : cases)
    {
        // When the function returns false it must not write its output, which this preset text
        // reveals.
        std::string out = "untouched";
        const bool stripped = StripDbAssertCalls(c.source, std::strlen(c.source), out);
        EXPECT_EQ(stripped, c.stripped != nullptr) << c.name;
        EXPECT_EQ(out, c.stripped != nullptr ? c.stripped : "untouched") << c.name;
    }
}

TEST_F(HostStateTest, ScriptFilesRunWithoutTheirAssertionsAndWithTheirLineNumbers)
{
    mData.Write("scripts/run.lua", "dbassert(false,\n  'never')\nran = true\nerror('line four')");
    lua_getglobal(L, "_TRACEBACK");
    // luaL_ref pops the traceback function and keeps it in the registry, so the top taken next is
    // the baseline for the stack checks below.
    const int handler = luaL_ref(L, LUA_REGISTRYINDEX);
    const int top = lua_gettop(L);
    EXPECT_FALSE(DoLuaFile(L, "scripts/run.lua", handler));
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(Run("return ran"), "true");
    EXPECT_EQ(luatest::CountLogged("DoLuaFile Error: [string \"scripts/run.lua\"]:4: line four"), 1u);

    mData.Write("scripts/ok.lua", "return 1, 2");
    EXPECT_TRUE(DoLuaFile(L, "scripts/ok.lua", handler));
    // After a success the chunk's two results stay on the stack for the caller to remove; after a
    // failure nothing is left there.
    EXPECT_EQ(lua_gettop(L), top + 2);
    lua_settop(L, top);

    EXPECT_FALSE(DoLuaFile(L, "scripts/none.lua", handler));
    EXPECT_EQ(luatest::CountLogged("DoLuaFile Could not load lua file scripts/none.lua"), 1u);
    EXPECT_EQ(lua_gettop(L), top);
}

} // namespace
