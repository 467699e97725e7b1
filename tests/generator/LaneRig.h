#pragma once

#include "DetMath.h"
#include "GeneratorEngine.h"
#include "ParameterRanges.h"

#include <tuple>
#include <vector>

// An engine on its own free clock at 60 BPM and 48 kHz, so that one beat is one second
// and 48000 samples. Blocks of 512 samples divide every whole-beat chord length, so chord
// changes fall on block starts and a block's new notes all see one chord. Humanize and
// fade-in are off so that beats and velocities come out exact.
struct LaneRig
{
    static constexpr int32_t blockSize = 512;

    GeneratorEngine engine;
    std::vector<EngineEvent> out;
    std::vector<EngineEvent> allEvents;
    std::vector<int64_t> allEventSamples; // each event's sample position since the start

    LaneRig()
    {
        engine.events.reserve (4096);
        engine.pending.reserve (2048);
        out.reserve (4096);
        auto& s = engine.settings;
        s.run = true;
        s.clockHost = false;
        s.tempo = 60.0f;
        s.humanize = 0.0f;
        s.fadeIn = 0.0f;
    }

    LaneSettings& lane (int i) { return engine.settings.lanes[static_cast<size_t> (i)]; }

    // One lane on with the given role, alone, on channel lane + 1.
    LaneSettings& solo (int i, int32_t role)
    {
        auto& l = lane (i);
        l.on = true;
        l.role = role;
        l.channel = i + 1;
        return l;
    }

    double beat() const { return engine.lastBlockEndBeat; }

    void renderBlock()
    {
        const int64_t blockStart = engine.totalSamples;
        engine.renderBlock (blockSize, false, 0.0, 120.0, out);
        allEvents.insert (allEvents.end(), out.begin(), out.end());
        for (const auto& e : out)
            allEventSamples.push_back (blockStart + e.sampleOffset);
    }

    // Renders blocks until the clock has passed the beat; onBlock(firstNewCaptureIndex) runs after each.
    template <typename OnBlock> void playUntil (double untilBeat, OnBlock&& onBlock)
    {
        while (beat() < untilBeat)
        {
            const int32_t before = engine.captureWriteCount;
            renderBlock();
            onBlock (before);
        }
    }

    void playUntil (double untilBeat)
    {
        playUntil (untilBeat, [] (int32_t) {});
    }

    // Every note scheduled so far (echoes excluded), oldest first.
    std::vector<CaptureNote> captured (int32_t from = 0) const
    {
        std::vector<CaptureNote> notes;
        for (int32_t i = from; i < engine.captureWriteCount; ++i)
            notes.push_back (engine.captureRing[static_cast<size_t> (i % captureRingSize)]);
        return notes;
    }

    std::vector<EngineEvent> noteOns() const
    {
        std::vector<EngineEvent> ons;
        for (const auto& e : allEvents)
            if ((e.status & 0xF0) == 0x90)
                ons.push_back (e);
        return ons;
    }

    // Note-ons as (sample position, note, velocity).
    std::vector<std::tuple<int64_t, int, int>> timedNoteOns() const
    {
        std::vector<std::tuple<int64_t, int, int>> ons;
        for (size_t i = 0; i < allEvents.size(); ++i)
            if ((allEvents[i].status & 0xF0) == 0x90)
                ons.emplace_back (allEventSamples[i], allEvents[i].data1, allEvents[i].data2);
        return ons;
    }
};

// An engine that has started playing at beat 0 without rendering, for driving single steps.
struct StepRig
{
    GeneratorEngine engine;
    StepRig()
    {
        engine.pending.reserve (2048);
        engine.settings.humanize = 0.0f;
        engine.settings.fadeIn = 0.0f;
    }
    void start() { engine.startPlayback (0.0); }
    LaneSettings& lane (int i) { return engine.settings.lanes[static_cast<size_t> (i)]; }
    LaneState& state (int i) { return engine.laneStates[i]; }
};

// The lane settings a new project starts with, lane by lane (on, role, channel, density,
// loop, loop length, echoes), as the parameter table has them; everything else stays at the
// record's own values.
inline void applyProjectLaneDefaults (EngineSettings& s)
{
    const auto& rows = ranges::laneDefaults;
    for (size_t i = 0; i < 8; ++i)
    {
        auto& l = s.lanes[i];
        l.on = rows[i].on;
        l.role = rows[i].role;
        l.channel = rows[i].channel;
        l.density = rows[i].density;
        l.loop = rows[i].loop;
        l.loopBeats = rows[i].loopBeats;
        l.echoes = rows[i].echoes;
    }
}

inline uint32_t advanced (uint32_t state, int steps)
{
    for (int i = 0; i < steps; ++i)
        tq::halvane::xorshift32 (state);
    return state;
}

inline bool hasPitchClass (const std::vector<int32_t>& set, int32_t note)
{
    for (auto pc : set)
        if (pc == ((note % 12) + 12) % 12)
            return true;
    return false;
}
