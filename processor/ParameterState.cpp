#include "ParameterState.h"

MessageThreadHold::MessageThreadHold (bool needed)
{
    if (needed)
        lock.emplace();
}

bool ParameterState::holdsMessageThreadWhileBuilding (juce::AudioProcessor::WrapperType wrapper)
{
#if JUCE_LINUX || JUCE_BSD
    // Only under the VST3 wrapper is the message thread sure to run on its own; the wrapper
    // itself takes this lock from host threads.
    const auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    return wrapper == juce::AudioProcessor::wrapperType_VST3 && messages != nullptr &&
           ! messages->isThisTheMessageThread();
#else
    juce::ignoreUnused (wrapper);
    return false;
#endif
}

ParameterState::ParameterState (juce::AudioProcessor& owner, const juce::Identifier& type, ParameterLayout layout)
    : MessageThreadHold (holdsMessageThreadWhileBuilding (owner.wrapperType))
    , AudioProcessorValueTreeState (owner, nullptr, type, std::move (layout))
{
    release();
}
