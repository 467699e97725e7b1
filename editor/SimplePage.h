#pragma once

#include "Page.h"
#include "ParamWidgets.h"

#include <array>
#include <functional>
#include <vector>

namespace tq::halvane::ui
{

// The page the window opens on: the orbit view with the eight lane switches under it, the moods
// with their presets on the left, and the five large knobs, key, session and variation on the right.
class SimplePage : public Page, public juce::ListBoxModel
{
public:
    explicit SimplePage (HalvaneProcessor& processor);
    ~SimplePage() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void refresh() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;

    // Lists the presets of a mood and, when asked, loads the first of them keeping "run" as it was.
    void selectMood (juce::String mood, bool loadFirst);

    OrbitKnob* addKnob (HalvaneProcessor& processor, const juce::String& paramID, juce::String label, juce::String hint,
                        bool large);

    // The one-line description shown under the mood buttons; empty for any other category.
    static juce::String moodDescription (const juce::String& mood);

    // Set by the editor: called with the lane (0..7) whose orbit was clicked.
    std::function<void (int)> onOpenLane;

    HalvaneView* view = nullptr;
    std::vector<juce::TextButton*> moodButtons;
    juce::ListBox presetList;
    std::vector<OrbitKnob*> knobs;
    std::vector<ParamBox*> keySessionBoxes;
    std::vector<ParamBox*> laneBoxes;
    juce::TextButton* newVariationButton = nullptr;
    ParamBox* seedBox = nullptr;

    juce::Rectangle<int> moodsCard, shapeCard, keyHeading, descriptionArea;
    std::array<juce::Rectangle<int>, numLanes> laneLabelAreas;

    juce::String selectedMood{"Ambient"};
    std::vector<int> listedPresets;

private:
    void newVariation();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimplePage)
};

} // namespace tq::halvane::ui
