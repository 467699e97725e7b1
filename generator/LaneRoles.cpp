// The lane step and the seven role generators.
//
// Every random choice comes from the lane's rngA, in a fixed order per role, so that a
// variation number gives the same notes: reordering, adding or skipping a draw changes
// the music of every later step. A test that is skipped makes no draw; a probability
// test always draws, even when prob is 0 or 1.
//
// Float-only terms (draws, density, length, accents, velocity) are computed in single
// precision; beats and durations in double, widening a float term where it meets a beat.

#include "GeneratorEngine.h"

#include "DetMath.h"

#include <algorithm>
#include <cmath>

using namespace tq::halvane;

namespace
{
// Melody note spacing, indexed by a mix of density and a draw.
constexpr double durationFactors[8] = {0.5, 1.0, 1.0, 1.5, 2.0, 2.0, 3.0, 4.0};

// Beats per Arp or Pulse step, indexed by the lane's rate choice ("2", "1", "1/2", "1/4", "1/8").
constexpr double rateStepBeats[5] = {2.0, 1.0, 0.5, 0.25, 0.125};

enum ArpOrder
{
    arpUp = 0,
    arpDown = 1,
    arpUpDown = 2,
    arpRandom = 3
};

constexpr double pi = 3.141592653589793;

int32_t mod12 (int32_t x) { return ((x % 12) + 12) % 12; }

uint16_t pitchClassMask (const std::vector<int32_t>& pitchClasses)
{
    uint16_t mask = 0;
    for (auto pc : pitchClasses)
        mask = static_cast<uint16_t> (mask | (1u << mod12 (pc)));
    return mask;
}

// The notes from low to high whose pitch class is in the mask, ascending; kept on the
// stack so that a step builds no list on the heap.
struct NotesInRange
{
    int32_t notes[128];
    int32_t count = 0;
};

void collectNotesInRange (uint16_t mask, int32_t low, int32_t high, NotesInRange& out)
{
    out.count = 0;
    for (int32_t n = std::max (low, 0); n <= std::min (high, 127); ++n)
        if ((mask >> mod12 (n)) & 1u)
            out.notes[out.count++] = n;
}

// Index into a list of count entries from a draw; the clamp guards a product that rounds up to count.
int32_t drawnIndex (float u, size_t count)
{
    const auto i = static_cast<int32_t> (u * static_cast<float> (count));
    return std::clamp (i, 0, static_cast<int32_t> (count) - 1);
}
} // namespace

//==============================================================================
double GeneratorEngine::secondsAtBeat (double beat) const
{
    return (beat - beatAtTempoChange) * 60.0 / std::max (lastTempo, 1.0) +
           static_cast<double> (samplesAtTempoChange) / sampleRate;
}

int32_t GeneratorEngine::noteVelocity (const LaneSettings& lane, LaneState& state, float accent)
{
    const double t = secondsAtBeat (stepBeat);
    const float u = uniform01 (state.rngA);
    const float fade = fadeGain (t);

    float v = (fade * 0.65f + 0.35f) * settings.level * ((2.0f * u - 1.0f) * lane.velRand * 0.6f + 1.0f) *
              (accent * lane.velocity) * (settings.brightness * 0.5f + 0.75f);

    // Sustained roles swell with the breathing; moving roles would sound pumped.
    if (settings.breath > 0.0f && (lane.role == droneRole || lane.role == padRole))
        v = v * (breathEnvelope (t) * 0.3f + 0.85f);

    auto n = static_cast<int32_t> (std::lroundf (v * 127.0f));
    if (settings.gentle)
        n = std::min (n, 92);
    return std::clamp (n, 1, 127);
}

void GeneratorEngine::emitLaneNote (int32_t lane, double beat, int32_t note, int32_t velocity, double duration)
{
    if (! isLane (lane))
        return;

    auto& state = laneStates[lane];
    // The buffer has room for a 128-beat pass stepped in eighths; a pass that makes more
    // notes replays only its first maxLoopNotes.
    if (settings.lanes[static_cast<size_t> (lane)].loop && state.recordingLoop && hasRoom (state.loopNotes, 1))
        state.loopNotes.push_back ({beat - state.loopStartBeat, note, velocity, duration});

    scheduleNote (lane, beat, note, velocity, duration);
}

bool GeneratorEngine::probabilityPasses (int32_t lane)
{
    return settings.lanes[static_cast<size_t> (lane)].prob > uniform01 (laneStates[lane].rngA);
}

//==============================================================================
void GeneratorEngine::laneStep (int32_t lane, double beat)
{
    if (! isLane (lane))
        return;

    stepBeat = beat;
    const auto& settingsOfLane = settings.lanes[static_cast<size_t> (lane)];
    auto& state = laneStates[lane];

    if (! settingsOfLane.loop)
        loopSeenOn[lane] = false;
    else if (runLoopHead (lane, beat))
        return;

    lanePitchSet (settingsOfLane, stepPitchSet);
    RoleStep step{lane, beat, 0.0f, 0.0f, stepPitchSet, 0, 0};
    step.density = std::clamp (settingsOfLane.density * macroFactor (settings.density), 0.0f, 1.0f);
    if (settings.gentle)
        step.density = std::min (step.density, 0.7f);
    step.length = settingsOfLane.length * macroFactor (settings.space);
    step.low = laneLowNote (settingsOfLane);
    step.high = laneHighNote (settingsOfLane);

    double next = 0.0;
    switch (settingsOfLane.role)
    {
    case droneRole:
        next = droneStep (step);
        break;
    case padRole:
        next = padStep (step);
        break;
    case melodyRole:
        next = melodyStep (step);
        break;
    case arpRole:
        next = pulseOrArpStep (step, false);
        break;
    case cloudRole:
        next = cloudStep (step);
        break;
    case pulseRole:
        next = pulseOrArpStep (step, true);
        break;
    case bassRole:
    default:
        next = bassStep (step);
        break;
    }

    // A recording pass must end on time, so no step may jump past its end.
    if (settingsOfLane.loop && state.recordingLoop)
        next = std::min (next, state.loopStartBeat + std::max (static_cast<double> (settingsOfLane.loopBeats), 2.0));

    // A step that would not move the lane forward (a chord change at or before it) retries shortly after.
    if (next <= beat)
        next = beat + 0.0625;

    state.nextEventBeat = next;
}

//==============================================================================
double GeneratorEngine::droneStep (const RoleStep& step)
{
    const auto& lane = settings.lanes[static_cast<size_t> (step.lane)];
    auto& state = laneStates[step.lane];

    const double duration = (nextChordBeat - step.beat) + 1.0 + static_cast<double> (3.0f * step.length);

    int32_t notes[3];
    int32_t count = 0;
    const int32_t rootNote = step.low + mod12 (chord.root - step.low);
    notes[count++] = rootNote;
    if (step.density > 0.35f)
        notes[count++] = scaleFifth (rootNote);
    if (step.density > 0.7f)
        notes[count++] = rootNote + 12;

    for (int32_t i = 0; i < count; ++i)
    {
        // A skipped note keeps its place in the strum spacing.
        if (notes[i] > step.high + 12)
            continue;
        if (! probabilityPasses (step.lane))
            continue;
        const int32_t velocity = noteVelocity (lane, state, 0.9f);
        emitLaneNote (step.lane, step.beat + 0.05 * i, notes[i], velocity, duration);
    }

    // The loop length doubles as the re-strike period, whether the loop is on or not.
    return std::min (step.beat + std::max (static_cast<double> (lane.loopBeats), 8.0), nextChordBeat);
}

double GeneratorEngine::padStep (const RoleStep& step)
{
    const auto& lane = settings.lanes[static_cast<size_t> (step.lane)];
    auto& state = laneStates[step.lane];

    const auto voices = std::clamp (
        static_cast<int32_t> (std::lroundf ((step.density * 0.6f + 0.6f) * static_cast<float> (lane.voices))), 1, 8);
    // Voiced into a separate list, since the new voicing is led from the old one; the copy
    // back reuses the lane's storage.
    voiceChord (state.voicing, chord, voices, step.low, step.high, state.rngA, voicingScratch, nextVoicing);
    state.voicing = nextVoicing;

    for (const auto note : state.voicing)
    {
        if (! probabilityPasses (step.lane))
            continue;
        const float u = uniform01 (state.rngA);
        const auto offset = static_cast<double> (u * step.length * 2.5f);
        const int32_t velocity = noteVelocity (lane, state, 0.8f);
        const double duration =
            std::max ((nextChordBeat - step.beat) + 0.5 + static_cast<double> (2.0f * step.length) - offset, 0.5);
        emitLaneNote (step.lane, step.beat + offset, note, velocity, duration);
    }

    return nextChordBeat;
}

int32_t GeneratorEngine::walkScaleTones (int32_t from, int32_t count) const
{
    uint16_t scaleMask = 0;
    for (const auto step : currentScale().steps)
        scaleMask = static_cast<uint16_t> (scaleMask | (1u << mod12 (settings.key + step)));
    if (count == 0 || scaleMask == 0)
        return from;

    const int32_t direction = count > 0 ? 1 : -1;
    int32_t remaining = std::abs (count);
    int32_t note = from;
    while (remaining > 0)
    {
        note += direction;
        if ((scaleMask >> mod12 (note)) & 1u)
            --remaining;
    }
    return note;
}

double GeneratorEngine::melodyStep (const RoleStep& step)
{
    const auto& lane = settings.lanes[static_cast<size_t> (step.lane)];
    auto& state = laneStates[step.lane];
    const double beat = step.beat;

    if (state.restUntilBeat > beat)
        return state.restUntilBeat;

    if (state.phraseNotesLeft <= 0)
    {
        const float u = uniform01 (state.rngA);
        const auto spread = static_cast<float> (1 + static_cast<int32_t> (6.0f * step.density));
        state.phraseNotesLeft = static_cast<int32_t> (u * spread) + 3;

        // A new phrase waits for the top of the breath, so the line breathes with the piece.
        if (settings.breath > 0.0f)
        {
            const double breath = static_cast<double> (settings.breath);
            const double t = secondsAtBeat (beat);
            const double phase = std::fmod (std::max (t, 0.0) * breath / 60.0, 1.0);
            const double target = phase < 0.4 ? 0.4 : 1.4;
            const double wait = (target - phase) * (60.0 / breath) * blockTempo / 60.0;
            if (wait > 0.25)
                return beat + wait;
        }
    }

    const float uIndex = uniform01 (state.rngA);
    const int32_t idx =
        std::clamp (static_cast<int32_t> ((1.0f - step.density) * 5.0f) + static_cast<int32_t> (3.0f * uIndex), 0, 7);
    const double stepBeats = static_cast<double> (step.length * 0.8f + 0.6f) * durationFactors[idx];

    int32_t note = 0;
    if (state.lastNote < 0)
    {
        note = nearestInSet ((step.low + step.high) / 2, step.pitchSet);
    }
    else
    {
        const float leapChance = settings.gentle ? 0.05f : settings.motion * 0.3f + 0.12f;
        const float u1 = uniform01 (state.rngA);
        const float u2 = uniform01 (state.rngA);
        int32_t k = 0;
        if (leapChance > u1)
        {
            k = static_cast<int32_t> (9.0f * u2) - 4;
        }
        else
        {
            const float u3 = uniform01 (state.rngA);
            k = (1 + static_cast<int32_t> (2.0f * u3)) * (static_cast<int32_t> (3.0f * u2) - 1);
        }

        note = walkScaleTones (state.lastNote, k);

        // Long notes rest on chord tones; short ones may pass through the scale.
        if (durationFactors[idx] >= 2.0 && lane.follow == followChord)
            note = nearestInSet (note, chord.pitchClasses);

        if (note < step.low)
            note += 12;
        if (note > step.high)
            note -= 12;
    }

    state.lastNote = note;
    const auto arc = static_cast<float> (detSin (static_cast<double> (state.phraseNotesLeft) * pi / 6.0));
    const float accent = 0.3f * arc + 0.85f;

    if (probabilityPasses (step.lane))
    {
        const double duration = stepBeats * static_cast<double> (step.length * 0.6f + 0.7f);
        const int32_t velocity = noteVelocity (lane, state, accent);
        emitLaneNote (step.lane, beat, note, velocity, duration);
    }

    const double next = beat + stepBeats;
    state.phraseNotesLeft -= 1;
    if (state.phraseNotesLeft <= 0)
    {
        const float u = uniform01 (state.rngA);
        state.restUntilBeat = next + static_cast<double> (macroFactor (settings.space) * (1.0f - step.density) * 8.0f) +
                              static_cast<double> (4.0f * u);
    }
    return next;
}

double GeneratorEngine::pulseOrArpStep (const RoleStep& step, bool isPulse)
{
    const auto& lane = settings.lanes[static_cast<size_t> (step.lane)];
    auto& state = laneStates[step.lane];

    const double stepBeats = rateStepBeats[std::clamp (lane.rate, 0, 4)];
    const int32_t steps = std::max (lane.euSteps, 1);
    const int32_t pos = ((lane.euRot + state.stepIndex) % steps + steps) % steps;

    bool hit = false;
    if (lane.euPulses > 0)
    {
        const int32_t k = std::min (lane.euPulses, steps);
        hit = (k * pos) % steps < k;
    }
    else
    {
        hit = step.density * 0.75f + 0.25f > uniform01 (state.rngA);
    }

    if (hit && probabilityPasses (step.lane))
    {
        int32_t note = 0;
        const int32_t middle = (step.low + step.high) / 2;
        if (isPulse)
        {
            pulsePitchClasses.clear();
            pulsePitchClasses.push_back (chord.root);
            pulsePitchClasses.push_back (mod12 (scaleFifth (chord.root)));
            note = nearestInSet (middle, pulsePitchClasses);
        }
        else
        {
            NotesInRange candidates;
            collectNotesInRange (pitchClassMask (step.pitchSet), step.low, step.high, candidates);
            if (candidates.count == 0)
                candidates.notes[candidates.count++] = nearestInSet (middle, step.pitchSet);
            const int32_t c = candidates.count;

            const int32_t a = state.arpIndex;
            int32_t index = 0;
            switch (lane.arp)
            {
            case arpUp:
                index = a % c;
                break;
            case arpDown:
                index = c - 1 - (a % c);
                break;
            case arpRandom:
                index = drawnIndex (uniform01 (state.rngA), static_cast<size_t> (c));
                break;
            case arpUpDown:
            default:
            {
                // Bounce between the ends without repeating them.
                const int32_t period = std::max (2 * c - 2, 1);
                const int32_t m = a % period;
                index = m < c ? m : period - m;
                break;
            }
            }
            state.arpIndex += 1;
            note = candidates.notes[std::clamp (index, 0, c - 1)];
        }

        const float accent = pos == 0 ? 1.1f : 0.9f;
        const double duration = static_cast<double> (step.length * 1.4f + 0.3f) * stepBeats;
        const int32_t velocity = noteVelocity (lane, state, accent);
        emitLaneNote (step.lane, step.beat, note, velocity, duration);
    }

    state.stepIndex += 1;
    return step.beat + stepBeats;
}

double GeneratorEngine::cloudStep (const RoleStep& step)
{
    const auto& lane = settings.lanes[static_cast<size_t> (step.lane)];
    auto& state = laneStates[step.lane];

    // Denser near the top of the breath, sparser in its trough.
    const float f = settings.breath > 0.0f ? 1.5f - breathEnvelope (secondsAtBeat (step.beat)) : 1.0f;
    const auto mean = static_cast<double> ((16.0f - step.density * 15.0f) * f);

    NotesInRange candidates;
    collectNotesInRange (pitchClassMask (step.pitchSet), step.low, step.high, candidates);
    if (candidates.count > 0 && probabilityPasses (step.lane))
    {
        const auto index = drawnIndex (uniform01 (state.rngA), static_cast<size_t> (candidates.count));
        const int32_t note = candidates.notes[index];
        const float uAccent = uniform01 (state.rngA);
        const float accent = 0.7f + 0.5f * uAccent;
        const int32_t velocity = noteVelocity (lane, state, accent);
        const float uDuration = uniform01 (state.rngA);
        const auto duration = static_cast<double> (uDuration * step.length * 2.5f + 0.4f);
        emitLaneNote (step.lane, step.beat, note, velocity, duration);
    }

    // Exponential gaps make the notes fall like rain rather than on a grid.
    const float uGap = uniform01 (state.rngA);
    const double gap = -mean * detLog (static_cast<double> (std::max (uGap, 0.0001f)));
    return step.beat + std::max (gap, 0.25);
}

double GeneratorEngine::bassStep (const RoleStep& step)
{
    const auto& lane = settings.lanes[static_cast<size_t> (step.lane)];
    auto& state = laneStates[step.lane];

    int32_t note = step.low + mod12 (chord.root - step.low);
    if (note > step.high)
        note -= 12;

    const double remain = nextChordBeat - step.beat;
    const bool atStart = step.beat < chordStartBeat + 0.5;

    if (! atStart)
    {
        const float u = uniform01 (state.rngA);
        if (step.density - 0.3f > u)
            note = scaleFifth (note);
    }

    const double span = (step.density > 0.5f && atStart && remain > 4.0) ? remain * 0.5 : remain;

    if (probabilityPasses (step.lane))
    {
        const int32_t velocity = noteVelocity (lane, state, 1.0f);
        emitLaneNote (step.lane, step.beat, note, velocity, span * static_cast<double> (step.length * 0.5f + 0.5f));
    }

    return remain > span ? step.beat + span : nextChordBeat;
}
