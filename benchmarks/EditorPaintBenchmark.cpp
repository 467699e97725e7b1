#include "HalvaneEditor.h"
#include "HalvaneProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr double paintSampleRate = 48000.0;
constexpr int paintBlockSize = 512;
constexpr int windowWidth = 1122; // the window's default size
constexpr int windowHeight = 697;

// A playing instance with its window: all eight lanes on, the engine well into a piece, so that the
// display record moves and the note queue fills as it does in a session.
struct PlayingWindow
{
    PlayingWindow()
    {
        processor.prepareToPlay (paintSampleRate, paintBlockSize);
        processor.setParameterValue ("run", 1.0f);
        processor.setParameterValue ("breath", 6.0f);
        for (int lane = 1; lane <= 8; ++lane)
            processor.setParameterValue ("l" + juce::String (lane) + "_on", 1.0f);

        midi.ensureSize (8192);
        play (2000);

        editor = std::make_unique<HalvaneEditor> (processor);
        editor->setSize (windowWidth, windowHeight);
    }

    ~PlayingWindow()
    {
        editor.reset();
        processor.releaseResources();
    }

    void play (int blocks)
    {
        for (int i = 0; i < blocks; ++i)
        {
            midi.clear();
            processor.processBlock (buffer, midi);
        }
    }

    // One timer tick's worth of music (33 ms is about three blocks), then the view's tick.
    void advanceOneFrame()
    {
        play (3);
        editor->simplePage.view->timerCallback();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    HalvaneProcessor processor;
    juce::AudioBuffer<float> buffer{2, paintBlockSize};
    juce::MidiBuffer midi;
    std::unique_ptr<HalvaneEditor> editor;
};

// The time column is the CPU time of one frame in milliseconds; this is the same as a rate.
void reportFrames (benchmark::State& state)
{
    state.counters["frames_per_second"] = benchmark::Counter ((double)state.iterations(), benchmark::Counter::kIsRate);
}

// The orbit view alone, painted whole at the scale the default window gives it.
void paintOrbitView (benchmark::State& state)
{
    PlayingWindow window;
    auto& view = *window.editor->simplePage.view;
    const auto scale = (float)windowWidth / (float)HalvaneEditor::canvasWidth;
    juce::Image image (juce::Image::RGB, juce::roundToInt ((float)view.getWidth() * scale),
                       juce::roundToInt ((float)view.getHeight() * scale), true);

    for (auto _ : state)
    {
        state.PauseTiming();
        window.advanceOneFrame();
        state.ResumeTiming();

        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        view.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }

    reportFrames (state);
}

// The whole window on one page (0 Simple, 1 Lanes, 2 Harmony & session, 3 Outputs), painted whole
// at the default size.
void paintEditorPage (benchmark::State& state)
{
    PlayingWindow window;
    window.editor->setPage ((int)state.range (0));
    juce::Image image (juce::Image::RGB, windowWidth, windowHeight, true);

    for (auto _ : state)
    {
        state.PauseTiming();
        window.advanceOneFrame();
        state.ResumeTiming();

        juce::Graphics g (image);
        window.editor->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }

    reportFrames (state);
}
} // namespace

BENCHMARK (paintOrbitView)->Unit (benchmark::kMillisecond);
BENCHMARK (paintEditorPage)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);
