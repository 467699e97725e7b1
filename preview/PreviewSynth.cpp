#include "PreviewSynth.h"

#include "PreviewMath.h"

#include <algorithm>
#include <cmath>

namespace
{
// Role numbers as the generator uses them; any other value plays the Pulse timbre.
enum Role
{
    drone = 0,
    pad,
    melody,
    arp,
    cloud,
    bass,
    pulse
};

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

int timbreOf (int role) noexcept { return role >= drone && role <= bass ? role : pulse; }

float tri (float p) noexcept { return 4.0f * std::abs (p - 0.5f) - 1.0f; }

void advance (float& phase, float increment) noexcept
{
    phase += increment;
    if (phase >= 1.0f)
        phase -= 1.0f;
}

// One envelope step; false when a released voice has died away (it is then inactive).
bool stepEnvelope (PreviewVoice& v) noexcept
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
        {
            v.env += (v.sustainLevel - v.env) * v.decayCoef;
        }
        return true;
    }

    v.env -= v.env * v.releaseCoef;
    if (v.env < 0.0001f)
    {
        v.active = false;
        return false;
    }
    if (v.decayCoef > 0.0f)
        v.env -= v.env * v.decayCoef;
    return true;
}

struct VoiceBuffers
{
    float* dryL;
    float* dryR;
    float* sendL;
    float* sendR;
};

// Runs one voice over n samples, stopping early when it dies away. The voice is worked on
// as a local copy so that its fields stay in registers rather than being reloaded after
// every store into the float buffers.
template <typename Oscillator>
void renderWith (PreviewVoice& voice, int n, const VoiceBuffers& out, Oscillator oscillator) noexcept
{
    PreviewVoice v = voice;
    const float velocityGain = v.velocity * 0.75f + 0.25f;

    for (int i = 0; i < n; ++i)
    {
        if (! stepEnvelope (v))
            break;
        const float s = oscillator (v) * v.env * velocityGain;
        const float l = s * v.panL;
        const float r = s * v.panR;
        out.dryL[i] += l;
        out.dryR[i] += r;
        out.sendL[i] += l * v.sendLevel;
        out.sendR[i] += r * v.sendLevel;
    }
    voice = v;
}

float twoSaws (PreviewVoice& v, float& sub) noexcept
{
    advance (v.phase1, v.inc1);
    advance (v.phase2, v.inc2);
    advance (v.phase3, v.inc3);
    const float s1 = 2.0f * v.phase1 - 1.0f - polyBlep (v.phase1, v.inc1);
    const float s2 = 2.0f * v.phase2 - 1.0f - polyBlep (v.phase2, v.inc2);
    sub = tri (v.phase3);
    return (s1 + s2) * 0.5f;
}

float twoLowPasses (PreviewVoice& v, float x) noexcept
{
    v.lp1 += (x - v.lp1) * v.filterCoef;
    v.lp2 += (v.lp1 - v.lp2) * v.filterCoef;
    return 0.55f * v.lp2;
}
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

    const auto scratchSize = static_cast<size_t> (std::max (maxBlockSize, 64) + 64);
    for (auto* buffer : {&dryL, &dryR, &sendL, &sendR})
        buffer->assign (scratchSize, 0.0f);

    for (auto& voice : voicePool)
        voice = PreviewVoice{};
}

void PreviewSynth::noteOn (int lane, int role, int note, float velocity) noexcept
{
    auto* voice = std::find_if (voicePool.begin(), voicePool.end(), [] (const PreviewVoice& v) { return ! v.active; });
    if (voice == voicePool.end())
    {
        // The oldest voice is the one furthest behind the counter, which stays right when it wraps.
        voice = voicePool.begin();
        for (auto it = voicePool.begin() + 1; it != voicePool.end(); ++it)
            if (voiceAge - it->age > voiceAge - voice->age)
                voice = it;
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
    if (kind == arp)
    {
        v.fmIndex = 2.2f;
        v.fmIndexDecay = timeCoef (0.6f);
        v.inc2 = f * 3.5f / sr;
        v.sustainLevel = 0.0f;
        v.decayCoef = timeCoef (1.8f);
    }
    else if (kind == cloud)
    {
        v.fmIndex = 0.8f;
        v.fmIndexDecay = timeCoef (0.3f);
        v.inc2 = 2.0f * f / sr;
        v.sustainLevel = 0.0f;
        v.decayCoef = timeCoef (2.5f);
    }
    else if (kind == pulse)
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
    reverb.clear();
    delay.clear();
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
        const int n = std::min (to - from, capacity);
        renderChunk (left + from, right + from, n, volume, reverbAmount);
        from += n;
    }
}

void PreviewSynth::renderChunk (float* left, float* right, int n, float volume, float reverbAmount) noexcept
{
    const auto count = static_cast<size_t> (n);
    for (auto* buffer : {&dryL, &dryR, &sendL, &sendR})
        std::fill_n (buffer->begin(), count, 0.0f);

    for (auto& voice : voicePool)
        if (voice.active)
            renderVoice (voice, n);

    delay.process (sendL.data(), sendR.data(), n, 0.62f, 0.38f, 0.45f, 0.35f);
    reverb.process (sendL.data(), sendR.data(), n, 0.93f, 0.55f, 1.0f);

    // The echoes and the reverb reach the output only through the sends, scaled by reverbAmount.
    const float drive = 0.9f;
    for (size_t i = 0; i < count; ++i)
    {
        left[i] += softClip ((dryL[i] + reverbAmount * sendL[i]) * volume, drive);
        right[i] += softClip ((dryR[i] + reverbAmount * sendR[i]) * volume, drive);
    }
}

void PreviewSynth::renderVoice (PreviewVoice& voice, int n) noexcept
{
    const VoiceBuffers out{dryL.data(), dryR.data(), sendL.data(), sendR.data()};

    switch (timbreOf (voice.role))
    {
    case drone:
        renderWith (voice, n, out,
                    [] (PreviewVoice& v)
                    {
                        float sub;
                        const float saws = twoSaws (v, sub);
                        return twoLowPasses (v, saws + 0.4f * sub);
                    });
        break;

    case pad:
        renderWith (voice, n, out,
                    [] (PreviewVoice& v)
                    {
                        float sub;
                        const float saws = twoSaws (v, sub);
                        return twoLowPasses (v, saws + 0.15f * sub);
                    });
        break;

    case bass:
        renderWith (voice, n, out,
                    [] (PreviewVoice& v)
                    {
                        advance (v.phase1, v.inc1);
                        advance (v.phase2, v.inc2);
                        advance (v.phase3, v.inc3);
                        const float s1 = 2.0f * v.phase1 - 1.0f - polyBlep (v.phase1, v.inc1);
                        return twoLowPasses (v, 0.9f * tri (v.phase3) + 0.4f * s1);
                    });
        break;

    case melody:
    {
        // The vibrato starts only once the attack has finished.
        const float vibratoIncrement = 5.1f / sampleRate;
        renderWith (voice, n, out,
                    [vibratoIncrement] (PreviewVoice& v)
                    {
                        advance (v.phase3, vibratoIncrement);
                        const float vibrato = 0.003f * std::sin (twoPi * v.phase3) * std::min (v.attackDone, 1.0f);
                        advance (v.phase1, v.inc1 * (1.0f + vibrato));
                        v.lp1 += (tri (v.phase1) - v.lp1) * v.filterCoef;
                        return 0.7f * v.lp1;
                    });
        break;
    }

    case arp:
    case cloud:
        renderWith (voice, n, out,
                    [] (PreviewVoice& v)
                    {
                        v.fmIndex -= v.fmIndex * v.fmIndexDecay;
                        advance (v.phase2, v.inc2);
                        advance (v.phase1, v.inc1);
                        return 0.5f * std::sin (twoPi * v.phase1 + v.fmIndex * std::sin (twoPi * v.phase2));
                    });
        break;

    default:
        // The pitch falls from 2.5 times the note's frequency to the note.
        renderWith (voice, n, out,
                    [] (PreviewVoice& v)
                    {
                        v.pitchDrop = v.pitchDrop * 0.9992f;
                        advance (v.phase1, (1.0f + 1.5f * v.pitchDrop) * v.inc1);
                        return 0.6f * std::sin (twoPi * v.phase1);
                    });
        break;
    }
}
