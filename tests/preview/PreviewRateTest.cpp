// A note of the preview sounds the same at every sample rate: whatever changes per sample is
// given as a time, and at 48 kHz, where those steps were chosen, nothing changes at all.

#include "EngineRecords.h"
#include "PreviewEffects.h"
#include "PreviewMath.h"
#include "PreviewSynth.h"
#include "ScopedFlushDenormals.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

using namespace tq::halvane;

namespace
{
// Times in seconds at which the left channel crosses zero upwards, between samples by linear
// interpolation.
std::vector<double> upwardCrossings (const std::vector<float>& x, double rate)
{
    std::vector<double> times;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            times.push_back ((static_cast<double> (i - 1) + static_cast<double> (x[i - 1] / (x[i - 1] - x[i]))) / rate);
    return times;
}

std::vector<double> pulseCrossings (double rate, double seconds)
{
    PreviewSynth synth;
    synth.prepare (rate, 512);
    synth.noteOn (3, pulseRole, 69, 1.0f);
    const auto n = static_cast<size_t> (rate * seconds);
    std::vector<float> left (n, 0.0f), right (n, 0.0f);
    synth.renderRange (left.data(), right.data(), 0, static_cast<int> (n), 0.2f, 0.0f);
    return upwardCrossings (left, rate);
}
} // namespace

TEST (PreviewRate, PulsePitchFallsAlongTheSameCurveAtEveryRate)
{
    // The pitch falls from 1100 Hz towards 440 Hz: over the first 50 ms the waveform crosses
    // zero about forty times. Each crossing must come at the same moment at every rate, so the
    // whole curve of the pitch, and the phase it adds up to, agree.
    ScopedFlushDenormals noDenormals;
    const auto reference = pulseCrossings (48000.0, 0.05);
    ASSERT_GT (reference.size(), 30u);
    for (const double rate : {44100.0, 88200.0, 96000.0, 22050.0})
    {
        const auto crossings = pulseCrossings (rate, 0.05);
        // Every oscillator moves on before it sounds, so its output runs one sample ahead of
        // the continuous curve: a sample at the rate, at most.
        const double tolerance = 1.0 / std::min (rate, 48000.0) + 1.0e-6;
        ASSERT_EQ (crossings.size(), reference.size()) << rate;
        for (size_t k = 0; k < reference.size(); ++k)
            ASSERT_NEAR (crossings[k], reference[k], tolerance) << rate << " Hz, crossing " << k;
    }
}

TEST (PreviewRate, DecayFactorsKeepTheirTimeAndAre48kHzFactorsToTheBit)
{
    struct Case
    {
        float rate;
        double exponent; // 48000 / rate
    };
    for (const float factor : {0.9992f, 0.4625f})
    {
        EXPECT_EQ (perSampleFactor (factor, 48000.0f), factor);
        for (const Case c : {Case{44100.0f, 48000.0 / 44100.0}, Case{96000.0f, 0.5}, Case{22050.0f, 48000.0 / 22050.0}})
            EXPECT_NEAR (perSampleFactor (factor, c.rate), std::pow (static_cast<double> (factor), c.exponent), 1.0e-7)
                << factor << " at " << c.rate;
    }
}

TEST (PreviewRate, ReverbTailHasTheSameBrightnessAtEveryRate)
{
    // The damping in the tank sets how fast the tail darkens. Measured by how often the tail
    // crosses zero per second, a rough but rate-free measure of its brightness; at the high
    // rates the tail also holds some content above hearing, which adds a little. A damping
    // that moved with the rate would make it 1.8 times as bright at 88.2 kHz.
    ScopedFlushDenormals noDenormals;
    const auto crossingsPerSecond = [] (float rate)
    {
        PlateReverb reverb;
        reverb.prepare (rate);
        const auto n = static_cast<size_t> (rate * 2.0f);
        std::vector<float> left (n, 0.0f), right (n, 0.0f);
        left[0] = right[0] = 1.0f;
        reverb.process (left.data(), right.data(), static_cast<int> (n), 0.93f, 0.55f, 1.0f);
        const size_t from = static_cast<size_t> (rate * 0.5f);
        int crossings = 0;
        for (size_t i = from + 1; i < n; ++i)
            crossings += (left[i - 1] < 0.0f) != (left[i] < 0.0f) ? 1 : 0;
        return static_cast<double> (crossings) / 1.5;
    };
    const double reference = crossingsPerSecond (48000.0f);
    for (const float rate : {44100.0f, 88200.0f, 96000.0f})
        EXPECT_NEAR (crossingsPerSecond (rate) / reference, 1.0, 0.15) << rate;
}
