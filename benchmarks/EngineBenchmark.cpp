#include "GeneratorEngine.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
constexpr double benchmarkSampleRate = 48000.0;

// One audio block of the generator with default settings and all eight lanes on, on the
// engine's own clock. "x_realtime" is seconds of music rendered per second of CPU time.
void renderBlockAllLanes (benchmark::State& state)
{
    const auto blockSize = static_cast<int32_t> (state.range (0));
    auto engine = std::make_unique<GeneratorEngine>();
    engine->sampleRate = benchmarkSampleRate;
    engine->settings.run = true;
    engine->settings.clockHost = false;
    for (int lane = 0; lane < 8; ++lane)
    {
        engine->settings.lanes[static_cast<size_t> (lane)].on = true;
        engine->settings.lanes[static_cast<size_t> (lane)].role = lane % 7;
        engine->settings.lanes[static_cast<size_t> (lane)].channel = lane + 1;
    }

    std::vector<EngineEvent> out;
    out.reserve (4096);
    // Past the start and the first chord, into steady playing.
    for (int i = 0; i < 2000; ++i)
        engine->renderBlock (blockSize, false, 0.0, 120.0, out);

    for (auto _ : state)
    {
        engine->renderBlock (blockSize, false, 0.0, 120.0, out);
        benchmark::DoNotOptimize (out.data());
    }

    const double audioSeconds = static_cast<double> (state.iterations()) * blockSize / benchmarkSampleRate;
    state.counters["x_realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (renderBlockAllLanes)->Arg (512)->Arg (64)->Unit (benchmark::kNanosecond);
