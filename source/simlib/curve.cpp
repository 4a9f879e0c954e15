#include "simlib/curve.h"

#include <cfloat>
#include <type_traits>

// A Lua argument error may leave any of these mid-read; they must need no clean-up.
static_assert(std::is_trivially_destructible_v<Curve> && std::is_trivially_destructible_v<ColorCurve>);

namespace
{

// Where a time falls: on one key (from == to) or between two, at the fraction from the first.
struct KeyBlend
{
    int32_t from = 0;
    int32_t to = 0;
    float fraction = 0.0f;
};

KeyBlend Locate(const float* times, int32_t count, float time)
{
    if (count <= 1 || time < 0.0f)
        return {};
    if (time >= 1.0f)
        return {count - 1, count - 1, 0.0f};
    // Counting at most count - 1 keys lets a time past the last key extend the last segment.
    int32_t after = 0;
    while (after < count - 1 && times[after] <= time)
        ++after;
    if (after == 0)
        return {};
    const float span = times[after] - times[after - 1];
    // Two last keys at the same time make a step: past it the curve holds the later value (a blend would
    // divide by zero and hand NaN to whatever the curve drives).
    if (span == 0.0f)
        return {after, after, 0.0f};
    return {after - 1, after, (time - times[after - 1]) / span};
}

float Blend(float from, float to, float fraction)
{
    return (1.0f - fraction) * from + fraction * to;
}

} // namespace

void Curve::ReadFromLua(lua_State* L, int firstIndex)
{
    mMaximum = FLT_MIN;
    int32_t count = 0;
    for (int index = firstIndex; count < kMaxCurveKeys && lua_isnumber(L, index); index += 2)
    {
        const float time = float(lua_tonumber(L, index));
        if (time < 0.0f)
            break;
        mTimes[count] = time;
        mValues[count] = float(luaL_checknumber(L, index + 1));
        if (mValues[count] > mMaximum)
            mMaximum = mValues[count];
        ++count;
    }
    mCount = count;
}

float Curve::Evaluate(float time) const
{
    const KeyBlend at = Locate(mTimes, mCount, time);
    if (at.from == at.to)
        return mValues[at.from];
    return Blend(mValues[at.from], mValues[at.to], at.fraction);
}

void ColorCurve::ReadFromLua(lua_State* L, int firstIndex)
{
    int32_t count = 0;
    for (int index = firstIndex; count < kMaxCurveKeys && lua_isnumber(L, index); index += 5)
    {
        const float time = float(lua_tonumber(L, index));
        if (time < 0.0f)
            break;
        mTimes[count] = time;
        CurveColour& colour = mColours[count];
        colour.r = float(luaL_checknumber(L, index + 1));
        colour.g = float(luaL_checknumber(L, index + 2));
        colour.b = float(luaL_checknumber(L, index + 3));
        colour.a = float(luaL_checknumber(L, index + 4));
        ++count;
    }
    mCount = count;
}

CurveColour ColorCurve::Evaluate(float time) const
{
    const KeyBlend at = Locate(mTimes, mCount, time);
    if (at.from == at.to)
        return mColours[at.from];
    const CurveColour& from = mColours[at.from];
    const CurveColour& to = mColours[at.to];
    return {Blend(from.r, to.r, at.fraction), Blend(from.g, to.g, at.fraction), Blend(from.b, to.b, at.fraction),
            Blend(from.a, to.a, at.fraction)};
}
