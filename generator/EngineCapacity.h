#pragma once

#include "ParameterRanges.h"

#include <cstddef>

// How much room the engine's audio-thread lists need, worked out from the limits of the
// parameters. The lists are reserved to these sizes before the first block and are never
// grown there; everything below is an upper bound for any settings within the ranges, so a
// full list means something outside them (see the end of this file).
//
// The ranges the bounds rest on:
//   - the fastest lane rate, "1/8": a step every eighth of a beat, one note a step (Arp, Pulse);
//   - a Pad step voices at most 8 notes, a Drone step 3; both step at chord changes, which
//     lie at least 2 beats apart (the shortest chord), and when the lane is switched on, a
//     Drone also at most every 8 beats between;
//   - Melody steps at least 0.3 beat apart, Cloud at least 0.25, Bass twice a chord at most;
//   - at most 8 echoes, at most 4 beats apart, times a space factor of at most 2: echo k
//     starts at most 8k beats after its note and lasts at most 4 beats;
//   - a note starts at most 0.45 beat after the step that chose it (humanize: 30 ms spread,
//     a gaussian of at most 5.7 deviations of 15 ms, is 0.2 beat at 140 BPM; a loop's timing
//     mutation moves a replayed note 0.25 beat past its step), except an unlooped Pad's
//     notes, spread up to 5 beats after the step (lane length 1 x space factor 2 x 2.5);
//   - tempo from 20 to 140 BPM; loops at most 128 beats long;
//   - a Follow instance's Drone, Pad and Bass lanes strike again at each chord change of its
//     Lead, which comes at most every 2 of the Lead's beats at 140 BPM (what that gives in
//     the Follow's own beats is worked out before followChordStepsPerBeat below).
namespace capacity
{
inline constexpr double eighthsPerBeat = ranges::fastestRateStepsPerBeat;
inline constexpr int maxEchoes = static_cast<int> (ranges::echoes.maxValue);
inline constexpr double largestSpaceFactor = 2.0; // the Space macro at its top
inline constexpr double longestEchoNote = ranges::echoTime.highest();
inline constexpr double farthestEchoSpacing = longestEchoNote * largestSpaceFactor;
inline constexpr double highestTempo = ranges::tempo.highest();
inline constexpr double slowestTempo = ranges::tempo.lowest();
inline constexpr double shortestChordBeats = ranges::chordBeats.lowest();

// Humanize: a gaussian of at most 5.7 deviations of half the setting, at the highest tempo;
// a loop's timing mutation moves a replayed note a quarter beat past its step.
inline constexpr double latestHumanizeBeats = 5.7 * ranges::humanize.highest() / 2.0 / 1000.0 * highestTempo / 60.0;
inline constexpr double latestNoteStart = 0.45;
static_assert (latestHumanizeBeats + 0.25 <= latestNoteStart);
// An unlooped Pad spreads its notes over up to its length (at most 1) x space factor x 2.5 beats.
inline constexpr double latestPadNoteStart = 5.2;
static_assert (1.0 * largestSpaceFactor * 2.5 + latestHumanizeBeats <= latestPadNoteStart);

// The Pad terms below take at most 8 notes a step and chords of at least 2 beats.
static_assert (ranges::voices.maxValue <= 8.0f && shortestChordBeats >= 2.0);
inline constexpr int matrixNotes = 16 * 128;
inline constexpr int controllerEventsPerTick = 8 * 3; // controller, bend and volume per lane
inline constexpr double controlTicksPerSecond = 30.0;
inline constexpr int laneCount = 8;

// Notes one lane starts from the steps of any stretch of the given beats. Eighths give
// 8 a beat. A looped Pad is as dense: a 3-beat pass that began just before two chord
// changes holds three Pad steps (24 notes) and replays them every 3 beats; the 24 can come
// at once. Every other role is sparser (an unlooped Pad's 8 notes per chord change give 4 a
// beat plus 16 at a switch-on, a Drone's 3 per change 1.5 a beat).
constexpr double notesFromSteps (double beats) { return eighthsPerBeat * beats + 24.0; }

// Notes one lane starts (note-ons, not steps) within a stretch of the given beats: the steps
// up to latestNoteStart before it count too, and an unlooped Pad's whose notes spread over 5
// beats, 8 notes per chord change.
constexpr double noteStartsWithin (double beats)
{
    const double steady = notesFromSteps (beats + latestNoteStart);
    const double spreadPad = 8.0 * ((beats + latestPadNoteStart) / 2.0 + 2.0);
    return steady > spreadPad ? steady : spreadPad;
}

// The longest chord at 140 BPM: 64 beats slowed by motion 0 to 128, and with breathing a
// whole number of breaths (at least one), which rounds 128 up to at most 4/3 of it. The
// breathing rates are whole numbers from 1 a minute, one breath of 140 beats at the most;
// longestBreathingChord works the rounding through for each and the longest chord, which
// gives 140.
inline constexpr double slowestMotionFactor = 0.5; // the Motion macro at its bottom
inline constexpr double longestChordBeats = ranges::chordBeats.highest() / slowestMotionFactor * 4.0 / 3.0;

constexpr double longestBreathingChord()
{
    const double unbreathed = ranges::chordBeats.highest() / slowestMotionFactor;
    double longest = unbreathed;
    for (int rate = 1; rate <= static_cast<int> (ranges::breath.maxValue); ++rate)
    {
        const double breathBeats = 60.0 / rate * highestTempo / 60.0;
        const double breaths = static_cast<double> (static_cast<long long> (unbreathed / breathBeats + 0.5));
        const double chord = (breaths < 1.0 ? 1.0 : breaths) * breathBeats;
        longest = chord > longest ? chord : longest;
    }
    return longest;
}
static_assert (longestBreathingChord() <= longestChordBeats);

// Edges one lane keeps queued at the moment a block's steps have all been scheduled and
// none flushed yet, blockBeats being the beats of that block. An edge is queued from its
// step until its beat has passed, so the notes of the steps of the block and of the
// stretch before it count, as far back as the edge can lie after its step:
//   - echo k's two edges: latestNoteStart + 8k + 4 beats;
//   - the note's own two edges: 7 beats for short notes (an Arp's last 0.39 beat, a Pad's
//     in 2-beat chords 6.5, a Cloud's 5.4, a Melody note longer than that only on a step of
//     several beats); notes that last a chord come on top, at most 4 a beat: a Pad looping a
//     2-beat pass that caught a chord change replays 8 such notes every 2 beats, each up to
//     the longest chord and 7.5 beats more (a Bass note may last 1.5 chords, but one a pass).
constexpr double laneEdges (double blockBeats)
{
    double notes = notesFromSteps (latestNoteStart + 7.0 + blockBeats);
    notes += 4.0 * (longestChordBeats + 8.0 + blockBeats) + 16.0;
    for (int k = 1; k <= maxEchoes; ++k)
        notes += notesFromSteps (latestNoteStart + farthestEchoSpacing * k + longestEchoNote + blockBeats);
    return 2.0 * notes;
}

// A Follow instance takes its Lead's chord changes, and its unlooped Drone, Pad and Bass
// lanes strike at once at each. A Lead within the ranges changes chord at most every 2 of its
// beats at 140 BPM, 6/7 of a second; but a Lead switched off and on, a Follow that moves from
// one Lead to another, or a Lead whose Play is switched off and on (a new chord at each start)
// may bring changes at any pace. So the Follow itself takes at most one change per
// followChangeSeconds of its own play, measured in its own samples, with up to
// followChangesAtOnce of them saved up: a change that comes sooner waits for the credit, and
// the Lead's latest chord is taken then. In any stretch of S seconds it takes at most
// 2 + S / 0.75 changes, whatever its Leads do. A Lead within the ranges never waits: its
// changes come 6/7 s apart on the average, and the two saved up take the blocks' jitter.
// 0.75 s is a quarter beat at 20 BPM, 4 changes a beat at most. Between two changes such a
// lane steps again only at the end of the chord the change set (ChordProgression.cpp), at
// least half a beat after the change, and after that a chord length (at least a beat) apart
// (a Drone also every 8 beats, a Bass also halfway through more than 4 beats): two changes g
// beats apart bring 1 step for g below half a beat, and at most 2 + (g - 0.5) for longer, no
// more than 4g from a quarter beat on. That is 4 steps a beat at most, 8 notes each (a Pad's
// voices; a Drone strikes 3 notes, a Bass 1), besides one change saved up.
inline constexpr double followChangeSeconds = 0.75;
inline constexpr double followChangesAtOnce = 2.0;
inline constexpr double followChordStepsPerBeat = 4.0;
static_assert (shortestChordBeats * 60.0 / highestTempo >= followChangeSeconds);
static_assert (followChordStepsPerBeat >= 60.0 / followChangeSeconds / slowestTempo &&
               followChordStepsPerBeat >= 2.0 / 0.5);

// Notes one lane of a Follow instance starts from the steps of a stretch of the given beats:
// 3 steps more for the stretch's two ends and the change saved up. Every other role is no denser than on its own clock
// (notesFromSteps), nor a looped Pad, which steps only at its chord ends and replays what it recorded.
constexpr double followNotesFromSteps (double beats) { return 8.0 * (followChordStepsPerBeat * beats + 3.0); }

// Note-ons of a Follow lane within a stretch: a Pad's notes start up to 5.2 beats after their
// step, so every step of those beats before the stretch counts too.
constexpr double followNoteStartsWithin (double beats) { return followNotesFromSteps (beats + latestPadNoteStart); }

// Edges one lane of a Follow instance keeps queued, counted as in laneEdges. The chord a
// change brings ends at most a chord length after the block that took it, so a struck note
// lasts at most that and 7.1 beats more (a Drone's 1 + 3 x 2 beats and its strum, a Pad's
// 4.5): the notes of 2-beat chords end within 10 beats of their step. Notes of a longer
// chord outlast that, as on the own clock, but come more rarely: after a Lead chord of L beats
// the next comes no sooner than L/7 of the Follow's beats, so those still queued past their
// 10 beats come from at most 37 changes (their ages shrink by a seventh from the longest chord
// down to 2 beats, 29 changes, then by 2/7 beat, 7 more), two steps of 8 notes each, 592
// notes. A looped Pad replaying a pass that holds such notes gives more: the own clock's
// term, 4 a beat over the longest chord, covers both (a Bass's note lasts up to 1.5 chords,
// but it strikes one).
constexpr double followLaneEdges (double blockBeats)
{
    double notes = followNotesFromSteps (10.0 + blockBeats);
    notes += 4.0 * (longestChordBeats + 8.0 + blockBeats) + 16.0;
    for (int k = 1; k <= maxEchoes; ++k)
        notes += followNotesFromSteps (latestPadNoteStart + farthestEchoSpacing * k + longestEchoNote + blockBeats);
    return 2.0 * notes;
}

constexpr double larger (double a, double b) { return a > b ? a : b; }

constexpr size_t roundUpTo1024 (double n) { return (static_cast<size_t> (n) / 1024 + 1) * 1024; }

// Any instance may be made a Follow between two blocks (the link is a host parameter), and
// room can be made only before the audio thread runs, so every instance has the room of
// whichever role needs more.
constexpr size_t pendingEdgesFor (double blockBeats)
{
    return roundUpTo1024 (laneCount * larger (laneEdges (blockBeats), followLaneEdges (blockBeats)));
}

// Edges queued by the steps of one block: a note and its echoes, two edges each. More
// than this is still put in order, by sorting the whole list instead.
constexpr size_t newEdgesFor (double blockBeats)
{
    const double notes =
        larger (notesFromSteps (blockBeats + latestNoteStart), followNotesFromSteps (blockBeats + latestNoteStart));
    return roundUpTo1024 (laneCount * 2.0 * (1 + maxEchoes) * notes);
}

// Events of one block. Every note-on comes from a queued edge whose beat lies in the block:
// a lane's note and each of its echoes start within the block for at most
// noteStartsWithin(blockBeats) of its notes (followNoteStartsWithin in a Follow instance).
// A note-on may first end the note sounding there, and every note-off ends a note that
// sounded at the block's start (at most one per channel and note) or began in it; so notes
// give at most twice the note-ons plus the matrix. Controllers add up to three events per
// lane on each control tick.
constexpr size_t blockEventsFor (double blockBeats, double blockSeconds)
{
    const double noteOns =
        laneCount * (1 + maxEchoes) * larger (noteStartsWithin (blockBeats), followNoteStartsWithin (blockBeats));
    const double ticks = blockSeconds * controlTicksPerSecond + 1.0;
    return roundUpTo1024 (2.0 * noteOns + matrixNotes + controllerEventsPerTick * ticks);
}

// Room reserved at construction: blocks up to 8192 samples at 44100 Hz (0.19 s, 0.43 beat
// at 140 BPM), more than the usual hosts and audio devices hand over at once. That is
// 207872 edges (24 bytes each, 5 MB; a Follow's room, 3.6 times the own clock's) and 31744
// events (12 bytes each, held three times over with the sort's scratch and the processor's
// copy, 1.1 MB): with the MIDI buffer, the loop passes and the capture ring, 7 MB of the
// 8.9 MB of heap an instance takes (as measured by InstanceMemoryTest), 12.9 MB at the
// longest block. The processor reserves more in prepareToPlay when the host announces
// longer blocks, up to the longest below.
inline constexpr double defaultBlockSeconds = 8192.0 / 44100.0;
inline constexpr double defaultBlockBeats = defaultBlockSeconds * highestTempo / 60.0;

// The longest block any room is made for. The scheduler's 512 rounds a block serve eight
// lanes of eighths (64 steps a beat, and a chord change every 2 beats) for 7.94 beats; in a
// longer block the densest lanes fall behind and play late whatever the room, so more beats
// earn no more. At the slowest tempo, 20 BPM, those beats last 23.8 seconds, which bounds
// the control ticks. A host announcing longer blocks gets this room.
inline constexpr double longestBlockBeats = 512.0 / (laneCount * eighthsPerBeat + 0.5);
inline constexpr double longestBlockSeconds = longestBlockBeats * 60.0 / slowestTempo;
} // namespace capacity

inline constexpr size_t maxPendingEdges = capacity::pendingEdgesFor (capacity::defaultBlockBeats);
inline constexpr size_t maxNewEdges = capacity::newEdgesFor (capacity::defaultBlockBeats);
inline constexpr size_t maxBlockEvents =
    capacity::blockEventsFor (capacity::defaultBlockBeats, capacity::defaultBlockSeconds);

// A loop pass records at most a 128-beat pass of eighths, one note a step, and a last step
// that float rounding may let in just before the pass end (8 are kept for it). Every other
// role records fewer (a looped Pad at most 8 notes at the pass start and at each chord
// change, 520 in 128 beats).
inline constexpr size_t maxLoopNotes = static_cast<size_t> (ranges::loopBeats.highest() * capacity::eighthsPerBeat) + 8;

// What these bounds do not cover, and why:
//   - a Follow instance takes at most one chord change per 0.75 s of its own, whatever its
//     Leads do (see followChangeSeconds), but that a chord of L beats is followed by the next
//     only L/7 of the Follow's beats later holds while one Lead plays on within the ranges: a
//     Lead switched off and on, stopped and started, or a move to another Lead may cut such a
//     chord short, and the notes it struck keep their place in the queue until the end the
//     chord had. Chords of 2 beats cut short so are within the room;
//   - a host block longer than announced, or than the scheduler serves, has more beats than
//     its room was made for (a host tempo above 140 BPM does not: the engine plays no faster);
//   - timing mutations walk a loop's notes a quarter beat at a time; the bounds take them
//     where they were recorded, give or take that quarter. Were the notes of a long pass of
//     eighths ever to gather in one spot they would sound together, which a random walk over
//     the pass all but never does (minutes of it stay within the room, as a test shows).
// Should a list fill, what does not fit is dropped rather than allocated for.
