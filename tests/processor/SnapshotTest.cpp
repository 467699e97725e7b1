/*
 * Tests how snapshotParams turns a flat array of plain parameter values, one per spec row in row
 * order, into an EngineSettings. Each test builds that array, usually from
 * testsupport::defaultValues, changes rows by id through set, and reads the fields of the result.
 * The tests cover the defaults, that each global and lane field reads its own row, how
 * whole-number fields and switches are rounded, and how the bend range goes through its table.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Only the start pointer is handed on, so the vector must hold a value for every row, numParams of
// them, in spec order.
EngineSettings snapshotOf (const std::vector<float>& values)
{
    EngineSettings s;
    snapshotParams (values.data(), s);
    return s;
}

// The id must name a row, since its index goes straight into the vector.
void set (std::vector<float>& values, const char* id, float value) { values[(size_t)indexOfSpecId (id)] = value; }
} // namespace

TEST (Snapshot, DefaultsGiveTheDefaultSettings)
{
    const auto s = snapshotOf (testsupport::defaultValues());
    EXPECT_FALSE (s.run);
    EXPECT_TRUE (s.clockHost);
    EXPECT_EQ (s.key, 2);
    EXPECT_EQ (s.tempo, 60.0f);
    EXPECT_EQ (s.fadeOut, 60.0f);
    EXPECT_EQ (s.level, 0.85f);
    EXPECT_EQ (s.bendRange, 2);
    EXPECT_TRUE (s.lanes[0].on);
    EXPECT_FALSE (s.lanes[3].on);
    EXPECT_EQ (s.lanes[7].role, 4);
    EXPECT_EQ (s.lanes[7].channel, 8);
    EXPECT_TRUE (s.lanes[2].loop);
    EXPECT_EQ (s.lanes[4].echoes, 3);
    EXPECT_EQ (s.lanes[5].loopBeats, 37.0f);
    EXPECT_EQ (s.lanes[0].cc, -1);
    EXPECT_EQ (s.lanes[0].velRand, 0.25f);
}

// Every field reads its own row: give every row a different value and look for it.
TEST (Snapshot, EachFieldComesFromItsOwnRow)
{
    // Row i holds 1000 + i. Every value differs and is a whole number a float holds exactly, so a
    // field read from a neighbouring row is off by exactly the gap between the rows.
    std::vector<float> values ((size_t)numParams);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = 1000.0f + (float)i;
    const auto s = snapshotOf (values);
    auto row = [] (const char* id) { return 1000.0f + (float)indexOfSpecId (id); };

    EXPECT_EQ (s.tempo, row ("tempo"));
    EXPECT_EQ ((float)s.key, row ("key"));
    EXPECT_EQ ((float)s.scale, row ("scale"));
    EXPECT_EQ (s.tension, row ("tension"));
    EXPECT_EQ (s.chordBeats, row ("chord_beats"));
    EXPECT_EQ (s.color, row ("color"));
    EXPECT_EQ ((float)s.progression, row ("progression"));
    EXPECT_EQ ((float)s.seed, row ("seed"));
    EXPECT_EQ (s.breath, row ("breath"));
    EXPECT_EQ (s.session, row ("session"));
    EXPECT_EQ (s.fadeIn, row ("fade_in"));
    EXPECT_EQ (s.fadeOut, row ("fade_out"));
    EXPECT_EQ (s.humanize, row ("humanize"));
    EXPECT_EQ (s.level, row ("level"));
    EXPECT_EQ (s.refPitch, row ("ref_pitch"));
    EXPECT_EQ (s.density, row ("density"));
    EXPECT_EQ (s.brightness, row ("brightness"));

    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto& l = s.lanes[(size_t)lane];
        // Lane ids count from one: lane 0 reads rows such as "l1_role".
        auto id = [lane] (const char* suffix) { return "l" + juce::String (lane + 1) + "_" + suffix; };
        auto laneRow = [&] (const char* suffix) { return 1000.0f + (float)indexOfSpec (id (suffix)); };
        SCOPED_TRACE (lane);
        EXPECT_EQ ((float)l.role, laneRow ("role"));
        EXPECT_EQ ((float)l.channel, laneRow ("channel"));
        EXPECT_EQ ((float)l.octave, laneRow ("octave"));
        EXPECT_EQ ((float)l.range, laneRow ("range"));
        EXPECT_EQ (l.density, laneRow ("density"));
        EXPECT_EQ (l.length, laneRow ("length"));
        EXPECT_EQ (l.velocity, laneRow ("velocity"));
        EXPECT_EQ (l.velRand, laneRow ("vel_rand"));
        EXPECT_EQ (l.prob, laneRow ("prob"));
        EXPECT_EQ (l.loopBeats, laneRow ("loop_beats"));
        EXPECT_EQ (l.mutate, laneRow ("mutate"));
        EXPECT_EQ ((float)l.rate, laneRow ("rate"));
        EXPECT_EQ ((float)l.euSteps, laneRow ("eu_steps"));
        EXPECT_EQ ((float)l.euPulses, laneRow ("eu_pulses"));
        EXPECT_EQ ((float)l.euRot, laneRow ("eu_rot"));
        EXPECT_EQ ((float)l.arp, laneRow ("arp"));
        EXPECT_EQ ((float)l.echoes, laneRow ("echoes"));
        EXPECT_EQ (l.echoTime, laneRow ("echo_time"));
        EXPECT_EQ (l.echoDecay, laneRow ("echo_decay"));
        EXPECT_EQ ((float)l.follow, laneRow ("follow"));
        EXPECT_EQ ((float)l.voices, laneRow ("voices"));
        EXPECT_EQ ((float)l.cc, laneRow ("cc"));
        EXPECT_EQ ((float)l.ccShape, laneRow ("cc_shape"));
        EXPECT_EQ (l.ccBeats, laneRow ("cc_beats"));
        EXPECT_EQ (l.ccDepth, laneRow ("cc_depth"));
        EXPECT_EQ (l.ccCenter, laneRow ("cc_center"));
        EXPECT_EQ (l.drift, laneRow ("drift"));
    }
}

TEST (Snapshot, RoundsHalvesAwayFromZeroAndReadsSwitches)
{
    auto values = testsupport::defaultValues();
    // A switch is on when its value rounds to something other than zero: 0.5 rounds to 1 (on),
    // 0.49 to 0 (off), and 0.2 to 0 (off).
    set (values, "run", 0.5f);
    set (values, "clock", 0.49f);
    set (values, "key", 2.5f);
    // Rounding goes away from zero: -1.5 gives -2 and 2.5 gives 3. Meanwhile -0.49 gives 0.
    set (values, "l1_octave", -1.5f);
    set (values, "l2_octave", -0.49f);
    set (values, "l1_on", -0.5f); // rounds to -1: on
    set (values, "l2_on", 0.2f);
    // 9998.5 rounds to 9999. This value is still exact in a float.
    set (values, "seed", 9998.5f);
    set (values, "l1_echo_time", 0.3333f); // floats pass unchanged, also out of range
    set (values, "tempo", 500.0f);
    const auto s = snapshotOf (values);

    EXPECT_TRUE (s.run);
    EXPECT_FALSE (s.clockHost);
    EXPECT_EQ (s.key, 3);
    EXPECT_EQ (s.lanes[0].octave, -2);
    EXPECT_EQ (s.lanes[1].octave, 0);
    EXPECT_TRUE (s.lanes[0].on);
    EXPECT_FALSE (s.lanes[1].on);
    EXPECT_EQ (s.seed, 9999);
    EXPECT_EQ (s.lanes[0].echoTime, 0.3333f);
    EXPECT_EQ (s.tempo, 500.0f);
}

TEST (Snapshot, BendRangeGoesThroughItsTableClamped)
{
    // The rounded value is clamped to the five table entries 2, 3, 12, 24 and 48. For example, -1
    // clamps to the first entry (2), 7 clamps to the last (48), and 2.5 rounds to 3 and gives 24.
    const std::pair<float, int> cases[] = {{0, 2}, {1, 3}, {2, 12}, {3, 24}, {4, 48}, {7, 48}, {-1, 2}, {2.5f, 24}};
    for (const auto& [value, semitones] : cases)
    {
        auto values = testsupport::defaultValues();
        set (values, "bend_range", value);
        EXPECT_EQ (snapshotOf (values).bendRange, semitones) << value;
    }
}
