// A program chosen through the built Halvane.vst3 and rendered at once, faster than real time,
// as an offline bounce does: the program's lanes and values play from the first block, the same
// every time, and a new instance plays the program it reports.

#include "HostedHalvane.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace
{
using hostsupport::loadHalvane;
using hostsupport::savedValues;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

struct NoteOn
{
    int channel = 0;
    juce::int64 sample = 0;
    int note = 0;

    bool operator== (const NoteOn& other) const
    {
        return channel == other.channel && sample == other.sample && note == other.note;
    }
};

// Renders block after block with no pause and no message dispatch in between, and returns
// every note-on with its sample position from the start of the render.
std::vector<NoteOn> renderOffline (juce::AudioPluginInstance& plugin, double seconds)
{
    plugin.setNonRealtime (true);
    plugin.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> buffer (juce::jmax (1, plugin.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    std::vector<NoteOn> notes;
    const auto numBlocks = (int)(seconds * rate / blockSize);

    for (int b = 0; b < numBlocks; ++b)
    {
        buffer.clear();
        midi.clear();
        plugin.processBlock (buffer, midi);

        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            if (message.isNoteOn())
                notes.push_back ({message.getChannel(), (juce::int64)b * blockSize + metadata.samplePosition,
                                  message.getNoteNumber()});
        }
    }

    plugin.releaseResources();
    return notes;
}

// Every lane of these programs plays within its first second; the old programs' lanes would
// show within this too.
constexpr double renderSeconds = 20.0;

std::set<int> channelsOf (const std::vector<NoteOn>& notes)
{
    std::set<int> channels;
    for (const auto& n : notes)
        channels.insert (n.channel);
    return channels;
}

// Every factory preset plays lane N on channel N.
struct ProgramCase
{
    int program;
    const char* name;
    std::set<int> lanes;
    double tempo;
};

const ProgramCase programCases[] = {
    {6, "Om Field", {1, 2, 5}, 50.0},
    {4, "Catacomb", {1, 2, 3, 7}, 56.0},
    {0, "First Light", {1, 2, 3, 5, 6}, 62.0},
};

void startPlaying (juce::AudioPluginInstance& plugin) { hostsupport::setParameter (plugin, "Play", 1.0f); }
} // namespace

TEST (ProgramChoice, ChosenProgramPlaysFromTheFirstBlockOfAnOfflineRender)
{
    juce::VST3PluginFormat format;

    for (const auto& c : programCases)
    {
        SCOPED_TRACE (c.name);

        // The program is chosen on the host's thread and the render starts at once.
        auto chosen = loadHalvane (format);
        ASSERT_NE (chosen, nullptr);
        chosen->setCurrentProgram (c.program);
        startPlaying (*chosen);
        const auto notes = renderOffline (*chosen, renderSeconds);

        EXPECT_EQ (channelsOf (notes), c.lanes);
        EXPECT_EQ (chosen->getCurrentProgram(), c.program);
        const auto saved = savedValues (*chosen);
        EXPECT_EQ (saved.program, c.program);
        EXPECT_EQ (saved.values.at ("tempo"), c.tempo);

        // The same choice in another instance, this time with the host's messages handled
        // before the render, plays note for note the same music.
        auto settled = loadHalvane (format);
        ASSERT_NE (settled, nullptr);
        settled->setCurrentProgram (c.program);
        hostsupport::flushMessages();
        startPlaying (*settled);
        EXPECT_TRUE (renderOffline (*settled, renderSeconds) == notes);
    }
}

TEST (ProgramChoice, NewInstancePlaysTheProgramItReports)
{
    juce::VST3PluginFormat format;
    auto plugin = loadHalvane (format);
    ASSERT_NE (plugin, nullptr);

    const auto& firstLight = programCases[2];
    ASSERT_EQ (plugin->getCurrentProgram(), firstLight.program);
    ASSERT_EQ (plugin->getProgramName (plugin->getCurrentProgram()), firstLight.name);

    const auto saved = savedValues (*plugin);
    EXPECT_EQ (saved.values.at ("tempo"), firstLight.tempo);
    EXPECT_NEAR (saved.values.at ("color"), 0.55, 1.0e-6);

    startPlaying (*plugin);
    EXPECT_EQ (channelsOf (renderOffline (*plugin, renderSeconds)), firstLight.lanes);
}
