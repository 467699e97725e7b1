#pragma once

#include "DelayLine.h"

#include <algorithm>
#include <array>
#include <cstdint>

// Ends an effect's tail. In floating point a feedback tail never reaches zero by itself: it sinks
// to the smallest normal numbers and circles there. So at every checkpoint (each `interval`
// samples from prepare, wherever the blocks fall) an effect whose input was silent since the
// last checkpoint and whose every value lies below `limit` (-240 dB) is cleared. From then on it
// is at rest: silence in gives exact silence out, and the effect skips its work.
class TailGate
{
public:
    static constexpr int interval = 2048;
    static constexpr float limit = 1.0e-12f;

    void reset() noexcept { position = silentRun = 0; }

    // How many of the next n samples lie before the next checkpoint (at least one).
    int untilCheckpoint (int n) const noexcept { return std::min (n, interval - position); }

    // Counts samples just processed. True when they ended on a checkpoint after a whole interval
    // of silent input.
    bool advance (int length, bool silent) noexcept
    {
        position = (position + length) % interval;
        silentRun = silent ? std::min (silentRun + length, interval) : 0;
        return position == 0 && silentRun == interval;
    }

private:
    int position = 0;
    int silentRun = 0;
};

// A ping-pong feedback delay. The input enters the left line, each line feeds the other,
// and every pass is band-limited (90 Hz to the tone cutoff) and softly limited. Its output
// is added in place to the buffers it is given.
class PreviewDelay
{
public:
    // Sizes both lines for up to 4 seconds and starts from silence: lines, filters and the
    // glide all return to their initial state.
    void prepare (float newSampleRate);

    void process (float* left, float* right, int n, float time, float feedback, float tone, float mix) noexcept;

    // Silences the delay at once: lines and filter memories. The glide keeps its value.
    void clear() noexcept;

    float getCurrentDelay() const noexcept { return currentDelay; }

    // True while lines and filters hold only zeros and silence has come in since (TailGate).
    bool isAtRest() const noexcept { return atRest && mayRest; }

private:
    friend struct PreviewSynthTestAccess;

    void resetFilters() noexcept;
    bool holdsOnlyTinyValues() const noexcept;

    DelayLine lineA;
    DelayLine lineB;
    OnePole lowA, lowB;
    OnePole highA, highB;
    float currentDelay = 0.0f;
    float smoothing = 0.0f;
    float sampleRate = 48000.0f;
    TailGate gate;
    bool atRest = true;
    bool mayRest = true; // tests turn the skipping off to compare against the full processing
};

// A plate reverb of the figure-of-eight tank kind (Dattorro 1997). Its lengths are given
// at 29761 Hz and scaled to the sample rate; two tank allpasses are modulated at 1 Hz in
// opposite directions. Its output is added in place to the buffers it is given.
class PlateReverb
{
public:
    static constexpr int numDiffusers = 4;
    static constexpr int numTankLines = 8;
    static constexpr int numTaps = 7;

    // Scales every length to the rate, sizes the lines and starts from silence.
    void prepare (float newSampleRate);

    void process (float* left, float* right, int n, float decay, float damping, float gain) noexcept;

    // Silences the reverb at once; the modulation keeps running from where it was.
    void clear() noexcept;

    // True while the tank, the diffusers and the filters hold only zeros and silence has come in
    // since (TailGate).
    bool isAtRest() const noexcept { return atRest && mayRest; }

    int getDiffuserLength (int i) const noexcept { return diffuserLengths[static_cast<size_t> (i)]; }
    int getTankLength (int i) const noexcept { return tankLengths[static_cast<size_t> (i)]; }
    int getLeftTap (int i) const noexcept { return leftTaps[static_cast<size_t> (i)]; }
    int getRightTap (int i) const noexcept { return rightTaps[static_cast<size_t> (i)]; }
    int getPredelaySamples() const noexcept { return predelaySamples; }
    float getExcursion() const noexcept { return excursion; }

private:
    friend struct PreviewSynthTestAccess;

    bool holdsOnlyTinyValues() const noexcept;
    void processSamples (float* left, float* right, int from, int to, float g, float d, float gain) noexcept;

    std::array<DelayLine, numDiffusers> inputDiffusers;
    DelayLine predelay;
    // Left half: modulated allpass, delay, allpass, delay; then the right half the same.
    std::array<DelayLine, numTankLines> tank;
    std::array<int32_t, numDiffusers> diffuserLengths{};
    std::array<int32_t, numTankLines> tankLengths{};
    std::array<int32_t, numTaps> leftTaps{};
    std::array<int32_t, numTaps> rightTaps{};
    int32_t predelaySamples = 0;
    float sampleRate = 48000.0f;
    float excursion = 16.0f;
    float lfoPhase = 0.0f;
    float lfoIncrement = 0.0f;
    float leftOut = 0.0f, rightOut = 0.0f;
    float dampL = 0.0f, dampR = 0.0f;
    float bandwidthState = 0.0f;
    TailGate gate;
    bool atRest = true;
    bool mayRest = true; // tests turn the skipping off to compare against the full processing
};
