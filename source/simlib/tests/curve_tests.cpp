// Curves read from Lua arguments and evaluated over 0..1: TheSim's EvaluateCurve through a script, and the
// colour curve and the largest value through the curve classes.

#include "simlib/curve.h"
#include "simlib/evaluate_curve.h"

#include "simlib/tests/lua_snippet.h"
#include "simlib/tests/lua_test_support.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

namespace
{

using SimulationCurves = luatest::SimulationTest;

template <typename CurveType> int ReadCurve(lua_State* L)
{
    static_cast<CurveType*>(lua_touserdata(L, lua_upvalueindex(1)))->ReadFromLua(L, 1);
    return 0;
}

class CurveLua : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lua_State* L = mLua.State();
        lua_register(L, "EvaluateCurve", &LuaEvaluateCurve);
        lua_pushlightuserdata(L, &mCurve);
        lua_pushcclosure(L, &ReadCurve<Curve>, 1);
        lua_setglobal(L, "ReadCurve");
        lua_pushlightuserdata(L, &mColours);
        lua_pushcclosure(L, &ReadCurve<ColorCurve>, 1);
        lua_setglobal(L, "ReadColorCurve");
    }

    luasnippet::LuaSnippet mLua;
    Curve mCurve;
    ColorCurve mColours;
};

// Nine pairs: the ninth (0.8, 100) is past the eight keys a curve holds.
constexpr const char* kNinePairs = "0, 0, 0.1, 1, 0.2, 2, 0.3, 3, 0.4, 4, 0.5, 5, 0.6, 6, 0.7, 7, 0.8, 100";

struct EvaluateCase
{
    std::string arguments;
    double expected;
};

std::vector<EvaluateCase> EvaluateCases()
{
    const std::string nine = kNinePairs;
    return {
        {"0.5", -1.0},
        {"0.5, 0, 10", 10.0},
        {"0.25, 0, 0, 1, 100", 25.0},
        {"0, 0, 0, 1, 100", 0.0},
        // Clamped at both ends, whatever the key times.
        {"2, 0, 0, 1, 100", 100.0},
        {"1, 0, 0, 1, 100", 100.0},
        {"-1, 0, 5, 1, 100", 5.0},
        {"0.1, 0.2, 5, 1, 10", 5.0},
        {"1, 0, 0, 0.5, 10, 0.8, 20", 20.0},
        {"1.5, 0, 0, 0.5, 10, 0.8, 20", 20.0},
        // Between the last key and 1 the last segment goes on.
        {"0.9, 0, 0, 0.5, 10, 0.8, 20", 70.0 / 3.0},
        {"0.5, 0, 0, 0.5, 10, 1, 20", 10.0},
        {"0.75, 0, 0, 0.5, 10, 1, 20", 15.0},
        // Reading stops at a negative time or at a value that is not a number.
        {"0.5, 0, 1, -1, 2, 1, 3", 1.0},
        {"0.5, 0, 4, 'later', 9", 4.0},
        {"0.5, '0', 0, '1', 100", 50.0},
        {"'soon', 0, 3, 1, 5", 3.0},
        {"0.95, " + nine, 9.5},
        {"0.65, " + nine, 6.5},
        {"1, " + nine, 7.0},
        // Two last keys at one time make a step, not a division by zero.
        {"0.5, 0, 0, 0.5, 10, 0.5, 20", 20.0},
        {"0.7, 0, 0, 0.5, 10, 0.5, 20", 20.0},
        {"0.4, 0, 0, 0.5, 10, 0.5, 20", 8.0},
    };
}

TEST_F(CurveLua, EvaluateCurveAtPoints)
{
    for (const EvaluateCase& c : EvaluateCases())
    {
        const std::string script = "return EvaluateCurve(" + c.arguments + ")";
        const std::vector<luasnippet::LuaNumber> result = mLua.Numbers(script);
        ASSERT_EQ(result.size(), 1u) << script;
        EXPECT_FALSE(result[0].isInteger) << script;
        EXPECT_NEAR(result[0].number, c.expected, 1e-4) << script;
    }
}

// The same through the scripts' own way in: the Sim class's row, whose handler sees t at index 1.
TEST_F(SimulationCurves, TheSimEvaluatesCurves)
{
    ASSERT_TRUE(Start());
    for (const EvaluateCase& c : EvaluateCases())
    {
        const std::string script = "return TheSim:EvaluateCurve(" + c.arguments + ")";
        const std::string result = Run(script);
        ASSERT_EQ(result.find("error"), std::string::npos) << script << ": " << result;
        EXPECT_NEAR(std::stod(result), c.expected, 1e-4) << script;
    }
    EXPECT_NE(Run("return TheSim:EvaluateCurve(0.5, 0, 1, 0.5)").find("number expected, got no value"),
              std::string::npos);
}

TEST_F(CurveLua, KeyTimeWithoutAValueRaises)
{
    EXPECT_NE(mLua.Error("EvaluateCurve(0.5, 0, 1, 0.5)").find("number expected, got no value"), std::string::npos);
    EXPECT_NE(mLua.Error("EvaluateCurve(0.5, 0, 'v')").find("number expected, got string"), std::string::npos);
    EXPECT_NE(mLua.Error("ReadColorCurve(0, 1, 1, 1)").find("number expected, got no value"), std::string::npos);
}

TEST_F(CurveLua, CurveKeepsItsLargestValue)
{
    ASSERT_TRUE(mLua.Run("ReadCurve(0, 3, 0.5, -2, 1, 7)"));
    EXPECT_EQ(mCurve.mCount, 3);
    EXPECT_FLOAT_EQ(mCurve.mMaximum, 7.0f);
    // Each read starts the largest value afresh.
    ASSERT_TRUE(mLua.Run("ReadCurve(0, -3, 1, -1)"));
    EXPECT_EQ(mCurve.mCount, 2);
    EXPECT_EQ(mCurve.mMaximum, FLT_MIN);
    ASSERT_TRUE(mLua.Run(std::string("ReadCurve(") + kNinePairs + ")"));
    EXPECT_EQ(mCurve.mCount, kMaxCurveKeys);
    EXPECT_FLOAT_EQ(mCurve.mMaximum, 7.0f);
}

TEST_F(CurveLua, ColorCurveBlendsEveryComponent)
{
    ASSERT_TRUE(mLua.Run("ReadColorCurve(0.2, 1, 0, 0, 1,  0.6, 0, 1, 0.5, 0,  -1, 9, 9, 9, 9)"));
    ASSERT_EQ(mColours.mCount, 2);
    struct Case
    {
        float time;
        CurveColour expected;
    };
    const std::vector<Case> cases = {
        {-0.5f, {1, 0, 0, 1}},
        {0.1f, {1, 0, 0, 1}},
        {0.3f, {0.75f, 0.25f, 0.125f, 0.75f}},
        {0.6f, {0, 1, 0.5f, 0}},
        {0.8f, {-0.5f, 1.5f, 0.75f, -0.5f}},
        {1.0f, {0, 1, 0.5f, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.time);
        const CurveColour colour = mColours.Evaluate(c.time);
        EXPECT_NEAR(colour.r, c.expected.r, 1e-5);
        EXPECT_NEAR(colour.g, c.expected.g, 1e-5);
        EXPECT_NEAR(colour.b, c.expected.b, 1e-5);
        EXPECT_NEAR(colour.a, c.expected.a, 1e-5);
    }

    std::string nine = "ReadColorCurve(";
    for (int key = 0; key < 9; ++key)
        nine += std::to_string(key * 0.1) + ", " + std::to_string(key) + ", 0, 0, 1" + (key < 8 ? ", " : ")");
    ASSERT_TRUE(mLua.Run(nine));
    EXPECT_EQ(mColours.mCount, kMaxCurveKeys);
    EXPECT_FLOAT_EQ(mColours.Evaluate(1.0f).r, 7.0f);
}

} // namespace
