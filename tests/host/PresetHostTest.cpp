// Programs and state of the built Halvane.vst3 as a host sees them: the factory presets as
// the program list, choosing a program, and a state carried from one instance to another.

#include "HostedHalvane.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{
using hostsupport::loadHalvane;

// Lets edits travel between the host side and the plug-in: the messages posted so far handled,
// plus a few processed blocks, which carry parameter changes to the processor.
void settle (juce::AudioPluginInstance& plugin)
{
    hostsupport::flushMessages();
    plugin.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (juce::jmax (1, plugin.getTotalNumOutputChannels()), 512);
    juce::MidiBuffer midi;

    for (int i = 0; i < 4; ++i)
    {
        hostsupport::flushMessages (1);
        buffer.clear();
        midi.clear();
        plugin.processBlock (buffer, midi);
    }

    hostsupport::flushMessages();
}

float plainValue (juce::AudioPluginInstance& plugin, const juce::String& name, float minValue, float maxValue)
{
    juce::AudioProcessorParameter* p = nullptr;

    for (auto* candidate : plugin.getParameters())
        if (candidate->getName (64) == name)
            p = candidate;

    return p != nullptr ? minValue + p->getValue() * (maxValue - minValue) : -1.0e9f;
}

const char* const factoryNames[] = {
    "First Light",   "Tape Loops", "Slow Tide",    "Undertow",   "Catacomb",      "Black Lake", "Om Field",
    "Tanpura",       "Monolith",   "Night Garden", "Deep Sleep", "Lullaby Stars", "Breath Six", "Slow Breath",
    "Singing Bowls", "Deep Work",  "Study Rain",   "Flow State", "Orbiting",      "Aurora",     "Starfield"};
} // namespace

TEST (Vst3Presets, ProgramsAreTheFactoryPresetsInOrder)
{
    juce::VST3PluginFormat format;
    auto plugin = loadHalvane (format);
    ASSERT_NE (plugin, nullptr);
    ASSERT_GE (plugin->getNumPrograms(), 21);

    for (int i = 0; i < 21; ++i)
        EXPECT_EQ (plugin->getProgramName (i), factoryNames[i]) << "program " << i;
}

TEST (Vst3Presets, ChoosingAProgramSetsItsValuesAndStateCarriesThemToAnotherInstance)
{
    juce::VST3PluginFormat format;
    auto first = loadHalvane (format);
    ASSERT_NE (first, nullptr);

    first->setCurrentProgram (6); // "Om Field"
    settle (*first);
    EXPECT_EQ (first->getCurrentProgram(), 6);

    // The host's own copies of the values do not follow a program change made through the
    // program parameter, so the values are read back through a state in a fresh instance.
    juce::MemoryBlock state;
    first->getStateInformation (state);

    auto second = loadHalvane (format);
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int)state.getSize());
    settle (*second);

    EXPECT_EQ (second->getCurrentProgram(), 6);
    EXPECT_NEAR (plainValue (*second, "Tempo", 20.0f, 140.0f), 50.0f, 1.0e-3f);
    EXPECT_NEAR (plainValue (*second, "Scale", 0.0f, 15.0f), 10.0f, 1.0e-3f);
    EXPECT_NEAR (plainValue (*second, "Lane 3 On", 0.0f, 1.0f), 0.0f, 1.0e-6f);
    EXPECT_NEAR (plainValue (*second, "Lane 1 Octave", -3.0f, 3.0f), -1.0f, 1.0e-3f);
    EXPECT_NEAR (plainValue (*second, "Lane 1 Range", 4.0f, 48.0f), 19.0f, 1.0e-3f) << "not in the preset: its default";

    juce::MemoryBlock again;
    second->getStateInformation (again);
    auto third = loadHalvane (format);
    ASSERT_NE (third, nullptr);
    third->setStateInformation (again.getData(), (int)again.getSize());
    settle (*third);

    const auto& a = second->getParameters();
    const auto& b = third->getParameters();
    ASSERT_EQ (a.size(), b.size());

    for (int i = 0; i < a.size(); ++i)
        EXPECT_FLOAT_EQ (a[i]->getValue(), b[i]->getValue()) << a[i]->getName (64);

    EXPECT_EQ (third->getCurrentProgram(), 6);
}
