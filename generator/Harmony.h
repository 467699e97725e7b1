#pragma once

#include "EngineRecords.h"

#include <cstdint>
#include <vector>

// Scales, chords, voicings and pitch-class helpers.

struct Scale
{
    const char* name;
    std::vector<int32_t> steps;
};

namespace tq::halvane
{
const std::vector<Scale>& scaleTable();

inline constexpr const char* noteNames[12] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
inline constexpr int32_t roleBaseNote[numRoles] = {43, 60, 69, 72, 79, 36, 60};

// Remainder that never comes out negative: degrees and pitch classes wrap downwards as well
// as upwards (degree -1 is the last step an octave below). n must be positive.
inline constexpr int32_t floorMod (int32_t x, int32_t n) noexcept
{
    const int32_t r = x % n;
    return r < 0 ? r + n : r;
}
} // namespace tq::halvane

// Working lists of voiceChord, kept by a caller that voices chords on the audio thread.
struct VoicingScratch
{
    std::vector<int32_t> candidates;
    std::vector<bool> used;
};

// Each helper that builds a list has a form that fills the caller's list instead of
// returning a new one. The filled list is cleared first and only grows past the capacity
// it already has, so a caller that reserves its lists once makes no allocation; the
// value-returning forms call the filling ones.
namespace tq::halvane
{
int32_t degreeSemitones (const Scale& scale, int32_t degree);
Chord buildChord (const Scale& scale, int32_t key, int32_t degree, float color, float tension, uint32_t& rng);
void buildChord (const Scale& scale, int32_t key, int32_t degree, float color, float tension, uint32_t& rng,
                 Chord& chord);
std::vector<int32_t> voiceChord (const std::vector<int32_t>& previous, const Chord& chord, int32_t voices, int32_t low,
                                 int32_t high, uint32_t& rng);
// voicing must be a list other than previous.
void voiceChord (const std::vector<int32_t>& previous, const Chord& chord, int32_t voices, int32_t low, int32_t high,
                 uint32_t& rng, VoicingScratch& scratch, std::vector<int32_t>& voicing);
std::vector<int32_t> notesInRange (const std::vector<int32_t>& pitchClasses, int32_t low, int32_t high);
void notesInRange (const std::vector<int32_t>& pitchClasses, int32_t low, int32_t high, std::vector<int32_t>& notes);
std::vector<int32_t> scalePitchClasses (const Scale& scale, int32_t key);
void scalePitchClasses (const Scale& scale, int32_t key, std::vector<int32_t>& pcs);
int32_t nearestInSet (int32_t note, const std::vector<int32_t>& pitchClasses);
} // namespace tq::halvane
