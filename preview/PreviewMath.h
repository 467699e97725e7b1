#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// Cheap single-precision approximations for the preview sound. They replace library calls
// in the per-note and per-sample paths; sine is the only library function left there.

namespace tq::halvane
{
// 2^x by a fifth-order polynomial on the fraction and the exponent bits for the integer part.
inline float fastExp2 (float x) noexcept
{
    x = std::min (std::max (x, -126.0f), 126.0f);
    const float a = std::floor (x);
    const float f = x - a;
    const float p =
        ((((0.00189439f * f + 0.00894063f) * f + 0.05587644f) * f + 0.24013177f) * f + 0.69315678f) * f + 0.99999976f;
    const auto bits = static_cast<uint32_t> (static_cast<int32_t> (a) + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof (scale));
    return p * scale;
}

// The band-limiting correction of a rising saw around its wrap; t is the phase, dt its increment.
inline float polyBlep (float t, float dt) noexcept
{
    if (t < dt)
    {
        const float x = t / dt;
        return 2.0f * x - x * x - 1.0f;
    }
    if (t > 1.0f - dt)
    {
        const float x = (t - 1.0f) / dt;
        return x * x + 2.0f * x + 1.0f;
    }
    return 0.0f;
}

// A rational fit of tanh. Callers clamp x to +-softClipLimit first, where the curve is just below 1.
inline float tanhPade (float x) noexcept
{
    const float x2 = x * x;
    const float x4 = x2 * x2;
    const float x6 = x4 * x2;
    return x * (x6 + 378.0f * x4 + 17325.0f * x2 + 135135.0f) / (28.0f * x6 + 3150.0f * x4 + 62370.0f * x2 + 135135.0f);
}

inline constexpr float softClipLimit = 4.97f;

// The rate at which the preview's per-sample decay factors were chosen.
inline constexpr float tuningRate = 48000.0f;

// A decay factor per sample, chosen at 48 kHz, for another rate: factor^(48000 / rate) takes
// the same time in seconds. At 48 kHz it is the factor itself, to the bit, so nothing there
// changes.
inline float perSampleFactor (float factorAt48k, float sampleRate) noexcept
{
    if (sampleRate == tuningRate)
        return factorAt48k;
    return static_cast<float> (std::pow (static_cast<double> (factorAt48k),
                                         static_cast<double> (tuningRate) / static_cast<double> (sampleRate)));
}

// Where the output curve starts to bend over towards full scale.
inline constexpr float softClipKnee = 0.9f;

// tanh (drive x) / drive: unity gain for small signals. That curve alone would reach
// 1 / drive, beyond full scale, so above the knee it bends over smoothly (same slope at the
// knee) and stays below 1 in magnitude at any input.
inline float softClip (float x, float drive) noexcept
{
    const float y = tanhPade (std::min (std::max (drive * x, -softClipLimit), softClipLimit)) / drive;
    const float over = std::abs (y) - softClipKnee;
    if (over <= 0.0f)
        return y;
    constexpr float room = 1.0f - softClipKnee;
    return std::copysign (softClipKnee + room * tanhPade (std::min (over / room, softClipLimit)), y);
}
} // namespace tq::halvane
