/*
 * Checks that the display mailbox never hands a reader a half-written record. A writer thread
 * stores records whose fields all carry the same number while the main thread keeps reading them,
 * and a second test checks that the processor publishes the engine's display after a block.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

// The editor's copy of the display record is always one whole record, while the audio thread
// keeps publishing new ones.
TEST (DisplayMailbox, ReaderAlwaysGetsAWholeRecord)
{
    SeqLockValue<EngineDisplay> mailbox;
    std::atomic<bool> done{false};
    std::thread writer (
        [&]
        {
            for (int n = 1; n < 200000; ++n)
            {
                EngineDisplay d;
                // Each n stays below 2^24, so the float holds it exactly and the integer
                // round-trip on the reader's side matches the chord name.
                d.elapsedSeconds = (float)n;
                for (auto& phase : d.lanePhase)
                    phase = (float)n;
                std::snprintf (d.chordName, sizeof (d.chordName), "%d", n);
                mailbox.store (d);
            }
            done = true;
        });

    int torn = 0;
    while (! done)
    {
        const auto d = mailbox.read();
        // A reading taken before the first store has elapsedSeconds 0 and is not counted as torn
        // on the chord name alone.
        bool whole = std::to_string ((int)d.elapsedSeconds) == d.chordName || d.elapsedSeconds == 0.0f;
        for (auto phase : d.lanePhase)
            whole = whole && phase == d.elapsedSeconds;
        torn += whole ? 0 : 1;
    }
    writer.join();
    EXPECT_EQ (torn, 0);
    // The writer's last n is 199999, since the loop stops before 200000.
    EXPECT_EQ (mailbox.read().elapsedSeconds, 199999.0f);
}

TEST (DisplayMailbox, CarriesTheEngineDisplayAfterEachBlock)
{
    testsupport::Harness h;
    h.set ("run", 1);
    h.runSeconds (1.0);
    const auto d = h.processor.displayMailbox.read();
    EXPECT_TRUE (d.running);
    EXPECT_EQ (d.elapsedSeconds, h.processor.engine.display.elapsedSeconds);
    EXPECT_STREQ (d.chordName, h.processor.engine.display.chordName);
}
