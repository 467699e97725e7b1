#include "AllocationCounter.h"
#include "EngineTestSupport.h"

#include <random>

#include <gtest/gtest.h>

using testsupport::AllocationWindow;

using namespace enginetest;

TEST (AudioThreadAllocation, CounterSeesAnAllocation)
{
    static std::unique_ptr<int> kept; // kept alive so that the allocation cannot be elided
    AllocationWindow window;
    kept = std::make_unique<int> (1);
    EXPECT_EQ (window.count(), 1);
    kept.reset();
    EXPECT_EQ (window.frees(), 1);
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

    // From the first block on, which starts playback.
    size_t events = 0;
    int32_t chordAfterFirstBlock = 0;
    AllocationWindow window;
    for (int i = 0; i < 6200; ++i)
    {
        block();
        events += out.size();
        if (i == 0)
            chordAfterFirstBlock = engine->chordSerial;
    }
    const long allocations = window.count();
    const long frees = window.frees();

    EXPECT_TRUE (engine->playing);
    EXPECT_EQ (engine->chordSerial, chordAfterFirstBlock);
    EXPECT_GT (events, 20000u);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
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

    AllocationWindow window;
    for (int i = 0; i < 12000; ++i)
        block (100 + (i * 37) % 900);
    EXPECT_EQ (window.count(), 0);
    EXPECT_EQ (window.frees(), 0);
    EXPECT_GT (sent, 5000u);
}

TEST (AudioThreadAllocation, EveryBlockFromTheFirstAllocatesAndFreesNothing)
{
    // A whole session on the audio thread, counted from the engine's very first block, which
    // finds it stopped: Play, all seven roles stepping (Arp twice, in two orders), loops
    // switched on mid-play that record and then replay with mutation, Stop and Play again
    // (which starts every lane and loop afresh), a session restart, a lane and a loop
    // switched off and on, each progression, host-synced play with a position jump, and
    // following a Lead's chords. Voice leading, Melody phrases, breathing, suspensions and
    // tension tones come along.
    auto engine = std::make_unique<GeneratorEngine>();
    auto& s = engine->settings;
    s.run = false;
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
    };
    const LaneSetup setups[8] = {
        {0, 0, 2, 2, 0, 1}, // Drone
        {1, 0, 2, 2, 0, 0}, // Pad
        {2, 1, 2, 2, 0, 2}, // Melody on the scale
        {3, 0, 3, 4, 0, 0}, // Arp, random order; loops from mid-play on
        {4, 2, 2, 2, 0, 3}, // Cloud on root and fifth; loops from mid-play on
        {5, 0, 2, 2, 0, 0}, // Bass
        {6, 0, 2, 3, 5, 1}, // Pulse, Euclidean
        {3, 1, 2, 3, 0, 2}, // Arp up and down on the scale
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
        l.loop = false;
        l.loopBeats = 8.0f;
        l.mutate = 1.0f;
        l.density = 0.8f;
        l.voices = 8;
    }

    std::vector<EngineEvent> out;
    out.reserve (maxBlockEvents);
    std::mt19937 random (5);
    int noteOns[8]{};
    bool hostPlaying = false;
    double hostPpq = 0.0;
    const auto block = [&]
    {
        const auto n = static_cast<int32_t> (64 + random() % 960);
        engine->renderBlock (n, hostPlaying, hostPpq, 120.0, out);
        hostPpq += n / 24000.0;
        for (const auto& e : out)
            if (isNoteOn (e) && e.lane >= 0)
                ++noteOns[e.lane];
    };
    const auto play = [&] (double seconds)
    {
        for (int i = 0; i < static_cast<int> (seconds * 48000.0 / 544.0); ++i)
            block();
    };
    const auto loopsReplay = [&]
    {
        for (const int lane : {3, 4})
            if (engine->laneStates[lane].recordingLoop || engine->laneStates[lane].loopNotes.empty())
                return false;
        return true;
    };

    AllocationWindow window;

    play (0.1);
    const bool silentWhileStopped = ! engine->playing;
    s.run = true;
    play (6.0);

    // Loop passes last four seconds: the first records, the next ones replay.
    s.lanes[3].loop = true;
    s.lanes[4].loop = true;
    play (14.0);
    const bool replayedBeforeStop = loopsReplay();

    s.run = false;
    play (1.0);
    s.run = true;
    play (14.0);
    const bool replayedAfterRestart = loopsReplay();

    engine->restartSession();
    play (3.0);
    s.lanes[3].loop = false;
    s.lanes[5].on = false;
    play (2.0);
    s.lanes[3].loop = true;
    s.lanes[5].on = true;
    play (3.0);

    int chordChanges[3]{};
    for (int progression = 0; progression < 3; ++progression)
    {
        s.progression = progression;
        const int32_t before = engine->chordSerial;
        play (25.0);
        chordChanges[progression] = engine->chordSerial - before;
    }

    // On the host's clock, with a jump of its position halfway.
    s.clockHost = true;
    hostPlaying = true;
    hostPpq = 1000.0;
    play (4.0);
    hostPpq += 37.0;
    play (4.0);
    s.clockHost = false;
    hostPlaying = false;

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
    for (int i = 0; i < static_cast<int> (40.0 * 48000.0 / 544.0); ++i)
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
    const long frees = window.frees();

    EXPECT_TRUE (silentWhileStopped);
    EXPECT_TRUE (replayedBeforeStop);
    EXPECT_TRUE (replayedAfterRestart);
    for (const int changes : chordChanges)
        EXPECT_GT (changes, 5);
    EXPECT_EQ (engine->lastLeadChordSerial, lead.chordSerial);
    EXPECT_GT (adopted, 10);
    for (int lane = 0; lane < 8; ++lane)
        EXPECT_GT (noteOns[lane], 20) << "lane " << lane;
    EXPECT_TRUE (loopsReplay());
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
}

TEST (AudioThreadAllocation, FullListsDropRatherThanGrow)
{
    // A note that finds the pending list full is not scheduled, and a block's events stop at
    // the reserve, so that even a block beyond the ranges keeps the reserved storage.
    auto engine = makeQuietEngine();
    std::vector<EngineEvent> out;
    out.reserve (maxBlockEvents);
    engine->renderBlock (256, false, 0.0, 120.0, out);

    AllocationWindow window;
    for (size_t i = 0; i < maxPendingEdges / 2 + 500; ++i)
        scheduleInNextBlock (*engine, static_cast<int> (i % 8), 0.0, static_cast<int> (i % 128), 100.0);
    const auto pendingEdges = engine->pending.size();
    for (size_t i = 0; i < maxBlockEvents + 500; ++i)
        engine->pushEvent (0, 0xB0, 1, 0, -1);
    const auto blockEvents = engine->events.size();
    engine->renderBlock (256, false, 0.0, 120.0, out);
    const long allocations = window.count();

    EXPECT_EQ (pendingEdges, maxPendingEdges);
    EXPECT_EQ (blockEvents, maxBlockEvents);
    EXPECT_GT (out.size(), 0u);
    EXPECT_LE (out.size(), maxBlockEvents);
    EXPECT_EQ (allocations, 0);
}

TEST (AudioThreadAllocation, ALoopPassKeepsAtMostItsReserve)
{
    // An Arp at eighths over a 128-beat pass with a pad of notes retriggered inside it makes
    // more notes than the buffer holds: the pass keeps its first maxLoopNotes and replays them.
    auto engine = makeQuietEngine();
    auto& lane = engine->settings.lanes[0];
    lane.on = true;
    lane.role = arpRole;
    lane.rate = 4;
    lane.density = 1.0f;
    lane.loop = true;
    lane.loopBeats = 128.0f;
    engine->settings.tempo = 140.0f;
    engine->settings.chordBeats = 2.0f;
    std::vector<EngineEvent> out;
    out.reserve (maxBlockEvents);

    AllocationWindow window;
    size_t most = 0;
    for (int i = 0; i < 6000 && (most == 0 || engine->laneStates[0].recordingLoop); ++i)
    {
        engine->renderBlock (512, false, 0.0, 120.0, out);
        most = std::max (most, engine->laneStates[0].loopNotes.size());
        // Two extra notes per block recorded into the same pass, as a retriggered role would.
        if (engine->laneStates[0].recordingLoop)
            for (int k = 0; k < 2; ++k)
                engine->emitLaneNote (0, engine->lastBlockEndBeat, 60 + k, 90, 0.1);
    }
    const long allocations = window.count();

    EXPECT_FALSE (engine->laneStates[0].recordingLoop);
    EXPECT_EQ (most, maxLoopNotes);
    EXPECT_EQ (allocations, 0);
}
