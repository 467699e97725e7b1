// Loop lanes: a lane with its loop on records one pass of its role's notes, then replays
// the recording pass after pass like a tape loop. Replayed notes may mutate a little and
// the change stays in the buffer, so the loop drifts slowly; every replayed note is moved
// onto the current harmony and into the lane's range.

#include "GeneratorEngine.h"

#include "DetMath.h"
#include "EngineInternals.h"

#include <algorithm>
#include <cmath>

using namespace tq::halvane;

namespace
{
bool sortsBefore (const LoopNote& a, const LoopNote& b)
{
    if (a.offsetBeats != b.offsetBeats)
        return a.offsetBeats < b.offsetBeats;
    return a.note < b.note;
}
} // namespace

//==============================================================================
bool GeneratorEngine::runLoopHead (int32_t lane, double beat)
{
    const auto& settingsOfLane = settings.lanes[static_cast<size_t> (lane)];
    auto& state = laneStates[lane];
    const double loopLen = std::max (static_cast<double> (settingsOfLane.loopBeats), 2.0);

    // A loop switched on while the lane plays starts recording here. Keeping the old pass
    // start would replay every pass since then at once, all of them late.
    if (! loopSeenOn[lane])
    {
        loopSeenOn[lane] = true;
        state.recordingLoop = true;
        state.loopStartBeat = beat;
        state.loopPlayIndex = 0;
        state.loopNotes.clear();
    }

    if (state.recordingLoop)
    {
        if (beat < state.loopStartBeat + loopLen)
            return false;

        endRecordingPass (lane, beat, loopLen);
        return true;
    }

    replayLoopEntry (lane, beat, loopLen);
    return true;
}

void GeneratorEngine::endRecordingPass (int32_t lane, double beat, double loopLen)
{
    auto& state = laneStates[lane];
    loopReachedBeat[lane] = beat;
    state.recordingLoop = false;
    state.loopPlayIndex = 0;
    state.loopStartBeat += loopLen;

    sortLoopNotes (state.loopNotes);

    // Nothing to replay: record again from the new pass start, at once.
    if (state.loopNotes.empty())
    {
        state.recordingLoop = true;
        state.nextEventBeat = state.loopStartBeat;
    }
    else
    {
        state.nextEventBeat = state.loopStartBeat + state.loopNotes.front().offsetBeats;
    }
}

void GeneratorEngine::replayLoopEntry (int32_t lane, double beat, double loopLen)
{
    const auto& settingsOfLane = settings.lanes[static_cast<size_t> (lane)];
    auto& state = laneStates[lane];
    auto& notes = state.loopNotes;

    if (notes.empty() || state.loopPlayIndex >= static_cast<int32_t> (notes.size()))
    {
        loopReachedBeat[lane] = beat;
        state.loopStartBeat += loopLen;
        state.loopPlayIndex = 0;
        if (notes.empty())
        {
            state.recordingLoop = true;
            state.nextEventBeat = state.loopStartBeat;
        }
        else
        {
            state.nextEventBeat = state.loopStartBeat + notes.front().offsetBeats;
        }
        return;
    }

    auto& entry = notes[static_cast<size_t> (state.loopPlayIndex)];
    state.loopPlayIndex += 1;

    // Replay keeps the buffer order, so an entry that a timing mutation moved before its
    // predecessor comes due behind a step this pass has already run, perhaps in a block
    // already played. It sounds at the latest step beat of the pass instead: placed at its
    // own beat it would come out at the start of whichever block runs it, and the music
    // would change with the host's block size.
    loopReachedBeat[lane] = std::max (loopReachedBeat[lane], beat);
    stepBeat = loopReachedBeat[lane];

    lanePitchSet (settingsOfLane, stepPitchSet);
    const auto& pitchSet = stepPitchSet;

    // The test draw is made even at mutate 0, so the draws that follow do not depend on it.
    const float chance = settingsOfLane.mutate * macroFactor (settings.motion) * 0.5f;
    if (chance > uniform01 (state.rngA))
    {
        const float kind = uniform01 (state.rngA);
        if (kind < 0.6f)
        {
            const float u = uniform01 (state.rngA);
            entry.note = nearestInSet (entry.note + static_cast<int32_t> (7.0f * u) - 3, pitchSet);
        }
        else if (kind < 0.8f)
        {
            entry.velocity = std::max (entry.velocity / 2, 1);
        }
        else
        {
            const float u = uniform01 (state.rngA);
            entry.offsetBeats =
                std::clamp (entry.offsetBeats + static_cast<double> ((u - 0.5f) * 0.5f), 0.0, loopLen - 0.01);
        }
    }

    // Follow the harmony of this pass without rewriting the recording.
    int32_t pitch = nearestInSet (entry.note, pitchSet);
    const int32_t high = laneHighNote (settingsOfLane);
    const int32_t low = laneLowNote (settingsOfLane);
    while (pitch > high && pitch - 12 >= 0)
        pitch -= 12;
    while (pitch < low && pitch + 12 <= 127)
        pitch += 12;

    if (settingsOfLane.prob > uniform01 (state.rngA))
    {
        // The recorded velocity already carries the fade of its pass; scaling it again
        // by the current fade is how the loop sinks into a fade-out.
        const float fade = fadeGain (secondsAtBeat (beat));
        const auto velocity = std::clamp (
            static_cast<int32_t> (std::lroundf ((fade * 0.65f + 0.35f) * static_cast<float> (entry.velocity))), 1, 127);
        scheduleNote (lane, state.loopStartBeat + entry.offsetBeats, pitch, velocity, entry.durationBeats);
    }

    // Replay keeps the buffer order; a timing mutation can make the next beat lie behind
    // this one, and that step then runs at once (its note no earlier than this one).
    const auto index = static_cast<size_t> (state.loopPlayIndex);
    state.nextEventBeat = state.loopStartBeat + (index < notes.size() ? notes[index].offsetBeats : loopLen);
}

void GeneratorEngine::sortLoopNotes (std::vector<LoopNote>& notes)
{
    stableSortWithScratch (notes, loopSortScratch, sortsBefore);
}
