/*
 * Gives every test in the program a private temporary home and builds the processor and editor
 * that the tests drive. The home is made once at static start-up by pointing HOME at it, so the
 * user folders asked for below resolve inside it, and it is deleted at exit. Each EditorFixture
 * empties the home before it makes its processor.
 */
#include "ShellTestSupport.h"

#include "EditorTestSupport.h"

#include <cstdlib>
#include <unistd.h>

namespace shell_test
{

namespace
{
// Every test of this program runs with a private home, so that preset and capture tests never
// touch a real user's folders, even when the program is started by hand.
const juce::File privateHome = []
{
    // If mkdtemp fails, the fixed path is used instead, so HOME is still set.
    char pattern[] = "/tmp/halvane-editor-home-XXXXXX";
    const char* made = mkdtemp (pattern);
    const juce::String path (made != nullptr ? made : "/tmp/halvane-editor-home");
    setenv ("HOME", path.toRawUTF8(), 1);
    return juce::File (path);
}();

struct HomeRemover
{
    // homeRemover is defined after privateHome in this file, so it is destroyed first, while
    // privateHome is still valid.
    ~HomeRemover() { privateHome.deleteRecursively(); }
} homeRemover;
} // namespace

juce::File userPresetFolderForTests()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Quillsound/Halvane/Presets");
}

juce::File captureFolderForTests()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Halvane");
}

void clearHome()
{
    // The search skips hidden entries, which is why .config is removed by name below.
    for (const auto& child :
         privateHome.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*"))
        child.deleteRecursively();
    privateHome.getChildFile (".config").deleteRecursively();
}

EditorFixture::EditorFixture()
{
    // The home is cleared before the processor exists, so the processor starts from empty user
    // folders.
    clearHome();
    processor = std::make_unique<HalvaneProcessor>();
    openEditor();
}

EditorFixture::~EditorFixture()
{
    // The editor is deleted before the processor it was made from, and posted messages run last so
    // nothing queued outlives the two.
    closeEditor();
    processor.reset();
    halvane_test::handlePostedMessages();
}

void EditorFixture::openEditor() { editor.reset (dynamic_cast<HalvaneEditor*> (processor->createEditor())); }

void EditorFixture::closeEditor() { editor.reset(); }

void EditorFixture::setPresets (const std::vector<std::pair<juce::String, juce::String>>& entries)
{
    processor->presets.clear();
    for (const auto& [name, category] : entries)
    {
        PresetEntry entry;
        entry.name = name;
        entry.category = category;
        // Any category except "User" counts as factory. User entries point at the file that a save
        // under that name would use.
        entry.isFactory = category != "User";
        if (! entry.isFactory)
            entry.source = userPresetFolderForTests()
                               .getChildFile (juce::File::createLegalFileName (name) + ".json")
                               .getFullPathName();
        auto* object = new juce::DynamicObject();
        object->setProperty ("name", name);
        entry.data = juce::var (object);
        processor->presets.push_back (entry);
    }
}

void EditorFixture::setPlain (const juce::String& id, float plainValue)
{
    auto* parameter = processor->parameterState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

float EditorFixture::plain (const juce::String& id)
{
    return processor->parameterState.getRawParameterValue (id)->load();
}

juce::Image paintCanvas (HalvaneEditor& editor)
{
    return editor.backdrop.createComponentSnapshot (editor.backdrop.getLocalBounds(), true, 1.0f);
}

} // namespace shell_test
