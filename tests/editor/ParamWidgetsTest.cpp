#include "ParamWidgets.h"
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>

using namespace tq::halvane::ui;
using namespace halvane_test;

namespace
{
// Collects what the widgets send to the hint line while the test runs.
struct HintCatcher
{
    HintCatcher()
    {
        hintSink() = [this] (const juce::String& text) { hints.add (text); };
    }

    ~HintCatcher() { hintSink() = nullptr; }

    juce::StringArray hints;
};

// A press at (50, 100), a drag by dy and a release, as the framework delivers them.
template <typename Widget> void dragBy (Widget& widget, float dy, bool shift = false)
{
    const juce::Point<float> down{50.0f, 100.0f};
    const auto mods = shift ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier) : juce::ModifierKeys();
    widget.mouseDown (mouseEvent (widget, down, down));
    widget.mouseDrag (mouseEvent (widget, down.translated (0.0f, dy * 0.5f), down, mods));
    widget.mouseDrag (mouseEvent (widget, down.translated (0.0f, dy), down, mods));
    widget.mouseUp (mouseEvent (widget, down.translated (0.0f, dy), down, mods));
}

template <typename Widget> void wheelBy (Widget& widget, float deltaY)
{
    widget.mouseWheelMove (mouseEvent (widget, {5.0f, 5.0f}, {5.0f, 5.0f}), wheel (deltaY));
}
} // namespace

TEST (OrbitKnob, DragCoversTheRangeOverItsDistanceAsOneGesture)
{
    struct Case
    {
        float start, dy;
        bool shift;
        float expected;
    };

    const Case cases[] = {
        {0.0f, -220.0f, false, 1.0f},                              // the whole range upwards
        {0.0f, -110.0f, false, 0.5f}, {1.0f, 220.0f, false, 0.0f}, // moving down lowers it
        {0.0f, -450.0f, true, 0.5f},                               // shift: 900 units per range
        {0.5f, -500.0f, false, 1.0f},                              // clamped at the top
        {0.5f, 500.0f, false, 0.0f},                               // and at the bottom
    };

    for (const auto& c : cases)
    {
        TestProcessor processor;
        processor.setPlain ("level", c.start);
        OrbitKnob knob (processor.parameterState, "level", "Level", "", false);
        knob.setSize (100, 130);
        ParameterLog log (*processor.parameterState.getParameter ("level"));

        dragBy (knob, c.dy, c.shift);

        EXPECT_NEAR (processor.plain ("level"), c.expected, 1.0e-5f) << "dy " << c.dy << " shift " << c.shift;
        EXPECT_TRUE (log.isOneGesture()) << "dy " << c.dy;
    }
}

TEST (OrbitKnob, WheelStepsAndDoubleClickResetAreCompleteGestures)
{
    TestProcessor processor;
    processor.setPlain ("level", 0.3f);
    OrbitKnob knob (processor.parameterState, "level", "Level", "", true);
    auto& parameter = *processor.parameterState.getParameter ("level");

    const std::pair<float, float> notches[] = {{1.0f, 0.32f}, {-1.0f, 0.30f}, {0.0f, 0.28f}};

    for (const auto& [delta, expected] : notches)
    {
        ParameterLog log (parameter);
        wheelBy (knob, delta);
        EXPECT_NEAR (processor.plain ("level"), expected, 1.0e-5f) << "delta " << delta;
        EXPECT_TRUE (log.isOneGesture());
    }

    {
        ParameterLog log (parameter);
        knob.mouseDoubleClick (mouseEvent (knob, {}, {}, {}, 2));
        EXPECT_FLOAT_EQ (processor.plain ("level"), 0.5f);
        EXPECT_TRUE (log.isOneGesture());
    }

    // Already at the default: nothing reaches the host.
    ParameterLog log (parameter);
    knob.mouseDoubleClick (mouseEvent (knob, {}, {}, {}, 2));
    EXPECT_TRUE (log.events.empty());
}

TEST (OrbitKnob, PlanetSitsWhereTheValuePutsIt)
{
    // A 100 x 130 knob: diameter 94, centre (50, 50), the arcs 43 units from the centre.
    struct Case
    {
        float value;
        juce::Point<int> planet;
    };

    const Case cases[] = {{0.5f, {50, 7}}, {0.0f, {21, 82}}, {1.0f, {79, 82}}};

    for (const auto& c : cases)
    {
        TestProcessor processor;
        processor.setPlain ("level", c.value);
        OrbitKnob knob (processor.parameterState, "level", "Level", "", false);
        knob.setSize (100, 130);

        const auto image = render (knob, backgroundColour);
        EXPECT_TRUE (coloursClose (image.getPixelAt (c.planet.x, c.planet.y), goldColour, 6))
            << "value " << c.value << " pixel " << image.getPixelAt (c.planet.x, c.planet.y).toDisplayString (true);
    }
}

TEST (ParamBox, SwitchTogglesOnEveryPressAndWheelSetsIt)
{
    TestProcessor processor;
    ParamBox box (processor.parameterState, "onoff", "Loop", "", true);
    ASSERT_EQ (box.kind(), ParamBox::Kind::switchKind);
    auto& parameter = *processor.parameterState.getParameter ("onoff");

    for (const float expected : {1.0f, 0.0f, 1.0f})
    {
        ParameterLog log (parameter);
        box.mouseDown (mouseEvent (box, {}, {}));
        box.mouseUp (mouseEvent (box, {}, {}));
        EXPECT_EQ (processor.plain ("onoff"), expected);
        EXPECT_TRUE (log.isOneGesture());
    }

    wheelBy (box, -1.0f);
    EXPECT_EQ (processor.plain ("onoff"), 0.0f);
    wheelBy (box, -1.0f);
    EXPECT_EQ (processor.plain ("onoff"), 0.0f);
    wheelBy (box, 1.0f);
    EXPECT_EQ (processor.plain ("onoff"), 1.0f);

    // A double-click is two presses to a switch, nothing more.
    ParameterLog log (parameter);
    box.mouseDoubleClick (mouseEvent (box, {}, {}, {}, 2));
    EXPECT_TRUE (log.events.empty());
}

TEST (ParamBox, ListMovesOneChoicePerStep)
{
    TestProcessor processor;
    ParamBox box (processor.parameterState, "mode", "Mode", "", true);
    ASSERT_EQ (box.kind(), ParamBox::Kind::listKind);
    auto& parameter = *processor.parameterState.getParameter ("mode");

    wheelBy (box, 1.0f);
    EXPECT_EQ (processor.plain ("mode"), 1.0f);
    wheelBy (box, 1.0f);
    wheelBy (box, 1.0f);
    EXPECT_EQ (processor.plain ("mode"), 2.0f);
    wheelBy (box, -1.0f);
    EXPECT_EQ (processor.plain ("mode"), 1.0f);

    // The popup lists every choice in order, item id = index + 1, and ticks the current one.
    juce::StringArray texts;
    std::vector<int> ids, ticked;
    const auto menu = box.choiceMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        texts.add (it.getItem().text);
        ids.push_back (it.getItem().itemID);
        if (it.getItem().isTicked)
            ticked.push_back (it.getItem().itemID);
    }
    EXPECT_EQ (texts, juce::StringArray ({"Rise", "Fall", "Drift"}));
    EXPECT_EQ (ids, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ (ticked, std::vector<int>{2});

    // Choosing item k of the popup sets index k - 1 in one gesture; dismissing it changes nothing.
    auto choose = box.makeChoiceHandler();
    {
        ParameterLog log (parameter);
        choose (3);
        EXPECT_EQ (processor.plain ("mode"), 2.0f);
        EXPECT_TRUE (log.isOneGesture());
    }
    ParameterLog log (parameter);
    choose (0);
    EXPECT_EQ (processor.plain ("mode"), 2.0f);
    EXPECT_TRUE (log.events.empty());
}

TEST (ParamBox, SteppedDragMovesWholeStepsAsOneGesture)
{
    struct Case
    {
        const char* id;
        float dy;
        bool shift;
        float expected;
    };

    const Case cases[] = {
        {"steps", -10.0f, false, 65.0f},                                  // 121 steps: 2 units per step
        {"steps", 9.0f, false, 56.0f},                                    // rounded down to whole steps
        {"steps", -28.0f, true, 62.0f},                                   // shift: 14 units per step
        {"steps", -1000.0f, false, 120.0f}, {"few", -10.0f, false, 7.0f}, // 11 steps: 5 units per step
        {"few", 30.0f, false, 0.0f},
    };

    for (const auto& c : cases)
    {
        TestProcessor processor;
        ParamBox box (processor.parameterState, c.id, "Box", "", false);
        ASSERT_EQ (box.kind(), ParamBox::Kind::steppedKind);
        ParameterLog log (*processor.parameterState.getParameter (c.id));

        dragBy (box, c.dy, c.shift);

        EXPECT_EQ (processor.plain (c.id), c.expected) << c.id << " dy " << c.dy;
        EXPECT_TRUE (log.isOneGesture()) << c.id << " dy " << c.dy;
    }
}

TEST (ParamBox, WheelAndDoubleClickOnSteppedValues)
{
    TestProcessor processor;
    ParamBox steps (processor.parameterState, "steps", "Steps", "", true);
    ParamBox level (processor.parameterState, "level", "Level", "", true);

    wheelBy (steps, 1.0f);
    EXPECT_EQ (processor.plain ("steps"), 61.0f);
    wheelBy (steps, 0.0f);
    wheelBy (steps, -1.0f);
    EXPECT_EQ (processor.plain ("steps"), 59.0f);

    // A value without steps of its own moves by a hundredth of its range per notch...
    wheelBy (level, 1.0f);
    EXPECT_NEAR (processor.plain ("level"), 0.51f, 1.0e-5f);

    // ...and is dragged at the knob's rate rather than not at all.
    dragBy (level, -22.0f);
    EXPECT_NEAR (processor.plain ("level"), 0.61f, 1.0e-4f);

    ParameterLog log (*processor.parameterState.getParameter ("steps"));
    steps.mouseDoubleClick (mouseEvent (steps, {}, {}, {}, 2));
    EXPECT_EQ (processor.plain ("steps"), 60.0f);
    EXPECT_TRUE (log.isOneGesture());
}

TEST (Widgets, HoverSendsTheHintAndLeavingClearsIt)
{
    HintCatcher catcher;
    TestProcessor processor;
    OrbitKnob knob (processor.parameterState, "level", "Density", "How many notes each lane plays.", false);
    ParamBox box (processor.parameterState, "onoff", "Loop", "", true);

    knob.mouseEnter (mouseEvent (knob, {}, {}));
    knob.mouseExit (mouseEvent (knob, {}, {}));
    box.mouseEnter (mouseEvent (box, {}, {}));

    EXPECT_EQ (catcher.hints, juce::StringArray ({"Density: How many notes each lane plays.", "", "Loop"}));
}

TEST (Widgets, MissingParameterGivesAnInertWidgetThatStillHints)
{
    HintCatcher catcher;
    TestProcessor processor;
    OrbitKnob knob (processor.parameterState, "nope", "Ghost", "Not there.", false);
    ParamBox box (processor.parameterState, "nope", "Ghost", "", true);
    knob.setSize (80, 110);
    box.setSize (80, 40);

    for (auto* widget : {static_cast<juce::Component*> (&knob), static_cast<juce::Component*> (&box)})
    {
        widget->mouseDown (mouseEvent (*widget, {5, 5}, {5, 5}));
        widget->mouseDrag (mouseEvent (*widget, {5, -100}, {5, 5}));
        widget->mouseUp (mouseEvent (*widget, {5, -100}, {5, 5}));
        widget->mouseDoubleClick (mouseEvent (*widget, {5, 5}, {5, 5}, {}, 2));
        widget->mouseWheelMove (mouseEvent (*widget, {5, 5}, {5, 5}), wheel (1.0f));
        widget->mouseEnter (mouseEvent (*widget, {5, 5}, {5, 5}));

        const auto image = render (*widget);
        bool anyInk = false;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                anyInk = anyInk || image.getPixelAt (x, y).getAlpha() != 0;
        EXPECT_FALSE (anyInk);
    }

    EXPECT_EQ (catcher.hints, juce::StringArray ({"Ghost: Not there.", "Ghost"}));
}

TEST (Widgets, PaintAtAnySizeWithoutCrashing)
{
    TestProcessor processor;
    OrbitKnob smallKnob (processor.parameterState, "level", "Level", "", false);
    OrbitKnob largeKnob (processor.parameterState, "level", "Level", "", true);
    ParamBox switchBox (processor.parameterState, "onoff", "On", "", true);
    ParamBox listBox (processor.parameterState, "mode", "Mode", "", true);
    ParamBox steppedBox (processor.parameterState, "steps", "Steps", "", false);
    juce::Component* widgets[] = {&smallKnob, &largeKnob, &switchBox, &listBox, &steppedBox};

    for (const auto size : {juce::Point<int> (0, 0), {1, 1}, {6, 40}, {40, 6}, {30, 36}, {90, 120}, {400, 60}})
        for (auto* widget : widgets)
        {
            widget->setSize (size.x, size.y);
            const auto image = render (*widget);
            EXPECT_TRUE (image.isValid());
        }
}

TEST (Widgets, PollRepaintsWhenTheHostMovesTheValue)
{
    // The host may move a parameter from another thread; the widget must still catch up.
    TestProcessor processor;
    OrbitKnob knob (processor.parameterState, "level", "Level", "", false);
    knob.setSize (100, 130);

    processor.setPlain ("level", 0.0f);
    knob.timerCallback();
    const auto before = render (knob, backgroundColour);

    processor.setPlain ("level", 1.0f);
    knob.timerCallback();
    const auto after = render (knob, backgroundColour);

    EXPECT_FALSE (coloursClose (before.getPixelAt (79, 82), after.getPixelAt (79, 82), 10));
}

TEST (Widgets, OneSharedPollFollowsEveryLiveWidgetAfterOthersAreGone)
{
    // All widgets are polled from one timer. Widgets come and go with their pages while others
    // live on: the poll must keep reaching the living ones and never touch a destroyed one.
    struct Probe : OrbitKnob
    {
        using OrbitKnob::OrbitKnob;
        float polledValue() const { return lastValue; }
    };

    TestProcessor processor;
    auto* level = processor.parameterState.getParameter ("level");
    ASSERT_NE (level, nullptr);

    auto early = std::make_unique<Probe> (processor.parameterState, "level", "Level", "", false);
    Probe kept (processor.parameterState, "level", "Level", "", false);
    auto late = std::make_unique<Probe> (processor.parameterState, "level", "Level", "", false);
    early.reset();

    // Moved without telling any listener: only the poll can see it.
    for (const float value : {0.25f, 0.75f})
    {
        level->setValue (value);
        // One poll serves every widget, so both see the value at the same tick.
        EXPECT_TRUE (waitUntil ([&] { return std::abs (kept.polledValue() - value) < 1.0e-6f; })) << kept.polledValue();
        EXPECT_FLOAT_EQ (late->polledValue(), value);
    }

    late.reset();
    level->setValue (0.5f);
    EXPECT_TRUE (waitUntil ([&] { return std::abs (kept.polledValue() - 0.5f) < 1.0e-6f; })) << kept.polledValue();
}

TEST (ParamBox, ListPopupOutlivingItsBoxChangesNothing)
{
    TestProcessor processor;

    // The box lives in storage the test controls, so that after its destruction the memory can be
    // made to look like a working box: a handler that still reached it would then visibly edit.
    alignas (ParamBox) unsigned char storage[sizeof (ParamBox)];
    auto* box = new (storage) ParamBox (processor.parameterState, "mode", "Mode", "", true);
    auto choose = box->makeChoiceHandler();
    box->~ParamBox(); // the editor closes with the menu still open

    ParamBox other (processor.parameterState, "mode", "Mode", "", true);
    std::memcpy (storage, static_cast<const void*> (&other), sizeof (ParamBox));

    ParameterLog log (*processor.parameterState.getParameter ("mode"));
    choose (2);

    EXPECT_EQ (processor.plain ("mode"), 0.0f);
    EXPECT_TRUE (log.events.empty());
}

// Picks the menu's first item with the keyboard, as a user would, in whatever menu is open.
static bool chooseFirstItemOfOpenMenu (juce::Component* exceptWindow)
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* menu = desktop.getComponent (i); menu != exceptWindow)
        {
            menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
            menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            return true;
        }

    return false;
}

TEST (ParamBox, ListPopupChoosesThroughTheRealMenu)
{
    TestProcessor processor;
    juce::Component window;
    ParamBox box (processor.parameterState, "mode", "Mode", "", true);
    window.setBounds (100, 100, 200, 120);
    box.setBounds (10, 10, 120, 40);
    window.addAndMakeVisible (box);
    window.addToDesktop (0);
    window.setVisible (true);
    processor.setPlain ("mode", 2.0f);

    // Keys go straight in: without a window manager the process never counts as in front,
    // and an open menu closes itself when the message loop runs.
    box.mouseDown (mouseEvent (box, {20, 20}, {20, 20}));
    ASSERT_TRUE (chooseFirstItemOfOpenMenu (&window));
    EXPECT_TRUE (waitUntil ([&] { return processor.plain ("mode") == 0.0f; })) << processor.plain ("mode");
}

TEST (ParamBox, ClosingTheWindowWithItsMenuOpenIsSafe)
{
    TestProcessor processor;
    auto window = std::make_unique<juce::Component>();
    auto box = std::make_unique<ParamBox> (processor.parameterState, "mode", "Mode", "", true);
    window->setBounds (100, 100, 200, 120);
    box->setBounds (10, 10, 120, 40);
    window->addAndMakeVisible (*box);
    window->addToDesktop (0);
    window->setVisible (true);
    processor.setPlain ("mode", 2.0f);

    box->mouseDown (mouseEvent (*box, {20, 20}, {20, 20}));

    box.reset();
    window.reset();
    ASSERT_TRUE (chooseFirstItemOfOpenMenu (nullptr));
    handlePostedMessages();
    juce::PopupMenu::dismissAllActiveMenus();
    handlePostedMessages();

    EXPECT_EQ (processor.plain ("mode"), 2.0f);
}
