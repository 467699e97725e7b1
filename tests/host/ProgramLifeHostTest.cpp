// Programs over an instance's life, through the built Halvane.vst3: the host reads the program
// list once, when the instance is made, while the window may save presets afterwards; and a
// host may remove the instance right after it chose a program.

#include "HostedHalvane.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace
{
using hostsupport::loadHalvane;
using hostsupport::pluginState;
using hostsupport::savedValues;
using hostsupport::waitUntil;

// A private home for the user presets, so the host's list is known.
class PrivateHome
{
public:
    PrivateHome()
    {
        if (const auto* home = std::getenv ("HOME"))
            previous = home;
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~PrivateHome()
    {
        setenv ("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    juce::File presets() const { return folder.getChildFile (".config/Quillsound/Halvane/Presets"); }

private:
    juce::String previous;
    juce::File folder = juce::File::createTempFile ("halvane-home");
};

void writePreset (const juce::File& folder, const juce::String& name, int tempo)
{
    folder.createDirectory();
    folder.getChildFile (name + ".json")
        .replaceWithText ("{\"name\": \"" + name + "\", \"params\": {\"tempo\": " + juce::String (tempo) + "}}");
}

struct Named
{
    juce::String name;
    double tempo = 0.0;
};

Named nowPlaying (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    const auto xml = pluginState (state);
    return {xml != nullptr ? xml->getStringAttribute ("presetName") : juce::String(),
            savedValues (plugin).values["tempo"]};
}

// Opens the plug-in's window with its automation hook asking it to save the sound under the
// name, and waits until the saved name plays.
void saveInTheWindow (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    const auto snapshot = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("halvane-save.png");
    setenv ("HALVANE_SNAPSHOT", snapshot.getFullPathName().toRawUTF8(), 1);
    setenv ("HALVANE_SAVE", name.toRawUTF8(), 1);
    setenv ("HALVANE_WAIT", "0", 1);
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true);
        editor->addToDesktop (0);
        EXPECT_TRUE (waitUntil ([&] { return nowPlaying (plugin).name == name; })) << "not saved as " << name;
        hostsupport::flushMessages();
        plugin.editorBeingDeleted (editor.get());
    }
    unsetenv ("HALVANE_SNAPSHOT");
    unsetenv ("HALVANE_SAVE");
    unsetenv ("HALVANE_WAIT");
    snapshot.deleteFile();
}

constexpr int firstUser = 21;
} // namespace

// Saved in the window, a preset the host's list does not hold stays what plays, with its name,
// and the host's program stays within its list; the programs the host listed keep loading
// what it listed under their names, also when the new name sorts before them.
TEST (ProgramLife, PresetsSavedInTheWindowStayAndTheHostListLoadsWhatItNames)
{
    const PrivateHome home;
    writePreset (home.presets(), "Mine B", 81);
    writePreset (home.presets(), "Mine C", 83);

    juce::VST3PluginFormat format;
    auto plugin = loadHalvane (format);
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->getNumPrograms(), firstUser + 2);
    ASSERT_EQ (plugin->getProgramName (firstUser), "Mine B");
    ASSERT_EQ (plugin->getProgramName (firstUser + 1), "Mine C");
    hostsupport::setParameter (*plugin, "Tempo", (97.0f - 20.0f) / 120.0f);

    for (const auto* name : {"Zzz Window Two", "Mine A"})
    {
        SCOPED_TRACE (name);
        const auto before = savedValues (*plugin).values;
        saveInTheWindow (*plugin, name);

        EXPECT_TRUE (home.presets().getChildFile (juce::String (name) + ".json").existsAsFile());
        EXPECT_EQ (nowPlaying (*plugin).name, name);
        EXPECT_EQ (savedValues (*plugin).values, before) << "the sound just saved plays on";
        EXPECT_EQ (plugin->getNumPrograms(), firstUser + 2) << "the host's list is as it read it";
        EXPECT_EQ (plugin->getCurrentProgram(), 0) << "the host's program stays within its list";
    }

    // A state saved now restores the window's preset, here and in a new instance.
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    {
        auto reopened = loadHalvane (format);
        ASSERT_NE (reopened, nullptr);
        reopened->setStateInformation (state.getData(), (int)state.getSize());
        EXPECT_EQ (nowPlaying (*reopened).name, "Mine A");
        EXPECT_EQ (nowPlaying (*reopened).tempo, 97.0);
        EXPECT_EQ (reopened->getProgramName (reopened->getCurrentProgram()), "Mine A") << "listed to a new host";
    }

    const Named listed[] = {{"Mine B", 81.0}, {"Mine C", 83.0}, {"First Light", 62.0}};
    const int programs[] = {firstUser, firstUser + 1, 0};
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (listed[i].name);
        plugin->setCurrentProgram (programs[i]);
        EXPECT_EQ (nowPlaying (*plugin).name, listed[i].name);
        EXPECT_EQ (nowPlaying (*plugin).tempo, listed[i].tempo);
        EXPECT_EQ (plugin->getCurrentProgram(), programs[i]);
    }

    plugin->setStateInformation (state.getData(), (int)state.getSize());
    EXPECT_EQ (nowPlaying (*plugin).name, "Mine A");
    EXPECT_EQ (nowPlaying (*plugin).tempo, 97.0);
}

// A host may remove the instance right after it chose a program, before any message of the
// plug-in's has run, with or without its window open: nothing is left to reach the host later.
TEST (ProgramLife, AnInstanceRemovedRightAfterAChoiceLeavesNothingBehind)
{
    juce::VST3PluginFormat format;

    for (const bool windowOpen : {false, true})
    {
        SCOPED_TRACE (windowOpen ? "window open" : "no window");
        for (const int program : {4, 6, 12})
        {
            auto plugin = loadHalvane (format);
            ASSERT_NE (plugin, nullptr);
            plugin->prepareToPlay (48000.0, 512);
            std::unique_ptr<juce::AudioProcessorEditor> editor;
            if (windowOpen)
            {
                editor.reset (plugin->createEditorIfNeeded());
                ASSERT_NE (editor, nullptr);
            }

            plugin->setCurrentProgram (program);
            EXPECT_EQ (plugin->getCurrentProgram(), program);
            if (editor != nullptr)
                plugin->editorBeingDeleted (editor.get());
            editor.reset();
            plugin->releaseResources();
            plugin.reset();
        }
    }

    hostsupport::flushMessages();
}
