#pragma once

#include "DetMath.h"
#include "GeneratorEngine.h"

#include <memory>
#include <vector>

// Small fixtures shared by the engine tests. The engine is large (the capture ring and
// the note matrix), so tests keep it on the heap.
namespace enginetest
{
// How many xorshift steps lie between two states (-1 when more than 64).
inline int stepsBetween (uint32_t before, uint32_t after)
{
    for (int n = 0; n <= 64; ++n)
    {
        if (before == after)
            return n;
        tq::halvane::xorshift32 (before);
    }
    return -1;
}

inline bool isNoteOn (const EngineEvent& e) { return (e.status & 0xF0) == 0x90; }

inline bool isNoteOff (const EngineEvent& e) { return (e.status & 0xF0) == 0x80; }

inline bool isNote (const EngineEvent& e) { return isNoteOn (e) || isNoteOff (e); }

inline int channelOf (const EngineEvent& e) { return e.status & 0x0F; }

inline std::vector<EngineEvent> notesOnly (const std::vector<EngineEvent>& events)
{
    std::vector<EngineEvent> notes;
    for (const auto& e : events)
        if (isNote (e))
            notes.push_back (e);
    return notes;
}

inline int countNoteEvents (const std::vector<EngineEvent>& events, bool on, int channel, int note)
{
    int count = 0;
    for (const auto& e : events)
        if ((on ? isNoteOn (e) : isNoteOff (e)) && channelOf (e) == channel && e.data1 == note)
            ++count;
    return count;
}

// An engine on its own clock, running, with every lane off and no timing spread, so
// the only notes are the ones a test schedules itself.
inline std::unique_ptr<GeneratorEngine> makeQuietEngine (double sampleRate = 48000.0)
{
    auto engine = std::make_unique<GeneratorEngine>();
    engine->sampleRate = sampleRate;
    engine->settings.run = true;
    engine->settings.clockHost = false;
    engine->settings.humanize = 0.0f;
    return engine;
}

inline std::vector<EngineEvent> render (GeneratorEngine& engine, int32_t numSamples, bool hostPlaying = false,
                                        double hostPpq = 0.0, double hostBpm = 120.0)
{
    std::vector<EngineEvent> out;
    engine.renderBlock (numSamples, hostPlaying, hostPpq, hostBpm, out);
    return out;
}

// Schedules a note as a lane step at the start of the next block would (on the free
// clock the next block starts where the last one ended).
inline void scheduleInNextBlock (GeneratorEngine& engine, int lane, double beatsIn, int note, double duration,
                                 int velocity = 100)
{
    engine.stepBeat = engine.lastBlockEndBeat;
    engine.scheduleNote (lane, engine.lastBlockEndBeat + beatsIn, note, velocity, duration);
}
} // namespace enginetest
