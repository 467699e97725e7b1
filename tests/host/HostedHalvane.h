#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

namespace hostsupport
{
// The built Halvane.vst3 loaded the way a host loads it.
inline std::unique_ptr<juce::AudioPluginInstance> loadHalvane (juce::VST3PluginFormat& format, double rate = 48000.0,
                                                               int block = 512)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (HALVANE_VST3_PATH).getFullPathName());

    if (found.isEmpty())
        return {};

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found.getFirst(), rate, block, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// Hosted VST3 parameters carry numeric ids, so parameters are found by their names.
inline juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (128) == name)
            return param;
    return nullptr;
}

inline void setParameter (juce::AudioPluginInstance& p, const juce::String& name, float normalised)
{
    auto* param = findParameter (p, name);
    ASSERT_NE (param, nullptr) << name;
    param->setValueNotifyingHost (normalised);
}
} // namespace hostsupport
