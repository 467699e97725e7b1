#pragma once

#include "HalvaneProcessor.h"
#include "HalvaneView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace tq::halvane::ui
{

// One widget of a page's control table: the parameter it binds to, its label and its hover hint.
struct WidgetSpec
{
    const char* id;
    const char* label;
    const char* hint;
};

// The base of the editor's pages: keeps the processor and owns every widget the page creates.
// The editor calls refresh on every page after a preset load, a preset save or a restored state.
class Page : public juce::Component
{
public:
    explicit Page (HalvaneProcessor& processor);
    ~Page() override;

    virtual void refresh();

    HalvaneProcessor& processor;

protected:
    // Takes the widget over, adds it as a visible child and hands back a plain pointer to it.
    template <typename WidgetType> WidgetType* own (std::unique_ptr<WidgetType> widget)
    {
        auto* raw = widget.get();
        ownedChildren.push_back (std::move (widget));
        addAndMakeVisible (raw);
        return raw;
    }

    // A parameter's plain value; 0 when the tree has no parameter of that id.
    float plainValue (const juce::String& paramID) const;

    // The first created is the first deleted.
    std::vector<std::unique_ptr<juce::Component>> ownedChildren;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Page)
};

// Places items in a grid of equal cells, row by row from the area's top-left corner. A null item
// keeps its cell empty; rows run on below the area when there are more items than fit.
void layoutGrid (juce::Rectangle<int> area, const std::vector<juce::Component*>& items, int columns, int rowHeight,
                 int gap);

// The same pointers as plain components, for layoutGrid.
template <typename WidgetType> std::vector<juce::Component*> asComponents (const std::vector<WidgetType*>& widgets)
{
    return std::vector<juce::Component*> (widgets.begin(), widgets.end());
}

// The content area of a titled card, as drawCard returns it, without painting anything.
juce::Rectangle<int> titledCardContent (juce::Rectangle<int> card);

// The seven factory preset moods in menu order (user presets have the category "User").
const juce::StringArray& moodCategories();

// What the orbit view reads of the processor.
OrbitSource orbitSourceFor (HalvaneProcessor& processor);

// The lane parameter id for a lane 0..7 and a suffix: laneParamID (2, "loop_beats") is "l3_loop_beats".
juce::String laneParamID (int lane, const juce::String& suffix);

} // namespace tq::halvane::ui
