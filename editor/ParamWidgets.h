#pragma once

#include "LookAndFeelHalvane.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace tq::halvane::ui
{

// The one channel for hover hints in this process. Empty until an editor installs its receiver;
// every caller checks that it is set before calling it.
std::function<void (const juce::String&)>& hintSink();

// A window with a hint line of its own. Hover hints of the components inside it go there rather
// than through hintSink, so that two plug-in windows open at once (two instances in one host)
// each show their own widgets' hints, and closing one leaves the other's hints working.
class HintReceiver
{
public:
    virtual ~HintReceiver() = default;
    virtual void showHint (const juce::String& text) = 0;
};

// Sends a hover hint from a component: to the nearest window around it that has a hint line,
// else through hintSink when that is set.
void sendHint (juce::Component& from, const juce::String& text);

class BoundPoller;

// A widget bound to one parameter by id. It never writes the parameter directly: every edit is a
// gesture of its attachment. Without a parameter of that id it paints nothing and ignores the
// mouse, but still sends its hint.
//
// Besides its attachment, every widget polls its parameter every 83 ms, in case a value moved
// without a notification. All widgets of the process share one timer for that poll: each
// firing JUCE timer wakes the framework's timer thread, and the pages hold dozens of widgets.
class Bound : public juce::Component
{
public:
    Bound (juce::AudioProcessorValueTreeState& parameters, const juce::String& paramID, juce::String label,
           juce::String hint);
    ~Bound() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    // The poll: repaints when the parameter moved since the last one. The shared timer calls it.
    void timerCallback();

    juce::RangedAudioParameter* getParameter() const noexcept { return parameter; }

    // The accent colour; pages may change it after construction (a lane's widgets take its colour).
    juce::Colour colour = goldColour;
    juce::String label;
    juce::String hint;

protected:
    float normalisedValue() const;
    void setAsCompleteGesture (float normalised);
    void setAsPartOfGesture (float normalised);

    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    float lastValue = -1.0f;

private:
    juce::SharedResourcePointer<BoundPoller> poller;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Bound)
};

// A circular knob for continuous values: an arc with a small planet riding on it.
class OrbitKnob : public Bound
{
public:
    OrbitKnob (juce::AudioProcessorValueTreeState& parameters, const juce::String& paramID, juce::String label,
               juce::String hint, bool large);
    ~OrbitKnob() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    static constexpr float dragUnitsPerRange = 220.0f;
    static constexpr float fineDragUnitsPerRange = 900.0f;

private:
    bool large = false;
    float dragStartValue = 0.0f;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrbitKnob)
};

// A rounded value box: an on/off switch for two-choice parameters, a drop-down list for other
// choice parameters, and a value dragged in whole steps for everything else.
class ParamBox : public Bound
{
public:
    enum class Kind
    {
        switchKind,
        listKind,
        steppedKind
    };

    ParamBox (juce::AudioProcessorValueTreeState& parameters, const juce::String& paramID, juce::String label,
              juce::String hint, bool showLabel);
    ~ParamBox() override;

    Kind kind() const noexcept;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    // The list's popup: one item per choice (item id = index + 1), the current choice ticked.
    juce::PopupMenu choiceMenu() const;

    // What the list's popup calls when it closes. It holds the box only weakly: the editor may
    // close, destroying the box, while the menu is still open.
    std::function<void (int)> makeChoiceHandler();

private:
    void showChoiceMenu();

    juce::AudioParameterChoice* choiceParameter = nullptr;
    bool showLabel = true;
    float dragStartValue = 0.0f;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamBox)
};

} // namespace tq::halvane::ui
