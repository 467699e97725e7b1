#pragma once

#include "Page.h"
#include "ParamWidgets.h"

#include <array>
#include <vector>

namespace tq::halvane::ui
{

// Per lane, the MIDI output device the lane also plays to and its MIDI channel, with the options
// that concern output. The lists show devices by name but store the device's identifier; they are
// rebuilt when the number of devices changes (looked at every 3000 ms) or on "Rescan ports".
class OutputsPage : public Page, public juce::Timer
{
public:
    explicit OutputsPage (HalvaneProcessor& processor);

    // Edits the given direct output instead of the processor's own (tests use one whose devices
    // they make up).
    OutputsPage (HalvaneProcessor& processor, DirectMidi& directOutput);
    ~OutputsPage() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Runs when a lane's list changes its selection.
    void applyPortChoice (int lane, juce::ComboBox& box);
    void sendAllToFirstPort();
    void rebuildPortLists();
    void timerCallback() override;

    static constexpr int dawOnlyItemId = 1;
    static int itemIdForDevice (int deviceIndex) noexcept { return deviceIndex + 2; }

    std::vector<juce::ComboBox*> portBoxes;
    std::vector<ParamBox*> channelBoxes;
    std::vector<ParamBox*> optionBoxes;
    juce::TextButton* sendAllButton = nullptr;
    juce::TextButton* rescanButton = nullptr;
    juce::Array<juce::MidiDeviceInfo> devices;

    std::array<juce::Rectangle<int>, numLanes> laneLabelRects;
    juce::Rectangle<int> outputsCard, optionsCard, helpRect;

    static const char* const helpText;

private:
    DirectMidi& directOutput;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputsPage)
};

} // namespace tq::halvane::ui
