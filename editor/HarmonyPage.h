#pragma once

#include "Page.h"
#include "ParamWidgets.h"

#include <vector>

namespace tq::halvane::ui
{

// The global settings in three cards: the macro knobs, harmony and time, and the session.
class HarmonyPage : public Page
{
public:
    explicit HarmonyPage (HalvaneProcessor& processor);
    ~HarmonyPage() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    std::vector<OrbitKnob*> knobs;
    std::vector<ParamBox*> harmonyBoxes;
    std::vector<ParamBox*> sessionBoxes;

    juce::Rectangle<int> shapeCard, harmonyCard, sessionCard;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarmonyPage)
};

} // namespace tq::halvane::ui
