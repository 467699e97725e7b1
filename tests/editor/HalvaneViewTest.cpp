/*
 * Tests the lane orbit view against a fake engine that hands out the display record and drains
 * queued note-ons through the OrbitSource callbacks. Each test builds a TestProcessor whose
 * "lN_on" parameters choose the active lanes and wraps it in a HalvaneView. The test then drives
 * the view by hand: setSize for geometry, timerCallback for one frame after stopTimer, mouse
 * events for hover and clicks, and render for pixels. Hit-test expectations come from the ring
 * formula in expectedRadius. The last tests check the real note FIFO drain and, through a
 * recording cached image, which areas get repainted.
 */
#include "HalvaneView.h"
#include "EditorTestSupport.h"
#include "HalvaneProcessor.h"
#include "ParamWidgets.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace tq::halvane::ui;
using namespace halvane_test;

namespace
{
// Stands in for the running engine: a display record and a queue of note-ons.
struct FakeEngine
{
    // Read by value on every readDisplay call, so edits made after the view is built show up on
    // its next frame.
    EngineDisplay display;
    // Each entry is lane, note, velocity, in the order the callback receives them.
    std::vector<std::array<int, 3>> queued;

    // Both lambdas capture this, so the engine must outlive any view built from the returned
    // source.
    OrbitSource sourceFor (TestProcessor& processor)
    {
        return {processor.parameterState, [this] { return display; },
                [this] (const OrbitSource::NoteCallback& each)
                {
                    for (const auto& n : queued)
                        each (n[0], n[1], n[2]);
                    // Emptied after each drain, so a note reaches the view once and a second frame
                    // sees no repeats.
                    queued.clear();
                }};
    }
};

// Turns all eight lanes off before turning on the listed ones, so an empty list leaves no lane
// active. Lanes are zero-based here and the ids one-based: lane 0 is "l1_on".
void switchLanes (TestProcessor& processor, std::initializer_list<int> lanes)
{
    for (int lane = 0; lane < 8; ++lane)
        processor.setPlain ("l" + juce::String (lane + 1) + "_on", 0.0f);

    for (const auto lane : lanes)
        processor.setPlain ("l" + juce::String (lane + 1) + "_on", 1.0f);
}

// A 400 x 300 view: centre (200, 150), outer radius R = 132.
constexpr float viewR = 132.0f;
const juce::Point<float> viewCentre{200.0f, 150.0f};

float expectedRadius (int slot, int count)
{
    // One lane sits at 0.6 R (79.2); otherwise slots spread evenly from 0.34 R to 0.98 R. For
    // eight lanes that gives 44.88 for slot 0 and 129.36 for slot 7, about 12.07 apart. The count
    // of 1 branch avoids dividing by zero.
    return count == 1 ? 0.6f * viewR : viewR * (0.34f + 0.64f * (float)slot / (float)(count - 1));
}
} // namespace

TEST (HalvaneView, OrbitAtFindsEachActiveLaneOnItsRing)
{
    TestProcessor processor;
    FakeEngine engine;
    HalvaneView view (engine.sourceFor (processor));
    view.setSize (400, 300);
    // Asserted first because every radius below is derived from viewR.
    ASSERT_FLOAT_EQ (view.outerRadius(), viewR);

    for (int count = 1; count <= 8; ++count)
    {
        // The highest lanes, so that a lane's slot differs from its number.
        for (int lane = 0; lane < 8; ++lane)
            processor.setPlain ("l" + juce::String (lane + 1) + "_on", lane >= 8 - count ? 1.0f : 0.0f);

        ASSERT_EQ (view.enabledLaneCount(), count);

        for (int slot = 0; slot < count; ++slot)
        {
            // The slot counts only active lanes: with three lanes, lanes 5, 6 and 7 take slots 0,
            // 1 and 2.
            const auto lane = 8 - count + slot;
            const auto r = expectedRadius (slot, count);
            EXPECT_EQ (view.orbitSlot (lane), slot);
            EXPECT_NEAR (view.orbitRadius (slot, count), r, 1.0e-3f);
            // A point straight above the centre, exactly on the ring.
            EXPECT_EQ (view.orbitAt (viewCentre.translated (0.0f, -r)), lane) << count << " lanes, slot " << slot;
            // (0.6, 0.8) is a unit direction, so this point lies at sqrt(r² + 6.4 r + 16) from the
            // centre, about 3.2 outside the ring (48.14 for r = 44.88). It checks the hit
            // tolerance off the axes.
            EXPECT_EQ (view.orbitAt (viewCentre.translated (r * 0.6f, r * 0.8f + 4.0f)), lane);
        }

        // Lane 0 is active only when all eight are, and an inactive lane has slot -1.
        EXPECT_EQ (view.orbitSlot (0), count == 8 ? 0 : -1);
        EXPECT_EQ (view.orbitAt (viewCentre), -1);
        // The corner is 250 from the centre, far beyond any ring.
        EXPECT_EQ (view.orbitAt ({0.0f, 0.0f}), -1);
    }

    // Inner and outer rings of eight lie 12 units apart: a point between them takes the inner.
    const auto between = (expectedRadius (0, 8) + expectedRadius (1, 8)) * 0.5f;
    // The rings sit at 44.88 and 56.95 and the point at 50.92, about 6.03 from each.
    EXPECT_EQ (view.orbitAt (viewCentre.translated (between, 0.0f)), 0);
    // The outer ring is at 129.36, so a hit reaches past 9.5 from it but not 10.5.
    EXPECT_EQ (view.orbitAt (viewCentre.translated (expectedRadius (7, 8) + 9.5f, 0.0f)), 7);
    EXPECT_EQ (view.orbitAt (viewCentre.translated (expectedRadius (7, 8) + 10.5f, 0.0f)), -1);
}

TEST (HalvaneView, NothingToHitWithoutLanesOrRoom)
{
    TestProcessor processor;
    FakeEngine engine;
    HalvaneView view (engine.sourceFor (processor));
    view.setSize (400, 300);

    switchLanes (processor, {});
    // Checks the centre, both ends of the slot range, the single-lane radius and R itself.
    for (const auto r : {0.0f, 0.34f * viewR, 0.6f * viewR, viewR})
        EXPECT_EQ (view.orbitAt (viewCentre.translated (r, 0.0f)), -1);

    // A view smaller than its margins has a zero radius, never a negative one, and no orbits.
    switchLanes (processor, {0, 1});
    view.setSize (30, 30);
    EXPECT_EQ (view.outerRadius(), 0.0f);
    EXPECT_EQ (view.orbitAt ({15.0f, 15.0f}), -1);
}

TEST (HalvaneView, PulsesFromQueuedNotesKeepTheNewestFourHundred)
{
    TestProcessor processor;
    FakeEngine engine;
    HalvaneView view (engine.sourceFor (processor));
    // Stopped so that only the explicit timerCallback calls advance frames.
    view.stopTimer();

    // Velocities cycle through 1 to 127 and lanes through 0 to 7.
    for (int i = 0; i < 500; ++i)
        engine.queued.push_back ({i % 8, 60, 1 + i % 127});

    // One frame drains all 500 and keeps the newest 400, notes 100 to 499.
    view.timerCallback();

    const auto& pulses = view.getPulses();
    ASSERT_EQ (pulses.size(), 400u);
    // Size is velocity × 5 / 127 + 3, so velocity 1 gives about 3.04 and 127 gives 8. The front is
    // note 100, with velocity 101.
    EXPECT_FLOAT_EQ (pulses.front().size, (float)(1 + 100 % 127) * 5.0f / 127.0f + 3.0f);
    EXPECT_FLOAT_EQ (pulses.back().size, (float)(1 + 499 % 127) * 5.0f / 127.0f + 3.0f);
    EXPECT_EQ (pulses.front().lane, 100 % 8);
    EXPECT_TRUE (engine.queued.empty());
}

TEST (HalvaneView, PulseShapeFollowsTheNoteAndForeignLanesAreDropped)
{
    TestProcessor processor;
    FakeEngine engine;
    // A quarter phase on lane 3 is expected to show as an angle near π/2.
    engine.display.lanePhase[3] = 0.25f;
    HalvaneView view (engine.sourceFor (processor));
    view.stopTimer();

    // Lanes -1, 8 and 100 lie outside 0 to 7 and are dropped, which leaves the two lane-3 notes.
    engine.queued = {{-1, 60, 100}, {8, 60, 100}, {100, 60, 100}, {3, 84, 127}, {3, 47, 1}};
    view.timerCallback();

    const auto& pulses = view.getPulses();
    ASSERT_EQ (pulses.size(), 2u);

    EXPECT_EQ (pulses[0].lane, 3);
    EXPECT_NEAR (pulses[0].angle, juce::MathConstants<float>::halfPi, 0.03f);
    EXPECT_FLOAT_EQ (pulses[0].radialOffset, 0.0f); // 84 mod 24 = 12: on the orbit
    EXPECT_FLOAT_EQ (pulses[0].size, 8.0f);
    // Lifetime is 5 at velocity 127 and about 2.02 at velocity 1. Both values fit 2 + 3 × velocity
    // / 127.
    EXPECT_FLOAT_EQ (pulses[0].lifetime, 5.0f);

    EXPECT_FLOAT_EQ (pulses[1].radialOffset, 6.6f); // 47 mod 24 = 23: the farthest outside
    EXPECT_NEAR (pulses[1].size, 3.04f, 0.01f);
    EXPECT_NEAR (pulses[1].lifetime, 2.02f, 0.01f);

    // A lane switched off hides its pulses but keeps them until their time is up.
    switchLanes (processor, {});
    view.timerCallback();
    EXPECT_EQ (view.getPulses().size(), 2u);
}

TEST (HalvaneView, HoverHighlightsHintsAndClicksOpenTheLane)
{
    juce::StringArray hints;
    // Reset to nullptr at the end because the lambda refers to this test's local array.
    hintSink() = [&hints] (const juce::String& text) { hints.add (text); };

    TestProcessor processor;
    FakeEngine engine;
    HalvaneView view (engine.sourceFor (processor));
    view.setSize (400, 300);
    // Two active lanes: lane 2 on the inner ring at 0.34 R (44.88), lane 6 on the outer at 0.98 R
    // (129.36).
    switchLanes (processor, {2, 6});
    std::vector<int> clicked;
    view.onLaneClicked = [&clicked] (int lane) { clicked.push_back (lane); };

    const auto onOuter = viewCentre.translated (0.0f, -0.98f * viewR);
    const auto alsoOnOuter = viewCentre.translated (0.98f * viewR * 0.6f, 0.98f * viewR * 0.8f);
    // At 0.66 R (87.12) this point is 42.24 from both rings, far outside either hit range.
    const auto offRings = viewCentre.translated (0.0f, -0.66f * viewR);

    view.mouseEnter (mouseEvent (view, offRings, offRings));
    view.mouseMove (mouseEvent (view, onOuter, onOuter));
    EXPECT_EQ (view.getHoveredLane(), 6);
    view.mouseMove (mouseEvent (view, alsoOnOuter, alsoOnOuter));
    EXPECT_EQ (view.getHoveredLane(), 6);
    view.mouseMove (mouseEvent (view, offRings, offRings));
    EXPECT_EQ (view.getHoveredLane(), -1);

    // Only the release whose position lies on lane 2's ring reports a click; the release off the
    // rings reports nothing.
    view.mouseUp (mouseEvent (view, viewCentre.translated (0.34f * viewR, 0.0f), viewCentre));
    view.mouseUp (mouseEvent (view, offRings, offRings));
    EXPECT_EQ (clicked, std::vector<int>{2});

    view.mouseMove (mouseEvent (view, onOuter, onOuter));
    view.mouseExit (mouseEvent (view, onOuter, onOuter));
    EXPECT_EQ (view.getHoveredLane(), -1);
    // Across all the moves only two hints arrive: the description on entering and an empty text on
    // leaving.
    EXPECT_EQ (hints, juce::StringArray ({"The halvane: one orbit per lane, each planet travels at its lane's loop "
                                          "length. Click an orbit to edit that lane.",
                                          ""}));
    hintSink() = nullptr;
}

TEST (HalvaneView, SnapshotShowsTheSunAndOneRingPerActiveLane)
{
    TestProcessor processor;
    FakeEngine engine;
    HalvaneView view (engine.sourceFor (processor));
    view.setSize (400, 300);
    view.stopTimer();

    // Rings are found as what changes between a view without lanes and one with them, along
    // the ray to the right of the centre, where no planet sits at phase 0.
    switchLanes (processor, {});
    const auto empty = render (view);

    // unit is 19.8, so the probes below sit about 16.8 pixels from the centre.
    const auto unit = viewR * 0.15f;
    for (const auto& p : {viewCentre.translated (0.0f, 0.85f * unit), viewCentre.translated (-0.85f * unit, 0.0f)})
        EXPECT_TRUE (coloursClose (empty.getPixelAt ((int)p.x, (int)p.y), goldColour, 3))
            << empty.getPixelAt ((int)p.x, (int)p.y).toDisplayString (true);

    for (const auto& lanes : {std::vector<int>{4}, std::vector<int>{0, 3, 7}, std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}})
    {
        for (int lane = 0; lane < 8; ++lane)
            processor.setPlain ("l" + juce::String (lane + 1) + "_on",
                                std::find (lanes.begin(), lanes.end(), lane) != lanes.end() ? 1.0f : 0.0f);

        const auto image = render (view);
        int rings = 0;
        bool inRing = false;

        // The scan starts 38 pixels right of the centre, inside the innermost ring at 44.88, so
        // the sun never counts as a ring. Rings of eight lanes lie about 12 apart and stay
        // separate runs.
        for (int x = (int)viewCentre.x + 2 * (int)unit; x < 400; ++x)
        {
            const auto y = (int)viewCentre.y;
            const bool changed = ! coloursClose (image.getPixelAt (x, y), empty.getPixelAt (x, y), 4);
            // Counts only the first pixel of each run of changed pixels.
            rings += changed && ! inRing ? 1 : 0;
            inRing = changed;
        }

        EXPECT_EQ (rings, (int)lanes.size());
    }
}

TEST (HalvaneView, PaintsAtAnySizeWhateverTheDisplaySays)
{
    TestProcessor processor;
    FakeEngine engine;
    switchLanes (processor, {0, 1, 2, 3, 4, 5, 6, 7});
    processor.setPlain ("breath", 1.0f);
    processor.setPlain ("scale", 15.0f);

    engine.display.running = true;
    engine.display.chordProgress = 0.7f;
    engine.display.breath = 1.0f;
    // Checks that painting copes with a chord name that fills the whole array.
    std::memset (engine.display.chordName, 'A', sizeof (engine.display.chordName)); // no terminator
    for (int lane = 0; lane < 8; ++lane)
    {
        engine.display.lanePhase[lane] = 0.1f * (float)lane;
        engine.display.laneActivity[lane] = 3.0f;
    }

    HalvaneView view (engine.sourceFor (processor));
    view.stopTimer();
    for (int i = 0; i < 64; ++i)
        engine.queued.push_back ({i % 8, i, 127});
    view.timerCallback();

    // Includes zero and one pixel sizes, smaller than any margin.
    for (const auto size : {juce::Point<int> (0, 0), {1, 1}, {20, 20}, {36, 40}, {60, 300}, {400, 300}, {1320, 820}})
    {
        view.setSize (size.x, size.y);
        // Moves the mouse at each size so the hover code runs at that size too.
        view.mouseMove (mouseEvent (view, {(float)size.x * 0.5f, 2.0f}, {}));
        EXPECT_TRUE (render (view).isValid());
    }
}

TEST (HalvaneView, DrainsAQueueThatWrappedAround)
{
    struct Note
    {
        int32_t lane, note, velocity;
    };

    // An AbstractFifo of 512 holds at most 511, because one slot stays free.
    juce::AbstractFifo fifo (512);
    std::array<Note, 512> storage{};

    const auto push = [&] (int count, int first)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto scope = fifo.write (1);
            // When the FIFO is full, blockSize1 is 0 and the note is simply not stored.
            if (scope.blockSize1 == 1)
                storage[(size_t)scope.startIndex1] = {(first + i) % 8, first + i, 100};
        }
    };

    // Move the read position near the end so that the next batch wraps round to the start.
    push (500, 0);
    // After this the read and write positions both stand at 500.
    fifo.read (500);
    // Of these, 12 go to slots 500 to 511 and 499 to slots 0 to 498, notes 1000 to 1510.
    push (600, 1000); // one slot stays free: 511 fit, the rest are dropped as the audio thread would

    std::vector<int> notes;
    // The drain must read both blocks of the wrapped region in order, as the first and last notes
    // show.
    drainNoteQueue (fifo, storage.data(), [&notes] (int, int note, int) { notes.push_back (note); });

    ASSERT_EQ (notes.size(), 511u);
    EXPECT_EQ (notes.front(), 1000);
    EXPECT_EQ (notes.back(), 1510);
    EXPECT_EQ (fifo.getNumReady(), 0);
    EXPECT_EQ (fifo.getFreeSpace(), 511);
}

TEST (HalvaneView, BindsToThePluginsQueueAndDisplayRecord)
{
    HalvaneProcessor processor;

    EngineDisplay display;
    display.running = true;
    std::strcpy (display.chordName, "Em9");
    processor.displayMailbox.store (display);

    {
        // The braces end the ScopedWrite, which completes the write; only then is the note
        // readable.
        const auto scope = processor.noteFifo.write (1);
        processor.noteEvents[scope.startIndex1] = {5, 64, 90};
    }

    auto source = orbitSourceOf (processor);
    EXPECT_STREQ (source.readDisplay().chordName, "Em9");

    HalvaneView view (std::move (source));
    view.stopTimer();
    view.timerCallback();
    ASSERT_EQ (view.getPulses().size(), 1u);
    EXPECT_EQ (view.getPulses()[0].lane, 5);
    EXPECT_EQ (processor.noteFifo.getNumReady(), 0);
}

namespace
{
// Stands in for the view's cached image to record every area the view asks to have repainted.
struct RepaintLog : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        // Marks the whole view as an empty rectangle, which the checks below tell apart from
        // partial areas.
        areas.push_back ({0, 0, -1, -1});
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return true;
    }
    void releaseResources() override {}

    std::vector<juce::Rectangle<int>> areas; // the whole view is an empty rectangle at (0, 0)
};
} // namespace

TEST (HalvaneView, RepaintsOnlyWhatMovedAndNothingWhileStopped)
{
    TestProcessor processor;
    FakeEngine engine;
    switchLanes (processor, {0, 1, 2, 3, 4, 5, 6, 7});
    processor.setPlain ("breath", 6.0f);
    for (int lane = 0; lane < 8; ++lane)
    {
        engine.display.lanePhase[lane] = 0.1f * (float)lane;
        engine.display.laneActivity[lane] = 0.5f;
    }

    HalvaneView view (engine.sourceFor (processor));
    view.stopTimer();
    view.setSize (400, 300);
    view.setVisible (true);
    // setCachedComponentImage takes ownership, so log stays valid until the image is replaced at
    // the end of the test.
    auto* log = new RepaintLog();
    view.setCachedComponentImage (log);

    view.timerCallback();
    ASSERT_FALSE (log->areas.empty()); // the first frame paints everything

    // Stopped, nothing hovered, no pulse: the ticks ask for nothing.
    log->areas.clear();
    for (int tick = 0; tick < 8; ++tick)
        view.timerCallback();
    EXPECT_TRUE (log->areas.empty());

    // A planet that moves and a note's pulse repaint small areas around them only. The planet's
    // old and new places overlap and come as one area; areas never lie within 4 pixels of each other.
    engine.display.lanePhase[2] += 0.01f;
    engine.queued.push_back ({5, 60, 100});
    view.timerCallback();
    ASSERT_EQ (log->areas.size(), 2u);
    for (const auto& area : log->areas)
    {
        EXPECT_FALSE (area.isEmpty());
        // Each area must be under a twentieth of the view, 6000 square pixels.
        EXPECT_LT (area.getWidth() * area.getHeight(), 400 * 300 / 20) << area.toString();
    }
    EXPECT_FALSE (log->areas[0].expanded (4).intersects (log->areas[1]));

    // Playing moves the chord ring; the centre's breathing halo follows the breath.
    log->areas.clear();
    engine.display.running = true;
    view.timerCallback();
    EXPECT_FALSE (log->areas.empty());

    // The hover changes the ring's highlight: the whole view.
    log->areas.clear();
    // Hovers the innermost ring, lane 0 at 44.88.
    view.mouseMove (mouseEvent (view, viewCentre.translated (0.0f, -expectedRadius (0, 8)), {}));
    ASSERT_EQ (view.getHoveredLane(), 0);
    ASSERT_EQ (log->areas.size(), 1u);
    // An empty area here means invalidateAll, that is the whole view.
    EXPECT_TRUE (log->areas[0].isEmpty());

    // Replacing the image deletes the log before the view goes.
    view.setCachedComponentImage (nullptr);
}
