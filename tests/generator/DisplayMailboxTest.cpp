/*
 * Checks that DisplayMailbox hands a published EngineDisplay back to a reader whole. One test
 * checks that every field arrives and that a chord name written without a terminator comes back
 * cut to 15 characters. The other races a writer thread against a reader and checks that every
 * name read is one of the two published, never a mix of both.
 */
#include "DisplayMailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

TEST (DisplayMailbox, CarriesEveryFieldAndTerminatesTheName)
{
    EngineDisplay display;
    display.lanePhase[3] = 0.25f;
    display.laneActivity[7] = 0.5f;
    display.breath = 0.75f;
    display.elapsedSeconds = 12.5f;
    display.chordProgress = 0.4f;
    display.running = true;
    display.sessionFinished = true;
    std::memset (display.chordName, 'x', sizeof (display.chordName)); // a writer that forgot the terminator

    DisplayMailbox mailbox;
    mailbox.publish (display);
    const auto copy = mailbox.read();

    EXPECT_EQ (copy.lanePhase[3], 0.25f);
    EXPECT_EQ (copy.laneActivity[7], 0.5f);
    EXPECT_EQ (copy.breath, 0.75f);
    EXPECT_EQ (copy.elapsedSeconds, 12.5f);
    EXPECT_EQ (copy.chordProgress, 0.4f);
    EXPECT_TRUE (copy.running);
    EXPECT_TRUE (copy.sessionFinished);
    // The copy ends the name after 15 characters even though the published array held no
    // terminator at all.
    EXPECT_EQ (std::string (copy.chordName), std::string (15, 'x'));
}

TEST (DisplayMailbox, ReaderNeverSeesAMixOfTwoNames)
{
    // The writer alternates two names of equal length as fast as it can; every name the reader
    // gets must be one of them, whole.
    DisplayMailbox mailbox;
    // Both names are 14 characters long, so a mix of the two could not be caught by its length
    // alone.
    EngineDisplay first, second;
    std::strcpy (first.chordName, "Cmaj7 add9 sus");
    std::strcpy (second.chordName, "F#m7b5 (b9) 13");
    // Published once before the writer starts, so even the first read finds one of the two names.
    mailbox.publish (first);

    std::atomic<bool> stop{false};
    std::thread writer (
        [&]
        {
            for (uint32_t i = 0; ! stop.load (std::memory_order_relaxed); ++i)
                mailbox.publish ((i & 1u) != 0 ? first : second);
        });

    int torn = 0;

    for (int i = 0; i < 200000; ++i)
    {
        const std::string name = mailbox.read().chordName;
        // Counts every read that matches neither name, that is, one made of parts of two
        // publishes.
        torn += name != first.chordName && name != second.chordName ? 1 : 0;
    }

    stop = true;
    writer.join();
    EXPECT_EQ (torn, 0);
}
