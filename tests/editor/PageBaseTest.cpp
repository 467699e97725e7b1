#include "EditorTestSupport.h"
#include "HarmonyPage.h"
#include "LanesPage.h"
#include "OutputsPage.h"
#include "PagesTestSupport.h"
#include "SimplePage.h"

#include <gtest/gtest.h>

using namespace tq::halvane::ui;
using namespace halvane_test;

TEST (LayoutGrid, PlacesItemsRowByRowAndKeepsTheCellsOfMissingOnes)
{
    juce::Component items[6];

    struct Case
    {
        juce::Rectangle<int> area;
        int columns, rowHeight, gap;
        bool secondMissing;
        std::vector<juce::Rectangle<int>> expected; // one per item; empty bounds for a missing one
    };

    const Case cases[] = {
        {{0, 0, 336, 96},
         3,
         44,
         8,
         false,
         {{0, 0, 106, 44},
          {114, 0, 106, 44},
          {228, 0, 106, 44},
          {0, 52, 106, 44},
          {114, 52, 106, 44},
          {228, 52, 106, 44}}},
        // A missing item leaves its cell empty; the next one does not move up.
        {{10, 20, 336, 96},
         3,
         44,
         8,
         true,
         {{10, 20, 106, 44}, {}, {238, 20, 106, 44}, {10, 72, 106, 44}, {124, 72, 106, 44}, {238, 72, 106, 44}}},
        // Rows run on below a short area; 2 columns of (101 - 1) / 2.
        {{0, 0, 101, 10},
         2,
         30,
         1,
         false,
         {{0, 0, 50, 30}, {51, 0, 50, 30}, {0, 31, 50, 30}, {51, 31, 50, 30}, {0, 62, 50, 30}, {51, 62, 50, 30}}},
        // Too narrow for the gaps: a cell width of (10 - 16) / 3 = -2 still steps the columns, and
        // the cells get no width.
        {{0, 0, 10, 10},
         3,
         20,
         8,
         false,
         {{0, 0, 0, 20}, {6, 0, 0, 20}, {12, 0, 0, 20}, {0, 28, 0, 20}, {6, 28, 0, 20}, {12, 28, 0, 20}}},
    };

    for (const auto& c : cases)
    {
        std::vector<juce::Component*> list;
        for (auto& item : items)
        {
            item.setBounds ({});
            list.push_back (&item);
        }

        if (c.secondMissing)
            list[1] = nullptr;

        layoutGrid (c.area, list, c.columns, c.rowHeight, c.gap);

        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ (items[i].getBounds(), c.expected[i]) << "item " << i << " of area " << c.area.toString();
    }
}

TEST (Page, DeletesItsWidgetsInTheOrderItCreatedThem)
{
    struct Probe : juce::Component
    {
        Probe (std::vector<int>& l, int n)
            : log (l)
            , number (n)
        {
        }
        ~Probe() override { log.push_back (number); }
        std::vector<int>& log;
        int number;
    };

    struct ProbePage : Page
    {
        ProbePage (HalvaneProcessor& p, std::vector<int>& log)
            : Page (p)
        {
            for (int n = 0; n < 4; ++n)
                own (std::make_unique<Probe> (log, n));
        }
    };

    PageHarness harness;
    std::vector<int> log;
    {
        ProbePage page (harness.processor, log);
        EXPECT_EQ (page.getNumChildComponents(), 4);
        EXPECT_TRUE (page.getChildComponent (3)->isVisible());
    }
    EXPECT_EQ (log, (std::vector<int>{0, 1, 2, 3}));
}

// A widget whose id names no parameter is inert; every widget of every page must find its parameter.
TEST (Pages, EveryWidgetFindsItsParameter)
{
    PageHarness harness;
    auto& p = harness.processor;

    SimplePage simple (p);
    LanesPage lanes (p);
    HarmonyPage harmony (p);
    OutputsPage outputs (p);

    struct Case
    {
        const char* page;
        juce::Component& component;
        size_t widgets;
    };

    const Case cases[] = {
        {"Simple", simple, 20}, // 5 knobs, 6 boxes, the variation box and 8 lane switches
        {"Lanes", lanes, 232},
        {"Harmony", harmony, 22},
        {"Outputs", outputs, 16},
    };

    for (const auto& c : cases)
    {
        const auto widgets = boundWidgets (c.component);
        EXPECT_EQ (widgets.size(), c.widgets) << c.page;

        for (auto* widget : widgets)
            EXPECT_NE (widget->getParameter(), nullptr) << c.page << " page, widget " << widget->label;
    }
}
