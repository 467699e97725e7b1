#include "PreviewSynth.h"

#include "EngineRecords.h"
#include "PreviewMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace tq::halvane;

namespace
{

struct Timbre
{
    float attackSeconds;
    float releaseSeconds;
    float lowPassBaseHz; // 0: no low-pass
    float sendLevel;
};

constexpr Timbre timbres[] = {
    {3.0f, 6.0f, 520.0f, 0.55f},   // Drone
    {1.6f, 4.0f, 1500.0f, 0.6f},   // Pad
    {0.06f, 1.4f, 2600.0f, 0.45f}, // Melody
    {0.004f, 2.2f, 0.0f, 0.5f},    // Arp
    {0.02f, 2.5f, 0.0f, 0.75f},    // Cloud
    {0.25f, 2.0f, 380.0f, 0.2f},   // Bass
    {0.003f, 0.5f, 0.0f, 0.3f},    // Pulse
};

constexpr float twoPi = 6.28318531f;
constexpr float log2e = 1.442695f;

// A role number outside the role list plays the Pulse timbre.
int timbreOf (int role) noexcept { return role >= droneRole && role <= bassRole ? role : pulseRole; }

float tri (float p) noexcept { return 4.0f * std::abs (p - 0.5f) - 1.0f; }

void advance (float& phase, float increment) noexcept
{
    phase += increment;
    if (phase >= 1.0f)
        phase -= 1.0f;
}

// Voices are rendered in tiles of the chunk: first the envelopes of every sounding voice,
// then for each voice in turn its oscillator and one pass that mixes it into the buffers.
// Every pass keeps the per-sample arithmetic of a plain sample-by-sample loop and the
// voices are added in index order, so the audio is the same to the bit. The split keeps
// state branches out of the inner loops, lets the envelopes of several voices run side by
// side instead of each waiting on its previous sample, lets the sine calls of a tile run
// without waiting on each other and lets the mixing pass use vector instructions.
constexpr int tileSize = PreviewSynth::tileSize;

struct Tile
{
    float osc[tileSize];
    float a[tileSize];
    float b[tileSize];
    float c[tileSize];
};

constexpr int envelopeLanes = 4;
constexpr float never = std::numeric_limits<float>::infinity();

// Runs the envelopes of up to four voices over count samples into env. Every envelope
// step has the form e += (target - e) * coef: the release step e -= e * coef is the same
// with target 0, and a step with coef 0 leaves e exactly as it is, so each voice runs two
// such steps per sample, with a check for the end of the attack after the first and for
// dying away in between. sounding receives how many samples of each voice sound: fewer
// than count when a released voice dies away (it is then inactive, and the sample where
// it died does not sound). attackEnd receives the first sample at which the attack is over
// (count when it is not over within the tile).
void runEnvelopes (PreviewVoice* const* voices, int used, std::array<float, tileSize>* env, int count, int* sounding,
                   int* attackEnd) noexcept
{
    float e[envelopeLanes], target1[envelopeLanes], coef1[envelopeLanes], coef2[envelopeLanes];
    float attackTop[envelopeLanes], dieBelow[envelopeLanes];

    for (int l = 0; l < envelopeLanes; ++l)
    {
        e[l] = 0.0f;
        target1[l] = coef1[l] = coef2[l] = 0.0f;
        attackTop[l] = never;
        dieBelow[l] = -never;
        if (l >= used)
            continue;

        const PreviewVoice& v = *voices[l];
        e[l] = v.env;
        sounding[l] = count;
        if (v.held)
        {
            const bool attacking = v.attackDone < 1.0f;
            target1[l] = attacking ? 1.02f : v.sustainLevel;
            coef1[l] = attacking ? v.attackCoef : v.decayCoef;
            attackTop[l] = attacking ? 1.0f : never;
            attackEnd[l] = attacking ? count : 0;
        }
        else
        {
            coef1[l] = v.releaseCoef;
            coef2[l] = v.decayCoef;
            dieBelow[l] = 0.0001f;
            attackEnd[l] = v.attackDone < 1.0f ? count : 0;
        }
    }

    for (int i = 0; i < count; ++i)
    {
        for (int l = 0; l < envelopeLanes; ++l)
        {
            float x = e[l] + (target1[l] - e[l]) * coef1[l];
            if (x >= attackTop[l])
            {
                x = 1.0f;
                voices[l]->attackDone = 1.0f;
                target1[l] = voices[l]->sustainLevel;
                coef1[l] = voices[l]->decayCoef;
                attackTop[l] = never;
                attackEnd[l] = i;
            }
            if (x < dieBelow[l])
            {
                // Held at the value it died at from here on.
                sounding[l] = i;
                coef1[l] = coef2[l] = 0.0f;
                dieBelow[l] = -never;
            }
            x += (0.0f - x) * coef2[l];
            e[l] = x;
            env[l][static_cast<size_t> (i)] = x;
        }
    }

    for (int l = 0; l < used; ++l)
    {
        voices[l]->env = e[l];
        if (sounding[l] < count)
            voices[l]->active = false;
    }
}

struct VoiceBuffers
{
    float* dryL;
    float* dryR;
    float* sendL;
    float* sendR;
};

// Adds count samples of oscillator times envelope, panned, to the dry and send buffers.
void mixTile (const PreviewVoice& v, const Tile& tile, const float* env, int count, const VoiceBuffers& out) noexcept
{
    const float velocityGain = v.velocity * 0.75f + 0.25f;
    const float panL = v.panL, panR = v.panR, sendLevel = v.sendLevel;
    float* const __restrict dryL = out.dryL;
    float* const __restrict dryR = out.dryR;
    float* const __restrict sendL = out.sendL;
    float* const __restrict sendR = out.sendR;

    for (int i = 0; i < count; ++i)
    {
        const float s = tile.osc[i] * env[i] * velocityGain;
        const float l = s * panL;
        const float r = s * panR;
        dryL[i] += l;
        dryR[i] += r;
        sendL[i] += l * sendLevel;
        sendR[i] += r * sendLevel;
    }
}

// Runs one voice's oscillator over the samples of a tile that sound and mixes it in. The
// voice is worked on as a local copy so that its fields stay in registers. The oscillator
// fills tile.osc, given the count and the end of the attack.
template <typename Oscillator>
void renderWith (PreviewVoice& voice, const float* env, int count, int attackEnd, const VoiceBuffers& out,
                 Oscillator oscillator) noexcept
{
    PreviewVoice v = voice;
    Tile tile;
    oscillator (v, tile, count, attackEnd);
    mixTile (v, tile, env, count, out);
    voice = v;
}

// Drone, Pad and Bass: the three phases run first, then the shape and the two low-passes.
template <typename Shape> void sawVoice (PreviewVoice& v, Tile& tile, int count, Shape shape) noexcept
{
    float p1 = v.phase1, p2 = v.phase2, p3 = v.phase3;
    const float inc1 = v.inc1, inc2 = v.inc2, inc3 = v.inc3;
    for (int i = 0; i < count; ++i)
    {
        advance (p1, inc1);
        advance (p2, inc2);
        advance (p3, inc3);
        tile.a[i] = p1;
        tile.b[i] = p2;
        tile.c[i] = p3;
    }
    v.phase1 = p1;
    v.phase2 = p2;
    v.phase3 = p3;

    float lp1 = v.lp1, lp2 = v.lp2;
    const float coef = v.filterCoef;
    for (int i = 0; i < count; ++i)
    {
        const float x = shape (tile.a[i], tile.b[i], tile.c[i], inc1, inc2);
        lp1 += (x - lp1) * coef;
        lp2 += (lp1 - lp2) * coef;
        tile.osc[i] = 0.55f * lp2;
    }
    v.lp1 = lp1;
    v.lp2 = lp2;
}

float saws (float p1, float p2, float inc1, float inc2) noexcept
{
    const float s1 = 2.0f * p1 - 1.0f - polyBlep (p1, inc1);
    const float s2 = 2.0f * p2 - 1.0f - polyBlep (p2, inc2);
    return (s1 + s2) * 0.5f;
}

// A voice whose envelope can only fall (released, or held past its attack and decaying to
// silence) and that has fallen 40 dB below a full-velocity note is lost under anything else
// playing. A lower bar leaves busy presets with pools full of such tails: an Arp's release
// and its decay together take seconds to fall further.
bool isInaudible (const PreviewVoice& v) noexcept
{
    const bool fading = ! v.held || (v.attackDone >= 1.0f && v.decayCoef > 0.0f && v.sustainLevel <= 0.0f);
    return fading && v.env * (v.velocity * 0.75f + 0.25f) < 0.01f;
}

// Below this fraction of the carrier's phase in radians, the modulation cannot change the
// rounded sum any more (it is under half the spacing of floats there), so the modulator's
// sine need not be computed.
constexpr float modulationBelowRounding = 7.4505806e-9f; // 2^-27
} // namespace

//==============================================================================
float PreviewSynth::timeCoef (float seconds) const noexcept
{
    return 1.0f - fastExp2 (-1.0f / std::max (seconds * sampleRate, 1.0f) * log2e);
}

void PreviewSynth::prepare (double newSampleRate, int maxBlockSize)
{
    // A host that reports no usable rate gets the default one rather than infinite coefficients.
    sampleRate =
        std::isfinite (newSampleRate) && newSampleRate >= 1000.0 ? static_cast<float> (newSampleRate) : 48000.0f;
    reverb.prepare (sampleRate);
    delay.prepare (sampleRate);

    // Longer blocks are rendered in pieces of this size (see renderRange), so a host that
    // announces blocks of seconds does not make the scratch take megabytes.
    constexpr int longestScratch = 8192;
    const auto scratchSize = static_cast<size_t> (std::clamp (maxBlockSize, 64, longestScratch) + 64);
    for (auto* buffer : {&dryL, &dryR, &sendL, &sendR})
        buffer->assign (scratchSize, 0.0f);

    for (auto& voice : voicePool)
        voice = PreviewVoice{};

    // The pitch drop was tuned as a factor per sample at 48 kHz; it keeps its time in seconds.
    pitchDropFactor = perSampleFactor (0.9992f, sampleRate);

    fadeSamples = std::max (1, static_cast<int> (std::lround (sampleRate * fadeSeconds)));
    fadeStep = 1.0f / static_cast<float> (fadeSamples);
    fadeSlots.fill (PreviewVoice{});
    fadeLeft.fill (0);
    outputFadeLeft = 0;
}

void PreviewSynth::noteOn (int lane, int role, int note, float velocity) noexcept
{
    auto* voice = std::find_if (voicePool.begin(), voicePool.end(), [] (const PreviewVoice& v) { return ! v.active; });
    if (voice == voicePool.end())
    {
        // The oldest voice nobody can hear any more goes first, so that faded Arp, Cloud and
        // Pulse notes and dead tails never push out a long-held drone; only when every voice
        // is still heard does the oldest of all go. The oldest is the one furthest behind the
        // counter, which stays right when it wraps.
        const auto older = [this] (const PreviewVoice& a, const PreviewVoice& b)
        { return voiceAge - a.age > voiceAge - b.age; };
        PreviewVoice* oldestSilent = nullptr;
        voice = voicePool.begin();
        for (auto it = voicePool.begin(); it != voicePool.end(); ++it)
        {
            if (older (*it, *voice))
                voice = it;
            if (isInaudible (*it) && (oldestSilent == nullptr || older (*it, *oldestSilent)))
                oldestSilent = it;
        }
        if (oldestSilent != nullptr)
            voice = oldestSilent;

        // The new note starts at once in the voice; the old sound fades out beside it.
        fadeOnTheSoundOf (*voice);
    }

    PreviewVoice& v = *voice;
    v = PreviewVoice{};
    v.active = true;
    v.held = true;
    v.lane = lane;
    v.role = role;
    v.note = note;
    v.velocity = velocity;
    v.age = ++voiceAge;

    const float sr = sampleRate;
    const auto pitchNote = static_cast<float> (std::min (std::max (note, 0), 127));
    const float f = fastExp2 ((pitchNote - 69.0f) / 12.0f) * 440.0f;

    const float p = std::min (std::max ((static_cast<float> (lane) - 3.5f) * 0.25f, -1.0f), 1.0f) * 0.7f;
    v.panL = std::sqrt ((1.0f - p) * 0.5f);
    v.panR = std::sqrt ((1.0f + p) * 0.5f);

    v.inc1 = f / sr;
    v.inc2 = f * 1.0042f / sr;
    v.inc3 = f * 0.5f / sr;

    const int kind = timbreOf (role);
    const Timbre& timbre = timbres[kind];
    v.sendLevel = timbre.sendLevel;
    if (kind == arpRole)
    {
        v.fmIndex = 2.2f;
        v.fmIndexDecay = timeCoef (0.6f);
        v.inc2 = f * 3.5f / sr;
        v.sustainLevel = 0.0f;
        v.decayCoef = timeCoef (1.8f);
    }
    else if (kind == cloudRole)
    {
        v.fmIndex = 0.8f;
        v.fmIndexDecay = timeCoef (0.3f);
        v.inc2 = 2.0f * f / sr;
        v.sustainLevel = 0.0f;
        v.decayCoef = timeCoef (2.5f);
    }
    else if (kind == pulseRole)
    {
        v.sustainLevel = 0.0f;
        v.decayCoef = timeCoef (0.35f);
        v.pitchDrop = 1.0f;
    }

    v.attackCoef = timeCoef (timbre.attackSeconds);
    v.releaseCoef = timeCoef (timbre.releaseSeconds);

    // Louder notes open the filter further.
    if (timbre.lowPassBaseHz > 0.0f)
    {
        const float cutoff = std::min (0.4f * sr, (velocity * 0.6f + 0.6f) * timbre.lowPassBaseHz);
        v.filterCoef = 1.0f - fastExp2 (-twoPi * cutoff / sr * log2e);
    }
}

void PreviewSynth::fadeOnTheSoundOf (const PreviewVoice& voice) noexcept
{
    const auto level = [] (const PreviewVoice& v) { return v.env * (v.velocity * 0.75f + 0.25f); };
    if (level (voice) <= 0.0f)
        return; // it has not sounded yet

    // A free slot, or else the one whose sound is now the quietest; when even that is louder
    // than the sound just taken over, it is that sound which is cut.
    size_t slot = 0;
    float quietest = std::numeric_limits<float>::infinity();
    for (size_t s = 0; s < fadeSlots.size(); ++s)
    {
        const float heard = fadeLeft[s] > 0 && fadeSlots[s].active
                                ? level (fadeSlots[s]) * static_cast<float> (fadeLeft[s]) * fadeStep
                                : 0.0f;
        if (heard < quietest)
        {
            quietest = heard;
            slot = s;
        }
        if (heard == 0.0f)
            break;
    }
    if (quietest > level (voice))
        return;

    fadeSlots[slot] = voice;
    fadeLeft[slot] = fadeSamples;
}

void PreviewSynth::release (int lane, int note) noexcept
{
    for (auto& v : voicePool)
        if (v.active && v.held && v.lane == lane && v.note == note)
            v.held = false;
}

void PreviewSynth::releaseAll() noexcept
{
    for (auto& v : voicePool)
        v.held = false;
}

void PreviewSynth::silence() noexcept
{
    for (auto& v : voicePool)
        v.active = false;
    for (auto& v : fadeSlots)
        v.active = false;
    fadeLeft.fill (0);
    outputFadeLeft = 0;
    reverb.clear();
    delay.clear();
}

void PreviewSynth::fadeOut() noexcept
{
    if (outputFadeLeft == 0)
        outputFadeLeft = fadeSamples;
}

//==============================================================================
void PreviewSynth::renderRange (float* left, float* right, int from, int to, float volume, float reverbAmount) noexcept
{
    // The scratch buffers hold one prepared block; a longer range is rendered in pieces.
    // Every stage runs sample by sample in order, so the pieces give the same samples.
    const auto capacity = static_cast<int> (dryL.size());
    if (capacity == 0)
        return;

    while (from < to)
    {
        int n = std::min (to - from, capacity);
        if (outputFadeLeft > 0)
            n = std::min (n, outputFadeLeft); // the fade ends with a chunk
        renderChunk (left + from, right + from, n, volume, reverbAmount);
        from += n;

        if (outputFadeLeft > 0)
        {
            outputFadeLeft -= n;
            if (outputFadeLeft == 0)
                silence();
        }
    }
}

void PreviewSynth::renderChunk (float* left, float* right, int n, float volume, float reverbAmount) noexcept
{
    const auto count = static_cast<size_t> (n);
    for (auto* buffer : {&dryL, &dryR, &sendL, &sendR})
        std::fill_n (buffer->begin(), count, 0.0f);

    bool anyVoice = false;
    for (int offset = 0; offset < n; offset += tileSize)
    {
        const int length = std::min (tileSize, n - offset);

        PreviewVoice* sounding[maxSounding];
        int numSounding = 0;
        for (auto& voice : voicePool)
            if (voice.active)
                sounding[numSounding++] = &voice;
        const int numPoolSounding = numSounding;
        size_t fading[numFadeSlots];
        for (size_t s = 0; s < fadeSlots.size(); ++s)
            if (fadeLeft[s] > 0 && fadeSlots[s].active)
            {
                fading[numSounding - numPoolSounding] = s;
                sounding[numSounding++] = &fadeSlots[s];
            }
        anyVoice = anyVoice || numSounding > 0;

        for (int k = 0; k < numSounding; k += envelopeLanes)
            runEnvelopes (sounding + k, std::min (envelopeLanes, numSounding - k), envelopes.data() + k, length,
                          soundingCounts.data() + k, attackEnds.data() + k);

        // A fading voice's envelope falls on a straight line to zero beside its own course.
        for (int k = numPoolSounding; k < numSounding; ++k)
        {
            const size_t s = fading[k - numPoolSounding];
            const auto ks = static_cast<size_t> (k);
            const int remaining = fadeLeft[s];
            soundingCounts[ks] = std::min (soundingCounts[ks], remaining);
            for (int i = 0; i < soundingCounts[ks]; ++i)
                envelopes[ks][static_cast<size_t> (i)] *= static_cast<float> (remaining - 1 - i) * fadeStep;
            fadeLeft[s] = std::max (remaining - length, 0);
            if (fadeLeft[s] == 0)
                fadeSlots[s].active = false;
        }

        for (int k = 0; k < numSounding; ++k)
            renderVoice (*sounding[k], envelopes[static_cast<size_t> (k)].data(),
                         soundingCounts[static_cast<size_t> (k)], attackEnds[static_cast<size_t> (k)], offset);
    }

    // With no voice and both effects empty, the chunk adds exact zeros to the output: the effects
    // only move their glide and modulation on, and the mix is left out.
    const bool silent = ! anyVoice && delay.isAtRest() && reverb.isAtRest();

    delay.process (sendL.data(), sendR.data(), n, 0.62f, 0.38f, 0.45f, 0.35f);
    reverb.process (sendL.data(), sendR.data(), n, 0.93f, 0.55f, 1.0f);
    if (silent)
        return;

    // The echoes and the reverb reach the output only through the sends, scaled by reverbAmount.
    const float drive = 0.9f;
    if (outputFadeLeft > 0)
    {
        // renderRange ends the chunk with the fade.
        for (size_t i = 0; i < count; ++i)
        {
            const float gain = static_cast<float> (outputFadeLeft - 1 - static_cast<int> (i)) * fadeStep;
            left[i] += softClip ((dryL[i] + reverbAmount * sendL[i]) * volume, drive) * gain;
            right[i] += softClip ((dryR[i] + reverbAmount * sendR[i]) * volume, drive) * gain;
        }
        return;
    }
    for (size_t i = 0; i < count; ++i)
    {
        left[i] += softClip ((dryL[i] + reverbAmount * sendL[i]) * volume, drive);
        right[i] += softClip ((dryR[i] + reverbAmount * sendR[i]) * volume, drive);
    }
}

void PreviewSynth::renderVoice (PreviewVoice& voice, const float* env, int n, int attackEnd, int offset) noexcept
{
    const VoiceBuffers out{dryL.data() + offset, dryR.data() + offset, sendL.data() + offset, sendR.data() + offset};

    switch (timbreOf (voice.role))
    {
    case droneRole:
        renderWith (voice, env, n, attackEnd, out,
                    [] (PreviewVoice& v, Tile& tile, int count, int)
                    {
                        sawVoice (v, tile, count,
                                  [] (float p1, float p2, float p3, float inc1, float inc2)
                                  { return saws (p1, p2, inc1, inc2) + 0.4f * tri (p3); });
                    });
        break;

    case padRole:
        renderWith (voice, env, n, attackEnd, out,
                    [] (PreviewVoice& v, Tile& tile, int count, int)
                    {
                        sawVoice (v, tile, count,
                                  [] (float p1, float p2, float p3, float inc1, float inc2)
                                  { return saws (p1, p2, inc1, inc2) + 0.15f * tri (p3); });
                    });
        break;

    case bassRole:
        renderWith (voice, env, n, attackEnd, out,
                    [] (PreviewVoice& v, Tile& tile, int count, int)
                    {
                        sawVoice (v, tile, count,
                                  [] (float p1, float, float p3, float inc1, float)
                                  {
                                      const float s1 = 2.0f * p1 - 1.0f - polyBlep (p1, inc1);
                                      return 0.9f * tri (p3) + 0.4f * s1;
                                  });
                    });
        break;

    case melodyRole:
    {
        // The vibrato starts only once the attack has finished; before that it is exactly
        // zero and its sine is not needed.
        const float vibratoIncrement = 5.1f / sampleRate;
        renderWith (voice, env, n, attackEnd, out,
                    [vibratoIncrement] (PreviewVoice& v, Tile& tile, int count, int vibratoFrom)
                    {
                        float p3 = v.phase3;
                        for (int i = 0; i < count; ++i)
                        {
                            advance (p3, vibratoIncrement);
                            tile.a[i] = twoPi * p3;
                        }
                        v.phase3 = p3;

                        for (int i = vibratoFrom; i < count; ++i)
                            tile.b[i] = 0.003f * std::sin (tile.a[i]);

                        float p1 = v.phase1, lp1 = v.lp1;
                        const float inc1 = v.inc1, coef = v.filterCoef;
                        const int plain = std::min (vibratoFrom, count);
                        for (int i = 0; i < plain; ++i)
                        {
                            advance (p1, inc1);
                            lp1 += (tri (p1) - lp1) * coef;
                            tile.osc[i] = 0.7f * lp1;
                        }
                        for (int i = plain; i < count; ++i)
                        {
                            advance (p1, inc1 * (1.0f + tile.b[i]));
                            lp1 += (tri (p1) - lp1) * coef;
                            tile.osc[i] = 0.7f * lp1;
                        }
                        v.phase1 = p1;
                        v.lp1 = lp1;
                    });
        break;
    }

    case arpRole:
    case cloudRole:
        renderWith (voice, env, n, attackEnd, out,
                    [] (PreviewVoice& v, Tile& tile, int count, int)
                    {
                        float index = v.fmIndex, p1 = v.phase1, p2 = v.phase2;
                        const float indexDecay = v.fmIndexDecay, inc1 = v.inc1, inc2 = v.inc2;
                        for (int i = 0; i < count; ++i)
                        {
                            index -= index * indexDecay;
                            advance (p2, inc2);
                            advance (p1, inc1);
                            tile.a[i] = twoPi * p1;
                            tile.b[i] = twoPi * p2;
                            tile.c[i] = index;
                        }
                        v.fmIndex = index;
                        v.phase1 = p1;
                        v.phase2 = p2;

                        for (int i = 0; i < count; ++i)
                        {
                            const float carrier = tile.a[i];
                            const float x = tile.c[i] < carrier * modulationBelowRounding
                                                ? carrier
                                                : carrier + tile.c[i] * std::sin (tile.b[i]);
                            tile.osc[i] = 0.5f * std::sin (x);
                        }
                    });
        break;

    default:
        // The pitch falls from 2.5 times the note's frequency to the note.
        renderWith (voice, env, n, attackEnd, out,
                    [dropFactor = pitchDropFactor] (PreviewVoice& v, Tile& tile, int count, int)
                    {
                        float drop = v.pitchDrop, p1 = v.phase1;
                        const float inc1 = v.inc1;
                        for (int i = 0; i < count; ++i)
                        {
                            drop = drop * dropFactor;
                            advance (p1, (1.0f + 1.5f * drop) * inc1);
                            tile.a[i] = twoPi * p1;
                        }
                        v.pitchDrop = drop;
                        v.phase1 = p1;

                        for (int i = 0; i < count; ++i)
                            tile.osc[i] = 0.6f * std::sin (tile.a[i]);
                    });
        break;
    }
}
