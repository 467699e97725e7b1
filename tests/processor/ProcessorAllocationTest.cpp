#include "AllocationCounter.h"
#include "ProcessorHarness.h"

#include <random>

#include <gtest/gtest.h>

using testsupport::AllocationWindow;

namespace
{
// Direct ports that swallow every message, so a lane may have a port without a device.
class SilentBackend final : public MidiPortBackend
{
public:
    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override { return {}; }
    std::unique_ptr<MidiOutputPort> openDevice (const juce::String&) override { return std::make_unique<Port>(); }

private:
    struct Port final : MidiOutputPort
    {
        void sendMessageNow (const juce::MidiMessage&) override {}
    };
};

struct HostPlayHead final : juce::AudioPlayHead
{
    bool playing = false;
    double ppq = 0.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (120.0);
        info.setPpqPosition (ppq);
        return info;
    }
};

// One processor driven as a host drives it: a MIDI buffer and an audio buffer that live as
// long as the host does, and calls between blocks from the host's other thread (here the
// test's own, outside the counting window).
struct HostedProcessor
{
    HostedProcessor()
    {
        processor.prepareToPlay (48000.0, 1024);
        processor.setPlayHead (&head);
        midi.ensureSize (2048); // what JUCE's VST3 wrapper gives its plug-in
    }

    ~HostedProcessor() { processor.setPlayHead (nullptr); }

    // Only processBlock itself is counted.
    void block (int n)
    {
        buffer.setSize (2, n, false, false, true);
        {
            AllocationWindow window;
            processor.processBlock (buffer, midi);
            allocations += window.count();
            frees += window.frees();
        }
        for (const auto metadata : midi)
            if (metadata.getMessage().isNoteOn())
                ++noteOns;
        if (head.playing)
            head.ppq += n / 24000.0;
    }

    void set (const juce::String& id, float plain) { processor.setParameterValue (id, plain); }

    HalvaneProcessor processor{std::make_unique<SilentBackend>()};
    HostPlayHead head;
    juce::AudioBuffer<float> buffer{2, 1024};
    juce::MidiBuffer midi;
    int noteOns = 0;
    long allocations = 0;
    long frees = 0;
};

// Its own clock at the slowest tempo with the shortest chords, every macro at its busiest and
// humanizing at its widest; the preview off, so that only the generator's work is measured.
void setSlowestAndBusiest (HostedProcessor& host, float fadeIn)
{
    host.set ("clock", 0);
    host.set ("tempo", 20);
    host.set ("chord_beats", 2);
    host.set ("preview", 0);
    host.set ("level", 1);
    host.set ("humanize", 30);
    host.set ("fade_in", fadeIn);
    for (const auto* id : {"density", "motion", "space", "brightness"})
        host.set (id, 1);
}
} // namespace

// Everything a session asks of processBlock, counted from the first block after prepareToPlay:
// Play from stopped, every role with the preview sounding and the MIDI clock on a direct port,
// loops switched on mid-play, Stop and Play again, program changes and a state restore
// between blocks, "All notes off", host-synced play with a jump, and a Lead with a follower.
TEST (ProcessorAllocation, EveryBlockFromTheFirstAllocatesAndFreesNothing)
{
    HostedProcessor lead, follower;
    ASSERT_GE (lead.processor.getNumPrograms(), 3);
    for (auto* p : {&lead, &follower})
    {
        p->set ("clock", 0);
        p->set ("tempo", 120);
        p->set ("preview", 1);
        p->set ("clock_out", 1);
        p->processor.directMidi.setPortName (0, "A");
        for (int lane = 1; lane <= 8; ++lane)
        {
            const auto prefix = "l" + juce::String (lane) + "_";
            p->set (prefix + "on", 1);
            p->set (prefix + "role", (float)((lane - 1) % 7));
            p->set (prefix + "channel", (float)lane);
            p->set (prefix + "loop", 0);
            p->set (prefix + "loop_beats", 8);
            p->set (prefix + "echoes", (float)(lane % 3));
        }
    }
    follower.set ("link", linkFollow);
    const auto savedState = [&]
    {
        juce::MemoryBlock state;
        lead.processor.getStateInformation (state);
        return state;
    }();

    std::mt19937 random (9);
    // The host's other thread acts between blocks; only the blocks are counted.
    const auto play = [&] (double seconds)
    {
        for (int i = 0; i < (int)(seconds * 48000.0 / 544.0); ++i)
        {
            const auto n = (int)(64 + random() % 960);
            lead.block (n);
            follower.block (n);
        }
    };

    play (0.1); // stopped
    for (auto* p : {&lead, &follower})
        p->set ("run", 1);
    lead.set ("link", linkLead);
    play (8.0);
    for (auto* p : {&lead, &follower})
    {
        p->set ("l4_loop", 1);
        p->set ("l5_loop", 1);
    }
    play (12.0);
    const bool loopsReplay =
        ! lead.processor.engine.laneStates[3].recordingLoop && ! lead.processor.engine.laneStates[3].loopNotes.empty();

    lead.set ("run", 0);
    play (1.0);
    lead.set ("run", 1);
    play (6.0);

    // Program changes restart the session and bring new lanes, loops and roles.
    for (int program = 1; program <= 3; ++program)
    {
        lead.processor.setCurrentProgram (program);
        lead.set ("run", 1);
        play (4.0);
    }
    lead.processor.setStateInformation (savedState.getData(), (int)savedState.getSize());
    lead.set ("run", 1);
    play (4.0);

    lead.processor.allNotesOffRequest = true;
    follower.processor.allNotesOffRequest = true;
    play (2.0);

    for (auto* p : {&lead, &follower})
    {
        p->set ("clock", 1);
        p->head.playing = true;
        p->head.ppq = 64.0;
    }
    play (4.0);
    lead.head.ppq += 30.0;
    play (4.0);

    EXPECT_TRUE (loopsReplay);
    EXPECT_TRUE (lead.processor.engine.playing);
    EXPECT_GT (lead.noteOns, 100);
    EXPECT_GT (follower.noteOns, 100);
    EXPECT_GT (follower.processor.engine.lastLeadChordSerial, 0);
    for (const auto* p : {&lead, &follower})
    {
        EXPECT_EQ (p->allocations, 0);
        EXPECT_EQ (p->frees, 0);
    }
}

// A host sending blocks twice and ten times as long as it announced, with every lane on, the
// preview sounding and the clock on a direct port: the blocks, played in pieces of the announced
// length, allocate and free nothing, and their MIDI stays in the host's buffer as it was sized.
TEST (ProcessorAllocation, BlocksLongerThanAnnouncedAllocateNothing)
{
    HostedProcessor host;
    host.set ("clock", 0);
    host.set ("tempo", 140);
    host.set ("preview", 1);
    host.set ("clock_out", 1);
    host.processor.directMidi.setPortName (0, "A");
    for (int lane = 1; lane <= 8; ++lane)
    {
        const auto prefix = "l" + juce::String (lane) + "_";
        host.set (prefix + "on", 1);
        host.set (prefix + "density", 1);
        host.set (prefix + "echoes", 2);
    }
    host.set ("run", 1);
    for (int i = 0; i < 20; ++i)
        host.block (1024);
    for (int i = 0; i < 60; ++i)
        host.block (i % 2 == 0 ? 2 * 1024 : 10 * 1024);

    EXPECT_GT (host.noteOns, 100);
    EXPECT_EQ (host.allocations, 0);
    EXPECT_EQ (host.frees, 0);
}

// A host that announces far longer blocks after the first ones (a switch to offline
// rendering, say): 23 seconds, the longest the room is made for, at the slowest tempo, with
// every lane at its densest (eighths with eight long echoes) and every controller stream
// moving. The engine, the event copy and the host's MIDI buffer all get room for the new
// block size in prepareToPlay, so these blocks allocate nothing either and every event
// reaches the host.
TEST (ProcessorAllocation, LongerAnnouncedBlocksAllocateNothing)
{
    HostedProcessor host;
    setSlowestAndBusiest (host, 120);
    for (int lane = 1; lane <= 8; ++lane)
    {
        const auto prefix = "l" + juce::String (lane) + "_";
        host.set (prefix + "on", 1);
        host.set (prefix + "role", lane % 2 == 0 ? 3.0f : 6.0f);
        host.set (prefix + "channel", 1); // one channel: notes also cut each other off
        host.set (prefix + "rate", 4);
        for (const auto* suffix : {"density", "velocity", "length", "cc_depth"})
            host.set (prefix + suffix, 1);
        host.set (prefix + "echoes", 8);
        host.set (prefix + "echo_time", 4);
        host.set (prefix + "echo_decay", 0.95f);
        host.set (prefix + "cc", 20);
        host.set (prefix + "cc_shape", 1); // Drift: a new value on most ticks
        host.set (prefix + "drift", 50);
    }
    host.set ("run", 1);
    for (int i = 0; i < 50; ++i)
        host.block (1024);

    constexpr int longBlock = 23 * 44100;
    host.processor.prepareToPlay (44100.0, longBlock);
    size_t mostEvents = 0;
    bool everyEventDelivered = true;
#ifdef HALVANE_UNDER_SANITIZER
    constexpr int longBlocks = 6;
#else
    constexpr int longBlocks = 10;
#endif
    for (int i = 0; i < longBlocks; ++i)
    {
        host.block (longBlock);
        mostEvents = std::max (mostEvents, host.processor.engine.events.size());
        everyEventDelivered =
            everyEventDelivered && host.midi.getNumEvents() == (int)host.processor.engine.events.size();
    }

    // The room grew for these blocks, and they carry over a third of the room made at
    // construction (which is a Follow instance's, four times what blocks of eighths on the own
    // clock need), far more than blocks of the first size can.
    EXPECT_GT (host.processor.engine.events.capacity(), maxBlockEvents);
    EXPECT_GT (mostEvents, maxBlockEvents / 3);
    EXPECT_TRUE (everyEventDelivered);
    EXPECT_GT (host.noteOns, 10000);
    EXPECT_EQ (host.allocations, 0);
    EXPECT_EQ (host.frees, 0);
}

// A Follow instance at 20 BPM behind a Lead at 140 BPM with 2-beat chords: its eight Pad, Drone
// and Bass lanes at their densest with eight long echoes strike again at every change of the
// Lead, 3.5 a beat. Played until its queue is at its fullest (the last echoes of the first
// notes end 73 beats, 220 s, after them), with the room made at construction and in
// prepareToPlay: nothing is allocated or freed, and the queue stays clear of its room (the
// generator's tests compare every note with unbounded lists).
TEST (ProcessorAllocation, FollowBehindTheFastestLeadAllocatesNothing)
{
    HostedProcessor lead, follower;
    lead.set ("clock", 0);
    lead.set ("tempo", 140);
    lead.set ("chord_beats", 2);
    lead.set ("motion", 1);
    lead.set ("breath", 0);
    lead.set ("preview", 0);
    for (int lane = 1; lane <= 8; ++lane)
        lead.set ("l" + juce::String (lane) + "_on", 0);
    lead.set ("link", linkLead);

    setSlowestAndBusiest (follower, 0);
    const int32_t roles[8] = {padRole, padRole, padRole, droneRole, droneRole, bassRole, padRole, bassRole};
    for (int lane = 1; lane <= 8; ++lane)
    {
        const auto prefix = "l" + juce::String (lane) + "_";
        follower.set (prefix + "on", 1);
        follower.set (prefix + "role", (float)roles[lane - 1]);
        follower.set (prefix + "loop", 0);
        follower.set (prefix + "channel", (float)(lane % 3 + 1));
        for (const auto* suffix : {"density", "velocity", "length", "prob"})
            follower.set (prefix + suffix, 1);
        follower.set (prefix + "voices", 8);
        follower.set (prefix + "echoes", 8);
        follower.set (prefix + "echo_time", 4);
        follower.set (prefix + "echo_decay", 0.95f);
    }
    follower.set ("link", linkFollow);
    lead.set ("run", 1);
    follower.set ("run", 1);

    const auto& engine = follower.processor.engine;
    size_t mostQueued = 0;
    int changesTaken = 0;
    int lastSerial = 0;
    for (int i = 0; i < (int)(230.0 * 48000.0 / 1024.0); ++i)
    {
        lead.block (1024);
        follower.block (1024);
        mostQueued = std::max (mostQueued, engine.pending.size());
        changesTaken += engine.lastLeadChordSerial != lastSerial ? 1 : 0;
        lastSerial = engine.lastLeadChordSerial;
    }

    EXPECT_GT (changesTaken, 260); // one every 6/7 s
    EXPECT_GT (follower.noteOns, 40000);
    EXPECT_GT (mostQueued, 50000u);
    EXPECT_LT (mostQueued, engine.pending.capacity() / 2);
    for (const auto* p : {&lead, &follower})
    {
        EXPECT_EQ (p->allocations, 0);
        EXPECT_EQ (p->frees, 0);
    }
}

// JUCE's containers take their storage from malloc; the counter must see that too.
TEST (ProcessorAllocation, CounterSeesWhatJuceContainersAllocate)
{
    static juce::MidiBuffer kept; // kept alive so that the allocation cannot be elided
    AllocationWindow window;
    kept.ensureSize (4096);
    kept = juce::MidiBuffer();
    EXPECT_GE (window.count(), HALVANE_COUNTS_MALLOC ? 1 : 0);
    EXPECT_GE (window.frees(), HALVANE_COUNTS_MALLOC ? 1 : 0);
}
