/*
 * Builds the plug-in window as a fixed-size canvas, the backdrop, which holds the header buttons
 * and four pages and is scaled as a whole by a transform that follows the window's width. The
 * backdrop paints the header, status line, hint line and capture chip through callbacks set in the
 * constructor, and passes mouse presses and drags to the logo and chip handlers. A 125 ms timer
 * polls the processor's parameters and display mailbox and repaints only the regions whose text
 * changed. The processor calls back through uiCallback to refresh every page, and the destructor
 * clears that callback and the hint sink before the editor goes away.
 */
#include "HalvaneEditor.h"

#include "EditorActions.h"
#include "ParamWidgets.h"
#include "SnapshotHook.h"

#include <cmath>

namespace tq::halvane::ui
{
// Shown as minutes:seconds, with the seconds padded to two digits: 125.7 s becomes 125 and shows
// as "2:05"; a NaN or infinite value shows "0:00".
juce::String formatTime (float seconds)
{
    // Truncated toward zero; a value beyond the int range (never a real session) saturates.
    const auto clamped = juce::jlimit (-2.0e9f, 2.0e9f, std::isfinite (seconds) ? seconds : 0.0f);
    const auto t = (int)clamped;
    return juce::String (t / 60) + ":" + juce::String (t % 60).paddedLeft ('0', 2);
}
} // namespace tq::halvane::ui

using namespace tq::halvane::ui;

namespace
{
// Both areas are in canvas coordinates. The status area runs from the play button's right edge
// (186 + 110 = 296). The pages start under the 64-pixel header and end at 790, where the hint
// strip begins.
const juce::Rectangle<int> statusRepaintArea{296, 0, 320, 64};
const juce::Rectangle<int> pageArea{0, 64, 1320, 726};
} // namespace

//==============================================================================
HalvaneEditor::Backdrop::~Backdrop() = default;

// Each handler forwards to its std::function member, and an unset one does nothing.
void HalvaneEditor::Backdrop::paint (juce::Graphics& g)
{
    if (paintFn)
        paintFn (g);
}

void HalvaneEditor::Backdrop::mouseDown (const juce::MouseEvent& e)
{
    if (mouseDownFn)
        mouseDownFn (e);
}

void HalvaneEditor::Backdrop::mouseDrag (const juce::MouseEvent& e)
{
    if (mouseDragFn)
        mouseDragFn (e);
}

//==============================================================================
HalvaneEditor::HalvaneEditor (HalvaneProcessor& p)
    : AudioProcessorEditor (p)
    , processor (p)
    , simplePage (p)
    , lanesPage (p)
    , harmonyPage (p)
    , outputsPage (p)
{
    // Children with no look of their own find this one through their parents; it is cleared again
    // in the destructor.
    setLookAndFeel (&lookAndFeel);

    backdrop.paintFn = [this] (juce::Graphics& g) { paintHeader (g); };
    backdrop.mouseDownFn = [this] (const juce::MouseEvent& e) { logoClick (e); };
    backdrop.mouseDragFn = [this] (const juce::MouseEvent& e) { dragOut (e); };
    // It is a member function object, and dragOut calls it only when it is set.
    startExternalDrag = [] (const juce::StringArray& files)
    { juce::DragAndDropContainer::performExternalDragDropOfFiles (files, false); };

    backdrop.setOpaque (true);
    addAndMakeVisible (backdrop);
    // The backdrop always keeps the canvas size; resized fits it to the window with a transform,
    // not with new bounds.
    backdrop.setSize (canvasWidth, canvasHeight);

    // Added hidden; setPage shows exactly one page.
    for (auto* page : std::initializer_list<juce::Component*>{&simplePage, &lanesPage, &harmonyPage, &outputsPage})
        backdrop.addChildComponent (page);

    for (auto* button : {&playButton, &prevButton, &nextButton, &presetButton, &saveButton, &captureButton,
                         &allNotesOffButton, &simpleButton, &advancedButton, &lanesTab, &harmonyTab, &outputsTab})
        backdrop.addAndMakeVisible (button);

    playButton.onClick = [this] { togglePlay(); };
    prevButton.onClick = [this] { prevPreset(); };
    nextButton.onClick = [this] { nextPreset(); };
    presetButton.onClick = [this] { showPresetMenu(); };
    saveButton.onClick = [this] { savePreset(); };
    captureButton.onClick = [this] { doCapture(); };
    // This only sets the processor's atomic flag from the message thread, without waiting for
    // anything.
    allNotesOffButton.onClick = [this] { processor.allNotesOffRequest.exchange (true); };
    simpleButton.onClick = [this] { setPage (0); };
    // Returns to the advanced tab shown last, or to Lanes when coming from the simple page.
    advancedButton.onClick = [this] { setPage (currentPage != 0 ? currentPage : 1); };
    lanesTab.onClick = [this] { setPage (1); };
    harmonyTab.onClick = [this] { setPage (2); };
    outputsTab.onClick = [this] { setPage (3); };

    simplePage.onOpenLane = [this] (int lane)
    {
        lanesPage.highlightedLane = lane;
        lanesPage.repaint();
        setPage (1);
    };

    // Hints from anywhere reach this editor through the sink until the destructor empties it.
    hintSink() = [this] (const juce::String& text) { showHint (text); };
    processor.uiCallback = [this] { refreshPages(); };

    for (auto* page : std::initializer_list<juce::Component*>{&simplePage, &lanesPage, &harmonyPage, &outputsPage})
        page->setBounds (pageArea);

    setPage (0);

    setResizable (true, true);
    setResizeLimits (660, 410, 1980, 1230);
    // With the aspect ratio fixed to the canvas, the width alone sets the uniform scale in resized
    // and the canvas fills the window.
    getConstrainer()->setFixedAspectRatio ((double)canvasWidth / (double)canvasHeight);
    setSize (1122, 697);

    startTimer (125);
    // Any preset files left out of the list are reported once, as a flash in the hint line.
    reportSkippedPresetFiles();

    scheduleSnapshotHook (*this);
}

HalvaneEditor::~HalvaneEditor()
{
    // These are cleared first, so no callback reaches an editor that is being destroyed.
    processor.uiCallback = nullptr;
    hintSink() = nullptr;
    closeDialogs();
    // An open menu wears this editor's look, which goes with it: close the menus first.
    juce::PopupMenu::dismissAllActiveMenus();
    setLookAndFeel (nullptr);
}

//==============================================================================
void HalvaneEditor::paint (juce::Graphics& g) { g.fillAll (backgroundColour); }

void HalvaneEditor::resized()
{
    // A window without width (before its first size, or shrunk to nothing by a host) keeps the
    // last scale: a scale of 0 has no inverse, and every coordinate conversion would go wrong.
    if (getWidth() > 0)
    {
        const auto s = (float)getWidth() / (float)canvasWidth;
        backdrop.setTransform (juce::AffineTransform::scale (s, s));
    }

    // All of these bounds are canvas coordinates inside the backdrop.
    playButton.setBounds (186, 13, 110, 38);
    prevButton.setBounds (470, 15, 34, 34);
    presetButton.setBounds (508, 15, 210, 34);
    nextButton.setBounds (722, 15, 34, 34);
    saveButton.setBounds (762, 15, 64, 34);
    allNotesOffButton.setBounds (1186, 15, 120, 34);
    // The right-hand group is laid out leftwards from All notes off: capture at 1058, advanced at
    // 954, simple at 866.
    captureButton.setBounds (allNotesOffButton.getX() - 128, 15, 120, 34);
    advancedButton.setBounds (captureButton.getX() - 104, 15, 96, 34);
    simpleButton.setBounds (advancedButton.getX() - 88, 15, 84, 34);

    // Lanes spans 14 to 124, Harmony 130 to 300 and Outputs 306 to 416, with 6 pixels between
    // them.
    int x = 14;
    for (auto* tab : {&lanesTab, &harmonyTab, &outputsTab})
    {
        const int width = tab == &harmonyTab ? 170 : 110;
        tab->setBounds (x, 74, width, 30);
        x += width + 6;
    }

    // The simple page sits right under the header, and the advanced pages sit under the tab row
    // (74 + 30, plus a gap). All of them end at 790, so their height is 726 or 682.
    const int top = currentPage == 0 ? 64 : 108;
    for (auto* page : std::initializer_list<juce::Component*>{&simplePage, &lanesPage, &harmonyPage, &outputsPage})
        page->setBounds (0, top, canvasWidth, 790 - top);
}

void HalvaneEditor::setPage (int page)
{
    // An out-of-range page is clamped to the nearest one, 0 or 3.
    currentPage = juce::jlimit (0, 3, page);

    simplePage.setVisible (currentPage == 0);
    lanesPage.setVisible (currentPage == 1);
    harmonyPage.setVisible (currentPage == 2);
    outputsPage.setVisible (currentPage == 3);

    // Set without notification, so the buttons' click handlers don't run and call setPage again.
    simpleButton.setToggleState (currentPage == 0, juce::dontSendNotification);
    advancedButton.setToggleState (currentPage != 0, juce::dontSendNotification);

    for (auto* tab : {&lanesTab, &harmonyTab, &outputsTab})
        tab->setVisible (currentPage != 0);

    lanesTab.setToggleState (currentPage == 1, juce::dontSendNotification);
    harmonyTab.setToggleState (currentPage == 2, juce::dontSendNotification);
    outputsTab.setToggleState (currentPage == 3, juce::dontSendNotification);

    // The pages' top edge depends on currentPage, so the layout is redone on every page change.
    resized();
    backdrop.repaint();
}

//==============================================================================
float HalvaneEditor::rawValue (const juce::String& id) const
{
    // An unknown id reads as 0, which togglePlay and the status text treat as off.
    if (const auto* value = processor.parameterState.getRawParameterValue (id))
        return value->load();
    return 0.0f;
}

void HalvaneEditor::togglePlay()
{
    auto* run = processor.parameterState.getParameter ("run");
    if (run == nullptr)
        return;

    // Any value above 0.5 counts as running, and the toggle asks for the opposite.
    const float target = rawValue ("run") > 0.5f ? 0.0f : 1.0f;
    const auto& range = run->getNormalisableRange();
    run->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (target)));
}

void HalvaneEditor::prevPreset() { stepPreset (-1); }

void HalvaneEditor::nextPreset() { stepPreset (1); }

void HalvaneEditor::stepPreset (int direction)
{
    const int n = (int)processor.presets.size();
    if (n < 1)
        return;

    // A restored state may hold any program number; the remainder of a negative one stays
    // negative and the load ignores it, except that -1 steps forward to preset 0.
    const auto c = (juce::int64)processor.getStoredProgram();
    // With 10 presets, stepping forward from 9 gives (9 + 1) % 10 = 0, and stepping back from 0
    // gives (0 - 1 + 10) % 10 = 9.
    const auto index = (int)((c + direction + (direction < 0 ? n : 0)) % n);
    loadPresetKeepingRun (processor, index);
}

juce::String HalvaneEditor::statusText() const
{
    const auto display = processor.displayMailbox.read();

    juce::String text;
    if (display.running)
        text = "Playing  " + formatTime (display.elapsedSeconds);
    else
        text = display.sessionFinished ? "Session finished" : "Stopped";

    // For example, running at 125 s with a 20-minute session and a breath of 6 gives "Playing
    // 2:05 / 20:00   breathing 6 per minute".
    const auto session = (int)rawValue ("session");
    if (session > 0)
        text << " / " << session << ":00";

    const auto breath = rawValue ("breath");
    if (breath > 0.5f)
        text << "   breathing " << (int)breath << " per minute";

    return text;
}

void HalvaneEditor::showHint (const juce::String& text)
{
    // The hint is drawn only while no flash is showing, because paintHeader picks the flash text
    // first.
    hintText = text;
    backdrop.repaint (hintArea);
}

void HalvaneEditor::refreshPages()
{
    simplePage.refresh();
    lanesPage.refresh();
    harmonyPage.refresh();
    outputsPage.refresh();
    backdrop.repaint();
}

//==============================================================================
void HalvaneEditor::timerCallback()
{
    const auto run = rawValue ("run");
    // lastRun keeps the value last shown, so the button's text and toggle are set only when run
    // really changes.
    if (std::abs (run - lastRun) > 0.1f)
    {
        lastRun = run;
        playButton.setButtonText (run > 0.5f ? "Stop" : "Play");
        playButton.setToggleState (run > 0.5f, juce::dontSendNotification);
    }

    const auto status = statusText();
    // Only the status area is repainted, and only when its text has changed, so a steady header
    // costs no painting.
    if (status != statusLine)
    {
        statusLine = status;
        backdrop.repaint (statusRepaintArea);
    }

    presetButton.setButtonText (processor.getPresetName());

    // Once the deadline has passed, the flash is cleared and the strip repainted, so the plain
    // hint shows again.
    if (flashUntil != 0 && juce::Time::getMillisecondCounter() > flashUntil)
    {
        flashUntil = 0;
        backdrop.repaint (hintArea);
    }
}

bool HalvaneEditor::isFlashing() const { return juce::Time::getMillisecondCounter() < flashUntil; }

void HalvaneEditor::flash (const juce::String& text)
{
    flashText = text;
    // 0 means "no flash", so a deadline that wraps onto it moves one millisecond on.
    flashUntil = juce::jmax ((juce::uint32)1, juce::Time::getMillisecondCounter() + (juce::uint32)flashMilliseconds);

    // The strip is worked out here, not taken from hintArea, which paintHeader only sets on its
    // first paint. It comes out empty while the backdrop has no size.
    const auto strip = juce::Rectangle<int> (0, 790, canvasWidth, 30).getIntersection (backdrop.getLocalBounds());
    if (! strip.isEmpty())
        backdrop.repaint (strip);
}

//==============================================================================
juce::String HalvaneEditor::chipText (const juce::File& file)
{
    return "Drag " + file.getFileName() + " into your DAW";
}

bool HalvaneEditor::hasCapturedFile() const
{
    // The file must still exist on disk, so a capture deleted outside the plug-in hides the chip
    // and cannot be dragged.
    return capturedFile.getFullPathName().isNotEmpty() && capturedFile.existsAsFile();
}

// Besides drawing, this sets logoArea, hintArea and chipArea, which logoClick and dragOut
// hit-test. Until the first paint those areas are empty and clicks do nothing.
void HalvaneEditor::paintHeader (juce::Graphics& g)
{
    g.fillAll (backgroundColour);

    g.setColour (cardColour);
    g.fillRect (0, 0, canvasWidth, 64);
    g.setColour (lineColour);
    g.fillRect (0, 63, canvasWidth, 1);

    g.setColour (goldColour);
    g.fillEllipse (28.0f, 26.0f, 12.0f, 12.0f);
    g.setColour (goldColour.withAlpha ((juce::uint8)0x80));
    g.drawEllipse (19.0f, 17.0f, 30.0f, 30.0f, 1.2f);
    g.setColour (juce::Colour (0xffa99cf0u));
    g.fillEllipse (43.0f, 19.0f, 6.0f, 6.0f);

    g.setColour (textColour);
    g.setFont (juce::Font (24.0f, juce::Font::bold));
    g.drawText ("halvane", juce::Rectangle<int> (58, 0, 110, 64), juce::Justification::centredLeft, true);

    logoArea = {10, 0, 160, 64};

    const int playRight = playButton.getRight();
    g.setColour (mutedTextColour);
    g.setFont (juce::Font (12.5f));
    // The status text fills the gap between the play button and the preset arrows: from x 310 with
    // a width of 154.
    g.drawText (statusText(), juce::Rectangle<int> (playRight + 14, 0, prevButton.getX() - playRight - 20, 64),
                juce::Justification::centredLeft, true);

    hintArea = {14, 790, 1292, 30};

    const bool flashing = isFlashing();
    const auto hintColour = flashing ? goldColour : mutedTextColour;
    g.setColour (hintColour);

    // Reset on each paint, so dragOut finds no target once the captured file is gone.
    chipArea = {};
    if (hasCapturedFile())
    {
        chipArea = {1020, 794, 286, 22};
        g.setColour (surfaceColour);
        g.fillRoundedRectangle (chipArea.toFloat(), 10.0f);
        g.setColour (goldColour.withAlpha ((juce::uint8)0xb2));
        g.drawRoundedRectangle (chipArea.toFloat(), 10.0f, 1.0f);
        g.setColour (textColour);
        g.drawText (chipText (capturedFile),
                    juce::Rectangle<int> (chipArea.getX() + 10, chipArea.getY(),
                                          juce::jmax (0, chipArea.getWidth() - 20),
                                          juce::jmax (0, chipArea.getHeight())),
                    juce::Justification::centredLeft, true);
        g.setColour (hintColour);
    }

    auto lineArea = hintArea;
    if (! chipArea.isEmpty())
        lineArea.setWidth (juce::jmax (0, hintArea.getWidth() - 310));

    g.drawText (flashing ? flashText : hintText, lineArea, juce::Justification::centredLeft, true);
}

//==============================================================================
void HalvaneEditor::logoClick (const juce::MouseEvent& e)
{
    if (logoArea.contains (e.getPosition()))
        setPage (0);
}

void HalvaneEditor::dragOut (const juce::MouseEvent& e)
{
    if (! hasCapturedFile())
        return;

    // The test uses the press position, so a drag counts only when it starts on the chip.
    if (! chipArea.contains (e.getMouseDownPosition()))
        return;

    if (startExternalDrag)
        startExternalDrag (juce::StringArray{capturedFile.getFullPathName()});
}
