#pragma once
// Small piecewise-linear curves over a normalised time 0..1, read from a run of Lua arguments: values over
// a particle's life (scale, emission rate, colour) and TheSim's EvaluateCurve. Keys are taken in the order
// given (ascending time is expected, nothing sorts them); before the first key the curve holds the first
// value, from time 1 on the last one, and between the last key and 1 the last segment goes on.

#include <lua.hpp>

#include <cstdint>

constexpr int32_t kMaxCurveKeys = 8;

struct CurveColour
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

struct Curve
{
    // Reads (time, value) pairs from the first index on, up to the first argument that is not a number or
    // is a negative time, at most 8 keys; a time without a number after it raises the argument error. Keys
    // past the new count keep what they held.
    void ReadFromLua(lua_State* L, int firstIndex);
    float Evaluate(float time) const;

    float mValues[kMaxCurveKeys] = {};
    float mTimes[kMaxCurveKeys] = {};
    // The largest value read; the smallest positive normal float when none is larger.
    float mMaximum = 1.17549435e-38f;
    int32_t mCount = 0;
};

struct ColorCurve
{
    // As Curve::ReadFromLua with groups of (time, red, green, blue, alpha).
    void ReadFromLua(lua_State* L, int firstIndex);
    CurveColour Evaluate(float time) const;

    CurveColour mColours[kMaxCurveKeys] = {};
    float mTimes[kMaxCurveKeys] = {};
    int32_t mCount = 0;
};
