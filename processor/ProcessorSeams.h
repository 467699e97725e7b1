#pragma once

// Stand-ins for pieces of the plug-in that are built separately, used only until their own
// headers are present: each block below switches itself off when the real header exists.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>

//==============================================================================
// ---- seam: presets (until Presets.h lands) ----
#if __has_include("Presets.h")
#include "Presets.h"
#else
struct PresetEntry
{
    juce::String name;
    juce::String category;
    juce::var data;
    bool isFactory = false;
    juce::String source;
};
#endif
// ---- end seam: presets ----
