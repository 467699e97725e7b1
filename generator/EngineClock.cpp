#include "DetMath.h"
#include "EngineInternals.h"
#include "GeneratorEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

using namespace tq::halvane;

namespace
{
constexpr int maxSchedulerRounds = 512;
// The engine plays between the ends of the tempo parameter's range, also to a host's clock:
// the room for its lists is worked out for these tempi (EngineCapacity.h). A slower host is
// followed beat for beat, each block played at the lowest tempo. A faster one is not: its
// beats would crowd more steps into each second than the room is made for, so the engine
// plays on at the highest tempo on its own clock from where it is, and takes up the host's
// position again, as a jump, once the host is back within the range.
constexpr double minimumTempo = ranges::tempo.lowest();
constexpr double maximumTempo = ranges::tempo.highest();
constexpr double hostJumpBeats = 0.25;
constexpr double pi = 3.141592653589793;
constexpr double halfPi = 1.5707963267948966;

uint32_t stirSeed (uint32_t s) noexcept
{
    if (s == 0)
        s = 1;
    for (int i = 0; i < 4; ++i)
        xorshift32 (s);
    return s;
}

// Back to the state after construction. The voicing and the loop buffer keep their storage,
// emptied: a start of playback runs on the audio thread, which must neither free nor
// reserve.
void resetLaneState (LaneState& state)
{
    auto voicing = std::move (state.voicing);
    auto loopNotes = std::move (state.loopNotes);
    state = LaneState{};
    voicing.clear();
    loopNotes.clear();
    state.voicing = std::move (voicing);
    state.loopNotes = std::move (loopNotes);
}
} // namespace

namespace tq::halvane
{
uint32_t chordRngSeed (int32_t seed) noexcept
{
    const auto s = static_cast<uint32_t> (seed);
    return stirSeed (1831565813u - s * 1640531535u);
}

uint32_t laneRngASeed (int32_t seed, int32_t lane) noexcept
{
    const auto s = static_cast<uint32_t> (seed);
    const auto i = static_cast<uint32_t> (lane);
    return stirSeed (s * 906844735u + i * 349612873u - 287666506u);
}

uint32_t laneRngBSeed (int32_t seed, int32_t lane) noexcept
{
    const auto s = static_cast<uint32_t> (seed);
    const auto i = static_cast<uint32_t> (lane);
    return stirSeed (0u - i * 1509737097u - s * 1326582065u - 1427915808u);
}

bool followsHostPosition (const EngineSettings& settings, bool hostPlaying, double hostBpm) noexcept
{
    return settings.clockHost && hostPlaying && ! (hostBpm > maximumTempo);
}

void sortEventsByOffset (std::vector<EngineEvent>& events, std::vector<EngineEvent>& scratch)
{
    stableSortWithScratch (events, scratch,
                           [] (const EngineEvent& a, const EngineEvent& b) { return a.sampleOffset < b.sampleOffset; });
}

} // namespace tq::halvane

void GeneratorEngine::setSampleRate (double newSampleRate)
{
    // Restating the counts and starting the beat line again at the beat reached keeps the
    // music where it was instead of jumping back or ahead.
    if (newSampleRate != sampleRate && sampleRate > 0.0)
    {
        const auto ratio = newSampleRate / sampleRate;
        totalSamples = static_cast<int64_t> (std::llround (static_cast<double> (totalSamples) * ratio));
        samplesAtTempoChange = totalSamples;
        beatAtTempoChange = lastBlockEndBeat;
        elapsedSeconds = static_cast<double> (totalSamples) / newSampleRate;
    }
    sampleRate = newSampleRate;
}

double GeneratorEngine::tempoFor (const EngineSettings& s, bool hostPlaying, double hostBpm) noexcept
{
    if (s.clockHost && hostPlaying)
        return hostBpm > maximumTempo ? maximumTempo : std::max (hostBpm, minimumTempo);
    return std::min (static_cast<double> (std::max (s.tempo, static_cast<float> (minimumTempo))), maximumTempo);
}

double GeneratorEngine::beatTempo (const EngineSettings& s, bool hostPlaying, double hostBpm) noexcept
{
    return followsHostPosition (s, hostPlaying, hostBpm) ? hostBpm : tempoFor (s, hostPlaying, hostBpm);
}

//==============================================================================
void GeneratorEngine::renderBlock (int32_t n, bool hostPlaying, double hostPpq, double hostBpm,
                                   std::vector<EngineEvent>& out)
{
    applyRestartRequest();
    events.clear();

    // Hosts may call with an empty block (to pass parameter changes, say). There is no
    // sample to put an event on, so nothing advances and nothing is emitted; whatever the
    // settings ask for happens in the next block that has samples.
    if (n <= 0)
    {
        out.clear();
        return;
    }

    const bool hostSynced = followsHostPosition (settings, hostPlaying, hostBpm);
    const double bpm = tempoFor (settings, hostPlaying, hostBpm);

    const bool stoppedByHost = settings.clockHost && ! hostPlaying && ! settings.runWhenHostStopped;
    if (! settings.run || stoppedByHost || sessionFinished)
    {
        if (playing)
        {
            allNotesOff (0);
            playing = false;
            for (auto& state : laneStates)
                state.active = false;
        }
        display.running = false;
        // Written here too (not only while playing) so the editor can show that the session ended.
        display.sessionFinished = sessionFinished;
        out.assign (events.begin(), events.end());
        return;
    }

    if (! playing)
        startPlayback (settings.clockHost && hostPlaying ? hostPpq : 0.0);

    double start = 0.0;
    double end = 0.0;
    if (hostSynced)
    {
        if (std::abs (hostPpq - lastBlockEndBeat) > hostJumpBeats)
            relocateToHostPosition (hostPpq);

        start = hostPpq;
        end = ((bpm / 60.0) / sampleRate) * static_cast<double> (n) + hostPpq;
        // Keep the free clock anchored here, so a host that stops while run_stopped is on
        // carries on from this block without a jump.
        beatAtTempoChange = hostPpq;
        samplesAtTempoChange = totalSamples;
        lastTempo = bpm;
    }
    else
    {
        // A new tempo bends the beat line at the last block boundary instead of jumping.
        if (std::abs (bpm - lastTempo) > 1e-9)
        {
            beatAtTempoChange = lastBlockEndBeat;
            samplesAtTempoChange = totalSamples;
            lastTempo = bpm;
        }
        const auto samplesBefore = static_cast<double> (totalSamples - samplesAtTempoChange);
        const auto samplesAfter = static_cast<double> (static_cast<int64_t> (n) - samplesAtTempoChange + totalSamples);
        start = ((samplesBefore * bpm) / 60.0) / sampleRate + beatAtTempoChange;
        end = ((samplesAfter * bpm) / 60.0) / sampleRate + beatAtTempoChange;
    }

    blockStartBeat = start;
    blockLengthBeats = end - start;
    blockSamples = n;
    blockTempo = bpm;
    storeForReaders (currentTempo, bpm);
    const int64_t blockStartSample = totalSamples;
    totalSamples += n;
    elapsedSeconds = static_cast<double> (totalSamples) / sampleRate;

    if (settings.session > 0.0f && elapsedSeconds >= static_cast<double> (settings.session) * 60.0)
    {
        sessionFinished = true;
        stopPlayback (n - 1);
        display.sessionFinished = true;
        out.assign (events.begin(), events.end());
        return;
    }

    if (linkFollowing)
    {
        // A Lead chord is taken when the credit allows; until then the one before plays on,
        // and the Lead's latest chord is taken once it does.
        if (leadState.chordSerial != 0 && leadState.chordSerial != lastLeadChordSerial &&
            followChangeCredit >= capacity::followChangeSeconds)
        {
            followChangeCredit -= capacity::followChangeSeconds;
            adoptLeadChord (leadState, start);
        }
        // A follower never changes chord by itself; the next change only stays ahead for
        // the roles that time their notes by it.
        if (end > nextChordBeat)
            nextChordBeat = end + currentChordLengthBeats;
    }

    followChangeCredit = std::min (followChangeCredit + static_cast<double> (n) / sampleRate,
                                   capacity::followChangeSeconds * capacity::followChangesAtOnce);

    switchLanes (start);
    runScheduler (end);

    renderControllers (blockStartSample, n);
    flushPending (end);
    sortEventsByOffset (events, sortScratch);

    lastBlockEndBeat = end;
    updateDisplay (end);
    out.assign (events.begin(), events.end());
}

void GeneratorEngine::relocateToHostPosition (double hostPpq)
{
    allNotesOff (0);
    pending.clear();
    for (auto& state : laneStates)
    {
        state.active = false;
        state.nextEventBeat = hostPpq;
    }
    chordStartBeat = hostPpq;
    nextChordBeat = hostPpq + chordLengthBeats();
}

void GeneratorEngine::switchLanes (double start)
{
    for (int lane = 0; lane < numLanes; ++lane)
    {
        const LaneSettings& laneSettings = settings.lanes[static_cast<size_t> (lane)];
        LaneState& state = laneStates[lane];

        if (laneSettings.on && ! state.active)
        {
            state.active = true;
            state.nextEventBeat = start;
            state.loopStartBeat = start;
            state.orbitOriginBeat = start;
            state.voicing.clear();
            state.loopNotes.clear();
            state.recordingLoop = laneSettings.loop;
        }
        else if (! laneSettings.on && state.active)
        {
            // Only this lane's notes stop; another lane on the same channel keeps sounding.
            const auto laneId = static_cast<int8_t> (lane);
            for (int channel = 0; channel < 16; ++channel)
            {
                for (int note = 0; note < 128; ++note)
                {
                    if (noteOnSerial[channel][note] != 0 && noteLane[channel][note] == laneId)
                    {
                        noteOnSerial[channel][note] = 0;
                        pushEvent (0, static_cast<uint8_t> (0x80 + channel), static_cast<uint8_t> (note), 0, laneId);
                    }
                }
            }
            pending.erase (std::remove_if (pending.begin(), pending.end(),
                                           [laneId] (const PendingNote& p) { return p.lane == laneId; }),
                           pending.end());
            state.soundingCount = 0;
            state.active = false;
        }
    }
}

void GeneratorEngine::runScheduler (double end)
{
    // Chord changes and lane steps run in beat order; at equal beats the chord change goes
    // first (so the step already hears the new chord), then the lanes in order. A block
    // that needs more rounds leaves the rest to the next block, where they run late.
    for (int round = 0; round < maxSchedulerRounds; ++round)
    {
        double candidate = linkFollowing ? 1e300 : nextChordBeat;
        int chosen = -1;
        for (int lane = 0; lane < numLanes; ++lane)
        {
            if (settings.lanes[static_cast<size_t> (lane)].on && candidate > laneStates[lane].nextEventBeat)
            {
                candidate = laneStates[lane].nextEventBeat;
                chosen = lane;
            }
        }

        if (! (candidate < end))
            break;

        if (chosen < 0)
            nextChord (nextChordBeat);
        else
            laneStep (chosen, candidate);
    }
}

void GeneratorEngine::updateDisplay (double end)
{
    for (int lane = 0; lane < numLanes; ++lane)
    {
        const LaneSettings& laneSettings = settings.lanes[static_cast<size_t> (lane)];
        const LaneState& state = laneStates[lane];
        const double origin = laneSettings.loop ? state.loopStartBeat : state.orbitOriginBeat;
        const double orbitBeats = std::max (static_cast<double> (laneSettings.loopBeats), 2.0);
        display.lanePhase[lane] = static_cast<float> (std::fmod ((end - origin) / orbitBeats + 10.0, 1.0));
        display.laneActivity[lane] =
            std::max (static_cast<float> (state.soundingCount) / 3.0f, display.laneActivity[lane] * 0.92f);
    }

    display.breath = breathEnvelope (elapsedSeconds);
    display.elapsedSeconds = static_cast<float> (elapsedSeconds);
    display.chordProgress =
        static_cast<float> (std::clamp ((end - chordStartBeat) / std::max (currentChordLengthBeats, 1.0), 0.0, 1.0));
    display.running = true;
    display.sessionFinished = sessionFinished;

    // The sixteenth byte is never written, so the editor always finds a terminated name.
    const std::string& name = chord.name;
    for (size_t i = 0; i < 15; ++i)
        display.chordName[i] = i < name.size() ? name[i] : '\0';
}

//==============================================================================
void GeneratorEngine::startPlayback (double startBeat)
{
    lastTempo = -1.0;
    lastBlockEndBeat = startBeat;
    playing = true;

    chordRng = chordRngSeed (settings.seed);
    for (int lane = 0; lane < numLanes; ++lane)
    {
        LaneState& state = laneStates[lane];
        resetLaneState (state);
        state.rngA = laneRngASeed (settings.seed, lane);
        state.rngB = laneRngBSeed (settings.seed, lane);
    }

    progressionState = 0;
    const float tension = settings.gentle ? std::min (0.3f, settings.tension) : settings.tension;
    buildChord (currentScale(), settings.key, 0, settings.color, tension, chordRng, chord);
    chordSerial += 1;
    chordStartBeat = startBeat;
    lastLeadChordSerial = 0;
    currentChordLengthBeats = chordLengthBeats();
    nextChordBeat = currentChordLengthBeats + startBeat;

    // Every note was ended by allNotesOff when playback stopped, so the matrix is simply
    // cleared; noteLane is only meaningful beside a non-zero serial.
    std::memset (noteOnSerial, 0, sizeof (noteOnSerial));
    pending.clear();
}

void GeneratorEngine::stopPlayback (int32_t sampleOffset)
{
    allNotesOff (sampleOffset);
    playing = false;
    display.running = false;
    for (auto& state : laneStates)
        state.active = false;
}

// Loading a preset restarts the session clock from the message thread while the audio
// thread may be in the middle of a block. Writing the five clock members directly could
// let a block see some of them new and some old (say totalSamples reset but not its
// anchor), which throws the free clock far back and bursts hundreds of late steps. So the
// call only raises a flag; the audio thread takes it at the top of its next renderBlock
// and makes all five stores there, before it reads any of them. The audio thread takes
// no lock, and until that block the engine's members keep their old values.
void GeneratorEngine::restartSession() { restartRequested.store (true, std::memory_order_release); }

void GeneratorEngine::applyRestartRequest()
{
    if (! restartRequested.exchange (false, std::memory_order_acq_rel))
        return;

    sessionFinished = false;
    elapsedSeconds = 0.0;
    totalSamples = 0;
    samplesAtTempoChange = 0;
    beatAtTempoChange = lastBlockEndBeat;
}

//==============================================================================
float GeneratorEngine::breathEnvelope (double seconds) const
{
    if (settings.breath <= 0.0f)
        return 0.5f;

    const double phase = std::fmod ((static_cast<double> (settings.breath) * std::max (seconds, 0.0)) / 60.0, 1.0);
    // Breathe in over the first 40 % of the cycle, out over the remaining 60 %.
    if (phase >= 0.4)
        return static_cast<float> (detSin ((phase - 0.4) / 0.6 * pi + halfPi) * 0.5 + 0.5);
    return static_cast<float> (0.5 - detSin (phase / 0.4 * pi + halfPi) * 0.5);
}

float GeneratorEngine::fadeGain (double seconds) const
{
    float fadeInGain = 1.0f;
    if (settings.fadeIn > 0.0f)
        fadeInGain = static_cast<float> (std::clamp (seconds / static_cast<double> (settings.fadeIn), 0.0, 1.0));

    float fadeOutGain = 1.0f;
    if (settings.session > 0.0f && settings.fadeOut > 0.0f)
        fadeOutGain = static_cast<float> (std::clamp ((static_cast<double> (settings.session) * 60.0 - seconds) /
                                                          static_cast<double> (settings.fadeOut),
                                                      0.0, 1.0));

    return fadeOutGain * fadeInGain;
}
