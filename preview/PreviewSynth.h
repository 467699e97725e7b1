#pragma once

#include "PreviewEffects.h"

#include <array>
#include <cstdint>
#include <vector>

// One voice of the preview synthesiser. The values below are what every voice holds at
// construction and what noteOn restores before filling a voice in.
struct PreviewVoice
{
    bool active = false;
    bool held = false;
    int32_t lane = 0;
    int32_t role = 0;
    int32_t note = 60;
    float velocity = 0.5f;
    float env = 0.0f;
    float attackCoef = 0.01f;
    float releaseCoef = 0.01f;
    float sustainLevel = 1.0f;
    float decayCoef = 0.0f; // 0: no decay while held
    float phase1 = 0.0f, phase2 = 0.0f, phase3 = 0.0f;
    float inc1 = 0.0f, inc2 = 0.0f, inc3 = 0.0f;
    float lp1 = 0.0f, lp2 = 0.0f;
    float filterCoef = 0.1f;
    float fmIndex = 0.0f;
    float fmIndexDecay = 0.0f;
    float pitchDrop = 0.0f;
    float panL = 0.7f, panR = 0.7f;
    float sendLevel = 0.4f;
    float attackDone = 0.0f;
    uint32_t age = 0; // voiceAge stamp of the note
};

// The preview synthesiser: 40 voices with one timbre per lane role, panned by lane, sent to
// a ping-pong delay and a plate reverb, and soft-clipped below full scale into the output. Deterministic:
// the same calls give the same audio. Everything runs on the audio thread; prepare sizes
// every buffer, and nothing else allocates.
class PreviewSynth
{
public:
    static constexpr int numVoices = 40;
    // Voices are rendered in pieces of this many samples.
    static constexpr int tileSize = 64;

    // A voice taken over while it still sounds, and the whole sound when the preview is
    // switched off, fade out over this time instead of stopping in one sample. 5 ms is the
    // usual click-free cut: a linear fade over 240 samples at 48 kHz lowers a sound by 1/240 of
    // its level per sample, no more than the steepest step of a 32 Hz sine at that level, and
    // is too short to be heard as a fade.
    static constexpr float fadeSeconds = 0.005f;

    // Where the fading sounds of taken-over voices play on. A note-on takes over at most one
    // voice of the pool, so the whole pool turned over at once (40 note-ons in one sample)
    // needs 40 slots. Only more than 40 take-overs within one fade find every slot busy; then
    // the quietest of the sounds involved is the one cut.
    static constexpr int numFadeSlots = numVoices;

    // Sizes the buffers for the rate and leaves the synthesiser fully silent: no voice, no
    // echo, no reverb tail, no filter memory.
    void prepare (double newSampleRate, int maxBlockSize);

    // Renders samples from..to - 1 of the block and adds them to left and right. Ranges
    // longer than the prepared block size are rendered in pieces, with the same result.
    // Does nothing before prepare.
    void renderRange (float* left, float* right, int from, int to, float volume, float reverbAmount) noexcept;

    // velocity is the MIDI velocity / 127. When every voice is busy the oldest one that can no
    // longer be heard is taken over, or the oldest of all when every voice is still heard. The
    // new note starts in it at once; its old sound fades out beside it over fadeSeconds.
    void noteOn (int lane, int role, int note, float velocity) noexcept;

    // Releases every held voice of that lane and note.
    void release (int lane, int note) noexcept;

    void releaseAll() noexcept;

    // Stops every voice and empties the delay and the reverb at once.
    void silence() noexcept;

    // Fades the whole output out over fadeSeconds of rendering, then silences as silence()
    // does. Notes started during the fade are silenced with it.
    void fadeOut() noexcept;

    bool isFadingOut() const noexcept { return outputFadeLeft > 0; }

    const PreviewVoice& getVoice (int index) const noexcept { return voicePool[static_cast<size_t> (index)]; }
    float getSampleRate() const noexcept { return sampleRate; }

private:
    friend struct PreviewSynthTestAccess;

    void renderChunk (float* left, float* right, int n, float volume, float reverbAmount) noexcept;
    void renderVoice (PreviewVoice& voice, const float* env, int n, int attackEnd, int offset) noexcept;
    void fadeOnTheSoundOf (const PreviewVoice& voice) noexcept;
    float timeCoef (float seconds) const noexcept;

    float sampleRate = 48000.0f;
    std::array<PreviewVoice, numVoices> voicePool{};
    // Wraps after 2^32 notes; ages are compared by their distance from it, so the wrap is harmless.
    uint32_t voiceAge = 0;
    std::vector<float> dryL, dryR, sendL, sendR;
    PlateReverb reverb;
    PreviewDelay delay;
    // The Pulse voice's pitch-drop factor per sample at this rate.
    float pitchDropFactor = 0.9992f;

    // Taken-over voices fading out: a slot is busy while its fadeLeft is above 0.
    std::array<PreviewVoice, numFadeSlots> fadeSlots{};
    std::array<int, numFadeSlots> fadeLeft{};
    int fadeSamples = 240;
    float fadeStep = 1.0f / 240.0f;
    int outputFadeLeft = 0; // samples of the switch-off fade still to render

    // Per tile: the envelope of each sounding voice, how many of its samples sound and where
    // its attack ends; the pool's voices first, then the fading slots.
    static constexpr int maxSounding = numVoices + numFadeSlots;
    std::array<std::array<float, tileSize>, maxSounding> envelopes{};
    std::array<int, maxSounding> soundingCounts{};
    std::array<int, maxSounding> attackEnds{};
};
