#include "LaneRig.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

using namespace tq::halvane;

// Expectations marked "by hand" follow from the first chord of the default settings:
// key D, Dorian, degree 0, colour 0.5 gives Dm7 (pitch classes 2, 5, 9, 0) and a
// 16-beat chord. With velocity randomness 0, fade-in 0, level 1 and brightness 0.5 a
// note's velocity is lround(accent x 0.6 x 127): Drone 0.9 -> 69, Pad 0.8 -> 61,
// Bass 1.0 -> 76, accented Pulse/Arp 1.1 -> 84, unaccented 0.9 -> 69.

namespace
{
std::vector<CaptureNote> firstOnChannel (const std::vector<CaptureNote>& notes, int channel, size_t count)
{
    std::vector<CaptureNote> picked;
    for (const auto& n : notes)
        if (n.channel == channel && picked.size() < count)
            picked.push_back (n);
    return picked;
}

} // namespace

TEST (LaneRoles, ProjectDefaultsFirstNotesFollowTheFirstChord)
{
    LaneRig rig;
    applyProjectLaneDefaults (rig.engine.settings);
    for (auto& l : rig.engine.settings.lanes)
        l.velRand = 0.0f;
    rig.renderBlock();

    // By hand. Drone (low 34): root D2 = 38, its fifth 45 at 0.05 beat, both lasting
    // 16 + 1 + 3 x 0.5 beats; density 0.5 is below the octave's threshold.
    const auto notes = rig.captured();
    const auto drone = firstOnChannel (notes, 1, 3);
    ASSERT_EQ (drone.size(), 2u);
    EXPECT_EQ (drone[0].note, 38);
    EXPECT_EQ (drone[0].beat, 0.0);
    EXPECT_EQ (drone[1].note, 45);
    EXPECT_EQ (drone[1].beat, 0.05);
    for (const auto& n : drone)
    {
        EXPECT_EQ (n.velocity, 69);
        EXPECT_EQ (n.durationBeats, 18.5f);
    }

    // Bass (low 27, high 46): D = 38 at once, for the whole chord: 16 x 0.75 beats.
    const auto bass = firstOnChannel (notes, 6, 2);
    ASSERT_EQ (bass.size(), 1u);
    EXPECT_EQ (bass[0].note, 38);
    EXPECT_EQ (bass[0].beat, 0.0);
    EXPECT_EQ (bass[0].velocity, 76);
    EXPECT_EQ (bass[0].durationBeats, 12.0f);

    // Pad (low 51, high 70): the voicing builds up from D4 = 62 through F and A and stops
    // at C5 = 72, above the range. Its three draws come first; then each note takes a
    // probability draw, an offset draw (u x 0.5 x 2.5 beats) and a velocity draw.
    const auto pad = firstOnChannel (notes, 2, 4);
    ASSERT_EQ (pad.size(), 3u);
    uint32_t rng = 526807900u; // lane 2's rngA for variation 1
    for (int i = 0; i < 3; ++i)
        uniform01 (rng);
    const int32_t padNotes[] = {62, 65, 69};
    for (size_t i = 0; i < 3; ++i)
    {
        uniform01 (rng);
        const float u = uniform01 (rng);
        uniform01 (rng);
        const auto offset = static_cast<double> (u * 0.5f * 2.5f);
        EXPECT_EQ (pad[i].note, padNotes[i]);
        EXPECT_EQ (pad[i].beat, offset);
        EXPECT_EQ (pad[i].velocity, 61);
        EXPECT_EQ (pad[i].durationBeats, static_cast<float> (17.5 - offset));
    }

    // Melody (low 60, high 79) opens on the chord tone nearest the middle, 69.
    const auto melody = firstOnChannel (notes, 3, 1);
    ASSERT_EQ (melody.size(), 1u);
    EXPECT_EQ (melody[0].note, 69);
    EXPECT_EQ (melody[0].beat, 0.0);

    // Over a few minutes: the five lanes that are on sound, each on its own channel and range.
    rig.playUntil (180.0);
    std::set<int> soundingLanes;
    for (const auto& e : rig.noteOns())
    {
        ASSERT_GE (e.lane, 0);
        const auto& l = rig.lane (e.lane);
        soundingLanes.insert (e.lane);
        EXPECT_EQ ((e.status & 0x0F) + 1, l.channel);
        EXPECT_GE (e.data1, rig.engine.laneLowNote (l));
        EXPECT_LE (e.data1, rig.engine.laneHighNote (l) + (l.role == droneRole ? 12 : 0));
    }
    EXPECT_EQ (soundingLanes, (std::set<int>{0, 1, 2, 4, 5}));
}

TEST (LaneRoles, EveryRoleStaysOnItsChannelInRangeAndInHarmony)
{
    for (int32_t role = 0; role < 7; ++role)
    {
        SCOPED_TRACE (roleNames[role]);
        LaneRig rig;
        auto& l = rig.solo (2, role);
        l.euPulses = 3;
        int32_t count = 0;
        rig.playUntil (96.0,
                       [&] (int32_t from)
                       {
                           auto& e = rig.engine;
                           // Melody walks the scale; the others keep to the chord (Pulse to its root and fifth).
                           auto allowed = e.lanePitchSet (l);
                           if (role == melodyRole)
                               allowed = scalePitchClasses (e.currentScale(), e.settings.key);
                           if (role == pulseRole)
                               allowed = {e.chord.root, (e.scaleFifth (e.chord.root) % 12 + 12) % 12};
                           const int32_t low = e.laneLowNote (l);
                           const int32_t high = e.laneHighNote (l) + (role == droneRole ? 12 : 0);
                           for (const auto& n : rig.captured (from))
                           {
                               ++count;
                               EXPECT_EQ (n.channel, 3);
                               EXPECT_GE (n.note, low);
                               EXPECT_LE (n.note, high);
                               EXPECT_TRUE (hasPitchClass (allowed, n.note)) << int (n.note) << " at beat " << n.beat;
                               EXPECT_GE (n.velocity, 1);
                           }
                       });
        EXPECT_GT (count, 2);
        for (const auto& e : rig.noteOns())
        {
            EXPECT_EQ (e.lane, 2);
            EXPECT_EQ (e.status, 0x92);
        }
    }
}

TEST (LaneRoles, RolesOutsideTheListPlayAsBass)
{
    auto stream = [] (int32_t role)
    {
        LaneRig rig;
        rig.solo (5, role);
        rig.playUntil (64.0);
        std::vector<std::tuple<double, int, int, float>> notes;
        for (const auto& n : rig.captured())
            notes.emplace_back (n.beat, n.note, n.velocity, n.durationBeats);
        return notes;
    };
    const auto bass = stream (bassRole);
    ASSERT_FALSE (bass.empty());
    // Roles 12 and -2 take the Bass range too (a role is taken modulo 7 for its range).
    EXPECT_EQ (stream (12), bass);
    EXPECT_EQ (stream (-2), bass);
}

TEST (LaneRoles, ProbabilityZeroSendsNothingYetKeepsDrawing)
{
    for (int32_t role = 0; role < 7; ++role)
    {
        SCOPED_TRACE (roleNames[role]);
        LaneRig rig;
        rig.solo (3, role).prob = 0.0f;
        rig.renderBlock();
        const uint32_t afterFirstBlock = rig.engine.laneStates[3].rngA;
        rig.playUntil (48.0);
        EXPECT_EQ (rig.engine.captureWriteCount, 0);
        EXPECT_TRUE (rig.noteOns().empty());
        // Every step takes its probability tests: a Drone at least once per strike, and so on.
        EXPECT_NE (rig.engine.laneStates[3].rngA, afterFirstBlock);
    }
}

TEST (LaneRoles, GentleModeCapsVelocityAndDensity)
{
    int32_t loudest = 0;
    for (int32_t role = 0; role < 7; ++role)
    {
        LaneRig rig;
        rig.engine.settings.gentle = true;
        rig.engine.settings.brightness = 1.0f;
        rig.engine.settings.density = 1.0f;
        auto& l = rig.solo (1, role);
        l.velocity = 1.0f;
        l.velRand = 1.0f;
        l.density = 1.0f;
        rig.playUntil (32.0);
        for (const auto& n : rig.captured())
            loudest = std::max<int32_t> (loudest, n.velocity);

        // Density is held at 0.7, so a Drone never adds its octave, strummed 0.1 beat after the root.
        if (role == droneRole)
        {
            for (const auto& n : rig.captured())
                EXPECT_LT (n.beat - static_cast<int> (n.beat), 0.09) << "octave at beat " << n.beat;
        }
    }
    EXPECT_EQ (loudest, 92);
}

TEST (LaneRoles, EuclidHitPatternsAndDownbeatAccent)
{
    struct Case
    {
        int32_t steps, pulses, rotation;
        std::vector<double> hits;
        std::vector<double> accented;
    };
    const Case cases[] = {
        {8, 3, 0, {0, 3, 6}, {0}},
        {8, 3, 1, {2, 5, 7}, {7}},
        {5, 2, 0, {0, 3, 5}, {0, 5}},
        {4, 9, 0, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 4}}, // more pulses than steps: every step
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.pulses << " of " << c.steps << " rotated " << c.rotation);
        LaneRig rig;
        auto& l = rig.solo (6, pulseRole);
        l.rate = 1; // one beat per step
        l.euSteps = c.steps;
        l.euPulses = c.pulses;
        l.euRot = c.rotation;
        l.velRand = 0.0f;
        rig.playUntil (7.5);

        std::vector<double> hits;
        for (const auto& n : rig.captured())
        {
            hits.push_back (n.beat);
            const bool accented = std::count (c.accented.begin(), c.accented.end(), n.beat) > 0;
            EXPECT_EQ (n.velocity, accented ? 84 : 69) << "at beat " << n.beat;
            EXPECT_EQ (n.note, 62); // the chord's root D nearest the middle of 51..70
        }
        EXPECT_EQ (hits, c.hits);
    }
}

TEST (LaneRoles, ArpeggioOrders)
{
    // Range 8 around 72 holds the chord tones 69, 72 and 74.
    struct Case
    {
        int32_t order;
        std::vector<int> notes;
    };
    const Case cases[] = {
        {0, {69, 72, 74, 69, 72, 74, 69}},
        {1, {74, 72, 69, 74, 72, 69, 74}},
        {2, {69, 72, 74, 72, 69, 72, 74}},
        {7, {69, 72, 74, 72, 69, 72, 74}}, // unknown orders go up and down
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.order);
        LaneRig rig;
        auto& l = rig.solo (3, arpRole);
        l.arp = c.order;
        l.range = 8;
        l.euPulses = 8;
        rig.playUntil (3.5);
        std::vector<int> notes;
        for (const auto& n : rig.captured())
            notes.push_back (n.note);
        notes.resize (std::min<size_t> (notes.size(), 7));
        EXPECT_EQ (notes, c.notes);
    }

    // The pattern counts notes that sounded, not steps: half of them dropped, the rest still go up in turn.
    LaneRig sparse;
    auto& up = sparse.solo (3, arpRole);
    up.arp = 0;
    up.range = 8;
    up.euPulses = 8;
    up.prob = 0.5f;
    sparse.playUntil (15.5);
    const auto played = sparse.captured();
    ASSERT_GT (played.size(), 4u);
    for (size_t i = 0; i < played.size(); ++i)
        EXPECT_EQ (played[i].note, (std::vector<int>{69, 72, 74})[i % 3]) << "note " << i;

    LaneRig random;
    auto& l = random.solo (3, arpRole);
    l.arp = 3;
    l.range = 8;
    l.euPulses = 8;
    random.playUntil (15.5);
    std::set<int> seen;
    for (const auto& n : random.captured())
        seen.insert (n.note);
    EXPECT_EQ (seen, (std::set<int>{69, 72, 74}));
}

TEST (LaneRoles, DroneVoicesByDensityAndRestrikes)
{
    struct Voices
    {
        float density;
        int32_t range;
        std::vector<std::pair<double, int>> notes;
    };
    // By hand: Drone low 34 gives root 38, fifth 45, octave 50. Range 4 (low 41, high 45)
    // gives root 50 and fifth 57, and the octave 62 lies beyond high + 12 = 57.
    const Voices voices[] = {
        {0.3f, 19, {{0.0, 38}}},
        {0.6f, 19, {{0.0, 38}, {0.05, 45}}},
        {0.9f, 19, {{0.0, 38}, {0.05, 45}, {0.1, 50}}},
        {0.9f, 4, {{0.0, 50}, {0.05, 57}}},
    };
    for (const auto& v : voices)
    {
        SCOPED_TRACE (testing::Message() << "density " << v.density << " range " << v.range);
        LaneRig rig;
        auto& l = rig.solo (0, droneRole);
        l.density = v.density;
        l.range = v.range;
        rig.renderBlock();
        std::vector<std::pair<double, int>> notes;
        for (const auto& n : rig.captured())
            notes.emplace_back (n.beat, n.note);
        EXPECT_EQ (notes, v.notes);
    }

    // The loop length sets the re-strike period (at least 8 beats); chord changes every
    // 16 beats strike at once.
    const std::pair<float, std::vector<double>> periods[] = {
        {4.0f, {0, 8, 16, 24, 32, 40}},
        {12.0f, {0, 12, 16, 28, 32, 44}},
    };
    for (const auto& [loopBeats, strikes] : periods)
    {
        LaneRig rig;
        auto& l = rig.solo (0, droneRole);
        l.density = 0.3f;
        l.loopBeats = loopBeats;
        rig.playUntil (47.0);
        std::vector<double> beats;
        for (const auto& n : rig.captured())
            beats.push_back (n.beat);
        EXPECT_EQ (beats, strikes) << "loop length " << loopBeats;
    }
}

TEST (LaneRoles, BassSplitsADenseChordAtItsStart)
{
    LaneRig rig;
    auto& l = rig.solo (5, bassRole);
    l.density = 0.9f;
    l.velRand = 0.0f;
    rig.playUntil (31.0);
    const auto notes = rig.captured();
    ASSERT_EQ (notes.size(), 4u);
    const double beats[] = {0, 8, 16, 24};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (notes[i].beat, beats[i]);
        EXPECT_EQ (notes[i].durationBeats, 6.0f); // half the chord x 0.75
    }
    EXPECT_EQ (notes[0].note, 38);
    EXPECT_TRUE (notes[1].note == 38 || notes[1].note == 45) << int (notes[1].note);

    LaneRig sparse;
    sparse.solo (5, bassRole).density = 0.4f;
    sparse.playUntil (31.0);
    const auto held = sparse.captured();
    ASSERT_EQ (held.size(), 2u);
    EXPECT_EQ (held[1].beat, 16.0);
    EXPECT_EQ (held[0].durationBeats, 12.0f);
}

TEST (LaneRoles, MelodyOpensMidRangeAndWaitsForTheBreath)
{
    LaneRig plain;
    plain.solo (2, melodyRole);
    plain.playUntil (1.0);
    ASSERT_FALSE (plain.captured().empty());
    EXPECT_EQ (plain.captured()[0].beat, 0.0);
    EXPECT_EQ (plain.captured()[0].note, 69);

    // Breathing 6 times a minute at 60 BPM: the breath's top is 4 s = 4 beats in, so the
    // first phrase starts there.
    LaneRig breathing;
    breathing.engine.settings.breath = 6.0f;
    breathing.solo (2, melodyRole);
    breathing.playUntil (6.0);
    ASSERT_FALSE (breathing.captured().empty());
    EXPECT_EQ (breathing.captured()[0].beat, 4.0);
}

TEST (LaneRoles, CloudDrawsItsGapEvenWithoutANote)
{
    StepRig rig;
    rig.engine.settings.brightness = 0.35f; // shifts the range down by 2
    auto& l = rig.lane (4);
    l.role = cloudRole;
    l.follow = 2; // root and fifth: D and A
    l.range = 4;  // 75..79 holds neither
    rig.start();
    ASSERT_TRUE (
        notesInRange (rig.engine.lanePitchSet (l), rig.engine.laneLowNote (l), rig.engine.laneHighNote (l)).empty());

    double beat = 0.0;
    for (int step = 0; step < 50; ++step)
    {
        const uint32_t before = rig.state (4).rngA;
        rig.engine.laneStep (4, beat);
        EXPECT_EQ (rig.state (4).rngA, advanced (before, 1));
        EXPECT_GE (rig.state (4).nextEventBeat, beat + 0.25);
        beat = rig.state (4).nextEventBeat;
    }
    EXPECT_EQ (rig.engine.captureWriteCount, 0);

    // With notes in range but probability 0: the probability test, then the gap.
    l.range = 19;
    l.prob = 0.0f;
    const uint32_t before = rig.state (4).rngA;
    rig.engine.laneStep (4, beat);
    EXPECT_EQ (rig.state (4).rngA, advanced (before, 2));
}

TEST (LaneRoles, VelocityIsDrawnBeforeHumanize)
{
    auto bassStep = [] (float humanize)
    {
        StepRig rig;
        rig.engine.settings.humanize = humanize;
        auto& l = rig.lane (5);
        l.role = bassRole;
        l.velRand = 1.0f;
        rig.start();
        const uint32_t before = rig.state (5).rngA;
        rig.engine.laneStep (5, 0.0); // at the chord's start: no fifth draw
        EXPECT_EQ (rig.engine.captureWriteCount, 1);
        const auto& n = rig.engine.captureRing[0];
        return std::make_tuple (n.velocity, n.beat, before, rig.state (5).rngA);
    };
    const auto [velocity, beat, before, after] = bassStep (0.0f);
    const auto [humanVelocity, humanBeat, humanBefore, humanAfter] = bassStep (20.0f);
    EXPECT_EQ (humanVelocity, velocity);
    EXPECT_EQ (after, advanced (before, 2));           // probability, velocity
    EXPECT_EQ (humanAfter, advanced (humanBefore, 4)); // then the two humanize draws
    EXPECT_EQ (beat, 0.0);
    EXPECT_GE (humanBeat, 0.0); // never before the step
}

TEST (LaneRoles, AStepThatWouldNotAdvanceRetriesShortlyAfter)
{
    for (int32_t role : {droneRole, padRole, bassRole})
    {
        StepRig rig;
        rig.lane (1).role = role;
        rig.start();
        rig.engine.nextChordBeat = 3.0; // a chord change already due
        rig.engine.laneStep (1, 3.0);
        EXPECT_EQ (rig.state (1).nextEventBeat, 3.0625) << roleNames[role];
    }
}

TEST (LaneRoles, SameVariationSameStreamOtherVariationDiffers)
{
    auto stream = [] (int32_t seed)
    {
        LaneRig rig;
        applyProjectLaneDefaults (rig.engine.settings);
        rig.lane (3).on = true;
        rig.lane (6).on = true;
        rig.engine.settings.seed = seed;
        rig.engine.settings.humanize = 8.0f;
        rig.playUntil (64.0);
        std::vector<std::tuple<int, int, int, int, int>> events;
        for (const auto& e : rig.allEvents)
            events.emplace_back (e.sampleOffset, e.status, e.data1, e.data2, e.lane);
        return events;
    };
    const auto first = stream (1);
    EXPECT_GT (first.size(), 100u);
    EXPECT_EQ (stream (1), first);
    EXPECT_NE (stream (2), first);
}

TEST (LaneRoles, ExtremeSettingsStayPlayable)
{
    // Settings pushed to their ends, shuffled per lane: every note sent is a valid MIDI
    // note on its lane's channel, and no block floods the event or pending lists.
    uint32_t pick = 12345u;
    auto choose = [&pick] (int32_t lo, int32_t hi)
    { return lo + static_cast<int32_t> (xorshift32 (pick) % static_cast<uint32_t> (hi - lo + 1)); };
    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE (round);
        LaneRig rig;
        auto& s = rig.engine.settings;
        s.seed = choose (-5, 5);
        s.tempo = static_cast<float> (choose (20, 240));
        s.scale = choose (0, 15);
        s.key = choose (0, 11);
        s.density = static_cast<float> (choose (0, 1));
        s.motion = static_cast<float> (choose (0, 1));
        s.space = static_cast<float> (choose (0, 1));
        s.brightness = static_cast<float> (choose (0, 1));
        s.tension = static_cast<float> (choose (0, 1));
        s.breath = static_cast<float> (choose (0, 1) * 20);
        s.gentle = choose (0, 1) == 1;
        s.humanize = static_cast<float> (choose (0, 30));
        for (int i = 0; i < 8; ++i)
        {
            auto& l = rig.solo (i, choose (0, 6));
            l.octave = choose (-3, 3);
            l.range = choose (4, 48);
            l.density = static_cast<float> (choose (0, 1));
            l.length = static_cast<float> (choose (0, 1));
            l.velocity = static_cast<float> (choose (0, 1));
            l.loop = choose (0, 1) == 1;
            l.loopBeats = static_cast<float> (choose (2, 128));
            l.mutate = 1.0f;
            l.rate = choose (0, 4);
            l.euSteps = choose (1, 32);
            l.euPulses = choose (0, 33);
            l.euRot = choose (0, 31);
            l.arp = choose (0, 3);
            l.echoes = choose (0, 8);
            l.follow = choose (0, 2);
            l.voices = choose (1, 8);
        }
        size_t busiest = 0;
        for (int block = 0; block < 4000; ++block)
        {
            // Loops switched at odd moments must not fall behind.
            if (block % 700 == 350)
                rig.lane (block % 8).loop = ! rig.lane (block % 8).loop;
            rig.renderBlock();
            busiest = std::max (busiest, rig.out.size());
            ASSERT_LT (rig.engine.pending.size(), 2048u);
        }
        EXPECT_LT (busiest, 128u);
        for (const auto& e : rig.noteOns())
        {
            ASSERT_GE (e.lane, 0);
            EXPECT_EQ ((e.status & 0x0F) + 1, e.lane + 1);
            EXPECT_LE (e.data1, 127);
            EXPECT_GE (e.data2, 1);
            EXPECT_LE (e.data2, 127);
        }
    }
}
