#include "DetMath.h"
#include "EngineTestSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

using namespace tq::halvane;

using namespace enginetest;

namespace
{
// An engine frozen inside a block of 100 samples spanning beats 0 to 1 at 60 BPM, with a
// lane step at beat 0: notes scheduled here are flushed by hand.
std::unique_ptr<GeneratorEngine> makeBlockEngine()
{
    auto engine = std::make_unique<GeneratorEngine>();
    engine->settings.humanize = 0.0f;
    engine->blockStartBeat = 0.0;
    engine->blockLengthBeats = 1.0;
    engine->blockSamples = 100;
    engine->blockTempo = 60.0;
    engine->stepBeat = 0.0;
    return engine;
}

// Moves the frozen block on by one beat and flushes it.
void flushNextBlock (GeneratorEngine& engine)
{
    engine.events.clear();
    engine.blockStartBeat += 1.0;
    engine.flushPending (engine.blockStartBeat + 1.0);
}

struct Edge
{
    bool on;
    int note;
    int offset;
};

std::vector<Edge> edgesOf (const std::vector<EngineEvent>& events)
{
    std::vector<Edge> edges;
    for (const auto& e : notesOnly (events))
        edges.push_back ({isNoteOn (e), e.data1, e.sampleOffset});
    return edges;
}

void expectEdges (const std::vector<EngineEvent>& events, const std::vector<Edge>& expected)
{
    const auto actual = edgesOf (events);
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (actual[i].on, expected[i].on) << "edge " << i;
        EXPECT_EQ (actual[i].note, expected[i].note) << "edge " << i;
        EXPECT_EQ (actual[i].offset, expected[i].offset) << "edge " << i;
    }
}
} // namespace

TEST (NoteMatrix, InvalidNotesQueueAndDrawNothing)
{
    struct Case
    {
        int note;
        double duration;
    };
    for (const Case c : {Case{128, 1.0}, Case{-1, 1.0}, Case{60, 0.0}, Case{60, -0.5}, Case{60, std::nan ("")}})
    {
        SCOPED_TRACE (testing::Message() << c.note << " for " << c.duration);
        auto engine = makeBlockEngine();
        engine->settings.humanize = 10.0f;
        engine->settings.lanes[0].echoes = 3;
        const uint32_t rngBefore = engine->laneStates[0].rngA;
        engine->scheduleNote (0, 0.5, c.note, 100, c.duration);
        EXPECT_TRUE (engine->pending.empty());
        EXPECT_EQ (engine->laneStates[0].rngA, rngBefore);
        EXPECT_EQ (engine->captureWriteCount, 0);
        EXPECT_EQ (engine->nextSerial, 1);
    }
}

TEST (NoteMatrix, HumanizeSpreadsByHalfTheSettingAndNeverBeforeTheStep)
{
    auto engine = makeBlockEngine();
    engine->scheduleNote (0, 0.3, 60, 100, 0.5);
    ASSERT_EQ (engine->pending.size(), 2u);
    EXPECT_EQ (engine->pending[0].beat, 0.3);
    EXPECT_EQ (engine->pending[1].beat, 0.8);
    EXPECT_EQ (engine->pending[0].serial, engine->pending[1].serial);

    // Humanized at 90 BPM: each note's start follows the formula from the lane's own draws,
    // two per note; a start that would fall before the step is held at the step.
    engine->settings.humanize = 40.0f;
    engine->blockTempo = 90.0;
    engine->stepBeat = 2.0;
    bool sawEarly = false;
    bool sawLate = false;
    for (int i = 0; i < 40; ++i)
    {
        engine->pending.clear();
        uint32_t expectedState = engine->laneStates[0].rngA;
        const float g = gaussian (expectedState);
        const double offset = static_cast<double> (g * 40.0f) * 0.001 * 90.0 / 60.0 * 0.5;
        engine->scheduleNote (0, 2.01, 60, 100, 0.5);
        EXPECT_EQ (engine->laneStates[0].rngA, expectedState);
        EXPECT_EQ (engine->pending[0].beat, std::max (2.01 + offset, 2.0));
        sawEarly = sawEarly || 2.01 + offset < 2.0;
        sawLate = sawLate || offset > 0.0;
    }
    EXPECT_TRUE (sawEarly);
    EXPECT_TRUE (sawLate);
}

TEST (NoteMatrix, ChannelIsClampedIntoMidiRange)
{
    struct Case
    {
        int setting;
        int channel;
    };
    for (const Case c : {Case{0, 1}, Case{-4, 1}, Case{17, 16}, Case{5, 5}})
    {
        SCOPED_TRACE (c.setting);
        auto engine = makeBlockEngine();
        engine->settings.lanes[2].channel = c.setting;
        engine->scheduleNote (2, 0.0, 60, 100, 0.5);
        EXPECT_EQ (engine->pending[0].channel, c.channel - 1);
        EXPECT_EQ (engine->captureRing[0].channel, c.channel);
        engine->flushPending (1.0);
        ASSERT_EQ (engine->events.size(), 2u);
        EXPECT_EQ (channelOf (engine->events[0]), c.channel - 1);
    }
}

TEST (NoteMatrix, EchoesDecayUntilTooQuietAndAreNotCaptured)
{
    auto engine = makeBlockEngine();
    LaneSettings& lane = engine->settings.lanes[1];
    lane.echoes = 3;
    lane.echoDecay = 0.5f;
    lane.echoTime = 0.75f;
    engine->settings.space = 1.0f; // echo spacing doubled
    engine->scheduleNote (1, 0.25, 60, 20, 0.5);

    // The note and two echoes (velocities 10 and 5); the third would be 2.5 -> 3, below 4.
    ASSERT_EQ (engine->pending.size(), 6u);
    const PendingNote& echo1 = engine->pending[2];
    const PendingNote& echo2 = engine->pending[4];
    EXPECT_EQ (echo1.velocity, 10);
    EXPECT_EQ (echo2.velocity, 5);
    EXPECT_EQ (echo1.beat, 0.25 + 1.5);
    EXPECT_EQ (echo2.beat, 0.25 + 3.0);
    EXPECT_EQ (engine->pending[3].beat, 0.25 + 1.5 + 0.5); // shorter of echo time and duration
    EXPECT_EQ (engine->pending[5].beat, 0.25 + 3.0 + 0.5);
    EXPECT_NE (echo1.serial, engine->pending[0].serial);
    EXPECT_NE (echo1.serial, echo2.serial);
    EXPECT_EQ (engine->pending[3].serial, echo1.serial);
    EXPECT_EQ (engine->captureWriteCount, 1);
    EXPECT_EQ (engine->nextSerial, 4);

    // A long note is cut to the echo time.
    engine->pending.clear();
    lane.echoes = 1;
    engine->scheduleNote (1, 0.0, 60, 100, 4.0);
    EXPECT_EQ (engine->pending[3].beat - engine->pending[2].beat, 0.75);
}

TEST (NoteMatrix, EchoSpacingIsRoundedToFloatBeforeItIsAdded)
{
    // Spacing = macroFactor (space) x (k x echoTime) in float, widened only to add it to the
    // note's beat. With 0.3 for both, a double product would differ in the low bits.
    // Expected beats and velocities come from a separate step-by-step reference.
    auto engine = makeBlockEngine();
    LaneSettings& lane = engine->settings.lanes[0];
    lane.echoes = 3;
    lane.echoDecay = 0.7f;
    lane.echoTime = 0.3f;
    engine->settings.space = 0.3f;
    engine->scheduleNote (0, 1.1, 60, 90, 0.2);

    struct Echo
    {
        double beat;
        int velocity;
    };
    const Echo expected[] = {{0x1.53cdb3599999ap+0, 63}, {0x1.8e01cd199999ap+0, 44}, {0x1.c835e6999999ap+0, 31}};
    ASSERT_EQ (engine->pending.size(), 8u);
    for (size_t k = 0; k < 3; ++k)
    {
        const PendingNote& on = engine->pending[2 + 2 * k];
        const PendingNote& off = engine->pending[3 + 2 * k];
        EXPECT_EQ (on.beat, expected[k].beat) << "echo " << k + 1;
        EXPECT_EQ (on.velocity, expected[k].velocity) << "echo " << k + 1;
        EXPECT_EQ (off.beat, expected[k].beat + 0.2) << "echo " << k + 1;
    }
}

TEST (NoteMatrix, RetriggerEndsTheSoundingNoteAndDropsItsLateNoteOff)
{
    auto engine = makeBlockEngine();
    engine->scheduleNote (0, 0.0, 60, 100, 1.0);
    engine->scheduleNote (0, 0.5, 60, 90, 1.0);
    engine->flushPending (1.0);
    expectEdges (engine->events, {{true, 60, 0}, {false, 60, 50}, {true, 60, 50}});
    EXPECT_EQ (engine->events[1].lane, 0);
    EXPECT_EQ (engine->laneStates[0].soundingCount, 1);

    flushNextBlock (*engine); // the first note's own note-off at beat 1 is dropped
    expectEdges (engine->events, {{false, 60, 50}});
    EXPECT_EQ (engine->laneStates[0].soundingCount, 0);
    EXPECT_EQ (engine->noteOnSerial[0][60], 0);
}

TEST (NoteMatrix, NoteEndingWhereTheNextStartsSendsNoExtraNoteOff)
{
    auto engine = makeBlockEngine();
    engine->scheduleNote (0, 0.0, 60, 100, 0.5);
    engine->scheduleNote (0, 0.5, 60, 0, 0.25); // velocity 0 goes out as 1
    engine->flushPending (1.0);
    expectEdges (engine->events, {{true, 60, 0}, {false, 60, 50}, {true, 60, 50}, {false, 60, 75}});
    EXPECT_EQ (engine->events[2].data2, 1);
    EXPECT_EQ (engine->laneStates[0].soundingCount, 0);
}

TEST (NoteMatrix, RetriggerByAnotherLaneMovesTheSoundingCount)
{
    // Lanes 0 and 1 share channel 1. Lane 1 re-triggers lane 0's note: lane 0 no longer
    // sounds (its own note-off will be dropped), so it must not stay counted.
    auto engine = makeBlockEngine();
    engine->scheduleNote (0, 0.0, 62, 100, 1.5);
    engine->scheduleNote (1, 0.5, 62, 100, 0.25);
    engine->flushPending (0.6);
    EXPECT_EQ (engine->laneStates[0].soundingCount, 0);
    EXPECT_EQ (engine->laneStates[1].soundingCount, 1);
    EXPECT_EQ (engine->noteLane[0][62], 1);

    engine->flushPending (1.0);
    flushNextBlock (*engine);
    EXPECT_EQ (engine->laneStates[0].soundingCount, 0);
    EXPECT_EQ (engine->laneStates[1].soundingCount, 0);
    EXPECT_EQ (engine->noteOnSerial[0][62], 0);
}

TEST (NoteMatrix, EdgesAreSplitAtTheFlushBeatAndLateOnesComeFirst)
{
    auto engine = makeBlockEngine();
    engine->blockStartBeat = 10.0;
    engine->stepBeat = 9.0;
    engine->scheduleNote (0, 9.5, 50, 100, 5.0);   // late: before the block
    engine->scheduleNote (0, 10.5, 51, 100, 0.75); // on at sample 50, off exactly at the flush beat
    engine->scheduleNote (0, 9.0, 52, 100, 1e9);   // far in the future
    engine->flushPending (11.25);
    expectEdges (engine->events, {{true, 52, 0}, {true, 50, 0}, {true, 51, 50}});
    EXPECT_EQ (engine->pending.size(), 3u); // edges at or after the flush beat stay queued
    EXPECT_EQ (engine->pending.front().note, 51);
    EXPECT_EQ (engine->pending.front().isOn, 0);

    engine->events.clear();
    engine->blockStartBeat = 1e12; // an edge far behind the block still lands on sample 0
    engine->flushPending (2e12);
    for (const auto& e : engine->events)
        EXPECT_EQ (e.sampleOffset, 0);
    EXPECT_EQ (engine->events.size(), 3u);
}

TEST (NoteMatrix, PushEventClampsOffsetIntoTheBlock)
{
    struct Case
    {
        int32_t blockSamples;
        int32_t offset;
        int32_t expected;
    };
    for (const Case c : {Case{100, -5, 0}, Case{100, 50, 50}, Case{100, 500, 99}, Case{0, 7, 0}, Case{1, 3, 0}})
    {
        auto engine = makeBlockEngine();
        engine->blockSamples = c.blockSamples;
        engine->pushEvent (c.offset, 0xB3, 7, 100, -1);
        ASSERT_EQ (engine->events.size(), 1u);
        EXPECT_EQ (engine->events[0].sampleOffset, c.expected);
        EXPECT_EQ (engine->events[0].size, 3);
        EXPECT_EQ (engine->events[0].lane, -1);
    }
}

TEST (NoteMatrix, AllNotesOffEndsEverythingAndForgetsTheQueue)
{
    auto engine = makeBlockEngine();
    engine->settings.lanes[4].channel = 10;
    engine->settings.lanes[4].echoes = 2;
    engine->allNotesOff (0);
    EXPECT_TRUE (engine->events.empty());

    engine->scheduleNote (0, 0.0, 60, 100, 4.0);
    engine->scheduleNote (4, 0.1, 36, 100, 4.0);
    engine->flushPending (0.5);
    engine->events.clear();
    engine->allNotesOff (1000);

    ASSERT_EQ (engine->events.size(), 2u);
    EXPECT_EQ (countNoteEvents (engine->events, false, 0, 60), 1);
    EXPECT_EQ (countNoteEvents (engine->events, false, 9, 36), 1);
    EXPECT_EQ (engine->events[0].lane, 0);
    EXPECT_EQ (engine->events[1].lane, 4);
    for (const auto& e : engine->events)
        EXPECT_EQ (e.sampleOffset, 99);
    EXPECT_TRUE (engine->pending.empty());
    for (const auto& state : engine->laneStates)
        EXPECT_EQ (state.soundingCount, 0);

    engine->events.clear();
    engine->allNotesOff (0);
    EXPECT_TRUE (engine->events.empty());
}

TEST (NoteMatrix, CaptureRingWrapsAfter8192Notes)
{
    auto engine = makeBlockEngine();
    engine->settings.lanes[3].channel = 12;
    for (int i = 0; i < 8193; ++i)
    {
        engine->scheduleNote (3, static_cast<double> (i), 20 + i % 100, 1 + i % 127, 0.5 + i);
        engine->pending.clear(); // as if flushed: a full pending list would drop the note
    }
    EXPECT_EQ (engine->captureWriteCount, 8193);
    const CaptureNote& first = engine->captureRing[0];
    EXPECT_EQ (first.beat, 8192.0);
    EXPECT_EQ (first.note, 20 + 8192 % 100);
    EXPECT_EQ (first.velocity, 1 + 8192 % 127);
    EXPECT_EQ (first.channel, 12);
    EXPECT_EQ (first.durationBeats, 8192.5f);
    EXPECT_EQ (engine->captureRing[1].beat, 1.0);
    EXPECT_EQ (engine->captureRing[8191].beat, 8191.0);
}

TEST (NoteMatrix, CountersWrapWithoutZeroSerialsOrLeavingTheRing)
{
    auto engine = makeBlockEngine();
    engine->nextSerial = std::numeric_limits<int32_t>::max();
    engine->captureWriteCount = std::numeric_limits<int32_t>::max();
    engine->scheduleNote (0, 0.0, 60, 100, 0.5);
    engine->scheduleNote (0, 0.0, 61, 100, 0.5);
    EXPECT_EQ (engine->pending[0].serial, std::numeric_limits<int32_t>::max());
    EXPECT_EQ (engine->pending[2].serial, 1);
    EXPECT_EQ (engine->captureRing[8191].note, 60);
    EXPECT_EQ (engine->captureRing[0].note, 61);
    EXPECT_GE (engine->captureWriteCount, captureRingSize);
}

TEST (NoteMatrix, QueuedEdgesAreSortedHoweverTheyArrived)
{
    // What a flush leaves is merged with what is queued after it; the result must be the
    // list a sort of everything gives, also after edges were flushed, a lane's edges were
    // taken out from the middle, the list was emptied, or more arrived at once than the
    // merge takes (then the whole list is sorted).
    auto engine = makeBlockEngine();
    std::mt19937 random (3);
    double flushed = 0.0;
    size_t checks = 0;
    for (int round = 0; round < 200; ++round)
    {
        const int notes = round % 50 == 7 ? 800 : static_cast<int> (random() % 12);
        for (int i = 0; i < notes; ++i)
        {
            auto& lane = engine->settings.lanes[random() % 8];
            lane.echoes = static_cast<int32_t> (random() % 9);
            lane.echoTime = 0.125f * static_cast<float> (1 + random() % 32);
            lane.echoDecay = 0.95f;
            engine->stepBeat = flushed;
            // Coarse beats, so that edges often share a beat and fall back on kind and serial.
            engine->scheduleNote (static_cast<int32_t> (random() % 8), flushed + (random() % 64) / 8.0,
                                  static_cast<int32_t> (random() % 128), 100, (1 + random() % 32) / 8.0);
        }

        switch (random() % 8)
        {
        case 0:
        {
            const auto lane = static_cast<int8_t> (random() % 8);
            engine->pending.erase (std::remove_if (engine->pending.begin(), engine->pending.end(),
                                                   [lane] (const PendingNote& p) { return p.lane == lane; }),
                                   engine->pending.end());
            break;
        }
        case 1:
            if (round % 40 == 0)
                engine->pending.clear();
            break;
        case 2:
        case 3:
            flushed += (random() % 16) / 8.0;
            engine->events.clear();
            engine->flushPending (flushed);
            break;
        default:
            break;
        }

        // A flush before every edge only puts the list in order.
        auto expected = engine->pending;
        std::sort (expected.begin(), expected.end(),
                   [] (const PendingNote& a, const PendingNote& b)
                   {
                       if (a.beat != b.beat)
                           return a.beat < b.beat;
                       if (a.isOn != b.isOn)
                           return a.isOn < b.isOn;
                       return a.serial < b.serial;
                   });
        engine->flushPending (-1e300);
        ASSERT_EQ (engine->pending.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_TRUE (engine->pending[i].serial == expected[i].serial &&
                         engine->pending[i].isOn == expected[i].isOn && engine->pending[i].beat == expected[i].beat)
                << "round " << round << ", edge " << i;
        checks += expected.size();
    }
    EXPECT_GT (checks, 50000u);
}
