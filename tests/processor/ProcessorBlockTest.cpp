#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using testsupport::Harness;
using testsupport::takeDirectQueue;

namespace
{
std::vector<DirectMidiEvent> withStatus (const std::vector<DirectMidiEvent>& events, uint8_t status)
{
    std::vector<DirectMidiEvent> result;
    for (const auto& e : events)
        if (e.bytes[0] == status)
            result.push_back (e);
    return result;
}

bool isClock (const DirectMidiEvent& e) { return e.bytes[0] == 0xF8 || e.bytes[0] == 0xFA || e.bytes[0] == 0xFC; }
} // namespace

TEST (AudioBlock, AllNotesOffSilencesEveryChannelAndHoldsTheEngine)
{
    Harness h;
    h.set ("run", 1);
    h.runSeconds (3.0);
    h.processor.directMidi.lanePorts[0].store (0);
    h.processor.directMidi.lanePorts[1].store (0);
    h.processor.directMidi.lanePorts[4].store (3);
    h.processor.directMidi.stopThread (2000);

    std::map<std::pair<int, int>, int> sounding; // (channel, note) -> count
    for (const auto& m : h.received)
    {
        if (m.message.isNoteOn())
            ++sounding[{m.message.getChannel(), m.message.getNoteNumber()}];
        else if (m.message.isNoteOff())
            --sounding[{m.message.getChannel(), m.message.getNoteNumber()}];
    }
    int expectedOffs = 0;
    for (const auto& [key, count] : sounding)
        expectedOffs += count > 0 ? 1 : 0;

    const auto elapsed = h.processor.engine.elapsedSeconds;
    const auto samples = h.processor.engine.totalSamples;
    h.received.clear();
    h.processor.allNotesOffRequest.store (true);
    h.run (1);

    EXPECT_EQ (h.processor.engine.elapsedSeconds, elapsed);
    EXPECT_EQ (h.processor.engine.totalSamples, samples);
    ASSERT_EQ ((int)h.received.size(), expectedOffs + 32);
    for (int i = 0; i < expectedOffs; ++i)
        EXPECT_TRUE (h.received[(size_t)i].message.isNoteOff());
    for (int c = 0; c < 16; ++c)
    {
        const auto& allNotes = h.received[(size_t)(expectedOffs + 2 * c)].message;
        const auto& allSound = h.received[(size_t)(expectedOffs + 2 * c + 1)].message;
        EXPECT_TRUE (allNotes.isControllerOfType (123)) << c;
        EXPECT_TRUE (allSound.isControllerOfType (120)) << c;
        EXPECT_EQ (allNotes.getChannel(), c + 1);
        EXPECT_EQ (allSound.getChannel(), c + 1);
    }
    for (const auto& m : h.received)
        EXPECT_EQ (m.sample, h.samplesRun - h.blockSize); // all at the block's first sample

    // Each port that some lane uses gets the 32 controller messages once.
    const auto direct = takeDirectQueue (h.processor.directMidi);
    int controllersOn[8]{};
    for (const auto& e : direct)
        if ((e.bytes[0] & 0xF0) == 0xB0)
            ++controllersOn[e.port];
    EXPECT_EQ (controllersOn[0], 32);
    EXPECT_EQ (controllersOn[3], 32);
    EXPECT_EQ (controllersOn[1] + controllersOn[2] + controllersOn[4], 0);

    // The request is used up: the next block renders normally again.
    h.received.clear();
    h.run (1);
    for (const auto& m : h.received)
        EXPECT_FALSE (m.message.isControllerOfType (120));
}

TEST (AudioBlock, MidiClockGoesToDirectPortsOnly)
{
    Harness h (48000.0, 4800);
    h.set ("clock", 0); // free clock, so the tempo parameter sets the pace
    h.set ("tempo", 120);
    h.set ("clock_out", 1);
    h.processor.directMidi.lanePorts[2].store (5);
    h.processor.directMidi.stopThread (2000);

    h.set ("run", 1);
    h.run (1);
    const bool standIn = ! h.processor.engine.playing;
    if (standIn)
        h.processor.engine.playing = true; // the generator in this build only stands in
    h.run (9);

    for (const auto& m : h.received)
        EXPECT_FALSE (m.message.isMidiClock() || m.message.isMidiStart() || m.message.isMidiStop());

    const auto direct = takeDirectQueue (h.processor.directMidi);
    std::vector<DirectMidiEvent> clock;
    for (const auto& e : direct)
        if (isClock (e))
            clock.push_back (e);

    ASSERT_GE (clock.size(), 2u);
    EXPECT_EQ (clock[0].bytes[0], 0xFA);
    EXPECT_EQ (clock[0].port, 5);
    EXPECT_EQ (clock[1].bytes[0], 0xF8);
    EXPECT_EQ (clock[1].dueMs, clock[0].dueMs); // the first tick is due with Start

    // 120 BPM at 48 kHz: a tick every 1000 samples, 20.833 ms apart within a block.
    const auto ticks = withStatus (clock, 0xF8);
    const auto playedSamples = 4800 * (standIn ? 9 : 10);
    EXPECT_NEAR ((double)ticks.size(), playedSamples / 1000.0, 1.0);
    EXPECT_NEAR (ticks[2].dueMs - ticks[1].dueMs, 1000.0 / 48.0, 1e-6);
    EXPECT_EQ (withStatus (clock, 0xFA).size(), 1u);
    EXPECT_TRUE (withStatus (clock, 0xFC).empty());
}

TEST (AudioBlock, MidiClockStopsOnceAndResumesWithoutANewStart)
{
    Harness h (48000.0, 4800);
    h.set ("clock", 0);
    h.set ("tempo", 120);
    h.processor.directMidi.lanePorts[0].store (0);
    h.processor.directMidi.stopThread (2000);
    h.set ("run", 1);
    h.run (1);
    const bool standIn = ! h.processor.engine.playing;
    auto setPlaying = [&] (bool playing)
    {
        h.set ("run", playing ? 1.0f : 0.0f);
        if (standIn)
            h.processor.engine.playing = playing;
    };
    setPlaying (true);
    h.run (2); // playing while the clock is off: no Start

    h.set ("clock_out", 1);
    h.run (2);
    auto clock = takeDirectQueue (h.processor.directMidi);
    EXPECT_TRUE (withStatus (clock, 0xFA).empty());
    EXPECT_FALSE (withStatus (clock, 0xF8).empty());

    setPlaying (false);
    h.run (3);
    clock = takeDirectQueue (h.processor.directMidi);
    EXPECT_EQ (withStatus (clock, 0xFC).size(), 1u);
    EXPECT_TRUE (withStatus (clock, 0xF8).empty());
}

TEST (AudioBlock, NoPortMeansNothingQueued)
{
    Harness h;
    h.set ("run", 1);
    h.set ("clock_out", 1);
    h.processor.directMidi.stopThread (2000);
    h.runSeconds (3.0);
    EXPECT_TRUE (takeDirectQueue (h.processor.directMidi).empty());
}

TEST (AudioBlock, LaneNotesReachTheirPortsAndTheEditorQueue)
{
    if (testsupport::engineIsStandIn())
        GTEST_SKIP() << "the generator in this build only stands in";

    Harness h;
    h.processor.directMidi.lanePorts[0].store (2); // lane 1 only
    h.processor.directMidi.stopThread (2000);
    h.set ("run", 1);
    h.runSeconds (20.0);

    const auto notes = h.noteOns();
    ASSERT_FALSE (notes.empty());
    const auto direct = takeDirectQueue (h.processor.directMidi);
    size_t directNotes = 0;
    for (const auto& e : direct)
    {
        EXPECT_EQ (e.port, 2);
        if ((e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0)
        {
            EXPECT_EQ (e.bytes[0] & 0x0F, 0); // lane 1 plays on channel 1
            ++directNotes;
        }
    }
    size_t laneOneNotes = 0;
    for (const auto& n : notes)
        laneOneNotes += n.message.getChannel() == 1 ? 1 : 0;
    EXPECT_EQ (directNotes, laneOneNotes);

    // The editor's queue holds the first 511 note-ons in order; the rest found it full.
    auto& fifo = h.processor.noteFifo;
    EXPECT_EQ (fifo.getNumReady(), juce::jmin (511, (int)notes.size()));
    for (size_t i = 0; fifo.getNumReady() > 0; ++i)
    {
        const auto scope = fifo.read (1);
        const auto& e = h.processor.noteEvents[scope.startIndex1];
        EXPECT_EQ (e.note, notes[i].message.getNoteNumber());
        EXPECT_EQ (e.velocity, notes[i].message.getVelocity());
        EXPECT_EQ (e.lane + 1, notes[i].message.getChannel()); // default lanes play on their own channel
    }
}

TEST (AudioBlock, PreviewSoundsOnStereoAndStopsWhenSwitchedOff)
{
    if (testsupport::engineIsStandIn())
        GTEST_SKIP() << "the generator in this build only stands in";
    Harness h;
    h.set ("run", 1);
    h.runSeconds (10.0);
    EXPECT_GT (h.peak, 0.0f);

    // Switched off mid-note and on again after the music stopped: nothing may still hang on.
    h.set ("preview", 0);
    h.run (2);
    h.set ("run", 0);
    h.runSeconds (2.0);
    h.set ("preview", 1);
    h.peak = 0.0f;
    h.runSeconds (12.0); // longer than any release and the reverb tail
    h.peak = 0.0f;
    h.runSeconds (1.0);
    EXPECT_LT (h.peak, 1e-4f);
}
