#include "PreviewSynth.h"
#include "ScopedFlushDenormals.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

// Render speed of the preview sound as a multiple of real time ("x_realtime": seconds of
// audio per second of CPU) at 48 kHz in 512-sample blocks, with denormals flushed as on the
// audio thread. The goal for the worst case (40 FM voices) is at least 30.

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void renderVoices (benchmark::State& state, std::initializer_list<int> roles, int voices)
{
    ScopedFlushDenormals noDenormals;
    PreviewSynth synth;
    synth.prepare (sampleRate, blockSize);

    auto role = roles.begin();
    for (int v = 0; v < voices; ++v)
    {
        synth.noteOn (v % 8, *role, 36 + (v * 7) % 48, 0.8f);
        if (++role == roles.end())
            role = roles.begin();
    }

    std::vector<float> left (blockSize), right (blockSize);
    for (auto _ : state)
    {
        synth.renderRange (left.data(), right.data(), 0, blockSize, 0.6f, 0.6f);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    state.counters["x_realtime"] = benchmark::Counter (
        static_cast<double> (state.iterations()) * blockSize / sampleRate, benchmark::Counter::kIsRate);
}
} // namespace

// Arp and Cloud: two sines per voice per sample, the costliest timbres.
static void PreviewFortyFmVoices (benchmark::State& state) { renderVoices (state, {3, 4}, 40); }
// Drone, Pad and Bass: PolyBLEP saws and two low-passes.
static void PreviewFortySawVoices (benchmark::State& state) { renderVoices (state, {0, 1, 5}, 40); }
// Every role in turn, as a busy session sounds.
static void PreviewFortyMixedVoices (benchmark::State& state) { renderVoices (state, {0, 1, 2, 3, 4, 5, 6}, 40); }
// The delay and the reverb alone, working on a quiet noise (silence would let them rest).
static void PreviewEffectsOnly (benchmark::State& state)
{
    ScopedFlushDenormals noDenormals;
    PreviewDelay delay;
    PlateReverb reverb;
    delay.prepare (static_cast<float> (sampleRate));
    reverb.prepare (static_cast<float> (sampleRate));

    std::vector<float> noise (blockSize);
    uint32_t seed = 1u;
    for (auto& x : noise)
    {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float> (seed >> 8) / 16777216.0f * 0.02f - 0.01f;
    }

    std::vector<float> left (blockSize), right (blockSize);
    for (auto _ : state)
    {
        left = noise;
        right = noise;
        delay.process (left.data(), right.data(), blockSize, 0.62f, 0.38f, 0.45f, 0.35f);
        reverb.process (left.data(), right.data(), blockSize, 0.93f, 0.55f, 1.0f);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    state.counters["x_realtime"] = benchmark::Counter (
        static_cast<double> (state.iterations()) * blockSize / sampleRate, benchmark::Counter::kIsRate);
}
// No voice and the effects at rest: what a stopped session costs.
static void PreviewSilenceAtRest (benchmark::State& state) { renderVoices (state, {0}, 0); }

BENCHMARK (PreviewFortyFmVoices);
BENCHMARK (PreviewFortySawVoices);
BENCHMARK (PreviewFortyMixedVoices);
BENCHMARK (PreviewEffectsOnly);
BENCHMARK (PreviewSilenceAtRest);
