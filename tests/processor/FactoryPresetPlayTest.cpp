// The factory presets as a musician hears them: played for minutes through the processor,
// faster than real time, and checked on what comes out.

#include "AllocationCounter.h"
#include "TestSupport.h"

#include "DetMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

struct Player
{
    explicit Player (const juce::String& presetName, bool preview, int block)
        : blockSize (block)
    {
        processor.prepareToPlay (sampleRate, blockSize);
        const auto program = testsupport::programNamed (processor, presetName);
        found = program >= 0;
        processor.loadProgram (program);
        processor.setParameterValue ("preview", preview ? 1.0f : 0.0f);
        processor.setParameterValue ("run", 1.0f);
    }

    // Runs one block; calls onMessage for every MIDI message with its sample from the start.
    template <typename OnMessage> void runBlock (OnMessage&& onMessage)
    {
        buffer.setSize (2, blockSize, false, false, true);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        for (const auto metadata : midi)
            onMessage (samplesRun + metadata.samplePosition, metadata.getMessage());
        samplesRun += blockSize;
    }

    HalvaneProcessor processor;
    juce::AudioBuffer<float> buffer{2, 1};
    int blockSize;
    int64_t samplesRun = 0;
    bool found = false;
};

// Lowest note: E1, so that the sub-oscillator of the preview's Drone and Bass, an octave
// down, stays at or above 20 Hz. Highest: the top of a piano.
constexpr int lowestNote = 28;
constexpr int highestNote = 108;
// Two attacks of one pitch on one channel closer than this are heard as one doubled attack.
constexpr double minSamePitchGapSeconds = 0.030;

struct RangeReport
{
    int notes = 0;
    int lowest = 128, highest = -1;
    int closeEchoes = 0;
    double closestEchoGapSeconds = 1.0e9;
};

// Echoes take no random draws and the free clock keeps one tempo, so an echo's note-on lies
// exactly k echo times after the note-on it repeats, on its channel and pitch, give or take
// the rounding to samples.
bool isEcho (const std::vector<int64_t>& onsOfPitch, size_t at, int echoes, double echoSamples)
{
    for (int k = 1; k <= echoes; ++k)
    {
        const auto source = onsOfPitch[at] - (int64_t)std::llround (k * echoSamples);
        for (size_t i = at; i-- > 0 && onsOfPitch[i] >= source - 2;)
            if (onsOfPitch[i] <= source + 2)
                return true;
    }
    return false;
}

RangeReport playForMinutes (const juce::String& name, double minutes)
{
    Player player (name, false, 4096);
    EXPECT_TRUE (player.found) << name;
    auto& processor = player.processor;

    RangeReport report;
    std::map<std::pair<int, int>, std::vector<int64_t>> ons; // (channel, note) -> note-on samples

    const auto blocks = (int)(minutes * 60.0 * sampleRate / player.blockSize) + 1;
    for (int b = 0; b < blocks; ++b)
        player.runBlock (
            [&] (int64_t sample, const juce::MidiMessage& m)
            {
                if (! m.isNoteOn())
                    return;
                ++report.notes;
                report.lowest = std::min (report.lowest, m.getNoteNumber());
                report.highest = std::max (report.highest, m.getNoteNumber());
                ons[{m.getChannel(), m.getNoteNumber()}].push_back (sample);
            });

    // Echo spacing in samples: the lane's echo time, stretched by "space", at the tempo.
    const auto beatSamples = 60.0 / (double)testsupport::plainValue (processor, "tempo") * sampleRate;
    const auto spaceFactor = (double)tq::halvane::macroFactor (testsupport::plainValue (processor, "space"));
    for (const auto& [key, samples] : ons)
    {
        // Channel N is lane N in every factory preset.
        const auto prefix = "l" + juce::String (key.first) + "_";
        const auto echoes = (int)testsupport::plainValue (processor, (prefix + "echoes").toRawUTF8());
        const auto echoSamples =
            spaceFactor * (double)testsupport::plainValue (processor, (prefix + "echo_time").toRawUTF8()) * beatSamples;
        for (size_t i = 0; i < samples.size(); ++i)
        {
            if (! isEcho (samples, i, echoes, echoSamples))
                continue;
            for (const auto neighbour : {i - 1, i + 1})
            {
                if (neighbour >= samples.size())
                    continue;
                const auto gap = (double)std::abs (samples[neighbour] - samples[i]) / sampleRate;
                report.closestEchoGapSeconds = std::min (report.closestEchoGapSeconds, gap);
                report.closeEchoes += gap < minSamePitchGapSeconds ? 1 : 0;
            }
        }
    }
    return report;
}

// A Debug build or one under the sanitizers, an order of magnitude slower, plays a third of
// the span.
double rangeMinutes()
{
#if defined(NDEBUG) && ! defined(HALVANE_UNDER_SANITIZER)
    return 30.0;
#else
    return 10.0;
#endif
}
} // namespace

// Over half an hour of play every factory preset stays in the audible range of the preview
// and its echoes never double the attack of another note of their pitch on their channel.
TEST (FactoryPresetPlay, HalfAnHourOfEveryPresetStaysAudibleWithoutDoubledAttacks)
{
    std::vector<PresetEntry> list;
    Presets::loadFactoryPresets (list);
    ASSERT_EQ (list.size(), 21u);

    for (const auto& preset : list)
    {
        SCOPED_TRACE (preset.name);
        const auto report = playForMinutes (preset.name, rangeMinutes());
        EXPECT_GT (report.notes, 50);
        EXPECT_LE (report.highest, highestNote);

        // "Om Field" and "Breath Six" are published note for note, and both put their Drone
        // an octave down, where its root reaches MIDI 22; "Om Field"'s Cloud echoes also meet
        // its own scattered notes now and then. They are held to the rest of the checks only.
        if (preset.name == "Om Field" || preset.name == "Breath Six")
        {
            EXPECT_GE (report.lowest, 22);
            if (preset.name == "Om Field")
                continue;
        }
        else
        {
            EXPECT_GE (report.lowest, lowestNote);
        }
        EXPECT_EQ (report.closeEchoes, 0)
            << "closest echo to a note of its pitch " << report.closestEchoGapSeconds * 1000.0 << " ms";
    }
}

namespace
{
bool isSustainedRole (int role) { return role == droneRole || role == padRole || role == bassRole; }

struct HeldReport
{
    int64_t heldBlocks = 0;   // block ends at which a sustained note was held
    int64_t silentBlocks = 0; // ... and no voice of the preview sounded it
};

// Plays a preset with the preview on and, after every block, looks for a preview voice for
// every Drone, Pad and Bass note the MIDI output holds at that moment.
HeldReport playAndCountVoices (Player& player, const char* name, double minutes)
{
    int roles[numLanes];
    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto prefix = "l" + juce::String (lane + 1) + "_";
        roles[lane] = (int)testsupport::plainValue (player.processor, (prefix + "role").toRawUTF8());
        EXPECT_EQ ((int)testsupport::plainValue (player.processor, (prefix + "channel").toRawUTF8()), lane + 1) << name;
    }

    std::map<std::pair<int, int>, bool> held; // (lane, note) -> held
    HeldReport report;
    const auto blocks = (int)(minutes * 60.0 * sampleRate / player.blockSize) + 1;
    for (int b = 0; b < blocks; ++b)
    {
        player.runBlock (
            [&] (int64_t, const juce::MidiMessage& m)
            {
                if (m.isNoteOnOrOff())
                    held[{m.getChannel() - 1, m.getNoteNumber()}] = m.isNoteOn();
            });

        for (const auto& [key, on] : held)
        {
            if (! on || ! isSustainedRole (roles[key.first]))
                continue;
            int voices = 0;
            for (int v = 0; v < PreviewSynth::numVoices; ++v)
            {
                const auto& voice = player.processor.previewSynth.getVoice (v);
                voices += voice.active && voice.held && voice.lane == key.first && voice.note == key.second ? 1 : 0;
            }
            ++report.heldBlocks;
            report.silentBlocks += voices == 0 ? 1 : 0;
        }
    }
    return report;
}

// The pools fill slowly: with tails kept until they fall 20 dB further than they do now,
// Starfield and Slow Tide first lose a held note after a little over a minute, so the span is
// three. A Debug build or one under the sanitizers, an order of magnitude slower, looks for
// memory, undefined-behaviour and race faults while voices are taken over and plays half a
// minute, past the first held note lost when the oldest voice is taken whatever it sounds.
double busyMinutes()
{
#if defined(NDEBUG) && ! defined(HALVANE_UNDER_SANITIZER)
    return 3.0;
#else
    return 0.5;
#endif
}
} // namespace

// Busy presets fill the preview's voices with Arp, Cloud and Pulse notes that have faded
// while still held and with tails that have died away; a new note must take one of those,
// never the long-held drone, pad or bass note under them.
TEST (FactoryPresetPlay, BusyPresetsKeepAVoiceForEveryHeldDronePadAndBassNote)
{
    const char* const names[] = {"Tanpura", "Flow State", "Starfield", "Slow Tide"};
    constexpr size_t count = std::size (names);

    // Each preset plays in an instance of its own, on a thread of its own, as instances in a
    // host do; the instances are made here, on the message thread.
    std::vector<std::unique_ptr<Player>> players;
    for (const auto* name : names)
    {
        players.push_back (std::make_unique<Player> (name, true, 512));
        EXPECT_TRUE (players.back()->found) << name;
    }

    std::array<HeldReport, count> reports;
    std::vector<std::thread> threads;
    const auto minutes = busyMinutes();
    for (size_t i = 0; i < count; ++i)
        threads.emplace_back ([&, i] { reports[i] = playAndCountVoices (*players[i], names[i], minutes); });
    for (auto& t : threads)
        t.join();

    for (size_t i = 0; i < count; ++i)
    {
        SCOPED_TRACE (names[i]);
        EXPECT_GT (reports[i].heldBlocks, 1000);
        EXPECT_EQ (reports[i].silentBlocks, 0) << "of " << reports[i].heldBlocks << " block ends with a held note";
    }
}

namespace
{
// "Om Field" and "Breath Six" are published note for note; every other preset's lane values
// are ours to choose.
bool isPublishedInFull (const juce::String& name) { return name == "Om Field" || name == "Breath Six"; }

struct FlamReport
{
    int notes = 0;
    int flams = 0; // note-ons less than minSamePitchGapSeconds after a note-on of their channel and pitch

    double percent() const { return notes > 0 ? 100.0 * flams / notes : 0.0; }
};

// A host's usual block. The notes do not depend on the block size (to a sample), so one size
// stands for all; HALVANE_FLAM_BLOCK plays another.
int flamBlockSize()
{
    if (const char* text = std::getenv ("HALVANE_FLAM_BLOCK"))
        return std::max (1, std::atoi (text));
    return 512;
}

FlamReport countFlams (const juce::String& name, double minutes)
{
    Player player (name, false, flamBlockSize());
    EXPECT_TRUE (player.found) << name;

    FlamReport report;
    std::map<std::pair<int, int>, int64_t> lastOn; // (channel, note) -> sample of its last note-on
    const auto blocks = (int)(minutes * 60.0 * sampleRate / player.blockSize) + 1;
    for (int b = 0; b < blocks; ++b)
        player.runBlock (
            [&] (int64_t sample, const juce::MidiMessage& m)
            {
                if (! m.isNoteOn())
                    return;
                ++report.notes;
                const auto [last, first] = lastOn.try_emplace ({m.getChannel(), m.getNoteNumber()}, sample);
                if (! first)
                {
                    report.flams += (double)(sample - last->second) < minSamePitchGapSeconds * sampleRate ? 1 : 0;
                    last->second = sample;
                }
            });
    return report;
}

// Loop lanes drift apart from their recording only slowly, so the span is long; a Debug build
// under the sanitizers plays a shorter one. HALVANE_FLAM_MINUTES sets another and prints the
// share of every preset.
double flamMinutes()
{
    if (const char* text = std::getenv ("HALVANE_FLAM_MINUTES"))
        return std::atof (text);
#if defined(NDEBUG)
    return 30.0;
#else
    return 5.0;
#endif
}
} // namespace

// A note struck again on its channel within a few milliseconds is heard as one smeared attack.
// Our presets leave that to fewer than one note in a hundred over half an hour.
TEST (FactoryPresetPlay, PresetsOfOursDoubleFewerThanOneAttackInAHundred)
{
    std::vector<PresetEntry> list;
    Presets::loadFactoryPresets (list);
    ASSERT_EQ (list.size(), 21u);

    const auto minutes = flamMinutes();
    const bool print = std::getenv ("HALVANE_FLAM_MINUTES") != nullptr;
    for (const auto& preset : list)
    {
        SCOPED_TRACE (preset.name);
        const auto report = countFlams (preset.name, minutes);
        EXPECT_GT (report.notes, 0);
        if (print)
            std::printf ("%-14s %6d note-ons %5d doubled %6.3f %%\n", preset.name.toRawUTF8(), report.notes,
                         report.flams, report.percent());
        if (! isPublishedInFull (preset.name))
        {
            EXPECT_LT (report.percent(), 1.0) << report.flams << " of " << report.notes << " note-ons";
        }
    }
}
