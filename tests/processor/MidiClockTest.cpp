#include "MidiClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

struct Sent
{
    double sample; // due time as a sample position from the start of the run
    uint8_t byte;
};

// Runs blocks as the audio thread would, each block "starting" 1000 ms after the last in wall
// time, so that due times have to be taken relative to their block.
struct ClockRun
{
    MidiClock clock;
    std::vector<Sent> sent;
    double samplesRun = 0.0;

    void block (bool running, double bpm, int numSamples, bool clockOn = true)
    {
        const double nowMs = 5000.0 + 1000.0 * (double)blockCount++;
        if (clockOn)
            clock.process (running, bpm, numSamples, rate, nowMs,
                           [&] (double dueMs, uint8_t byte) {
                               sent.push_back ({samplesRun + (dueMs - nowMs) * rate / 1000.0, byte});
                           });
        else
            clock.skip (running);
        samplesRun += numSamples;
    }

    std::vector<double> ticks() const
    {
        std::vector<double> t;
        for (const auto& s : sent)
            if (s.byte == MidiClock::tick)
                t.push_back (s.sample);
        return t;
    }

    int count (uint8_t byte) const
    {
        int n = 0;
        for (const auto& s : sent)
            n += s.byte == byte ? 1 : 0;
        return n;
    }

    int blockCount = 0;
};
} // namespace

TEST (MidiClock, TicksEvery1000SamplesAt120BpmWhateverTheBlockSize)
{
    for (int blockSize : {1, 64, 333, 512, 1000, 4800})
    {
        ClockRun run;
        for (int i = 0; run.samplesRun < 95500.0; ++i)
            run.block (true, 120.0, blockSize);

        ASSERT_FALSE (run.sent.empty());
        EXPECT_EQ (run.sent[0].byte, MidiClock::start);
        EXPECT_EQ (run.sent[0].sample, 0.0);
        // A tick due right on the run's last sample boundary may fall either side of it.
        auto ticks = run.ticks();
        if (! ticks.empty() && ticks.back() > run.samplesRun - 0.5)
            ticks.pop_back();
        ASSERT_EQ (ticks.size(), (size_t)std::ceil ((run.samplesRun - 0.5) / 1000.0)) << blockSize;
        for (size_t i = 0; i < ticks.size(); ++i)
            EXPECT_NEAR (ticks[i], 1000.0 * (double)i, 1e-6) << blockSize << " tick " << i;
    }
}

TEST (MidiClock, StopsOnceAndStartsAfresh)
{
    ClockRun run;
    run.block (true, 120.0, 1500); // ticks at 0 and 1000
    run.block (false, 120.0, 1500);
    run.block (false, 120.0, 1500);
    EXPECT_EQ (run.count (MidiClock::stop), 1);
    EXPECT_EQ (run.ticks().size(), 2u);
    EXPECT_EQ (run.sent.back().byte, MidiClock::stop);
    EXPECT_EQ (run.sent.back().sample, 1500.0);

    run.block (true, 120.0, 500); // a new Start counts from beat 0 again
    EXPECT_EQ (run.count (MidiClock::start), 2);
    EXPECT_EQ (run.ticks().back(), 4500.0);
}

TEST (MidiClock, SwitchedOnWhilePlayingResumesWithoutStart)
{
    ClockRun run;
    run.block (true, 120.0, 1500);        // beat 1500 samples in: ticks at 0 and 1000
    run.block (true, 120.0, 3000, false); // clock off: nothing sent, the count holds
    run.block (true, 120.0, 1000);
    EXPECT_EQ (run.count (MidiClock::start), 1);
    const auto ticks = run.ticks();
    ASSERT_EQ (ticks.size(), 3u);
    EXPECT_NEAR (ticks[2], 4500.0 + 500.0, 1e-6); // the next tick after the stored 1500
}

TEST (MidiClock, FollowsEachBlocksTempo)
{
    ClockRun run;
    run.block (true, 120.0, 2000); // ticks at 0 and 1000
    run.block (true, 60.0, 4000);  // beat at 1/12: next ticks 1/12 and 1/8 (2000 samples apart)
    const auto ticks = run.ticks();
    ASSERT_EQ (ticks.size(), 4u);
    EXPECT_NEAR (ticks[2], 2000.0, 1e-6);
    EXPECT_NEAR (ticks[3], 4000.0, 1e-6);
}

TEST (MidiClock, UnusableTempoSendsNoTicksAndReturns)
{
    for (double bpm : {0.0, -60.0, std::numeric_limits<double>::infinity(), std::nan ("")})
    {
        ClockRun run;
        run.block (true, bpm, 512);
        EXPECT_EQ (run.count (MidiClock::start), 1);
        EXPECT_TRUE (run.ticks().empty()) << bpm;
    }
}
