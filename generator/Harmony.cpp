/*
 * Builds chords from a scale table and turns their pitch classes into MIDI note voicings.
 * buildChord takes a scale degree, stacks its scale intervals, adds colour and tension tones by
 * thresholds and draws from rng, then names the chord. voiceChord places that chord's pitch
 * classes inside low..high, using notesInRange for the candidate notes. It builds the voicing
 * upward from the root when there is no previous voicing, and otherwise leads each previous note
 * to its nearest free candidate. Each list helper has a filling form that its value-returning form
 * calls, and rng advances only by the draws actually made.
 */
#include "Harmony.h"

#include "DetMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
bool contains (const std::vector<int32_t>& set, int32_t value) noexcept
{
    return std::find (set.begin(), set.end(), value) != set.end();
}
} // namespace

namespace tq::halvane
{
const std::vector<Scale>& scaleTable()
{
    // The order is the "scale" parameter's value order, so stored settings rely on it.
    static const std::vector<Scale> table{
        {"Major (Ionian)", {0, 2, 4, 5, 7, 9, 11}},
        {"Natural minor", {0, 2, 3, 5, 7, 8, 10}},
        {"Dorian", {0, 2, 3, 5, 7, 9, 10}},
        {"Phrygian", {0, 1, 3, 5, 7, 8, 10}},
        {"Lydian", {0, 2, 4, 6, 7, 9, 11}},
        {"Mixolydian", {0, 2, 4, 5, 7, 9, 10}},
        {"Locrian", {0, 1, 3, 5, 6, 8, 10}},
        {"Harmonic minor", {0, 2, 3, 5, 7, 8, 11}},
        {"Phrygian dominant", {0, 1, 4, 5, 7, 8, 10}},
        {"Double harmonic", {0, 1, 4, 5, 7, 8, 11}},
        {"Major pentatonic", {0, 2, 4, 7, 9}},
        {"Minor pentatonic", {0, 3, 5, 7, 10}},
        {"Hirajoshi", {0, 2, 3, 7, 8}},
        {"In-sen", {0, 1, 5, 7, 10}},
        {"Whole tone", {0, 2, 4, 6, 8, 10}},
        {"Lydian augmented", {0, 2, 4, 6, 8, 9, 11}},
    };
    return table;
}

// Wraps the degree into the scale and adds whole octaves, flooring so negative degrees go down. In
// a 7-step major scale, degree 9 is one octave plus step index 2, giving 4 + 12 = 16, and degree
// -1 gives 11 - 12 = -1. An empty scale yields 0.
int32_t degreeSemitones (const Scale& scale, int32_t degree)
{
    const auto n = static_cast<int32_t> (scale.steps.size());
    if (n == 0)
        return 0;

    const double octaves = std::floor (static_cast<double> (degree) / static_cast<double> (n));
    return scale.steps[static_cast<size_t> (floorMod (degree, n))] + static_cast<int32_t> (octaves) * 12;
}

Chord buildChord (const Scale& scale, int32_t key, int32_t degree, float color, float tension, uint32_t& rng)
{
    Chord chord;
    buildChord (scale, key, degree, color, tension, rng, chord);
    return chord;
}

void buildChord (const Scale& scale, int32_t key, int32_t degree, float color, float tension, uint32_t& rng,
                 Chord& chord)
{
    const auto n = scale.steps.size();
    const int32_t base = degreeSemitones (scale, degree);
    // Intervals are measured from the chord's own degree, so stacked tones such as interval(8) can
    // exceed 12.
    const auto interval = [&] (int32_t k) { return degreeSemitones (scale, degree + k) - base; };

    chord.degree = degree;
    // floorMod keeps the root in 0..11 even for a negative key.
    chord.root = floorMod (base + key, 12);

    // At most three chord tones, three colour tones and two tension tones.
    int32_t tones[8];
    size_t numTones = 0;
    const auto addTone = [&] (int32_t tone) { tones[numTones++] = tone; };

    // Scales of six or more steps stack thirds (degrees 0, 2, 4, 6, 8, 10). Shorter scales take
    // degrees 0, 2 and 3, then 1 and 4 as colour. The tones array fits the larger case: 6 scale
    // tones plus 2 tension tones.
    if (n > 5)
    {
        addTone (0);
        addTone (interval (2));
        addTone (interval (4));
        if (color > 0.3f)
            addTone (interval (6));
        if (color > 0.55f)
            addTone (interval (8));
        if (color > 0.85f)
            addTone (interval (10));

        // The suspension replaces the third only; the name below still follows the scale's third.
        if (tension > 0.25f)
        {
            // r1 is drawn only when tension exceeds 0.25, and r2 only when r1 passes, so tension
            // settings change how far rng advances for later calls.
            const float r1 = uniform01 (rng);
            if (tension > r1)
            {
                const float r2 = uniform01 (rng);
                tones[1] = r2 < 0.5f ? interval (1) : interval (3);
            }
        }
    }
    else
    {
        addTone (0);
        addTone (interval (2));
        addTone (interval (3));
        if (color > 0.4f)
            addTone (interval (1));
        if (color > 0.75f)
            addTone (interval (4));
    }

    // Tension tones are fixed semitones above the root (1 and 6), not scale tones. At tension 0.9,
    // the first is added when r < 0.5 and the second when r < 0.3.
    if (tension > 0.55f)
    {
        const float r = uniform01 (rng);
        if ((tension - 0.4f) > r)
            addTone (1);
    }
    if (tension > 0.75f)
    {
        const float r = uniform01 (rng);
        if ((tension - 0.6f) > r)
            addTone (6);
    }

    // Duplicates are dropped in tone order. Tone 0 always comes first, so pitchClasses[0] is
    // always the root.
    chord.pitchClasses.clear();
    chord.pitchClasses.reserve (numTones);
    for (size_t i = 0; i < numTones; ++i)
    {
        const int32_t pc = floorMod (chord.root + tones[i], 12);
        if (! contains (chord.pitchClasses, pc))
            chord.pitchClasses.push_back (pc);
    }

    chord.name = noteNames[chord.root];
    if (n > 5)
    {
        // The name uses the scale's third and fifth, not a suspended or tension tone. Third 3 with
        // fifth 6 names "dim", or "m7b5" once colour adds the seventh. Chords from scales of five
        // or fewer steps get only the root name, plus "*" when tension exceeds 0.55, whether or
        // not a tension tone was drawn.
        const int32_t third = floorMod (interval (2), 12);
        const int32_t fifth = floorMod (interval (4), 12);

        if (third == 3 && fifth == 6)
        {
            chord.name += color > 0.3f ? "m7b5" : "dim";
        }
        else
        {
            if (third == 3)
                chord.name += "m";
            else if (third == 4 && fifth == 8)
                chord.name += "+";

            if (color > 0.85f)
                chord.name += "11";
            else if (color > 0.55f)
                chord.name += "9";
            else if (color > 0.3f)
                chord.name += "7";
        }
    }
    if (tension > 0.55f)
        chord.name += "*";
}

std::vector<int32_t> voiceChord (const std::vector<int32_t>& previous, const Chord& chord, int32_t voices, int32_t low,
                                 int32_t high, uint32_t& rng)
{
    VoicingScratch scratch;
    std::vector<int32_t> voicing;
    voiceChord (previous, chord, voices, low, high, rng, scratch, voicing);
    return voicing;
}

void voiceChord (const std::vector<int32_t>& previous, const Chord& chord, int32_t voices, int32_t low, int32_t high,
                 uint32_t& rng, VoicingScratch& scratch, std::vector<int32_t>& voicing)
{
    voicing.clear();
    auto& candidates = scratch.candidates;
    notesInRange (chord.pitchClasses, low, high, candidates);
    if (candidates.empty())
        return;

    voicing.reserve (static_cast<size_t> (std::clamp (voices, 1, 32)));

    if (previous.empty())
    {
        // Built upward from the root; an occasional tone an octave up opens the voicing.
        voicing.push_back (low + floorMod (chord.root - low, 12));
        const auto numPcs = static_cast<int32_t> (chord.pitchClasses.size());

        // Cycles the pitch classes from index 1, each placed at its first instance strictly above
        // the last note. With a draw under 0.3 and room below high, the tone goes an octave higher
        // instead. Every iteration draws once, including the one that breaks.
        for (int32_t i = 1; static_cast<int32_t> (voicing.size()) < voices && i < 32; ++i)
        {
            const int32_t pc = chord.pitchClasses[static_cast<size_t> (i % numPcs)];
            const int32_t above = voicing.back() + 1;
            const int32_t j = above + floorMod (pc - above, 12);

            const float r = uniform01 (rng);
            if (r < 0.3f && j + 12 <= high)
                voicing.push_back (j + 12);
            else if (j > high)
                break;
            else
                voicing.push_back (j);
        }
        return;
    }

    // Voice leading: every previous note takes the nearest free chord tone, so the lane
    // moves as little as possible between chords.
    auto& used = scratch.used;
    used.assign (candidates.size(), false);

    for (const auto from : previous)
    {
        if (static_cast<int32_t> (voicing.size()) >= voices)
            break;

        // best equal to candidates.size() means no free candidate has been found yet. With the
        // strict comparison, a tie keeps the lower, earlier candidate. Previous notes beyond
        // voices are ignored.
        size_t best = candidates.size();
        int64_t bestDistance = 0;
        for (size_t c = 0; c < candidates.size(); ++c)
        {
            if (used[c])
                continue;
            const int64_t distance = std::llabs (static_cast<int64_t> (candidates[c]) - from);
            if (best == candidates.size() || distance < bestDistance)
            {
                best = c;
                bestDistance = distance;
            }
        }
        if (best == candidates.size())
            continue;

        used[best] = true;
        voicing.push_back (candidates[best]);
    }

    if (! voicing.empty())
    {
        // Without a root, the lowest note drops to the nearest root below it, then rises an octave
        // if that falls under low. For example, lowest 52 with root 0 becomes 48.
        const bool hasRoot =
            std::any_of (voicing.begin(), voicing.end(), [&] (int32_t note) { return note % 12 == chord.root; });
        if (! hasRoot)
        {
            auto& lowest = *std::min_element (voicing.begin(), voicing.end());
            lowest -= floorMod (lowest - chord.root, 12);
            if (lowest < low)
                lowest += 12;
        }
    }

    // Remaining slots are filled with unused candidates from the bottom of the range upward.
    for (size_t c = 0; c < candidates.size() && static_cast<int32_t> (voicing.size()) < voices; ++c)
    {
        if (! used[c])
        {
            used[c] = true;
            voicing.push_back (candidates[c]);
        }
    }

    // Deduplication is needed because the moved root may equal another chosen note. It can leave
    // fewer notes than voices.
    std::sort (voicing.begin(), voicing.end());
    voicing.erase (std::unique (voicing.begin(), voicing.end()), voicing.end());
}

std::vector<int32_t> notesInRange (const std::vector<int32_t>& pitchClasses, int32_t low, int32_t high)
{
    std::vector<int32_t> notes;
    notesInRange (pitchClasses, low, high, notes);
    return notes;
}

void notesInRange (const std::vector<int32_t>& pitchClasses, int32_t low, int32_t high, std::vector<int32_t>& notes)
{
    notes.clear();
    // An inverted range yields an empty list.
    if (low > high)
        return;

    // A 64-bit counter so that a range ending at the largest int still terminates.
    for (int64_t note = low; note <= high; ++note)
        if (contains (pitchClasses, static_cast<int32_t> (note % 12)))
            notes.push_back (static_cast<int32_t> (note));
}

std::vector<int32_t> scalePitchClasses (const Scale& scale, int32_t key)
{
    std::vector<int32_t> pcs;
    scalePitchClasses (scale, key, pcs);
    return pcs;
}

// Keeps the scale's step order shifted by key, wrapping past 11. Key 9 major gives 9, 11, 1, 2, 4,
// 6, 8.
void scalePitchClasses (const Scale& scale, int32_t key, std::vector<int32_t>& pcs)
{
    pcs.clear();
    pcs.reserve (scale.steps.size());
    for (const auto step : scale.steps)
        pcs.push_back (floorMod (key + step, 12));
}

// Searches outward from the note, testing below before above at each distance, so a tie returns
// the lower note. For example, 61 in {0, 4, 7} gives 60. When no pitch class from 0 to 11 is in
// the set, as with an empty set, the note is returned unchanged.
int32_t nearestInSet (int32_t note, const std::vector<int32_t>& pitchClasses)
{
    for (int32_t d = 0; d < 12; ++d)
    {
        if (contains (pitchClasses, floorMod (note - d, 12)))
            return note - d;
        if (contains (pitchClasses, floorMod (note + d, 12)))
            return note + d;
    }
    return note;
}
} // namespace tq::halvane
