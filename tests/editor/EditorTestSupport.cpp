/*
 * Implements the shared editor-test helpers: a global gtest environment that starts JUCE's GUI,
 * the TestProcessor parameter tree, a gesture recorder, hand-built mouse events, message-loop
 * drivers, rendering and colour comparison. The environment's SetUp runs before any test, so every
 * test can create components and post messages. The loop helpers dispatch one system message at a
 * time and sleep a millisecond whenever the queue is empty. handlePostedMessages and
 * handleTimersDueWithin wait for a marker queued behind the work under test, not for a fixed time.
 */
#include "EditorTestSupport.h"
#include "MessagePump.h"
#include "WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace halvane_test
{

namespace
{
using testsupport::WindowManagerAtoms;

class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The window-manager atoms are created before the GUI initialiser, and TearDown destroys
        // the two in reverse order.
        atoms = std::make_unique<WindowManagerAtoms>();
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        gui.reset();
        atoms.reset();
    }

private:
    std::unique_ptr<WindowManagerAtoms> atoms;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

// gtest takes ownership of the environment. This static initialiser is what registers it, and the
// returned pointer is kept only so the call is made.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

// Parameter order is level, steps, few, onoff, mode, run, breath, key and scale, then three per
// lane for lanes 1 to 8, which makes 33 in all.
juce::AudioProcessorValueTreeState::ParameterLayout createLayout (bool runIsContinuous)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    const juce::StringArray offOn{"Off", "On"};

    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{"level", 1}, "Level",
                                                             juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f));
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID{"steps", 1}, "Steps", 0, 120, 60));
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID{"few", 1}, "Few", 0, 10, 5));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{"onoff", 1}, "On/off", offOn, 0));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{"mode", 1}, "Mode",
                                                              juce::StringArray{"Rise", "Fall", "Drift"}, 0));

    // Both forms keep the ID run and the name Play, so code that finds run by ID meets either one.
    // The float form lets a test set values between stopped and playing, such as 0.5.
    if (runIsContinuous)
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{"run", 1}, "Play",
                                                                 juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f));
    else
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{"run", 1}, "Play",
                                                                  juce::StringArray{"Stopped", "Playing"}, 0));

    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{"breath", 1}, "Breathing", offOn, 0));
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID{"key", 1}, "Key", 0, 11, 2));
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID{"scale", 1}, "Scale", 0, 15, 0));

    for (int lane = 1; lane <= 8; ++lane)
    {
        const auto prefix = "l" + juce::String (lane);
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{prefix + "_on", 1},
                                                                  "Lane " + juce::String (lane) + " On", offOn, 0));
        layout.add (std::make_unique<juce::AudioParameterInt> (
            juce::ParameterID{prefix + "_role", 1}, "Lane " + juce::String (lane) + " Role", 0, 6, lane - 1));
        layout.add (std::make_unique<juce::AudioParameterInt> (
            juce::ParameterID{prefix + "_channel", 1}, "Lane " + juce::String (lane) + " Channel", 1, 16, lane));
    }

    return layout;
}
} // namespace

TestProcessor::TestProcessor (bool runIsContinuous)
    : parameterState (*this, nullptr, "Test", createLayout (runIsContinuous))
{
}

void TestProcessor::loadProgram (int index)
{
    // Only indices 0 to 2 load anything. Any other index returns without notifying the host, and
    // the preset tests rely on that silence.
    if (index < 0 || index >= 3)
        return;

    auto* level = parameterState.getParameter ("level");
    // Indices 0, 1 and 2 set level to 0.2, 0.5 and 0.8; for example, index 1 gives 0.2 + 0.3 =
    // 0.5. The value is converted to 0..1 and sent as a host-notifying edit, so listeners hear a
    // level change.
    level->setValueNotifyingHost (level->convertTo0to1 (0.2f + 0.3f * (float)index));
}

void TestProcessor::setPlain (const juce::String& id, float plainValue)
{
    auto* parameter = parameterState.getParameter (id);
    // The value is converted through the parameter's own range before it is sent. On the float
    // run, plain 0.5 stays 0.5 normalised.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// plain reads the tree's raw atomic value in the parameter's own units. normalised below reads the
// 0..1 value from the parameter object.
float TestProcessor::plain (const juce::String& id) { return parameterState.getRawParameterValue (id)->load(); }

float TestProcessor::normalised (const juce::String& id) { return parameterState.getParameter (id)->getValue(); }

//==============================================================================
ParameterLog::ParameterLog (juce::AudioProcessorParameter& p)
    : parameter (p)
{
    // The log must not outlive the parameter, because the destructor removes the listener through
    // the stored reference.
    parameter.addListener (this);
}

ParameterLog::~ParameterLog() { parameter.removeListener (this); }

bool ParameterLog::isOneGesture() const
{
    // At least three events are needed: begin, one or more sets, then end. For example,
    // begin,set,set,end passes, and begin,end fails on size.
    if (events.size() < 3 || events.front() != "begin" || events.back() != "end")
        return false;

    // Only the inner events are checked here. Two gestures in a row, begin,set,end,begin,set,end,
    // fail on the inner end.
    for (size_t i = 1; i + 1 < events.size(); ++i)
        if (events[i] != "set")
            return false;

    return true;
}

//==============================================================================
juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position, juce::Point<float> downPosition,
                             juce::ModifierKeys mods, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    // One timestamp serves for both the event and the press. The event counts as dragged exactly
    // when position differs from downPosition, so a drag helper only needs two different points.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &target, &target, now, downPosition, now, clicks, position != downPosition);
}

juce::MouseWheelDetails wheel (float deltaY)
{
    // Only the vertical delta is set; every other wheel field stays zero.
    juce::MouseWheelDetails details{};
    details.deltaY = deltaY;
    return details;
}

void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)milliseconds;

    // When dispatch reports no pending message, the loop sleeps 1 ms instead of spinning until the
    // deadline.
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

bool waitUntil (const std::function<bool()>& condition, int boundMs)
{
    const auto limit = juce::Time::getMillisecondCounter() + (juce::uint32)boundMs;

    // The condition is tested before each dispatch, so one that already holds returns at once
    // without dispatching.
    while (! condition() && juce::Time::getMillisecondCounter() < limit)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);

    // The result is re-evaluated after the loop, so it reflects the final state even when the
    // bound ran out.
    return condition();
}

void handlePostedMessages (int rounds)
{
    for (int i = 0; i < rounds; ++i)
    {
        // The flag is shared, so a marker that runs after the wait has given up still writes to
        // memory that is alive.
        auto done = std::make_shared<bool> (false);
        // Messages run in the order they were posted, so once the marker has run, everything
        // posted before it has run too. Each extra round reaches work posted by that work.
        juce::MessageManager::callAsync ([done] { *done = true; });
        EXPECT_TRUE (waitUntil ([done] { return *done; })) << "the message loop stalled";
    }
}

void handleTimersDueWithin (int milliseconds)
{
    // Timers fire in the order they fall due, so the later marker fires after all of them.
    auto done = std::make_shared<bool> (false);
    // The marker falls due one millisecond after the latest timer it must follow. The
    // handlePostedMessages call after it then drains messages those timers posted.
    juce::Timer::callAfterDelay (milliseconds + 1, [done] { *done = true; });
    EXPECT_TRUE (waitUntil ([done] { return *done; })) << "the timers stalled";
    handlePostedMessages();
}

juce::Image render (juce::Component& component, juce::Colour under)
{
    // Each side is at least one pixel, so a zero-sized component still yields an image. The true
    // argument starts the image cleared before the fill.
    juce::Image image (juce::Image::ARGB, juce::jmax (component.getWidth(), 1), juce::jmax (component.getHeight(), 1),
                       true);
    juce::Graphics g (image);
    g.fillAll (under);
    // The true argument ignores the component's own alpha level, so it is painted at full strength
    // over the fill.
    component.paintEntireComponent (g, true);
    return image;
}

bool coloursClose (juce::Colour a, juce::Colour b, int tolerance)
{
    // All four channels, alpha included, must be within the tolerance. With tolerance 2, red 100
    // matches 102 but not 103.
    return std::abs ((int)a.getRed() - (int)b.getRed()) <= tolerance &&
           std::abs ((int)a.getGreen() - (int)b.getGreen()) <= tolerance &&
           std::abs ((int)a.getBlue() - (int)b.getBlue()) <= tolerance &&
           std::abs ((int)a.getAlpha() - (int)b.getAlpha()) <= tolerance;
}

} // namespace halvane_test
