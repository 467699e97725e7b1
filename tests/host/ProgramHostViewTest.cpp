// What the host shows against what plays, through the built Halvane.vst3: after program choices
// made on the host's thread, mixed with restores and host edits in the orders hosts use, every
// parameter the host holds equals what the plug-in plays, and the chosen program is the one
// that sounds. What the plug-in plays is read as the host would see it: a fresh instance given
// the plug-in's own state, which the host reads back from the restored edit controller at once.

#include "HostedHalvane.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace
{
using hostsupport::loadHalvane;
using hostsupport::savedValues;
using hostsupport::setParameter;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int catacomb = 4, omField = 6;

// Renders with the host's messages handled every few blocks, and returns the MIDI channels of
// the note-ons.
std::set<int> play (juce::AudioPluginInstance& plugin, double seconds)
{
    juce::AudioBuffer<float> buffer (juce::jmax (1, plugin.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    std::set<int> channels;

    for (int b = 0; b < (int)(seconds * rate / blockSize); ++b)
    {
        buffer.clear();
        midi.clear();
        plugin.processBlock (buffer, midi);
        if (b % 8 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        for (const auto metadata : midi)
            if (metadata.getMessage().isNoteOn())
                channels.insert (metadata.getMessage().getChannel());
    }
    return channels;
}

// The names of the parameters whose value the host holds differently from the reference.
juce::StringArray differences (juce::AudioPluginInstance& plugin, juce::AudioPluginInstance& reference)
{
    juce::StringArray names;
    const auto& shown = plugin.getParameters();
    const auto& expected = reference.getParameters();

    if (shown.size() != expected.size())
        return {"(the parameter lists differ)"};

    for (int i = 0; i < shown.size(); ++i)
        if (std::abs (shown[i]->getValue() - expected[i]->getValue()) > 1.0e-6f)
            names.add (shown[i]->getName (64) + " " + juce::String (shown[i]->getValue()) + " instead of " +
                       juce::String (expected[i]->getValue()));
    return names;
}

void restore (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state);

// What the host holds against what plays: a fresh instance given the plug-in's own state.
juce::StringArray differencesFromWhatPlays (juce::VST3PluginFormat& format, juce::AudioPluginInstance& plugin)
{
    auto reference = loadHalvane (format);
    if (reference == nullptr)
        return {"(no instance to compare with)"};
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    restore (*reference, state);
    return differences (plugin, *reference);
}

void choose (juce::AudioPluginInstance& plugin, int program) { plugin.setCurrentProgram (program); }

void restore (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
{
    plugin.setStateInformation (state.getData(), (int)state.getSize());
}

using Step = std::function<void (juce::AudioPluginInstance&, const juce::MemoryBlock& omFieldState)>;

const Step chooseCatacomb = [] (auto& p, auto&) { choose (p, catacomb); };
const Step chooseOmField = [] (auto& p, auto&) { choose (p, omField); };
const Step playASecond = [] (auto& p, auto&) { play (p, 1.0); };
const Step restoreOmField = [] (auto& p, auto& omFieldState) { restore (p, omFieldState); };
const Step editTempoTo100 = [] (auto& p, auto&) { setParameter (p, "Tempo", (100.0f - 20.0f) / 120.0f); };

struct Sequence
{
    const char* name;
    std::vector<Step> steps;
    bool omFieldPlays;
    double tempo;
};

const Sequence sequences[] = {
    {"choose, play, choose again", {chooseCatacomb, playASecond, chooseOmField}, true, 50.0},
    {"A, B, A before any block", {chooseCatacomb, chooseOmField, chooseCatacomb}, false, 56.0},
    {"choose, restore another program's state, choose the first again",
     {chooseCatacomb, restoreOmField, chooseCatacomb},
     false,
     56.0},
    {"choose, then restore another program's state", {chooseCatacomb, restoreOmField}, true, 50.0},
    {"choose, then a host edit at once", {chooseCatacomb, editTempoTo100}, false, 100.0},
};

// Every factory preset plays lane N on channel N.
const std::set<int> catacombLanes{1, 2, 3, 7}, omFieldLanes{1, 2, 5};
} // namespace

TEST (ProgramHostView, HostHoldsWhatPlaysAfterChoicesRestoresAndEdits)
{
    juce::VST3PluginFormat format;

    juce::MemoryBlock omFieldState;
    {
        auto source = loadHalvane (format);
        ASSERT_NE (source, nullptr);
        choose (*source, omField);
        setParameter (*source, "Play", 1.0f);
        source->getStateInformation (omFieldState);
    }

    for (const auto& sequence : sequences)
    {
        SCOPED_TRACE (sequence.name);
        auto plugin = loadHalvane (format);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (rate, blockSize);
        setParameter (*plugin, "Play", 1.0f);

        for (const auto& step : sequence.steps)
            step (*plugin, omFieldState);

        // The host holds the values as soon as the calls return, before any message of the
        // plug-in's has run.
        const auto atOnce = differencesFromWhatPlays (format, *plugin);
        EXPECT_TRUE (atOnce.isEmpty()) << "at once, the host holds " << atOnce.joinIntoString ("; ");

        // A drone held across the change need not strike again, so the lanes are told apart by
        // those the other program does not have.
        const auto played = play (*plugin, 10.0);
        const auto& lanes = sequence.omFieldPlays ? omFieldLanes : catacombLanes;
        const auto& otherLanes = sequence.omFieldPlays ? catacombLanes : omFieldLanes;
        EXPECT_TRUE (std::includes (lanes.begin(), lanes.end(), played.begin(), played.end()));
        EXPECT_TRUE (std::any_of (played.begin(), played.end(), [&] (int c) { return otherLanes.count (c) == 0; }));
        const auto saved = savedValues (*plugin);
        EXPECT_EQ (saved.values.at ("tempo"), sequence.tempo);
        EXPECT_EQ (saved.values.at ("run"), 1.0) << "Play stays as the user set it";

        const auto differ = differencesFromWhatPlays (format, *plugin);
        EXPECT_TRUE (differ.isEmpty()) << "the host holds " << differ.joinIntoString ("; ");
        EXPECT_EQ (plugin->getCurrentProgram(), sequence.omFieldPlays ? omField : catacomb);

        plugin->releaseResources();
    }
}

// A program loaded in the plug-in's own window, driven by its snapshot hook: the host reads
// the program and every value that plays.
TEST (ProgramHostView, HostHoldsWhatPlaysAfterAWindowLoad)
{
    constexpr int breathSix = 12;
    juce::VST3PluginFormat format;
    auto plugin = loadHalvane (format);
    ASSERT_NE (plugin, nullptr);

    const auto snapshot = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("halvane-view.png");
    setenv ("HALVANE_SNAPSHOT", snapshot.getFullPathName().toRawUTF8(), 1);
    setenv ("HALVANE_PRESET", juce::String (breathSix).toRawUTF8(), 1);
    setenv ("HALVANE_WAIT", "0", 1);
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true);
        editor->addToDesktop (0);

        EXPECT_TRUE (hostsupport::waitUntil ([&] { return plugin->getCurrentProgram() == breathSix; }))
            << "the host shows " << plugin->getCurrentProgram();
        plugin->editorBeingDeleted (editor.get());
    }
    unsetenv ("HALVANE_SNAPSHOT");
    unsetenv ("HALVANE_PRESET");
    unsetenv ("HALVANE_WAIT");
    snapshot.deleteFile();

    auto reference = loadHalvane (format);
    ASSERT_NE (reference, nullptr);
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    restore (*reference, state);
    EXPECT_EQ (savedValues (*plugin).program, breathSix);
    const auto differ = differences (*plugin, *reference);
    EXPECT_TRUE (differ.isEmpty()) << "the host holds " << differ.joinIntoString ("; ");
}
