#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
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

// Handles the host's and the plug-in's messages until the condition holds. The bound is only a
// safety net for a fault, far beyond what a loaded machine takes.
inline bool waitUntil (const std::function<bool()>& condition, int boundMs = 60000)
{
    const auto limit = juce::Time::getMillisecondCounter() + (juce::uint32)boundMs;
    while (! condition() && juce::Time::getMillisecondCounter() < limit)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return condition();
}

// Handles every message posted so far, and those they post in turn a few rounds deep: a marker
// posted behind them has run.
inline void flushMessages (int rounds = 3)
{
    for (int i = 0; i < rounds; ++i)
    {
        auto done = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([done] { *done = true; });
        EXPECT_TRUE (waitUntil ([done] { return *done; })) << "the message loop stalled";
    }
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

// The host's state block holds the plug-in's own block, base64, under "IComponent".
inline std::unique_ptr<juce::XmlElement> pluginState (const juce::MemoryBlock& hostState)
{
    const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int)hostState.getSize());

    if (head == nullptr || head->getChildByName ("IComponent") == nullptr)
        return {};

    juce::MemoryBlock component;
    component.fromBase64Encoding (head->getChildByName ("IComponent")->getAllSubText());
    return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int)component.getSize());
}

// The program and the plain parameter values the plug-in itself saves.
struct Saved
{
    int program = -1;
    std::map<juce::String, double> values;
};

inline Saved savedValues (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    Saved saved;

    if (auto xml = pluginState (state))
    {
        saved.program = xml->getIntAttribute ("program", -1);

        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            saved.values[param->getStringAttribute ("id")] = param->getDoubleAttribute ("value");
    }

    return saved;
}
} // namespace hostsupport
