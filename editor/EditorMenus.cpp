// The header's preset menu, the save dialog and the capture menu with its export.

#include "HalvaneEditor.h"

#include "EditorActions.h"

#include <map>

using namespace tq::halvane::ui;

namespace
{
struct CaptureChoice
{
    int minutes;
    const char* text;
};

// The menu item id is the number of minutes exported.
constexpr CaptureChoice captureChoices[]{
    {1, "Last minute"}, {2, "Last 2 minutes"}, {5, "Last 5 minutes"}, {10, "Last 10 minutes"}};
} // namespace

//==============================================================================
juce::PopupMenu HalvaneEditor::buildPresetMenu() const
{
    std::map<juce::String, juce::PopupMenu> submenus;
    const int current = processor.getStoredProgram();

    // Item ids count from 1, so that 0 stays the answer of a dismissed menu.
    for (size_t i = 0; i < processor.presets.size(); ++i)
    {
        const auto& entry = processor.presets[i];
        submenus[entry.category].addItem ((int)i + 1, entry.name, true, (int)i == current);
    }

    juce::PopupMenu menu;
    for (const auto& mood : moodCategories())
        if (const auto found = submenus.find (mood); found != submenus.end())
            menu.addSubMenu (mood, found->second, true);

    if (const auto user = submenus.find ("User"); user != submenus.end())
        menu.addSubMenu ("User", user->second, true);

    return menu;
}

void HalvaneEditor::showPresetMenu()
{
    auto menu = buildPresetMenu();
    // Menus are windows of their own and would otherwise fall back to the default look.
    menu.setLookAndFeel (&lookAndFeel);

    juce::Component::SafePointer<HalvaneEditor> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&presetButton),
                        [safe] (int result)
                        {
                            if (safe != nullptr)
                                safe->loadChosenPreset (result);
                        });
}

void HalvaneEditor::loadChosenPreset (int result)
{
    if (result > 0)
        loadPresetKeepingRun (processor, result - 1);
}

//==============================================================================
juce::AlertWindow* HalvaneEditor::makeDialog (const juce::String& title, const juce::String& message)
{
    auto* dialog = new juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, this);
    dialog->setLookAndFeel (&lookAndFeel);
    return dialog;
}

void HalvaneEditor::savePreset()
{
    // One save at a time: a second click brings the open dialog forward.
    if (saveDialog != nullptr)
    {
        saveDialog->toFront (true);
        return;
    }

    auto* dialog = makeDialog ("Save preset", "Name of the new user preset:");
    dialog->addTextEditor ("name", processor.getPresetName(), {}, false);
    dialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    saveDialog = dialog;

    // The host may close the editor while the dialog is open: the destructor closes the dialog,
    // and the callback, which then still runs once, finds no editor.
    juce::Component::SafePointer<HalvaneEditor> safe (this);
    juce::Component::SafePointer<juce::AlertWindow> safeDialog (dialog);
    dialog->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safe, safeDialog] (int result)
                                 {
                                     if (safe != nullptr)
                                         safe->finishSavePreset (result, safeDialog.getComponent());
                                 }),
                             true);
}

void HalvaneEditor::finishSavePreset (int result, juce::AlertWindow* dialog)
{
    if (result != 1 || dialog == nullptr)
        return;

    // Cleaned here already, so that the name asked about is the one the list shows and the
    // preset is saved under.
    const auto name = Presets::cleanName (dialog->getTextEditorContents ("name")).trim();
    if (name.isEmpty())
        return;

    if (! userPresetExists (name))
    {
        writePreset (name);
        return;
    }

    auto* confirm = makeDialog ("Replace preset", "A user preset named \"" + name + "\" already exists. Replace it?");
    confirm->addButton ("Replace", 1, juce::KeyPress (juce::KeyPress::returnKey));
    confirm->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    replaceDialog = confirm;

    juce::Component::SafePointer<HalvaneEditor> safe (this);
    confirm->enterModalState (true,
                              juce::ModalCallbackFunction::create (
                                  [safe, name] (int answer)
                                  {
                                      if (safe != nullptr)
                                          safe->finishReplacePreset (answer, name);
                                  }),
                              true);
}

void HalvaneEditor::finishReplacePreset (int result, const juce::String& name)
{
    if (result == 1)
        writePreset (name);
}

bool HalvaneEditor::userPresetExists (const juce::String& name) const
{
    // Saving replaces the user preset of exactly this name; any other name gets a file of its own.
    for (const auto& entry : processor.presets)
        if (! entry.isFactory && entry.name == name)
            return true;

    return false;
}

void HalvaneEditor::writePreset (const juce::String& name)
{
    // On success the processor selects the new preset and refreshes the pages itself; a
    // failed save leaves the current preset as it was.
    const auto saved = processor.saveUserPreset (name);

    if (saved.written)
        return;

    auto text = "Could not save the preset \"" + name + "\"";
    if (saved.file != juce::File())
        text << " to " << saved.file.getFullPathName();
    flash (text + ": " + saved.failure);
}

void HalvaneEditor::reportSkippedPresetFiles()
{
    const auto& skipped = processor.skippedPresetFiles;

    if (skipped.empty())
        return;

    auto text = "Preset file \"" + Presets::cleanName (skipped.front().file.getFileName()) +
                "\" not listed: " + skipped.front().reason;

    if (skipped.size() > 1)
        text << " (" << (int)skipped.size() - 1 << " more not listed)";

    flash (text);
}

void HalvaneEditor::closeDialogs()
{
    // Deleting a modal window cancels it; its callback still runs once, later, and finds no editor.
    for (auto* dialog : {&saveDialog, &replaceDialog})
        delete dialog->getComponent();
}

//==============================================================================
juce::PopupMenu HalvaneEditor::buildCaptureMenu() const
{
    juce::PopupMenu menu;
    for (const auto& choice : captureChoices)
        menu.addItem (choice.minutes, choice.text, true, false);
    return menu;
}

void HalvaneEditor::doCapture()
{
    auto menu = buildCaptureMenu();
    menu.setLookAndFeel (&lookAndFeel);

    juce::Component::SafePointer<HalvaneEditor> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&captureButton),
                        [safe] (int result)
                        {
                            if (safe != nullptr)
                                safe->exportCapture (result);
                        });
}

void HalvaneEditor::exportCapture (int result)
{
    if (result <= 0)
        return;

    const auto folder = juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Halvane");
    const auto outcome = processor.exportCapture ((double)result, folder);

    if (! outcome.captured)
    {
        flash ("Nothing to capture yet: press Play first");
        return;
    }

    // Only a file that is really there is offered for dragging; the last good one stays.
    if (outcome.written && outcome.file.existsAsFile())
    {
        capturedFile = outcome.file;
        flash ("Saved " + outcome.file.getFullPathName());
        return;
    }

    const auto what = outcome.file != juce::File() ? outcome.file.getFullPathName() : juce::String ("the capture");
    const auto why = outcome.written ? juce::String ("it was not there after writing") : outcome.failure;
    flash ("Could not write " + what + ": " + why);
}
