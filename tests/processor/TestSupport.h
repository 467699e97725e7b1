#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "HalvaneProcessor.h"

#include <vector>

namespace juce
{
// The framework's own step of its message loop (the timed loop needs modal loops, which this
// build leaves off).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// Helpers shared by the processor tests.
namespace testsupport
{
// Plain values of every row at their defaults, in row order.
inline std::vector<float> defaultValues()
{
    std::vector<float> values;
    for (const auto& row : paramSpecs())
        values.push_back (row.defaultValue);
    return values;
}

inline const ParamSpec& rowOf (const char* id)
{
    const auto index = indexOfSpecId (id);
    jassert (index >= 0);
    return paramSpecs()[(size_t)index];
}

inline float plainValue (HalvaneProcessor& p, const char* id)
{
    return p.parameterState.getRawParameterValue (id)->load();
}

// The program number of the preset of that name, or -1.
inline int programNamed (HalvaneProcessor& p, const juce::String& name)
{
    for (int i = 0; i < p.getNumPrograms(); ++i)
        if (p.getProgramName (i) == name)
            return i;
    return -1;
}

// Runs the message loop for a while so that posted calls arrive.
inline void pumpMessages (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)ms;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
} // namespace testsupport
