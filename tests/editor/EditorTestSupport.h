#pragma once

#include "BareProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

namespace halvane_test
{

// A small plug-in object whose parameter tree holds parameters of every kind the widgets meet:
// a continuous float, integers with many and few steps, a two-choice switch, a three-choice list,
// the lane switches, roles and channels the orbit view reads, and "run".
class TestProcessor : public testsupport::BareProcessor
{
public:
    explicit TestProcessor (bool runIsContinuous = false);

    // Stands in for the preset load: three presets, each setting "level"; other indices do nothing.
    void loadProgram (int index);

    void setPlain (const juce::String& id, float plainValue);
    float plain (const juce::String& id);
    float normalised (const juce::String& id);

    juce::AudioProcessorValueTreeState parameterState;
};

// Records what a parameter tells its listeners: "begin", "set" and "end", in order.
class ParameterLog : private juce::AudioProcessorParameter::Listener
{
public:
    explicit ParameterLog (juce::AudioProcessorParameter& parameter);
    ~ParameterLog() override;

    std::vector<std::string> events;

    // Exactly one gesture: begin, at least one value, end.
    bool isOneGesture() const;

private:
    void parameterValueChanged (int, float) override { events.push_back ("set"); }
    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }

    juce::AudioProcessorParameter& parameter;
};

// Mouse events made by hand, delivered straight to a component.
juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position, juce::Point<float> downPosition,
                             juce::ModifierKeys mods = {}, int clicks = 1);
juce::MouseWheelDetails wheel (float deltaY);

// Runs the message loop for a while so that asynchronous work (menus, repaints) happens.
void pumpMessages (int milliseconds);

// Runs the message loop until the condition holds. The bound is only a safety net for a fault,
// far beyond what a loaded machine takes.
bool waitUntil (const std::function<bool()>& condition, int boundMs = 60000);

// Runs the message loop until every message posted so far, and those they post in turn a few
// rounds deep, has been handled: a marker posted behind them has run.
void handlePostedMessages (int rounds = 3);

// Runs the message loop until every timer due within the given time from now has fired: a
// timer due after them has.
void handleTimersDueWithin (int milliseconds);

// Renders a component into an ARGB image over an opaque fill.
juce::Image render (juce::Component& component, juce::Colour under = juce::Colours::transparentBlack);

bool coloursClose (juce::Colour a, juce::Colour b, int tolerance = 2);

} // namespace halvane_test
