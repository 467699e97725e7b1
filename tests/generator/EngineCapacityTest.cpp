#include "AllocationCounter.h"
#include "EngineTestSupport.h"
#include "LaneRig.h"

#include <algorithm>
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
Comparison compareWithUnbounded (const std::function<void (EngineSettings&, double)>& setup, double sampleRate,
                                 int32_t blockSize, double seconds)
{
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
        {
            AllocationWindow window;
            bounded->renderBlock (blockSize, false, 0.0, 120.0, boundedOut);
            result.allocations += window.count() + window.frees();
        }
        unbounded->renderBlock (blockSize, false, 0.0, 120.0, unboundedOut);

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
    EXPECT_LT (engine->pending.capacity() * sizeof (PendingNote), 2u << 20);
}
