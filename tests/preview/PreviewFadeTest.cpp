// The preview's sound never stops in one sample: a voice taken over for a new note fades out
// beside it, and the whole sound fades when the preview is switched off.

#include "AllocationCounter.h"
#include "EngineRecords.h"
#include "PreviewSynth.h"
#include "PreviewSynthTestAccess.h"
#include "ScopedFlushDenormals.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "StereoTake.h"

#include <gtest/gtest.h>

using namespace tq::halvane;

namespace
{
using Take = halvane_test::StereoTake;

// Appends n samples rendered in ranges of the given length.
void renderInto (PreviewSynth& synth, Take& take, int n, int range = 512, float reverb = 0.5f)
{
    const size_t start = take.left.size();
    take.left.resize (start + static_cast<size_t> (n), 0.0f);
    take.right.resize (start + static_cast<size_t> (n), 0.0f);
    for (int done = 0; done < n; done += range)
        synth.renderRange (take.left.data() + start, take.right.data() + start, done, std::min (done + range, n), 0.9f,
                           reverb);
}

// Every voice busy with a loud held note of a timbre that keeps sounding while held.
void fillWithLoudNotes (PreviewSynth& synth)
{
    constexpr int roles[] = {melodyRole, padRole, droneRole, bassRole};
    for (int v = 0; v < PreviewSynth::numVoices; ++v)
        synth.noteOn (v % 8, roles[v % 4], 40 + v, 1.0f);
}

constexpr int rate = 48000;
constexpr int fadeSamples = 240; // fadeSeconds at 48 kHz
} // namespace

TEST (PreviewFade, TakenOverVoicesFadeBesideTheNewNotesWhichStartAtOnce)
{
    ScopedFlushDenormals noDenormals;
    // One note taking over the oldest voice, and the whole pool turned over at once, as 40
    // note-ons in one sample do: every old sound gets its fade.
    for (const int newNotes : {1, PreviewSynth::numVoices})
    {
        SCOPED_TRACE (testing::Message() << newNotes << " new notes");
        PreviewSynth synth;
        synth.prepare (rate, 512);
        fillWithLoudNotes (synth);
        Take take;
        renderInto (synth, take, 3 * rate); // past the Drone's 3 s attack
        const size_t at = take.left.size();
        const float level = take.peak (at - 480, at);
        const float ownSlope = take.largestStep (at - 4800, at);
        ASSERT_GT (level, 0.2f);

        // Drone notes, whose slow attack adds next to nothing to the moment measured.
        for (int n = 0; n < newNotes; ++n)
            synth.noteOn (n % 8, droneRole, 100 + n % 20, 1.0f);
        EXPECT_EQ (PreviewSynthTestAccess::fadingVoices (synth), newNotes);
        for (int n = 0; n < newNotes; ++n)
            EXPECT_EQ (synth.getVoice (n).note, 100 + n % 20) << "the new note starts in the taken voice";

        renderInto (synth, take, 1);
        for (int n = 0; n < newNotes; ++n)
            EXPECT_GT (synth.getVoice (n).env, 0.0f) << "and sounds from its first sample";
        renderInto (synth, take, fadeSamples - 1);
        EXPECT_EQ (PreviewSynthTestAccess::fadingVoices (synth), 0) << "gone after the fade";
        renderInto (synth, take, rate / 10);

        EXPECT_LE (take.largestStep (at, at + 2 * fadeSamples), 1.25f * ownSlope);
    }
}

TEST (PreviewFade, TakeOversFasterThanTheFadeStayBoundedAndAllocateNothing)
{
    // A note-on on every sample for 20 ms against a pool of loud notes: more take-overs within
    // one fade than there are slots. The quietest sound is cut each time; nothing breaks.
    ScopedFlushDenormals noDenormals;
    PreviewSynth synth;
    synth.prepare (rate, 512);
    fillWithLoudNotes (synth);
    Take take;
    renderInto (synth, take, 3 * rate);
    const size_t at = take.left.size();
    take.left.reserve (at + 2 * rate); // the take itself must not allocate inside the window
    take.right.reserve (at + 2 * rate);

    testsupport::AllocationWindow window;
    for (int i = 0; i < rate / 50; ++i)
    {
        synth.noteOn (i % 8, i % 7, 30 + i % 70, 1.0f);
        renderInto (synth, take, 1, 1);
        ASSERT_LE (PreviewSynthTestAccess::fadingVoices (synth), PreviewSynth::numFadeSlots);
    }
    renderInto (synth, take, rate);
    EXPECT_EQ (window.count(), 0);

    EXPECT_EQ (PreviewSynthTestAccess::fadingVoices (synth), 0);
    EXPECT_LE (take.peak (at, take.left.size()), 1.0f);
    for (size_t i = at; i < take.left.size(); ++i)
        ASSERT_TRUE (std::isfinite (take.left[i]) && std::isfinite (take.right[i])) << i;
}

TEST (PreviewFade, FadeOutEndsInSilenceWhereverTheRangesFall)
{
    ScopedFlushDenormals noDenormals;
    std::vector<Take> takes;
    for (const int range : {512, 7, 1})
    {
        PreviewSynth synth;
        synth.prepare (rate, 512);
        fillWithLoudNotes (synth);
        Take take;
        renderInto (synth, take, rate, range, 1.0f);
        const size_t at = take.left.size();
        const float level = take.peak (at - 480, at);
        const float ownSlope = take.largestStep (at - 4800, at);

        synth.fadeOut();
        EXPECT_TRUE (synth.isFadingOut());
        renderInto (synth, take, fadeSamples, range, 1.0f);
        EXPECT_FALSE (synth.isFadingOut());
        for (int v = 0; v < PreviewSynth::numVoices; ++v)
            EXPECT_FALSE (synth.getVoice (v).active);
        renderInto (synth, take, 4 * rate, range, 1.0f); // no echo or reverb tail comes back

        EXPECT_GT (take.peak (at, at + 48), 0.5f * level) << "faded, not cut";
        EXPECT_LE (take.largestStep (at, at + fadeSamples + 1), 1.25f * ownSlope);
        EXPECT_EQ (take.peak (at + fadeSamples - 1, take.left.size()), 0.0f);
        takes.push_back (take);
    }
    for (size_t t = 1; t < takes.size(); ++t)
        EXPECT_TRUE (takes[t].left == takes[0].left && takes[t].right == takes[0].right);
}
