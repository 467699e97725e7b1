/*
 * Implements the parameter-bound widgets and the routing of hover hints. Each Bound looks up its
 * parameter, repaints on the attachment's callbacks and also registers with one process-wide
 * BoundPoller, which polls every widget on a single 83 ms timer. Edits go through the attachment
 * as complete gestures (clicks, wheel, double-click) or as begin/part/end gestures around a drag.
 * OrbitKnob draws an arc with a moving dot. ParamBox picks its behaviour from the parameter type:
 * a toggle, a popup list or a stepped drag.
 */
#include "ParamWidgets.h"

#include <cmath>

namespace tq::halvane::ui
{

std::function<void (const juce::String&)>& hintSink()
{
    // A function-local static: one sink per process, created on first use.
    static std::function<void (const juce::String&)> sink;
    return sink;
}

void sendHint (juce::Component& from, const juce::String& text)
{
    // The nearest enclosing HintReceiver always takes precedence; the global sink is used only
    // when there is none.
    if (auto* receiver = from.findParentComponentOfClass<HintReceiver>())
        receiver->showHint (text);
    else if (auto& sink = hintSink())
        sink (text);
}

namespace
{
// Angles are in radians, measured clockwise from twelve o'clock (see pointOnCircle), so the sweep
// is 4.8 radians with its gap at the bottom.
constexpr float knobStartAngle = -2.4f;
constexpr float knobEndAngle = 2.4f;

juce::Point<float> pointOnCircle (juce::Point<float> centre, float radius, float angle)
{
    return {centre.x + std::sin (angle) * radius, centre.y - std::cos (angle) * radius};
}

void fillCircle (juce::Graphics& g, juce::Point<float> centre, float diameter)
{
    g.fillEllipse (centre.x - diameter * 0.5f, centre.y - diameter * 0.5f, diameter, diameter);
}

// At least 2, so the n - 1 divisors in ParamBox never reach zero.
int stepCount (const juce::RangedAudioParameter& parameter) { return juce::jmax (parameter.getNumSteps(), 2); }

// Parameters that report the framework's default step count have no steps of their own.
bool isContinuous (const juce::RangedAudioParameter& parameter)
{
    return parameter.getNumSteps() == juce::AudioProcessor::getDefaultNumParameterSteps();
}
} // namespace

//==============================================================================
// The one 83 ms timer behind every widget's poll. It lives while any widget does and runs while
// any is registered. Message thread only, like the widgets.
class BoundPoller : private juce::Timer
{
public:
    ~BoundPoller() override { stopTimer(); }

    // The first widget added starts the timer; later ones join the running timer.
    void add (Bound& widget)
    {
        widgets.add (&widget);
        if (! isTimerRunning())
            startTimer (83);
    }

    void remove (Bound& widget)
    {
        // Removing the last widget stops the timer; the SharedResourcePointer deletes the poller
        // once no Bound holds it.
        widgets.removeFirstMatchingValue (&widget);
        if (widgets.isEmpty())
            stopTimer();
    }

private:
    void timerCallback() override
    {
        // A poll only repaints, so the list cannot change under the loop.
        for (auto* widget : widgets)
            widget->timerCallback();
    }

    juce::Array<Bound*> widgets;
};

//==============================================================================
Bound::Bound (juce::AudioProcessorValueTreeState& parameters, const juce::String& paramID, juce::String labelText,
              juce::String hintText)
    : label (std::move (labelText))
    , hint (std::move (hintText))
{
    parameter = parameters.getParameter (paramID);

    if (parameter != nullptr)
    {
        // The value callback only repaints; the widget reads the parameter itself when painting.
        attachment = std::make_unique<juce::ParameterAttachment> (
            *parameter, [this] (float) { repaint(); }, nullptr);
        // Fires the callback once, so the widget paints its current value right away.
        attachment->sendInitialUpdate();
    }

    setRepaintsOnMouseActivity (true);
    poller->add (*this);
}

Bound::~Bound()
{
    // The attachment goes first, so no parameter callback can reach a widget already leaving the
    // poller.
    attachment.reset();
    poller->remove (*this);
}

// Example: "Link: Lead shares its key..." for a widget with a hint, or just "Preview volume" when
// the hint is empty.
void Bound::mouseEnter (const juce::MouseEvent&) { sendHint (*this, hint.isEmpty() ? label : label + ": " + hint); }

void Bound::mouseExit (const juce::MouseEvent&) { sendHint (*this, {}); }

void Bound::timerCallback()
{
    if (parameter == nullptr)
        return;

    const auto value = parameter->getValue();

    // lastValue starts at -1, outside the normalised range 0..1, so the first poll always
    // repaints; the tolerance skips float noise.
    if (std::abs (value - lastValue) > 1.0e-5f)
    {
        lastValue = value;
        repaint();
    }
}

float Bound::normalisedValue() const { return parameter != nullptr ? parameter->getValue() : 0.0f; }

void Bound::setAsCompleteGesture (float normalised)
{
    // Callers work in normalised units; the value is clamped to 0..1 and converted, because the
    // attachment takes plain values.
    if (attachment != nullptr)
        attachment->setValueAsCompleteGesture (parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
}

void Bound::setAsPartOfGesture (float normalised)
{
    if (attachment != nullptr)
        attachment->setValueAsPartOfGesture (parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
}

//==============================================================================
OrbitKnob::OrbitKnob (juce::AudioProcessorValueTreeState& parameters, const juce::String& paramID,
                      juce::String labelText, juce::String hintText, bool isLarge)
    : Bound (parameters, paramID, std::move (labelText), std::move (hintText))
    , large (isLarge)
{
}

OrbitKnob::~OrbitKnob()
{
    // A host must never be left with a gesture that has no end.
    if (dragging && attachment != nullptr)
        attachment->endGesture();
}

void OrbitKnob::mouseDown (const juce::MouseEvent&)
{
    if (attachment == nullptr)
        return;

    dragStartValue = normalisedValue();
    dragging = true;
    // The gesture stays open until mouseUp or the destructor ends it.
    attachment->beginGesture();
}

void OrbitKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (attachment == nullptr || ! dragging)
        return;

    // A full range takes 220 pixels of vertical drag, or 900 with shift held. Dragging up 110
    // pixels from 0.3 gives 0.3 + 110 / 220 = 0.8; screen y grows downwards, hence the minus.
    const auto sensitivity = e.mods.isShiftDown() ? fineDragUnitsPerRange : dragUnitsPerRange;
    const auto dy = (float)e.getOffsetFromDragStart().y;
    setAsPartOfGesture (dragStartValue - dy / sensitivity);
}

void OrbitKnob::mouseUp (const juce::MouseEvent&)
{
    if (attachment == nullptr || ! dragging)
        return;

    dragging = false;
    attachment->endGesture();
}

// getDefaultValue is normalised, which is what setAsCompleteGesture expects.
void OrbitKnob::mouseDoubleClick (const juce::MouseEvent&)
{
    if (parameter != nullptr)
        setAsCompleteGesture (parameter->getDefaultValue());
}

void OrbitKnob::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Each wheel event moves by a fixed 0.02 whatever its size, so 50 notches cover the range.
    if (parameter != nullptr)
        setAsCompleteGesture (normalisedValue() + (wheel.deltaY > 0.0f ? 0.02f : -0.02f));
}

void OrbitKnob::paint (juce::Graphics& g)
{
    if (parameter == nullptr)
        return;

    const auto b = getLocalBounds().toFloat();
    const auto labelSpace = large ? 36.0f : 30.0f;

    // A knob squeezed below its margins keeps a zero diameter rather than a negative one.
    const auto d = juce::jmax (juce::jmin (b.getHeight() - labelSpace, b.getWidth()) - 6.0f, 0.0f);
    const auto r = d * 0.5f;
    // The knob is centred horizontally, and its top sits 3 pixels below the widget's top.
    const juce::Point<float> c{b.getX() + b.getWidth() * 0.5f, r + 3.0f};
    const juce::Rectangle<float> knob{c.x - r, c.y - r, d, d};

    const auto v = normalisedValue();
    // Maps 0..1 onto the sweep: 0 gives -2.4, 0.5 gives 0 (straight up), 1 gives 2.4.
    const auto angle = v * 4.8f - 2.4f;
    const auto ar = r - 4.0f;

    if (ar > 0.0f)
    {
        juce::Path track;
        track.addCentredArc (c.x, c.y, ar, ar, 0.0f, knobStartAngle, knobEndAngle, true);
        g.setColour (lineColour);
        g.strokePath (track, juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

        // At the minimum value the filled arc would have zero length, so it is skipped.
        if (angle > knobStartAngle)
        {
            juce::Path arc;
            arc.addCentredArc (c.x, c.y, ar, ar, 0.0f, knobStartAngle, angle, true);
            g.setColour (colour.withAlpha (0.75f));
            g.strokePath (arc, juce::PathStrokeType (large ? 2.6f : 2.0f, juce::PathStrokeType::curved,
                                                     juce::PathStrokeType::rounded));
        }

        const auto planet = pointOnCircle (c, ar, angle);
        const auto s = large ? 12.0f : 9.0f;
        g.setColour (colour.withAlpha (0.18f));
        // A faint halo 2.4 times the dot's size, under the solid dot.
        fillCircle (g, planet, 2.4f * s);
        g.setColour (colour);
        fillCircle (g, planet, s);
    }

    g.setColour (isMouseOverOrDragging() ? textColour : mutedTextColour);
    g.setFont (large ? juce::Font (15.0f, juce::Font::bold) : juce::Font (12.5f, juce::Font::plain));
    // The value text is drawn inside the knob, inset by 18% of the diameter on each side.
    g.drawText (parameter->getCurrentValueAsText(), knob.reduced (0.18f * d).toNearestInt(),
                juce::Justification::centred, true);

    g.setColour (mutedTextColour);
    g.setFont (juce::Font (large ? 14.0f : 12.0f, juce::Font::plain));
    const juce::Rectangle<float> labelArea{b.getX(), b.getBottom() - labelSpace + 4.0f, b.getWidth(),
                                           labelSpace - 4.0f};
    g.drawText (label, labelArea.toNearestInt(), juce::Justification::centredTop, true);
}

//==============================================================================
ParamBox::ParamBox (juce::AudioProcessorValueTreeState& parameters, const juce::String& paramID, juce::String labelText,
                    juce::String hintText, bool shouldShowLabel)
    : Bound (parameters, paramID, std::move (labelText), std::move (hintText))
    , choiceParameter (dynamic_cast<juce::AudioParameterChoice*> (parameter))
    , showLabel (shouldShowLabel)
{
}

ParamBox::~ParamBox()
{
    if (dragging && attachment != nullptr)
        attachment->endGesture();
}

ParamBox::Kind ParamBox::kind() const noexcept
{
    if (choiceParameter == nullptr)
        return Kind::steppedKind;

    return choiceParameter->choices.size() == 2 ? Kind::switchKind : Kind::listKind;
}

void ParamBox::mouseDown (const juce::MouseEvent&)
{
    if (attachment == nullptr)
        return;

    switch (kind())
    {
    case Kind::switchKind:
        // Toggles: a value above the midpoint goes to 0, anything else goes to 1.
        setAsCompleteGesture (normalisedValue() > 0.5f ? 0.0f : 1.0f);
        break;

    case Kind::listKind:
        showChoiceMenu();
        break;

    case Kind::steppedKind:
        dragStartValue = normalisedValue();
        dragging = true;
        attachment->beginGesture();
        break;
    }
}

void ParamBox::mouseDrag (const juce::MouseEvent& e)
{
    if (attachment == nullptr || ! dragging)
        return;

    const auto dy = (float)e.getOffsetFromDragStart().y;

    // Counted in steps, a value without steps of its own would hardly move: drag it like a knob.
    if (isContinuous (*parameter))
    {
        const auto sensitivity = e.mods.isShiftDown() ? OrbitKnob::fineDragUnitsPerRange : OrbitKnob::dragUnitsPerRange;
        setAsPartOfGesture (dragStartValue - dy / sensitivity);
        return;
    }

    const auto n = stepCount (*parameter);
    // Pixels per step: 5, or 2 for more than 60 steps, or 14 with shift. With 16 steps, dragging
    // up 10 pixels moves 2 steps, that is 2 / 15 of the range.
    const auto unitsPerStep = e.mods.isShiftDown() ? 14.0f : (n > 60 ? 2.0f : 5.0f);
    setAsPartOfGesture (dragStartValue - (dy / unitsPerStep) / (float)(n - 1));
}

void ParamBox::mouseUp (const juce::MouseEvent&)
{
    if (attachment == nullptr || ! dragging)
        return;

    dragging = false;
    attachment->endGesture();
}

void ParamBox::mouseDoubleClick (const juce::MouseEvent&)
{
    // Only stepped boxes reset; a switch already toggles on each press and a list opens its menu.
    if (parameter != nullptr && kind() == Kind::steppedKind)
        setAsCompleteGesture (parameter->getDefaultValue());
}

void ParamBox::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (parameter == nullptr)
        return;

    const auto n = stepCount (*parameter);
    // One step per wheel event; with 400 or more steps a step becomes 1% of the range instead.
    const auto step = n >= 400 ? 0.01f : 1.0f / (float)(n - 1);
    setAsCompleteGesture (normalisedValue() + (wheel.deltaY > 0.0f ? step : -step));
}

juce::PopupMenu ParamBox::choiceMenu() const
{
    juce::PopupMenu menu;

    if (choiceParameter == nullptr)
        return menu;

    // Item ids start at 1 because a popup result of 0 means the menu was dismissed.
    const auto current = choiceParameter->getIndex();

    for (int i = 0; i < choiceParameter->choices.size(); ++i)
        menu.addItem (i + 1, choiceParameter->choices[i], true, i == current);

    return menu;
}

void ParamBox::showChoiceMenu()
{
    auto menu = choiceMenu();

    // The menu is a window of its own: without this it would not wear the editor's look.
    menu.setLookAndFeel (&getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), makeChoiceHandler());
}

std::function<void (int)> ParamBox::makeChoiceHandler()
{
    return [safeThis = juce::Component::SafePointer<ParamBox> (this)] (int result)
    {
        auto* box = safeThis.getComponent();

        // 0 means the menu closed without a choice; a null box means the widget was destroyed
        // while the menu was open.
        if (result <= 0 || box == nullptr || box->attachment == nullptr)
            return;

        // result - 1 is the choice index, the plain value of a choice parameter, which the
        // attachment takes directly.
        box->attachment->setValueAsCompleteGesture ((float)(result - 1));
    };
}

void ParamBox::paint (juce::Graphics& g)
{
    if (parameter == nullptr)
        return;

    auto area = getLocalBounds();

    if (showLabel)
    {
        g.setFont (juce::Font (11.5f, juce::Font::plain));
        g.setColour (mutedTextColour);
        // The label takes up to 16 pixels at the top, and the box fills the rest.
        g.drawText (label, area.removeFromTop (juce::jmin (area.getHeight(), 16)), juce::Justification::centredLeft,
                    true);
    }

    // The half-pixel inset keeps the 1-pixel outline on whole pixels.
    const juce::Rectangle<float> box{(float)area.getX() + 0.5f, (float)area.getY() + 1.0f,
                                     juce::jmax ((float)area.getWidth() - 1.0f, 0.0f),
                                     juce::jmax ((float)area.getHeight() - 2.0f, 0.0f)};
    const auto boxKind = kind();
    const bool on = boxKind == Kind::switchKind && normalisedValue() > 0.5f;

    g.setColour (on ? colour.withAlpha (0.22f) : backgroundColour);
    g.fillRoundedRectangle (box, 6.0f);

    if (on)
        g.setColour (colour);
    else
        g.setColour (isMouseOverOrDragging() ? mutedTextColour : lineColour);

    g.drawRoundedRectangle (box, 6.0f, 1.0f);

    g.setFont (juce::Font (13.5f, juce::Font::bold));
    // An off switch shows its text muted; every other state uses the normal text colour.
    g.setColour (boxKind == Kind::switchKind && ! on ? mutedTextColour : textColour);
    const juce::Rectangle<float> textArea{box.getX() + 8.0f, box.getY(), juce::jmax (box.getWidth() - 16.0f, 0.0f),
                                          box.getHeight()};
    g.drawText (parameter->getCurrentValueAsText(), textArea.toNearestInt(),
                boxKind == Kind::switchKind ? juce::Justification::centred : juce::Justification::centredLeft, true);

    if (boxKind == Kind::listKind)
    {
        const auto right = box.getRight();
        const auto middle = box.getCentreY();
        juce::Path mark;
        // The drop-down mark is a small triangle 7 to 15 pixels in from the box's right edge.
        mark.addTriangle (right - 15.0f, middle - 2.0f, right - 7.0f, middle - 2.0f, right - 11.0f, middle + 3.0f);
        g.setColour (mutedTextColour);
        g.fillPath (mark);
    }
}

} // namespace tq::halvane::ui
