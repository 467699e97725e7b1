#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "HalvaneProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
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

// Runs the message loop until every call posted so far has arrived: a marker posted behind
// them has run. The bound is only a safety net for a stalled loop.
inline void handlePostedMessages()
{
    auto done = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([done] { done->store (true); });
    const auto limit = juce::Time::getMillisecondCounter() + 60000;
    while (! done->load() && juce::Time::getMillisecondCounter() < limit)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    EXPECT_TRUE (done->load()) << "the message loop stalled";
}
// The plain value of every parameter a saved state holds, by id.
inline std::map<juce::String, double> stateValues (const juce::MemoryBlock& state)
{
    std::map<juce::String, double> values;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int)state.getSize()))
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            values[param->getStringAttribute ("id")] = param->getDoubleAttribute ("value");
    return values;
}

// The program a saved state names, or -1 without one.
inline int stateProgram (const juce::MemoryBlock& state)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int)state.getSize());
    return xml != nullptr ? xml->getIntAttribute ("program", -1) : -1;
}
} // namespace testsupport
