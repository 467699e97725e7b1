#include "GeneratorEngine.h"

namespace
{
// Room the block lists get up front, so that steady playing appends without allocating.
constexpr size_t reservedEvents = 4096;
constexpr size_t reservedPending = 2048;

// Room for the lists a lane step or a chord change fills: a chord or pitch set holds at
// most twelve pitch classes (a Lead's may repeat its root), a voicing at most 32 notes,
// and a lane's range at most the 128 notes.
constexpr size_t reservedPitchClasses = 16;
constexpr size_t reservedVoicing = 32;
constexpr size_t reservedNotes = 128;
} // namespace

GeneratorEngine::GeneratorEngine()
    : captureRing (static_cast<size_t> (captureRingSize))
{
    leadState.chordLengthBeats = 16.0;

    events.reserve (reservedEvents);
    pending.reserve (reservedPending);
    sortScratch.reserve (reservedEvents);

    chord.pitchClasses.reserve (reservedPitchClasses);
    stepPitchSet.reserve (reservedPitchClasses);
    pulsePitchClasses.reserve (reservedPitchClasses);
    nextVoicing.reserve (reservedVoicing);
    voicingScratch.candidates.reserve (reservedNotes);
    voicingScratch.used.reserve (reservedNotes);
    for (auto& state : laneStates)
        state.voicing.reserve (reservedVoicing);
}
