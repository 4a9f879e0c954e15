// The "Random" class as scripts see it: the exact values a seed gives, saving and restoring a generator,
// the seeds that take the random device, and the errors of bad ranges, states and arguments.

#include "simlib/random_lua_proxy.h"

#include "simlib/tests/lua_snippet.h"
#include "support/test_support.h"
#include "util/logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using luasnippet::Float;
using luasnippet::Int;
using luasnippet::LuaNumber;

// Each test has a Lua state of its own, so globals set by one script can be read by later ones in
// the same test and are gone in the next.
class RandomLua : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RandomLuaProxy::RegisterLuaClass(mLua.State());
        // Draws calls r:Random n times with the arguments that follow n and returns the values as
        // separate results, in the order drawn.
        ASSERT_TRUE(mLua.Run("function Draws(r, n, ...) local t = {} for i = 1, n do t[i] = r:Random(...) end "
                             "return table.unpack(t) end"));
    }

    luasnippet::LuaSnippet mLua;
};

// The values pin down how many generator outputs a draw uses, so a change there would break
// sequences that depend on a seed. The outputs are those of the standard 32-bit Mersenne Twister,
// whose first two for seed 5489 are 3499211612 and 581869302. A float uses two, the second
// weighing most: 581869302 / 2^32 is about 0.135477. A draw from 1 to 6 uses one: 3499211612 * 6 /
// 2^32 is about 4.89, which gives 5.
TEST_F(RandomLua, SeedsGiveTheirExactSequences)
{
    struct Case
    {
        const char* script;
        std::vector<LuaNumber> expected;
    };
    // In the row for 2^40 the first output is the upper word, the reverse of a float: 895798172707
    // / 2^40 is about 0.8147, as is 3499211612 / 2^32. The results are compared with their kind,
    // so an integer result has to be an integer in Lua and not a float of equal value.
    const std::vector<Case> cases = {
        {"return Draws(Random(5489), 3)",
         {Float(0.1354770042967805), Float(0.8350085899945795), Float(0.9688677711242314)}},
        // The class's "new" with method syntax, and a seed taken modulo 2^32, make the same generator.
        {"return Draws(Random:new(5489), 3)",
         {Float(0.1354770042967805), Float(0.8350085899945795), Float(0.9688677711242314)}},
        {"return Draws(Random(2^32 + 5489), 1)", {Float(0.1354770042967805)}},
        // A value that is not a number asks for a float.
        {"return Draws(Random(5489), 1, 'six')", {Float(0.1354770042967805)}},
        {"return Draws(Random(5489), 6, 6)", {Int(5), Int(1), Int(6), Int(6), Int(1), Int(6)}},
        {"return Draws(Random(5489), 6, '6')", {Int(5), Int(1), Int(6), Int(6), Int(1), Int(6)}},
        {"return Draws(Random(-1), 5, -10, -5)", {Int(-10), Int(-10), Int(-5), Int(-7), Int(-6)}},
        {"return Draws(Random(7), 3, 3, 3)", {Int(3), Int(3), Int(3)}},
        // Two seeds make a seed sequence.
        {"return Draws(Random(42, 7), 5, 100)", {Int(85), Int(26), Int(59), Int(73), Int(91)}},
        {"return Draws(Random(1, -1), 2)", {Float(0.20842934521996087), Float(0.01632408493198714)}},
        // Ranges wider than 32 bits take two outputs a word.
        {"return Draws(Random(5489), 3, 2^40)", {Int(895798172707), Int(995928764118), Int(139623476473)}},
        {"return Draws(Random(123), 3, math.mininteger, math.maxinteger)",
         {Int(3624216819017203053), Int(-3945032883802979006), Int(-5038701301934992286)}},
        // Ranges of three quarters of a word reject about one word in four and draw again.
        {"return Draws(Random(123), 8, 0, 3 * 2^30 - 1)",
         {Int(2243484286), Int(2296589841), Int(921719326), Int(1380201457), Int(2225495881), Int(1775909164),
          Int(2316545292), Int(2317571774)}},
        {"return Draws(Random(99), 8, math.mininteger, (1 << 62) - 1)",
         {Int(77640782193509658), Int(-1398022293838979919), Int(-5105747449781393574), Int(-8577334009923329036),
          Int(-9128937568561688532), Int(1426759190681381904), Int(1108194159631456161), Int(-3752242330603116756)}},
        // Ranges of half a word and one reject about every other word, often several in a row.
        {"return Draws(Random(5), 6, 0, 2^31)",
         {Int(476726705), Int(1972701896), Int(1113294159), Int(637374211), Int(2127771750), Int(403128263)}},
        {"return Draws(Random(5), 6, math.mininteger, 0)",
         {Int(-3581030809420151841), Int(-2159118896180468424), Int(-4441810032076904600), Int(-7491949327293233608),
          Int(-8478665274447267853), Int(-5153012881166725018)}},
        {"local r = Random(2024) return r:Random(), r:Random(10), r:Random(-3, 3), r:Random(), r:Random(1)",
         {Float(0.7571533905779977), Int(7), Int(2), Float(0.5951150740003567), Int(1)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mLua.Numbers(c.script), c.expected) << c.script;
}

// The text is the generator's 624 words in decimal with single spaces between them and none at
// either end. Word 0 is the seed. Word 1 follows from the standard seeding: 1812433253 * 5489 + 1,
// modulo 2^32, is 1301868182.
TEST_F(RandomLua, StateTextIsTheSeededWords)
{
    const std::vector<std::string> results = mLua.Texts(R"(
        local state = Random(5489):GetState()
        local words = 0
        for word in state:gmatch("%S+") do
            if not word:match("^%d+$") then return "not a word: " .. word end
            words = words + 1
        end
        return state:sub(1, 16), words, state:match("^%d.*%d$") ~= nil, state:find("  ", 1, true) == nil)");
    EXPECT_EQ(results, (std::vector<std::string>{"5489 1301868182 ", "624", "true", "true"}));
}

TEST_F(RandomLua, RestoredStateContinuesTheSequence)
{
    // A float takes two outputs, so 700 draws take 1400, which is two blocks of 624 and 152 more.
    // The state is thus saved in the middle of a block. Mixed then uses draws that take different
    // numbers of outputs, some of which may reject and draw again, so a copy that is off by even
    // one output would show. The results are left in globals for the checks below.
    ASSERT_TRUE(mLua.Run(R"(
        local function Mixed(r)
            return {r:Random(), r:Random(1000), r:Random(math.mininteger, math.maxinteger), r:Random(-5, 5),
                    r:Random(0, 3 * 2^30 - 1)}
        end
        local r = Random(1234, 5678)
        -- Past the first regeneration of the words.
        for i = 1, 700 do r:Random() end
        local saved = r:GetState()
        unchanged = r:GetState() == saved
        ahead = Mixed(r)
        local copy = Random(saved)
        restored = Mixed(copy)
        same = copy:GetState() == r:GetState()
    )"));
    // Reading the state must not advance the generator, and after equal draws both generators must
    // have the same state text.
    EXPECT_EQ(mLua.Texts("return unchanged, same"), (std::vector<std::string>{"true", "true"}));
    const std::vector<LuaNumber> ahead = mLua.Numbers("return table.unpack(ahead)");
    // Makes sure that there are values to compare, as two empty lists would also be equal.
    ASSERT_EQ(ahead.size(), 5u);
    EXPECT_EQ(mLua.Numbers("return table.unpack(restored)"), ahead);
}

// 2^32 counts as zero because seeds are taken modulo 2^32. Random.new(5489), written with a dot,
// puts the number in the place of the class, so no seed is left for the constructor.
TEST_F(RandomLua, ZeroOrAbsentSeedSeedsFromTheRandomDevice)
{
    // The device's value is unknown, but it is a scalar seed: the generator equals one seeded with the first
    // word of its own state. A second seed is then ignored.
    for (const char* make :
         {"Random()", "Random(0)", "Random(nil, 5)", "Random(2^32)", "Random(0, 99)", "Random.new(5489)"})
    {
        SCOPED_TRACE(make);
        // Scalar seeding stores the seed unchanged as the first word, so seeding again with that
        // word must rebuild all 624. A generator made from a seed sequence would not pass this.
        // The second result makes sure that the generator did not fall back on the standard
        // default seed, 5489.
        const std::string script = std::string("local r = ") + make + R"(
            local first = math.tointeger(tonumber(r:GetState():match("^%d+")))
            return Random(first):GetState() == r:GetState(), r:GetState() ~= Random(5489):GetState())";
        EXPECT_EQ(mLua.Texts(script), (std::vector<std::string>{"true", "true"}));
    }
}

// The range message names the upper bound, so Random(5, 1) complains of 1 and Random(0), which
// means 1 to 0, complains of 0. The two altered states have one word too few and a first word of
// 2^32, one more than 32 bits can hold.
TEST_F(RandomLua, BadRangesStatesAndArgumentsRaise)
{
    struct Case
    {
        const char* script;
        const char* error;
        // True where the whole message is compared, including the place in the script. The others
        // are Lua's argument errors, which have more text around them, so only a part is looked
        // for.
        bool exact;
    };
    const std::vector<Case> cases = {
        {"Random(5489):Random(5, 1)", "invalid random range 1", true},
        {"Random(5489):Random(0)", "invalid random range 0", true},
        {"Random(5489):Random(-1)", "invalid random range -1", true},
        {"Random(5489):Random(0, math.mininteger)", "invalid random range -9223372036854775808", true},
        {"local s = Random(5489):GetState() Random(s:match('^(.*) %d+$'))", "input stream corrupted", true},
        {"local s = Random(5489):GetState() Random(s:gsub('^%d+', '4294967296'))", "input stream corrupted", true},
        // A numeric string is a state text, not a seed.
        {"Random('5489')", "input stream corrupted", true},
        {"Random('')", "input stream corrupted", true},
        {"Random(1.5)", "number has no integer representation", false},
        {"Random(1, 0.5)", "number has no integer representation", false},
        {"Random({})", "number expected, got table", false},
        {"Random(5489):Random(2.5)", "number has no integer representation", false},
        {"Random(5489):Random(1, 2.5)", "number has no integer representation", false},
        {"Random.GetState({})", "Random expected", false},
        {"Random.Random(5)", "Random expected", false},
        {"Random(5489):SetDebug(1)", "Expected boolean", false},
        {"Random(5489):SetDebug()", "Expected boolean", false},
        {"Random(5489):SetDebug(true, {})", "string expected", false},
    };
    for (const Case& c : cases)
    {
        const std::string error = mLua.Error(c.script);
        // Raised by the binding, the error carries the calling script's place.
        if (c.exact)
            EXPECT_EQ(error, std::string("snippet:1: ") + c.error) << c.script;
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << c.script << "\ngave: " << error;
    }
}

TEST_F(RandomLua, DebugLogsEachDrawUnderItsName)
{
    // The test reads the draws from the captured log, which it relies on only while no logger is
    // installed.
    ASSERT_EQ(gLogger, nullptr);
    zarntest::ClearCapturedLog();
    ASSERT_TRUE(mLua.Run(R"(
        local r = Random(5489)
        r:Random()
        r:SetDebug(true)
        r:Random()
        r:SetDebug(true, "World")
        r:Random(6)
        r:SetDebug(false)
        r:Random()
    )"));
    // Four draws are made and the two with debugging on are logged. The first logged is the second
    // float for seed 5489, 0.83500859, printed with six decimals. Two floats have used four
    // outputs by then, so Random(6) takes the fifth and gives 1, the fifth value in the row of
    // draws from 1 to 6. Without a name given, the lines start with RandomLuaProxy.
    EXPECT_EQ(zarntest::CapturedLog(), (std::vector<std::string>{"RandomLuaProxy: 0.835009\n", "World: 1\n"}));
}

TEST_F(RandomLua, ClassHasItsMethodsAndConstructors)
{
    // The __call entry is what lets scripts write Random(1) instead of Random:new(1). The text of
    // a generator is matched by pattern, since what stands in the brackets is not fixed.
    EXPECT_EQ(mLua.Texts("return type(Random.GetState), type(Random.SetDebug), type(Random.Random), "
                         "type(Random.new), type(getmetatable(Random).__call), "
                         "tostring(Random(1)):match('^Random %(.+%)$') ~= nil"),
              (std::vector<std::string>{"function", "function", "function", "function", "function", "true"}));
}

} // namespace
