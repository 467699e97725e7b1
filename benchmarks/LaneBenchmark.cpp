#include "GeneratorEngine.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// A busy engine: every role on its own lane (the eighth a second Arp), every lane looping
// with mutation and echoing, at 120 BPM with sixteenth-note Arp and Pulse steps. Reported
// per 512-sample block at 48 kHz; "x_realtime" is seconds of music per second of CPU time.
void renderBlockBusyLoopingLanes (benchmark::State& state)
{
    constexpr int32_t blockSize = 512;
    constexpr double sampleRate = 48000.0;

    auto engine = std::make_unique<GeneratorEngine>();
    engine->sampleRate = sampleRate;
    auto& s = engine->settings;
    s.run = true;
    s.clockHost = false;
    s.tempo = 120.0f;
    s.density = 0.8f;
    s.motion = 0.7f;
    for (int lane = 0; lane < 8; ++lane)
    {
        auto& l = s.lanes[static_cast<size_t> (lane)];
        l.on = true;
        l.role = lane < 7 ? lane : 3;
        l.channel = lane + 1;
        l.density = 0.8f;
        l.loop = true;
        l.loopBeats = static_cast<float> (8 + 4 * lane);
        l.mutate = 0.3f;
        l.echoes = 3;
        l.rate = 3;
        l.euPulses = lane == 6 ? 5 : 0;
        l.voices = 6;
    }

    std::vector<EngineEvent> out;
    out.reserve (4096);
    // Past the first recording passes, into steady replay.
    for (int i = 0; i < 6000; ++i)
        engine->renderBlock (blockSize, false, 0.0, 120.0, out);

    for (auto _ : state)
    {
        engine->renderBlock (blockSize, false, 0.0, 120.0, out);
        benchmark::DoNotOptimize (out.data());
    }

    const double audioSeconds = static_cast<double> (state.iterations()) * blockSize / sampleRate;
    state.counters["x_realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (renderBlockBusyLoopingLanes)->Unit (benchmark::kNanosecond);
