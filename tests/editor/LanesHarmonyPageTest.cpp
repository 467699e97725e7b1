/*
 * Checks the contents and layout of the lanes and harmony pages at 1320 x 682 through their public
 * widget lists, bounds, card rectangles and hints. The lanes page is also rendered, so that pixel
 * colours can show which lane column is highlighted.
 */
#include "EditorTestSupport.h"
#include "HarmonyPage.h"
#include "LanesPage.h"
#include "PagesTestSupport.h"

#include <gtest/gtest.h>

using namespace tq::halvane::ui;
using namespace halvane_test;

TEST (LanesPage, HoldsEveryLaneParameterOfEveryLaneInOneGrid)
{
    PageHarness harness;
    LanesPage page (harness.processor);
    page.setBounds (0, 0, 1320, 682);

    // 232 is 29 parameter rows times 8 lanes, and each cell is a child.
    ASSERT_EQ (page.laneGrid.size(), 232u);
    EXPECT_EQ (page.getNumChildComponents(), 232);
    EXPECT_EQ (laneControlSpecs().size(), 29u);

    // The rows follow the lane parameters in their table order.
    const auto& specs = paramSpecs();
    // Lane 1's ids come right after the global parameters in paramSpecs, at offset
    // numGlobalParams.
    for (size_t r = 0; r < 29; ++r)
        EXPECT_EQ ("l1_" + laneControlSpecs()[r].suffix, specs[(size_t)numGlobalParams + r].id) << r;

    struct Case
    {
        int row, lane;
        const char* id;
        const char* label;
        juce::Rectangle<int> bounds;
    };

    const Case cases[] = {
        {0, 0, "l1_on", "Lane 1 On", {176, 52, 134, 18}},
        {11, 2, "l3_loop_beats", "Lane 3 Loop length", {456, 272, 134, 18}},
        {5, 4, "l5_density", "Lane 5 Density", {736, 152, 134, 18}},
        {28, 7, "l8_drift", "Lane 8 Pitch drift", {1156, 612, 134, 18}},
    };

    for (const auto& c : cases)
    {
        // The grid is row-major with eight lanes per row: row 11, lane 2 is entry 90.
        auto* box = page.laneGrid[(size_t)(c.row * 8 + c.lane)];
        EXPECT_EQ (box->getParameter()->paramID, c.id);
        EXPECT_EQ (box->label, c.label);
        EXPECT_EQ (box->colour, laneColours[(size_t)c.lane]);
        // Columns lie 140 apart from x = 176 and rows 20 apart from y = 52. Row 28 is at 52 + 560
        // = 612 and lane 7 at 176 + 980 = 1156.
        EXPECT_EQ (box->getBounds(), c.bounds) << c.id;
    }

    EXPECT_EQ (page.laneGrid[11 * 8 + 2]->hint,
               "beats; prime numbers (13, 17, 23...) keep lanes out of sync for a long time");

    // A taller page gets taller rows, never more than 22.
    page.setSize (1320, 800);
    // 800 pixels of height reach the 22 cap; 700 gives 19.
    EXPECT_EQ (page.rowHeight, 22);
    page.setSize (1320, 700);
    EXPECT_EQ (page.rowHeight, 19);
}

TEST (LanesPage, TheHighlightFollowsTheHighlightedLane)
{
    PageHarness harness;
    LanesPage page (harness.processor);
    page.setBounds (0, 0, 1320, 682);

    // A point of each column's panel between the header and the first row, left of the dot.
    auto panelPixel = [] (const juce::Image& image, int lane) { return image.getPixelAt (174 + 140 * lane, 48); };

    const auto plain = render (page, backgroundColour);
    for (int lane = 0; lane < 8; ++lane)
        EXPECT_TRUE (coloursClose (panelPixel (plain, lane), cardColour)) << lane;

    for (const int highlighted : {5, 1})
    {
        page.highlightedLane = highlighted;
        const auto image = render (page, backgroundColour);

        for (int lane = 0; lane < 8; ++lane)
        {
            // The highlight is the lane colour at alpha 0x14 laid over the card.
            const auto tinted = cardColour.overlaidWith (laneColours[(size_t)lane].withAlpha ((juce::uint8)0x14));
            EXPECT_TRUE (coloursClose (panelPixel (image, lane), lane == highlighted ? tinted : cardColour))
                << "lane " << lane << " with " << highlighted << " highlighted";
        }
    }

    // Any value outside 0 to 7 must leave every column plain.
    page.highlightedLane = 8; // out of range: nothing highlighted
    const auto none = render (page, backgroundColour);
    for (int lane = 0; lane < 8; ++lane)
        EXPECT_TRUE (coloursClose (panelPixel (none, lane), cardColour)) << lane;
}

TEST (HarmonyPage, HoldsSixKnobsAndSixteenBoxesInThreeCards)
{
    PageHarness harness;
    HarmonyPage page (harness.processor);
    page.setBounds (0, 0, 1320, 682);

    ASSERT_EQ (page.knobs.size(), 6u);
    ASSERT_EQ (page.harmonyBoxes.size(), 9u);
    ASSERT_EQ (page.sessionBoxes.size(), 7u);
    // The 22 children are 6 knobs, 9 harmony boxes and 7 session boxes.
    EXPECT_EQ (page.getNumChildComponents(), 22);

    struct Case
    {
        Bound* widget;
        const char* id;
        juce::Rectangle<int> bounds;
    };

    const Case cases[] = {
        {page.knobs[0], "density", {26, 52, 204, 140}},
        {page.knobs[5], "color", {1086, 52, 204, 140}},
        {page.harmonyBoxes[0], "key", {26, 256, 197, 44}},
        {page.harmonyBoxes[5], "clock", {444, 312, 197, 44}},
        {page.harmonyBoxes[8], "humanize", {444, 368, 197, 44}},
        {page.sessionBoxes[2], "fade_out", {1097, 256, 197, 44}},
        {page.sessionBoxes[6], "level", {679, 368, 197, 44}},
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.widget->getParameter()->paramID, c.id);
        EXPECT_EQ (c.widget->getBounds(), c.bounds) << c.id;
    }

    // A 14 margin surrounds the cards: 14 + 1292 + 14 = 1320 across the top, and 14 + 639 + 14 +
    // 639 + 14 = 1320 below, with 218 + 450 + 14 = 682 down.
    EXPECT_EQ (page.shapeCard, juce::Rectangle<int> (14, 14, 1292, 190));
    EXPECT_EQ (page.harmonyCard, juce::Rectangle<int> (14, 218, 639, 450));
    EXPECT_EQ (page.sessionCard, juce::Rectangle<int> (667, 218, 639, 450));

    // This page keeps its own hints: none on "Variation", another text on "Session".
    EXPECT_EQ (page.harmonyBoxes[7]->hint, juce::String());
    EXPECT_EQ (page.sessionBoxes[0]->hint, "plays for this long and stops; Endless never stops");
    EXPECT_EQ (page.knobs[5]->hint, "triads, sevenths, ninths, elevenths");
}
