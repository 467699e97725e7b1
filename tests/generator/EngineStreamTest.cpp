/*
 * Checks that the engine's output depends only on its settings and on the block schedule.
 * renderSamples renders a run in blocks and stamps each event with its absolute sample, so runs
 * with different block sizes can be compared event by event. One test checks that two equal runs
 * match exactly and that another seed differs. One test drives a long run with host transport,
 * tempo and lane changes and injected notes, checking that the MIDI stays well formed. One test
 * checks that block size leaves the notes unchanged, up to a one-sample shift.
 */
#include "EngineTestSupport.h"

#include <cstdlib>
#include <map>
#include <random>

#include <gtest/gtest.h>

using namespace enginetest;

namespace
{
// Eight lanes playing every role, two of them sharing a channel, with echoes and timing spread.
std::unique_ptr<GeneratorEngine> makeBusyEngine (int32_t seed)
{
    // makeQuietEngine starts with every lane off and no humanize; the settings below switch the
    // lanes on and restore timing spread.
    auto engine = makeQuietEngine();
    engine->settings.seed = seed;
    engine->settings.humanize = 8.0f;
    engine->settings.tempo = 96.0f;
    for (int lane = 0; lane < 8; ++lane)
    {
        LaneSettings& l = engine->settings.lanes[static_cast<size_t> (lane)];
        l.on = true;
        // Lanes 0 to 6 take roles 0 to 6 and lane 7 wraps to role 0; lanes 0 to 6 use channels 1
        // to 7, so lane 7 shares channel 3 with lane 2; echoes cycle 0, 1, 2 and only lane 4
        // loops.
        l.role = lane % 7;
        l.channel = lane == 7 ? 3 : lane + 1;
        l.density = 0.8f;
        l.echoes = lane % 3;
        l.loop = lane == 4;
    }
    return engine;
}

// An event's sampleOffset is relative to its block, so the absolute position is kept alongside it.
struct TimedEvent
{
    int64_t sample;
    EngineEvent event;
};

// Renders the given number of samples in blocks whose sizes cycle through the list.
std::vector<TimedEvent> renderSamples (GeneratorEngine& engine, int64_t total, const std::vector<int32_t>& sizes)
{
    std::vector<TimedEvent> stream;
    int64_t position = 0;
    for (size_t i = 0; position < total; ++i)
    {
        // Each block takes the next size in the cycle, cut short so exactly total samples render;
        // e.g. total 1100 with sizes {512, 128, 1000} gives 512, 128, 460. sizes must not be
        // empty.
        const auto n = static_cast<int32_t> (std::min<int64_t> (sizes[i % sizes.size()], total - position));
        for (const auto& e : render (engine, n))
            stream.push_back ({position + e.sampleOffset, e});
        position += n;
    }
    return stream;
}

// sampleOffset is left out because callers compare absolute samples instead.
bool sameEvent (const EngineEvent& a, const EngineEvent& b)
{
    return a.status == b.status && a.data1 == b.data1 && a.data2 == b.data2 && a.size == b.size && a.lane == b.lane;
}
} // namespace

TEST (EngineStream, SameSettingsAndBlocksGiveIdenticalEventsAndCapture)
{
    const std::vector<int32_t> sizes{512, 128, 1000, 64, 2048};
    auto first = makeBusyEngine (7);
    auto second = makeBusyEngine (7);
    const auto a = renderSamples (*first, 48000 * 90, sizes);
    const auto b = renderSamples (*second, 48000 * 90, sizes);

    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        ASSERT_EQ (a[i].sample, b[i].sample) << i;
        ASSERT_TRUE (sameEvent (a[i].event, b[i].event)) << i;
    }
    // Every slot of the ring is compared, written or not, so both engines must start with equal
    // rings.
    ASSERT_EQ (first->captureWriteCount, second->captureWriteCount);
    for (size_t i = 0; i < first->captureRing.size(); ++i)
    {
        const CaptureNote& x = first->captureRing[i];
        const CaptureNote& y = second->captureRing[i];
        ASSERT_TRUE (x.beat == y.beat && x.channel == y.channel && x.note == y.note && x.velocity == y.velocity &&
                     x.durationBeats == y.durationBeats)
            << i;
    }

    // Another variation plays other notes (once the lanes make any).
    if (! notesOnly (render (*first, 1)).empty() || first->captureWriteCount > 0)
    {
        // Only reached once the first engine plays a note in one more sample or has captured
        // something; seed 8 must then change the count or some event.
        auto other = makeBusyEngine (8);
        const auto c = renderSamples (*other, 48000 * 90, sizes);
        bool differs = c.size() != a.size();
        for (size_t i = 0; ! differs && i < a.size(); ++i)
            differs = a[i].sample != c[i].sample || ! sameEvent (a[i].event, c[i].event);
        EXPECT_TRUE (differs);
    }
}

TEST (EngineStream, LongRunKeepsTheMidiStreamWellFormed)
{
    auto engine = makeBusyEngine (3);
    engine->settings.clockHost = true;
    engine->settings.runWhenHostStopped = true;

    // Besides whatever the lanes play, notes are dropped in as lane steps would, crowded
    // onto a few pitches and channels so that re-triggers and shared channels are common.
    std::mt19937 random (5);
    // stepBeat is set to where the last block ended, as scheduleInNextBlock does, then zero to
    // three notes go on random lanes up to half a beat later, on pitches 60 to 63, velocity 0 to
    // 127, lasting 0.01 to 2.008 beats.
    const auto scheduleSome = [&]
    {
        engine->stepBeat = engine->lastBlockEndBeat;
        for (unsigned k = random() % 4; k > 0; --k)
        {
            const auto lane = static_cast<int32_t> (random() % 8);
            const double beat = engine->stepBeat + (random() % 1000) / 2000.0;
            const double duration = 0.01 + (random() % 1000) / 500.0;
            engine->scheduleNote (lane, beat, 60 + static_cast<int32_t> (random() % 4),
                                  static_cast<int32_t> (random() % 128), duration);
        }
    };

    // Note state per channel and note: a note-on must follow silence, a note-off a note-on.
    std::map<int, bool> sounding;
    int violations = 0;
    int notesSeen = 0;
    double hostBeat = 32.0;
    for (int block = 0; block < 6000; ++block)
    {
        // Block sizes step by 37 through 64 to 1263 samples.
        const int32_t n = 64 + (block * 37) % 1200;
        // The host stops during blocks 1400 to 2099, 3500 to 4199 and 5600 to 5999.
        const bool hostPlaying = (block / 700) % 3 != 2;
        if (block == 2500)
            hostBeat += 17.0; // a jump of the host position
        // Toggles lane (block / 900) at blocks 450, 1350, …, 5850, so lanes 0 to 6 each change
        // once.
        if (block % 900 == 450)
            engine->settings.lanes[static_cast<size_t> ((block / 900) % 8)].on ^= true;
        engine->settings.tempo = block < 3000 ? 96.0f : 15.0f;
        // Run turns off for the last 100 blocks, so every note must be released by the end.
        engine->settings.run = block < 5900;

        if (engine->playing)
            scheduleSome();
        const auto out = render (*engine, n, hostPlaying, hostBeat, 110.0);
        // The host advances 110 / 60 beats a second; e.g. 480 samples add about 0.0183 beats.
        if (hostPlaying)
            hostBeat += 110.0 / 60.0 * n / 48000.0;

        int32_t lastOffset = 0;
        for (const auto& e : out)
        {
            // Offsets must not go backwards, must stay inside the block, and every event must be 3
            // bytes.
            violations += e.sampleOffset < lastOffset || e.sampleOffset >= n || e.size != 3;
            lastOffset = e.sampleOffset;
            if (! isNote (e))
                continue;
            ++notesSeen;
            violations += isNoteOn (e) && e.data2 < 1;
            violations += e.lane < 0 || e.lane > 7;
            // channel × 128 + note is unique per pair because notes are below 128.
            bool& on = sounding[channelOf (e) * 128 + e.data1];
            // A note-on while sounding, or a note-off while silent, counts as a violation.
            violations += on == isNoteOn (e);
            on = isNoteOn (e);
        }
        ASSERT_EQ (violations, 0) << "block " << block;
    }

    EXPECT_GT (notesSeen, 5000);

    // Run is off at the end: nothing may be left sounding.
    for (const auto& [key, on] : sounding)
        EXPECT_FALSE (on) << "channel " << key / 128 << " note " << key % 128;
    EXPECT_TRUE (engine->pending.empty());
    for (const auto& channel : engine->noteOnSerial)
        for (const int32_t serial : channel)
            ASSERT_EQ (serial, 0);
}

TEST (EngineStream, BlockSizeDoesNotChangeTheNotes)
{
    constexpr int64_t total = 48000 * 60;
    const auto notesWithBlocks = [] (const std::vector<int32_t>& sizes)
    {
        auto engine = makeBusyEngine (11);
        std::vector<TimedEvent> notes;
        for (const auto& t : renderSamples (*engine, total, sizes))
            if (isNote (t.event))
                notes.push_back (t);
        return notes;
    };

    // The 512-sample run is the reference; a 64-sample run and an irregular one that includes
    // 17-sample blocks must match it.
    const auto reference = notesWithBlocks ({512});
    for (const auto& sizes : {std::vector<int32_t>{64}, std::vector<int32_t>{1000, 333, 2048, 17}})
    {
        const auto notes = notesWithBlocks (sizes);
        ASSERT_EQ (notes.size(), reference.size());
        for (size_t i = 0; i < notes.size(); ++i)
        {
            ASSERT_TRUE (sameEvent (notes[i].event, reference[i].event)) << i;
            // Offsets come from beats by rounding down, so a block boundary may move one by a sample.
            ASSERT_LE (std::llabs (notes[i].sample - reference[i].sample), 1) << i;
        }
    }
}
