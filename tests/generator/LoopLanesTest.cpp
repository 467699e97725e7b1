#include "LaneRig.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

namespace
{
constexpr int64_t samplesPerBeat = 48000;

using TimedNotes = std::vector<std::tuple<int64_t, int, int>>;

// Note-ons in [fromBeat, toBeat), moved back so that they start at 0.
TimedNotes window (const TimedNotes& notes, double fromBeat, double toBeat)
{
    const auto from = static_cast<int64_t> (fromBeat * samplesPerBeat);
    const auto to = static_cast<int64_t> (toBeat * samplesPerBeat);
    TimedNotes picked;
    for (const auto& [sample, note, velocity] : notes)
        if (sample >= from && sample < to)
            picked.emplace_back (sample - from, note, velocity);
    return picked;
}

void expectSameWithinASample (const TimedNotes& a, const TimedNotes& b)
{
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_LE (std::abs (std::get<0> (a[i]) - std::get<0> (b[i])), 1) << "note " << i;
        EXPECT_EQ (std::get<1> (a[i]), std::get<1> (b[i])) << "note " << i;
        EXPECT_EQ (std::get<2> (a[i]), std::get<2> (b[i])) << "note " << i;
    }
}

int maxNoteOnsInOneBlock (const LaneRig& rig)
{
    int most = 0;
    int64_t block = -1;
    int inBlock = 0;
    for (const auto& [sample, note, velocity] : rig.timedNoteOns())
    {
        const int64_t b = sample / LaneRig::blockSize;
        inBlock = b == block ? inBlock + 1 : 1;
        block = b;
        most = std::max (most, inBlock);
    }
    return most;
}
} // namespace

TEST (LoopLanes, UnmutatedPassesRepeatTheRecording)
{
    // A Pad changing chord every 2 beats records three notes a beat, each chord's notes
    // spread over up to 1.75 beats in voicing order, not in time order, so the replay only
    // keeps time when the buffer was sorted. Passes of 16 and 32 beats hold about 50 and
    // 100 notes. Following the scale keeps the pitches fixed while the chords move.
    for (const double loopBeats : {16.0, 32.0})
    {
        SCOPED_TRACE (loopBeats);
        LaneRig rig;
        rig.engine.settings.motion = 1.0f;
        rig.engine.settings.chordBeats = 4.0f; // 4 / 2 = 2 beats
        auto& l = rig.solo (1, padRole);
        l.loop = true;
        l.loopBeats = static_cast<float> (loopBeats);
        l.mutate = 0.0f;
        l.follow = 1;
        l.voices = 8;
        l.density = 1.0f;
        l.length = 0.7f;
        rig.playUntil (loopBeats + 0.5);
        const auto recorded = rig.engine.laneStates[1].loopNotes.size();
        EXPECT_GT (recorded, 32u);

        rig.playUntil (3.0 * loopBeats + 0.5);
        const auto ons = rig.timedNoteOns();
        const auto pass0 = window (ons, 0, loopBeats);
        expectSameWithinASample (window (ons, loopBeats, 2.0 * loopBeats), pass0);
        expectSameWithinASample (window (ons, 2.0 * loopBeats, 3.0 * loopBeats), pass0);

        // The scheduled notes themselves: same notes, one pass later, same lengths.
        auto byTime = [] (std::vector<CaptureNote> notes)
        {
            std::stable_sort (notes.begin(), notes.end(),
                              [] (const auto& a, const auto& b)
                              { return a.beat < b.beat || (a.beat == b.beat && a.note < b.note); });
            return notes;
        };
        const auto all = rig.captured();
        ASSERT_GE (all.size(), 2 * recorded);
        const auto n = static_cast<std::ptrdiff_t> (recorded);
        const auto first = byTime ({all.begin(), all.begin() + n});
        const auto second = byTime ({all.begin() + n, all.begin() + 2 * n});
        for (size_t i = 0; i < first.size(); ++i)
        {
            EXPECT_EQ (second[i].beat, first[i].beat + loopBeats);
            EXPECT_EQ (second[i].note, first[i].note);
            EXPECT_EQ (second[i].durationBeats, first[i].durationBeats);
        }
    }
}

TEST (LoopLanes, MutationDriftsWithinHarmonyAndRange)
{
    LaneRig rig;
    rig.engine.settings.motion = 1.0f; // chance = 1 x 2 x 0.5: every replayed note mutates
    auto& l = rig.solo (3, arpRole);
    l.loop = true;
    l.loopBeats = 8.0f;
    l.mutate = 1.0f;
    l.euPulses = 8;
    rig.playUntil (120.0,
                   [&] (int32_t from)
                   {
                       const auto& e = rig.engine;
                       const auto pitchSet = e.lanePitchSet (l);
                       for (const auto& n : rig.captured (from))
                       {
                           EXPECT_GE (n.note, e.laneLowNote (l));
                           EXPECT_LE (n.note, e.laneHighNote (l));
                           EXPECT_TRUE (hasPitchClass (pitchSet, n.note)) << int (n.note) << " at beat " << n.beat;
                           EXPECT_GE (n.velocity, 1);
                       }
                   });

    const auto& loop = rig.engine.laneStates[3].loopNotes;
    ASSERT_FALSE (loop.empty());
    for (const auto& n : loop)
    {
        EXPECT_GE (n.offsetBeats, 0.0);
        EXPECT_LE (n.offsetBeats, 8.0 - 0.01);
        EXPECT_GE (n.velocity, 1);
    }

    const auto ons = rig.timedNoteOns();
    EXPECT_NE (window (ons, 8, 16), window (ons, 104, 112));
}

TEST (LoopLanes, AnEmptyPassRecordsAgainFromTheNextPassStart)
{
    LaneRig rig;
    auto& l = rig.solo (4, cloudRole);
    l.loop = true;
    l.loopBeats = 4.0f;
    l.prob = 0.0f;
    rig.playUntil (21.0);
    const auto& state = rig.engine.laneStates[4];
    EXPECT_TRUE (state.recordingLoop);
    EXPECT_EQ (state.loopStartBeat, 20.0);
    EXPECT_EQ (rig.engine.captureWriteCount, 0);

    l.prob = 1.0f;
    l.density = 1.0f;
    rig.playUntil (60.0);
    EXPECT_GT (rig.engine.captureWriteCount, 0);
    EXPECT_FALSE (state.loopNotes.empty());
}

TEST (LoopLanes, LoopsShorterThanTwoBeatsLastTwo)
{
    LaneRig rig;
    auto& l = rig.solo (3, arpRole);
    l.loop = true;
    l.loopBeats = 1.0f;
    l.mutate = 0.0f;
    l.arp = 0;
    l.range = 8;
    l.euPulses = 8;
    rig.playUntil (5.9);
    std::vector<double> beats;
    std::vector<int> notes;
    for (const auto& n : rig.captured())
    {
        beats.push_back (n.beat);
        notes.push_back (n.note);
    }
    EXPECT_EQ (beats, (std::vector<double>{0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5}));
    EXPECT_EQ (notes, (std::vector<int>{69, 72, 74, 69, 69, 72, 74, 69, 69, 72, 74, 69}));
}

TEST (LoopLanes, ReplayScalesTheRecordedVelocityByTheFade)
{
    // By hand, fade-in 40 s at one beat per second: the Bass D records at beat 0 with
    // velocity lround(0.35 x 0.6 x 127) = 27; each 4-beat pass replays it at
    // lround((fade x 0.65 + 0.35) x 27): fade 0.1 -> 11, 0.2 -> 13, 0.3 -> 15.
    LaneRig rig;
    rig.engine.settings.fadeIn = 40.0f;
    auto& l = rig.solo (5, bassRole);
    l.loop = true;
    l.loopBeats = 4.0f;
    l.mutate = 0.0f;
    l.velRand = 0.0f;
    rig.playUntil (13.0);
    const auto notes = rig.captured();
    ASSERT_EQ (notes.size(), 4u);
    const int velocities[] = {27, 11, 13, 15};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (notes[i].beat, 4.0 * static_cast<double> (i));
        EXPECT_EQ (notes[i].note, 38);
        EXPECT_EQ (notes[i].velocity, velocities[i]);
        EXPECT_EQ (notes[i].durationBeats, 12.0f);
    }
}

TEST (LoopLanes, ReplayDrawsItsMutationTestEvenAtMutateZero)
{
    for (const float humanize : {0.0f, 10.0f})
    {
        StepRig rig;
        rig.engine.settings.humanize = humanize;
        auto& l = rig.lane (5);
        l.role = bassRole;
        l.loop = true;
        l.loopBeats = 4.0f;
        l.mutate = 0.0f;
        rig.start();
        auto& state = rig.state (5);
        state.recordingLoop = true; // as switching the lane on with its loop on leaves it

        rig.engine.laneStep (5, 0.0); // records the chord's root
        ASSERT_EQ (state.nextEventBeat, 4.0);
        uint32_t before = state.rngA;
        rig.engine.laneStep (5, 4.0); // the pass ends: no draws
        EXPECT_EQ (state.rngA, before);
        EXPECT_FALSE (state.recordingLoop);
        ASSERT_EQ (state.nextEventBeat, 4.0);

        before = state.rngA;
        rig.engine.laneStep (5, 4.0); // replays it: mutation test, probability, humanize
        EXPECT_EQ (state.rngA, advanced (before, humanize > 0.0f ? 4 : 2));
        EXPECT_EQ (state.nextEventBeat, 8.0);
        EXPECT_EQ (rig.engine.captureWriteCount, 2);
    }
}

TEST (LoopLanes, LoopSwitchedOnMidPlayRecordsFromThatStep)
{
    LaneRig rig;
    auto& l = rig.solo (3, arpRole);
    l.rate = 4; // eighth-beat steps: a stale loop anchor would mean hundreds of catch-up notes
    l.euPulses = 8;
    l.follow = 1; // keeps replayed pitches fixed across chord changes
    l.loopBeats = 16.0f;
    l.mutate = 0.0f;
    rig.playUntil (40.2);

    // The next step is at 40.25.
    l.loop = true;
    const size_t onsBefore = rig.timedNoteOns().size();
    rig.playUntil (40.3);
    EXPECT_LE (rig.timedNoteOns().size() - onsBefore, 2u);
    EXPECT_LT (rig.engine.pending.size(), 16u);
    const auto& state = rig.engine.laneStates[3];
    EXPECT_TRUE (state.recordingLoop);
    EXPECT_EQ (state.loopStartBeat, 40.25);

    // From there it records one pass and replays it unchanged.
    rig.playUntil (40.25 + 48.0);
    const auto ons = rig.timedNoteOns();
    const auto recordedPass = window (ons, 40.25, 56.25);
    EXPECT_EQ (recordedPass.size(), 128u);
    expectSameWithinASample (window (ons, 56.25, 72.25), recordedPass);
    EXPECT_LE (maxNoteOnsInOneBlock (rig), 2);

    // Off and on again: a fresh recording from the first step that sees it on.
    l.loop = false;
    rig.playUntil (100.0);
    l.loop = true;
    rig.playUntil (100.1);
    EXPECT_TRUE (state.recordingLoop);
    EXPECT_EQ (state.loopStartBeat, 100.0);
    EXPECT_LE (maxNoteOnsInOneBlock (rig), 2);
}

TEST (LoopLanes, AnEntryMovedBeforeItsPredecessorSoundsAtTheLatestStepOfItsPass)
{
    // A buffer as timing mutations leave it: the entries at 0.5 and 0.75 were moved before
    // the one replayed ahead of them. Their steps come due behind the step at 1.0 and run at
    // once; their notes sound there, not back at their own beats. The next pass starts
    // afresh at its first entry.
    StepRig rig;
    auto& l = rig.lane (3);
    l.role = arpRole;
    l.loop = true;
    l.loopBeats = 4.0f;
    l.mutate = 0.0f;
    rig.start();
    rig.engine.laneStep (3, -4.0); // the lane's first step with its loop on: it records
    auto& state = rig.state (3);
    state.recordingLoop = false;
    state.loopNotes = {{1.0, 60, 90, 0.25}, {0.5, 62, 90, 0.25}, {0.75, 64, 90, 0.25}, {1.5, 65, 90, 0.25}};
    state.loopStartBeat = -4.0;
    state.loopPlayIndex = 4;

    const int32_t recorded = rig.engine.captureWriteCount;
    std::vector<double> stepBeats;
    rig.engine.laneStep (3, 0.0); // ends the pass before
    for (int step = 0; step < 9; ++step)
    {
        const uint32_t before = state.rngA;
        stepBeats.push_back (state.nextEventBeat);
        rig.engine.laneStep (3, state.nextEventBeat);
        // Mutation test and probability; the step that ends the pass draws nothing.
        EXPECT_EQ (state.rngA, advanced (before, step == 4 ? 0 : 2)) << "step " << step;
    }
    EXPECT_EQ (stepBeats, (std::vector<double>{1.0, 0.5, 0.75, 1.5, 4.0, 5.0, 4.5, 4.75, 5.5}));

    std::vector<double> noteBeats;
    for (int32_t i = recorded; i < rig.engine.captureWriteCount; ++i)
        noteBeats.push_back (rig.engine.captureRing[static_cast<size_t> (i)].beat);
    EXPECT_EQ (noteBeats, (std::vector<double>{1.0, 1.0, 1.0, 1.5, 5.0, 5.0, 5.0, 5.5}));
}

TEST (LoopLanes, MutatingLoopsPlayTheSameNotesAtEveryBlockSize)
{
    // Four Arp lanes replaying eighth-beat steps, every replayed note mutating, at 120 BPM
    // with humanize: within seconds the buffers hold entries moved before their predecessors.
    // A note the engine placed behind the block that runs it would come out at that block's
    // start and so move with the host's block size.
    using Notes = std::vector<std::pair<int64_t, EngineEvent>>;
    const auto play = [] (int32_t blockSize, bool& reordered)
    {
        auto engine = std::make_unique<GeneratorEngine>();
        engine->events.reserve (4096);
        engine->pending.reserve (2048);
        auto& s = engine->settings;
        s.run = true;
        s.clockHost = false;
        s.tempo = 120.0f;
        s.motion = 1.0f;
        for (size_t i = 0; i < 4; ++i)
        {
            auto& l = s.lanes[i];
            l.on = true;
            l.role = arpRole;
            l.channel = static_cast<int32_t> (i) + 1;
            l.rate = 4;
            l.loop = true;
            l.mutate = 1.0f;
        }

        Notes ons;
        std::vector<EngineEvent> out;
        const int64_t total = 48000 * 120;
        for (int64_t at = 0; at < total; at += blockSize)
        {
            engine->renderBlock (static_cast<int32_t> (std::min<int64_t> (blockSize, total - at)), false, 0.0, 120.0,
                                 out);
            for (const auto& e : out)
                if ((e.status & 0xF0) == 0x90)
                    ons.emplace_back (at + e.sampleOffset, e);
        }
        // Lane by lane, each in time order: notes of two lanes a sample apart may swap places.
        std::stable_sort (ons.begin(), ons.end(),
                          [] (const auto& a, const auto& b) { return a.second.lane < b.second.lane; });

        reordered = false;
        for (int lane = 0; lane < 4; ++lane)
        {
            const auto& loop = engine->laneStates[lane].loopNotes;
            reordered = reordered ||
                        ! std::is_sorted (loop.begin(), loop.end(),
                                          [] (const auto& a, const auto& b) { return a.offsetBeats < b.offsetBeats; });
        }
        return ons;
    };

    bool reordered = false;
    const auto reference = play (512, reordered);
    EXPECT_TRUE (reordered);
    EXPECT_GT (reference.size(), 4000u);
    for (const int32_t blockSize : {64, 4096, 997})
    {
        SCOPED_TRACE (blockSize);
        const auto ons = play (blockSize, reordered);
        ASSERT_EQ (ons.size(), reference.size());
        int differing = 0;
        for (size_t i = 0; i < ons.size(); ++i)
        {
            const auto& [sample, e] = ons[i];
            const auto& [referenceSample, r] = reference[i];
            const bool same = e.status == r.status && e.data1 == r.data1 && e.data2 == r.data2 && e.lane == r.lane;
            differing += ! same || std::llabs (sample - referenceSample) > 1 ? 1 : 0;
        }
        EXPECT_EQ (differing, 0) << "of " << ons.size() << " note-ons";
    }
}
