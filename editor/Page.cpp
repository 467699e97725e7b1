/*
 * Implements the base page and the layout helpers the pages share. A page keeps the processor and
 * owns its widgets through own, reads parameters as plain values, and destroys its widgets in
 * creation order. layoutGrid and titledCardContent turn card rectangles into widget bounds, and
 * laneParamID builds the per-lane parameter ids that pages bind to.
 */
#include "Page.h"

#include <type_traits>
#include <utility>

namespace tq::halvane::ui
{

Page::Page (HalvaneProcessor& p)
    : processor (p)
{
}

Page::~Page()
{
    // Resetting each child in turn fixes the deletion order to creation order, instead of leaving
    // it to how the vector destroys its elements.
    for (auto& child : ownedChildren)
        child.reset();

    ownedChildren.clear();
}

void Page::refresh() { repaint(); }

float Page::plainValue (const juce::String& paramID) const
{
    // getRawParameterValue yields the parameter's atomic plain value, or null for an unknown id; a
    // relaxed load is enough for display.
    if (const auto* value = processor.parameterState.getRawParameterValue (paramID))
        return value->load (std::memory_order_relaxed);

    return 0.0f;
}

//==============================================================================
void layoutGrid (juce::Rectangle<int> area, const std::vector<juce::Component*>& items, int columns, int rowHeight,
                 int gap)
{
    if (columns <= 0)
        return;

    // Example: width 406, gap 8 and two columns give cells (406 - 8) / 2 = 199 wide; a negative
    // result is clamped to 0 when the bounds are set.
    const auto cellWidth = (area.getWidth() - gap * (columns - 1)) / columns;

    for (size_t i = 0; i < items.size(); ++i)
    {
        if (items[i] == nullptr)
            continue;

        // Index i fills columns left to right, then wraps: with two columns, item 5 goes to row 2,
        // column 1.
        const auto column = (int)i % columns;
        const auto row = (int)i / columns;
        items[i]->setBounds (area.getX() + (cellWidth + gap) * column, area.getY() + (rowHeight + gap) * row,
                             juce::jmax (cellWidth, 0), rowHeight);
    }
}

juce::Rectangle<int> titledCardContent (juce::Rectangle<int> card)
{
    // Leaves a 38-pixel title band, 12-pixel side margins and 6 pixels at the bottom, never going
    // below zero size.
    return {card.getX() + 12, card.getY() + 38, juce::jmax (card.getWidth() - 24, 0),
            juce::jmax (card.getHeight() - 44, 0)};
}

const juce::StringArray& moodCategories()
{
    static const juce::StringArray moods{"Ambient",    "Dark Ambient", "Drone",    "Sleep",
                                         "Meditation", "Focus",        "Celestial"};
    return moods;
}

juce::String laneParamID (int lane, const juce::String& suffix) { return "l" + juce::String (lane + 1) + "_" + suffix; }

// The orbit view reads the display record through the mailbox the audio block publishes it to.
OrbitSource orbitSourceFor (HalvaneProcessor& p) { return orbitSourceOf (p); }

} // namespace tq::halvane::ui
