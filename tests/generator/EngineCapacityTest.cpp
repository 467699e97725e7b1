#include "AllocationCounter.h"
#include "EngineTestSupport.h"
#include "LaneRig.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

using testsupport::AllocationWindow;

using namespace enginetest;

namespace
{
// The heaviest the ranges allow for every lane: eighths that always hit and always sound,
// eight echoes four beats apart, stretched twice by space, decaying by only 0.95, loud
// enough that all eight stay above the cut-off; the shortest chords, the fastest tempo and
// the widest humanize.
void heaviestGlobals (EngineSettings& s)
{
    s.run = true;
    s.clockHost = false;
    s.tempo = 140.0f;
    s.density = 1.0f;
    s.motion = 1.0f;
    s.space = 1.0f;
    s.brightness = 1.0f;
    s.level = 1.0f;
    s.chordBeats = 2.0f;
    s.humanize = 30.0f;
    s.fadeIn = 0.0f;
}

void heaviestLane (LaneSettings& l, int lane, int32_t role)
{
    l.on = true;
    l.role = role;
    l.channel = lane % 3 + 1; // shared channels: notes cut each other off as well
    l.rate = 4;
    l.density = 1.0f;
    l.prob = 1.0f;
    l.velocity = 1.0f;
    l.length = 1.0f;
    l.voices = 8;
    l.echoes = 8;
    l.echoTime = 4.0f;
    l.echoDecay = 0.95f;
}

void eightLanesOfEighths (EngineSettings& s, double)
{
    heaviestGlobals (s);
    for (int lane = 0; lane < 8; ++lane)
        heaviestLane (s.lanes[static_cast<size_t> (lane)], lane, lane % 2 == 0 ? arpRole : pulseRole);
}

// Pads looping 2- and 3-beat passes, each switched on half a beat before a chord change so
// that its recorded pass holds three Pad steps: 24 notes replayed every 3 beats.
void loopedPadsCatchingChordChanges (EngineSettings& s, double beat)
{
    heaviestGlobals (s);
    for (int lane = 0; lane < 8; ++lane)
    {
        auto& l = s.lanes[static_cast<size_t> (lane)];
        heaviestLane (l, lane, lane < 6 ? padRole : droneRole);
        l.loop = true;
        l.loopBeats = lane % 2 == 0 ? 3.0f : 2.0f;
        l.mutate = 0.0f;
        l.on = beat >= 1.5 + 2.0 * lane;
    }
}

// Loops that mutate on every replay (motion 1 makes mutate 1 a certainty), so their notes
// wander through the passes for minutes: eighths in the longest passes, the other roles in
// short ones.
void wanderingLoops (EngineSettings& s, double)
{
    heaviestGlobals (s);
    const int32_t roles[8] = {arpRole, pulseRole, arpRole, pulseRole, padRole, droneRole, cloudRole, melodyRole};
    for (int lane = 0; lane < 8; ++lane)
    {
        auto& l = s.lanes[static_cast<size_t> (lane)];
        heaviestLane (l, lane, roles[lane]);
        l.loop = true;
        l.loopBeats = lane < 4 ? 128.0f : 2.0f + static_cast<float> (lane);
        l.mutate = 1.0f;
    }
}

// Two Arp lanes at eighths with long, slowly decaying echoes, the rest of a new project as it
// comes, on the engine's own clock at 60 BPM.
void twoArpsWithLongEchoes (EngineSettings& s, double)
{
    s.run = true;
    s.clockHost = false;
    s.tempo = 60.0f;
    applyProjectLaneDefaults (s);
    for (size_t lane = 0; lane < 2; ++lane)
    {
        auto& l = s.lanes[lane];
        l.role = arpRole;
        l.rate = 4;
        l.echoes = 8;
        l.echoTime = 4.0f;
        l.echoDecay = 0.95f;
    }
}

// A Follow instance's chord lanes at their densest: eight Pad, Drone and Bass lanes (or eight
// Pads) that strike again at every chord change of the Lead, with eight long echoes each.
void followingChordLanes (EngineSettings& s, const int32_t (&roles)[8], float tempo)
{
    heaviestGlobals (s);
    s.tempo = tempo;
    for (int lane = 0; lane < 8; ++lane)
        heaviestLane (s.lanes[static_cast<size_t> (lane)], lane, roles[lane]);
}

void padDroneBassFollowing (EngineSettings& s, double)
{
    followingChordLanes (s, {padRole, padRole, padRole, droneRole, droneRole, bassRole, padRole, bassRole}, 20.0f);
}

void eightPadsFollowing (EngineSettings& s, double)
{
    followingChordLanes (s, {padRole, padRole, padRole, padRole, padRole, padRole, padRole, padRole}, 20.0f);
}

// The Lead that changes chord most often: 2-beat chords at 140 BPM on its own clock, every
// 6/7 of a second, with no lane of its own playing.
struct FastestLead
{
    std::unique_ptr<GeneratorEngine> engine = std::make_unique<GeneratorEngine>();
    LinkState published;

    explicit FastestLead (double sampleRate)
    {
        engine->setSampleRate (sampleRate);
        auto& s = engine->settings;
        s.run = true;
        s.clockHost = false;
        s.tempo = 140.0f;
        s.chordBeats = 2.0f;
        s.motion = 1.0f;
        s.breath = 0.0f;
    }

    // One block, then the state a Lead publishes after it (as the processor fills it).
    void renderAndPublish (int32_t blockSize, std::vector<EngineEvent>& scratch)
    {
        engine->renderBlock (blockSize, false, 0.0, 120.0, scratch);
        published = LinkState{};
        published.key = engine->settings.key;
        published.scale = engine->settings.scale;
        published.chordRoot = engine->chord.root;
        for (auto pitchClass : engine->chord.pitchClasses)
            published.pitchClassMask = static_cast<uint16_t> (published.pitchClassMask | (1u << pitchClass));
        published.chordSerial = engine->chordSerial;
        published.chordStartBeat = engine->chordStartBeat;
        published.chordLengthBeats = engine->currentChordLengthBeats;
        if (newChordEveryBlock)
        {
            published.chordSerial = ++blocks;
            published.chordRoot = blocks % 12;
            published.pitchClassMask = static_cast<uint16_t> (1u << (blocks % 12));
        }
    }

    // A Lead whose link or Play is switched off and on before every block: a new chord each time.
    bool newChordEveryBlock = false;
    int32_t blocks = 0;

    // What the processor hands a Follow instance before its block.
    void leadTheWay (GeneratorEngine& follower) const
    {
        follower.linkFollowing = true;
        follower.leadState = published;
        follower.settings.key = published.key;
        follower.settings.scale = published.scale;
    }
};

// Sanitizer builds play a third as long, but long enough for the echoes of the first notes
// to have died away, so that the queue has reached its fullest.
double musicSeconds (double seconds)
{
#ifdef HALVANE_UNDER_SANITIZER
    return std::max (seconds / 3.0, 45.0);
#else
    return seconds;
#endif
}

bool sameEvents (const std::vector<EngineEvent>& a, const std::vector<EngineEvent>& b)
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(),
                       [] (const EngineEvent& x, const EngineEvent& y)
                       {
                           return x.sampleOffset == y.sampleOffset && x.status == y.status && x.data1 == y.data1 &&
                                  x.data2 == y.data2 && x.size == y.size && x.lane == y.lane;
                       });
}

struct Comparison
{
    size_t blocks = 0;
    size_t differingBlocks = 0;
    size_t noteOns = 0;
    size_t mostPendingAfterABlock = 0;
    long allocations = 0;
    size_t pendingRoom = 0, eventRoom = 0;
    size_t unboundedPendingRoom = 0, unboundedEventRoom = 0;
};

// Plays the same settings through an engine that keeps to the room it reserved for the
// block size and through one whose lists may grow without limit, and compares every block.
// Settings are applied before each block, as the processor does.
// With followFastestLead, both play as Follow instances behind the same FastestLead; with
// hostBeat above 0 they play to a host's clock from that beat at their tempo setting.
Comparison compareWithUnbounded (const std::function<void (EngineSettings&, double)>& setup, double sampleRate,
                                 int32_t blockSize, double seconds, bool followFastestLead = false,
                                 double hostBeat = 0.0, bool newLeadChordEveryBlock = false)
{
    FastestLead lead (sampleRate);
    lead.newChordEveryBlock = newLeadChordEveryBlock;
    std::vector<EngineEvent> leadOut;
    leadOut.reserve (maxBlockEvents);
    auto bounded = std::make_unique<GeneratorEngine>();
    auto unbounded = std::make_unique<GeneratorEngine>();
    unbounded->listsKeepToReserve = false;
    for (auto* engine : {bounded.get(), unbounded.get()})
    {
        engine->setSampleRate (sampleRate);
        engine->reserveForBlocks (blockSize);
    }
    std::vector<EngineEvent> boundedOut, unboundedOut;
    boundedOut.reserve (bounded->events.capacity());

    Comparison result;
    result.pendingRoom = bounded->pending.capacity();
    result.eventRoom = bounded->events.capacity();
    const auto blocks = static_cast<size_t> (seconds * sampleRate / blockSize);
    for (size_t i = 0; i < blocks; ++i)
    {
        setup (bounded->settings, bounded->lastBlockEndBeat);
        setup (unbounded->settings, unbounded->lastBlockEndBeat);
        if (followFastestLead)
        {
            lead.renderAndPublish (blockSize, leadOut);
            lead.leadTheWay (*bounded);
            lead.leadTheWay (*unbounded);
        }
        const bool hostPlays = hostBeat > 0.0;
        const auto hostTempo = static_cast<double> (bounded->settings.tempo);
        if (hostPlays)
        {
            bounded->settings.clockHost = true;
            unbounded->settings.clockHost = true;
        }
        {
            AllocationWindow window;
            bounded->renderBlock (blockSize, hostPlays, hostBeat, hostTempo, boundedOut);
            result.allocations += window.count() + window.frees();
        }
        unbounded->renderBlock (blockSize, hostPlays, hostBeat, hostTempo, unboundedOut);
        if (hostPlays)
            hostBeat += blockSize / sampleRate * hostTempo / 60.0;

        if (! sameEvents (boundedOut, unboundedOut))
            ++result.differingBlocks;
        result.noteOns += static_cast<size_t> (std::count_if (unboundedOut.begin(), unboundedOut.end(),
                                                              [] (const EngineEvent& e) { return isNoteOn (e); }));
        result.mostPendingAfterABlock = std::max (result.mostPendingAfterABlock, unbounded->pending.size());
    }
    result.blocks = blocks;
    result.unboundedPendingRoom = unbounded->pending.capacity();
    result.unboundedEventRoom = unbounded->events.capacity();
    return result;
}
} // namespace

TEST (EngineCapacity, HeaviestSettingsPlayEveryNoteOfUnboundedStorage)
{
    // The largest blocks the room is made for by default, and a host that announces blocks
    // four times as long. An unbounded run whose lists never had to grow past the room, and
    // whose every block equals the bounded run's, shows that nothing was dropped.
    struct Case
    {
        const char* name;
        std::function<void (EngineSettings&, double)> setup;
        int32_t blockSize;
        double seconds;
        double leastNoteOnsPerSecond;
    };
    const Case cases[] = {
        {"eight lanes of eighths", eightLanesOfEighths, 8192, 180.0, 1000.0},
        {"eight lanes of eighths, 4x blocks", eightLanesOfEighths, 32768, 60.0, 900.0},
        {"looped Pads catching chord changes", loopedPadsCatchingChordChanges, 8192, 120.0, 400.0},
        {"wandering loops", wanderingLoops, 8192, 240.0, 250.0},
    };

    for (const auto& c : cases)
    {
        const double seconds = musicSeconds (c.seconds);
        const auto run = compareWithUnbounded (c.setup, 44100.0, c.blockSize, seconds);
        EXPECT_EQ (run.differingBlocks, 0u) << c.name;
        EXPECT_EQ (run.unboundedPendingRoom, run.pendingRoom) << c.name;
        EXPECT_EQ (run.unboundedEventRoom, run.eventRoom) << c.name;
        EXPECT_EQ (run.allocations, 0) << c.name;
        EXPECT_GT (static_cast<double> (run.noteOns), c.leastNoteOnsPerSecond * seconds) << c.name;
    }
}

TEST (EngineCapacity, FollowInstanceBehindTheFastestLeadPlaysEveryNote)
{
    // The Lead changes chord every 6/7 s and the Follow's chord lanes strike again at every
    // change. Echo 8 of a Pad note ends at most 5.2 + 64 + 4 = 73.2 beats after its step, so
    // the queue is at its fullest (it holds what 73 beats of changes left) from 220 s on at
    // 20 BPM: 3.5 changes a beat. At 36 BPM the changes lie just over half a beat apart, so
    // that the chord lanes also strike at the end of each chord that a change set, when the
    // Follow's beats run ahead of the Lead's (here a host's clock far on): 4 steps a beat, the
    // most there can be, and full from 122 s on. These runs are as long under the sanitizers:
    // a shorter one would not reach the fullest queue.
    struct Case
    {
        const char* name;
        std::function<void (EngineSettings&, double)> setup;
        int32_t blockSize;
        double hostBeat;
        double seconds;
        double leastNoteOnsPerSecond;
    };
    const auto eightPadsAhead = [] (EngineSettings& s, double) {
        followingChordLanes (s, {padRole, padRole, padRole, padRole, padRole, padRole, padRole, padRole}, 36.0f);
    };
    const Case cases[] = {
        {"Pad, Drone and Bass lanes at 20 BPM", padDroneBassFollowing, 8192, 0.0, 230.0, 180.0},
        {"eight Pads at 20 BPM", eightPadsFollowing, 8192, 0.0, 230.0, 280.0},
        // Short blocks, so that the changes are taken no later than they come.
        {"eight Pads at 36 BPM, ahead of the Lead's beats", eightPadsAhead, 512, 1.0e6, 130.0, 450.0},
    };

    for (const auto& c : cases)
    {
        const auto run = compareWithUnbounded (c.setup, 44100.0, c.blockSize, c.seconds, true, c.hostBeat);
        EXPECT_EQ (run.differingBlocks, 0u) << c.name;
        EXPECT_EQ (run.unboundedPendingRoom, run.pendingRoom) << c.name;
        EXPECT_EQ (run.unboundedEventRoom, run.eventRoom) << c.name;
        EXPECT_EQ (run.allocations, 0) << c.name;
        EXPECT_GT (static_cast<double> (run.noteOns), c.leastNoteOnsPerSecond * c.seconds) << c.name;
        std::printf ("[ figure   ] %s: at most %zu edges queued, room for %zu\n", c.name, run.mostPendingAfterABlock,
                     run.pendingRoom);
    }
}

TEST (EngineCapacity, TwoArpsWithLongEchoesLoseNoNote)
{
    // At 60 BPM in 512-sample blocks: nearly three thousand edges wait at once, most of them
    // echoes, and every note still plays.
    const auto run = compareWithUnbounded (twoArpsWithLongEchoes, 48000.0, 512, 60.0);
    EXPECT_EQ (run.differingBlocks, 0u);
    EXPECT_EQ (run.unboundedPendingRoom, run.pendingRoom);
    EXPECT_GT (run.mostPendingAfterABlock, 2048u);
    EXPECT_GT (run.noteOns, 3500u);
    EXPECT_EQ (run.allocations, 0);
}

TEST (EngineCapacity, RoomGrowsWithTheAnnouncedBlockAndNeverShrinks)
{
    auto engine = std::make_unique<GeneratorEngine>();
    engine->setSampleRate (44100.0);
    EXPECT_GE (engine->pending.capacity(), maxPendingEdges);
    EXPECT_GE (engine->events.capacity(), maxBlockEvents);

    engine->reserveForBlocks (65536);
    const auto pendingRoom = engine->pending.capacity();
    const auto eventRoom = engine->events.capacity();
    EXPECT_GT (pendingRoom, maxPendingEdges);
    EXPECT_GT (eventRoom, maxBlockEvents);

    engine->reserveForBlocks (64);
    EXPECT_EQ (engine->pending.capacity(), pendingRoom);
    EXPECT_EQ (engine->events.capacity(), eventRoom);

    // A block longer than the scheduler can serve earns no more room, whatever is announced.
    engine->reserveForBlocks (std::numeric_limits<int32_t>::max());
    EXPECT_EQ (engine->pending.capacity(), capacity::pendingEdgesFor (capacity::longestBlockBeats));
    EXPECT_EQ (engine->events.capacity(),
               capacity::blockEventsFor (capacity::longestBlockBeats, capacity::longestBlockSeconds));
    // A Follow instance's room (EngineCapacity.h), for the longest block: 5.6 MB.
    EXPECT_LT (engine->pending.capacity() * sizeof (PendingNote), 6u << 20);
}

// Outside the ranges, what the engine limits itself: a host at 999 BPM (the engine plays no
// faster than 140 BPM on its own clock), with every lane at its densest; and a Follow whose
// Lead brings a new chord before every block (its link or Play switched off and on each time):
// the Follow takes one per 0.75 s at most.
TEST (EngineCapacity, FastHostAndRestlessLeadPlayEveryNote)
{
    const auto at999 = [] (EngineSettings& s, double beat)
    {
        eightLanesOfEighths (s, beat);
        s.tempo = 999.0f;
    };
    struct Case
    {
        const char* name;
        std::function<void (EngineSettings&, double)> setup;
        int32_t blockSize;
        double hostBeat;
        double seconds;
        bool restlessLead;
        double leastNoteOnsPerSecond;
    };
    const Case cases[] = {
        // The floors hold for the shorter spans of sanitizer builds too, where the first minute
        // (fades, the first chords) weighs more: 930 and 39 note-ons a second there.
        {"eight lanes of eighths, host at 999 BPM", at999, 8192, 1.0, 120.0, false, 800.0},
        {"eight lanes of eighths, host at 999 BPM, blocks of 512", at999, 512, 1.0, 60.0, false, 800.0},
        {"Pad, Drone and Bass lanes at 20 BPM, a new Lead chord every block", padDroneBassFollowing, 512, 0.0, 230.0,
         true, 30.0},
    };
    for (const auto& c : cases)
    {
        const auto run = compareWithUnbounded (c.setup, 44100.0, c.blockSize, musicSeconds (c.seconds), c.restlessLead,
                                               c.hostBeat, c.restlessLead);
        EXPECT_EQ (run.differingBlocks, 0u) << c.name;
        EXPECT_EQ (run.unboundedPendingRoom, run.pendingRoom) << c.name;
        EXPECT_EQ (run.unboundedEventRoom, run.eventRoom) << c.name;
        EXPECT_EQ (run.allocations, 0) << c.name;
        EXPECT_GT (static_cast<double> (run.noteOns), c.leastNoteOnsPerSecond * musicSeconds (c.seconds)) << c.name;
        std::printf ("[ figure   ] %s: %zu note-ons, at most %zu edges queued, room for %zu\n", c.name, run.noteOns,
                     run.mostPendingAfterABlock, run.pendingRoom);
    }
}
