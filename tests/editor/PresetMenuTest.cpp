/*
 * Drives a real processor and its editor through the preset menu, the save and replace dialogs,
 * the user preset folder scan and the capture export menu, checking what each shows, what reaches
 * the processor and what is left on disk. Menus are read back as trees of MenuLine through
 * linesOf. Menus that open as windows are found by comparing the desktop's windows before and
 * after with newWindows. Each test builds its own EditorFixture, whose private home starts empty,
 * so files written by one test never meet another. Dialogs are answered by setting their text and
 * calling exitModalState, then running posted messages so the modal callback has finished before
 * anything is checked.
 */
#include "ShellTestSupport.h"

#include "EditorTestSupport.h"
#include "FileSizeLimit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>

using shell_test::EditorFixture;

namespace
{
// One menu item as the tests see it; sub holds the items of its submenu and is empty when the item
// has none.
struct MenuLine
{
    juce::String text;
    int id;
    bool ticked;
    std::vector<MenuLine> sub;
};

// The iterator walks only the top level, and each submenu is recursed into by hand, so the result
// keeps the menu's nesting instead of flattening it.
std::vector<MenuLine> linesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuLine> lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        MenuLine line{item.text, item.itemID, item.isTicked, {}};
        if (item.subMenu != nullptr)
            line.sub = linesOf (*item.subMenu);
        lines.push_back (line);
    }
    return lines;
}

// Top-level texts only, in menu order; the items inside submenus are left out.
juce::StringArray textsOf (const std::vector<MenuLine>& lines)
{
    juce::StringArray texts;
    for (const auto& line : lines)
        texts.add (line.text);
    return texts;
}

// The desktop windows that are neither the editor nor any window already there.
std::vector<juce::Component*> newWindows (const std::vector<juce::Component*>& before)
{
    std::vector<juce::Component*> found;
    auto& desktop = juce::Desktop::getInstance();
    // Windows are compared by pointer. With an empty before list every desktop window counts as
    // new, which is what desktopWindows relies on.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); std::find (before.begin(), before.end(), c) == before.end())
            found.push_back (c);
    return found;
}

std::vector<juce::Component*> desktopWindows() { return newWindows ({}); }

// Writes count notes straight into the engine's capture ring as if they had been played: one every
// half beat, channels alternating 1 and 2, pitches cycling 60 to 71. For example, i = 13 gives
// beat 6.5, channel 2, note 61. count must not exceed the ring's size, because the loop indexes it
// directly.
void fillCaptureRing (HalvaneProcessor& p, int count)
{
    auto& engine = p.engine;
    for (int i = 0; i < count; ++i)
    {
        auto& note = engine.captureRing[(size_t)i];
        note.beat = i * 0.5;
        note.channel = (uint8_t)(1 + i % 2);
        note.note = (uint8_t)(60 + i % 12);
        note.velocity = 90;
        note.durationBeats = 0.5f;
    }
    // The tempo and the write count are set after the notes, so an export sees all count notes at
    // 90 beats per minute.
    engine.currentTempo = 90.0;
    engine.captureWriteCount = count;
}

// Types a name into the open save dialog and presses one of its buttons.
void answerSaveDialog (HalvaneEditor& e, const juce::String& name, int result)
{
    // An ASSERT in a void helper only returns from the helper on failure; the calling test goes on
    // to its own checks.
    ASSERT_NE (e.saveDialog.getComponent(), nullptr);
    e.saveDialog->getTextEditor ("name")->setText (name);
    // The result is what the dialog's button would return: these tests use 1 to confirm and 0 to
    // cancel. Posted messages are then run so the dialog's callback, and any save it starts, has
    // finished before the caller checks.
    e.saveDialog->exitModalState (result);
    halvane_test::handlePostedMessages();
}
} // namespace

// The moods come out in a set order, not in the order they first appear: "Drone" is first in the
// list yet its submenu comes second, and the "Unknown" category gets no submenu at all.
TEST (PresetMenu, OneSubmenuPerMoodInOrderThenUser)
{
    EditorFixture f;
    f.setPresets ({{"Drift", "Drone"},
                   {"First Light", "Ambient"},
                   {"Stray", "Unknown"},
                   {"Slow Tide", "Ambient"},
                   {"Night Sky", "User"},
                   {"Deep", "Celestial"}});
    // Program 3 is "Slow Tide", so it alone is ticked, and its id is 3 + 1 = 4.
    f.processor->loadProgram (3);

    const auto lines = linesOf (f.editor->buildPresetMenu());
    ASSERT_EQ (textsOf (lines), juce::StringArray ({"Ambient", "Drone", "Celestial", "User"}));

    // Ids count the list from 1; only the current preset is ticked.
    ASSERT_EQ (lines[0].sub.size(), 2u);
    EXPECT_EQ (lines[0].sub[0].text, "First Light");
    EXPECT_EQ (lines[0].sub[0].id, 2);
    EXPECT_FALSE (lines[0].sub[0].ticked);
    EXPECT_EQ (lines[0].sub[1].text, "Slow Tide");
    EXPECT_EQ (lines[0].sub[1].id, 4);
    EXPECT_TRUE (lines[0].sub[1].ticked);
    // "Drift" is at index 0, so its id is 1; "Night Sky" is at index 4, so its id is 5.
    EXPECT_EQ (lines[1].sub[0].id, 1);
    EXPECT_EQ (lines[3].sub[0].text, "Night Sky");
    EXPECT_EQ (lines[3].sub[0].id, 5);

    // Without user presets there is no "User" submenu; a program outside the list ticks nothing.
    f.setPresets ({{"First Light", "Ambient"}, {"Low", "Dark Ambient"}});
    // setPresets leaves the stored program alone, so 3 now points past the two-entry list.
    ASSERT_EQ (f.processor->getStoredProgram(), 3);

    const auto plain = linesOf (f.editor->buildPresetMenu());
    EXPECT_EQ (textsOf (plain), juce::StringArray ({"Ambient", "Dark Ambient"}));
    for (const auto& mood : plain)
        for (const auto& item : mood.sub)
            EXPECT_FALSE (item.ticked) << item.text;
}

// The list is 0 "First Light" (Ambient), 1 "Undertow" (Dark Ambient), 2 "Slow Tide" (Ambient).
TEST (PresetMenu, ChoosingLoadsKeepingPlay)
{
    EditorFixture f;
    f.setPresets ({{"First Light", "Ambient"}, {"Undertow", "Dark Ambient"}, {"Slow Tide", "Ambient"}});

    f.setPlain ("run", 1.0f);
    f.editor->simplePage.selectMood ("Dark Ambient", false);
    // Menu id 3 is list index 2. The page is first moved to another mood without loading, so the
    // page following the load shows as a change back to "Ambient".
    f.editor->loadChosenPreset (3);
    EXPECT_EQ (f.processor->getStoredProgram(), 2);
    EXPECT_EQ (f.processor->getPresetName(), "Slow Tide");
    EXPECT_FLOAT_EQ (f.plain ("run"), 1.0f);
    // The load reports back and the open window's pages follow it.
    EXPECT_EQ (f.editor->simplePage.selectedMood, "Ambient");
    EXPECT_EQ (f.editor->simplePage.listedPresets, (std::vector<int>{0, 2}));

    // Ids start at 1, so 0 never names a preset and program 2 stays.
    f.editor->loadChosenPreset (0); // dismissed
    EXPECT_EQ (f.processor->getStoredProgram(), 2);
}

TEST (PresetMenu, MenusAndDialogsWearTheEditorsLook)
{
    EditorFixture f;
    auto& e = *f.editor;
    f.setPresets ({{"First Light", "Ambient"}});
    // The editor must be on the desktop and visible for its menus and dialogs to open as windows
    // of their own that newWindows can find.
    e.addToDesktop (0);
    e.setVisible (true);
    halvane_test::handlePostedMessages();

    // The unary plus turns each captureless lambda into a plain function pointer, so both have one
    // type and fit in one initializer list.
    for (auto* show : {+[] (HalvaneEditor& ed) { ed.showPresetMenu(); }, +[] (HalvaneEditor& ed) { ed.doCapture(); }})
    {
        const auto before = desktopWindows();
        show (e);
        // Looked at at once: without a window manager an open menu closes when the loop runs.
        const auto menus = newWindows (before);
        ASSERT_FALSE (menus.empty());
        for (auto* menu : menus)
            EXPECT_EQ (&menu->getLookAndFeel(), &e.lookAndFeel);
        // Closing the menu and running the messages returns the desktop to its earlier state
        // before the next pass opens its own menu.
        juce::PopupMenu::dismissAllActiveMenus();
        halvane_test::handlePostedMessages();
    }

    // A list box's drop-down is a menu window too.
    e.setPage (2);
    auto& keyBox = *e.harmonyPage.harmonyBoxes[0];
    // The first harmony box must be a list box, or the press below would open no drop-down.
    ASSERT_EQ (keyBox.kind(), tq::halvane::ui::ParamBox::Kind::listKind);
    {
        const auto before = desktopWindows();
        // A press inside the box opens its drop-down at once, like the menus above.
        keyBox.mouseDown (halvane_test::mouseEvent (keyBox, {20.0f, 30.0f}, {20.0f, 30.0f}));
        const auto menus = newWindows (before);
        ASSERT_FALSE (menus.empty());
        for (auto* menu : menus)
            EXPECT_EQ (&menu->getLookAndFeel(), &e.lookAndFeel);
        juce::PopupMenu::dismissAllActiveMenus();
        halvane_test::handlePostedMessages();
    }

    // The dialog's name field starts with the current preset's name, here the only preset.
    e.savePreset();
    halvane_test::handlePostedMessages();
    ASSERT_NE (e.saveDialog.getComponent(), nullptr);
    EXPECT_EQ (&e.saveDialog->getLookAndFeel(), &e.lookAndFeel);
    EXPECT_EQ (e.saveDialog->getName(), "Save preset");
    EXPECT_EQ (e.saveDialog->getTextEditorContents ("name"), "First Light");

    // A second click brings the same dialog forward instead of stacking another.
    auto* first = e.saveDialog.getComponent();
    // saveDialog still holds the open dialog, so a second call brings that dialog forward instead
    // of making a new one.
    e.savePreset();
    EXPECT_EQ (e.saveDialog.getComponent(), first);

    // Cancelling deletes the dialog once messages run, and the safe pointer then reads null.
    e.saveDialog->exitModalState (0);
    halvane_test::handlePostedMessages();
    EXPECT_EQ (e.saveDialog.getComponent(), nullptr);
}

TEST (SaveDialog, SavesTrimmedNameAndSelectsIt)
{
    EditorFixture f;
    auto& e = *f.editor;

    // Three rounds through the dialog: a name of blanks, a cancel, and a name with spaces around
    // it. Only the last writes a file, and it is named after the trimmed text.
    e.savePreset();
    answerSaveDialog (e, "   ", 1); // blanks only: nothing is saved
    e.savePreset();
    answerSaveDialog (e, "Night Sky", 0); // cancelled
    EXPECT_FALSE (shell_test::userPresetFolderForTests().getChildFile ("Night Sky.json").exists());

    e.savePreset();
    answerSaveDialog (e, "  Night Sky  ", 1);
    const auto file = shell_test::userPresetFolderForTests().getChildFile ("Night Sky.json");
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (f.processor->getPresetName(), "Night Sky");
    // The saved preset joins the list as a "User" entry and becomes the current program, so its
    // index must fall inside the list.
    const auto current = (size_t)f.processor->getStoredProgram();
    ASSERT_LT (current, f.processor->presets.size());
    EXPECT_EQ (f.processor->presets[current].name, "Night Sky");
    EXPECT_EQ (f.processor->presets[current].category, "User");
    // A save that succeeds leaves no flash message.
    EXPECT_FALSE (e.isFlashing());
}

// Text pasted into the dialog may hold bytes that are no characters, controls, or far more
// than a name keeps: the name saved, shown and asked about is the cleaned one.
TEST (SaveDialog, SavesTheCleanedNameAndAsksAboutThatOne)
{
    EditorFixture f;
    auto& e = *f.editor;
    // The typed text holds bytes that form no character, a control character, and ten thousand
    // copies of one character, far past Presets::maxNameLength.
    const auto typed = juce::String::fromUTF8 ("Bad\xF7\xBF\xBF\xBF\x01One ") +
                       juce::String::repeatedString (juce::String::charToString (0x1f30c), 10000);
    // kept is the name the save is expected to produce: the odd bytes and control character
    // cleaned, and the repeated character cut so the whole name fits Presets::maxNameLength.
    const auto kept = juce::String::fromUTF8 ("Bad\xEF\xBF\xBD One ") +
                      juce::String::repeatedString (juce::String::charToString (0x1f30c), Presets::maxNameLength - 9);

    e.savePreset();
    answerSaveDialog (e, typed, 1);
    // The cleaned name is new, so no replace dialog opens.
    EXPECT_EQ (e.replaceDialog.getComponent(), nullptr);
    EXPECT_FALSE (e.isFlashing()) << e.flashText;
    EXPECT_EQ (f.processor->getPresetName(), kept);
    const auto current = (size_t)f.processor->getStoredProgram();
    ASSERT_LT (current, f.processor->presets.size());
    EXPECT_EQ (f.processor->presets[current].name, kept);

    // The same text again names the preset just saved.
    e.savePreset();
    // The same raw text cleans to the name just saved, so the replace dialog opens; the comparison
    // is made on the cleaned name, not on what was typed.
    answerSaveDialog (e, typed, 1);
    ASSERT_NE (e.replaceDialog.getComponent(), nullptr);
    e.replaceDialog->exitModalState (1);
    halvane_test::pumpMessages (60);
    // Replacing wrote over the one existing file rather than adding a second one.
    EXPECT_EQ (shell_test::userPresetFolderForTests().getNumberOfChildFiles (juce::File::findFiles), 1);
    EXPECT_EQ (f.processor->getPresetName(), kept);
}

// Files of the preset folder the list leaves out are named in the window, with the reason.
TEST (PresetFolder, TheWindowSaysWhichFileTheListLeavesOutAndWhy)
{
    // The folder gets one good file and two that the scan leaves out. The editor is reopened after
    // the scan so it reports what that scan found.
    EditorFixture f;
    EXPECT_FALSE (f.editor->isFlashing()) << "nothing left out, nothing said";

    const auto folder = shell_test::userPresetFolderForTests();
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("Calm.json").replaceWithText ("{\"name\": \"Calm\"}"));
    ASSERT_TRUE (folder.getChildFile ("Huge.json")
                     .replaceWithText ("{\"name\": \"" + juce::String::repeatedString ("x", 70000) + "\"}"));
    ASSERT_TRUE (folder.getChildFile ("Notes.json").replaceWithText ("[1, 2]"));
    f.processor->scanUserPresets();
    f.closeEditor();
    f.openEditor();

    EXPECT_TRUE (f.editor->isFlashing());
    // Only the first file left out is named. Notes.json is the one counted as "1 more".
    EXPECT_EQ (f.editor->flashText,
               "Preset file \"Huge.json\" not listed: it is larger than 64 KiB (1 more not listed)");
    // Calm.json still makes it into the list, at its end.
    EXPECT_EQ (f.processor->presets.back().name, "Calm");
}

TEST (SaveDialog, AsksBeforeReplacingAUserPreset)
{
    EditorFixture f;
    auto& e = *f.editor;
    f.setPresets ({{"First Light", "Ambient"}, {"Night Sky", "User"}});
    auto folder = shell_test::userPresetFolderForTests();
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("Night Sky.json");
    // original is the file's exact text, so any rewrite, even of the same preset, shows up as a
    // change.
    const juce::String original = "{ \"name\": \"Night Sky\", \"category\": \"User\", \"params\": { \"seed\": 77 } }";
    ASSERT_TRUE (file.replaceWithText (original));

    e.savePreset();
    answerSaveDialog (e, "Night Sky", 1);
    // The name belongs to an existing user preset, so the save stops at the replace dialog and the
    // file is not yet touched.
    ASSERT_NE (e.replaceDialog.getComponent(), nullptr);
    EXPECT_EQ (&e.replaceDialog->getLookAndFeel(), &e.lookAndFeel);
    EXPECT_EQ (file.loadFileAsString(), original);

    // Declining leaves both the file and the current preset as they were.
    e.replaceDialog->exitModalState (0);
    halvane_test::handlePostedMessages();
    EXPECT_EQ (file.loadFileAsString(), original);
    EXPECT_EQ (f.processor->getPresetName(), "First Light");

    e.savePreset();
    answerSaveDialog (e, "Night Sky", 1);
    ASSERT_NE (e.replaceDialog.getComponent(), nullptr);
    // Confirming writes over the file and makes "Night Sky" the current preset.
    e.replaceDialog->exitModalState (1);
    halvane_test::handlePostedMessages();

    EXPECT_NE (file.loadFileAsString(), original);
    EXPECT_EQ (f.processor->getPresetName(), "Night Sky");

    // A new name goes straight through, and so does a factory preset's name.
    for (const auto* name : {"Morning", "First Light"})
    {
        e.savePreset();
        answerSaveDialog (e, name, 1);
        EXPECT_EQ (e.replaceDialog.getComponent(), nullptr) << name;
    }
}

// A save that fails says why and leaves everything as it was: the current preset, its name in
// the header and in the next saved state, the preset list, and the disk.
TEST (SaveDialog, AFailedSaveSaysWhyAndKeepsTheCurrentPreset)
{
    const auto folder = shell_test::userPresetFolderForTests();
    // vendor is two levels above the preset folder. A save makes the folders down to it, so its
    // absence after a failure shows they were removed again.
    const auto vendor = folder.getParentDirectory().getParentDirectory();

    // Two ways to fail: a file standing where the preset folder belongs, and a write that runs
    // into the file size limit.
    for (const bool fullDisk : {false, true})
    {
        EditorFixture f;
        auto& e = *f.editor;
        f.processor->loadProgram (2);
        const auto name = f.processor->getPresetName();
        const auto count = f.processor->presets.size();
        // timerCallback is called by hand to bring the header button up to date, as its timer
        // would.
        e.timerCallback();
        ASSERT_EQ (e.presetButton.getButtonText(), name);

        juce::String reason;
        if (! fullDisk)
        {
            // A file where the preset folder should be.
            ASSERT_TRUE (folder.getParentDirectory().createDirectory());
            // Its parent is made first so that a file can be written where the preset folder
            // belongs.
            ASSERT_TRUE (folder.replaceWithText ("in the way"));
            reason = folder.getFullPathName() + " is a file, not a folder";
        }
        else
        {
            // Under the size limit the write is expected to fail with EFBIG, and the message
            // carries the system's text for that error.
            reason = std::strerror (EFBIG);
        }

        e.savePreset();
        halvane_test::handlePostedMessages();
        {
            // The limit lives only in this block: it covers the save and is gone before the checks
            // read any files.
            std::optional<halvane_test::FileSizeLimit> limit;
            if (fullDisk)
                limit.emplace (16);
            answerSaveDialog (e, "Night Sky", 1);
        }

        EXPECT_TRUE (e.isFlashing()) << fullDisk;
        // The message names the preset, the full path of the file, and the reason set above.
        EXPECT_EQ (e.flashText, "Could not save the preset \"Night Sky\" to " +
                                    folder.getChildFile ("Night Sky.json").getFullPathName() + ": " + reason);
        EXPECT_EQ (f.processor->getPresetName(), name) << fullDisk;
        EXPECT_EQ (f.processor->getStoredProgram(), 2) << fullDisk;
        EXPECT_EQ (f.processor->presets.size(), count) << fullDisk;
        e.timerCallback();
        EXPECT_EQ (e.presetButton.getButtonText(), name) << fullDisk;

        if (fullDisk)
            EXPECT_FALSE (vendor.exists()) << "neither a partial file nor the folders made for it stay";
        else
            EXPECT_EQ (folder.loadFileAsString(), "in the way");
    }
}

TEST (SaveDialog, ClosingTheEditorClosesTheDialog)
{
    EditorFixture f;
    f.editor->addToDesktop (0);
    f.editor->setVisible (true);
    halvane_test::handlePostedMessages();

    f.editor->savePreset();
    halvane_test::handlePostedMessages();
    // A safe pointer follows the dialog's lifetime: it reads null once the dialog is deleted.
    juce::Component::SafePointer<juce::AlertWindow> dialog (f.editor->saveDialog.getComponent());
    ASSERT_NE (dialog.getComponent(), nullptr);

    // Deleting the editor must take its dialog with it.
    f.closeEditor();
    EXPECT_EQ (dialog.getComponent(), nullptr);

    // The cancelled dialog's callback still runs once and finds no editor.
    halvane_test::handlePostedMessages();
    // No modal component is left and the preset folder was never made, so the cancelled callback
    // saved nothing.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_FALSE (shell_test::userPresetFolderForTests().exists());
}

// The host may close the window while one of its menus is open. The menu outlives the window;
// whatever is then picked in it must neither reach the closed window nor change the instance.
TEST (PresetMenu, ClosingTheEditorWithAMenuOpenIsSafe)
{
    // Down highlights the first item, right opens its submenu if it has one, and return picks
    // whatever is highlighted.
    const auto pickFirstItem = [] (const std::vector<juce::Component*>& menus)
    {
        for (auto* menu : menus)
        {
            menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
            menu->keyPressed (juce::KeyPress (juce::KeyPress::rightKey)); // into a submenu, if any
            menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        }
    };

    // which is 0 for the preset menu, 1 for the capture menu, and 2 for the drop-down of a harmony
    // list box, which lives on page 2.
    for (int which = 0; which < 3; ++which)
    {
        EditorFixture f;
        f.setPresets ({{"First Light", "Ambient"}, {"Undertow", "Dark Ambient"}});
        f.processor->loadProgram (1);
        // The ring is filled so that a capture pick would have notes to export; the capture
        // folder's absence afterwards shows that nothing was written.
        fillCaptureRing (*f.processor, 24);
        f.editor->addToDesktop (0);
        f.editor->setVisible (true);
        f.editor->setPage (which == 2 ? 2 : 0);
        halvane_test::handlePostedMessages();

        const auto before = desktopWindows();
        if (which == 0)
            f.editor->showPresetMenu();
        else if (which == 1)
            f.editor->doCapture();
        else
        {
            auto& box = *f.editor->harmonyPage.harmonyBoxes[0];
            box.mouseDown (halvane_test::mouseEvent (box, {20.0f, 30.0f}, {20.0f, 30.0f}));
        }
        const auto menus = newWindows (before);
        ASSERT_FALSE (menus.empty()) << which;
        // The key is noted so that a pick in the list box's drop-down reaching the processor would
        // show as a change.
        const auto key = f.plain ("key");

        f.closeEditor();
        // The menus are looked up again after the close, since they outlive the editor.
        pickFirstItem (newWindows (before));
        halvane_test::handlePostedMessages();
        // Anything still open is closed, so the last check can require that no new window is left.
        juce::PopupMenu::dismissAllActiveMenus();
        halvane_test::handlePostedMessages();

        EXPECT_EQ (f.processor->getStoredProgram(), 1) << which;
        EXPECT_FALSE (shell_test::captureFolderForTests().exists()) << which;
        EXPECT_EQ (f.plain ("key"), key) << which;
        EXPECT_TRUE (newWindows (before).empty()) << which;
    }
}

TEST (CaptureMenu, FourWindowLengths)
{
    EditorFixture f;
    // The ids are the window lengths in minutes: 1, 2, 5 and 10.
    const auto lines = linesOf (f.editor->buildCaptureMenu());
    ASSERT_EQ (lines.size(), 4u);
    const std::pair<int, const char*> expected[]{
        {1, "Last minute"}, {2, "Last 2 minutes"}, {5, "Last 5 minutes"}, {10, "Last 10 minutes"}};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (lines[i].id, expected[i].first);
        EXPECT_EQ (lines[i].text, expected[i].second);
        EXPECT_FALSE (lines[i].ticked);
    }
}

TEST (CaptureMenu, NothingCapturedFlashesAndKeepsTheLastFile)
{
    EditorFixture f;
    auto& e = *f.editor;

    // 0 stands for a dismissed menu: nothing happens, and flashUntil keeps its starting value of
    // 0.
    e.exportCapture (0); // dismissed
    EXPECT_EQ (e.flashUntil, 0u);

    // An older capture stands in as the last file, to check that an export with nothing to write
    // does not replace it.
    const auto older = shell_test::captureFolderForTests().getChildFile ("Halvane 2026-01-01 09.00.mid");
    ASSERT_TRUE (older.getParentDirectory().createDirectory());
    ASSERT_TRUE (older.replaceWithText ("MThd"));
    e.capturedFile = older;

    const auto before = juce::Time::getMillisecondCounter();
    e.exportCapture (5);
    EXPECT_EQ (e.flashText, "Nothing to capture yet: press Play first");
    EXPECT_TRUE (e.isFlashing());
    // flashUntil is a deadline on the millisecond counter, at least flashMilliseconds past the
    // time read just before the call.
    EXPECT_GE (e.flashUntil, before + (juce::uint32)HalvaneEditor::flashMilliseconds);
    EXPECT_EQ (e.capturedFile, older);
}

// An export that cannot be written names the file and the reason; the last good capture stays
// on offer, and nothing of the failed one is left on disk.
TEST (CaptureMenu, AFailedExportSaysWhichFileAndWhy)
{
    EditorFixture f;
    auto& e = *f.editor;
    const auto folder = shell_test::captureFolderForTests();
    const auto music = folder.getParentDirectory();
    // The rest of the file name after "Halvane " depends on the time, so failures are checked only
    // by how the message starts and ends.
    const auto failurePrefix =
        "Could not write " + folder.getFullPathName() + juce::File::getSeparatorString() + "Halvane ";

    // The older file sits beside the music folder rather than inside it, so it survives that
    // folder becoming a file and being deleted.
    const auto older = music.getSiblingFile ("Halvane 2026-01-01 09.00.mid");
    ASSERT_TRUE (older.replaceWithText ("MThd"));
    e.capturedFile = older;

    // A file where the music folder should be. Before anything has played that is not a failure:
    // nothing is written at all.
    ASSERT_TRUE (music.replaceWithText ("in the way"));
    e.exportCapture (1);
    EXPECT_EQ (e.flashText, "Nothing to capture yet: press Play first");

    // With 300 notes there is something to write, so the blocked folder now causes a real failure,
    // naming the path that is in the way.
    fillCaptureRing (*f.processor, 300);
    e.exportCapture (5);
    EXPECT_TRUE (e.isFlashing());
    EXPECT_TRUE (e.flashText.startsWith (failurePrefix)) << e.flashText;
    EXPECT_TRUE (e.flashText.endsWith (".mid: " + music.getFullPathName() + " is a file, not a folder")) << e.flashText;
    EXPECT_EQ (e.capturedFile, older);
    EXPECT_EQ (music.loadFileAsString(), "in the way");

    // A full disk.
    ASSERT_TRUE (music.deleteFile());
    {
        // The limit holds only within this block, and the test stops if the limit could not be
        // set.
        halvane_test::FileSizeLimit limit (1000);
        ASSERT_TRUE (limit.active);
        e.exportCapture (10);
    }
    EXPECT_TRUE (e.flashText.startsWith (failurePrefix)) << e.flashText;
    EXPECT_TRUE (e.flashText.endsWith (".mid: " + juce::String (std::strerror (EFBIG)))) << e.flashText;
    EXPECT_EQ (e.capturedFile, older);
    EXPECT_FALSE (music.exists()) << "neither the partial file nor the folders made for it stay";

    // With room on the disk again the same export goes through.
    e.exportCapture (10);
    EXPECT_EQ (e.capturedFile.getParentDirectory(), folder);
    EXPECT_EQ (e.flashText, "Saved " + e.capturedFile.getFullPathName());
}

TEST (CaptureMenu, ExportWritesAFileAndShowsIt)
{
    EditorFixture f;
    auto& e = *f.editor;
    fillCaptureRing (*f.processor, 24);

    e.exportCapture (5);
    ASSERT_TRUE (e.capturedFile.existsAsFile()) << e.flashText;
    EXPECT_EQ (e.capturedFile.getParentDirectory(), shell_test::captureFolderForTests());
    EXPECT_EQ (e.flashText, "Saved " + e.capturedFile.getFullPathName());
    EXPECT_TRUE (e.capturedFile.getFileName().startsWith ("Halvane "));

    juce::FileInputStream in (e.capturedFile);
    juce::MidiFile midi;
    ASSERT_TRUE (midi.readFrom (in));
    // fillCaptureRing alternates channels 1 and 2, which gives one tempo track plus two note
    // tracks.
    EXPECT_EQ (midi.getNumTracks(), 3); // tempo and two channels

    // A second export in the same minute gets its own file, and the chip names that one.
    const auto first = e.capturedFile;
    e.exportCapture (1);
    EXPECT_NE (e.capturedFile, first);
    const auto second = e.capturedFile.getFileNameWithoutExtension();
    // The second file either has a "_2" suffix for the same time stamp or, if the minute turned
    // over between the two exports, a new stamp with no underscore.
    EXPECT_TRUE (second == first.getFileNameWithoutExtension() + "_2" || ! second.containsChar ('_')) << second;
    // Painting sets chipArea, the bounds of the chip that names the last capture.
    shell_test::paintCanvas (e);
    EXPECT_EQ (e.chipArea, juce::Rectangle<int> (1020, 794, 286, 22));

    // Every entry of the capture menu exports its window into a file of its own.
    for (const auto& line : linesOf (e.buildCaptureMenu()))
    {
        const auto previous = e.capturedFile;
        // Each menu id is passed to exportCapture just as the menu would pass it.
        e.exportCapture (line.id);
        EXPECT_TRUE (e.capturedFile.existsAsFile()) << line.text;
        EXPECT_NE (e.capturedFile, previous) << line.text;
        EXPECT_EQ (e.flashText, "Saved " + e.capturedFile.getFullPathName()) << line.text;
    }
}
