// Loads the built Halvane.vst3 from outside, through JUCE's VST3 hosting code, and checks it
// the way hosts and plug-in validators do: scanning, loading and unloading, parameter and
// program names, state round trips (also garbage), processing at several sample rates and
// block sizes, the editor opened and closed repeatedly, and several instances at once.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "HostedHalvane.h"
#include "WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <set>

namespace
{
// Runs the built module through JUCE's VST3 hosting the way a host would. Host scans the module
// file with one format object and creates each instance from the first description found.
// processSeconds prepares an instance, runs blocks into one reused buffer while allFinite checks
// every block for NaN or infinity, then releases the instance. Most tests load fresh instances,
// and setters and state calls are followed by flushMessages so that message-thread work settles
// before the next step.
juce::String modulePath() { return juce::File (HALVANE_VST3_PATH).getFullPathName(); }

// The format object is kept for the Host's lifetime, and every load goes through it; describe
// rescans the file on each call.
struct Host
{
    juce::VST3PluginFormat format;

    // Returns a default description, with an empty name, when the scan finds nothing, so
    // ScansWithItsIdentity can stop on the empty name.
    juce::PluginDescription describe()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, modulePath());
        if (found.isEmpty())
            return {};
        return *found.getFirst();
    }

    // A failed load records a non-fatal failure carrying JUCE's error text and returns null, so
    // each caller still needs its own ASSERT_NE.
    std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int block = 512)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (describe(), rate, block, error);
        EXPECT_TRUE (instance != nullptr) << error;
        return instance;
    }
};

using hostsupport::flushMessages;

using hostsupport::findParameter;
using hostsupport::setParameter;

// Stops at the first sample that is NaN or infinite; an empty buffer passes.
bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}

// Returns the number of MIDI events the instance put out across every block.
int processSeconds (juce::AudioPluginInstance& p, double rate, int block, double seconds)
{
    p.prepareToPlay (rate, block);
    // The buffer gets at least one channel and one sample even when the block is 0, then is
    // resized to the block length on each pass without reallocating.
    juce::AudioBuffer<float> buffer (std::max (1, p.getTotalNumOutputChannels()), std::max (block, 1));
    juce::MidiBuffer midi;
    int events = 0;
    // One more block than the duration needs, for example 48000 Hz, 512 samples and 0.5 s give 46
    // + 1 = 47 blocks; a zero-length block runs 8 times instead, because it would divide by zero.
    const int blocks = block > 0 ? static_cast<int> (seconds * rate / block) + 1 : 8;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.setSize (buffer.getNumChannels(), block, false, false, true);
        buffer.clear();
        midi.clear();
        p.processBlock (buffer, midi);
        events += midi.getNumEvents();
        EXPECT_TRUE (allFinite (buffer));
    }
    p.releaseResources();
    return events;
}
} // namespace

// Checks only the scanned description; no instance is created.
TEST (Vst3Module, ScansWithItsIdentity)
{
    Host host;
    const auto d = host.describe();
    ASSERT_TRUE (d.name.isNotEmpty()) << "no plug-in found in " << modulePath();
    EXPECT_EQ (d.name, "Halvane");
    EXPECT_EQ (d.manufacturerName, "Quillsound");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_TRUE (d.category.contains ("Instrument"));
    EXPECT_TRUE (d.category.contains ("Generator"));
    EXPECT_EQ (d.numInputChannels, 0);
    EXPECT_EQ (d.numOutputChannels, 2);
}

// Each instance is destroyed at the end of its loop pass, so this is five full load and unload
// cycles.
TEST (Vst3Module, LoadsAndUnloadsRepeatedly)
{
    Host host;
    for (int i = 0; i < 5; ++i)
    {
        auto p = host.load();
        ASSERT_NE (p, nullptr);
        EXPECT_TRUE (p->acceptsMidi());
        EXPECT_TRUE (p->producesMidi());
        EXPECT_EQ (p->getTotalNumInputChannels(), 0);
    }
}

TEST (Vst3Module, EveryParameterAndProgramIsNamed)
{
    Host host;
    auto p = host.load();
    ASSERT_NE (p, nullptr);
    for (auto* param : p->getParameters())
    {
        EXPECT_TRUE (param->getName (64).isNotEmpty()) << "parameter " << param->getParameterIndex();
        // The text is only produced, not compared, so this step catches crashes in the
        // value-to-text conversion of every parameter.
        const auto text = param->getText (param->getValue(), 64);
        (void)text;
    }
    for (int i = 0; i < p->getNumPrograms(); ++i)
        EXPECT_TRUE (p->getProgramName (i).isNotEmpty()) << "program " << i;
}

TEST (Vst3Module, StateRoundTripsAndSurvivesGarbage)
{
    Host host;
    auto p = host.load();
    ASSERT_NE (p, nullptr);

    juce::MemoryBlock saved;
    p->getStateInformation (saved);

    // A fixed seed makes the garbage the same bytes on every run.
    std::mt19937 rng (1234);
    // A size of 0 hands the plug-in an empty state.
    for (int size : {0, 1, 7, 64, 4096})
    {
        juce::MemoryBlock garbage (static_cast<size_t> (size));
        for (size_t i = 0; i < garbage.getSize(); ++i)
            garbage[i] = static_cast<char> (rng());
        p->setStateInformation (garbage.getData(), static_cast<int> (garbage.getSize()));
        flushMessages();
    }

    // A truncated copy of a real state block is garbage a host can really hand back.
    if (saved.getSize() > 8)
        p->setStateInformation (saved.getData(), static_cast<int> (saved.getSize() / 2));

    // The real state is applied after all the garbage, saved again, and loaded into a fresh
    // instance; every normalised value must then match between the two instances.
    p->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    flushMessages();
    juce::MemoryBlock again;
    p->getStateInformation (again);
    auto second = host.load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (again.getData(), static_cast<int> (again.getSize()));
    flushMessages();

    const auto& a = p->getParameters();
    const auto& b = second->getParameters();
    ASSERT_EQ (a.size(), b.size());
    for (int i = 0; i < a.size(); ++i)
        EXPECT_FLOAT_EQ (a[i]->getValue(), b[i]->getValue()) << a[i]->getName (64);
}

TEST (Vst3Module, ProcessesAtSeveralRatesAndBlockSizes)
{
    Host host;
    auto p = host.load();
    ASSERT_NE (p, nullptr);
    setParameter (*p, "Play", 1.0f);

    // That is 3 rates by 6 block sizes on one instance, re-prepared each time; blocks of 0 and 1
    // run only 0.01 s, for example 442 single-sample blocks at 44100 Hz.
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (int block : {0, 1, 17, 64, 512, 2048})
            processSeconds (*p, rate, block, block <= 1 ? 0.01 : 0.5);
}

TEST (Vst3Module, AcceptsMonoAndStereoOutput)
{
    Host host;
    auto p = host.load();
    ASSERT_NE (p, nullptr);
    // The layout has only an output bus, and processSeconds then sizes its buffer from the one
    // mono channel.
    juce::AudioProcessor::BusesLayout mono;
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    EXPECT_TRUE (p->setBusesLayout (mono));
    processSeconds (*p, 48000.0, 256, 0.2);
    juce::AudioProcessor::BusesLayout stereo;
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p->setBusesLayout (stereo));
    processSeconds (*p, 48000.0, 256, 0.2);
}

TEST (Vst3Module, ShowsItsParametersAndTail)
{
    Host host;
    auto p = host.load();
    ASSERT_NE (p, nullptr);
    // 31 global and 8 x 29 lane parameters, plus the wrapper's bypass, program and MIDI CC ones.
    EXPECT_GE (p->getParameters().size(), 263);
    // These are display names that findParameter looks up.
    for (auto name : {"Play", "Key", "Scale", "Variation", "Link", "Preview Sound", "Lane 1 On", "Lane 8 Drift"})
        EXPECT_NE (findParameter (*p, name), nullptr) << name;
    EXPECT_DOUBLE_EQ (p->getTailLengthSeconds(), 8.0);
    EXPECT_GE (p->getNumPrograms(), 21);
}

TEST (Vst3Module, PlaysOnTheLanesChannelsWithPreviewSound)
{
    Host host;
    auto p = host.load();
    ASSERT_NE (p, nullptr);
    setParameter (*p, "Play", 1.0f);

    // The default lanes 1, 2, 3, 5 and 6 are on, each on the channel of its number.
    const std::set<int> laneChannels{1, 2, 3, 5, 6};
    std::set<int> channelsHeard;
    double energy = 0.0;
    p->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // 48000 * 30 / 512 truncates to 2812 blocks of 512 samples.
    for (int b = 0; b < 48000 * 30 / 512; ++b)
    {
        buffer.clear();
        midi.clear();
        p->processBlock (buffer, midi);
        for (const auto meta : midi)
        {
            const auto m = meta.getMessage();
            if (m.isNoteOn())
            {
                // A note-on on any other channel fails; the channels seen are also collected, and
                // at least three of them must sound.
                EXPECT_EQ (laneChannels.count (m.getChannel()), 1u) << m.getDescription();
                channelsHeard.insert (m.getChannel());
            }
        }
        // Sums RMS per channel and block, so a single block with sound makes the energy positive.
        for (int ch = 0; ch < 2; ++ch)
            energy += static_cast<double> (buffer.getRMSLevel (ch, 0, 512));
    }
    p->releaseResources();
    EXPECT_GE (channelsHeard.size(), 3u);
    EXPECT_GT (energy, 0.0) << "no preview sound on the stereo output";
}

TEST (Vst3Module, TwoInstancesLinkAsLeadAndFollow)
{
    Host host;
    auto lead = host.load();
    auto follower = host.load();
    ASSERT_NE (lead, nullptr);
    ASSERT_NE (follower, nullptr);

    setParameter (*lead, "Link", 0.5f);  // Lead
    setParameter (*lead, "Key", 0.0f);   // C
    setParameter (*lead, "Scale", 0.0f); // Major (Ionian)
    setParameter (*lead, "Play", 1.0f);
    setParameter (*follower, "Link", 1.0f);          // Follow
    setParameter (*follower, "Key", 6.0f / 11.0f);   // F#
    setParameter (*follower, "Scale", 3.0f / 15.0f); // Phrygian
    setParameter (*follower, "Play", 1.0f);

    const std::set<int> cMajor{0, 2, 4, 5, 7, 9, 11};
    int followerNotes = 0;
    // Within every block the lead runs before the follower, and both share one buffer.
    for (auto* p : {lead.get(), follower.get()})
        p->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // 48000 * 40 / 512 gives exactly 3750 blocks.
    for (int b = 0; b < 48000 * 40 / 512; ++b)
        for (auto* p : {lead.get(), follower.get()})
        {
            buffer.clear();
            midi.clear();
            p->processBlock (buffer, midi);
            if (p != follower.get())
                continue;
            for (const auto meta : midi)
                if (meta.getMessage().isNoteOn())
                {
                    ++followerNotes;
                    // Each pitch class (note % 12) must lie in the lead's C major, even though the
                    // follower's own Key and Scale are F# Phrygian.
                    EXPECT_EQ (cMajor.count (meta.getMessage().getNoteNumber() % 12), 1u)
                        << "follower left the Lead's C major: " << meta.getMessage().getDescription();
                }
        }
    EXPECT_GT (followerNotes, 0);
}

TEST (Vst3Module, SeveralInstancesRunSideBySide)
{
    Host host;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    // All three are loaded before any of them is prepared.
    for (int i = 0; i < 3; ++i)
        instances.push_back (host.load());
    for (auto& p : instances)
    {
        ASSERT_NE (p, nullptr);
        p->prepareToPlay (48000.0, 256);
    }
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int b = 0; b < 200; ++b)
        for (auto& p : instances)
        {
            buffer.clear();
            midi.clear();
            p->processBlock (buffer, midi);
            ASSERT_TRUE (allFinite (buffer));
        }
    // All instances are destroyed together here, inside the test.
    instances.clear();
}

TEST (Vst3Module, EditorOpensAndClosesRepeatedly)
{
    Host host;
    auto p = host.load();
    ASSERT_NE (p, nullptr);
    ASSERT_TRUE (p->hasEditor());
    for (int i = 0; i < 4; ++i)
    {
        // The unique_ptr owns the editor; editorBeingDeleted below is called before it is
        // destroyed.
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true);
        // A flag of 0 puts the editor on the desktop as a window of its own; flushing messages
        // afterwards lets it size itself before the size checks.
        editor->addToDesktop (0);
        flushMessages();
        EXPECT_GT (editor->getWidth(), 0);
        EXPECT_GT (editor->getHeight(), 0);
        // Deleted while still on the desktop, as hosts do: taking the host's window away first
        // destroys the embedded plug-in window under the framework's hosting code.
        p->editorBeingDeleted (editor.get());
        editor.reset();
        flushMessages();
    }
}

// The atoms object is declared first, so it is built before JUCE's GUI initialiser and outlives
// it; the initialiser sets up JUCE's message manager once for every test.
int main (int argc, char** argv)
{
    testsupport::WindowManagerAtoms atoms;
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
