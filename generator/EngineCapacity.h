#pragma once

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
//   - tempo at most 140 BPM; loops at most 128 beats long.
namespace capacity
{
inline constexpr double eighthsPerBeat = 8.0;
inline constexpr int maxEchoes = 8;
inline constexpr double farthestEchoSpacing = 8.0; // echo time 4 beats x space factor 2
inline constexpr double longestEchoNote = 4.0;
inline constexpr double latestNoteStart = 0.45;
inline constexpr double latestPadNoteStart = 5.2;
inline constexpr double highestTempo = 140.0;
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
// whole number of breaths, which rounds 128 up to at most 4/3 of it (two breaths of 85.3).
inline constexpr double longestChordBeats = 128.0 * 4.0 / 3.0;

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

constexpr size_t roundUpTo1024 (double n) { return (static_cast<size_t> (n) / 1024 + 1) * 1024; }

constexpr size_t pendingEdgesFor (double blockBeats) { return roundUpTo1024 (laneCount * laneEdges (blockBeats)); }

// Edges queued by the steps of one block: a note and its echoes, two edges each. More
// than this is still put in order, by sorting the whole list instead.
constexpr size_t newEdgesFor (double blockBeats)
{
    return roundUpTo1024 (laneCount * 2.0 * (1 + maxEchoes) * notesFromSteps (blockBeats + latestNoteStart));
}

// Events of one block. Every note-on comes from a queued edge whose beat lies in the block:
// a lane's note and each of its echoes start within the block for at most
// noteStartsWithin(blockBeats) of its notes. A note-on may first end the note sounding
// there, and every note-off ends a note that sounded at the block's start (at most one per
// channel and note) or began in it; so notes give at most twice the note-ons plus the
// matrix. Controllers add up to three events per lane on each control tick.
constexpr size_t blockEventsFor (double blockBeats, double blockSeconds)
{
    const double noteOns = laneCount * (1 + maxEchoes) * noteStartsWithin (blockBeats);
    const double ticks = blockSeconds * controlTicksPerSecond + 1.0;
    return roundUpTo1024 (2.0 * noteOns + matrixNotes + controllerEventsPerTick * ticks);
}

// Room reserved at construction: blocks up to 8192 samples at 44100 Hz (0.19 s, 0.43 beat
// at 140 BPM), more than the usual hosts and audio devices hand over at once. That is
// 58368 edges (24 bytes each, 1.4 MB) and 8192 events (12 bytes each, held three times
// over with the sort's scratch and the processor's copy): with the MIDI buffer and the loop
// passes, about 2 MB an instance, 3.6 MB at the longest block. The processor reserves more in
// prepareToPlay when the host announces longer blocks, up to the longest below.
inline constexpr double defaultBlockSeconds = 8192.0 / 44100.0;
inline constexpr double defaultBlockBeats = defaultBlockSeconds * highestTempo / 60.0;

// The longest block any room is made for. The scheduler's 512 rounds a block serve eight
// lanes of eighths (64 steps a beat, and a chord change every 2 beats) for 7.94 beats; in a
// longer block the densest lanes fall behind and play late whatever the room, so more beats
// earn no more. At the slowest tempo, 20 BPM, those beats last 23.8 seconds, which bounds
// the control ticks. A host announcing longer blocks gets this room.
inline constexpr double longestBlockBeats = 512.0 / (laneCount * eighthsPerBeat + 0.5);
inline constexpr double longestBlockSeconds = longestBlockBeats * 60.0 / 20.0;
} // namespace capacity

inline constexpr size_t maxPendingEdges = capacity::pendingEdgesFor (capacity::defaultBlockBeats);
inline constexpr size_t maxNewEdges = capacity::newEdgesFor (capacity::defaultBlockBeats);
inline constexpr size_t maxBlockEvents =
    capacity::blockEventsFor (capacity::defaultBlockBeats, capacity::defaultBlockSeconds);

// A loop pass records at most a 128-beat pass of eighths, one note a step, and a last step
// that float rounding may let in just before the pass end (8 are kept for it). Every other
// role records fewer (a looped Pad at most 8 notes at the pass start and at each chord
// change, 520 in 128 beats).
inline constexpr size_t maxLoopNotes = 128 * 8 + 8;

// What these bounds do not cover, and why:
//   - a Follow instance changes chord when its Lead does, on the Lead's clock, so how often
//     its Drone, Pad and Bass lanes strike again and how long their notes last depend on the
//     other instance's tempo and position, not on its own settings;
//   - a host tempo far above 140 BPM puts more beats into a block and, with breathing,
//     lengthens the chords; a host block longer than announced, or than the scheduler
//     serves, has more beats than its room was made for;
//   - timing mutations walk a loop's notes a quarter beat at a time; the bounds take them
//     where they were recorded, give or take that quarter. Were the notes of a long pass of
//     eighths ever to gather in one spot they would sound together, which a random walk over
//     the pass all but never does (minutes of it stay within the room, as a test shows).
// Should a list fill, what does not fit is dropped rather than allocated for.
