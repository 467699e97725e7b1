#pragma once

#include "Page.h"
#include "ParamWidgets.h"

#include <vector>

namespace tq::halvane::ui
{

// One row of the lane grid: the parameter id suffix, the row label and the hover hint.
struct LaneControlSpec
{
    juce::String suffix;
    juce::String label;
    juce::String hint;
};

// The lane parameters in their parameter order, which is also the grid's row order.
const std::vector<LaneControlSpec>& laneControlSpecs();

// Every lane parameter of all eight lanes in one grid: a row per control, a column per lane,
// one column highlighted for the lane last opened from the orbit view.
class LanesPage : public Page
{
public:
    explicit LanesPage (HalvaneProcessor& processor);
    ~LanesPage() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The box of row r (0-based) and lane k (0..7) is entry r * numLanes + k.
    std::vector<ParamBox*> laneGrid;

    int gridX = 0;
    int labelWidth = 150;
    int gridY = 0;
    int columnWidth = 100;
    int rowHeight = 20;

    // Written by the editor when an orbit is clicked; -1 (or anything outside 0..7) highlights nothing.
    int highlightedLane = -1;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LanesPage)
};

} // namespace tq::halvane::ui
