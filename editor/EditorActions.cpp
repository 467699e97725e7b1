/*
 * Switches the host-visible "run" parameter on, and loads presets without stopping playback; the
 * overloads that take the processor pass its parameter tree and wrap its loadProgram as the preset
 * load.
 */
#include "EditorActions.h"

#include "HalvaneProcessor.h"

namespace tq::halvane::ui
{

namespace
{
const juce::String runID{"run"};
}

void setRunOn (juce::AudioProcessorValueTreeState& parameters)
{
    auto* run = parameters.getParameter (runID);

    if (run == nullptr)
        return;

    // The 1 is snapped to the parameter's range before it is mapped to the host's 0..1 scale.
    const auto& range = run->getNormalisableRange();
    run->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (1.0f)));
}

void loadPresetKeepingRun (juce::AudioProcessorValueTreeState& parameters, const std::function<void (int)>& loadProgram,
                           int index)
{
    // Read at the moment of the click: the host may change "run" at any time.
    const auto* run = parameters.getRawParameterValue (runID);
    // A missing parameter counts as stopped.
    const bool wasRunning = run != nullptr && run->load() > 0.5f;

    if (loadProgram)
        loadProgram (index);

    if (wasRunning)
        setRunOn (parameters);
}

void setRunOn (HalvaneProcessor& processor) { setRunOn (processor.parameterState); }

void loadPresetKeepingRun (HalvaneProcessor& processor, int index)
{
    loadPresetKeepingRun (
        processor.parameterState, [&processor] (int i) { processor.loadProgram (i); }, index);
}

} // namespace tq::halvane::ui
