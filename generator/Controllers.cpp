#include "DetMath.h"
#include "GeneratorEngine.h"

#include <algorithm>
#include <cmath>

using namespace tq::halvane;

// Controller curves, pitch bend (drift and tuning) and the controller-7 fade. They run on
// control ticks fixed to the session's sample clock, 30 per second, so the values and the
// random draws are the same however the host cuts the audio into blocks.

namespace
{
constexpr int64_t ticksPerSecond = 30;
constexpr int32_t centreBend = 8192;
constexpr int32_t fullVolume = 100;
constexpr double twoPi = 6.283185307179586;
constexpr double ln2 = 0.6931471805599453;

enum CcShape
{
    sineShape = 0,
    driftShape = 1,
    breathShape = 2,
    swellShape = 3
};

template <typename T> T clampTo (T v, T lo, T hi) { return std::min (std::max (v, lo), hi); }

// The curve of a lane controller at one tick, -1 .. 1. Drift and Swell advance the lane's
// state; only Drift draws random numbers.
float controllerCurve (const GeneratorEngine& engine, const LaneSettings& lane, LaneState& state, double beat,
                       double seconds)
{
    switch (lane.ccShape)
    {
    case driftShape:
    {
        const float n = gaussian (state.rngB);
        state.driftCcValue =
            clampTo (state.driftCcValue + n * 0.02f * macroFactor (engine.settings.motion), 0.0f, 1.0f);
        return 2.0f * state.driftCcValue - 1.0f;
    }
    case breathShape:
        return 2.0f * engine.breathEnvelope (seconds) - 1.0f;
    case swellShape:
    {
        const float target = state.soundingCount > 0 ? 1.0f : 0.0f;
        state.swellValue += (target - state.swellValue) * 0.05f;
        return 2.0f * state.swellValue - 1.0f;
    }
    default:
    {
        // The phase comes from the engine's beat so that lanes with the same period move together.
        const double period = std::max (static_cast<double> (lane.ccBeats), 1.0);
        return static_cast<float> (detSin (twoPi * std::fmod (beat / period, 1.0)));
    }
    }
}

int32_t controllerValue (const LaneSettings& lane, float g)
{
    const float scaled = (lane.ccDepth * 0.5f * g + lane.ccCenter) * 127.0f;
    return static_cast<int32_t> (std::lroundf (clampTo (scaled, 0.0f, 127.0f)));
}

// One step of the smoothed random pitch drift; the test draw happens on every bend tick,
// whatever the drift amount, so that the lane's sequence does not depend on it.
void advancePitchDrift (LaneState& state)
{
    const float u = uniform01 (state.rngB);
    if (0.027f > u)
        state.pitchDriftTarget = gaussian (state.rngB) * 0.5f;

    state.pitchDriftValue += (state.pitchDriftTarget - state.pitchDriftValue) * 0.027f;
}

int32_t bendValue (const EngineSettings& settings, const LaneSettings& lane, const LaneState& state, double tuneCents)
{
    const double cents = static_cast<double> (lane.drift) * static_cast<double> (state.pitchDriftValue) + tuneCents;
    const double range = static_cast<double> (std::max (settings.bendRange, 1) * 100);
    const double bend = cents / range * 8191.0 + 8192.0;
    return static_cast<int32_t> (std::lround (clampTo (bend, 0.0, 16383.0)));
}

int32_t fadeVolume (const EngineSettings& settings, double seconds)
{
    float fin = 1.0f;
    if (settings.fadeIn > 0.0f)
        fin = static_cast<float> (clampTo (seconds / static_cast<double> (settings.fadeIn), 0.0, 1.0));

    float fout = 1.0f;
    if (settings.session > 0.0f && settings.fadeOut > 0.0f)
    {
        const double remaining = static_cast<double> (settings.session) * 60.0 - seconds;
        fout = static_cast<float> (clampTo (remaining / static_cast<double> (settings.fadeOut), 0.0, 1.0));
    }

    return static_cast<int32_t> (std::lroundf (clampTo (fin * fout * 100.0f, 0.0f, 127.0f)));
}
} // namespace

void GeneratorEngine::renderControllers (int64_t blockStartSample, int32_t numSamples)
{
    const int64_t start = blockStartSample;
    const int64_t end = start + std::max (numSamples, 0);
    const int64_t sr = std::max<int64_t> (std::llround (sampleRate), 1);

    const double tuneCents =
        settings.tuneBend ? 1200.0 * detLog (static_cast<double> (settings.refPitch) / 440.0) / ln2 : 0.0;
    const bool bendStreamGlobal = settings.tuneBend;
    const bool fadeStream = settings.fadeCc7 && (settings.fadeIn > 0.0f || settings.session > 0.0f);

    // Tick k sits on session sample (k * sr) / 30; the first tick of the block is the
    // smallest k whose sample is not before the block's start.
    int64_t k = (std::max<int64_t> (start, 0) * ticksPerSecond + sr - 1) / sr;

    for (;; ++k)
    {
        const int64_t pos = (k * sr) / ticksPerSecond;
        if (pos >= end)
            break;

        const double seconds = static_cast<double> (pos) / sampleRate;
        const double beat = blockStartBeat + static_cast<double> (pos - start) * blockLengthBeats /
                                                 static_cast<double> (std::max (blockSamples, 1));

        flushPending (beat);

        const auto offset = static_cast<int32_t> (clampTo<int64_t> (pos - start, 0, std::max (blockSamples - 1, 0)));
        const bool bendTick = k % 2 == 0;
        const bool fadeTick = k % 3 == 0;

        for (int8_t i = 0; i < numLanes; ++i)
        {
            const LaneSettings& lane = settings.lanes[static_cast<size_t> (i)];
            if (! lane.on)
                continue;

            LaneState& state = laneStates[i];
            const auto ch = static_cast<uint8_t> (clampTo (lane.channel, 1, 16) - 1);

            if (lane.cc >= 0)
            {
                const int32_t value = controllerValue (lane, controllerCurve (*this, lane, state, beat, seconds));
                if (value != state.lastCcValue)
                {
                    pushEvent (offset, static_cast<uint8_t> (0xB0 | ch), static_cast<uint8_t> (std::min (lane.cc, 127)),
                               static_cast<uint8_t> (value), i);
                    state.lastCcValue = value;
                }
            }

            if (bendTick)
            {
                int32_t bend = -1;
                if (lane.drift > 0.0f || bendStreamGlobal)
                {
                    advancePitchDrift (state);
                    bend = bendValue (settings, lane, state, tuneCents);
                    // The first value always goes out; later ones only when they move by 2.
                    if (state.lastBendValue >= 0 && std::abs (bend - state.lastBendValue) < 2)
                        bend = -1;
                }
                else if (state.lastBendValue >= 0 && state.lastBendValue != centreBend)
                {
                    // The stream has stopped: recentre the receiver once instead of leaving
                    // it on the last drifted or tuned pitch.
                    bend = centreBend;
                }

                if (bend >= 0)
                {
                    pushEvent (offset, static_cast<uint8_t> (0xE0 | ch), static_cast<uint8_t> (bend & 0x7F),
                               static_cast<uint8_t> ((bend >> 7) & 0x7F), i);
                    state.lastBendValue = bend;
                }
            }

            if (fadeTick)
            {
                int32_t vol = -1;
                if (fadeStream)
                {
                    vol = fadeVolume (settings, seconds);
                    if (vol == state.lastVolumeValue)
                        vol = -1;
                }
                else if (state.lastVolumeValue >= 0 && state.lastVolumeValue != fullVolume)
                {
                    // The fade has been switched off mid-way: put the channel back to full
                    // level once rather than leave it faded.
                    vol = fullVolume;
                }

                if (vol >= 0)
                {
                    pushEvent (offset, static_cast<uint8_t> (0xB0 | ch), 7, static_cast<uint8_t> (vol), i);
                    state.lastVolumeValue = vol;
                }
            }
        }
    }
}
