// Programs against a restored state in the built Halvane.vst3, in the orders hosts use: a state
// restored and then the program it names selected again (a workstation reopening a project),
// the program selected just before the state (Ardour 7), the state alone, and a program chosen
// later on its own. Values are read back from the plug-in's own saved state. Also checks that
// the host's current program follows program changes the plug-in makes itself.

#include "HostedHalvane.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>

namespace
{
constexpr int undertow = 3;

using hostsupport::loadHalvane;
using hostsupport::pluginState;
using hostsupport::Saved;
using hostsupport::savedValues;
using hostsupport::setParameter;

using hostsupport::flushMessages;
using hostsupport::waitUntil;

// The messages posted so far handled, plus a few processed blocks, which carry parameter
// changes across.
void settle (juce::AudioPluginInstance& plugin)
{
    flushMessages();
    plugin.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (juce::jmax (1, plugin.getTotalNumOutputChannels()), 512);
    juce::MidiBuffer midi;

    for (int i = 0; i < 4; ++i)
    {
        flushMessages (1);
        buffer.clear();
        midi.clear();
        plugin.processBlock (buffer, midi);
    }

    flushMessages();
}

// The host learns of a program by a later message: its current program is waited for.
bool waitForProgram (juce::AudioPluginInstance& plugin, int program)
{
    return waitUntil ([&] { return plugin.getCurrentProgram() == program; });
}

juce::MemoryBlock withPluginState (const juce::MemoryBlock& hostState, const juce::XmlElement& state)
{
    auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int)hostState.getSize());
    juce::MemoryBlock component;
    juce::AudioProcessor::copyXmlToBinary (state, component);
    head->deleteAllChildElementsWithTagName ("IComponent");
    head->createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*head, result);
    return result;
}

// Undertow has density 0.5, key C and lane 1 on channel 1: the edits differ from all three.
void expectEdits (const Saved& saved)
{
    EXPECT_NEAR (saved.values.at ("density"), 0.8, 1.0e-6);
    EXPECT_EQ (saved.values.at ("key"), 7.0);
    EXPECT_EQ (saved.values.at ("l1_channel"), 9.0);
    EXPECT_EQ (saved.values.at ("tempo"), 52.0) << "Undertow's own tempo stays";
}

void expectUndertow (const Saved& saved)
{
    EXPECT_NEAR (saved.values.at ("density"), 0.5, 1.0e-6);
    EXPECT_EQ (saved.values.at ("key"), 0.0);
    EXPECT_EQ (saved.values.at ("l1_channel"), 1.0);
}

class ProgramRestore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto first = loadHalvane (format);
        ASSERT_NE (first, nullptr);
        first->setCurrentProgram (undertow);
        settle (*first);
        setParameter (*first, "Density", 0.8f);
        setParameter (*first, "Key", 7.0f / 11.0f);
        setParameter (*first, "Lane 1 Channel", 8.0f / 15.0f);
        settle (*first);
        first->getStateInformation (edited);
        const auto saved = savedValues (*first);
        ASSERT_EQ (saved.program, undertow);
        expectEdits (saved);
    }

    void restore (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
    {
        plugin.setStateInformation (state.getData(), (int)state.getSize());
    }

    juce::VST3PluginFormat format;
    juce::MemoryBlock edited;
};
} // namespace

TEST_F (ProgramRestore, HostOrdersKeepTheRestoredValues)
{
    {
        SCOPED_TRACE ("state, then the program it names");
        auto plugin = loadHalvane (format);
        ASSERT_NE (plugin, nullptr);
        restore (*plugin, edited);
        plugin->setCurrentProgram (undertow);
        settle (*plugin);
        EXPECT_TRUE (waitForProgram (*plugin, undertow)) << "the host shows " << plugin->getCurrentProgram();
        expectEdits (savedValues (*plugin));
    }
    {
        SCOPED_TRACE ("the program, then the state");
        auto plugin = loadHalvane (format);
        ASSERT_NE (plugin, nullptr);
        plugin->setCurrentProgram (undertow);
        restore (*plugin, edited);
        settle (*plugin);
        EXPECT_TRUE (waitForProgram (*plugin, undertow)) << "the host shows " << plugin->getCurrentProgram();
        expectEdits (savedValues (*plugin));
    }
    {
        SCOPED_TRACE ("another program, then the state");
        auto plugin = loadHalvane (format);
        ASSERT_NE (plugin, nullptr);
        plugin->setCurrentProgram (6);
        restore (*plugin, edited);
        settle (*plugin);
        EXPECT_TRUE (waitForProgram (*plugin, undertow)) << "the host shows " << plugin->getCurrentProgram();
        expectEdits (savedValues (*plugin));
    }
    {
        SCOPED_TRACE ("the state alone");
        auto plugin = loadHalvane (format);
        ASSERT_NE (plugin, nullptr);
        restore (*plugin, edited);
        settle (*plugin);
        EXPECT_TRUE (waitForProgram (*plugin, undertow)) << "the host shows " << plugin->getCurrentProgram();
        expectEdits (savedValues (*plugin));
    }
}

TEST_F (ProgramRestore, ProgramChosenLaterLoadsIt)
{
    auto plugin = loadHalvane (format);
    ASSERT_NE (plugin, nullptr);
    restore (*plugin, edited);
    settle (*plugin);

    // The framework's program parameter passes on only a change of program, so the user goes
    // to another program and back; both load once audio runs.
    plugin->setCurrentProgram (6);
    settle (*plugin);
    EXPECT_EQ (savedValues (*plugin).values.at ("tempo"), 50.0) << "Om Field's tempo";
    plugin->setCurrentProgram (undertow);
    settle (*plugin);
    expectUndertow (savedValues (*plugin));
    EXPECT_TRUE (waitForProgram (*plugin, undertow)) << "the host shows " << plugin->getCurrentProgram();
}

// A stored number that names no preset is kept for the next save, while the host is given the
// nearest end of its list: a VST3 program parameter holds values from 0 to 1 only.
TEST_F (ProgramRestore, ProgramOutsideTheListIsKeptAndTheHostStaysInRange)
{
    const struct
    {
        const char* stored;
        int kept;
        bool lastForTheHost;
    } cases[]{{"-1", -1, false},
              {"999", 999, true},
              {"2147483648", 2147483647, true},
              {"-2147483649", -2147483647 - 1, false}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        auto xml = pluginState (edited);
        ASSERT_NE (xml, nullptr);
        xml->setAttribute ("program", c.stored);

        auto plugin = loadHalvane (format);
        ASSERT_NE (plugin, nullptr);
        restore (*plugin, withPluginState (edited, *xml));
        settle (*plugin);

        const auto saved = savedValues (*plugin);
        EXPECT_EQ (saved.program, c.kept);
        expectEdits (saved);

        auto* program = hostsupport::findParameter (*plugin, "Program");
        ASSERT_NE (program, nullptr);
        const auto expected = c.lastForTheHost ? plugin->getNumPrograms() - 1 : 0;
        EXPECT_TRUE (waitForProgram (*plugin, expected)) << "the host shows " << plugin->getCurrentProgram();
        EXPECT_EQ (program->getValue(), c.lastForTheHost ? 1.0f : 0.0f);
    }
}

namespace
{
// Counts the plug-in's edits of the host's program parameter: the way it tells the host of a
// program it loaded itself.
struct ProgramWatcher : juce::AudioProcessorListener
{
    explicit ProgramWatcher (int programParameterIndex)
        : programIndex (programParameterIndex)
    {
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        if (index == programIndex)
            ++programChanges;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    const int programIndex;
    std::atomic<int> programChanges{0};
};
} // namespace

TEST_F (ProgramRestore, HostFollowsProgramsChosenInTheWindowAndRestored)
{
    auto plugin = loadHalvane (format);
    ASSERT_NE (plugin, nullptr);
    auto* programParameter = hostsupport::findParameter (*plugin, "Program");
    ASSERT_NE (programParameter, nullptr);
    ProgramWatcher watcher (programParameter->getParameterIndex());
    plugin->addListener (&watcher);

    restore (*plugin, edited);
    EXPECT_TRUE (waitForProgram (*plugin, undertow));

    // The window's own way to load a preset, driven by its snapshot hook.
    const auto snapshot = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("halvane-host.png");
    setenv ("HALVANE_SNAPSHOT", snapshot.getFullPathName().toRawUTF8(), 1);
    setenv ("HALVANE_PRESET", "12", 1);
    setenv ("HALVANE_WAIT", "0", 1);
    {
        // The window's automation runs on the plug-in's own message thread, maybe at once.
        const auto before = watcher.programChanges.load();
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true);
        editor->addToDesktop (0);
        EXPECT_TRUE (waitForProgram (*plugin, 12)) << "the host still shows " << plugin->getCurrentProgram();
        EXPECT_GT (watcher.programChanges.load(), before) << "no notice of the new program";
        EXPECT_EQ (plugin->getProgramName (plugin->getCurrentProgram()), "Breath Six");
        plugin->editorBeingDeleted (editor.get());
    }
    unsetenv ("HALVANE_SNAPSHOT");
    unsetenv ("HALVANE_PRESET");
    unsetenv ("HALVANE_WAIT");
    snapshot.deleteFile();

    EXPECT_EQ (savedValues (*plugin).program, 12);
    plugin->removeListener (&watcher);
}
