#include "EngineRecords.h"
#include "PreviewMath.h"
#include "PreviewSynth.h"
#include "ScopedFlushDenormals.h"

#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

using namespace tq::halvane;

// The synthesiser renders its voices in passes over tiles, runs several envelopes side by
// side and leaves out sines that cannot change the result. These tests hold it to a plain
// sample-by-sample rendering of the same voices, to the bit.

namespace
{
constexpr float twoPi = 6.28318531f;

float tri (float p) { return 4.0f * std::abs (p - 0.5f) - 1.0f; }

void advance (float& phase, float increment)
{
    phase += increment;
    if (phase >= 1.0f)
        phase -= 1.0f;
}

// One sample of one voice, the plain way; false when the voice dies away on this sample.
bool stepVoice (PreviewVoice& v, float sampleRate, float& out)
{
    if (v.held)
    {
        if (v.attackDone < 1.0f)
        {
            v.env += (1.02f - v.env) * v.attackCoef;
            if (v.env >= 1.0f)
            {
                v.env = 1.0f;
                v.attackDone = 1.0f;
            }
        }
        else if (v.decayCoef > 0.0f)
            v.env += (v.sustainLevel - v.env) * v.decayCoef;
    }
    else
    {
        v.env -= v.env * v.releaseCoef;
        if (v.env < 0.0001f)
        {
            v.active = false;
            return false;
        }
        if (v.decayCoef > 0.0f)
            v.env -= v.env * v.decayCoef;
    }

    float x = 0.0f;
    const int role = v.role >= droneRole && v.role <= bassRole ? v.role : pulseRole;
    if (role == droneRole || role == padRole || role == bassRole)
    {
        advance (v.phase1, v.inc1);
        advance (v.phase2, v.inc2);
        advance (v.phase3, v.inc3);
        const float s1 = 2.0f * v.phase1 - 1.0f - polyBlep (v.phase1, v.inc1);
        const float s2 = 2.0f * v.phase2 - 1.0f - polyBlep (v.phase2, v.inc2);
        const float sub = tri (v.phase3);
        const float in = role == droneRole ? (s1 + s2) * 0.5f + 0.4f * sub
                         : role == padRole ? (s1 + s2) * 0.5f + 0.15f * sub
                                           : 0.9f * sub + 0.4f * s1;
        v.lp1 += (in - v.lp1) * v.filterCoef;
        v.lp2 += (v.lp1 - v.lp2) * v.filterCoef;
        x = 0.55f * v.lp2;
    }
    else if (role == melodyRole)
    {
        advance (v.phase3, 5.1f / sampleRate);
        const float vibrato = 0.003f * std::sin (twoPi * v.phase3) * std::min (v.attackDone, 1.0f);
        advance (v.phase1, v.inc1 * (1.0f + vibrato));
        v.lp1 += (tri (v.phase1) - v.lp1) * v.filterCoef;
        x = 0.7f * v.lp1;
    }
    else if (role == arpRole || role == cloudRole)
    {
        v.fmIndex -= v.fmIndex * v.fmIndexDecay;
        advance (v.phase2, v.inc2);
        advance (v.phase1, v.inc1);
        x = 0.5f * std::sin (twoPi * v.phase1 + v.fmIndex * std::sin (twoPi * v.phase2));
    }
    else
    {
        v.pitchDrop = v.pitchDrop * 0.9992f;
        advance (v.phase1, (1.0f + 1.5f * v.pitchDrop) * v.inc1);
        x = 0.6f * std::sin (twoPi * v.phase1);
    }
    out = x * v.env * (v.velocity * 0.75f + 0.25f);
    return true;
}

struct Event
{
    int sample;
    int lane, role, note; // role < 0: release of lane and note
};

// Plays the events through the synthesiser (without reverb, so its output is the soft-clipped
// dry mix) and through the plain rendering of copies of its voices taken at each note-on.
void expectPlainRendering (const std::vector<Event>& events, int total)
{
    ScopedFlushDenormals noDenormals;
    constexpr float rate = 48000.0f;
    PreviewSynth synth;
    synth.prepare (static_cast<double> (rate), 512);
    std::array<PreviewVoice, PreviewSynth::numVoices> plain{};
    uint32_t started = 0;

    std::vector<float> left (static_cast<size_t> (total), 0.0f), right (left);
    size_t next = 0;
    int pos = 0;
    while (pos < total)
    {
        while (next < events.size() && events[next].sample <= pos)
        {
            const Event& e = events[next++];
            if (e.role >= 0)
            {
                synth.noteOn (e.lane, e.role, e.note, 0.9f);
                ++started;
                for (int k = 0; k < PreviewSynth::numVoices; ++k)
                    if (synth.getVoice (k).active && synth.getVoice (k).age == started)
                        plain[static_cast<size_t> (k)] = synth.getVoice (k);
            }
            else
            {
                synth.release (e.lane, e.note);
                for (auto& v : plain)
                    if (v.active && v.held && v.lane == e.lane && v.note == e.note)
                        v.held = false;
            }
        }
        const int end = std::min (total, next < events.size() ? events[next].sample : total);
        // Ranges of uneven length, so that tiles and blocks fall anywhere.
        const int to = std::min (end, pos + 333);
        synth.renderRange (left.data(), right.data(), pos, to, 1.0f, 0.0f);

        for (int i = pos; i < to; ++i)
        {
            float dryL = 0.0f, dryR = 0.0f;
            for (auto& v : plain)
            {
                float s = 0.0f;
                if (v.active && stepVoice (v, rate, s))
                {
                    dryL += s * v.panL;
                    dryR += s * v.panR;
                }
            }
            ASSERT_EQ (left[static_cast<size_t> (i)], softClip (dryL, 0.9f)) << "sample " << i;
            ASSERT_EQ (right[static_cast<size_t> (i)], softClip (dryR, 0.9f)) << "sample " << i;
        }
        for (int k = 0; k < PreviewSynth::numVoices; ++k)
            ASSERT_EQ (synth.getVoice (k).active, plain[static_cast<size_t> (k)].active) << "voice " << k;
        pos = to;
    }
}
} // namespace

TEST (PreviewVoiceRendering, EveryTimbreMatchesThePlainRenderingThroughAttackHoldAndRelease)
{
    // Six voices at once (more than one group of envelopes), one of each timbre and one
    // beyond the roles, started during other voices' attacks and released at odd samples:
    // a Drone released in its attack, a Melody released after its vibrato has begun, Arp
    // and Pulse fading while held, and everything dying away at the end.
    const std::vector<Event> events = {
        {0, 0, 0, 40},      {0, 1, 2, 72},      {100, 2, 3, 60},    {100, 3, 4, 67},
        {777, 4, 5, 33},    {1500, 5, 6, 84},   {2001, 6, 1, 55},   {5003, 7, 9, 90},
        {9000, 0, -1, 40},  {20011, 1, -1, 72}, {48000, 2, -1, 60}, {50000, 5, -1, 84},
        {60000, 4, -1, 33}, {96000, 6, -1, 55}, {96000, 7, -1, 90}, {100000, 3, -1, 67},
    };
    expectPlainRendering (events, 48000 * 18);
}

TEST (PreviewVoiceRendering, LongHeldFmNotesMatchOnceTheirModulationFadesBelowRounding)
{
    // Held long enough for the modulation index to fall below what can change the carrier's
    // phase, at low and high notes where the carrier's rounding differs.
    const std::vector<Event> events = {
        {0, 0, 4, 24}, {0, 1, 4, 108}, {0, 2, 3, 36}, {48000 * 14, 0, -1, 24}, {48000 * 14, 1, -1, 108},
    };
    expectPlainRendering (events, 48000 * 20);
}
