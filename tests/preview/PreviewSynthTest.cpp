/*
 * Tests the whole PreviewSynth through its public calls and the PreviewSynthTestAccess hooks. The
 * areas covered are silence, release and voice lifetime, clipping bounds, pitch, panning, delay
 * time, voice stealing and exact repeatability. The helper render fills fresh zeroed buffers block
 * by block. The helper playScript replays a fixed, seeded stream of note events between renders,
 * as an audio callback would. With expectIdentical, runs that differ only in how time is cut into
 * ranges, in the prepared block size or in earlier use of the object must give the same audio, bit
 * for bit.
 */
#include "PreviewSynth.h"
#include "EngineRecords.h"
#include "PreviewMath.h"
#include "PreviewSynthTestAccess.h"
#include "ScopedFlushDenormals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

using namespace tq::halvane;

namespace
{
constexpr float clipBound = 1.0f; // full scale

struct Stereo
{
    std::vector<float> left, right;

    // The largest magnitude over both channels together.
    float peak() const
    {
        float p = 0.0f;
        for (size_t i = 0; i < left.size(); ++i)
            p = std::max ({p, std::abs (left[i]), std::abs (right[i])});
        return p;
    }

    bool allZero() const
    {
        return std::all_of (left.begin(), left.end(), [] (float x) { return x == 0.0f; }) &&
               std::all_of (right.begin(), right.end(), [] (float x) { return x == 0.0f; });
    }

    bool allFinite() const
    {
        return std::all_of (left.begin(), left.end(), [] (float x) { return std::isfinite (x); }) &&
               std::all_of (right.begin(), right.end(), [] (float x) { return std::isfinite (x); });
    }
};

// Renders n samples in blocks, as the audio block would, into fresh zeroed buffers.
Stereo render (PreviewSynth& synth, int n, float volume = 1.0f, float reverb = 1.0f, int blockSize = 512)
{
    // Each block is passed as the range 0 to length on a pointer offset by start. A final short
    // block covers the remainder: 4800 samples in blocks of 512 are nine full blocks plus 192.
    Stereo out{std::vector<float> (static_cast<size_t> (n), 0.0f), std::vector<float> (static_cast<size_t> (n), 0.0f)};
    for (int start = 0; start < n; start += blockSize)
        synth.renderRange (out.left.data() + start, out.right.data() + start, 0, std::min (blockSize, n - start),
                           volume, reverb);
    return out;
}

bool anyActive (const PreviewSynth& synth)
{
    for (int i = 0; i < PreviewSynth::numVoices; ++i)
        if (synth.getVoice (i).active)
            return true;
    return false;
}

// Counts voices that are both active and held; a released voice still in its tail is not counted.
int heldCount (const PreviewSynth& synth)
{
    int n = 0;
    for (int i = 0; i < PreviewSynth::numVoices; ++i)
        n += synth.getVoice (i).active && synth.getVoice (i).held ? 1 : 0;
    return n;
}

// A fixed stream of note events over about three seconds at 48 kHz, touching every role,
// stealing and release; played against different ways of cutting the time into ranges.
struct ScriptEvent
{
    int sample;
    std::function<void (PreviewSynth&)> apply;
};

// Builds the script with a seeded xorshift32, so every call returns the same events. There are 60
// note-ons before sample 140000, on lanes 0–7 and roles 0–7, with notes 30–89 and velocities 0–1.
// Each has its own release 3000 to 22999 samples later, and there is one releaseAll at sample
// 120000.
std::vector<ScriptEvent> noteScript()
{
    std::vector<ScriptEvent> events;
    uint32_t state = 12345u;
    const auto next = [&state]
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int k = 0; k < 60; ++k)
    {
        const int sample = static_cast<int> (next() % 140000u);
        const int lane = static_cast<int> (next() % 8u);
        const int role = static_cast<int> (next() % 8u);
        const int note = 30 + static_cast<int> (next() % 60u);
        const float velocity = static_cast<float> (next() % 128u) / 127.0f;
        events.push_back ({sample, [=] (PreviewSynth& s) { s.noteOn (lane, role, note, velocity); }});
        events.push_back (
            {sample + 3000 + static_cast<int> (next() % 20000u), [=] (PreviewSynth& s) { s.release (lane, note); }});
    }
    events.push_back ({120000, [] (PreviewSynth& s) { s.releaseAll(); }});
    // The sort is stable, so events on the same sample keep the order in which they were created.
    std::stable_sort (events.begin(), events.end(),
                      [] (const ScriptEvent& a, const ScriptEvent& b) { return a.sample < b.sample; });
    return events;
}

// Plays the script over total samples in host blocks of blockSize, rendering between events
// as the audio block does; cuts, when given, split each rendered range further at random.
Stereo playScript (PreviewSynth& synth, int total, int blockSize, bool randomCuts = false)
{
    // Events at or after the total length are never applied, because the loop only takes events
    // that fall inside a rendered block.
    const auto events = noteScript();
    Stereo out{std::vector<float> (static_cast<size_t> (total), 0.0f),
               std::vector<float> (static_cast<size_t> (total), 0.0f)};
    uint32_t cutState = 99u;
    size_t nextEvent = 0;

    // l and r point at the block start, so from and to are offsets inside the block, as
    // renderRange expects. With random cuts the range is split into pieces of 0 to 699 samples,
    // and each piece is followed by an empty range that must leave the state unchanged.
    const auto renderPiece = [&] (int blockStart, int from, int to)
    {
        float* l = out.left.data() + blockStart;
        float* r = out.right.data() + blockStart;
        while (randomCuts && from < to)
        {
            cutState = cutState * 1664525u + 1013904223u;
            const int cut = std::min (to, from + static_cast<int> ((cutState >> 8) % 700u));
            synth.renderRange (l, r, from, cut, 0.8f, 0.7f);
            synth.renderRange (l, r, cut, cut, 0.8f, 0.7f); // empty ranges change nothing
            from = cut;
        }
        synth.renderRange (l, r, from, to, 0.8f, 0.7f);
    };

    for (int blockStart = 0; blockStart < total; blockStart += blockSize)
    {
        const int length = std::min (blockSize, total - blockStart);
        int rendered = 0;
        // Renders up to each event's offset inside the block, then applies the event. Several
        // events on the same sample are applied back to back with no render between them.
        while (nextEvent < events.size() && events[nextEvent].sample < blockStart + length)
        {
            const int offset = std::max (events[nextEvent].sample - blockStart, 0);
            if (offset > rendered)
            {
                renderPiece (blockStart, rendered, offset);
                rendered = offset;
            }
            events[nextEvent++].apply (synth);
        }
        renderPiece (blockStart, rendered, length);
    }
    return out;
}

// Compares exact float values and stops at the first mismatch, reporting its index.
void expectIdentical (const Stereo& a, const Stereo& b)
{
    ASSERT_EQ (a.left.size(), b.left.size());
    for (size_t i = 0; i < a.left.size(); ++i)
    {
        ASSERT_EQ (a.left[i], b.left[i]) << "sample " << i;
        ASSERT_EQ (a.right[i], b.right[i]) << "sample " << i;
    }
}
} // namespace

//==============================================================================
TEST (PreviewSynth, SilentWithoutNotesWithoutVolumeAndBeforePrepare)
{
    ScopedFlushDenormals noDenormals;

    // Before prepare, neither noteOn nor renderRange may touch the buffer, so the values of 0.25
    // set beforehand must survive.
    PreviewSynth unprepared;
    std::vector<float> l (256, 0.25f), r (256, 0.25f);
    unprepared.noteOn (0, melodyRole, 60, 1.0f);
    unprepared.renderRange (l.data(), r.data(), 0, 256, 1.0f, 1.0f);
    EXPECT_TRUE (std::all_of (l.begin(), l.end(), [] (float x) { return x == 0.25f; }));

    PreviewSynth synth;
    synth.prepare (48000.0, 512);
    EXPECT_TRUE (render (synth, 48000).allZero());

    // Roles 0 to 6 on lanes 0 to 6. At volume 0 the output stays exactly zero even with the reverb
    // send at 1.
    for (int role = 0; role < 7; ++role)
        synth.noteOn (role, role, 60, 1.0f);
    EXPECT_TRUE (render (synth, 48000, 0.0f, 1.0f).allZero());
    EXPECT_FALSE (render (synth, 4800, 1.0f, 1.0f).allZero());
}

TEST (PreviewSynth, SilenceCutsVoicesEchoesAndReverbAtOnce)
{
    ScopedFlushDenormals noDenormals;
    PreviewSynth synth;
    synth.prepare (48000.0, 512);
    for (int role = 0; role < 7; ++role)
        synth.noteOn (role, role, 48 + role * 5, 0.9f);
    render (synth, 96000);

    // silence must free every voice at once and also empty the delay and the reverb, so four
    // seconds afterwards must be exactly zero.
    synth.silence();
    EXPECT_FALSE (anyActive (synth));
    const Stereo after = render (synth, 4 * 48000);
    EXPECT_TRUE (after.allZero()) << "no echo or reverb may come back after silence";
}

TEST (PreviewSynth, ReleasedNotesDieAwayAndOnlyTheReverbSendRemains)
{
    ScopedFlushDenormals noDenormals;
    for (int role = 0; role < 7; ++role)
    {
        PreviewSynth synth;
        synth.prepare (48000.0, 512);
        synth.noteOn (2, role, 57, 0.8f);
        // The reverb send is 0 here, so the peak measures the dry voice alone.
        const float held = render (synth, 48000, 1.0f, 0.0f).peak();
        EXPECT_GT (held, 0.001f) << role;

        synth.release (2, 57);
        int seconds = 0;
        // Renders one second at a time until the voice frees itself, with at most 80 extra
        // seconds.
        while (anyActive (synth) && seconds++ < 80)
            render (synth, 48000, 1.0f, 0.0f);
        EXPECT_FALSE (anyActive (synth)) << role;

        // Dry output is exactly silent once the voice is free, although the reverb still rings.
        EXPECT_TRUE (render (synth, 48000, 1.0f, 0.0f).allZero()) << role;
        // With the send opened, the reverb fed earlier still rings but is quieter than the held
        // note.
        const Stereo tail = render (synth, 48000, 1.0f, 1.0f);
        EXPECT_FALSE (tail.allZero()) << role;
        EXPECT_LT (tail.peak(), held) << role;
    }
}

TEST (PreviewSynth, PercussiveVoicesFadeWhileHeldButStayActiveUntilReleased)
{
    ScopedFlushDenormals noDenormals;
    PreviewSynth synth;
    synth.prepare (48000.0, 512);
    synth.noteOn (0, arpRole, 72, 1.0f);
    synth.noteOn (1, cloudRole, 72, 1.0f);
    synth.noteOn (2, pulseRole, 72, 1.0f);
    synth.noteOn (3, 9, 72, 1.0f); // an unknown role plays the Pulse voice
    // After 20 s all four percussive voices are below 1e-3 in the dry output yet still count as
    // held; releaseAll and five seconds then free them.
    render (synth, 20 * 48000);
    EXPECT_LT (render (synth, 4800, 1.0f, 0.0f).peak(), 1e-3f);
    EXPECT_EQ (heldCount (synth), 4);
    synth.releaseAll();
    render (synth, 5 * 48000);
    EXPECT_FALSE (anyActive (synth));
}

TEST (PreviewSynth, OutputStaysFiniteAndWithinTheSoftClipBound)
{
    ScopedFlushDenormals noDenormals;

    // The loudest case: every voice at full velocity on every role.
    PreviewSynth loud;
    loud.prepare (48000.0, 512);
    // Lanes cycle through 0–7 and roles through 0–6. The notes rise two semitones per voice from
    // 24.
    for (int v = 0; v < PreviewSynth::numVoices; ++v)
        loud.noteOn (v % 8, v % 7, 24 + v * 2, 1.0f);
    const Stereo full = render (loud, 3 * 48000, 1.0f, 1.0f);
    EXPECT_TRUE (full.allFinite());
    EXPECT_LE (full.peak(), clipBound);
    EXPECT_GT (full.peak(), 0.9f) << "the case should actually drive the clipper";

    // A long random stream, extreme notes and lanes included, at the usual rates.
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        PreviewSynth synth;
        synth.prepare (rate, 256);
        uint32_t state = 7u;
        const auto next = [&state] { return state = state * 1664525u + 1013904223u; };
        // Thirty seconds of 256-sample blocks, 5625 at 48 kHz. Lanes run from −1 to 8 and roles
        // from 0 to 8, so values outside the usual ranges are included, as are all 128 notes and
        // velocities from 0 to 1.
        const int blocks = static_cast<int> (rate * 30.0 / 256.0);
        float peak = 0.0f;
        bool finite = true;
        for (int b = 0; b < blocks; ++b)
        {
            for (int k = static_cast<int> (next() >> 30); k > 0; --k)
            {
                const auto lane = static_cast<int> ((next() >> 8) % 10u) - 1;
                const auto note = static_cast<int> ((next() >> 8) % 128u);
                if ((next() >> 8) % 3u == 0u)
                    synth.release (lane, note);
                else
                    synth.noteOn (lane, static_cast<int> ((next() >> 8) % 9u), note,
                                  static_cast<float> ((next() >> 8) % 128u) / 127.0f);
            }
            const Stereo block = render (synth, 256, 1.0f, 1.0f, 256);
            peak = std::max (peak, block.peak());
            finite = finite && block.allFinite();
        }
        EXPECT_TRUE (finite) << rate;
        EXPECT_LE (peak, clipBound) << rate;
    }
}

TEST (PreviewSynth, MelodyNote69SoundsAt440HzAtEveryRate)
{
    ScopedFlushDenormals noDenormals;
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        PreviewSynth synth;
        synth.prepare (rate, 512);
        synth.noteOn (3, melodyRole, 69, 0.8f);
        const int second = static_cast<int> (rate);
        // The first half second is rendered and discarded. Then two seconds are measured, where
        // 880 upward zero crossings mean 440 Hz within ±1 Hz.
        render (synth, second / 2, 0.5f, 0.0f);
        const Stereo out = render (synth, 2 * second, 0.5f, 0.0f);

        int upward = 0;
        for (size_t i = 1; i < out.left.size(); ++i)
            upward += out.left[i - 1] < 0.0f && out.left[i] >= 0.0f ? 1 : 0;
        EXPECT_NEAR (upward / 2.0, 440.0, 1.0) << rate;
    }
}

TEST (PreviewSynth, LanesPanFromLeftToRight)
{
    ScopedFlushDenormals noDenormals;
    struct Case
    {
        int lane;
        float leftOverRight;
    };
    // Constant-power gains: lane 0 is 0.898 / 0.440, lane 7 the mirror image.
    for (const Case c : {Case{0, 2.0405f}, Case{3, 1.0917f}, Case{4, 1.0f / 1.0917f}, Case{7, 1.0f / 2.0405f}})
    {
        PreviewSynth synth;
        synth.prepare (48000.0, 512);
        synth.noteOn (c.lane, melodyRole, 64, 0.5f);
        const Stereo out = render (synth, 48000, 0.05f, 0.0f);
        double sumL = 0.0, sumR = 0.0;
        for (size_t i = 0; i < out.left.size(); ++i)
        {
            sumL += static_cast<double> (std::abs (out.left[i]));
            sumR += static_cast<double> (std::abs (out.right[i]));
        }
        EXPECT_NEAR (sumL / sumR, c.leftOverRight, 0.005 * static_cast<double> (c.leftOverRight)) << "lane " << c.lane;
    }
}

TEST (PreviewSynth, DelayTimeIsKeptInSecondsAtEveryRate)
{
    ScopedFlushDenormals noDenormals;
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        PreviewSynth synth;
        synth.prepare (rate, 512);
        // The delay starts at 0.375 s. After two seconds, many times the 80 ms glide, it has
        // settled at 0.62 s.
        EXPECT_FLOAT_EQ (PreviewSynthTestAccess::delaySamples (synth), static_cast<float> (rate) * 0.375f);
        render (synth, static_cast<int> (rate) * 2);
        EXPECT_NEAR (PreviewSynthTestAccess::delaySamples (synth) / static_cast<float> (rate), 0.62f, 2e-4f) << rate;
    }
}

//==============================================================================
TEST (PreviewSynth, FortyFirstNoteTakesOverTheOldestVoiceEvenWhenHeld)
{
    PreviewSynth synth;
    synth.prepare (48000.0, 512);
    // The pool is filled on lane 1 with notes 30 upwards, so voice n holds note 30 + n. The next
    // note must take voice 0, the oldest.
    for (int n = 0; n < PreviewSynth::numVoices; ++n)
        synth.noteOn (1, padRole, 30 + n, 0.5f);
    synth.noteOn (2, padRole, 100, 0.5f);
    EXPECT_EQ (synth.getVoice (0).note, 100);
    EXPECT_EQ (synth.getVoice (0).lane, 2);
    EXPECT_EQ (synth.getVoice (0).env, 0.0f) << "a stolen voice restarts from silence";

    // The stolen note 30 no longer exists, so this release finds nothing and every voice stays
    // held.
    synth.release (1, 30); // the stolen note is gone
    EXPECT_EQ (heldCount (synth), PreviewSynth::numVoices);

    // Oldest by start, not first by index: free voice 5, refill it, and steal again.
    ScopedFlushDenormals noDenormals;
    // Releasing note 35 frees voice 5, which the next note fills. The note after that takes voice
    // 1, because voice 0 was restarted and voice 5 is now the newest.
    synth.release (1, 35);
    while (synth.getVoice (5).active)
        render (synth, 4800);
    synth.noteOn (3, arpRole, 101, 0.5f);
    EXPECT_EQ (synth.getVoice (5).note, 101);
    synth.noteOn (3, arpRole, 102, 0.5f);
    EXPECT_EQ (synth.getVoice (1).note, 102);
}

TEST (PreviewSynth, FullPoolGivesUpAVoiceThatCanNoLongerBeHeardBeforeAHeldOne)
{
    ScopedFlushDenormals noDenormals;
    PreviewSynth synth;
    synth.prepare (48000.0, 512);

    // The oldest voices: a long-held drone and pad. Then an Arp note held until it has faded
    // away, a Melody note released long enough ago to be quiet, and a Pulse note still
    // ringing loudly.
    synth.noteOn (0, droneRole, 38, 0.8f);
    synth.noteOn (1, padRole, 62, 0.8f);
    synth.noteOn (2, arpRole, 74, 1.0f);    // voice 2
    synth.noteOn (3, melodyRole, 86, 1.0f); // voice 3
    // The Arp note sounds for 30 s in total while held. The Melody note is released after 23 s and
    // then tails for 7 s; the Pulse note starts last, in voice 4.
    render (synth, 23 * 48000);
    synth.release (3, 86);
    render (synth, 7 * 48000);
    synth.noteOn (4, pulseRole, 50, 1.0f); // voice 4
    ASSERT_TRUE (synth.getVoice (2).active && synth.getVoice (2).held);
    ASSERT_TRUE (synth.getVoice (3).active) << "the released Melody note is still in its tail";

    // Fill the pool with fresh held pads, then keep starting notes.
    for (int n = 5; n < PreviewSynth::numVoices; ++n)
        synth.noteOn (5, padRole, 40 + n, 0.5f);
    for (int n = 0; n < PreviewSynth::numVoices; ++n)
        ASSERT_TRUE (synth.getVoice (n).active);

    // When the pool is full, voices that can no longer be heard are taken first, oldest first:
    // voice 2, then voice 3. Only then does the oldest of all go, voice 0 and then voice 1, and
    // voice 4 keeps its loud Pulse note.
    synth.noteOn (6, melodyRole, 90, 0.5f);
    EXPECT_EQ (synth.getVoice (2).note, 90) << "the oldest silent voice: the faded Arp note";
    synth.noteOn (6, melodyRole, 91, 0.5f);
    EXPECT_EQ (synth.getVoice (3).note, 91) << "then the quiet Melody tail";

    // Nothing silent is left: the oldest of all goes, as before.
    synth.noteOn (6, melodyRole, 92, 0.5f);
    EXPECT_EQ (synth.getVoice (0).note, 92);
    synth.noteOn (6, melodyRole, 93, 0.5f);
    EXPECT_EQ (synth.getVoice (1).note, 93);
    EXPECT_EQ (synth.getVoice (4).note, 50) << "a loud Pulse note is kept";
}

TEST (PreviewSynth, SoftClipKeepsUnityGainAndNeverReachesFullScale)
{
    // Between −0.5 and 0.5 the output may differ from the input by at most 7 %.
    for (float x = -0.5f; x <= 0.5f; x += 0.001f)
        EXPECT_NEAR (softClip (x, 0.9f), x, std::abs (x) * 0.07f + 1e-7f);
    // Below the knee the curve is the plain tanh (0.9 x) / 0.9.
    for (const float x : {0.25f, 0.8f, 1.2f, -1.2f})
        EXPECT_FLOAT_EQ (softClip (x, 0.9f), std::tanh (0.9f * x) / 0.9f) << x;

    // Steps of 0.01 from −1000 to 1000. The output must never fall and must stay below full scale,
    // which also holds for ±1e30 and infinity.
    float previous = softClip (-1000.0f, 0.9f);
    for (float x = -1000.0f; x <= 1000.0f; x += 0.01f)
    {
        const float y = softClip (x, 0.9f);
        ASSERT_LT (std::abs (y), 1.0f) << x;
        ASSERT_GE (y, previous) << x;
        previous = y;
    }
    for (const float x : {1.0e30f, -1.0e30f, std::numeric_limits<float>::infinity()})
        EXPECT_LT (std::abs (softClip (x, 0.9f)), 1.0f) << x;
}

TEST (PreviewSynth, VoiceCounterWrapsWithoutLosingTheOldestVoice)
{
    PreviewSynth synth;
    synth.prepare (48000.0, 512);
    // The counter starts 21 short of wrapping, so the later voices carry ages that are numerically
    // smaller than voice 0's. Stealing must still treat voice 0 and then voice 1 as the oldest.
    PreviewSynthTestAccess::setVoiceCounter (synth, UINT32_MAX - 20u);
    for (int n = 0; n < PreviewSynth::numVoices; ++n) // voices 20 onwards are stamped after the wrap
        synth.noteOn (0, bassRole, 40 + n, 0.5f);
    EXPECT_LT (synth.getVoice (25).age, synth.getVoice (0).age);

    synth.noteOn (0, bassRole, 100, 0.5f);
    EXPECT_EQ (synth.getVoice (0).note, 100);
    synth.noteOn (0, bassRole, 101, 0.5f);
    EXPECT_EQ (synth.getVoice (1).note, 101);
}

TEST (PreviewSynth, DuplicateNoteUsesTwoVoicesAndOneReleaseEndsBoth)
{
    ScopedFlushDenormals noDenormals;
    PreviewSynth synth;
    synth.prepare (48000.0, 512);
    // A repeated note on one lane takes a second voice. The release of lane 4, note 67 ends both,
    // while the same note on lane 5 in voice 2 stays held and sounding after five seconds.
    synth.noteOn (4, melodyRole, 67, 0.7f);
    synth.noteOn (4, melodyRole, 67, 0.7f);
    synth.noteOn (5, melodyRole, 67, 0.7f); // same note on another lane
    EXPECT_EQ (heldCount (synth), 3);

    synth.release (4, 67);
    EXPECT_EQ (heldCount (synth), 1);
    EXPECT_TRUE (synth.getVoice (2).held);
    render (synth, 5 * 48000);
    EXPECT_FALSE (synth.getVoice (0).active);
    EXPECT_FALSE (synth.getVoice (1).active);
    EXPECT_TRUE (synth.getVoice (2).active);
}

//==============================================================================
TEST (PreviewSynth, RangesLongerThanPreparedOrCutAnywhereGiveIdenticalAudio)
{
    ScopedFlushDenormals noDenormals;
    const int total = 150000;

    PreviewSynth reference;
    // The reference is prepared for 4096-sample blocks and played in 4096-sample blocks, without
    // cuts.
    reference.prepare (48000.0, 4096);
    const Stereo expected = playScript (reference, total, 4096);
    EXPECT_FALSE (expected.allZero());

    // A host that announced 16-sample blocks and then sends 4096.
    PreviewSynth small;
    small.prepare (48000.0, 16);
    // Prepared for 16 samples but fed 4096 at a time: the output must still match the reference
    // exactly.
    expectIdentical (playScript (small, total, 4096), expected);

    PreviewSynth cut;
    cut.prepare (48000.0, 4096);
    expectIdentical (playScript (cut, total, 4096, true), expected);

    PreviewSynth again;
    again.prepare (48000.0, 4096);
    // A second fresh instance must repeat the reference exactly, so no state is shared between
    // instances.
    expectIdentical (playScript (again, total, 4096), expected);
}

TEST (PreviewSynth, SecondPrepareLeavesItAsSilentAsANewOne)
{
    ScopedFlushDenormals noDenormals;
    const int total = 150000;

    PreviewSynth fresh;
    fresh.prepare (48000.0, 512);
    const Stereo expected = playScript (fresh, total, 512);

    PreviewSynth reused;
    // The object is first used at a different rate and block size, then prepared again at the
    // reference settings.
    reused.prepare (96000.0, 256);
    playScript (reused, total, 256);
    reused.prepare (48000.0, 512);
    EXPECT_FALSE (anyActive (reused));
    // render has advanced the state even in silence, so prepare is called once more before the
    // comparison run.
    EXPECT_TRUE (render (reused, 48000).allZero());

    // Nothing of the earlier session survives: not a filter state, not the tank, not the glide.
    reused.prepare (48000.0, 512);
    expectIdentical (playScript (reused, total, 512), expected);
}

TEST (PreviewSynth, EffectsAtRestGiveTheSameAudioAsEffectsAlwaysWorking)
{
    // Once a tail has died to exact zero the delay and the reverb stop working on silence. The
    // audio must not show it, at any rate: not in the last of the tail, nor in the next sound,
    // whose echoes and reverb must meet the glide, the modulation and the lines' positions where
    // they would have been anyway.
    ScopedFlushDenormals noDenormals;
    for (const int rate : {44100, 48000})
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        constexpr int block = 512;
        PreviewSynth resting, working;
        for (auto* synth : {&resting, &working})
            synth->prepare (rate, block);
        // The working synth is forced to process its effects on every block, while a freshly
        // prepared one starts at rest. Both must produce the same samples from now on.
        PreviewSynthTestAccess::keepEffectsWorking (working);
        EXPECT_TRUE (PreviewSynthTestAccess::effectsAtRest (resting));
        EXPECT_FALSE (PreviewSynthTestAccess::effectsAtRest (working));

        // Renders the same span on both synths, requires exact equality and returns the resting
        // synth's audio.
        const auto play = [&] (int seconds)
        {
            const auto a = render (resting, seconds * rate, 0.8f, 1.0f, block);
            const auto b = render (working, seconds * rate, 0.8f, 1.0f, block);
            expectIdentical (a, b);
            return a;
        };
        const auto notes = [&] (bool on)
        {
            // Starts or releases the same three notes on both synths, on lanes 0, 2 and 5.
            for (auto* synth : {&resting, &working})
                for (const auto& [lane, role, note] :
                     {std::tuple{0, padRole, 48}, {2, melodyRole, 67}, {5, arpRole, 79}})
                    on ? synth->noteOn (lane, role, note, 0.9f) : synth->release (lane, note);
        };

        // Silence from the start: nothing to do.
        EXPECT_TRUE (play (2).allZero());
        EXPECT_TRUE (PreviewSynthTestAccess::effectsAtRest (resting));

        notes (true);
        play (2);
        EXPECT_FALSE (PreviewSynthTestAccess::effectsAtRest (resting));
        notes (false);

        // The reverb's tail sinks below -240 dB in a little over a minute; then both effects rest.
        int seconds = 0;
        // Waits up to 180 s, one second at a time, for the resting synth's effects to stop, while
        // comparing every second of the tail.
        for (; seconds < 180 && ! PreviewSynthTestAccess::effectsAtRest (resting); ++seconds)
            play (1);
        EXPECT_TRUE (PreviewSynthTestAccess::effectsAtRest (resting)) << "still working after " << seconds << " s";

        EXPECT_TRUE (play (3).allZero());
        // A new phrase after the rest must sound, and it must still match the synth whose effects
        // never stopped. The last four seconds compare its release tail.
        notes (true);
        EXPECT_FALSE (play (2).allZero());
        notes (false);
        play (4);
    }
}
