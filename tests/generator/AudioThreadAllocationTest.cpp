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
    // Lanes that step are left out (their pitch sets and candidate lists are built per
    // step); what is measured is the per-block work every lane's notes go through:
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
