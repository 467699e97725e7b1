#pragma once

#include <juce_core/juce_core.h>

#include "EngineRecords.h"
#include "ParameterRanges.h"

#include <cstdint>
#include <vector>

// One row of the parameter table. A row's position in paramSpecs() is its parameter index
// everywhere: the raw-value cache, the per-block value array and the id-to-index table.
struct ParamSpec
{
    juce::String id;
    juce::String name;
    int32_t steps = 0; // distinct values; 0 for a continuous parameter
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float defaultValue = 0.0f;
    juce::String choices; // choice names joined by "|"; empty when not a choice
    juce::String suffix;  // unit text with its leading blank, e.g. " BPM"
    bool notInPresets = false;
};

inline constexpr int numGlobalParams = 31;
inline constexpr int numLaneParams = 29;
inline constexpr int numParams = numGlobalParams + numLanes * numLaneParams;

// The whole table, built once on first use and read-only afterwards (safe from any thread).
const std::vector<ParamSpec>& paramSpecs();

juce::String scaleChoiceList();
juce::String roleChoiceList();

// Index of the first row whose id matches exactly (case-sensitive), or -1.
int indexOfSpec (const juce::String& id);
int indexOfSpecId (const char* id);
