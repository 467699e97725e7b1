#include "DetMath.h"
#include "GeneratorEngine.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using namespace tq::halvane;

// The Breath and Drift controller curves, one tick per 1600-sample block at 48 kHz, so
// that the value at every tick is known even when it is not resent.
namespace
{
struct CurveRig
{
    std::unique_ptr<GeneratorEngine> engine = std::make_unique<GeneratorEngine>();
    int64_t position = 0;
    int current = -1;

    explicit CurveRig (int shape, float depth, float centre)
    {
        engine->sampleRate = 48000.0;
        engine->events.reserve (4096);
        engine->settings.fadeCc7 = false;
        auto& lane = engine->settings.lanes[1];
        lane.on = true;
        lane.channel = 2;
        lane.cc = 21;
        lane.ccShape = shape;
        lane.ccDepth = depth;
        lane.ccCenter = centre;
        engine->laneStates[1].active = true;
    }

    // Runs the given number of ticks; returns the controller value in force at each one.
    std::vector<int> ticks (int count)
    {
        std::vector<int> values;
        for (int k = 0; k < count; ++k)
        {
            GeneratorEngine& e = *engine;
            e.events.clear();
            e.blockStartBeat = static_cast<double> (position) / 24000.0;
            e.blockLengthBeats = 1600.0 / 24000.0;
            e.blockSamples = 1600;
            e.renderControllers (position, 1600);
            for (const auto& ev : e.events)
            {
                EXPECT_EQ (ev.status, 0xB1);
                EXPECT_EQ (ev.data1, 21);
                EXPECT_EQ (ev.sampleOffset, 0);
                EXPECT_NE (static_cast<int> (ev.data2), current) << "a value is sent only when it changes";
                current = ev.data2;
            }
            EXPECT_LE (e.events.size(), 1u);
            values.push_back (current);
            position += 1600;
        }
        return values;
    }
};
} // namespace

TEST (ControllerCurves, BreathFollowsTheBreathingCycle)
{
    // Six breaths a minute: a 10-second cycle, 300 ticks, in for 4 seconds and out for 6.
    // Depth 0.8 around 0.5 spans lroundf(0.1 x 127) = 13 to lroundf(0.9 x 127) = 114.
    CurveRig rig (2, 0.8f, 0.5f);
    rig.engine->settings.breath = 6.0f;
    const auto values = rig.ticks (600);

    EXPECT_EQ (values[0], 13);    // the cycle starts fully out
    EXPECT_EQ (values[60], 64);   // halfway in at 2 s: 63.5 rounds up
    EXPECT_EQ (values[120], 114); // fully in at 4 s
    EXPECT_EQ (values[210], 64);  // halfway out at 7 s
    EXPECT_EQ (values[300], 13);
    EXPECT_EQ (values[420], 114);
    EXPECT_EQ (*std::min_element (values.begin(), values.end()), 13);
    EXPECT_EQ (*std::max_element (values.begin(), values.end()), 114);
    for (size_t k = 1; k <= 120; ++k)
        EXPECT_GE (values[k], values[k - 1]) << "breathing in, tick " << k;
    for (size_t k = 121; k <= 300; ++k)
        EXPECT_LE (values[k], values[k - 1]) << "breathing out, tick " << k;

    // Without breathing the curve holds the centre: lroundf(0.25 x 127) = 32, sent once.
    CurveRig still (2, 0.8f, 0.25f);
    const auto held = still.ticks (90);
    EXPECT_TRUE (std::all_of (held.begin(), held.end(), [] (int v) { return v == 32; }));
}

TEST (ControllerCurves, DriftWalksFromTheCentreOnTwoDrawsPerTickAndStaysClamped)
{
    // From state 1 the first Gaussian is 4.3769617 (see the arithmetic tests). With motion 1
    // (factor 2) the walk moves to 0.5 + 4.3769617 x 0.02 x 2 = 0.6750784; at depth 0.4
    // the value is lroundf((0.2 x 0.3501568 + 0.5) x 127) = lroundf(72.394) = 72.
    CurveRig rig (1, 0.4f, 0.5f);
    rig.engine->settings.motion = 1.0f;
    rig.engine->laneStates[1].rngB = 1u;
    rig.engine->laneStates[1].rngA = 99u;

    const auto first = rig.ticks (1);
    EXPECT_EQ (first[0], 72);
    EXPECT_EQ (rig.engine->laneStates[1].rngB, 67634689u);

    // No bend stream here, so the curve's Gaussian is the lane's only use of its source.
    const auto values = rig.ticks (9000);
    uint32_t expected = 1u;
    for (int i = 0; i < 2 * 9001; ++i)
        xorshift32 (expected);
    EXPECT_EQ (rig.engine->laneStates[1].rngB, expected);
    EXPECT_EQ (rig.engine->laneStates[1].rngA, 99u) << "the note source is never touched";

    // The walk is held within 0..1: the values stay within the depth around the centre,
    // lroundf(0.3 x 127) = 38 to lroundf(0.7 x 127) = 89, and reach both ends over five minutes.
    EXPECT_EQ (*std::min_element (values.begin(), values.end()), 38);
    EXPECT_EQ (*std::max_element (values.begin(), values.end()), 89);
}

TEST (ControllerCurves, DriftBendMovesTowardsADrawnTarget)
{
    // State 4071982377 steps to 1, a first draw of 0 < 0.027: a new target is drawn at once,
    // the Gaussian from state 1, 4.3769598, halved to 2.1884799. The drift moves 0.027 of the
    // way there, to 0.0590890, and 50 cents of drift over a 2-semitone range bend by
    // 50 x 0.0590890 / 200 x 8191 = 120.9994: bend lround(8312.9994) = 8313.
    CurveRig rig (0, 0.4f, 0.5f);
    rig.engine->settings.lanes[1].cc = -1;
    rig.engine->settings.lanes[1].drift = 50.0f;
    rig.engine->laneStates[1].rngB = 4071982377u;

    GeneratorEngine& e = *rig.engine;
    e.events.clear();
    e.blockStartBeat = 0.0;
    e.blockLengthBeats = 1600.0 / 24000.0;
    e.blockSamples = 1600;
    e.renderControllers (0, 1600);

    ASSERT_EQ (e.events.size(), 1u);
    EXPECT_EQ (e.events[0].status, 0xE1);
    EXPECT_EQ (e.events[0].data1 | (e.events[0].data2 << 7), 8313);
    EXPECT_EQ (e.laneStates[1].rngB, 67634689u);
    EXPECT_EQ (e.laneStates[1].pitchDriftTarget, 0x1.182024p+2f * 0.5f);
}
