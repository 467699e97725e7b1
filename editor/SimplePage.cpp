/*
 * Builds the simple page and keeps its preset list in step with the processor. The constructor
 * creates every widget and then calls refresh, which picks the mood from the stored program and
 * hands it to selectMood. selectMood rebuilds listedPresets, a list of indices into
 * processor.presets that the list box callbacks read by row. Loading a preset goes through
 * loadPresetKeepingRun, and that load rebuilds listedPresets while it runs, so each caller copies
 * the index out before the call. resized stores the rectangles that paint later draws the cards,
 * the mood description and the lane labels into.
 */
#include "SimplePage.h"

#include "EditorActions.h"

namespace tq::halvane::ui
{

namespace
{
// Order matters: resized puts knobs[0..2] in the top row and knobs[3] and knobs[4] in the row
// below, so the first three entries here make the top row.
const WidgetSpec simpleKnobSpecs[] = {
    {"density", "Density", "how many notes: from a few to a lot"},
    {"motion", "Motion", "how fast chords and loops change"},
    {"space", "Space", "longer notes, wider gaps, longer echoes"},
    {"brightness", "Brightness", "register and velocity"},
    {"tension", "Tension", "from consonant to suspended, clusters and tritones"},
};

// These six become keySessionBoxes in this order, and resized hands them to the grid three to a
// row.
const WidgetSpec keySessionSpecs[] = {
    {"key", "Key", ""},
    {"scale", "Scale", ""},
    {"tempo", "Tempo", "only when the clock is Free or the host is stopped"},
    {"session", "Session", "plays for this long, with fades, then stops"},
    {"breath", "Breathing", "chords change on whole breaths; phrases start as you breathe out"},
    {"gentle", "Gentle", "caps loud notes, high notes and leaps"},
};

juce::Font plainFont (float height) { return juce::Font (height, juce::Font::plain); }

juce::Font boldFont (float height) { return juce::Font (height, juce::Font::bold); }
} // namespace

SimplePage::SimplePage (HalvaneProcessor& p)
    : Page (p)
{
    auto& parameters = processor.parameterState;

    view = own (std::make_unique<HalvaneView> (orbitSourceFor (processor)));
    // A lane click is forwarded only once the editor has set onOpenLane; until then clicks on the
    // view do nothing.
    view->onLaneClicked = [this] (int lane)
    {
        if (onOpenLane)
            onOpenLane (lane);
    };

    for (const auto& mood : moodCategories())
    {
        // Clicking does not toggle a button by itself; selectMood sets every button's state, so
        // only buttons whose text equals the selected mood show as on. The mood is captured by
        // value, so each lambda keeps its own copy of the name.
        auto* button = own (std::make_unique<juce::TextButton> (mood));
        button->setClickingTogglesState (false);
        button->onClick = [this, mood] { selectMood (mood, true); };
        moodButtons.push_back (button);
    }

    addAndMakeVisible (presetList);
    // Paired with setModel (nullptr) in the destructor, so the list box never calls back into a
    // page that is being torn down.
    presetList.setModel (this);
    presetList.setRowHeight (26);

    for (const auto& spec : simpleKnobSpecs)
        knobs.push_back (addKnob (processor, spec.id, spec.label, spec.hint, true));

    for (const auto& spec : keySessionSpecs)
        keySessionBoxes.push_back (own (std::make_unique<ParamBox> (parameters, spec.id, spec.label, spec.hint, true)));

    newVariationButton = own (std::make_unique<juce::TextButton> ("New variation"));
    newVariationButton->onClick = [this] { newVariation(); };

    seedBox = own (std::make_unique<ParamBox> (
        parameters, "seed", "Variation", "the same number always plays the same music with the same settings", true));

    for (int lane = 0; lane < numLanes; ++lane)
    {
        auto* box =
            own (std::make_unique<ParamBox> (parameters, laneParamID (lane, "on"), "Lane " + juce::String (lane + 1),
                                             "switch the lane on or off", false));
        // lane & 7 keeps the colour index in 0..7.
        box->colour = laneColours[(size_t)(lane & 7)];
        laneBoxes.push_back (box);
    }

    // Called last because selectMood touches moodButtons and presetList, which must exist by then.
    refresh();
}

SimplePage::~SimplePage()
{
    presetList.setModel (nullptr);
    // The lambda captures this, so it is cleared before the page goes away.
    view->onLaneClicked = nullptr;
}

OrbitKnob* SimplePage::addKnob (HalvaneProcessor& p, const juce::String& paramID, juce::String label, juce::String hint,
                                bool large)
{
    return own (std::make_unique<OrbitKnob> (p.parameterState, paramID, std::move (label), std::move (hint), large));
}

juce::String SimplePage::moodDescription (const juce::String& mood)
{
    static const std::pair<const char*, const char*> descriptions[] = {
        {"Ambient", "Slow chords, a voice, glass in the distance"},
        {"Dark Ambient", "Low, minor, unresolved"},
        {"Drone", "One centre that barely moves"},
        {"Sleep", "Very sparse, fading out over the session"},
        {"Meditation", "Phrases paced by your breathing"},
        {"Focus", "Steady, quiet, no surprises"},
        {"Celestial", "Bright, high, wide"},
    };

    // Comparison is exact and whole-string, so "Dark Ambient" never matches "Ambient". A category
    // with no entry gets an empty text, and paint then draws nothing.
    for (const auto& [name, text] : descriptions)
        if (mood == name)
            return text;

    return {};
}

//==============================================================================
void SimplePage::refresh()
{
    const auto current = processor.getStoredProgram();

    // A stored program of -1 or past the end leaves selectedMood as it was, which is "Ambient" on
    // a new page.
    if (current >= 0 && current < (int)processor.presets.size())
        selectedMood = processor.presets[(size_t)current].category;

    // false, so a refresh never loads a preset; loading here would trigger another refresh from
    // inside this one.
    selectMood (selectedMood, false);
    repaint();
}

void SimplePage::selectMood (juce::String mood, bool loadFirst)
{
    selectedMood = mood;

    for (auto* button : moodButtons)
        button->setToggleState (button->getButtonText() == selectedMood, juce::dontSendNotification);

    listedPresets.clear();

    // Indices are kept in the order of processor.presets; for categories A, B, A the mood A lists
    // {0, 2}.
    for (size_t i = 0; i < processor.presets.size(); ++i)
        if (processor.presets[i].category == selectedMood)
            listedPresets.push_back ((int)i);

    // Makes the list box ask getNumRows again, since the row count may have changed.
    presetList.updateContent();
    presetList.repaint();

    // A load tells the editor, which refreshes this page and so rebuilds listedPresets while
    // the load is still running: the index is copied out first and nothing of the list is used
    // after it.
    if (loadFirst && ! listedPresets.empty())
    {
        const auto first = listedPresets.front();
        loadPresetKeepingRun (processor, first);
    }

    // Only the description strip depends on selectedMood, so only that area is repainted.
    repaint (descriptionArea);
}

void SimplePage::newVariation()
{
    auto* seed = processor.parameterState.getParameter ("seed");

    if (seed == nullptr)
        return;

    // juce::Range's end is exclusive, so the seed falls in 1..9998.
    const auto value = juce::Random::getSystemRandom().nextInt (juce::Range<int> (1, 9999));
    // The plain value is mapped into the parameter's own range, and setValueNotifyingHost tells
    // the host, so the change can be recorded or undone there.
    seed->setValueNotifyingHost (seed->convertTo0to1 ((float)value));
}

//==============================================================================
int SimplePage::getNumRows() { return (int)listedPresets.size(); }

// rowIsSelected is ignored: the highlight follows the processor's stored program, not the list box
// selection.
void SimplePage::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    if (row < 0 || row >= (int)listedPresets.size())
        return;

    // The preset list may have shrunk (a rescan of the user presets) since the rows were listed.
    const auto p = listedPresets[(size_t)row];

    if (p < 0 || p >= (int)processor.presets.size())
        return;

    const bool current = p == processor.getStoredProgram();

    if (current)
    {
        // An alpha of 0x2e is 46 of 255, about 18 percent of the accent colour.
        g.setColour (accentColour.withAlpha ((juce::uint8)0x2e));
        g.fillRoundedRectangle (0.0f, 1.0f, (float)width, (float)(height - 2), 6.0f);
    }

    g.setColour (current ? textColour : mutedTextColour);
    g.setFont (current ? boldFont (14.0f) : plainFont (14.0f));
    g.drawText (processor.presets[(size_t)p].name, 10, 0, width - 20, height, juce::Justification::centredLeft, true);
}

void SimplePage::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    if (row < 0 || row >= (int)listedPresets.size())
        return;

    // Copied before the load: the load's refresh rebuilds listedPresets.
    const auto p = listedPresets[(size_t)row];
    loadPresetKeepingRun (processor, p);
    // Repaints so the highlight moves to the newly stored program.
    presetList.repaint();
}

//==============================================================================
void SimplePage::paint (juce::Graphics& g)
{
    drawCard (g, moodsCard, "Moods");
    drawCard (g, shapeCard, "Shape");

    g.setColour (mutedTextColour);
    g.setFont (boldFont (12.5f));
    g.drawText ("Key and session", keyHeading, juce::Justification::centredLeft, true);

    g.setColour (dimTextColour);
    g.setFont (plainFont (12.0f));
    g.drawText (moodDescription (selectedMood), descriptionArea, juce::Justification::centredLeft, true);

    g.setFont (plainFont (11.5f));

    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto r = laneLabelAreas[(size_t)lane];

        g.setColour (laneColours[(size_t)(lane & 7)]);
        g.fillEllipse ((float)(r.getX() + 2), (float)(r.getY() + r.getHeight() / 2 - 4), 8.0f, 8.0f);

        // The role is read from the lane's own parameter on every paint, so the label follows any
        // change without a refresh.
        const auto role = (int)plainValue (laneParamID (lane, "role"));
        g.setColour (mutedTextColour);
        // jmax keeps the width at zero when the label area is narrower than the 14 pixels taken by
        // the dot.
        g.drawText (roleName (role), r.getX() + 14, r.getY(), juce::jmax (r.getWidth() - 14, 0), r.getHeight(),
                    juce::Justification::centredLeft, true);

        const auto channel = (int)plainValue (laneParamID (lane, "channel"));
        g.setColour (dimTextColour);
        // The channel number is drawn right-aligned in the same rectangle as the role name.
        g.drawText (juce::String (channel), r, juce::Justification::centredRight, true);
    }
}

void SimplePage::resized()
{
    auto inner = getLocalBounds().reduced (14);

    // The left card takes 270 and the right 360, each with a 14 gap, so the middle gets the width
    // minus 686; a page 1320 wide leaves 634 for the view.
    moodsCard = inner.removeFromLeft (270);
    inner.removeFromLeft (14);
    shapeCard = inner.removeFromRight (360);
    inner.removeFromRight (14);

    auto middle = inner;
    const auto strip = middle.removeFromBottom (56);
    middle.removeFromBottom (8);
    view->setBounds (middle);

    // The strip is cut into eight fixed slots whatever numLanes is; with 634 pixels each slot is
    // 79, giving boxes 73 wide with a 6 gap. Pixels left over by the integer division stay unused
    // at the right.
    const auto slot = strip.getWidth() / 8;
    // With the 56-pixel strip the label gets 20, and the box below it 30, so 50 of the 56 pixels
    // are used.
    const auto labelHeight = juce::jmin (20, strip.getHeight());

    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto x = strip.getX() + slot * lane;
        laneLabelAreas[(size_t)lane] = {x, strip.getY(), slot - 6, labelHeight};
        laneBoxes[(size_t)lane]->setBounds (x, strip.getY() + labelHeight, slot - 6, 30);
    }

    auto c = titledCardContent (moodsCard);

    for (auto* button : moodButtons)
    {
        button->setBounds (c.removeFromTop (32));
        c.removeFromTop (6);
    }

    descriptionArea = c.removeFromTop (22);
    c.removeFromTop (4);
    // The preset list takes whatever height is left below the buttons and description.
    presetList.setBounds (c);

    auto s = titledCardContent (shapeCard);
    const auto row1 = s.removeFromTop (140);
    layoutGrid (row1, {knobs[0], knobs[1], knobs[2]}, 3, 140, 6);

    const auto row2 = s.removeFromTop (140);
    // The second row is inset by 54 on each side, so its two knobs sit under the middle of the
    // three above. jmax stops the width from going negative on a card narrower than 108.
    layoutGrid ({row2.getX() + 54, row2.getY(), juce::jmax (row2.getWidth() - 108, 0), row2.getHeight()},
                {knobs[3], knobs[4]}, 2, 140, 6);

    s.removeFromTop (10);
    keyHeading = s.removeFromTop (18);

    const auto grid = s.removeFromTop (96);
    layoutGrid (grid, asComponents (keySessionBoxes), 3, 44, 8);

    s.removeFromTop (12);
    auto row = s.removeFromTop (44);
    seedBox->setBounds (row.removeFromLeft (110));
    row.removeFromLeft (10);
    // Trimming 16 from the 44-pixel row leaves the button in its lower 28 pixels, beside the seed
    // box.
    newVariationButton->setBounds (row.withTrimmedTop (16));
}

} // namespace tq::halvane::ui
