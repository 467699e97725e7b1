#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// Holds the message thread still from its construction until release(), when `needed`.
class MessageThreadHold
{
public:
    explicit MessageThreadHold (bool needed);
    void release() { lock.reset(); }

private:
    std::optional<juce::MessageManagerLock> lock;
};

// The processor's parameter tree: a juce::AudioProcessorValueTreeState that a host thread
// may build while the message thread runs beside it.
//
// The framework's parameter state starts a timer that writes parameter values into its tree
// before it has that tree, and that timer can fire on the message thread at once. On Linux
// the plug-in's message thread is the framework's own, so when a host builds an instance on
// another thread the timer may walk the parameter list while the host thread is still adding
// to it, and the first write of each parameter is lost. The message thread is held off
// until the tree exists, as the framework's Linux wrapper holds it while an instance is
// released. Elsewhere hosts build plug-ins on the message thread, where no timer can run in
// between, and nothing is held.
class ParameterState : private MessageThreadHold, public juce::AudioProcessorValueTreeState
{
public:
    ParameterState (juce::AudioProcessor& owner, const juce::Identifier& type, ParameterLayout layout);

    // Whether a processor of this wrapper, built on this thread, holds the message thread.
    static bool holdsMessageThreadWhileBuilding (juce::AudioProcessor::WrapperType wrapper);
};
