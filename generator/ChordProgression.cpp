#include "GeneratorEngine.h"

#include "DetMath.h"

#include <algorithm>
#include <cmath>

using namespace tq::halvane;

namespace
{
struct WalkStep
{
    int32_t step;
    float weight;
};

float effectiveTension (const EngineSettings& settings) noexcept
{
    return settings.gentle ? std::min (0.3f, settings.tension) : settings.tension;
}

// Drone, Pad and Bass lanes hold the chord: they play again at once when it changes.
// Looping lanes keep replaying their recorded phrase instead.
void retriggerChordLanes (const EngineSettings& settings, LaneState (&states)[numLanes], double beat) noexcept
{
    for (size_t i = 0; i < numLanes; ++i)
    {
        const auto& lane = settings.lanes[i];
        if (lane.on && ! lane.loop && (lane.role == droneRole || lane.role == padRole || lane.role == bassRole))
            states[i].nextEventBeat = beat;
    }
}

// "Slow walk": a weighted step from the current degree, with returns to the tonic that get
// likelier the less motion there is. Without tension, degrees whose fifth is not perfect are
// retried a few times. Every try takes exactly three draws, whether or not it stands.
int32_t slowWalk (const Scale& scale, int32_t current, float motion, float tension, uint32_t& rng)
{
    const auto n = static_cast<int32_t> (scale.steps.size());
    const WalkStep table[] = {
        {3, 3.0f},  {-3, 2.5f},         {4, 2.0f},           {-4, 2.0f},         {2, 1.6f},
        {-2, 1.8f}, {1, motion + 0.9f}, {-1, motion + 1.0f}, {5, motion + 0.4f}, {0, 0.6f},
    };

    float sum = 0.0f;
    for (const auto& row : table)
        sum += row.weight;

    int32_t candidate = current;
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        uniform01 (rng); // advances the state only

        float m = uniform01 (rng) * sum;
        int32_t step = 0;
        for (const auto& row : table)
        {
            m -= row.weight;
            if (m <= 0.0f)
            {
                step = row.step;
                break;
            }
        }

        const float r2 = uniform01 (rng);
        candidate = (1.0f - motion) * 0.18f > r2 ? 0 : floorMod (current + step, n);

        const bool perfectFifth =
            (degreeSemitones (scale, candidate + 4) - degreeSemitones (scale, candidate) + 12) % 12 == 7;
        if (n < 6 || perfectFifth || tension >= 0.5f)
            break;
    }
    return candidate;
}
} // namespace

double GeneratorEngine::chordLengthBeats() const
{
    double c = static_cast<double> (settings.chordBeats) / static_cast<double> (macroFactor (settings.motion));

    if (settings.breath > 0.0f)
    {
        // A chord lasts a whole number of breaths, at least one. blockTempo is still the
        // previous block's when playback starts or the host jumps.
        const double breathBeats = ((60.0 / static_cast<double> (settings.breath)) * blockTempo) / 60.0;
        c = std::max (std::round (c / breathBeats), 1.0) * breathBeats;
    }
    return std::max (c, 2.0);
}

void GeneratorEngine::nextChord (double beat)
{
    const auto& scale = currentScale();
    const auto n = static_cast<int32_t> (scale.steps.size());
    const float tension = effectiveTension (settings);

    ++chordSerial;

    switch (settings.progression)
    {
    case 1: // Drone: mostly stays, now and then leans to a neighbouring chord and back
    {
        const float r = uniform01 (chordRng);
        if (r < 0.85f)
            break;
        if (progressionState != 0)
            progressionState = 0;
        else if (n < 6)
            progressionState = 2;
        else
            progressionState = uniform01 (chordRng) < 0.5f ? 3 : 4;
        break;
    }
    case 2: // Two chords: the tonic and one other, in turn
        if (progressionState != 0)
            progressionState = 0;
        else
            progressionState = n < 6 ? 3 : 5;
        break;
    default:
        progressionState = slowWalk (scale, progressionState, settings.motion, tension, chordRng);
        break;
    }

    // Built anew even on the same degree, so suspension and tension tones are drawn again.
    buildChord (scale, settings.key, progressionState, settings.color, tension, chordRng, chord);

    chordStartBeat = beat;
    currentChordLengthBeats = chordLengthBeats();
    nextChordBeat = beat + currentChordLengthBeats;

    retriggerChordLanes (settings, laneStates, beat);
}

void GeneratorEngine::adoptLeadChord (const LinkState& lead, double beat)
{
    lastLeadChordSerial = lead.chordSerial;

    chord.degree = 0;
    chord.root = lead.chordRoot;
    chord.pitchClasses.clear();
    chord.pitchClasses.push_back (lead.chordRoot);
    for (int32_t pc = 0; pc < 12; ++pc)
        if ((lead.pitchClassMask & (1u << pc)) != 0 && pc != lead.chordRoot)
            chord.pitchClasses.push_back (pc);

    // Bounded read: the name stays within its 15 characters even if the copy was not terminated.
    const auto* name = lead.chordName;
    chord.name.assign (name, static_cast<size_t> (std::find (name, name + 15, '\0') - name));

    chordStartBeat = lead.chordStartBeat;
    currentChordLengthBeats = std::max (lead.chordLengthBeats, 1.0);
    // The Lead's beats are this instance's own only when both play to the host's clock; then
    // the Lead's chord ends within its length after the block it changed in. On two clocks the
    // Lead's beat may run far ahead of this one, and notes held to it would last ever longer
    // as the two drift apart; the change is then taken a chord length after this block.
    const double latestEnd = beat + blockLengthBeats + currentChordLengthBeats;
    nextChordBeat = std::min (std::max (lead.chordStartBeat + currentChordLengthBeats, beat + 0.5), latestEnd);

    retriggerChordLanes (settings, laneStates, beat);
}
