// Temporary stand-ins for engine operations that are still being written, so that the
// generator library links while its parts land one by one. Each block goes away when the
// real implementation of its operations lands; this file goes when the last block does.

#include "GeneratorEngine.h"


// ---- block: harmony (Harmony.cpp, LanePitches.cpp) ----
const std::vector<Scale>& scaleTable()
{
    static const std::vector<Scale> table { { "Major (Ionian)", { 0, 2, 4, 5, 7, 9, 11 } } };
    return table;
}
int32_t degreeSemitones (const Scale&, int32_t) { return 0; }
Chord buildChord (const Scale&, int32_t, int32_t, float, float, uint32_t&) { return {}; }
std::vector<int32_t> voiceChord (const std::vector<int32_t>&, const Chord&, int32_t, int32_t, int32_t, uint32_t&) { return {}; }
std::vector<int32_t> notesInRange (const std::vector<int32_t>&, int32_t, int32_t) { return {}; }
std::vector<int32_t> scalePitchClasses (const Scale&, int32_t) { return {}; }
int32_t nearestInSet (int32_t note, const std::vector<int32_t>&) { return note; }
const Scale& GeneratorEngine::currentScale() const { return scaleTable().front(); }
int32_t GeneratorEngine::scaleFifth (int32_t note) const { return note + 7; }
std::vector<int32_t> GeneratorEngine::lanePitchSet (const LaneSettings&) const { return { 0 }; }
int32_t GeneratorEngine::laneLowNote (const LaneSettings&) const { return 48; }
int32_t GeneratorEngine::laneHighNote (const LaneSettings&) const { return 72; }
// ---- end block: harmony ----

// ---- block: chord progression (ChordProgression.cpp) ----
double GeneratorEngine::chordLengthBeats() const { return 16.0; }
void GeneratorEngine::nextChord (double beat) { nextChordBeat = beat + 16.0; }
void GeneratorEngine::adoptLeadChord (const LinkState&, double) {}
// ---- end block: chord progression ----

// ---- block: lane roles (LaneRoles.cpp) ----
void GeneratorEngine::laneStep (int32_t lane, double beat) { laneStates[lane].nextEventBeat = beat + 1.0; }
int32_t GeneratorEngine::noteVelocity (const LaneSettings&, LaneState&, float) { return 64; }
void GeneratorEngine::emitLaneNote (int32_t, double, int32_t, int32_t, double) {}
double GeneratorEngine::secondsAtBeat (double) const { return 0.0; }
// ---- end block: lane roles ----

// ---- block: controllers (Controllers.cpp) ----
void GeneratorEngine::renderControllers (int64_t, int32_t) {}
// ---- end block: controllers ----
