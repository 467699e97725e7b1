#pragma once

#include "BareProcessor.h"

// The parameter rows and a bare parameter tree for the preset and state tests.

#include "HalvaneProcessor.h"
#include "Presets.h"
#include "TestSupport.h"

#include <vector>

namespace testparams
{
using Row = ParamSpec;

inline const std::vector<Row>& rows() { return paramSpecs(); }

inline const Row* find (const juce::String& id)
{
    const auto index = indexOfSpec (id);
    return index >= 0 ? &paramSpecs()[(size_t)index] : nullptr;
}

inline std::vector<PresetParameter> presetParameters()
{
    std::vector<PresetParameter> list;

    for (const auto& row : rows())
        if (! row.notInPresets)
            list.push_back ({row.id, row.defaultValue});

    return list;
}

inline void dispatchPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

// A bare processor holding the plug-in's parameter tree and nothing else, so the state and
// preset functions can be tested on their own.
class Processor : public testsupport::BareProcessor
{
public:
    Processor()
        : parameters (*this, nullptr, "Halvane", HalvaneProcessor::createLayout())
    {
    }

    float value (const juce::String& id) const { return parameters.getRawParameterValue (id)->load(); }

    void set (const juce::String& id, float plainValue)
    {
        if (auto* parameter = parameters.getParameter (id))
        {
            const auto& range = parameter->getNormalisableRange();
            parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plainValue)));
        }
    }

    juce::AudioProcessorValueTreeState parameters;
};
} // namespace testparams
