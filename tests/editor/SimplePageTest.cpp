/*
 * Tests the simple page on its own, against a harness processor that holds seven known presets. It
 * covers the page's child widgets and layout, how mood buttons and list rows load presets, how the
 * page follows loads reported back through uiCallback, the new-variation button, the lane
 * switches, and hover hints. The fixture wires uiCallback to refresh as the editor does, so a load
 * reruns the page's refresh before the call that caused it returns. Indices are positions in the
 * seven-entry list: Ambient 0 and 3, Dark Ambient 1, Sleep 2 and 4, User 5 and 6.
 */
#include "SimplePage.h"
#include "EditorTestSupport.h"
#include "PagesTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace tq::halvane::ui;
using namespace halvane_test;

namespace
{
// Seven presets: two "Ambient", one "Dark Ambient", two "Sleep" (not next to each other), two "User".
struct SimplePageFixture : public ::testing::Test
{
    SimplePageFixture()
    {
        auto& presets = harness.processor.presets;
        presets.clear(); // the factory presets make way for a small list of known moods
        presets.push_back (makePreset ("First Light", "Ambient", {{"density", 0.1}}));
        presets.push_back (makePreset ("Deep Well", "Dark Ambient", {{"density", 0.15}}));
        presets.push_back (makePreset ("Night Sleep", "Sleep", {{"density", 0.2}}));
        presets.push_back (makePreset ("Harbour Glass", "Ambient", {{"density", 0.25}}));
        presets.push_back (makePreset ("Slow Tide", "Sleep", {{"density", 0.3}}));
        presets.push_back (makePreset ("My Sketch", "User", {{"density", 0.35}}));
        presets.push_back (makePreset ("Another Mine", "User", {{"density", 0.4}}));

        page = std::make_unique<SimplePage> (harness.processor);
        // These bounds fix the layout that the placement test checks.
        page->setBounds (0, 0, 1320, 726);

        // As the editor does: a load reports back and every page refreshes.
        harness.processor.uiCallback = [this] { page->refresh(); };
    }

    // uiCallback captures this fixture, so it is cleared before the fixture goes away.
    ~SimplePageFixture() override { harness.processor.uiCallback = nullptr; }

    juce::TextButton& moodButton (const juce::String& mood)
    {
        // mood must be one of moodCategories(), whose order is the order of the buttons.
        return *page->moodButtons[(size_t)moodCategories().indexOf (mood)];
    }

    void click (juce::Button& button)
    {
        // Posted messages are run so that anything the click queued has happened before the
        // checks.
        button.triggerClick();
        handlePostedMessages();
    }

    juce::StringArray tickedMoods() const
    {
        juce::StringArray ticked;
        for (auto* button : page->moodButtons)
            if (button->getToggleState())
                ticked.add (button->getButtonText());
        return ticked;
    }

    // The pixel at the left edge of a painted list row: the current row alone is filled.
    juce::Colour rowFill (int row)
    {
        // One row is drawn into a transparent image. The pixel near its left edge at mid-height
        // stays transparent unless the row was filled.
        juce::Image image (juce::Image::ARGB, 246, 26, true);
        juce::Graphics g (image);
        page->paintListBoxItem (row, g, 246, 26, false);
        return image.getPixelAt (3, 13);
    }

    PageHarness harness;
    std::unique_ptr<SimplePage> page;
};
} // namespace

TEST_F (SimplePageFixture, HoldsItsThirtyWidgetsInCreationOrderWhereTheLayoutPutsThem)
{
    // The view comes first, then the seven mood buttons and the list; the eight lane boxes take
    // the last places, 22 to 29.
    ASSERT_EQ (page->getNumChildComponents(), 30);
    EXPECT_EQ (page->getChildComponent (0), page->view);
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ (page->getChildComponent (1 + k), page->moodButtons[(size_t)k]);
    EXPECT_EQ (page->getChildComponent (8), &page->presetList);
    EXPECT_EQ (page->getChildComponent (20), page->newVariationButton);
    EXPECT_EQ (page->getChildComponent (21), page->seedBox);
    EXPECT_EQ (page->getChildComponent (29), page->laneBoxes[7]);

    for (int k = 0; k < 7; ++k)
        EXPECT_EQ (page->moodButtons[(size_t)k]->getButtonText(), moodCategories()[k]);

    for (size_t lane = 0; lane < 8; ++lane)
    {
        EXPECT_EQ (page->laneBoxes[lane]->getParameter()->paramID, "l" + juce::String (lane + 1) + "_on");
        EXPECT_EQ (page->laneBoxes[lane]->colour, laneColours[lane]);
    }
    EXPECT_EQ (page->knobs[4]->getParameter()->paramID, "tension");
    EXPECT_EQ (page->keySessionBoxes[2]->getParameter()->paramID, "tempo");
    EXPECT_EQ (page->seedBox->getParameter()->paramID, "seed");

    struct Case
    {
        const char* what;
        juce::Rectangle<int> actual, expected;
    };

    // The mood buttons step 38 pixels, 32 high with a 6 pixel gap, so from y 52 the seventh starts
    // at 52 + 6 × 38 = 280.
    const Case cases[] = {
        {"moods card", page->moodsCard, {14, 14, 270, 698}},
        {"first mood", page->moodButtons[0]->getBounds(), {26, 52, 246, 32}},
        {"last mood", page->moodButtons[6]->getBounds(), {26, 280, 246, 32}},
        {"description", page->descriptionArea, {26, 318, 246, 22}},
        {"preset list", page->presetList.getBounds(), {26, 344, 246, 362}},
        {"shape card", page->shapeCard, {946, 14, 360, 698}},
        {"density", page->knobs[0]->getBounds(), {958, 52, 108, 140}},
        {"space", page->knobs[2]->getBounds(), {1186, 52, 108, 140}},
        {"brightness", page->knobs[3]->getBounds(), {1012, 192, 111, 140}},
        {"tension", page->knobs[4]->getBounds(), {1129, 192, 111, 140}},
        {"key heading", page->keyHeading, {958, 342, 336, 18}},
        {"key", page->keySessionBoxes[0]->getBounds(), {958, 360, 106, 44}},
        {"gentle", page->keySessionBoxes[5]->getBounds(), {1186, 412, 106, 44}},
        {"variation", page->seedBox->getBounds(), {958, 468, 110, 44}},
        {"new variation", page->newVariationButton->getBounds(), {1078, 484, 216, 28}},
        {"view", page->view->getBounds(), {298, 14, 634, 634}},
        {"lane 3 label", page->laneLabelAreas[2], {456, 656, 73, 20}},
        {"lane 8 switch", page->laneBoxes[7]->getBounds(), {851, 676, 73, 30}},
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected) << c.what;
}

TEST_F (SimplePageFixture, AMoodButtonListsItsPresetsAndLoadsTheFirstKeepingRunAsItWas)
{
    // Run is set both ways to show that a load never changes it. Ambient is clicked first so that
    // clicking Sleep is always a change.
    for (const float run : {1.0f, 0.0f})
    {
        harness.setPlain ("run", run);
        harness.setPlain ("density", 0.9f);
        click (moodButton ("Ambient"));

        click (moodButton ("Sleep"));

        // Sleep's presets are 2 and 4; the first of them, "Night Sleep", loads with its density of
        // 0.2.
        EXPECT_EQ (harness.processor.getStoredProgram(), 2);
        EXPECT_NEAR (harness.plain ("density"), 0.2f, 1e-6f);
        EXPECT_EQ (harness.plain ("run"), run);
        EXPECT_EQ (page->listedPresets, (std::vector<int>{2, 4}));
        EXPECT_EQ (page->presetList.getModel()->getNumRows(), 2);
        EXPECT_EQ (tickedMoods(), juce::StringArray ("Sleep"));

        // The loaded preset's row is the one drawn as current.
        EXPECT_TRUE (coloursClose (rowFill (0), accentColour.withAlpha ((juce::uint8)0x2e)));
        // Row 0 is "Night Sleep", the loaded preset, which is drawn filled; row 1 is left
        // transparent.
        EXPECT_EQ (rowFill (1).getAlpha(), 0);
    }

    // A second click keeps the button ticked.
    click (moodButton ("Sleep"));
    EXPECT_EQ (tickedMoods(), juce::StringArray ("Sleep"));

    // A mood without presets ticks its button and loads nothing.
    click (moodButton ("Focus"));
    EXPECT_EQ (tickedMoods(), juce::StringArray ("Focus"));
    EXPECT_TRUE (page->listedPresets.empty());
    EXPECT_EQ (harness.processor.getStoredProgram(), 2);
}

TEST_F (SimplePageFixture, AUserPresetListsTheUserPresetsWithNoMoodTicked)
{
    // Program 6 is "Another Mine", a "User" preset. User has no mood button, so none is ticked,
    // and both user presets are listed.
    harness.processor.loadProgram (6);

    EXPECT_EQ (page->selectedMood, "User");
    EXPECT_TRUE (tickedMoods().isEmpty());
    EXPECT_EQ (page->listedPresets, (std::vector<int>{5, 6}));
    // The User mood has no description, so an empty string comes back.
    EXPECT_EQ (SimplePage::moodDescription (page->selectedMood), juce::String());
    EXPECT_EQ (SimplePage::moodDescription ("Drone"), "One centre that barely moves");

    // A current program outside the list leaves the mood alone.
    page->selectMood ("Drone", false);
    // With only two presets left, program 6 lies outside the list and refresh keeps "Drone".
    harness.processor.presets.resize (2);
    page->refresh();
    EXPECT_EQ (page->selectedMood, "Drone");
}

TEST_F (SimplePageFixture, ClickingARowLoadsItsPresetAndRowsOutsideTheListAreIgnored)
{
    click (moodButton ("Ambient"));
    harness.setPlain ("run", 1.0f);

    // Ambient lists 0 and 3, so row 1 loads program 3, and run stays as it was set.
    page->listBoxItemClicked (1, mouseEvent (page->presetList, {}, {}));
    EXPECT_EQ (harness.processor.getStoredProgram(), 3);
    EXPECT_EQ (harness.plain ("run"), 1.0f);

    // A negative row, the row just past the two listed, and one far past: none of them loads, and
    // none is drawn filled.
    for (const int row : {-1, 2, 100})
    {
        page->listBoxItemClicked (row, mouseEvent (page->presetList, {}, {}));
        EXPECT_EQ (harness.processor.getStoredProgram(), 3) << row;
        EXPECT_EQ (rowFill (row).getAlpha(), 0) << row;
    }
}

// The load reports back to the editor, which refreshes this page while the click is still being
// handled: the list it came from is rebuilt under it. Here the refresh also finds the preset list
// rescanned, one preset shorter, so that the clicked row and its index mean something else.
TEST_F (SimplePageFixture, ALoadThatRebuildsTheListUnderTheClickIsSafe)
{
    click (moodButton ("Ambient"));
    auto& presets = harness.processor.presets;
    int reports = 0;

    // Each report drops the first preset before refreshing, so every index after it moves down by
    // one.
    harness.processor.uiCallback = [&]
    {
        ++reports;
        presets.erase (presets.begin());
        page->refresh();
    };

    // Row 1 loads program 3, "Harbour Glass"; after the erase, index 3 is "Slow Tide".
    page->listBoxItemClicked (1, mouseEvent (page->presetList, {}, {}));

    EXPECT_EQ (reports, 1);
    // Program 3 is now "Slow Tide", a "Sleep" preset: the page follows the list as it now stands.
    EXPECT_EQ (page->selectedMood, "Sleep");
    EXPECT_EQ (page->listedPresets, (std::vector<int>{1, 3}));

    // The same through a mood button's load: "Night Sleep" (1) loads, then program 1 is "Harbour Glass".
    page->selectMood ("Sleep", true);
    // Sleep now lists 1 and 3. Index 1, "Night Sleep", loads, then the erase makes index 1
    // "Harbour Glass", the only Ambient preset left.
    EXPECT_EQ (reports, 2);
    EXPECT_EQ (harness.processor.getStoredProgram(), 1);
    EXPECT_EQ (page->selectedMood, "Ambient");
    EXPECT_EQ (page->listedPresets, (std::vector<int>{1}));

    // Without a refresh the listed rows may point past a list that has shrunk: they draw nothing.
    harness.processor.uiCallback = nullptr;
    // Ambient still lists index 1, which now lies past the single preset left.
    presets.resize (1);
    for (int row = 0; row < 2; ++row)
        EXPECT_NO_FATAL_FAILURE (rowFill (row));
    EXPECT_EQ (rowFill (1).getAlpha(), 0);
    EXPECT_NO_FATAL_FAILURE (render (*page));
}

TEST_F (SimplePageFixture, NewVariationPicksAVariationFromOneTo9998WithoutAGesture)
{
    auto* seed = harness.processor.parameterState.getParameter ("seed");
    ParameterLog log (*seed);
    std::set<int> seen;

    // 300 clicks must give whole numbers within range and more than 250 different values.
    for (int i = 0; i < 300; ++i)
    {
        page->newVariationButton->onClick();
        const auto value = harness.plain ("seed");
        ASSERT_EQ (value, std::round (value));
        ASSERT_GE (value, 1.0f);
        ASSERT_LE (value, 9998.0f);
        seen.insert ((int)value);
    }

    EXPECT_GT (seen.size(), 250u);
    // No "begin" entry is logged, so the value is set without a gesture around it.
    EXPECT_EQ (std::count (log.events.begin(), log.events.end(), "begin"), 0);
}

TEST_F (SimplePageFixture, LaneSwitchesToggleTheirLanesAndOrbitClicksReachTheEditorOnceItListens)
{
    const auto before = harness.plain ("l3_on");
    auto& box = *page->laneBoxes[2];
    // A press on the switch flips lane 3 and leaves lane 2, which is on, as it was.
    box.mouseDown (mouseEvent (box, {5.0f, 5.0f}, {5.0f, 5.0f}));
    EXPECT_EQ (harness.plain ("l3_on"), 1.0f - before);
    EXPECT_EQ (harness.plain ("l2_on"), 1.0f);

    ASSERT_TRUE (page->view->onLaneClicked);
    page->view->onLaneClicked (4); // nobody listening yet: nothing happens

    std::vector<int> opened;
    page->onOpenLane = [&] (int lane) { opened.push_back (lane); };
    // Once onOpenLane is set, the lane index from the view reaches it unchanged.
    page->view->onLaneClicked (5);
    EXPECT_EQ (opened, (std::vector<int>{5}));
}

TEST_F (SimplePageFixture, HoveringAWidgetShowsItsLabelAndHint)
{
    juce::StringArray hints;
    // hintSink is replaced to collect every hint shown, and it is reset at the end so it does not
    // outlive the local list it writes to.
    hintSink() = [&hints] (const juce::String& text) { hints.add (text); };

    struct Case
    {
        Bound* widget;
        const char* text;
    };

    const Case cases[] = {
        {page->knobs[0], "Density: how many notes: from a few to a lot"},
        {page->keySessionBoxes[0], "Key"},
        {page->keySessionBoxes[4], "Breathing: chords change on whole breaths; phrases start as you breathe out"},
        {page->seedBox, "Variation: the same number always plays the same music with the same settings"},
        {page->laneBoxes[2], "Lane 3: switch the lane on or off"},
    };

    for (const auto& c : cases)
    {
        hints.clear();
        // Entering a widget shows exactly one hint: its label, followed by a colon and its hint
        // text where it has one.
        c.widget->mouseEnter (mouseEvent (*c.widget, {}, {}));
        EXPECT_EQ (hints, juce::StringArray (c.text));
    }

    hintSink() = nullptr;
}
