#include "DetMath.h"
#include "EngineTestSupport.h"
#include "GeneratorEngine.h"

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace
{
using Notes = std::vector<int32_t>;

using enginetest::stepsBetween;

// The engine is large (capture ring, note matrix), so tests keep it on the heap.
std::unique_ptr<GeneratorEngine> makeEngine (int32_t scale, int32_t progression)
{
    auto engine = std::make_unique<GeneratorEngine>();
    engine->settings.key = 0;
    engine->settings.scale = scale;
    engine->settings.progression = progression;
    return engine;
}

constexpr int32_t major = 0, majorPentatonic = 10, wholeTone = 14;
} // namespace

TEST (ChordProgression, ChordLengthFollowsMotionAndWholeBreaths)
{
    struct Case
    {
        float chordBeats, motion, breath;
        double tempo, beats;
    };
    const Case cases[] = {
        {16.0f, 0.5f, 0.0f, 60.0, 16.0},  {16.0f, 0.0f, 0.0f, 60.0, 32.0},
        {16.0f, 1.0f, 0.0f, 60.0, 8.0},   {2.0f, 1.0f, 0.0f, 60.0, 2.0}, // 1 beat is raised to the 2-beat floor
        {16.0f, 0.5f, 6.0f, 60.0, 20.0}, // a breath is 10 beats: 1.6 rounds to 2 breaths
        {2.0f, 0.5f, 6.0f, 60.0, 10.0},  // at least one breath
        {25.0f, 0.5f, 6.0f, 60.0, 30.0}, // 2.5 breaths round away from zero
        {16.0f, 0.5f, 6.0f, 90.0, 15.0}, // the breath is measured at the block's tempo
        {16.0f, 0.5f, 0.5f, 60.0, 120.0},
    };
    for (const auto& c : cases)
    {
        auto engine = makeEngine (major, 0);
        engine->settings.chordBeats = c.chordBeats;
        engine->settings.motion = c.motion;
        engine->settings.breath = c.breath;
        engine->blockTempo = c.tempo;
        EXPECT_DOUBLE_EQ (engine->chordLengthBeats(), c.beats)
            << c.chordBeats << " beats, motion " << c.motion << ", breath " << c.breath << " at " << c.tempo;
    }
}

TEST (ChordProgression, TwoChordsAlternateWithoutDraws)
{
    struct Case
    {
        int32_t scale;
        int32_t other;
        const char* otherName;
        const char* tonicName;
    };
    const Case cases[] = {{major, 5, "Am7", "C7"}, {majorPentatonic, 3, "G", "C"}, {wholeTone, 5, "Bb+7", "C+7"}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        auto engine = makeEngine (c.scale, 2);
        engine->chordRng = 12345u;

        double beat = 0.0;
        for (int change = 1; change <= 4; ++change)
        {
            engine->nextChord (beat);
            const bool onOther = change % 2 == 1;
            EXPECT_EQ (engine->progressionState, onOther ? c.other : 0);
            EXPECT_EQ (engine->chord.degree, engine->progressionState);
            EXPECT_EQ (engine->chord.name, onOther ? c.otherName : c.tonicName);
            EXPECT_EQ (engine->chordSerial, change);
            EXPECT_EQ (engine->chordStartBeat, beat);
            EXPECT_EQ (engine->currentChordLengthBeats, 16.0);
            EXPECT_EQ (engine->nextChordBeat, beat + 16.0);
            beat = engine->nextChordBeat;
        }
        EXPECT_EQ (engine->chordRng, 12345u);
    }
}

TEST (ChordProgression, DroneMostlyHoldsItsDegree)
{
    // Draws from this state: 0.906, 0.160, 0.699, 0.895, 0.021.
    struct Case
    {
        int32_t scale;
        Notes degrees;
        int draws;
    };
    const Case cases[] = {
        {major, {3, 3, 0, 0}, 5},           // leaves (0.906), picks 3 (0.160), stays, returns, stays
        {majorPentatonic, {2, 2, 2, 0}, 4}, // five steps: always to 2, no second draw
    };
    for (const auto& c : cases)
    {
        auto engine = makeEngine (c.scale, 1);
        engine->chordRng = 14394u;
        Notes degrees;
        for (int change = 0; change < 4; ++change)
        {
            engine->nextChord (16.0 * change);
            degrees.push_back (engine->progressionState);
        }
        EXPECT_EQ (degrees, c.degrees);
        EXPECT_EQ (engine->chordSerial, 4); // every change counts, also one that keeps the degree
        EXPECT_EQ (stepsBetween (14394u, engine->chordRng), c.draws);
    }
}

TEST (ChordProgression, SlowWalkStepsRetriesAndDraws)
{
    struct Case
    {
        int32_t scale, from;
        float motion, tension;
        bool gentle;
        uint32_t rng;
        int32_t degree;
        const char* name;
        int draws;
    };
    // Draws from 57, three per try: (0.003, 0.897, 0.383) (0.733, 0.167, 0.129) (0.909, ...).
    // With motion 0.5 the weights sum to 17.3: 0.897 lands on -1, 0.167 on +3; the tonic
    // return needs a second draw below 0.09.
    const Case cases[] = {
        // Degree 6 has a diminished fifth: retried, the second try lands on 3.
        {major, 0, 0.5f, 0.2f, false, 57u, 3, "F7", 6},
        // Enough tension: the first candidate stands, and the chord takes one suspension draw.
        {major, 0, 0.5f, 0.5f, false, 57u, 6, "Bm7b5", 4},
        // Gentle caps the tension at 0.3, so the retry comes back.
        {major, 0, 0.5f, 0.9f, true, 57u, 3, "F7", 7},
        // Full motion: the weights sum to 18.8, 0.897 lands on +5, and the tonic never returns.
        {major, 0, 1.0f, 0.2f, false, 57u, 5, "Am7", 3},
        // Steps are taken from the current degree.
        {major, 2, 0.5f, 0.2f, false, 57u, 1, "Dm7", 3},
        // Five steps: the first try always stands.
        {majorPentatonic, 0, 0.5f, 0.2f, false, 57u, 4, "A", 3},
        // Retried twice on 6, then 0.038 returns to the tonic.
        {major, 0, 0.5f, 0.2f, false, 53u, 0, "C7", 9},
        // No whole-tone degree has a perfect fifth: all eight tries run and the last (-2) stands.
        {wholeTone, 0, 0.5f, 0.2f, false, 57u, 4, "Ab+7", 24},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "scale " << c.scale << " from " << c.from << " motion " << c.motion
                                         << " tension " << c.tension << " rng " << c.rng);
        auto engine = makeEngine (c.scale, 0);
        engine->settings.motion = c.motion;
        engine->settings.tension = c.tension;
        engine->settings.gentle = c.gentle;
        engine->chordRng = c.rng;
        engine->progressionState = c.from;

        engine->nextChord (8.0);
        EXPECT_EQ (engine->progressionState, c.degree);
        EXPECT_EQ (engine->chord.degree, c.degree);
        EXPECT_EQ (engine->chord.name, c.name);
        EXPECT_EQ (stepsBetween (c.rng, engine->chordRng), c.draws);
    }
}

TEST (ChordProgression, ChangesRetriggerDronePadAndBassLanes)
{
    struct Lane
    {
        bool on;
        int32_t role;
        bool loop;
        bool retriggered;
    };
    const Lane lanes[8] = {
        {true, 0, false, true}, {true, 1, false, true},   {true, 5, false, true},  {true, 2, false, false},
        {true, 1, true, false}, {false, 5, false, false}, {true, 7, false, false}, {true, 6, false, false},
    };

    for (const bool adopt : {false, true})
    {
        SCOPED_TRACE (adopt ? "adopting a Lead chord" : "own chord change");
        auto engine = makeEngine (major, 2);
        for (size_t i = 0; i < 8; ++i)
        {
            engine->settings.lanes[i].on = lanes[i].on;
            engine->settings.lanes[i].role = lanes[i].role;
            engine->settings.lanes[i].loop = lanes[i].loop;
            engine->laneStates[i].nextEventBeat = 100.0;
        }

        LinkState lead;
        lead.chordSerial = 3;
        lead.chordLengthBeats = 16.0;
        if (adopt)
            engine->adoptLeadChord (lead, 32.0);
        else
            engine->nextChord (32.0);

        for (size_t i = 0; i < 8; ++i)
            EXPECT_EQ (engine->laneStates[i].nextEventBeat, lanes[i].retriggered ? 32.0 : 100.0) << "lane " << i;
    }
}

TEST (ChordProgression, FollowerAdoptsTheLeadChordAsPublished)
{
    auto engine = makeEngine (major, 0);
    engine->chordRng = 777u;
    engine->progressionState = 4;
    engine->chordSerial = 5;
    engine->chord.degree = 4;

    LinkState lead;
    lead.chordRoot = 9;
    lead.pitchClassMask = (1u << 0) | (1u << 4) | (1u << 9);
    lead.chordSerial = 12;
    lead.chordStartBeat = 10.0;
    lead.chordLengthBeats = 8.0;
    std::strcpy (lead.chordName, "Am");

    engine->adoptLeadChord (lead, 12.0);
    EXPECT_EQ (engine->chord.degree, 0);
    EXPECT_EQ (engine->chord.root, 9);
    EXPECT_EQ (engine->chord.pitchClasses, (Notes{9, 0, 4}));
    EXPECT_EQ (engine->chord.name, "Am");
    EXPECT_EQ (engine->lastLeadChordSerial, 12);
    EXPECT_EQ (engine->chordStartBeat, 10.0);
    EXPECT_EQ (engine->currentChordLengthBeats, 8.0);
    EXPECT_EQ (engine->nextChordBeat, 18.0);

    // Nothing of the follower's own progression moves.
    EXPECT_EQ (engine->chordRng, 777u);
    EXPECT_EQ (engine->progressionState, 4);
    EXPECT_EQ (engine->chordSerial, 5);
}

// The adopting block is one beat long (the engine's length before its first block).
TEST (ChordProgression, AdoptedTimingStaysAheadOfTheAdoptionBeatAndWithinAChordOfTheBlock)
{
    struct Case
    {
        double start, length, beat;
        double memberLength, next;
    };
    const Case cases[] = {
        {10.0, 8.0, 12.0, 8.0, 18.0},   {0.0, 4.0, 12.0, 4.0, 12.5},  // the Lead's chord is already over
        {20.0, 0.25, 20.0, 1.0, 21.0},                                // lengths below a beat count as one
        {20.0, 0.0, 20.8, 1.0, 21.3},   {40.5, 2.0, 40.0, 2.0, 42.5}, // a change within this block, on the host's clock
        {900.0, 2.0, 40.0, 2.0, 43.0},  // a Lead on another clock, far ahead: a chord after the block
        {900.0, 0.25, 40.0, 1.0, 42.0}, // ... at least a beat
    };
    for (const auto& c : cases)
    {
        auto engine = makeEngine (major, 0);
        LinkState lead;
        lead.chordSerial = 1;
        lead.chordStartBeat = c.start;
        lead.chordLengthBeats = c.length;
        engine->adoptLeadChord (lead, c.beat);
        EXPECT_EQ (engine->currentChordLengthBeats, c.memberLength);
        EXPECT_DOUBLE_EQ (engine->nextChordBeat, c.next);
    }
}

TEST (ChordProgression, AdoptedNameIsBoundedAndRootComesFirst)
{
    auto engine = makeEngine (major, 0);
    LinkState lead;
    lead.chordSerial = 1;
    lead.chordRoot = 11;
    lead.pitchClassMask = 0x0FFF;                               // every pitch class
    std::memset (lead.chordName, 'x', sizeof (lead.chordName)); // not terminated

    engine->adoptLeadChord (lead, 0.0);
    EXPECT_EQ (engine->chord.name, std::string (15, 'x'));
    EXPECT_EQ (engine->chord.pitchClasses, (Notes{11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    lead.pitchClassMask = 0; // an empty mask still leaves the root
    lead.chordName[0] = '\0';
    engine->adoptLeadChord (lead, 0.0);
    EXPECT_EQ (engine->chord.pitchClasses, (Notes{11}));
    EXPECT_EQ (engine->chord.name, "");
}

//==============================================================================
// Through the block loop

TEST (ChordProgression, BlocksChangeChordAtWholeChordLengths)
{
    auto engine = enginetest::makeQuietEngine();
    engine->settings.key = 0;
    engine->settings.scale = major;
    engine->settings.progression = 2;
    engine->settings.tempo = 120.0f;
    engine->settings.breath = 6.0f;
    engine->settings.chordBeats = 25.0f;

    // Blocks of 0.2 beats at 120 BPM. The first chord is timed before the first block's
    // tempo is known, at the engine's initial 60 BPM: a breath of 10 beats, 2.5 -> 3 breaths.
    // Later chords see 120 BPM: a breath of 20 beats, 1.25 -> 1 breath.
    std::vector<std::pair<double, int32_t>> changes; // start beat and degree of each chord
    for (int block = 0; block < 310; ++block)
    {
        const auto serialBefore = engine->chordSerial;
        enginetest::render (*engine, 4800);
        if (engine->chordSerial != serialBefore)
            changes.emplace_back (engine->chordStartBeat, engine->progressionState);
    }

    const std::vector<std::pair<double, int32_t>> expected{{0.0, 0}, {30.0, 5}, {50.0, 0}};
    ASSERT_EQ (changes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NEAR (changes[i].first, expected[i].first, 1e-9);
        EXPECT_EQ (changes[i].second, expected[i].second);
    }
    EXPECT_EQ (engine->currentChordLengthBeats, 20.0);
    EXPECT_NEAR (engine->nextChordBeat, 70.0, 1e-9);
    EXPECT_STREQ (engine->display.chordName, "C7");
}

TEST (ChordProgression, HostJumpTimesTheChordAtThePreviousBlockTempo)
{
    auto engine = enginetest::makeQuietEngine();
    engine->settings.clockHost = true;
    engine->settings.breath = 6.0f;
    engine->settings.chordBeats = 25.0f;

    enginetest::render (*engine, 480, true, 0.0, 120.0);
    EXPECT_EQ (engine->currentChordLengthBeats, 30.0); // timed at the initial 60 BPM

    // The jump is handled before this block's 90 BPM is taken: a breath is 20 beats at 120,
    // so the chord ends 20 beats after the new position (at 90 it would be 30).
    enginetest::render (*engine, 480, true, 10.0, 90.0);
    EXPECT_EQ (engine->chordStartBeat, 10.0);
    EXPECT_EQ (engine->nextChordBeat, 30.0);
    EXPECT_EQ (engine->currentChordLengthBeats, 30.0); // the current chord's own length stays
    EXPECT_EQ (engine->chordSerial, 1);
}

TEST (ChordProgression, FollowerAdoptsLeadChordsAndNeverChangesByItself)
{
    auto engine = enginetest::makeQuietEngine();
    engine->linkFollowing = true;

    LinkState lead;
    lead.chordRoot = 9;
    lead.pitchClassMask = (1u << 0) | (1u << 4) | (1u << 9);
    lead.chordSerial = 7;
    lead.chordStartBeat = 0.0;
    lead.chordLengthBeats = 4.0;
    std::strcpy (lead.chordName, "Am");
    engine->leadState = lead;

    enginetest::render (*engine, 4800); // 0.1 beat at 60 BPM
    const uint32_t rngAfterStart = engine->chordRng;
    const int32_t serialAfterStart = engine->chordSerial;
    EXPECT_EQ (engine->chord.pitchClasses, (Notes{9, 0, 4}));
    EXPECT_EQ (engine->lastLeadChordSerial, 7);

    // Far past the Lead's chord: no chord change of its own, the next change stays ahead.
    for (int block = 1; block < 200; ++block)
    {
        enginetest::render (*engine, 4800);
        ASSERT_GE (engine->nextChordBeat, engine->lastBlockEndBeat);
    }
    EXPECT_EQ (engine->chordRng, rngAfterStart);
    EXPECT_EQ (engine->chordSerial, serialAfterStart);
    EXPECT_EQ (engine->chord.name, "Am");
    EXPECT_STREQ (engine->display.chordName, "Am");

    // A new serial is adopted at the start of the next block.
    lead.chordRoot = 2;
    lead.pitchClassMask = (1u << 2) | (1u << 5) | (1u << 9);
    lead.chordSerial = 8;
    lead.chordStartBeat = 19.5;
    lead.chordLengthBeats = 8.0;
    std::strcpy (lead.chordName, "Dm");
    engine->leadState = lead;
    const double blockStart = engine->lastBlockEndBeat;
    enginetest::render (*engine, 4800);
    EXPECT_EQ (engine->chord.pitchClasses, (Notes{2, 5, 9}));
    EXPECT_STREQ (engine->display.chordName, "Dm");
    EXPECT_EQ (engine->chordStartBeat, 19.5);
    EXPECT_NEAR (engine->nextChordBeat, 27.5, 1e-9);
    EXPECT_NEAR (blockStart, 20.0, 1e-9);
    EXPECT_EQ (engine->chordSerial, serialAfterStart);
    EXPECT_EQ (engine->chordRng, rngAfterStart);
}
