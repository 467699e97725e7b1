/*
 * Tests the preview's building blocks one by one against known numbers: the fast math helpers, the
 * DelayLine, the OnePole filter, the PreviewDelay echo and the PlateReverb. Most effect tests feed
 * a single unit impulse through process and locate the output with the helpers peakIndex and
 * firstNonZero. Expected positions are computed from delay times in seconds multiplied by the
 * sample rate. Effect tests run under ScopedFlushDenormals so that decaying tails do not fall into
 * denormal arithmetic.
 */
#include "PreviewEffects.h"
#include "DelayLine.h"
#include "PreviewMath.h"
#include "ScopedFlushDenormals.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

using namespace tq::halvane;

namespace
{
// Two zero-filled channels of equal length, used as in-place process buffers.
struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo (size_t n)
        : left (n, 0.0f)
        , right (n, 0.0f)
    {
    }
};

// Returns the index of the largest magnitude in [from, to). Ties keep the earliest index, and an
// empty range returns from.
int peakIndex (const std::vector<float>& x, size_t from, size_t to)
{
    size_t best = from;
    for (size_t i = from; i < to; ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;
    return static_cast<int> (best);
}

// Returns -1 when every sample is exactly zero, so that a test can assert complete silence.
int firstNonZero (const std::vector<float>& x)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f)
            return static_cast<int> (i);
    return -1;
}
} // namespace

TEST (PreviewMath, FastExp2TracksTheLibraryOverTheWholeRange)
{
    // Compares the ratio rather than the difference, giving a relative error bound of 2e-6 from
    // about 2^-125 up to about 2^126.
    for (float x : {-125.5f, -20.0f, -1.0f, -0.3f, 0.0f, 0.25f, 1.0f, 3.7f, 30.0f, 125.9f})
        EXPECT_NEAR (fastExp2 (x) / std::exp2 (x), 1.0f, 2e-6f) << x;

    // Beyond the clamp it stays finite and positive instead of reaching 0 or infinity.
    EXPECT_EQ (fastExp2 (1000.0f), fastExp2 (126.0f));
    EXPECT_TRUE (std::isfinite (fastExp2 (1000.0f)));
    EXPECT_GT (fastExp2 (-1000.0f), 0.0f);
}

TEST (PreviewMath, SoftClipIsUnityForSmallSignalsAndNeverPassesItsBound)
{
    EXPECT_NEAR (tanhPade (0.5f), std::tanh (0.5f), 1e-6f);
    EXPECT_NEAR (tanhPade (2.0f), std::tanh (2.0f), 1e-5f);
    // softClipLimit is the end of the range the curve is checked over, and even there it stays
    // below 1.
    EXPECT_LT (tanhPade (softClipLimit), 1.0f);

    float previous = 0.0f;
    // Walks 100000 evenly spaced points up to softClipLimit. A drop of more than 1e-6 anywhere
    // fails the test.
    for (int i = 1; i <= 100000; ++i)
    {
        const float y = tanhPade (softClipLimit * static_cast<float> (i) / 100000.0f);
        ASSERT_GE (y, previous - 1e-6f) << "the curve must rise up to the clamp, or loud signals fold back";
        previous = y;
    }

    EXPECT_NEAR (softClip (0.001f, 0.9f), 0.001f, 1e-8f);
    // With a drive of 0.9 the output must stay below 1/0.9, about 1.111, even for ±1e30.
    for (float x : {4.0f, 100.0f, 1e30f, -1e30f})
        EXPECT_LT (std::abs (softClip (x, 0.9f)), 1.0f / 0.9f) << x;
}

TEST (PreviewMath, PolyBlepOnlyTouchesTheSamplesAroundTheWrap)
{
    const float dt = 0.1f;
    // With dt = 0.1 the correction is -1 right at the wrap, -0.25 halfway into the first step, 0
    // in the middle of the cycle and +0.25 halfway through the last step before the wrap.
    EXPECT_FLOAT_EQ (polyBlep (0.0f, dt), -1.0f);
    EXPECT_NEAR (polyBlep (0.05f, dt), -0.25f, 1e-6f);
    EXPECT_FLOAT_EQ (polyBlep (0.5f, dt), 0.0f);
    EXPECT_NEAR (polyBlep (0.95f, dt), 0.25f, 1e-6f);
}

TEST (DelayLine, IntegerAndFractionalReadsAgreeAcrossTheWrap)
{
    DelayLine line;
    // With 23 writes into 10 slots the buffer wraps twice, which tests the index arithmetic.
    line.setSize (6); // 10 slots
    for (int i = 1; i <= 23; ++i)
        line.write (static_cast<float> (i));

    // at(1) is the newest sample, so it is 23; at(4) is three writes earlier, so it is 20.
    EXPECT_EQ (line.at (1), 23.0f);
    EXPECT_EQ (line.at (4), 20.0f);
    EXPECT_EQ (line.at (0), line.at (10)); // the oldest slot
    for (int k = 1; k <= 8; ++k)
    {
        EXPECT_EQ (line.read (static_cast<float> (k)), line.at (k)) << k;
        // A read at k + 0.5 must be the plain average of its two neighbours, which checks that the
        // fractional read interpolates linearly.
        EXPECT_FLOAT_EQ (line.read (static_cast<float> (k) + 0.5f), 0.5f * (line.at (k) + line.at (k + 1))) << k;
    }

    // After clear every slot reads zero, and new writes start at at(1) as before.
    line.clear();
    EXPECT_EQ (line.at (1), 0.0f);
    line.write (7.0f);
    EXPECT_EQ (line.at (1), 7.0f);
}

TEST (OnePole, CutoffGivesHalfPowerAndClampsBelowNyquist)
{
    // Drive a sine at the cutoff through the low-pass: the trapezoidal design is exact there.
    const float sampleRate = 48000.0f;
    // Only the second half of the one-second run is measured (i > 24000), so the start-up
    // transient is excluded; the expected amplitude is 1/√2.
    for (float cutoff : {90.0f, 1000.0f, 4335.0f})
    {
        OnePole filter;
        onePoleCoef (filter, cutoff, sampleRate);
        float peak = 0.0f;
        for (int i = 0; i < 48000; ++i)
        {
            const float y = filter.lowPass (std::sin (6.2831853f * cutoff * static_cast<float> (i) / sampleRate));
            if (i > 24000)
                peak = std::max (peak, std::abs (y));
        }
        EXPECT_NEAR (peak, 0.70710678f, 0.005f) << cutoff;
    }

    OnePole high, limit;
    // A cutoff of 1e9 Hz gives exactly the same coefficient as 0.45 × rate, and that coefficient
    // stays below 1.
    onePoleCoef (high, 1e9f, sampleRate);
    onePoleCoef (limit, 0.45f * sampleRate, sampleRate);
    EXPECT_EQ (high.coef, limit.coef);
    EXPECT_LT (high.coef, 1.0f);
}

//==============================================================================
TEST (PreviewDelay, EchoesPingPongAtTheTimeInSecondsAtEveryRate)
{
    ScopedFlushDenormals noDenormals;
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
    {
        PreviewDelay delay;
        delay.prepare (rate);
        const float time = 0.375f; // the prepared delay time, so there is no glide
        // One echo period in samples: 0.375 × 44100 = 16537.5, rounded to 16538; it is 18000 at 48
        // kHz and 36000 at 96 kHz.
        const auto period = static_cast<size_t> (std::lround (time * rate));
        Stereo buffer (4 * period);
        buffer.left[0] = 1.0f;
        // The impulse enters on the left only. The test reads the sixth argument as feedback (0.5)
        // and the last as mix (1.0).
        delay.process (buffer.left.data(), buffer.right.data(), static_cast<int> (buffer.left.size()), time, 0.5f,
                       0.45f, 1.0f);

        // Each pass through the feedback filters lags the peak by about 20 microseconds.
        const auto pass = [time, rate] (int index, int passes)
        {
            const auto n = static_cast<float> (passes);
            // The allowed lag grows with the number of passes. At 48 kHz the third echo may sit up
            // to 3 + 1 = 4 samples away from 3 × 18000.
            return std::abs (static_cast<float> (index) - n * time * rate) <= n * rate / 48000.0f + 1.0f;
        };
        // The echoes alternate sides: left after one period, right after two, left again after
        // three.
        EXPECT_TRUE (pass (peakIndex (buffer.left, 1, 2 * period), 1)) << rate;
        EXPECT_TRUE (pass (peakIndex (buffer.right, 1, 3 * period), 2)) << rate;
        EXPECT_TRUE (pass (peakIndex (buffer.left, 2 * period, 4 * period), 3)) << rate;
        // Nothing reaches the right channel before the second period, so the first echo stays on
        // the left side alone.
        EXPECT_NEAR (firstNonZero (buffer.right), 2.0f * time * rate, 1.0f) << rate;
    }
}

TEST (PreviewDelay, FeedbackZeroLeavesOneLeftEchoAndMixZeroAddsNothing)
{
    ScopedFlushDenormals noDenormals;
    const float rate = 48000.0f;
    PreviewDelay delay;
    delay.prepare (rate);
    Stereo buffer (48000);
    buffer.left[0] = 1.0f;
    buffer.right[0] = 1.0f;
    delay.process (buffer.left.data(), buffer.right.data(), 48000, 0.375f, 0.0f, 0.45f, 1.0f);
    // The search starts at index 1, so 17999 means sample 18000, which is 0.375 s at 48 kHz.
    EXPECT_EQ (firstNonZero (std::vector<float> (buffer.left.begin() + 1, buffer.left.end())), 18000 - 1);
    // With feedback 0 the right channel holds nothing after its own input sample, even though its
    // input was also an impulse.
    for (size_t i = 1; i < buffer.right.size(); ++i)
        ASSERT_EQ (buffer.right[i], 0.0f) << i;

    PreviewDelay dry;
    dry.prepare (rate);
    Stereo input (48000);
    input.left[0] = 1.0f;
    // With mix 0 the buffer must keep only the dry input impulse.
    dry.process (input.left.data(), input.right.data(), 48000, 0.375f, 0.5f, 0.45f, 0.0f);
    EXPECT_EQ (firstNonZero (std::vector<float> (input.left.begin() + 1, input.left.end())), -1);
    EXPECT_EQ (firstNonZero (input.right), -1);
}

TEST (PreviewDelay, TimeGlidesOverAbout80MsAndIsHeldWithinItsLimits)
{
    ScopedFlushDenormals noDenormals;
    const float rate = 48000.0f;
    PreviewDelay delay;
    delay.prepare (rate);
    // 80 ms of silence is 3840 samples at 48 kHz.
    Stereo silence (static_cast<size_t> (rate * 0.08f));
    delay.process (silence.left.data(), silence.right.data(), static_cast<int> (silence.left.size()), 0.5f, 0.4f, 0.45f,
                   0.35f);
    const float start = 0.375f * rate;
    const float target = 0.5f * rate;
    // Starting at the prepared 0.375 s and heading to 0.5 s, after 80 ms the glide must have
    // covered 1 − e⁻¹, about 63 %, of the way.
    EXPECT_NEAR ((delay.getCurrentDelay() - start) / (target - start), 1.0f - std::exp (-1.0f), 0.01f);

    struct Case
    {
        float time, expectedSamples;
    };
    // 10 s is held to 4 s, which is 192000 samples, and both 0 and −1 s are held to 4 samples.
    for (const Case c : {Case{10.0f, 4.0f * rate}, Case{0.0f, 4.0f}, Case{-1.0f, 4.0f}})
    {
        PreviewDelay limited;
        limited.prepare (rate);
        Stereo block (48000);
        for (int second = 0; second < 5; ++second)
            limited.process (block.left.data(), block.right.data(), 48000, c.time, 0.4f, 0.45f, 0.35f);
        // In single precision the glide settles within a few hundredths of a percent of its target.
        EXPECT_NEAR (limited.getCurrentDelay(), c.expectedSamples, std::max (c.expectedSamples * 2e-4f, 0.01f))
            << c.time;
    }
}

//==============================================================================
TEST (PlateReverb, LengthsScaleFromTheReferenceRate)
{
    struct Expected
    {
        float rate;
        int diffusers[4];
        int tank[8];
        int predelay;
        float excursion;
    };
    // The 44.1 kHz entries are close to the 48 kHz ones times 44100/48000. For example, 576 ×
    // 0.91875 = 529.2 gives the predelay of 529.
    const Expected table[] = {
        {44100.0f, {210, 159, 562, 410}, {996, 6598, 2667, 5512, 1345, 6249, 3936, 4687}, 529, 24.0f},
        {48000.0f, {229, 173, 611, 447}, {1084, 7182, 2903, 6000, 1464, 6801, 4284, 5101}, 576, 26.0f},
    };
    for (const auto& e : table)
    {
        PlateReverb reverb;
        reverb.prepare (e.rate);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (reverb.getDiffuserLength (i), e.diffusers[i]) << e.rate << " diffuser " << i;
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (reverb.getTankLength (i), e.tank[i]) << e.rate << " tank " << i;
        EXPECT_EQ (reverb.getPredelaySamples(), e.predelay);
        EXPECT_EQ (reverb.getExcursion(), e.excursion);
    }

    PlateReverb reverb;
    reverb.prepare (48000.0f);
    // The output tap offsets are checked only at 48 kHz.
    const int left[] = {429, 4797, 3085, 3219, 3210, 302, 1719};
    const int right[] = {569, 5850, 1981, 4311, 3405, 540, 195};
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (reverb.getLeftTap (i), left[i]) << i;
        EXPECT_EQ (reverb.getRightTap (i), right[i]) << i;
    }
}

TEST (PlateReverb, ImpulseArrivesAfterPredelayAndTapDecaysAndClears)
{
    ScopedFlushDenormals noDenormals;
    PlateReverb reverb;
    reverb.prepare (48000.0f);
    const size_t seconds = 12;
    Stereo buffer (48000 * seconds);
    buffer.left[0] = 1.0f;
    buffer.right[0] = 1.0f;
    reverb.process (buffer.left.data(), buffer.right.data(), static_cast<int> (buffer.left.size()), 0.93f, 0.55f, 1.0f);

    // The predelay is written before it is read (575 samples), then the nearest tap of each side.
    std::vector<float> leftTail (buffer.left.begin() + 1, buffer.left.end());
    std::vector<float> rightTail (buffer.right.begin() + 1, buffer.right.end());
    // Adding 1 converts the tail index back to a buffer index. The first left output comes at 575
    // + 429 − 1 = 1003 and the first right at 575 + 569 − 1 = 1143, where 429 and 569 are the
    // first taps of each side.
    EXPECT_EQ (firstNonZero (leftTail) + 1, 575 + 429 - 1);
    EXPECT_EQ (firstNonZero (rightTail) + 1, 575 + 569 - 1);

    const auto energy = [&buffer] (size_t second)
    {
        double sum = 0.0;
        for (size_t i = second * 48000; i < (second + 1) * 48000; ++i)
            sum += static_cast<double> (buffer.left[i] * buffer.left[i] + buffer.right[i] * buffer.right[i]);
        return sum;
    };
    for (float x : buffer.left)
        ASSERT_TRUE (std::isfinite (x));
    EXPECT_GT (energy (1), 0.0);
    // The last of the twelve seconds must hold less than a thousandth of the energy of the second
    // one, a drop of 30 dB.
    EXPECT_LT (energy (seconds - 1), energy (1) * 1e-3);

    // Cleared mid-tail, it is silent at once.
    Stereo ringing (48000);
    ringing.left[0] = 1.0f;
    reverb.process (ringing.left.data(), ringing.right.data(), 48000, 0.93f, 0.55f, 1.0f);
    // clear is called after one second of ringing, and the following two seconds must be exactly
    // zero on both sides.
    reverb.clear();
    Stereo after (96000);
    reverb.process (after.left.data(), after.right.data(), 96000, 0.93f, 0.55f, 1.0f);
    EXPECT_EQ (firstNonZero (after.left), -1);
    EXPECT_EQ (firstNonZero (after.right), -1);
}
