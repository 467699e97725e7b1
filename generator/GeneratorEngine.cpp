#include "GeneratorEngine.h"

#include "Harmony.h"

#include <algorithm>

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

    reserveForBlocks (0);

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

void GeneratorEngine::reserveForBlocks (int32_t maxBlockSamples)
{
    // The bounds assume the fastest tempo the engine's own clock runs at; a host's faster
    // tempo packs more beats into the block than this room was made for.
    const double announced = static_cast<double> (std::max (maxBlockSamples, 0)) / std::max (sampleRate, 1.0);
    const double seconds = std::min (announced, capacity::longestBlockSeconds);
    const double beats = std::min (announced * capacity::highestTempo / 60.0, capacity::longestBlockBeats);

    const size_t eventRoom = std::max (maxBlockEvents, capacity::blockEventsFor (beats, seconds));
    events.reserve (eventRoom);
    sortScratch.reserve (eventRoom);
    pending.reserve (std::max (maxPendingEdges, capacity::pendingEdgesFor (beats)));
    newEdges.reserve (std::max (maxNewEdges, capacity::newEdgesFor (beats)));
}
