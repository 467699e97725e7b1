#include "HalvaneProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr double benchmarkSampleRate = 48000.0;

// The whole audio block of the plug-in at 48 kHz: defaults with all eight lanes on, with the
// preview sound on (the goal: 50 times real time) and off (the processor and engine alone). "x_realtime" is seconds of
// audio processed per second of CPU time.
void processBlockAllLanes (benchmark::State& state)
{
    const auto blockSize = static_cast<int> (state.range (0));
    const bool preview = state.range (1) != 0;
    auto processor = std::make_unique<HalvaneProcessor>();
    processor->prepareToPlay (benchmarkSampleRate, blockSize);
    processor->setParameterValue ("run", 1.0f);
    processor->setParameterValue ("preview", preview ? 1.0f : 0.0f);
    for (int lane = 1; lane <= 8; ++lane)
        processor->setParameterValue ("l" + juce::String (lane) + "_on", 1.0f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (8192);
    // Past the start and the fade-in, into steady playing.
    for (int i = 0; i < 2000; ++i)
        processor->processBlock (buffer, midi);

    for (auto _ : state)
    {
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const double audioSeconds = static_cast<double> (state.iterations()) * blockSize / benchmarkSampleRate;
    state.counters["x_realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (processBlockAllLanes)->Args ({512, 1})->Args ({512, 0})->Unit (benchmark::kMicrosecond);
