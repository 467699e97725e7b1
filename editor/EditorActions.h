#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

class HalvaneProcessor;

namespace tq::halvane::ui
{

// Switches "run" on through the host: one notification, without a gesture, even when it is on already.
void setRunOn (juce::AudioProcessorValueTreeState& parameters);

// Loads a preset at the user's request. Presets leave "run" alone, so a load made while playing
// switches it on again afterwards; the host then hears of "run" after the preset's own parameters.
void loadPresetKeepingRun (juce::AudioProcessorValueTreeState& parameters, const std::function<void (int)>& loadProgram,
                           int index);

// The same for the plug-in object, through its parameter tree and its preset load.
void setRunOn (HalvaneProcessor& processor);
void loadPresetKeepingRun (HalvaneProcessor& processor, int index);

} // namespace tq::halvane::ui
