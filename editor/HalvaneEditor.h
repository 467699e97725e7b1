#pragma once

#include "HalvaneProcessor.h"
#include "HarmonyPage.h"
#include "LanesPage.h"
#include "LookAndFeelHalvane.h"
#include "OutputsPage.h"
#include "ParamWidgets.h"
#include "SimplePage.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tq::halvane::ui
{
// Minutes, ":" and two-digit seconds; minutes keep counting past the hour ("62:05").
juce::String formatTime (float seconds);
} // namespace tq::halvane::ui

// The plug-in window. Everything is drawn on one 1320 x 820 design canvas, the Backdrop, which
// is scaled uniformly to the window's width: every position below is in design units.
class HalvaneEditor : public juce::AudioProcessorEditor,
                      public juce::DragAndDropContainer,
                      public juce::Timer,
                      public tq::halvane::ui::HintReceiver
{
public:
    // The design canvas: paints and takes mouse presses and drags through functions the editor sets.
    class Backdrop : public juce::Component
    {
    public:
        ~Backdrop() override;

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;

        std::function<void (juce::Graphics&)> paintFn;
        std::function<void (const juce::MouseEvent&)> mouseDownFn;
        std::function<void (const juce::MouseEvent&)> mouseDragFn;
    };

    static constexpr int canvasWidth = 1320;
    static constexpr int canvasHeight = 820;
    static constexpr int flashMilliseconds = 6000;

    explicit HalvaneEditor (HalvaneProcessor& processor);
    ~HalvaneEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    void setPage (int page);
    void prevPreset();
    void nextPreset();
    juce::String statusText() const;
    void paintHeader (juce::Graphics& g);
    void showHint (const juce::String& text) override;
    void refreshPages();

    // Preset and capture menus, the save dialog and the export (EditorMenus.cpp).
    void showPresetMenu();
    void savePreset();
    void doCapture();
    void loadChosenPreset (int result);
    void finishSavePreset (int result, juce::AlertWindow* dialog);
    void finishReplacePreset (int result, const juce::String& name);
    void exportCapture (int result);
    juce::PopupMenu buildPresetMenu() const;
    juce::PopupMenu buildCaptureMenu() const;
    // Says in the hint line which file of the preset folder the list leaves out, and why.
    void reportSkippedPresetFiles();

    // Shows a short result in the hint line, in gold, for six seconds.
    void flash (const juce::String& text);
    bool isFlashing() const;

    // The drag chip's text for a capture file: its name, never its folder.
    static juce::String chipText (const juce::File& file);

    //==============================================================================
    HalvaneProcessor& processor;
    tq::halvane::ui::LookAndFeelHalvane lookAndFeel;
    Backdrop backdrop;
    tq::halvane::ui::SimplePage simplePage;
    tq::halvane::ui::LanesPage lanesPage;
    tq::halvane::ui::HarmonyPage harmonyPage;
    tq::halvane::ui::OutputsPage outputsPage;
    juce::TextButton playButton;
    juce::TextButton prevButton{"<"};
    juce::TextButton nextButton{">"};
    juce::TextButton presetButton;
    juce::TextButton saveButton{"Save"};
    juce::TextButton captureButton{"Capture MIDI"};
    juce::TextButton allNotesOffButton{"All notes off"};
    juce::TextButton simpleButton{"Simple"};
    juce::TextButton advancedButton{"Advanced"};
    juce::TextButton lanesTab{"Lanes"};
    juce::TextButton harmonyTab{"Harmony & session"};
    juce::TextButton outputsTab{"Outputs"};
    juce::TooltipWindow tooltipWindow{this, 600};
    juce::String hintText;
    juce::String flashText;
    juce::uint32 flashUntil = 0;
    juce::File capturedFile;
    juce::Rectangle<int> hintArea;
    juce::Rectangle<int> chipArea;
    juce::Rectangle<int> logoArea;
    int currentPage = 0;
    float lastRun = -1.0f;
    juce::String statusLine;

    // The dialogs this editor opened; the destructor closes any that are still open, so that
    // none outlives the editor it would report back to.
    juce::Component::SafePointer<juce::AlertWindow> saveDialog;
    juce::Component::SafePointer<juce::AlertWindow> replaceDialog;

    // Starts dragging files out of the window into another application. Replaceable so that
    // tests can see a drag without a real drag-and-drop session.
    std::function<void (const juce::StringArray&)> startExternalDrag;

private:
    float rawValue (const juce::String& id) const;
    void togglePlay();
    void stepPreset (int direction);
    bool hasCapturedFile() const;
    void logoClick (const juce::MouseEvent& e);
    void dragOut (const juce::MouseEvent& e);
    void writePreset (const juce::String& name);
    bool userPresetExists (const juce::String& name) const;
    juce::AlertWindow* makeDialog (const juce::String& title, const juce::String& message);
    void closeDialogs();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvaneEditor)
};
