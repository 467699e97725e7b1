#include "AllocationCounter.h"
#include "ProcessorHarness.h"

#include <random>
#include <thread>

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
        if (! counted)
            processor.processBlock (buffer, midi);
        else
        {
            AllocationWindow window;
            processor.processBlock (buffer, midi);
            allocations += window.count();
            frees += window.frees();
        }
        for (const auto metadata : midi)
            if (metadata.getMessage().isNoteOn())
            {
                ++noteOns;
                ++pitchClassNotes[metadata.getMessage().getNoteNumber() % 12];
            }
        mostQueued = std::max (mostQueued, processor.engine.pending.size());
        if (head.playing)
            head.ppq += n / 24000.0;
    }

    void set (const juce::String& id, float plain) { processor.setParameterValue (id, plain); }

    HalvaneProcessor processor{std::make_unique<SilentBackend>()};
    HostPlayHead head;
    juce::AudioBuffer<float> buffer{2, 1024};
    juce::MidiBuffer midi;
    int noteOns = 0;
    int pitchClassNotes[12]{};
    size_t mostQueued = 0;
    bool counted = true; // only one thread at a time counts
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

namespace
{
// The note-ons outside the major scale on the key.
int notesOutsideMajor (const HostedProcessor& p, int key)
{
    const int major[] = {0, 2, 4, 5, 7, 9, 11};
    int outside = p.noteOns;
    for (auto step : major)
        outside -= p.pitchClassNotes[(key + step) % 12];
    return outside;
}

bool sameOutput (const HalvaneProcessor& a, const HalvaneProcessor& b)
{
    return std::equal (a.engine.events.begin(), a.engine.events.end(), b.engine.events.begin(), b.engine.events.end(),
                       [] (const EngineEvent& x, const EngineEvent& y)
                       {
                           return x.sampleOffset == y.sampleOffset && x.status == y.status && x.data1 == y.data1 &&
                                  x.data2 == y.data2 && x.lane == y.lane;
                       });
}

// Several Leads, each on its own clock in a key of its own, and a Follow in a key of its own
// with seven lanes on and dense: the Follow must follow the Lead that became a Lead first
// (C major here) and no other, and play as often as behind that Lead alone.
struct LeadsAndFollow
{
    static constexpr int keys[3] = {0, 6, 3}; // C, F# and Eb major
    static constexpr float tempi[3] = {60.0f, 96.0f, 120.0f};

    explicit LeadsAndFollow (int numLeads)
    {
        for (int i = 0; i < numLeads; ++i)
            leads.push_back (std::make_unique<HostedProcessor>());
        for (size_t i = 0; i < leads.size(); ++i)
        {
            auto& lead = *leads[i];
            lead.set ("clock", 0);
            lead.set ("tempo", tempi[i]);
            lead.set ("key", (float)keys[i]);
            lead.set ("scale", 0);
            lead.set ("preview", 0);
            lead.set ("link", linkLead);
            lead.set ("run", 1);
            lead.block (512); // Leads in turn: the first is the first Lead
        }
        for (auto* f : {&follower, &unbounded})
        {
            f->set ("clock", 0);
            f->set ("key", 9);
            f->set ("scale", 1);
            f->set ("preview", 0);
            f->set ("density", 0.9f);
            for (int lane = 1; lane <= 8; ++lane)
                f->set ("l" + juce::String (lane) + "_on", lane == 7 ? 0.0f : 1.0f);
            f->set ("link", linkFollow);
            f->set ("run", 1);
        }
        unbounded.processor.engine.listsKeepToReserve = false;
    }

    // Blocks of 512 in the given order of Leads, the Follows last, or first.
    void play (double seconds, bool alternate, bool followFirst)
    {
        for (int i = 0; i < (int)(seconds * 48000.0 / 512.0); ++i)
        {
            if (followFirst)
                followBlock();
            for (size_t k = 0; k < leads.size(); ++k)
                leads[alternate && i % 2 == 1 ? leads.size() - 1 - k : k]->block (512);
            if (! followFirst)
                followBlock();
        }
    }

    void followBlock()
    {
        follower.block (512);
        unbounded.block (512);
        differingBlocks += sameOutput (follower.processor, unbounded.processor) ? 0 : 1;
        followedFirst = followedFirst && follower.processor.followedLeadTicket() == leads[0]->processor.linkTicket();
    }

    std::vector<std::unique_ptr<HostedProcessor>> leads;
    HostedProcessor follower, unbounded;
    int differingBlocks = 0;
    bool followedFirst = true;
};
} // namespace

// Two and three Leads, their blocks in one order, alternating, or after the Follow's: the
// Follow plays in the first Lead's key only, every note of lists that may grow, and
// allocates nothing; it plays about as many notes as behind that Lead alone.
TEST (ProcessorAllocation, FollowFollowsOneOfSeveralLeads)
{
    int aloneNoteOns = 0;
    {
        LeadsAndFollow alone (1);
        alone.play (60.0, false, false);
        aloneNoteOns = alone.follower.noteOns;
    }
    EXPECT_GT (aloneNoteOns, 200);

    struct Case
    {
        int leads;
        bool alternate, followFirst;
    };
    for (const auto& c :
         {Case{2, true, false}, Case{2, false, true}, Case{3, true, false}, Case{3, false, false}, Case{3, true, true}})
    {
        const auto name = std::to_string (c.leads) + (c.alternate ? " alternating" : " in order") +
                          (c.followFirst ? ", Follow first" : "");
        LeadsAndFollow rig (c.leads);
        rig.play (60.0, c.alternate, c.followFirst);
        EXPECT_TRUE (rig.followedFirst) << name;
        EXPECT_EQ (notesOutsideMajor (rig.follower, 0), 0) << name;
        EXPECT_EQ (rig.differingBlocks, 0) << name;
        EXPECT_LT (rig.follower.noteOns, aloneNoteOns * 3 / 2) << name;
        EXPECT_GT (rig.follower.noteOns, aloneNoteOns / 2) << name;
        EXPECT_EQ (rig.follower.allocations + rig.follower.frees, 0) << name;
        std::printf ("[ figure   ] %s: %d note-ons (%d behind one Lead), at most %zu edges queued\n", name.c_str(),
                     rig.follower.noteOns, aloneNoteOns, rig.follower.mostQueued);

        // The first Lead stops leading: the Follow takes the next, F# major, from then on.
        rig.leads[0]->set ("link", linkOff);
        rig.play (10.0, c.alternate, c.followFirst); // until the notes and echoes from before have played
        const auto secondTicket = rig.leads[1]->processor.linkTicket();
        EXPECT_EQ (rig.follower.processor.followedLeadTicket(), secondTicket) << name;
        std::fill (std::begin (rig.follower.pitchClassNotes), std::end (rig.follower.pitchClassNotes), 0);
        rig.follower.noteOns = 0;
        rig.play (20.0, c.alternate, c.followFirst);
        EXPECT_EQ (rig.follower.processor.followedLeadTicket(), secondTicket) << name;
        EXPECT_GT (rig.follower.noteOns, 50) << name;
        EXPECT_EQ (notesOutsideMajor (rig.follower, 6), 0) << name;
        EXPECT_EQ (rig.differingBlocks, 0) << name;
        EXPECT_EQ (rig.follower.allocations + rig.follower.frees, 0) << name;
    }
}

// The Leads and the Follow each on a thread of its own, the Leads as fast as they run: the
// Follow follows the first Lead only, keeps within its room and allocates nothing (the
// counter watches one thread at a time: the Follow's).
TEST (ProcessorAllocation, FollowBehindLeadsOnTheirOwnThreads)
{
    LeadsAndFollow rig (3);
    std::atomic<bool> done{false};
    std::atomic<int> leadBlocks[3]{};
    std::atomic<int> followBlocks{0};
    std::vector<std::thread> threads;
    for (auto& lead : rig.leads)
        lead->counted = false;
    for (size_t k = 0; k < rig.leads.size(); ++k)
        threads.emplace_back (
            [&done, &followBlocks, &lead = *rig.leads[k], &blocks = leadBlocks[k]]
            {
                while (! done.load())
                {
                    if (blocks.load() > followBlocks.load())
                    {
                        std::this_thread::yield();
                        continue;
                    }
                    lead.block (512);
                    ++blocks;
                }
            });
    for (int i = 0; i < (int)(60.0 * 48000.0 / 512.0); ++i)
    {
        // As a host runs its tracks in parallel: each takes its next block once every one has
        // done the last; within that, the threads run as they are scheduled.
        for (auto& blocks : leadBlocks)
            while (blocks.load() < i)
                std::this_thread::yield();
        followBlocks = i;
        rig.follower.block (512);
        if (rig.follower.processor.followedLeadTicket() != rig.leads[0]->processor.linkTicket() && rig.followedFirst)
            std::printf ("block %d follows %llu, first %llu following %d\n", i,
                         (unsigned long long)rig.follower.processor.followedLeadTicket(),
                         (unsigned long long)rig.leads[0]->processor.linkTicket(),
                         (int)rig.follower.processor.engine.linkFollowing);
        rig.followedFirst =
            rig.followedFirst && rig.follower.processor.followedLeadTicket() == rig.leads[0]->processor.linkTicket();
    }
    done = true;
    followBlocks = 1 << 30;
    for (auto& t : threads)
        t.join();

    const auto& engine = rig.follower.processor.engine;
    EXPECT_TRUE (rig.followedFirst);
    EXPECT_GT (rig.follower.noteOns, 200);
    EXPECT_EQ (notesOutsideMajor (rig.follower, 0), 0);
    EXPECT_LT (rig.follower.mostQueued, engine.pending.capacity());
    EXPECT_EQ (rig.follower.allocations + rig.follower.frees, 0);
    std::printf ("[ figure   ] three Leads on their own threads: %d note-ons, at most %zu edges queued\n",
                 rig.follower.noteOns, rig.follower.mostQueued);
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
