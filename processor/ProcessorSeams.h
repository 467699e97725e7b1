#pragma once

// Stand-ins for pieces of the plug-in that are built separately, used only until their own
// headers are present: each block below switches itself off when the real headers exist.

#include <juce_audio_processors/juce_audio_processors.h>

//==============================================================================
// ---- seam: presets, plug-in state and capture export (until their headers land) ----
#if __has_include("Presets.h") && __has_include("PluginState.h") && __has_include("CaptureExport.h")
#include "CaptureExport.h"
#include "PluginState.h"
#include "Presets.h"
#define HALVANE_HAS_PRESET_CODE 1
#else
#define HALVANE_HAS_PRESET_CODE 0
struct PresetEntry
{
    juce::String name;
    juce::String category;
    juce::var data;
    bool isFactory = false;
    juce::String source;
};
#endif
// ---- end seam: presets, plug-in state and capture export ----
