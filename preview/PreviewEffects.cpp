/*
 * Runs the two send effects of the preview synth: a ping-pong feedback delay and a plate reverb,
 * each adding its output in place to the buffers given to process. prepare must come first, since
 * it sizes every line for the sample rate. Each process call first checks whether the effect is at
 * rest and the block is all zeros. If so, it only moves its glide or modulation and its lines on,
 * and returns. Otherwise it works in stretches that end on the TailGate's checkpoints; after a
 * silent interval whose stored values have all sunk below the gate's limit, it clears itself,
 * which puts it back at rest.
 */
#include "PreviewEffects.h"

#include "PreviewMath.h"

#include <algorithm>
#include <cmath>

using namespace tq::halvane;

namespace
{
// The comparison with zero is exact: the at-rest shortcut is bit-exact only for literal zeros, so
// tiny nonzero input still counts as sound. With n of zero the block counts as silent.
bool isSilent (const float* left, const float* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (left[i] != 0.0f || right[i] != 0.0f)
            return false;
    return true;
}
} // namespace

//==============================================================================
void PreviewDelay::prepare (float newSampleRate)
{
    sampleRate = newSampleRate;
    // Room for 4.1 seconds, just above the 4-second ceiling that process puts on the delay time;
    // at 48 kHz this is 196800 samples.
    const auto lineLength = static_cast<int> (sampleRate * 4.1f);
    lineA.setSize (lineLength);
    lineB.setSize (lineLength);
    // The glide starts at 0.375 s (18000 samples at 48 kHz), so the first blocks glide from there
    // to the requested time.
    currentDelay = sampleRate * 0.375f;
    // Per-sample factor of the glide: exp(-1 / (0.08 s * rate)) gives an 80 ms time constant at
    // any rate, about 0.99974 at 48 kHz. The max keeps the divisor at least one.
    smoothing = std::exp (-1.0f / std::max (sampleRate * 0.08f, 1.0f));

    resetFilters();
    gate.reset();
    atRest = true;
}

void PreviewDelay::clear() noexcept
{
    lineA.clear();
    lineB.clear();
    // The feedback filters still hold the last signal; left alone they would write it back
    // into the emptied lines and bring a faint echo back after the cut.
    resetFilters();
    atRest = true;
}

void PreviewDelay::resetFilters() noexcept
{
    for (auto* filter : {&lowA, &lowB, &highA, &highB})
        filter->state = 0.0f;
}

bool PreviewDelay::holdsOnlyTinyValues() const noexcept
{
    for (const auto* filter : {&lowA, &lowB, &highA, &highB})
        if (std::abs (filter->state) >= TailGate::limit)
            return false;
    return lineA.isBelow (TailGate::limit) && lineB.isBelow (TailGate::limit);
}

void PreviewDelay::process (float* left, float* right, int n, float time, float feedback, float tone,
                            float mix) noexcept
{
    // Delay in samples, kept between 4 samples and 4 seconds: time 0.62 at 48 kHz gives 29760, and
    // time 0 gives 4.
    const float target = std::min (std::max (sampleRate * time, 4.0f), sampleRate * 4.0f);

    // Silence into a delay at rest comes out as silence: every line read below would be zero.
    // Only the glide and the write positions move on, step by step as in the loop, so the next
    // echoes land where they would have anyway, to the bit.
    if (isAtRest() && isSilent (left, right, n))
    {
        for (int i = 0; i < n; ++i)
            currentDelay = (currentDelay - target) * smoothing + target;
        lineA.skip (n);
        lineB.skip (n);
        gate.advance (n, true);
        return;
    }

    // Tone maps quadratically to the cutoff: 0 gives 1500 Hz, 1 gives 15500 Hz, and 0.45 gives
    // 1500 + 14000 * 0.2025 = 4335 Hz.
    const float cutoff = 1500.0f + 14000.0f * tone * tone;
    onePoleCoef (lowA, cutoff, sampleRate);
    onePoleCoef (lowB, cutoff, sampleRate);
    // These 90 Hz low-passes act as high-passes in the loop, because their output is subtracted
    // from their input.
    onePoleCoef (highA, 90.0f, sampleRate);
    onePoleCoef (highB, 90.0f, sampleRate);

    for (int done = 0; done < n;)
    {
        // Stretches end exactly on checkpoints so that advance sees each one at a stretch end.
        // With the gate at position 2000 and n of 512, the first stretch is 48 samples.
        const int end = done + gate.untilCheckpoint (n - done);
        const bool silent = isSilent (left + done, right + done, end - done);
        // Once a stretch carries sound, atRest stays false until clear sets it again.
        atRest = atRest && silent;

        for (int i = done; i < end; ++i)
        {
            currentDelay = (currentDelay - target) * smoothing + target;
            // Both lines are read before either is written, so each line's feedback comes from the
            // other line's output at the same instant.
            const float a = lineA.read (currentDelay);
            const float b = lineB.read (currentDelay);

            // Only the left line takes the input (the mono sum), plus the right line's echo times
            // feedback, low-passed at the tone cutoff.
            const float yA = lowA.lowPass ((left[i] + right[i]) * 0.5f + b * feedback);
            // softClip with drive 0.8 keeps every stored value below 1 in magnitude, so feedback
            // cannot grow without bound.
            lineA.write (softClip (yA - highA.lowPass (yA), 0.8f));

            // The right line takes only the left line's echo, so the echoes alternate: first left,
            // then right.
            const float yB = lowB.lowPass (a * feedback);
            lineB.write (softClip (yB - highB.lowPass (yB), 0.8f));

            left[i] += a * mix;
            right[i] += b * mix;
        }

        // Clears only at a checkpoint that ends a whole silent interval, when not already at rest
        // and every stored value is below the limit. clear then sets atRest, so later silent
        // blocks take the shortcut.
        if (gate.advance (end - done, silent) && ! atRest && holdsOnlyTinyValues())
            clear();
        done = end;
    }
}

//==============================================================================
namespace
{
// Every reference length below is given at this rate; prepare scales each by sampleRate /
// referenceRate.
constexpr float referenceRate = 29761.0f;

constexpr int32_t diffuserReference[PlateReverb::numDiffusers] = {142, 107, 379, 277};
constexpr float diffuserGains[PlateReverb::numDiffusers] = {0.75f, 0.75f, 0.625f, 0.625f};
constexpr int32_t tankReference[PlateReverb::numTankLines] = {672, 4453, 1800, 3720, 908, 4217, 2656, 3163};
constexpr int32_t leftTapReference[PlateReverb::numTaps] = {266, 2974, 1913, 1996, 1990, 187, 1066};
constexpr int32_t rightTapReference[PlateReverb::numTaps] = {353, 3627, 1228, 2673, 2111, 335, 121};

// Indices into tank, in the order given by the comment on the tank array.
enum TankLine
{
    modAllpassL,
    delay1L,
    allpassL,
    delay2L,
    modAllpassR,
    delay1R,
    allpassR,
    delay2R
};

// v is the value written length samples before; the line stores w = input + c * v and returns v -
// c * w. It reads before it writes.
float allpass (DelayLine& line, int length, float coefficient, float input) noexcept
{
    const float v = line.at (length);
    const float w = input + coefficient * v;
    line.write (w);
    return v - coefficient * w;
}

// Unlike allpass, this writes first and then reads.
float delay (DelayLine& line, int length, float input) noexcept
{
    line.write (input);
    return line.at (length);
}
} // namespace

void PlateReverb::prepare (float newSampleRate)
{
    sampleRate = newSampleRate;
    const float ratio = sampleRate / referenceRate;
    // Each length is rounded and kept at least 1. At 48 kHz the ratio is about 1.6128, so 142
    // becomes 229.
    const auto scaled = [ratio] (int32_t reference)
    { return static_cast<int32_t> (std::max (std::lroundf (static_cast<float> (reference) * ratio), 1L)); };

    for (size_t i = 0; i < numDiffusers; ++i)
    {
        diffuserLengths[i] = scaled (diffuserReference[i]);
        inputDiffusers[i].setSize (diffuserLengths[i] + 2);
    }

    // 12 ms of predelay in a 100 ms line: at 48 kHz, 576 samples in a line of 4800.
    predelaySamples = static_cast<int32_t> (sampleRate * 0.012f);
    predelay.setSize (static_cast<int> (sampleRate * 0.1f));

    for (size_t i = 0; i < numTankLines; ++i)
        tankLengths[i] = scaled (tankReference[i]);

    for (size_t i = 0; i < numTankLines; ++i)
    {
        int lineSize = tankLengths[i] + 2;
        if (i == modAllpassL || i == modAllpassR)
            lineSize = tankLengths[i] + scaled (32) + 4; // room for the modulation excursion
        else if (i == allpassL)
            lineSize = scaled (2000) + 2; // the left output taps reach beyond this allpass's own length
        tank[i].setSize (lineSize);
    }

    for (size_t i = 0; i < numTaps; ++i)
    {
        leftTaps[i] = scaled (leftTapReference[i]);
        rightTaps[i] = scaled (rightTapReference[i]);
    }

    // The modulation depth in samples is the scaled 16; the modulated lines reserve scaled (32),
    // twice that, beyond their length.
    excursion = static_cast<float> (scaled (16));
    // One LFO cycle per second.
    lfoIncrement = 1.0f / sampleRate;

    // Start from silence: a re-prepared reverb must not ring with the previous session's tank.
    lfoPhase = 0.0f;
    leftOut = rightOut = 0.0f;
    dampL = dampR = 0.0f;
    bandwidthState = 0.0f;
    gate.reset();
    atRest = true;
}

void PlateReverb::clear() noexcept
{
    for (auto& line : inputDiffusers)
        line.clear();
    predelay.clear();
    for (auto& line : tank)
        line.clear();
    leftOut = rightOut = 0.0f;
    dampL = dampR = 0.0f;
    bandwidthState = 0.0f;
    atRest = true;
}

bool PlateReverb::holdsOnlyTinyValues() const noexcept
{
    for (const float x : {leftOut, rightOut, dampL, dampR, bandwidthState})
        if (std::abs (x) >= TailGate::limit)
            return false;
    const auto tiny = [] (const DelayLine& line) { return line.isBelow (TailGate::limit); };
    return predelay.isBelow (TailGate::limit) && std::all_of (tank.begin(), tank.end(), tiny) &&
           std::all_of (inputDiffusers.begin(), inputDiffusers.end(), tiny);
}

void PlateReverb::process (float* left, float* right, int n, float decay, float damping, float gain) noexcept
{
    // Decay 0..1 becomes a tank gain of 0.45..0.95; the synth's 0.93 gives 0.915.
    const float g = std::min (std::max (decay, 0.0f), 1.0f) * 0.5f + 0.45f;
    // Damping 0..1 becomes 0.05..0.8; the synth's 0.55 gives 0.4625.
    const float d = std::min (std::max (damping, 0.0f), 1.0f) * 0.75f + 0.05f;

    // Silence into a reverb at rest comes out as silence. Only the modulation and the write
    // positions move on, step by step as in the loop, so the next sound meets them where it
    // would have anyway.
    if (isAtRest() && isSilent (left, right, n))
    {
        for (int i = 0; i < n; ++i)
        {
            lfoPhase += lfoIncrement;
            if (lfoPhase >= 1.0f)
                lfoPhase -= 1.0f;
        }
        for (auto& line : inputDiffusers)
            line.skip (n);
        predelay.skip (n);
        for (auto& line : tank)
            line.skip (n);
        gate.advance (n, true);
        return;
    }

    // The damping low-pass's pole is per sample; taken to the rate, its cutoff stays where it
    // is at 48 kHz instead of moving with the rate.
    const float dampingPole = perSampleFactor (d, sampleRate);

    for (int done = 0; done < n;)
    {
        const int end = done + gate.untilCheckpoint (n - done);
        const bool silent = isSilent (left + done, right + done, end - done);
        atRest = atRest && silent;
        // processSamples writes every sample of the stretch, so the shortcut above is the only
        // path that skips work.
        processSamples (left, right, done, end, g, dampingPole, gain);

        if (gate.advance (end - done, silent) && ! atRest && holdsOnlyTinyValues())
            clear();
        done = end;
    }
}

void PlateReverb::processSamples (float* left, float* right, int from, int to, float g, float d, float gain) noexcept
{
    const float twoPi = 6.28318531f;

    for (int i = from; i < to; ++i)
    {
        predelay.write ((left[i] + right[i]) * 0.5f);
        const float p = predelay.at (predelaySamples);

        // With a coefficient of 0.9995 this input one-pole passes almost all of the predelayed
        // signal.
        bandwidthState += (p - bandwidthState) * 0.9995f;
        float u = bandwidthState;
        for (size_t k = 0; k < numDiffusers; ++k)
            u = allpass (inputDiffusers[k], diffuserLengths[k], diffuserGains[k], u);

        lfoPhase += lfoIncrement;
        if (lfoPhase >= 1.0f)
            lfoPhase -= 1.0f;
        // m is in samples, within plus or minus the excursion; it lengthens the left modulated
        // allpass and shortens the right one by the same amount.
        const float m = std::sin (twoPi * lfoPhase) * excursion;

        {
            auto& line = tank[modAllpassL];
            const float v = line.read (static_cast<float> (tankLengths[modAllpassL]) + m);
            // The left half takes rightOut from the previous sample, while the right half below
            // takes leftOut already updated in this one. This cross-feed closes the tank loop.
            const float w = u + g * rightOut - 0.7f * v;
            line.write (w);
            const float y = v + 0.7f * w;
            const float delayed = delay (tank[delay1L], tankLengths[delay1L], y);
            // Equivalent to dampL = d * dampL + (1 - d) * delayed, so a higher d keeps more of the
            // old value and darkens the tail.
            dampL += (delayed - dampL) * (1.0f - d);
            const float a = allpass (tank[allpassL], tankLengths[allpassL], 0.5f, g * dampL);
            leftOut = delay (tank[delay2L], tankLengths[delay2L], a);
        }
        {
            auto& line = tank[modAllpassR];
            const float v = line.read (static_cast<float> (tankLengths[modAllpassR]) - m);
            const float w = u + g * leftOut - 0.7f * v;
            line.write (w);
            const float y = v + 0.7f * w;
            const float delayed = delay (tank[delay1R], tankLengths[delay1R], y);
            dampR += (delayed - dampR) * (1.0f - d);
            const float a = allpass (tank[allpassR], tankLengths[allpassR], 0.5f, g * dampR);
            rightOut = delay (tank[delay2R], tankLengths[delay2R], a);
        }

        // Each output adds and subtracts seven taps spread over both halves of the tank. The right
        // output uses the mirror-image lines, so the two channels differ.
        const float leftSum = tank[delay1L].at (leftTaps[0]) + tank[delay1L].at (leftTaps[1]) -
                              tank[allpassL].at (leftTaps[2]) + tank[delay2L].at (leftTaps[3]) -
                              tank[delay1R].at (leftTaps[4]) - tank[allpassR].at (leftTaps[5]) -
                              tank[delay2R].at (leftTaps[6]);
        const float rightSum = tank[delay1R].at (rightTaps[0]) + tank[delay1R].at (rightTaps[1]) -
                               tank[allpassR].at (rightTaps[2]) + tank[delay2R].at (rightTaps[3]) -
                               tank[delay1L].at (rightTaps[4]) - tank[allpassL].at (rightTaps[5]) -
                               tank[delay2L].at (rightTaps[6]);

        // The tap sums are scaled by 0.42 and the caller's gain, then added to the buffers.
        left[i] += leftSum * 0.42f * gain;
        right[i] += rightSum * 0.42f * gain;
    }
}
