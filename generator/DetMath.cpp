/*
 * Deterministic random draws and math functions built from plain arithmetic. Each draw advances
 * the caller's own 32-bit state, so a lane's sequence depends only on its seed and the number of
 * draws taken. uniform01 and gaussian build on xorshift32; gaussian, in turn, uses detLog and
 * detSin. macroFactor returns 2^(2(x - 0.5)), so x = 0, 0.5 and 1 give 0.5, 1 and 2.
 */
#include "DetMath.h"

#include <algorithm>
#include <cmath>

namespace tq::halvane
{
uint32_t xorshift32 (uint32_t& state) noexcept
{
    uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x;
}

namespace
{
constexpr float drawScale = 5.9604645e-8f; // 2^-24

// The top 24 bits scaled by 2^-24 give a value in [0, 1) that a float holds exactly.
float drawFromState (uint32_t s) noexcept { return static_cast<float> (s >> 8) * drawScale; }
} // namespace

float uniform01 (uint32_t& state) noexcept { return drawFromState (xorshift32 (state)); }

float gaussian (uint32_t& state) noexcept
{
    // Both states are drawn before any use, so each gaussian always consumes exactly two draws.
    const uint32_t a = xorshift32 (state);
    float u1 = drawFromState (a);
    const uint32_t b = xorshift32 (state);
    // The floor keeps the log finite when the draw is 0.
    u1 = std::max (u1, 1.0000000116860974e-7f);
    const double radius = std::sqrt (detLog (static_cast<double> (u1)) * -2.0);
    const double u2 = static_cast<double> (drawFromState (b));
    // Adding a quarter turn makes the sine act as the cosine form of Box-Muller.
    const double angle = u2 * 6.283185307179586 + 1.5707963267948966;
    return static_cast<float> (radius * detSin (angle));
}

double detLog (double x) noexcept
{
    if (! (x > 0.0))
        return -1e300;

    int e = 0;
    double m = std::frexp (x, &e);
    // Folding m into [0.707, 1.414) keeps |s| below 0.18, so the atanh series converges fast; x =
    // 2 gives m = 1, e = 1, result ln 2.
    if (m < 0.7071067811865476)
    {
        m = m + m;
        e = e - 1;
    }

    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double sum = s;
    double term = s;
    for (int k = 3; k <= 31; k += 2)
    {
        term = term * s2;
        sum = sum + term / static_cast<double> (k);
    }
    return static_cast<double> (e) * 0.6931471805599453 + (sum + sum);
}

double detSin (double x) noexcept
{
    const double n = std::floor (x / 6.283185307179586 + 0.5);
    x = x - n * 6.283185307179586;

    // Reflecting through pi/2 keeps the Taylor series within [-pi/2, pi/2].
    if (x > 1.5707963267948966)
        x = 3.141592653589793 - x;
    else if (x < -1.5707963267948966)
        x = -3.141592653589793 - x;

    const double x2 = x * x;
    double sum = x;
    double term = x;
    for (int k = 1; k <= 12; ++k)
    {
        const double d = static_cast<double> ((2 * k) * (2 * k + 1));
        term = ((-term) * x2) / d;
        sum = sum + term;
    }
    return sum;
}

float macroFactor (float x) noexcept
{
    double t = static_cast<double> (x - 0.5f);
    t = t + t;
    t = std::clamp (t, -1000.0, 1000.0);
    const double n = std::floor (t + 0.5);
    // The split gives 2^t = 2^n * e^f, with |f| at most ln2/2.
    const double f = (t - n) * 0.6931471805599453;

    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k <= 17; ++k)
    {
        term = (term * f) / static_cast<double> (k);
        sum = sum + term;
    }
    return static_cast<float> (std::ldexp (sum, static_cast<int> (n)));
}
} // namespace tq::halvane
