// The preview sound at the moments it could click: when "Preview Sound" is switched off while
// it plays, and when a busy factory preset takes over a voice that still sounds. Measured on
// the sound that ends there, isolated from the rest: its first step from one sample to the
// next must be no larger than the steps it goes on to make.

#include "TestSupport.h"

#include "AllocationCounter.h"
#include "StereoTake.h"

#include "EngineRecords.h"
#include "ScopedFlushDenormals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using Audio = halvane_test::StereoTake;

constexpr double sampleRate = 48000.0;
constexpr int millisecond = 48;

// How long each preset is replayed. Slow Tide's loudest take-over comes at 147.4 s; the much
// slower sanitizer builds stop earlier, after some seventy take-overs.
struct Replay
{
    const char* preset;
    int seconds;
};
#ifdef HALVANE_UNDER_SANITIZER
constexpr Replay replays[] = {{"Slow Tide", 40}, {"Orbiting", 40}};
#else
constexpr Replay replays[] = {{"Slow Tide", 150}, {"Orbiting", 60}};
#endif

struct TimedNote
{
    int64_t sample;
    juce::MidiMessage message;
};

struct PresetPlayer
{
    PresetPlayer (const juce::String& presetName, bool preview, int block)
        : blockSize (block)
    {
        processor.prepareToPlay (sampleRate, blockSize);
        const auto program = testsupport::programNamed (processor, presetName);
        found = program >= 0;
        processor.loadProgram (program);
        processor.setParameterValue ("preview", preview ? 1.0f : 0.0f);
        processor.setParameterValue ("run", 1.0f);
    }

    void run (int64_t samples)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int64_t end = played + samples; played < end; played += blockSize)
        {
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
            audio.left.insert (audio.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
            audio.right.insert (audio.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + blockSize);
            for (const auto metadata : midi)
                midi_.push_back ({played + metadata.samplePosition, metadata.getMessage()});
        }
    }

    HalvaneProcessor processor;
    int blockSize;
    bool found = false;
    int64_t played = 0;
    Audio audio;
    std::vector<TimedNote> midi_;
};
} // namespace

// Switched off while it plays, the preview fades out within a few milliseconds and is then
// exactly silent. Measured against a second instance that keeps playing: the difference is
// what the switch takes away, and it must start without a step, growing no faster than the
// music itself moves. The fade runs on across blocks shorter than itself.
TEST (PreviewDeclick, SwitchingOffFadesOutInsteadOfStepping)
{
    for (const int block : {64, 4096})
    {
        SCOPED_TRACE (testing::Message() << "block " << block);
        // A preset of long, dark notes, where a step would stand out from the music's own motion.
        PresetPlayer off ("Om Field", true, block), on ("Om Field", true, block);
        ASSERT_TRUE (off.found);
        for (auto* player : {&off, &on})
            player->run (20 * 48000);
        ASSERT_TRUE (off.audio.left == on.audio.left) << "two instances play the same";
        const auto switchAt = (size_t)off.played;
        const float level = off.audio.peak (switchAt - 10 * millisecond, switchAt);
        ASSERT_GT (level, 0.05f) << "the case needs the preview playing";

        off.processor.setParameterValue ("preview", 0.0f);
        for (auto* player : {&off, &on})
            player->run (200 * millisecond);

        Audio removed;
        for (size_t i = switchAt; i < switchAt + 10 * millisecond; ++i)
        {
            removed.left.push_back (on.audio.left[i] - off.audio.left[i]);
            removed.right.push_back (on.audio.right[i] - off.audio.right[i]);
        }
        const float firstStep = removed.peak (0, 1);
        const float laterSteps = removed.largestStep (1, removed.left.size());
        EXPECT_LE (firstStep, std::max (laterSteps, 1.0e-6f)) << "a step of " << firstStep << " at the switch";
        EXPECT_LE (off.audio.largestStep (switchAt, switchAt + 10 * millisecond),
                   1.25f * on.audio.largestStep (switchAt - 10 * millisecond, switchAt + 10 * millisecond));
        EXPECT_GT (off.audio.peak (switchAt, switchAt + millisecond),
                   0.75f * on.audio.peak (switchAt, switchAt + millisecond))
            << "cut, not faded";
        EXPECT_EQ (off.audio.peak (switchAt + 5 * millisecond, (size_t)off.played), 0.0f);

        // On again, and then off and on within one block: the fade runs to its end and the
        // notes that start afterwards sound.
        off.processor.setParameterValue ("preview", 1.0f);
        off.run (10 * 48000);
        const auto againAt = (size_t)off.played;
        off.processor.setParameterValue ("preview", 0.0f);
        off.run (block);
        off.processor.setParameterValue ("preview", 1.0f);
        off.run (30 * 48000);
        EXPECT_LE (off.audio.largestStep (againAt, againAt + 10 * millisecond),
                   1.25f * off.audio.largestStep (againAt - 10 * millisecond, againAt));
        EXPECT_GT (off.audio.peak (againAt + 48000, (size_t)off.played), 0.01f);
    }
}

namespace
{
PreviewSynth preparedSynth()
{
    PreviewSynth synth;
    synth.prepare (sampleRate, 512);
    return synth;
}

// Renders n samples at the given volume.
Audio renderFor (PreviewSynth& synth, int n, float volume, float reverb)
{
    Audio out{std::vector<float> ((size_t)n, 0.0f), std::vector<float> ((size_t)n, 0.0f)};
    for (int done = 0; done < n; done += 512)
        synth.renderRange (out.left.data(), out.right.data(), done, std::min (done + 512, n), volume, reverb);
    return out;
}

struct StealReport
{
    int steals = 0;
    int clicks = 0;     // ends that start with a step well above any that follows
    int loud = 0;       // ends whose first step is -60 dBFS or more
    float worst = 0.0f; // largest first step
};

// Replays the MIDI of a factory preset into the preview synthesiser as the audio block feeds it.
// At every sample where note-ons find all voices busy, the ends of the sounds they take over are
// isolated: the sound with those note-ons, minus the sound without them, minus the new notes on
// their own. That is rendered at a volume where the output stage is linear, and scaled back.
StealReport measureSteals (PresetPlayer& player)
{
    StealReport report;
    int roles[numLanes];
    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto id = "l" + juce::String (lane + 1) + "_role";
        roles[lane] = (int)testsupport::plainValue (player.processor, id.toRawUTF8());
    }
    const float volume = testsupport::plainValue (player.processor, "preview_vol");
    const float reverb = testsupport::plainValue (player.processor, "preview_rev");
    constexpr float linearVolume = 1.0e-3f;
    constexpr int window = 10 * millisecond; // shorter than the reverb's predelay: no echo yet

    // As the audio block feeds the preview.
    const auto feed = [&roles] (PreviewSynth& target, const juce::MidiMessage& m)
    {
        const int lane = m.getChannel() - 1; // channel N is lane N in every factory preset
        if (m.isNoteOn())
            target.noteOn (lane, roles[lane], m.getNoteNumber(), (float)m.getVelocity() / 127.0f);
        else if (m.isNoteOff())
            target.release (lane, m.getNoteNumber());
        else if (m.isAllNotesOff() || m.isAllSoundOff())
            target.releaseAll();
    };

    auto synth = preparedSynth();
    int64_t rendered = 0;
    std::vector<float> scratchL (512), scratchR (512);
    const auto& events = player.midi_;
    for (size_t e = 0; e < events.size();)
    {
        const auto sample = events[e].sample;
        while (rendered < sample)
        {
            const auto n = (int)std::min<int64_t> (512 - rendered % 512, sample - rendered);
            synth.renderRange (scratchL.data(), scratchR.data(), 0, n, volume, reverb);
            rendered += n;
        }

        // Which note-ons take over voices shows only as they come; copies are made only where
        // some may, so that the hours of replay stay quick.
        size_t groupEnd = e;
        int noteOns = 0, busy = 0;
        for (; groupEnd < events.size() && events[groupEnd].sample == sample; ++groupEnd)
            noteOns += events[groupEnd].message.isNoteOn() ? 1 : 0;
        for (int v = 0; v < PreviewSynth::numVoices; ++v)
            busy += synth.getVoice (v).active ? 1 : 0;
        if (busy + noteOns <= PreviewSynth::numVoices)
        {
            for (; e < groupEnd; ++e)
                feed (synth, events[e].message);
            continue;
        }

        auto without = synth;
        auto newNotes = preparedSynth();
        for (; e < groupEnd; ++e)
        {
            const auto& m = events[e].message;
            bool full = true;
            for (int v = 0; v < PreviewSynth::numVoices; ++v)
                full = full && synth.getVoice (v).active;
            feed (synth, m);
            const bool takesOver = m.isNoteOn() && full;
            feed (takesOver ? newNotes : without, m);
            report.steals += takesOver ? 1 : 0;
        }

        auto with = synth;
        const auto a = renderFor (with, window, linearVolume, reverb);
        const auto b = renderFor (without, window, linearVolume, reverb);
        const auto c = renderFor (newNotes, window, linearVolume, reverb);
        Audio ends;
        for (size_t i = 0; i < a.left.size(); ++i)
        {
            ends.left.push_back ((a.left[i] - b.left[i] - c.left[i]) * volume / linearVolume);
            ends.right.push_back ((a.right[i] - b.right[i] - c.right[i]) * volume / linearVolume);
        }
        const float first = ends.peak (0, 1);
        report.worst = std::max (report.worst, first);
        report.loud += first >= 1.0e-3f ? 1 : 0;
        report.clicks += first > 1.0e-6f && first > 1.5f * ends.largestStep (1, ends.left.size()) ? 1 : 0;
    }
    return report;
}
} // namespace

// The MIDI of busy presets, whose note-ons often find every voice busy and take one over. The
// sound taken over must end with a fade, never with a step.
TEST (PreviewDeclick, BusyPresetsTakeOverVoicesWithoutAStep)
{
    // The presets play here; their replays, the long part, run side by side on threads of
    // their own, each flushing denormals as an audio thread does.
    ScopedFlushDenormals noDenormals;
    constexpr size_t count = std::size (replays);
    std::vector<std::unique_ptr<PresetPlayer>> players;
    for (const auto& replay : replays)
    {
        players.push_back (std::make_unique<PresetPlayer> (replay.preset, false, 4096));
        EXPECT_TRUE (players.back()->found) << replay.preset;
        players.back()->run ((int64_t)replay.seconds * 48000);
    }

    std::array<StealReport, count> reports;
    std::vector<std::thread> threads;
    for (size_t i = 0; i < count; ++i)
        threads.emplace_back (
            [&, i]
            {
                ScopedFlushDenormals threadNoDenormals;
                reports[i] = measureSteals (*players[i]);
            });
    for (auto& t : threads)
        t.join();

    int steals = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const auto& replay = replays[i];
        const auto& report = reports[i];
        SCOPED_TRACE (replay.preset);
        steals += report.steals;
        const auto worstDb = 20.0 * std::log10 ((double)std::max (report.worst, 1.0e-12f));
        EXPECT_EQ (report.clicks, 0) << "of " << report.steals << " take-overs; " << report.loud
                                     << " first steps of -60 dBFS or more, the largest " << worstDb << " dBFS";
    }
    EXPECT_GT (steals, 20) << "the case needs busy presets";
}
