#include "GeneratorEngine.h"

#include "Harmony.h"

using namespace tq::halvane;

namespace
{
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

    // The scale table is built on its first use; that must not be the first audio block.
    scaleTable();

    events.reserve (maxBlockEvents);
    pending.reserve (maxPendingEdges);
    sortScratch.reserve (maxBlockEvents);

    chord.pitchClasses.reserve (reservedPitchClasses);
    // Chord names are a few characters; a Lead's name is cut at 15.
    chord.name.reserve (15);
    stepPitchSet.reserve (reservedPitchClasses);
    pulsePitchClasses.reserve (reservedPitchClasses);
    nextVoicing.reserve (reservedVoicing);
    voicingScratch.candidates.reserve (reservedNotes);
    voicingScratch.used.reserve (reservedNotes);
    loopSortScratch.reserve (maxLoopNotes);
    for (auto& state : laneStates)
    {
        state.voicing.reserve (reservedVoicing);
        state.loopNotes.reserve (maxLoopNotes);
    }
}
