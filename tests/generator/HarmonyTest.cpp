#include "Harmony.h"
#include "DetMath.h"
#include "EngineTestSupport.h"
#include "GeneratorEngine.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace tq::halvane;

namespace
{
using Notes = std::vector<int32_t>;

using enginetest::stepsBetween;

const Scale& scaleNamed (const std::string& name)
{
    for (const auto& s : scaleTable())
        if (name == s.name)
            return s;
    ADD_FAILURE() << "no scale " << name;
    return scaleTable().front();
}

Chord chordOf (int32_t root, Notes pcs)
{
    Chord c;
    c.root = root;
    c.pitchClasses = std::move (pcs);
    return c;
}
} // namespace

TEST (Harmony, ScaleTableHasSixteenAscendingScalesInParameterOrder)
{
    const auto& table = scaleTable();
    ASSERT_EQ (table.size(), 16u);

    const char* names[] = {"Major (Ionian)",  "Natural minor",    "Dorian",
                           "Phrygian",        "Lydian",           "Mixolydian",
                           "Locrian",         "Harmonic minor",   "Phrygian dominant",
                           "Double harmonic", "Major pentatonic", "Minor pentatonic",
                           "Hirajoshi",       "In-sen",           "Whole tone",
                           "Lydian augmented"};
    const size_t sizes[] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 5, 5, 5, 5, 6, 7};
    for (size_t i = 0; i < 16; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_STREQ (table[i].name, names[i]);
        ASSERT_EQ (table[i].steps.size(), sizes[i]);
        EXPECT_EQ (table[i].steps.front(), 0);
        for (size_t k = 1; k < table[i].steps.size(); ++k)
        {
            EXPECT_GT (table[i].steps[k], table[i].steps[k - 1]);
            EXPECT_LT (table[i].steps[k], 12);
        }
    }
    EXPECT_EQ (table[8].steps, (Notes{0, 1, 4, 5, 7, 8, 10}));
    EXPECT_EQ (table[12].steps, (Notes{0, 2, 3, 7, 8}));
    EXPECT_EQ (table[13].steps, (Notes{0, 1, 5, 7, 10}));
    EXPECT_EQ (table[15].steps, (Notes{0, 2, 4, 6, 8, 9, 11}));
}

TEST (Harmony, DegreeSemitonesWrapsBothWays)
{
    const auto& major = scaleNamed ("Major (Ionian)");
    const auto& pentatonic = scaleNamed ("Major pentatonic");
    struct Case
    {
        const Scale& scale;
        int32_t degree;
        int32_t semitones;
    };
    const Case cases[] = {
        {major, 0, 0},    {major, 4, 7},    {major, 7, 12},      {major, 9, 16},       {major, -1, -1},
        {major, -7, -12}, {major, -8, -13}, {pentatonic, 5, 12}, {pentatonic, -1, -3}, {pentatonic, 8, 19},
    };
    for (const auto& c : cases)
        EXPECT_EQ (degreeSemitones (c.scale, c.degree), c.semitones) << c.scale.name << " degree " << c.degree;
}

TEST (Harmony, BuildChordNamesPitchClassesAndDraws)
{
    struct Case
    {
        const char* scale;
        int32_t key, degree;
        float color, tension;
        uint32_t rng;
        const char* name;
        int32_t root;
        Notes pcs;
        int draws;
    };
    const Case cases[] = {
        // No tension: no draws at all.
        {"Dorian", 2, 0, 0.5f, 0.2f, 1u, "Dm7", 2, {2, 5, 9, 0}, 0},
        {"Major (Ionian)", 0, 0, 0.9f, 0.2f, 1u, "C11", 0, {0, 4, 7, 11, 2, 5}, 0},
        {"Major (Ionian)", 0, 0, 0.85f, 0.25f, 1u, "C9", 0, {0, 4, 7, 11, 2}, 0},
        {"Major (Ionian)", 0, 0, 0.55f, 0.0f, 1u, "C7", 0, {0, 4, 7, 11}, 0},
        {"Natural minor", 9, 0, 0.2f, 0.0f, 1u, "Am", 9, {9, 0, 4}, 0},
        {"Major (Ionian)", 0, 6, 0.3f, 0.2f, 1u, "Bdim", 11, {11, 2, 5}, 0},
        {"Major (Ionian)", 0, 6, 0.31f, 0.2f, 1u, "Bm7b5", 11, {11, 2, 5, 9}, 0},
        {"Major (Ionian)", 0, -1, 0.5f, 0.2f, 1u, "Bm7b5", 11, {11, 2, 5, 9}, 0},
        {"Harmonic minor", 9, 2, 0.5f, 0.2f, 1u, "C+7", 0, {0, 4, 8, 11}, 0},
        // The whole-tone seventh falls on the root again and is not repeated.
        {"Whole tone", 0, 0, 0.5f, 0.2f, 1u, "C+7", 0, {0, 4, 8}, 0},
        {"Major pentatonic", 0, 1, 0.8f, 0.2f, 1u, "D", 2, {2, 7, 9, 4, 0}, 0},
        {"Major pentatonic", 0, 0, 0.4f, 0.2f, 1u, "C", 0, {0, 4, 7}, 0},
        // Suspension: r1 = 0.777 < 0.9, r2 = 0.395 -> sus2; then 0.656 and 0.455 add nothing.
        {"Major (Ionian)", 0, 0, 0.5f, 0.9f, 12345u, "C7*", 0, {0, 2, 7, 11}, 4},
        // r1 = 0.0026, r2 = 0.660 -> sus4; 0.111 < 0.5 adds the minor second; 0.849 adds nothing.
        {"Dorian", 2, 0, 0.5f, 0.9f, 42u, "Dm7*", 2, {2, 7, 9, 0, 3}, 4},
        // r1 = 0.898 > 0.6: no suspension, no second draw; 0.511 > 0.2: no tone, but still starred.
        {"Major (Ionian)", 0, 0, 0.5f, 0.6f, 321736356u, "C7*", 0, {0, 4, 7, 11}, 2},
        // Exactly 0.55 takes the suspension test only and earns no star.
        {"Major (Ionian)", 0, 0, 0.5f, 0.55f, 321736356u, "C7", 0, {0, 4, 7, 11}, 1},
        // Five steps: no suspension; both tension tones land (0.00006 < 0.4, 0.0157 < 0.2).
        {"Major pentatonic", 0, 1, 0.8f, 0.8f, 1u, "D*", 2, {2, 7, 9, 4, 0, 3, 8}, 2},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.scale) + " -> " + c.name);
        uint32_t rng = c.rng;
        const auto chord = buildChord (scaleNamed (c.scale), c.key, c.degree, c.color, c.tension, rng);
        EXPECT_EQ (chord.name, c.name);
        EXPECT_EQ (chord.degree, c.degree);
        EXPECT_EQ (chord.root, c.root);
        EXPECT_EQ (chord.pitchClasses, c.pcs);
        EXPECT_EQ (stepsBetween (c.rng, rng), c.draws);
    }
}

TEST (Harmony, ChordNamesFitTheDisplay)
{
    for (const auto& scale : scaleTable())
        for (int32_t key = 0; key < 12; ++key)
            for (int32_t degree = -7; degree < 8; ++degree)
                for (const float color : {0.0f, 0.31f, 0.6f, 0.9f, 1.0f})
                {
                    uint32_t rng = 99u;
                    const auto chord = buildChord (scale, key, degree, color, 1.0f, rng);
                    ASSERT_LE (chord.name.size(), 15u);
                    ASSERT_GE (chord.root, 0);
                    ASSERT_LT (chord.root, 12);
                    ASSERT_EQ (chord.pitchClasses.front(), chord.root);
                }
}

TEST (Harmony, OpenVoicingBuildsUpFromTheRootWithDraws)
{
    const auto dm7 = chordOf (2, {2, 5, 9, 0});
    struct Case
    {
        int32_t voices, low, high;
        uint32_t rng;
        Notes voicing;
        int draws;
    };
    const Case cases[] = {
        {1, 34, 53, 12345u, {38}, 0},
        // 0.777, 0.395, 0.656: no opening, plain stack.
        {4, 34, 53, 12345u, {38, 41, 45, 48}, 3},
        // 0.0003 lifts F to 53; A would be 57 > 53, which stops the loop after its draw.
        {4, 34, 53, 4u, {38, 53}, 2},
        // 0.0003 and 0.0625 open F and A an octave up; 0.325 leaves C at 72 (= high).
        {4, 34, 72, 4u, {38, 53, 69, 72}, 3},
        // More voices than tones: the tones repeat upward; 0.167 lifts the second F.
        {6, 34, 72, 12345u, {38, 41, 45, 48, 50, 65}, 5},
        // The root is taken even above high; the next tone stops the loop.
        {4, 34, 37, 12345u, {38}, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.voices << " voices in " << c.low << ".." << c.high);
        uint32_t rng = c.rng;
        EXPECT_EQ (voiceChord ({}, dm7, c.voices, c.low, c.high, rng), c.voicing);
        EXPECT_EQ (stepsBetween (c.rng, rng), c.draws);
    }
}

TEST (Harmony, VoiceLeadingMovesToNearestTonesWithoutDraws)
{
    const auto g7 = chordOf (7, {7, 11, 2, 5});
    const auto cMajor = chordOf (0, {0, 4, 7});
    struct Case
    {
        Notes previous;
        Chord chord;
        int32_t voices, low, high;
        Notes voicing;
    };
    const Case cases[] = {
        // 38 and 41 stay; 45 ties between 43 and 47 and takes the lower; 48 goes to 47.
        {{38, 41, 45, 48}, g7, 4, 34, 53, {38, 41, 43, 47}},
        // Two voices keep D and F; no G, so the lower note drops to G below low and comes back up.
        {{38, 41, 45, 48}, g7, 2, 34, 53, {41, 43}},
        // E and G# go to E and G; the missing root replaces E with the C below it.
        {{40, 44}, cMajor, 2, 36, 60, {36, 43}},
        {{40, 44}, cMajor, 2, 38, 60, {43, 48}},
        // Free voices are filled with the lowest unused candidates.
        {{60}, cMajor, 3, 48, 60, {48, 52, 60}},
        // Fewer candidates than previous notes: the rest are skipped.
        {{38, 41, 45, 48}, chordOf (0, {0}), 4, 40, 50, {48}},
    };
    for (const auto& c : cases)
    {
        uint32_t rng = 777u;
        EXPECT_EQ (voiceChord (c.previous, c.chord, c.voices, c.low, c.high, rng), c.voicing);
        EXPECT_EQ (rng, 777u);
    }
}

TEST (Harmony, VoicingWithoutCandidatesIsEmptyAndDrawsNothing)
{
    const auto cMajor = chordOf (0, {0, 4, 7});
    uint32_t rng = 5u;
    EXPECT_TRUE (voiceChord ({60, 64}, cMajor, 4, 61, 63, rng).empty());
    EXPECT_TRUE (voiceChord ({}, cMajor, 4, 61, 63, rng).empty());
    EXPECT_TRUE (voiceChord ({}, cMajor, 4, 115, 88, rng).empty()); // low above high
    EXPECT_TRUE (voiceChord ({60}, Chord{}, 4, 40, 80, rng).empty());
    EXPECT_EQ (rng, 5u);
}

TEST (Harmony, PitchClassHelpers)
{
    EXPECT_EQ (notesInRange ({0, 4, 7}, 58, 67), (Notes{60, 64, 67}));
    EXPECT_EQ (notesInRange ({0, 4, 7}, 60, 60), (Notes{60}));
    EXPECT_TRUE (notesInRange ({0, 4, 7}, 67, 58).empty());
    EXPECT_TRUE (notesInRange ({}, 0, 127).empty());

    EXPECT_EQ (scalePitchClasses (scaleNamed ("Dorian"), 2), (Notes{2, 4, 5, 7, 9, 11, 0}));
    EXPECT_EQ (scalePitchClasses (scaleNamed ("Minor pentatonic"), 11), (Notes{11, 2, 4, 6, 9}));

    struct Case
    {
        int32_t note;
        Notes set;
        int32_t nearest;
    };
    const Case cases[] = {
        {61, {0, 2}, 60},                               // tie: the lower note wins
        {62, {0, 2}, 62}, {65, {0}, 60}, {66, {0}, 60}, // tritone tie
        {67, {0}, 72},    {61, {}, 61},  {-1, {0}, 0},  {5, {11}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ (nearestInSet (c.note, c.set), c.nearest) << c.note;
}

TEST (Harmony, FillingFormsReplaceStaleListsAndMatchTheReturnedForms)
{
    // The audio thread reuses its lists from step to step, so a filling form must leave
    // nothing of the last contents behind, draws included.
    const Notes stale{1, 3, 6, 8, 10, 11, 13, 99};

    for (const float tension : {0.0f, 0.9f})
    {
        uint32_t rngA = 4242u;
        uint32_t rngB = 4242u;
        const auto built = buildChord (scaleNamed ("Dorian"), 2, 4, 0.9f, tension, rngA);
        Chord filled = chordOf (11, stale);
        filled.name = "stale chord";
        buildChord (scaleNamed ("Dorian"), 2, 4, 0.9f, tension, rngB, filled);
        EXPECT_EQ (filled.degree, built.degree);
        EXPECT_EQ (filled.root, built.root);
        EXPECT_EQ (filled.pitchClasses, built.pitchClasses);
        EXPECT_EQ (filled.name, built.name);
        EXPECT_EQ (rngA, rngB);
    }

    const auto g7 = chordOf (7, {7, 11, 2, 5});
    const Notes previousVoicings[] = {{}, {38, 41, 45, 48}};
    for (const auto& previous : previousVoicings)
    {
        for (const int32_t high : {72, 28}) // the second range holds no chord tone
        {
            uint32_t rngA = 99u;
            uint32_t rngB = 99u;
            VoicingScratch scratch{stale, std::vector<bool> (3, true)};
            Notes voicing = stale;
            voiceChord (previous, g7, 5, 28, high, rngB, scratch, voicing);
            EXPECT_EQ (voicing, voiceChord (previous, g7, 5, 28, high, rngA));
            EXPECT_EQ (rngA, rngB);
        }
    }

    Notes notes = stale;
    notesInRange ({0, 4, 7}, 58, 67, notes);
    EXPECT_EQ (notes, (Notes{60, 64, 67}));
    notesInRange ({0, 4, 7}, 67, 58, notes);
    EXPECT_TRUE (notes.empty());

    Notes pcs = stale;
    scalePitchClasses (scaleNamed ("Minor pentatonic"), 11, pcs);
    EXPECT_EQ (pcs, (Notes{11, 2, 4, 6, 9}));

    GeneratorEngine engine;
    engine.chord = chordOf (5, {5, 9, 0, 4});
    for (const int32_t follow : {0, 1, 2})
    {
        LaneSettings lane;
        lane.follow = follow;
        Notes set = stale;
        engine.lanePitchSet (lane, set);
        EXPECT_EQ (set, engine.lanePitchSet (lane)) << follow;
    }
}

TEST (LanePitches, CurrentScaleIsClamped)
{
    GeneratorEngine engine;
    const std::pair<int32_t, const char*> cases[] = {
        {2, "Dorian"}, {-1, "Major (Ionian)"}, {15, "Lydian augmented"}, {99, "Lydian augmented"}};
    for (const auto& [scale, name] : cases)
    {
        engine.settings.scale = scale;
        EXPECT_STREQ (engine.currentScale().name, name);
    }
}

TEST (LanePitches, ScaleFifthFallsBackToTheScale)
{
    GeneratorEngine engine;
    struct Case
    {
        int32_t key, scale, note, fifth;
    };
    const Case cases[] = {
        {2, 2, 62, 69},  // D Dorian: a perfect fifth
        {0, 6, 60, 66},  // C Locrian: G is missing, F# stands in
        {0, 12, 64, 72}, // C Hirajoshi from E: neither B nor Bb, so the augmented fifth C
        {0, 12, 70, 77}, // C Hirajoshi from Bb: none of F, E, F# is in the scale
        {0, 14, 60, 66}, // whole tone
        {11, 6, 71, 77}, // B Locrian: F# is missing, F stands in
        {11, 6, 64, 71}, // from E: B is in B Locrian
    };
    for (const auto& c : cases)
    {
        engine.settings.key = c.key;
        engine.settings.scale = c.scale;
        EXPECT_EQ (engine.scaleFifth (c.note), c.fifth) << c.scale << " " << c.note;
    }
}

TEST (LanePitches, PitchSetFollowsChordScaleOrRoot)
{
    GeneratorEngine engine;
    engine.settings.key = 2;
    engine.settings.scale = 2;
    engine.chord = chordOf (9, {9, 0, 4, 7});

    LaneSettings lane;
    const std::pair<int32_t, Notes> cases[] = {
        {0, {9, 0, 4, 7}}, {1, {2, 4, 5, 7, 9, 11, 0}}, {2, {9, 4}}, {7, {9, 0, 4, 7}}, {-1, {9, 0, 4, 7}},
    };
    for (const auto& [follow, pcs] : cases)
    {
        lane.follow = follow;
        EXPECT_EQ (engine.lanePitchSet (lane), pcs) << follow;
    }

    lane.follow = 2;
    engine.chord = chordOf (5, {5, 9});
    EXPECT_EQ (engine.lanePitchSet (lane), (Notes{5}));
    engine.chord = Chord{};
    EXPECT_EQ (engine.lanePitchSet (lane), (Notes{0}));
}

TEST (LanePitches, LaneRangesClampAtTheEdges)
{
    struct Case
    {
        int32_t role, octave, range;
        float brightness;
        bool gentle;
        int32_t low, high;
    };
    const Case cases[] = {
        {0, 0, 19, 0.5f, false, 34, 53},                                    // Drone centred on 43
        {0, 0, 19, 1.0f, false, 41, 60},                                    // brightness lifts by 7
        {0, 0, 19, 0.0f, false, 27, 46},                                    // and lowers by 7
        {0, 0, 19, 0.75f, false, 38, 57},                                   // 3.5 rounds away from zero to 4
        {0, 0, 19, 0.25f, false, 30, 49},                                   // -3.5 to -4
        {1, 0, 0, 0.5f, false, 60, 64},                                     // a range below 4 still spans 4
        {8, 0, 19, 0.5f, false, 51, 70},                                    // role 8 is a Pad
        {-1, 0, 19, 0.5f, false, 51, 70},                                   // role -1 is a Pulse
        {5, -3, 48, 0.0f, false, 12, 60},                                   // Bass three octaves down clamps at 12
        {5, -3, 4, 0.5f, false, 12, 16},  {4, 3, 4, 1.0f, false, 115, 119}, // Cloud three octaves up clamps at 115
        {4, 3, 48, 0.5f, false, 91, 120}, {4, 3, 48, 0.5f, true, 91, 88},   // gentle caps at 88: an empty range
        {4, 3, 4, 1.0f, true, 115, 88},
    };

    GeneratorEngine engine;
    const auto cMajor = chordOf (0, {0, 4, 7});
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "role " << c.role << " octave " << c.octave << " range " << c.range);
        LaneSettings lane;
        lane.role = c.role;
        lane.octave = c.octave;
        lane.range = c.range;
        engine.settings.brightness = c.brightness;
        engine.settings.gentle = c.gentle;

        const auto low = engine.laneLowNote (lane);
        const auto high = engine.laneHighNote (lane);
        EXPECT_EQ (low, c.low);
        EXPECT_EQ (high, c.high);

        // An empty range plays nothing instead of failing.
        uint32_t rng = 3u;
        const auto voicing = voiceChord ({}, cMajor, 4, low, high, rng);
        EXPECT_EQ (voicing.empty(), low > high);
    }
}
