/*
 * Tests the engine's clock and record-keeping. It covers what a fresh engine holds, the fixed
 * variation seeds, and what a start resets and keeps. It checks how Run, the host transport, host
 * jumps, tempo and sample-rate changes move the beat clock. It also covers the session end and
 * restart, switching a lane off, the display snapshot, the breath and fade curves, the stable
 * event sort and the per-block step limit. Most tests build an engine with makeQuietEngine (48
 * kHz, 60 BPM), plant notes with scheduleInNextBlock, play blocks through render and read the
 * engine's public fields.
 */
#include "DetMath.h"
#include "EngineInternals.h"
#include "EngineTestSupport.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

using namespace tq::halvane;

using namespace enginetest;

TEST (EngineRecords, FreshEngineIsStoppedWithEmptyRing)
{
    auto engine = std::make_unique<GeneratorEngine>();
    EXPECT_FALSE (engine->display.running);
    EXPECT_EQ (engine->display.chordName[0], '\0');
    EXPECT_EQ (engine->currentTempo, 60.0);
    EXPECT_EQ (engine->leadState.chordLengthBeats, 16.0);
    EXPECT_EQ (engine->currentChordLengthBeats, 16.0);
    // The capture ring has its 8192 entries from construction, all zeroed, and nothing has been
    // written into it yet.
    ASSERT_EQ (engine->captureRing.size(), 8192u);
    EXPECT_TRUE (std::all_of (engine->captureRing.begin(), engine->captureRing.end(),
                              [] (const CaptureNote& c) { return c.beat == 0.0 && c.note == 0 && c.channel == 0; }));
    EXPECT_EQ (engine->captureWriteCount, 0);
    // Serials start at 1, leaving 0 in noteOnSerial to mean that nothing is sounding on that
    // channel and note, as the tests below read it.
    EXPECT_EQ (engine->nextSerial, 1);
    EXPECT_STREQ (roleName (8), "Pad");
    EXPECT_STREQ (roleName (6), "Pulse");
}

TEST (EngineSeeds, VariationSeedsAreFixed)
{
    // Pinned values: any change to how a variation and a lane are mixed into a seed fails here.
    EXPECT_EQ (chordRngSeed (1), 321736356u);
    EXPECT_EQ (laneRngASeed (1, 0), 1503977014u);
    EXPECT_EQ (laneRngBSeed (1, 0), 1478171992u);
    EXPECT_EQ (laneRngASeed (1, 1), 526807900u);
    EXPECT_EQ (laneRngBSeed (1, 1), 2482341876u);

    // This variation mixes to 0, the xorshift fixed point; it must start from 1 instead.
    uint32_t fromOne = 1;
    for (int i = 0; i < 4; ++i)
        xorshift32 (fromOne);
    // The expected seed is 1 advanced four times, not 1 itself.
    EXPECT_EQ (chordRngSeed (-606900613), fromOne);
}

TEST (EngineClock, StartPlaybackSeedsAndResetsEveryLane)
{
    auto engine = makeQuietEngine();
    engine->settings.seed = 1;
    engine->settings.tension = 0.9f;
    engine->settings.gentle = true;
    // Every lane is dirtied first, so that the start has something to reset.
    for (auto& state : engine->laneStates)
    {
        state.lastNote = 70;
        state.soundingCount = 3;
        state.loopNotes.assign (10, LoopNote{});
        state.lastBendValue = 9000;
    }
    // Leftovers a start must clear (a sounding-note serial and a queued edge), and counters it
    // must keep (the session samples and the next serial).
    engine->noteOnSerial[3][60] = 17;
    engine->pending.push_back ({});
    engine->totalSamples = 12345;
    engine->nextSerial = 40;

    // Starting at beat 3 shows that the chord clock follows the given beat rather than 0.
    engine->startPlayback (3.0);

    for (int lane = 0; lane < 8; ++lane)
    {
        const LaneState& state = engine->laneStates[lane];
        EXPECT_EQ (state.rngA, laneRngASeed (1, lane));
        EXPECT_EQ (state.rngB, laneRngBSeed (1, lane));
        EXPECT_EQ (state.lastNote, -1);
        EXPECT_EQ (state.soundingCount, 0);
        EXPECT_EQ (state.lastBendValue, -1);
        // Emptied, but the storage stays for the next recording: a start runs on the audio thread.
        EXPECT_TRUE (state.loopNotes.empty());
        EXPECT_GE (state.loopNotes.capacity(), maxLoopNotes);
    }
    EXPECT_EQ (engine->noteOnSerial[3][60], 0);
    EXPECT_TRUE (engine->pending.empty());
    EXPECT_TRUE (engine->playing);
    EXPECT_EQ (engine->chordStartBeat, 3.0);
    EXPECT_EQ (engine->nextChordBeat, 3.0 + engine->currentChordLengthBeats);
    EXPECT_EQ (engine->chordSerial, 1);
    // The session clock and the serials carry on across a new start.
    EXPECT_EQ (engine->totalSamples, 12345);
    EXPECT_EQ (engine->nextSerial, 40);

    // The first chord is built from the freshly seeded chord source, with gentle tension.
    uint32_t rng = chordRngSeed (1);
    const Chord expected =
        buildChord (engine->currentScale(), engine->settings.key, 0, engine->settings.color, 0.3f, rng);
    EXPECT_EQ (engine->chord.root, expected.root);
    EXPECT_EQ (engine->chord.pitchClasses, expected.pitchClasses);
    EXPECT_EQ (engine->chord.name, expected.name);
    // The engine's chord source must end where the reference's did, so both consumed exactly the
    // same draws.
    EXPECT_EQ (engine->chordRng, rng);
}

TEST (EngineClock, RunOffRendersNothingAndHoldsSessionTime)
{
    auto engine = makeQuietEngine();
    engine->settings.run = false;
    for (int i = 0; i < 3; ++i)
    {
        // With Run off no block starts playback, and the session clock stays at zero across
        // blocks.
        EXPECT_TRUE (render (*engine, 512).empty());
        EXPECT_FALSE (engine->display.running);
        EXPECT_FALSE (engine->playing);
    }
    EXPECT_EQ (engine->totalSamples, 0);
    EXPECT_EQ (engine->elapsedSeconds, 0.0);
}

TEST (EngineClock, RunOffEndsEverySoundingNoteAtOffsetZero)
{
    auto engine = makeQuietEngine();
    // Lane 7 moves to channel 5, counted as 4 (zero-based) below, while lane 6 keeps its channel,
    // counted as 0.
    engine->settings.lanes[7].channel = 5;
    // One block first, so the engine has a block end after which notes can be scheduled.
    render (*engine, 480);
    scheduleInNextBlock (*engine, 6, 0.0, 40, 8.0);
    scheduleInNextBlock (*engine, 7, 0.001, 50, 8.0);
    const auto started = render (*engine, 480);
    ASSERT_EQ (countNoteEvents (started, true, 0, 40), 1);
    ASSERT_EQ (countNoteEvents (started, true, 4, 50), 1);

    engine->settings.run = false;
    const auto stopped = render (*engine, 480);
    // Exactly two note-offs, both at offset 0 and ordered by lane; the next block is silent
    // because the queue was emptied.
    ASSERT_EQ (stopped.size(), 2u);
    for (const auto& e : stopped)
    {
        EXPECT_TRUE (isNoteOff (e));
        EXPECT_EQ (e.sampleOffset, 0);
    }
    EXPECT_EQ (countNoteEvents (stopped, false, 0, 40), 1);
    EXPECT_EQ (countNoteEvents (stopped, false, 4, 50), 1);
    EXPECT_EQ (stopped[0].lane, 6);
    EXPECT_EQ (stopped[1].lane, 7);
    EXPECT_FALSE (engine->playing);
    EXPECT_TRUE (engine->pending.empty());
    EXPECT_TRUE (render (*engine, 480).empty());
}

TEST (EngineClock, ZeroSampleBlockEmitsAndAdvancesNothing)
{
    auto engine = makeQuietEngine();
    // The output starts with one event in it, to show that renderBlock clears it even when it
    // renders nothing.
    std::vector<EngineEvent> out{EngineEvent{}};
    engine->renderBlock (0, false, 0.0, 120.0, out);
    EXPECT_TRUE (out.empty());
    EXPECT_FALSE (engine->playing);

    render (*engine, 256);
    scheduleInNextBlock (*engine, 0, 0.0, 60, 4.0);
    render (*engine, 256);
    engine->settings.run = false;
    const int64_t samples = engine->totalSamples;
    // With Run switched off, a zero-sample block still leaves the engine playing and its sample
    // count unchanged.
    EXPECT_TRUE (render (*engine, 0).empty());
    EXPECT_EQ (engine->totalSamples, samples);
    EXPECT_TRUE (engine->playing);

    // The stop waits for a block that has a sample to put it on.
    const auto next = render (*engine, 256);
    ASSERT_EQ (next.size(), 1u);
    EXPECT_TRUE (isNoteOff (next[0]));
    EXPECT_EQ (next[0].sampleOffset, 0);
}

TEST (EngineClock, HostStoppedPlaysOnOwnClockOnlyWithRunStopped)
{
    auto engine = makeQuietEngine();
    engine->settings.clockHost = true;
    engine->settings.runWhenHostStopped = true;
    engine->settings.tempo = 90.0f;
    // The host is stopped at beat 7 and 140 BPM. With runWhenHostStopped the engine ignores both
    // and runs its own clock from beat 0 at 90 BPM, so 48000 samples (one second) span 1.5 beats.
    render (*engine, 48000, false, 7.0, 140.0);
    EXPECT_TRUE (engine->playing);
    EXPECT_EQ (engine->blockTempo, 90.0);
    EXPECT_EQ (engine->blockStartBeat, 0.0);
    EXPECT_DOUBLE_EQ (engine->blockLengthBeats, 1.5);

    auto synced = makeQuietEngine();
    synced->settings.clockHost = true;
    synced->settings.runWhenHostStopped = false;
    // Without that option, a playing host sets both the block's start beat and its tempo.
    render (*synced, 512, true, 4.0, 120.0);
    EXPECT_EQ (synced->blockStartBeat, 4.0);
    EXPECT_EQ (synced->blockTempo, 120.0);
    scheduleInNextBlock (*synced, 2, 0.0, 64, 4.0);
    render (*synced, 512, true, synced->lastBlockEndBeat, 120.0);
    ASSERT_EQ (synced->laneStates[2].soundingCount, 1);

    // When the host stops, the sounding note ends at offset 0 and playback stops; the next stopped
    // block is silent.
    const auto stopped = render (*synced, 512, false, 0.0, 120.0);
    ASSERT_EQ (notesOnly (stopped).size(), 1u);
    EXPECT_EQ (countNoteEvents (stopped, false, 0, 64), 1);
    EXPECT_EQ (stopped[0].sampleOffset, 0);
    EXPECT_FALSE (synced->playing);
    EXPECT_FALSE (synced->display.running);
    EXPECT_TRUE (render (*synced, 512, false, 0.0, 120.0).empty());
}

TEST (EngineClock, HostJumpOverAQuarterBeatRestartsLanes)
{
    struct Case
    {
        double jump;
        bool relocates;
    };
    // 32768 Hz at 120 BPM makes a 4096-sample block exactly a quarter beat, so the
    // boundary case is exact.
    for (const Case c : {Case{0.25, false}, Case{0.25 + 1e-9, true}, Case{-0.3, true}, Case{3.0, true}})
    {
        SCOPED_TRACE (c.jump);
        auto engine = makeQuietEngine (32768.0);
        engine->settings.clockHost = true;
        engine->settings.lanes[0].on = true;
        // Lane 0 is on but never plays, so it has an orbit origin that a relocation would reset.
        engine->settings.lanes[0].prob = 0.0f;
        engine->settings.lanes[7].channel = 16;

        // The host plays from beat 8, so the second block ends at 8.5 and the third would start
        // there if nothing jumped.
        render (*engine, 4096, true, 8.0, 120.0);
        ASSERT_EQ (engine->lastBlockEndBeat, 8.25);
        // Lane 7's long note on channel 16 (index 15) is sounding when the jump comes.
        scheduleInNextBlock (*engine, 7, 0.0, 5, 4.0);
        render (*engine, 4096, true, 8.25, 120.0);
        ASSERT_NE (engine->noteOnSerial[15][5], 0);

        // The jump is measured from 8.5. Exactly 0.25 is not over a quarter beat, while 0.25 +
        // 1e-9 is, and a step back of 0.3 also counts.
        const double target = 8.5 + c.jump;
        const auto out = render (*engine, 4096, true, target, 120.0);
        const int offs = countNoteEvents (out, false, 15, 5);
        if (c.relocates)
        {
            // On a relocation the held note ends, lane and chord clocks restart at the new beat,
            // and lane 7's queued edges are dropped.
            EXPECT_EQ (offs, 1);
            EXPECT_EQ (engine->laneStates[0].orbitOriginBeat, target);
            EXPECT_EQ (engine->chordStartBeat, target);
            EXPECT_TRUE (std::none_of (engine->pending.begin(), engine->pending.end(),
                                       [] (const PendingNote& p) { return p.lane == 7; }));
        }
        else
        {
            // Without one, nothing ends and lane 0 keeps its origin at beat 8, the first host
            // beat.
            EXPECT_EQ (offs, 0);
            EXPECT_EQ (engine->laneStates[0].orbitOriginBeat, 8.0);
            EXPECT_NE (engine->noteOnSerial[15][5], 0);
        }
        EXPECT_EQ (engine->blockStartBeat, target);
    }
}

TEST (EngineClock, FreeClockTempoChangeContinuesFromLastBlock)
{
    struct Step
    {
        float tempo;
        double runsAt;
    };
    auto engine = makeQuietEngine();
    double expectedStart = 0.0;
    // Each one-second block lasts tempo/60 beats and starts where the last one ended; tempos of 10
    // and 0 both run at 20 BPM.
    for (const Step s :
         {Step{60.0f, 60.0}, Step{120.0f, 120.0}, Step{10.0f, 20.0}, Step{0.0f, 20.0}, Step{75.5f, 75.5}})
    {
        SCOPED_TRACE (s.tempo);
        engine->settings.tempo = s.tempo;
        render (*engine, 48000);
        EXPECT_EQ (engine->blockStartBeat, expectedStart);
        EXPECT_EQ (engine->blockTempo, s.runsAt);
        EXPECT_EQ (engine->currentTempo, s.runsAt);
        EXPECT_NEAR (engine->blockLengthBeats, s.runsAt / 60.0, 1e-12);
        expectedStart = engine->lastBlockEndBeat;
    }
}

// A device that changes rate mid-piece: the next block starts at the beat and session time
// reached, with the sample counts restated in the new rate's samples. The same rate again
// changes nothing.
TEST (EngineClock, NewSampleRateCarriesOnFromTheSameBeatAndTime)
{
    const std::pair<double, double> rates[] = {{48000.0, 96000.0}, {96000.0, 44100.0}, {44100.0, 44100.0}};
    for (const auto& [from, to] : rates)
    {
        SCOPED_TRACE (testing::Message() << from << " to " << to);
        auto engine = makeQuietEngine (from);
        engine->settings.tempo = 90.0f;
        for (int block = 0; block < 10; ++block)
            render (*engine, static_cast<int32_t> (from));
        const auto beat = engine->lastBlockEndBeat;
        const auto samples = engine->totalSamples;

        engine->setSampleRate (to);
        EXPECT_EQ (engine->sampleRate, to);
        // The sample count is restated in the new rate, for example 480000 at 48 kHz becomes
        // 960000 at 96 kHz, so the elapsed time stays at 10 s.
        EXPECT_EQ (engine->totalSamples, std::llround (static_cast<double> (samples) * to / from));
        EXPECT_NEAR (engine->elapsedSeconds, 10.0, 1e-9);

        render (*engine, 512);
        EXPECT_NEAR (engine->blockStartBeat, beat, 1e-9);
        // A 512-sample block at the new rate lasts 512/to seconds at 1.5 beats a second.
        EXPECT_NEAR (engine->blockLengthBeats, 512.0 / to * 1.5, 1e-12);
        EXPECT_NEAR (engine->elapsedSeconds, 10.0 + 512.0 / to, 1e-9);
    }
}

TEST (EngineClock, SessionEndsInItsBlockAndRestartsOnRequest)
{
    // At 1000 Hz each 1000-sample block is one second.
    auto engine = makeQuietEngine (1000.0);
    engine->settings.session = 0.25f; // 15 seconds
    engine->settings.lanes[0].on = true;
    engine->settings.lanes[0].prob = 0.0f;
    engine->settings.lanes[7].channel = 9;

    render (*engine, 1000);
    // A 100-beat note on lane 7, channel 9 (index 8), that is still sounding when the session
    // ends.
    scheduleInNextBlock (*engine, 7, 0.0, 30, 100.0);
    // Blocks 2 to 14 cover seconds 1 to 14, so the 15 s end falls in block 15.
    for (int block = 2; block <= 14; ++block)
    {
        render (*engine, 1000);
        ASSERT_TRUE (engine->playing);
    }
    ASSERT_EQ (engine->laneStates[7].soundingCount, 1);
    // Kept to show that the end freezes lane scheduling where it was.
    const double laneNext = engine->laneStates[0].nextEventBeat;

    // Only note-offs, all on the block's last sample.
    const auto last = render (*engine, 1000);
    EXPECT_EQ (countNoteEvents (last, false, 8, 30), 1);
    for (const auto& e : last)
    {
        EXPECT_TRUE (isNoteOff (e));
        EXPECT_EQ (e.sampleOffset, 999);
    }
    EXPECT_TRUE (engine->sessionFinished);
    EXPECT_FALSE (engine->playing);
    EXPECT_FALSE (engine->display.running);
    EXPECT_TRUE (engine->display.sessionFinished);
    EXPECT_EQ (engine->laneStates[0].nextEventBeat, laneNext);

    // After the end, blocks are silent and the elapsed time stays at 15 s.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE (render (*engine, 1000).empty());
        EXPECT_TRUE (engine->display.sessionFinished);
        EXPECT_EQ (engine->elapsedSeconds, 15.0);
    }

    // The session had ended and playback had stopped, so the restart plays again from beat 0. A
    // restart of a running session, tested below, keeps the beat instead.
    engine->restartSession();
    render (*engine, 1000);
    EXPECT_TRUE (engine->playing);
    EXPECT_TRUE (engine->display.running);
    EXPECT_FALSE (engine->display.sessionFinished);
    EXPECT_EQ (engine->elapsedSeconds, 1.0);
    EXPECT_EQ (engine->blockStartBeat, 0.0);
}

TEST (EngineClock, SwitchingALaneOffSilencesOnlyItsOwnNotes)
{
    auto engine = makeQuietEngine();
    for (int lane : {0, 1})
    {
        engine->settings.lanes[static_cast<size_t> (lane)].on = true;
        engine->settings.lanes[static_cast<size_t> (lane)].prob = 0.0f;
        // Both lanes share channel 3 (index 2), so lane 1's note must survive lane 0's switch-off
        // on the same channel.
        engine->settings.lanes[static_cast<size_t> (lane)].channel = 3;
    }
    render (*engine, 480);
    scheduleInNextBlock (*engine, 0, 0.0, 5, 10.0);
    scheduleInNextBlock (*engine, 1, 0.0, 6, 10.0);
    // Lane 0's third note is placed later, so it is still queued when the lane goes off.
    scheduleInNextBlock (*engine, 0, 0.5, 7, 1.0);
    render (*engine, 480);
    ASSERT_EQ (engine->laneStates[0].soundingCount, 1);
    ASSERT_EQ (engine->laneStates[1].soundingCount, 1);

    engine->settings.lanes[0].on = false;
    const auto out = render (*engine, 480);
    EXPECT_EQ (countNoteEvents (out, false, 2, 5), 1);
    EXPECT_EQ (countNoteEvents (out, false, 2, 6), 0);
    // The note-off comes first, at offset 0, tagged with lane 0.
    EXPECT_EQ (out[0].sampleOffset, 0);
    EXPECT_EQ (out[0].lane, 0);
    EXPECT_FALSE (engine->laneStates[0].active);
    EXPECT_EQ (engine->laneStates[0].soundingCount, 0);
    EXPECT_EQ (engine->laneStates[1].soundingCount, 1);
    EXPECT_NE (engine->noteOnSerial[2][6], 0);
    EXPECT_TRUE (std::none_of (engine->pending.begin(), engine->pending.end(),
                               [] (const PendingNote& p) { return p.lane == 0; }));

    // The switched-off lane's queued note never sounds; the other lane's note ends on time.
    std::vector<EngineEvent> later;
    // 1200 blocks of 480 samples make 12 s, or 12 beats at 60 BPM: past the end of lane 1's
    // 10-beat note.
    for (int i = 0; i < 1200; ++i)
        for (const auto& e : render (*engine, 480))
            later.push_back (e);
    EXPECT_EQ (countNoteEvents (later, true, 2, 7), 0);
    EXPECT_EQ (countNoteEvents (later, false, 2, 6), 1);
}

TEST (EngineClock, DisplayShowsPhaseProgressActivityAndName)
{
    auto engine = makeQuietEngine();
    // Lane 3's phase runs over its 4-beat loop and lane 0's over 16 beats, as the expectations
    // below show.
    engine->settings.lanes[3].loopBeats = 4.0f;
    render (*engine, 480);
    // A 17-character name, which the display cuts to 15.
    engine->chord.name = "Abmaj7#11add9sus4";
    // A 480-sample block is 0.01 beats here, so these three 0.015-beat notes on lane 6 sound
    // through the next block and end in the one after.
    scheduleInNextBlock (*engine, 6, 0.0, 40, 0.015);
    scheduleInNextBlock (*engine, 6, 0.0, 41, 0.015);
    scheduleInNextBlock (*engine, 6, 0.0, 42, 0.015);
    render (*engine, 480);

    const double end = engine->lastBlockEndBeat;
    // Phase is the fraction of the loop reached at the block end; adding 10 keeps fmod's argument
    // positive.
    EXPECT_EQ (engine->display.lanePhase[0], static_cast<float> (std::fmod (end / 16.0 + 10.0, 1.0)));
    EXPECT_EQ (engine->display.lanePhase[3], static_cast<float> (std::fmod (end / 4.0 + 10.0, 1.0)));
    EXPECT_EQ (engine->display.chordProgress,
               static_cast<float> ((end - engine->chordStartBeat) / engine->currentChordLengthBeats));
    // Activity is 1 while notes sound and drops to 0.92 in the first block after they stop.
    EXPECT_EQ (engine->display.laneActivity[6], 1.0f);
    EXPECT_EQ (std::string (engine->display.chordName), "Abmaj7#11add9su");
    EXPECT_EQ (engine->display.chordName[15], '\0');
    EXPECT_TRUE (engine->display.running);
    // Two blocks of 480 samples: 960/48000 = 0.02 s.
    EXPECT_EQ (engine->display.elapsedSeconds, static_cast<float> (960.0 / 48000.0));

    render (*engine, 480);
    EXPECT_EQ (engine->laneStates[6].soundingCount, 0);
    EXPECT_EQ (engine->display.laneActivity[6], 0.92f);
}

TEST (EngineClock, BreathEnvelopeValues)
{
    struct Case
    {
        float breath;
        double seconds;
        float expected;
    };
    auto engine = std::make_unique<GeneratorEngine>();
    // Breath 0 gives a steady 0.5. With breath 6 the value is 0.5 at 2 and 7 s, 1 at 4 s, and
    // about -1.1e-16 at 0, 10 and -5 s.
    for (const Case c :
         {Case{0.0f, 3.0, 0.5f}, Case{6.0f, 2.0, 0.5f}, Case{6.0f, 4.0, 1.0f}, Case{6.0f, 7.0, 0.5f},
          Case{6.0f, 0.0, -1.1102230e-16f}, Case{6.0f, 10.0, -1.1102230e-16f}, Case{6.0f, -5.0, -1.1102230e-16f}})
    {
        SCOPED_TRACE (testing::Message() << c.breath << " at " << c.seconds);
        engine->settings.breath = c.breath;
        const float value = engine->breathEnvelope (c.seconds);
        // The 0.5 and 1 cases allow 1e-6, while the tiny negative value is compared exactly.
        if (c.expected == 0.5f || c.expected == 1.0f)
            EXPECT_NEAR (value, c.expected, 1e-6f);
        else
            EXPECT_EQ (value, c.expected);
    }
}

TEST (EngineClock, FadeGainValues)
{
    struct Case
    {
        float fadeIn;
        float session;
        float fadeOut;
        double seconds;
        float expected;
    };
    auto engine = std::make_unique<GeneratorEngine>();
    // fadeIn 20 gives 0.5 at 10 s, and 0 before the start. Session 0 has no end, so 3600 s is at
    // full gain. Session 1 (60 s, as 0.25 is 15 s) with fadeOut 40 gives 0.5 at 40 s and 0 from 60
    // s. fadeOut 0 leaves full gain at 59 s.
    for (const Case c : {Case{20.0f, 0.0f, 40.0f, 10.0, 0.5f}, Case{20.0f, 0.0f, 40.0f, 3600.0, 1.0f},
                         Case{20.0f, 0.0f, 40.0f, -1.0, 0.0f}, Case{0.0f, 1.0f, 40.0f, 40.0, 0.5f},
                         Case{0.0f, 1.0f, 40.0f, 60.0, 0.0f}, Case{0.0f, 1.0f, 40.0f, 90.0, 0.0f},
                         Case{20.0f, 1.0f, 40.0f, 10.0, 0.5f}, Case{20.0f, 1.0f, 0.0f, 59.0, 1.0f}})
    {
        SCOPED_TRACE (c.seconds);
        engine->settings.fadeIn = c.fadeIn;
        engine->settings.session = c.session;
        engine->settings.fadeOut = c.fadeOut;
        EXPECT_EQ (engine->fadeGain (c.seconds), c.expected);
    }
}

TEST (EngineClock, RestartSessionTakesEffectWholeInTheNextBlock)
{
    auto engine = makeQuietEngine();
    engine->settings.tempo = 100.0f;
    for (int i = 0; i < 10; ++i)
        render (*engine, 4800);
    const double endBefore = engine->lastBlockEndBeat;

    engine->restartSession();
    EXPECT_EQ (engine->totalSamples, 48000); // nothing changes until the audio thread takes it

    render (*engine, 4800);
    // The beat carries on from where it was; only session time restarts, counting this block's 0.1
    // s.
    EXPECT_EQ (engine->blockStartBeat, endBefore);
    EXPECT_EQ (engine->totalSamples, 4800);
    EXPECT_EQ (engine->elapsedSeconds, 0.1);
    EXPECT_NEAR (engine->blockLengthBeats, 100.0 / 60.0 * 0.1, 1e-12);
}

TEST (EngineClock, RestartSessionFromAnotherThreadNeverTearsTheClock)
{
    auto engine = makeQuietEngine();
    std::atomic<bool> done{false};
    std::thread messageThread (
        [&]
        {
            while (! done.load())
            {
                engine->restartSession();
                std::this_thread::yield();
            }
        });

    double previousEnd = 0.0;
    bool continuous = true;
    // Each 64-sample block must start at the last block's end beat and count at least its own 64
    // samples, however the restarts fall.
    for (int i = 0; i < 20000 && continuous; ++i)
    {
        render (*engine, 64);
        continuous = i == 0 || engine->blockStartBeat == previousEnd;
        continuous = continuous && engine->totalSamples >= 64 && engine->blockLengthBeats > 0.0;
        previousEnd = engine->lastBlockEndBeat;
    }
    done = true;
    messageThread.join();
    EXPECT_TRUE (continuous);
    // With the beat never reset, 20000 blocks of 64 samples at 48 kHz and 60 BPM end at about
    // 26.67 beats.
    EXPECT_NEAR (previousEnd, 20000.0 * 64.0 / 48000.0, 1e-6);
}

TEST (EngineClock, EventSortIsStableAndMatchesTheLibrarySort)
{
    std::mt19937 random (7);
    std::vector<EngineEvent> scratch;
    for (const size_t size : {0, 1, 2, 3, 17, 64, 1000, 5000})
    {
        std::vector<EngineEvent> events (size);
        for (size_t i = 0; i < size; ++i)
        {
            // With only 40 offsets many events tie, so their order shows stability; data1 and
            // data2 together record each event's original index.
            events[i].sampleOffset = static_cast<int32_t> (random() % 40);
            events[i].data1 = static_cast<uint8_t> (i & 0x7F);
            events[i].data2 = static_cast<uint8_t> ((i >> 7) & 0x7F);
        }
        auto expected = events;
        std::stable_sort (expected.begin(), expected.end(),
                          [] (const EngineEvent& a, const EngineEvent& b) { return a.sampleOffset < b.sampleOffset; });
        // The same scratch vector serves every size.
        sortEventsByOffset (events, scratch);
        ASSERT_EQ (events.size(), expected.size());
        for (size_t i = 0; i < size; ++i)
        {
            ASSERT_EQ (events[i].sampleOffset, expected[i].sampleOffset) << i;
            ASSERT_EQ (events[i].data1, expected[i].data1) << i;
            ASSERT_EQ (events[i].data2, expected[i].data2) << i;
        }
    }
}

TEST (EngineClock, SchedulerStopsAfter512StepsAndCatchesUpLater)
{
    // A huge block (140 beats of eighths) needs far more lane steps than one block may run;
    // the rest are left behind and run, late, in the following blocks.
    auto engine = makeQuietEngine();
    engine->settings.tempo = 140.0f;
    engine->settings.lanes[0].on = true;
    engine->settings.lanes[0].role = arpRole;
    engine->settings.lanes[0].rate = 4;
    engine->settings.lanes[0].prob = 0.0f;
    // One block of 60 s at 140 BPM spans 140 beats.
    render (*engine, 48000 * 60);
    const double behind = engine->laneStates[0].nextEventBeat;
    // The lane's next step is left behind the block end; one more short block moves it on.
    EXPECT_LT (behind, engine->lastBlockEndBeat);
    render (*engine, 64);
    EXPECT_GT (engine->laneStates[0].nextEventBeat, behind);
}
