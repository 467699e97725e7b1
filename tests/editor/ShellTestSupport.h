#pragma once

#include "HalvaneEditor.h"
#include "HalvaneProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace shell_test
{

// A real processor with a small preset list of known moods, and the editor it creates.
struct EditorFixture
{
    EditorFixture();
    ~EditorFixture();

    // Replaces the preset list: entries of (name, category); "User" entries get a source file.
    void setPresets (const std::vector<std::pair<juce::String, juce::String>>& entries);

    void setPlain (const juce::String& id, float plainValue);
    float plain (const juce::String& id);

    void openEditor();
    void closeEditor();

    std::unique_ptr<HalvaneProcessor> processor;
    std::unique_ptr<HalvaneEditor> editor;
};

// Paints the whole canvas once, which also sets the logo, hint and chip areas.
juce::Image paintCanvas (HalvaneEditor& editor);

// The user's folders inside this test run's private home.
juce::File userPresetFolderForTests();
juce::File captureFolderForTests();

// Empties the private home between tests.
void clearHome();

} // namespace shell_test
