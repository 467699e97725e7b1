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
} // namespace hostsupport
