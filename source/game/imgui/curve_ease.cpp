/*
 * Evaluates easing curves by number: a switch picks a closed formula for x, meant for the range 0
 * to 1. Most in-out types are two half-size pieces that meet at (0.5, 0.5). Bounce and Schubring
 * serve several types each, by mirroring, scaling or applying them twice. The name table runs in
 * the same order as the switch, shifted by one.
 */
#include "game/imgui/curve_ease.h"

#include <cmath>

// The order is tied to the cases of CurveEase: "Bounce out" is entry 30 and so type 29, which
// returns Bounce(x). A new preset needs a name, a case and a higher count together.
const char* const kCurvePresetNames[kCurvePresetCount] = {
    "Custom",       "Linear",          "Quad in",       "Quad out",      "Quad in  out",  "Cubic in",
    "Cubic out",    "Cubic in  out",   "Quart in",      "Quart out",     "Quart in  out", "Quint in",
    "Quint out",    "Quint in  out",   "Sine in",       "Sine out",      "Sine in  out",  "Expo in",
    "Expo out",     "Expo in  out",    "Circ in",       "Circ out",      "Circ in  out",  "Elastic in",
    "Elastic out",  "Elastic in  out", "Back in",       "Back out",      "Back in  out",  "Bounce in",
    "Bounce out",   "Bounce in out",   "Sine square",   "Exponential",   "Schubring1",    "Schubring2",
    "Schubring3",   "SinPi2",          "Swing",
};

namespace
{

constexpr double kHalfPi = 1.5707963267948966;
// 13 times kHalfPi. The sine of it is 1, which is what brings the elastic curves to exactly their
// end values.
constexpr double kElastic = 20.420352248333657;
constexpr double kPi = 3.141592653589793;
// The overshoot constants, at their single-precision values.
constexpr double kBack0 = double(1.70158f);
// One more than kBack0, so that x * x * (kBack1 * x - kBack0) comes to 1 at x = 1.
constexpr double kBack1 = double(2.70158f);
constexpr double kBack2 = double(2.5949094f);

// Four parabolas that meet at height 1, at t = 4/11, 8/11 and 0.9, and end there at t = 1. Between
// the joints the curve dips, first to 0.7 near t = 0.545. Changing one coefficient would open a
// step at a joint.
double Bounce(double t)
{
    if (t < 4.0 / 11.0)
        return 121.0 * t * t / 16.0;
    if (t < 8.0 / 11.0)
        return 9.075 * t * t - 9.9 * t + 3.4;
    if (t < 0.9)
        return 12.066481994459833 * t * t - 19.63545706371191 * t + 8.898060941828255;
    return 10.8 * t * t - 20.52 * t + 10.72;
}

// Without the absolute value this is 2t² below 0.5 and 4t - 2t² - 1 above, the same curve as type
// 3: 0.25 gives 0.125.
double Schubring(double t)
{
    return 2.0 * (std::fabs(0.5 - t) * (0.5 - t) + t) - 0.5;
}

} // namespace

double CurveEase(uint32_t type, double x)
{
    switch (type)
    {
    case 0:
        return x;
    case 1:
        return x * x;
    case 2:
        return -(x - 2.0) * x;
    case 3:
        return x < 0.5 ? 2.0 * x * x : 4.0 * x - 2.0 * x * x - 1.0;
    case 4:
        return x * x * x;
    case 5:
        return (x - 1.0) * (x - 1.0) * (x - 1.0) + 1.0;
    case 6:
    {
        if (x < 0.5)
            return 4.0 * x * x * x;
        // Shifts the upper half so that f runs from -1 to 0: x = 0.75 gives f = -0.5 and 0.9375.
        const double f = 2.0 * x - 2.0;
        return 0.5 * f * f * f + 1.0;
    }
    case 7:
        return x * x * x * x;
    case 8:
        // The last factor is turned round to make the even power negative, so this is 1 - (x -
        // 1)^4.
        return (x - 1.0) * (x - 1.0) * (x - 1.0) * (1.0 - x) + 1.0;
    case 9:
    {
        if (x < 0.5)
            return 8.0 * x * x * x * x;
        const double f = x - 1.0;
        return 1.0 - 8.0 * f * f * f * f;
    }
    case 10:
        return x * x * x * x * x;
    case 11:
    {
        const double f = x - 1.0;
        return f * f * f * f * f + 1.0;
    }
    case 12:
    {
        if (x < 0.5)
            return 16.0 * x * x * x * x * x;
        const double f = 2.0 * x - 2.0;
        return 0.5 * f * f * f * f * f + 1.0;
    }
    case 13:
        return std::sin((x - 1.0) * kHalfPi) + 1.0;
    case 14:
        return std::sin(x * kHalfPi);
    case 15:
        return 0.5 * (1.0 - std::cos(kPi * x));
    case 16:
        // The power is 1/1024 at x = 0, not 0, so the start is set by hand; the next two types do
        // the same for their ends.
        return x == 0.0 ? 0.0 : std::pow(2.0, 10.0 * (x - 1.0));
    case 17:
        return x == 1.0 ? 1.0 : 1.0 - std::pow(2.0, -10.0 * x);
    case 18:
        if (x == 0.0 || x == 1.0)
            return x;
        if (x < 0.5)
            return 0.5 * std::pow(2.0, 20.0 * x - 10.0);
        return 1.0 - 0.5 * std::pow(2.0, 10.0 - 20.0 * x);
    case 19:
        // Real only for x from -1 to 1: at 1.5 the root is taken of -1.25 and gives NaN.
        return 1.0 - std::sqrt(1.0 - x * x);
    case 20:
        return std::sqrt((2.0 - x) * x);
    case 21:
        if (x < 0.5)
            return 0.5 * (1.0 - std::sqrt(1.0 - 4.0 * x * x));
        return 0.5 * (std::sqrt(-(2.0 * x - 3.0) * (2.0 * x - 1.0)) + 1.0);
    case 22:
        // Swings around 0 with growing size, so values below 0 occur on the way to 1.
        return std::sin(kElastic * x) * std::pow(2.0, 10.0 * (x - 1.0));
    case 23:
        return std::sin(-kElastic * (x + 1.0)) * std::pow(2.0, -10.0 * x) + 1.0;
    case 24:
    {
        if (x < 0.5)
            return 0.5 * std::sin(kElastic * 2.0 * x) * std::pow(2.0, 10.0 * (2.0 * x - 1.0));
        const double d = 2.0 * x - 1.0;
        return 0.5 * (std::sin(-kElastic * (d + 1.0)) * std::pow(2.0, -10.0 * d) + 2.0);
    }
    case 25:
        // Pulls back before it rises: x = 0.5 gives about -0.088.
        return x * x * (kBack1 * x - kBack0);
    case 26:
    {
        const double a = x - 1.0;
        return a * a * (kBack1 * a + kBack0) + 1.0;
    }
    case 27:
    {
        if (x < 0.5)
        {
            const double u = 2.0 * x;
            return (kBack2 * u + u - kBack2) * u * u / 2.0;
        }
        const double f = 2.0 * x - 2.0;
        return ((kBack2 * f + f + kBack2) * f * f + 2.0) / 2.0;
    }
    case 28:
        return 1.0 - Bounce(1.0 - x);
    case 29:
        return Bounce(x);
    case 30:
        // Two half-size bounces, the first mirrored: x = 0.25 uses Bounce(0.5) = 0.71875 and gives
        // 0.140625.
        return x < 0.5 ? 0.5 * (1.0 - Bounce(1.0 - 2.0 * x)) : 0.5 * Bounce(2.0 * x - 1.0) + 0.5;
    case 31:
    {
        const double s = std::sin(x * kHalfPi);
        return s * s;
    }
    case 32:
        // A logistic curve that only nears its ends: about 0.0025 at x = 0 and 0.9975 at x = 1.
        return 1.0 / (std::exp(6.0 - 12.0 * x) + 1.0);
    case 33:
        return Schubring(x);
    case 34:
        // The mean of one and two applications: x = 0.25 gives (0.03125 + 0.125) / 2 = 0.078125.
        return (Schubring(Schubring(x)) + Schubring(x)) / 2.0;
    case 35:
        return Schubring(Schubring(x));
    // This type and the next give the same values as types 14 and 15.
    case 36:
        return std::sin(x * kHalfPi);
    case 37:
        return 0.5 - 0.5 * std::cos(kPi * x);
    default:
        return x;
    }
}
