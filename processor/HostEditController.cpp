#include "HostEditController.h"

#include <atomic>

namespace
{
std::atomic<HostEditController::Finder> installedFinder{nullptr};

// The framework keeps the listener lists of a processor and of a parameter private and has
// no call that reaches them. An explicit instantiation may name private members, so each
// template below hands out the address of one member through a friend function. The member
// types are checked when this compiles: a framework that changes them fails the build here.
template <typename Tag, typename Tag::Type member> struct MemberAccess
{
    friend typename Tag::Type memberOf (Tag) { return member; }
};

struct ProcessorListeners
{
    using Type = juce::Array<juce::AudioProcessorListener*> juce::AudioProcessor::*;
    friend Type memberOf (ProcessorListeners);
};

struct ProcessorListenerLock
{
    using Type = juce::CriticalSection juce::AudioProcessor::*;
    friend Type memberOf (ProcessorListenerLock);
};

struct ParameterListeners
{
    using Type = juce::Array<juce::AudioProcessorParameter::Listener*> juce::AudioProcessorParameter::*;
    friend Type memberOf (ParameterListeners);
};

struct ParameterListenerLock
{
    using Type = juce::CriticalSection juce::AudioProcessorParameter::*;
    friend Type memberOf (ParameterListenerLock);
};

template struct MemberAccess<ProcessorListeners, &juce::AudioProcessor::listeners>;
template struct MemberAccess<ProcessorListenerLock, &juce::AudioProcessor::listenerLock>;
template struct MemberAccess<ParameterListeners, &juce::AudioProcessorParameter::listeners>;
template struct MemberAccess<ParameterListenerLock, &juce::AudioProcessorParameter::listenerLock>;
} // namespace

std::unique_ptr<HostEditController> HostEditController::find (juce::AudioProcessor& processor)
{
    const auto finder = installedFinder.load();
    return finder != nullptr ? finder (processor) : nullptr;
}

void HostEditController::installFinder (Finder finder) { installedFinder.store (finder); }

std::shared_ptr<HostEditController> HostEditControllerLink::get()
{
    const std::lock_guard<std::mutex> lock (mutex);

    if (controller != nullptr)
    {
        bool listening = false;
        forEachProcessorListener (processor, [this, &listening] (juce::AudioProcessorListener& candidate)
                                  { listening = listening || &candidate == controller->listener(); });

        if (! listening)
            controller.reset();
    }

    if (controller == nullptr)
        controller = HostEditController::find (processor);

    return controller;
}

// What the framework's setValueNotifyingHost does, less the loop over the processor's listeners.
void setParameterQuietly (juce::AudioProcessorParameter& parameter, float normalisedValue)
{
    parameter.setValue (normalisedValue);
    const auto value = parameter.getValue();

    const juce::ScopedLock lock (parameter.*memberOf (ParameterListenerLock{}));
    auto& listeners = parameter.*memberOf (ParameterListeners{});

    for (int i = listeners.size(); --i >= 0;)
        if (auto* listener = listeners[i])
            listener->parameterValueChanged (parameter.getParameterIndex(), value);
}

void forEachProcessorListener (juce::AudioProcessor& processor,
                               const std::function<void (juce::AudioProcessorListener&)>& callback)
{
    const juce::ScopedLock lock (processor.*memberOf (ProcessorListenerLock{}));

    for (auto* listener : processor.*memberOf (ProcessorListeners{}))
        if (listener != nullptr)
            callback (*listener);
}
