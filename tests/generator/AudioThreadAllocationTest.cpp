#include "EngineTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include <gtest/gtest.h>

// Counts every allocation made through the global operator new while a test holds the
// counter open, so that the audio-thread work can be shown to allocate nothing once
// the engine's lists are reserved.
namespace
{
std::atomic<bool> countingAllocations{false};
std::atomic<long> allocationCount{0};

struct AllocationWindow
{
    AllocationWindow()
    {
        allocationCount = 0;
        countingAllocations = true;
    }
    ~AllocationWindow() { countingAllocations = false; }
    long count() const { return allocationCount.load(); }
};
} // namespace

void* operator new (std::size_t size)
{
    if (countingAllocations.load (std::memory_order_relaxed))
        allocationCount.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }

using namespace enginetest;

TEST (AudioThreadAllocation, CounterSeesAnAllocation)
{
    static std::unique_ptr<int> kept; // kept alive so that the allocation cannot be elided
    AllocationWindow window;
    kept = std::make_unique<int> (1);
    EXPECT_EQ (window.count(), 1);
}

TEST (AudioThreadAllocation, NoteSchedulingSortAndControllersAllocateNothing)
{
    // Lanes that step are left out (the test below runs them); what is measured here is
    // the per-block work every lane's notes go through:
    // scheduling with humanize and echoes, re-triggers on shared channels, the pending
    // flush, the stable event sort and the capture ring.
    auto engine = makeQuietEngine();
    engine->settings.humanize = 12.0f;
    engine->settings.tempo = 60.0f;
    engine->settings.chordBeats = 64.0f;
    engine->settings.motion = 0.0f; // one chord for 128 seconds: no chord change in the window
    for (int lane = 0; lane < 8; ++lane)
    {
        auto& l = engine->settings.lanes[static_cast<size_t> (lane)];
        l.channel = lane % 3 + 1;
        l.echoes = lane % 4;
    }

    std::vector<EngineEvent> out;
    out.reserve (4096);
    std::mt19937 random (11);
    const auto block = [&]
    {
        engine->stepBeat = engine->lastBlockEndBeat;
        for (unsigned k = random() % 6; k > 0; --k)
            engine->scheduleNote (static_cast<int32_t> (random() % 8), engine->stepBeat + (random() % 100) / 200.0,
                                  60 + static_cast<int32_t> (random() % 5), 1 + static_cast<int32_t> (random() % 127),
                                  0.05 + (random() % 100) / 40.0);
        engine->renderBlock (static_cast<int32_t> (64 + random() % 960), false, 0.0, 120.0, out);
    };

    for (int i = 0; i < 200; ++i)
        block();
    ASSERT_TRUE (engine->playing);
    const int32_t chordBefore = engine->chordSerial;

    size_t events = 0;
    AllocationWindow window;
    for (int i = 0; i < 6000; ++i)
    {
        block();
        events += out.size();
    }
    const long allocations = window.count();

    EXPECT_EQ (engine->chordSerial, chordBefore);
    EXPECT_GT (events, 20000u);
    EXPECT_EQ (allocations, 0);
}

TEST (AudioThreadAllocation, ControllerStreamsAllocateNothing)
{
    // Every lane on with every curve, drift, tuning and the controller-7 fade, driven tick by
    // tick as the block loop does once the lanes have stepped.
    auto engine = std::make_unique<GeneratorEngine>();
    engine->events.reserve (4096);
    engine->settings.tuneBend = true;
    engine->settings.refPitch = 436.0f;
    engine->settings.breath = 5.0f;
    engine->settings.fadeIn = 30.0f;
    engine->settings.session = 2.0f;
    for (int lane = 0; lane < 8; ++lane)
    {
        auto& l = engine->settings.lanes[static_cast<size_t> (lane)];
        l.on = true;
        l.channel = lane + 1;
        l.cc = 20 + lane;
        l.ccShape = lane % 4;
        l.ccDepth = 0.7f;
        l.drift = 20.0f;
        engine->laneStates[lane].active = true;
        engine->laneStates[lane].soundingCount = lane % 2;
    }

    int64_t position = 0;
    size_t sent = 0;
    const auto block = [&] (int32_t n)
    {
        engine->events.clear();
        engine->blockStartBeat = static_cast<double> (position) / 24000.0;
        engine->blockLengthBeats = n / 24000.0;
        engine->blockSamples = n;
        engine->renderControllers (position, n);
        sent += engine->events.size();
        position += n;
    };

    block (512);
    AllocationWindow window;
    for (int i = 0; i < 12000; ++i)
        block (100 + (i * 37) % 900);
    EXPECT_EQ (window.count(), 0);
    EXPECT_GT (sent, 5000u);
}

TEST (AudioThreadAllocation, EveryRoleLoopsAndChordChangesAllocateNothing)
{
    // All seven roles step on their own (Arp twice, in two orders), under each progression
    // in turn and then following a Lead, with loops replaying and mutating, voice leading,
    // Melody phrases, breathing, suspensions and tension tones. The first blocks are a
    // warm-up: the start of playback and the first recording passes may reserve.
    auto engine = std::make_unique<GeneratorEngine>();
    auto& s = engine->settings;
    s.run = true;
    s.clockHost = false;
    s.tempo = 120.0f;
    s.humanize = 10.0f;
    s.breath = 20.0f; // a three-second breath: chords last whole breaths
    s.motion = 0.8f;
    s.color = 0.9f;
    s.tension = 0.9f;
    s.chordBeats = 4.0f;

    struct LaneSetup
    {
        int32_t role, follow, arp, rate, euPulses, echoes;
        bool loop;
    };
    const LaneSetup setups[8] = {
        {0, 0, 2, 2, 0, 1, false}, // Drone
        {1, 0, 2, 2, 0, 0, false}, // Pad
        {2, 1, 2, 2, 0, 2, false}, // Melody on the scale
        {3, 0, 3, 4, 0, 0, true},  // Arp, random order, looping
        {4, 2, 2, 2, 0, 3, true},  // Cloud on root and fifth, looping
        {5, 0, 2, 2, 0, 0, false}, // Bass
        {6, 0, 2, 3, 5, 1, false}, // Pulse, Euclidean
        {3, 1, 2, 3, 0, 2, false}, // Arp up and down on the scale
    };
    for (int lane = 0; lane < 8; ++lane)
    {
        auto& l = s.lanes[static_cast<size_t> (lane)];
        const auto& setup = setups[lane];
        l.on = true;
        l.channel = lane + 1;
        l.role = setup.role;
        l.follow = setup.follow;
        l.arp = setup.arp;
        l.rate = setup.rate;
        l.euPulses = setup.euPulses;
        l.echoes = setup.echoes;
        l.loop = setup.loop;
        l.loopBeats = 8.0f;
        l.mutate = 1.0f;
        l.density = 0.8f;
        l.voices = 8;
    }

    std::vector<EngineEvent> out;
    out.reserve (4096);
    std::mt19937 random (5);
    int noteOns[8]{};
    const auto block = [&]
    {
        engine->renderBlock (static_cast<int32_t> (64 + random() % 960), false, 0.0, 120.0, out);
        for (const auto& e : out)
            if (isNoteOn (e) && e.lane >= 0)
                ++noteOns[e.lane];
    };
    const auto blocksFor = [] (double seconds) { return static_cast<int> (seconds * 48000.0 / 544.0); };

    for (int i = 0; i < blocksFor (20.0); ++i)
        block();
    ASSERT_TRUE (engine->playing);
    std::fill (std::begin (noteOns), std::end (noteOns), 0);

    AllocationWindow window;
    int chordChanges[3]{};
    for (int progression = 0; progression < 3; ++progression)
    {
        s.progression = progression;
        const int32_t before = engine->chordSerial;
        for (int i = 0; i < blocksFor (50.0); ++i)
            block();
        chordChanges[progression] = engine->chordSerial - before;
    }

    // A Lead's chord arrives every few seconds, as the processor copies it in each block.
    LinkState lead;
    lead.key = 2;
    lead.scale = 2;
    const char* const names[3] = {"Dm7", "G9", "Cmaj7*"};
    const uint16_t masks[3] = {(1u << 2) | (1u << 5) | (1u << 9) | (1u << 0),
                               (1u << 7) | (1u << 11) | (1u << 2) | (1u << 5) | (1u << 9),
                               (1u << 0) | (1u << 4) | (1u << 7) | (1u << 11) | (1u << 1)};
    const int32_t roots[3] = {2, 7, 0};
    int adopted = 0;
    for (int i = 0; i < blocksFor (50.0); ++i)
    {
        if (i % 300 == 0)
        {
            const int k = adopted++ % 3;
            lead.chordSerial += 1;
            lead.chordRoot = roots[k];
            lead.pitchClassMask = masks[k];
            std::fill (std::begin (lead.chordName), std::end (lead.chordName), '\0');
            for (size_t c = 0; names[k][c] != '\0'; ++c)
                lead.chordName[c] = names[k][c];
            lead.chordStartBeat = engine->lastBlockEndBeat;
            lead.chordLengthBeats = 8.0;
        }
        engine->linkFollowing = true;
        engine->leadState = lead;
        block();
    }
    const long allocations = window.count();

    for (const int changes : chordChanges)
        EXPECT_GT (changes, 10);
    EXPECT_EQ (engine->lastLeadChordSerial, lead.chordSerial);
    EXPECT_GT (adopted, 10);
    for (int lane = 0; lane < 8; ++lane)
        EXPECT_GT (noteOns[lane], 20) << "lane " << lane;
    EXPECT_FALSE (engine->laneStates[3].recordingLoop);
    EXPECT_FALSE (engine->laneStates[4].recordingLoop);
    EXPECT_EQ (allocations, 0);
}
