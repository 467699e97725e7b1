/*
 * Tests the plug-in editor through EditorFixture: its layout on a 1320 by 820 design canvas scaled
 * into the window, page switching, the header buttons, the status and hint lines, and the
 * capture-file drag chip. Other tests cover several instances at once, closing in either order,
 * and state restored on host threads. They read editor members directly and call timerCallback by
 * hand wherever a result waits for the editor's timer. After each click whose effect arrives
 * asynchronously, they run handlePostedMessages. Geometry is asserted in canvas units, and is
 * mapped to window pixels only where the scaling itself is under test.
 */
#include "ShellTestSupport.h"

#include "EditorTestSupport.h"
#include "ParamWidgets.h"

#include <gtest/gtest.h>

#include <thread>

using shell_test::EditorFixture;
using tq::halvane::ui::formatTime;

namespace
{
// This returns null for a child that is not a TextButton, and the button loop then reports that
// child's index.
juce::TextButton* button (juce::Component* c) { return dynamic_cast<juce::TextButton*> (c); }

bool pixelIs (const juce::Image& image, int x, int y, juce::Colour colour)
{
    // Tolerance 3 allows for small rounding in rendered colours.
    return halvane_test::coloursClose (image.getPixelAt (x, y), colour, 3);
}
} // namespace

TEST (HalvaneEditor, OpensWithTheCanvasHeaderAndSimplePage)
{
    EditorFixture f;
    auto& e = *f.editor;

    // The window opens at 85% of the canvas: 1320 × 0.85 = 1122 and 820 × 0.85 = 697.
    EXPECT_EQ (e.getWidth(), 1122);
    EXPECT_EQ (e.getHeight(), 697);
    // The backdrop keeps its design size; the window size is reached through its transform, not
    // its bounds.
    EXPECT_EQ (e.backdrop.getBounds(), juce::Rectangle<int> (0, 0, 1320, 820));
    EXPECT_TRUE (e.backdrop.isOpaque());
    EXPECT_EQ (&e.getLookAndFeel(), &e.lookAndFeel);

    // Besides the canvas the editor holds only the tooltip window and the resize corner.
    ASSERT_EQ (e.getNumChildComponents(), 3);
    EXPECT_EQ (e.getChildComponent (0), &e.backdrop);
    EXPECT_EQ (e.getChildComponent (1), &e.tooltipWindow);
    EXPECT_NE (dynamic_cast<juce::ResizableCornerComponent*> (e.getChildComponent (2)), nullptr);

    // The canvas: the four pages first, then the twelve buttons in header order.
    struct Expected
    {
        juce::String text;
        juce::Rectangle<int> bounds;
        bool visible;
    };
    // These are the header buttons in child order. The three tabs on row y 74 are hidden while the
    // Simple page shows.
    const Expected buttons[]{
        {"Play", {186, 13, 110, 38}, true},
        {"<", {470, 15, 34, 34}, true},
        {">", {722, 15, 34, 34}, true},
        {"First Light", {508, 15, 210, 34}, true},
        {"Save", {762, 15, 64, 34}, true},
        {"Capture MIDI", {1058, 15, 120, 34}, true},
        {"All notes off", {1186, 15, 120, 34}, true},
        {"Simple", {866, 15, 84, 34}, true},
        {"Advanced", {954, 15, 96, 34}, true},
        {"Lanes", {14, 74, 110, 30}, false},
        {"Harmony & session", {130, 74, 170, 30}, false},
        {"Outputs", {306, 74, 110, 30}, false},
    };

    e.timerCallback(); // the play and preset buttons get their texts from the first tick
    // The 16 children are 4 pages plus 12 buttons.
    ASSERT_EQ (e.backdrop.getNumChildComponents(), 16);

    const juce::Component* pages[]{&e.simplePage, &e.lanesPage, &e.harmonyPage, &e.outputsPage};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (e.backdrop.getChildComponent (i), pages[i]);
        // Pages start at y 64 under the header and end at 790, which leaves the bottom 30 units
        // for the hint line.
        EXPECT_EQ (pages[i]->getBounds(), juce::Rectangle<int> (0, 64, 1320, 726));
        EXPECT_EQ (pages[i]->isVisible(), i == 0);
    }

    for (int i = 0; i < 12; ++i)
    {
        auto* b = button (e.backdrop.getChildComponent (4 + i));
        ASSERT_NE (b, nullptr) << i;
        EXPECT_EQ (b->getButtonText(), buttons[i].text) << i;
        EXPECT_EQ (b->getBounds(), buttons[i].bounds) << buttons[i].text;
        EXPECT_EQ (b->isVisible(), buttons[i].visible) << buttons[i].text;
    }

    EXPECT_TRUE (e.simpleButton.getToggleState());
    EXPECT_FALSE (e.advancedButton.getToggleState());
}

TEST (HalvaneEditor, OpensAndClosesRepeatedlyOnTheDesktop)
{
    EditorFixture f;
    f.closeEditor();

    // Every third round pumps for 150 ms, so timers and repaints run while the window is on the
    // desktop. The other rounds close almost at once.
    for (int i = 0; i < 12; ++i)
    {
        f.openEditor();
        ASSERT_NE (f.editor, nullptr);
        // Opening the editor installs the processor's uiCallback and the hint sink, and closing
        // clears both.
        EXPECT_TRUE (f.processor->uiCallback != nullptr);
        EXPECT_TRUE (tq::halvane::ui::hintSink() != nullptr);

        f.editor->addToDesktop (0);
        f.editor->setVisible (true);
        halvane_test::pumpMessages (i % 3 == 0 ? 150 : 10);
        f.closeEditor();

        // A late notification or hint between two editors reaches nobody.
        EXPECT_FALSE (f.processor->uiCallback);
        EXPECT_FALSE (tq::halvane::ui::hintSink());
    }
}

TEST (HalvaneEditor, ResizingKeepsTheAspectRatioAndLimits)
{
    EditorFixture f;
    auto& e = *f.editor;

    struct Case
    {
        juce::Rectangle<int> asked;
        int width, height;
    };
    // 660 by 410 is half the canvas. 300 by 200 is raised to that minimum, and 4000 by 3000 is cut
    // to 1.5 times the canvas, 1980 by 1230; every case keeps 1320:820.
    const Case cases[]{
        {{0, 0, 660, 410}, 660, 410},
        {{0, 0, 300, 200}, 660, 410},
        {{0, 0, 4000, 3000}, 1980, 1230},
        {{0, 0, 1320, 820}, 1320, 820},
    };

    for (const auto& c : cases)
    {
        e.setBoundsConstrained (c.asked);
        EXPECT_EQ (e.getWidth(), c.width) << c.asked.toString();
        EXPECT_EQ (e.getHeight(), c.height) << c.asked.toString();
        // The 0.003 tolerance absorbs the rounding of integer sizes.
        EXPECT_NEAR ((double)e.getWidth() / e.getHeight(), 1320.0 / 820.0, 0.003);

        // The expected scale is the window width over 1320 on both axes; for example, 660 gives
        // 0.5.
        const auto scale = (float)c.width / 1320.0f;
        EXPECT_FLOAT_EQ (e.backdrop.getTransform().mat00, scale);
        EXPECT_FLOAT_EQ (e.backdrop.getTransform().mat11, scale);
    }

    // A host that shrinks the window to nothing leaves the canvas an invertible scale.
    e.setSize (0, 0);
    // A zero width would give a zero scale. The canvas must keep a non-singular transform, and a
    // paint at that size must not fail.
    EXPECT_FALSE (e.backdrop.getTransform().isSingularity());
    EXPECT_NO_FATAL_FAILURE (shell_test::paintCanvas (e));

    // A host that imposes another ratio: the canvas still follows the width.
    e.setSize (1000, 900);
    // The height alone would give 900/820. The expected scale is width-based, 1000/1320 on both
    // axes, so the canvas is never stretched.
    EXPECT_FLOAT_EQ (e.backdrop.getTransform().mat00, 1000.0f / 1320.0f);
    EXPECT_FLOAT_EQ (e.backdrop.getTransform().mat11, 1000.0f / 1320.0f);

    // At a width of 660 every design unit is half a pixel: the canvas fills the window exactly.
    e.setBoundsConstrained ({0, 0, 660, 410});
    EXPECT_EQ (e.getLocalArea (&e.backdrop, e.backdrop.getLocalBounds()), juce::Rectangle<int> (0, 0, 660, 410));
    // At scale 0.5, the All notes off bounds 1186, 15, 120, 34 map to 593, 7.5, 60, 17, with each
    // value halved.
    EXPECT_EQ (e.getLocalArea (&e.backdrop, juce::Rectangle<float> (1186, 15, 120, 34)),
               juce::Rectangle<float> (593.0f, 7.5f, 60.0f, 17.0f));
}

TEST (HalvaneEditor, PagesTabsAndToggles)
{
    EditorFixture f;
    auto& e = *f.editor;
    const juce::Component* pages[]{&e.simplePage, &e.lanesPage, &e.harmonyPage, &e.outputsPage};

    // Out-of-range requests clamp: -3 shows page 0 and 9 shows page 3.
    const std::pair<int, int> cases[]{{-3, 0}, {1, 1}, {2, 2}, {9, 3}, {0, 0}, {3, 3}};
    for (const auto& [asked, shown] : cases)
    {
        e.setPage (asked);
        EXPECT_EQ (e.currentPage, shown) << asked;

        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (pages[i]->isVisible(), i == shown) << asked;
            // Advanced pages start at 108, below the tab row, while the Simple page starts at 64;
            // all of them end at 790.
            const int top = shown == 0 ? 64 : 108;
            EXPECT_EQ (pages[i]->getBounds(), juce::Rectangle<int> (0, top, 1320, 790 - top));
        }

        EXPECT_EQ (e.lanesTab.isVisible(), shown != 0);
        EXPECT_EQ (e.outputsTab.isVisible(), shown != 0);
        // Simple and Advanced toggle as a pair. On pages 1 to 3 exactly one tab is on, and on page
        // 0 none is.
        EXPECT_EQ (e.simpleButton.getToggleState(), shown == 0);
        EXPECT_EQ (e.advancedButton.getToggleState(), shown != 0);
        EXPECT_EQ (e.lanesTab.getToggleState(), shown == 1);
        EXPECT_EQ (e.harmonyTab.getToggleState(), shown == 2);
        EXPECT_EQ (e.outputsTab.getToggleState(), shown == 3);
    }
}

TEST (HalvaneEditor, HeaderSwitchesLogoAndOpenLane)
{
    EditorFixture f;
    auto& e = *f.editor;

    e.advancedButton.triggerClick();
    halvane_test::handlePostedMessages();
    EXPECT_EQ (e.currentPage, 1);

    e.harmonyTab.triggerClick();
    halvane_test::handlePostedMessages();
    // Clicking Advanced while on Harmony keeps page 2; it does not jump back to Lanes.
    e.advancedButton.triggerClick();
    halvane_test::handlePostedMessages();
    EXPECT_EQ (e.currentPage, 2);

    // The logo is clickable only once it has been painted; then anywhere in x 10..169, y 0..63.
    const auto press = [&e] (int x, int y) {
        e.backdrop.mouseDown (halvane_test::mouseEvent (e.backdrop, {(float)x, (float)y}, {(float)x, (float)y}));
    };
    // Before the first paint, a press at 20, 20, which is inside the logo area, does nothing.
    press (20, 20);
    EXPECT_EQ (e.currentPage, 2);
    shell_test::paintCanvas (e);
    // x 170 is just outside the logo, while 169, 63 is its far corner inside and opens the Simple
    // page.
    press (170, 20);
    EXPECT_EQ (e.currentPage, 2);
    press (169, 63);
    EXPECT_EQ (e.currentPage, 0);

    // The simple page's lane request opens Lanes with that lane highlighted.
    e.simplePage.onOpenLane (5);
    EXPECT_EQ (e.currentPage, 1);
    EXPECT_EQ (e.lanesPage.highlightedLane, 5);

    e.simpleButton.triggerClick();
    halvane_test::handlePostedMessages();
    EXPECT_EQ (e.currentPage, 0);
}

TEST (HalvaneEditor, FormatTime)
{
    // Seconds are truncated, not rounded: 9.99 gives 0:09 and 65.9 gives 1:05. Minutes are never
    // split into hours, so 3725.9 gives 62:05.
    const std::pair<float, const char*> cases[]{
        {0.0f, "0:00"}, {9.99f, "0:09"}, {65.9f, "1:05"}, {600.0f, "10:00"}, {3725.9f, "62:05"}, {86399.0f, "1439:59"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ (formatTime (seconds), juce::String (text)) << seconds;
}

TEST (HalvaneEditor, StatusLine)
{
    EditorFixture f;
    auto& e = *f.editor;
    EngineDisplay display;

    struct Case
    {
        bool running, finished;
        float elapsed, session, breath;
        const char* text;
    };
    // The session is in minutes and appears after a slash only when it is non-zero. The breath
    // rate appears only when it is non-zero. Elapsed time shows only while playing.
    const Case cases[]{
        {false, false, 0.0f, 0.0f, 0.0f, "Stopped"},
        {false, false, 0.0f, 20.0f, 6.0f, "Stopped / 20:00   breathing 6 per minute"},
        {true, false, 65.9f, 0.0f, 0.0f, "Playing  1:05"},
        {true, false, 3725.0f, 120.0f, 0.0f, "Playing  62:05 / 120:00"},
        {false, true, 1200.0f, 20.0f, 0.0f, "Session finished / 20:00"},
        {false, true, 1200.0f, 0.0f, 12.0f, "Session finished   breathing 12 per minute"},
    };

    for (const auto& c : cases)
    {
        display.running = c.running;
        display.sessionFinished = c.finished;
        display.elapsedSeconds = c.elapsed;
        // The display goes through the processor's mailbox. statusText reads it at once, while
        // statusLine changes only at the next timerCallback.
        f.processor->displayMailbox.store (display);
        f.setPlain ("session", c.session);
        f.setPlain ("breath", c.breath);
        EXPECT_EQ (e.statusText(), juce::String (c.text));

        e.timerCallback();
        EXPECT_EQ (e.statusLine, juce::String (c.text));
    }
}

TEST (HalvaneEditor, PlayButtonFollowsRunAndTogglesIt)
{
    EditorFixture f;
    auto& e = *f.editor;

    e.timerCallback();
    EXPECT_EQ (e.playButton.getButtonText(), "Play");
    EXPECT_FALSE (e.playButton.getToggleState());

    // The run value is checked after posted messages have run. The button text and toggle follow
    // run only at the next tick.
    e.playButton.triggerClick();
    halvane_test::handlePostedMessages();
    EXPECT_FLOAT_EQ (f.plain ("run"), 1.0f);
    e.timerCallback();
    EXPECT_EQ (e.playButton.getButtonText(), "Stop");
    EXPECT_TRUE (e.playButton.getToggleState());

    e.playButton.triggerClick();
    halvane_test::handlePostedMessages();
    EXPECT_FLOAT_EQ (f.plain ("run"), 0.0f);
    e.timerCallback();
    EXPECT_EQ (e.playButton.getButtonText(), "Play");

    // "All notes off" only raises the request; the audio thread answers it.
    f.processor->allNotesOffRequest = false;
    e.allNotesOffButton.triggerClick();
    halvane_test::handlePostedMessages();
    // This only checks that the request flag was raised.
    EXPECT_TRUE (f.processor->allNotesOffRequest.load());
}

TEST (HalvaneEditor, PresetStepsWrapAndKeepPlaying)
{
    EditorFixture f;
    auto& e = *f.editor;
    // three holds factory presets only; five adds two user presets after them.
    const std::vector<std::pair<juce::String, juce::String>> three{
        {"First Light", "Ambient"}, {"Undertow", "Dark Ambient"}, {"Low Sun", "Drone"}};
    auto five = three;
    five.push_back ({"Night Sky", "User"});
    five.push_back ({"Morning", "User"});

    struct Case
    {
        int from;
        bool next;
        float run;
        int expected;
        bool listShrinks; // the user presets went away after the program was chosen
    };
    // The cases are next from the last preset wrapping to 0, previous from 0 wrapping to 2, and
    // next from a stored 4 after the list shrank to three, leading to 2. Run must keep its value
    // in every case.
    const Case cases[]{
        {2, true, 1.0f, 0, false},
        {0, false, 0.0f, 2, false},
        {1, true, 0.0f, 2, false},
        {4, true, 1.0f, 2, true},
    };

    for (const auto& c : cases)
    {
        // To store a program beyond the list, the longer list is installed, program 4 is loaded,
        // and then the list shrinks.
        f.setPresets (c.listShrinks ? five : three);
        f.processor->loadProgram (c.from);
        if (c.listShrinks)
            f.setPresets (three);
        f.setPlain ("run", c.run);

        if (c.next)
            e.nextButton.triggerClick();
        else
            e.prevButton.triggerClick();
        halvane_test::handlePostedMessages();

        EXPECT_EQ (f.processor->getStoredProgram(), c.expected) << c.from;
        EXPECT_FLOAT_EQ (f.plain ("run"), c.run) << c.from;
        e.timerCallback();
        // The preset button takes its text from the timer tick, so it is checked after
        // timerCallback.
        EXPECT_EQ (e.presetButton.getButtonText(), f.processor->presets[(size_t)c.expected].name);
    }

    f.processor->presets.clear();
    // Nothing is asserted here beyond the click and the message handling completing.
    e.nextButton.triggerClick(); // an empty list makes the arrows do nothing
    halvane_test::handlePostedMessages();
}

TEST (HalvaneEditor, HintsAndFlashesInTheHintLine)
{
    EditorFixture f;
    auto& e = *f.editor;
    shell_test::paintCanvas (e);

    // hintSink() routes text to the open editor's hint line.
    tq::halvane::ui::hintSink() ("Density: how many notes");
    EXPECT_EQ (e.hintText, "Density: how many notes");

    e.flash ("Saved somewhere");
    EXPECT_TRUE (e.isFlashing());
    auto image = shell_test::paintCanvas (e);

    // While it lasts the flash is drawn in gold over the hint; afterwards the hint returns.
    const auto hasColourInHintLine = [] (const juce::Image& img, juce::Colour colour)
    {
        // The scan covers a band at the left of the hint line, with tolerance 12 because text
        // edges are antialiased.
        for (int y = 795; y < 815; ++y)
            for (int x = 14; x < 200; ++x)
                if (halvane_test::coloursClose (img.getPixelAt (x, y), colour, 12))
                    return true;
        return false;
    };
    EXPECT_TRUE (hasColourInHintLine (image, tq::halvane::ui::goldColour));

    // Moving flashUntil into the past lets the next tick end the flash without waiting, and the
    // tick resets it to 0.
    e.flashUntil = juce::Time::getMillisecondCounter() - 1;
    e.timerCallback();
    EXPECT_EQ (e.flashUntil, 0u);
    image = shell_test::paintCanvas (e);
    EXPECT_FALSE (hasColourInHintLine (image, tq::halvane::ui::goldColour));
    EXPECT_TRUE (hasColourInHintLine (image, tq::halvane::ui::mutedTextColour));
}

TEST (HalvaneEditor, DragChipShowsTheFileNameAndDragsOnlyFromTheChip)
{
    EditorFixture f;
    auto& e = *f.editor;

    juce::StringArray dragged;
    // The external drag is replaced so the test records the files instead of starting a real drag.
    e.startExternalDrag = [&dragged] (const juce::StringArray& files) { dragged.addArray (files); };

    // Each drag ends 30 units right of its press point, so it counts as a drag. The press point
    // decides whether it starts on the chip.
    const auto drag = [&e] (int x, int y) {
        e.backdrop.mouseDrag (halvane_test::mouseEvent (e.backdrop, {(float)x + 30, (float)y}, {(float)x, (float)y}));
    };

    // No capture yet: no chip, no drag.
    shell_test::paintCanvas (e);
    EXPECT_TRUE (e.chipArea.isEmpty());
    drag (1100, 805);
    EXPECT_TRUE (dragged.isEmpty());

    auto folder = shell_test::captureFolderForTests();
    folder.createDirectory();
    const auto file = folder.getChildFile ("Halvane 2026-03-05 21.07.mid");
    // The content only has to make the file exist.
    ASSERT_TRUE (file.replaceWithText ("MThd"));
    e.capturedFile = file;

    // The chip names the file, not its folder, on every platform.
    EXPECT_EQ (HalvaneEditor::chipText (file), "Drag Halvane 2026-03-05 21.07.mid into your DAW");

    const auto image = shell_test::paintCanvas (e);
    // The chip spans x 1020 to 1306 and y 794 to 816, and pixel 1025, 812 lies inside it.
    EXPECT_EQ (e.chipArea, juce::Rectangle<int> (1020, 794, 286, 22));
    EXPECT_TRUE (pixelIs (image, 1025, 812, tq::halvane::ui::surfaceColour));

    // Beside the chip the hint line stops 310 units short of its end: a long hint never runs
    // into the chip or the gap before it.
    e.hintText = juce::String::repeatedString ("Wide hint text ", 80);
    const auto withHint = shell_test::paintCanvas (e);
    for (int x = 998; x < 1018; ++x)
        for (int y = 796; y < 814; ++y)
            ASSERT_TRUE (pixelIs (withHint, x, y, tq::halvane::ui::backgroundColour)) << x << ", " << y;
    e.hintText = {};

    // x 1000 is left of the chip's edge at 1020.
    drag (1000, 805); // starts outside the chip
    EXPECT_TRUE (dragged.isEmpty());
    // 1021, 795 is just inside the chip's top-left corner.
    drag (1021, 795);
    EXPECT_EQ (dragged, juce::StringArray (file.getFullPathName()));

    // A file removed outside the program takes the chip with it at the next paint.
    ASSERT_TRUE (file.deleteFile());
    dragged.clear();
    // The drag is refused as soon as the file is gone, even though chipArea still holds the last
    // paint's bounds.
    drag (1021, 795);
    EXPECT_TRUE (dragged.isEmpty());
    const auto after = shell_test::paintCanvas (e);
    EXPECT_TRUE (e.chipArea.isEmpty());
    EXPECT_TRUE (pixelIs (after, 1025, 812, tq::halvane::ui::backgroundColour));
}

// Two instances in one host, both windows open: each window shows its own widgets' hints and
// follows its own processor, whichever was opened last and whichever is closed first.
TEST (HalvaneEditor, TwoWindowsAtOnceKeepTheirHintsAndCallbacksApart)
{
    EditorFixture first;
    // Each fixture opens its own editor on its own processor, while hintSink() is one free
    // function shared by both.
    EditorFixture second; // opened last

    const auto hover = [] (juce::Component& widget) {
        widget.mouseEnter (halvane_test::mouseEvent (widget, {2.0f, 2.0f}, {2.0f, 2.0f}));
    };

    // The first window receives this hint even though the second window was opened last.
    hover (*first.editor->harmonyPage.knobs[5]);
    EXPECT_EQ (first.editor->hintText, "Chord colour: triads, sevenths, ninths, elevenths");
    EXPECT_EQ (second.editor->hintText, juce::String());

    hover (*second.editor->simplePage.keySessionBoxes[0]);
    EXPECT_EQ (second.editor->hintText, "Key");
    EXPECT_EQ (first.editor->hintText, "Chord colour: triads, sevenths, ninths, elevenths");

    hover (*first.editor->simplePage.view);
    EXPECT_TRUE (first.editor->hintText.startsWith ("The halvane: one orbit per lane"));
    EXPECT_EQ (second.editor->hintText, "Key");

    // Closing the window opened last leaves the other one's hints and refreshes working.
    second.closeEditor();
    hover (*first.editor->lanesPage.laneGrid[0]);
    EXPECT_EQ (first.editor->hintText, "Lane 1 On");

    // A program loaded on the first processor still reaches the first window after the other
    // window closed.
    first.setPresets ({{"First Light", "Ambient"}, {"Deep", "Celestial"}});
    first.processor->loadProgram (1);
    EXPECT_EQ (first.editor->simplePage.selectedMood, "Celestial");

    // And the other way round: the first window closes, the second (reopened) keeps its hints.
    second.openEditor();
    // Closing the first window must not cut the reopened second window off from its hints.
    first.closeEditor();
    hover (*second.editor->outputsPage.optionBoxes[0]);
    EXPECT_EQ (second.editor->hintText, "MIDI clock out: 24 pulses per beat plus start and stop, to the direct ports");
}

// Hosts restore a project's state on a thread of their own. The open window follows it once the
// message thread runs; a restore whose report arrives after the window and the instance have
// gone reaches nothing.
TEST (HalvaneEditor, AStateRestoredOnAHostThreadRefreshesTheOpenWindowOnly)
{
    EditorFixture f;
    auto& presets = f.processor->presets;
    ASSERT_GE (presets.size(), 2u);
    const int last = (int)presets.size() - 1;
    // The restore is told apart by mood, so the first and last presets need different categories.
    ASSERT_NE (presets.front().category, presets.back().category);

    f.processor->loadProgram (last);
    juce::MemoryBlock state;
    // The saved state holds the last program; loading 0 afterwards makes the restore visible.
    f.processor->getStateInformation (state);
    f.processor->loadProgram (0);
    ASSERT_EQ (f.editor->simplePage.selectedMood, presets.front().category);

    const auto restoreOnAHostThread = [&f, &state]
    {
        // join waits for the host thread to finish. Anything the restore does to the window must
        // arrive through the message loop, which is why the mood is checked only after
        // handlePostedMessages.
        std::thread host ([&f, &state] { f.processor->setStateInformation (state.getData(), (int)state.getSize()); });
        host.join();
    };

    restoreOnAHostThread();
    halvane_test::handlePostedMessages();
    EXPECT_EQ (f.processor->getStoredProgram(), last);
    EXPECT_EQ (f.editor->simplePage.selectedMood, presets.back().category);
    f.editor->timerCallback();
    EXPECT_EQ (f.editor->presetButton.getButtonText(), presets.back().name);

    // The second restore's report is still queued when the editor and processor are destroyed.
    // Running the queue afterwards must reach nothing and must not fail.
    restoreOnAHostThread();
    f.closeEditor();
    f.processor.reset();
    halvane_test::handlePostedMessages();
}
