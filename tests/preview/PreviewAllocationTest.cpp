/*
 * Checks that the preview synth makes no heap allocation once it is prepared. The first test
 * confirms that an AllocationWindow counts a single make_unique. The second prepares a synth and
 * opens the window only afterwards, so buffers sized in prepare are not counted. It then drives
 * 3000 blocks of seeded random note-ons and releases, split renders, releaseAll, fadeOut and
 * silence, and expects a count of zero.
 */
#include "AllocationCounter.h"
#include "PreviewSynth.h"
#include "ScopedFlushDenormals.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

using testsupport::AllocationWindow;

TEST (PreviewAllocation, CounterSeesAnAllocation)
{
    static std::unique_ptr<int> kept; // kept alive so that the allocation cannot be elided
    AllocationWindow window;
    kept = std::make_unique<int> (1);
    EXPECT_EQ (window.count(), 1);
}

TEST (PreviewAllocation, NotesRenderingFadesAndSilenceAllocateNothingAfterPrepare)
{
    ScopedFlushDenormals noDenormals;
    auto synth = std::make_unique<PreviewSynth>();
    synth->prepare (48000.0, 256);
    std::vector<float> left (2048), right (2048);

    AllocationWindow window;
    uint32_t state = 3u;
    // A linear congruential generator with a fixed seed, so every run plays the same events.
    const auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (int block = 0; block < 3000; ++block)
    {
        // The top two bits give zero to three events per block.
        for (int k = static_cast<int> (next() >> 30); k > 0; --k)
        {
            // Lanes 0 to 7 and notes 30 to 89; one event in three is a release.
            const auto lane = static_cast<int> ((next() >> 8) % 8u);
            const auto note = 30 + static_cast<int> ((next() >> 8) % 60u);
            if ((next() >> 8) % 3u == 0u)
                synth->release (lane, note);
            else
                synth->noteOn (lane, static_cast<int> ((next() >> 8) % 8u), note, 0.8f);
        }
        // Some blocks are longer than the prepared size and are rendered in pieces.
        const int n = block % 7 == 0 ? 2048 : 256;
        // A 2048-sample block is eight times the prepared 256 and is rendered as ranges 0–1024 and
        // 1024–2048.
        synth->renderRange (left.data(), right.data(), 0, n / 2, 0.8f, 0.6f);
        synth->renderRange (left.data(), right.data(), n / 2, n, 0.8f, 0.6f);
        // releaseAll fires at blocks 250, 750, 1250 and so on, fadeOut at 600, 1600 and 2600, and
        // silence at 999, 1999 and 2999.
        if (block % 500 == 250)
            synth->releaseAll();
        if (block % 1000 == 600)
            synth->fadeOut();
        if (block % 1000 == 999)
            synth->silence();
    }
    EXPECT_EQ (window.count(), 0);
}
