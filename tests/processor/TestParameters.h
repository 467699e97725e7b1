#pragma once

// The parameter rows the preset and state tests need (id, range, default, whether presets
// govern them), written out here so these tests stand on their own.

#include "Presets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace juce
{
// The framework's own message pump on Linux; the tests run posted functions with it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace testparams
{
struct Row
{
    juce::String id;
    int steps; // 0: continuous
    float minValue, maxValue, defaultValue;
    bool notInPresets;
};

inline const std::vector<Row>& rows()
{
    static const std::vector<Row> table = []
    {
        std::vector<Row> r{
            {"run", 2, 0, 1, 0, true},
            {"clock", 2, 0, 1, 1, true},
            {"run_stopped", 2, 0, 1, 1, true},
            {"tempo", 0, 20, 140, 60, false},
            {"key", 12, 0, 11, 2, false},
            {"scale", 16, 0, 15, 2, false},
            {"density", 0, 0, 1, 0.5f, false},
            {"motion", 0, 0, 1, 0.5f, false},
            {"space", 0, 0, 1, 0.5f, false},
            {"brightness", 0, 0, 1, 0.5f, false},
            {"tension", 0, 0, 1, 0.2f, false},
            {"chord_beats", 63, 2, 64, 16, false},
            {"color", 0, 0, 1, 0.5f, false},
            {"progression", 3, 0, 2, 0, false},
            {"seed", 9999, 1, 9999, 1, false},
            {"breath", 13, 0, 12, 0, false},
            {"session", 121, 0, 120, 0, false},
            {"fade_in", 0, 0, 120, 20, false},
            {"fade_out", 0, 0, 300, 60, false},
            {"gentle", 2, 0, 1, 0, false},
            {"fade_cc7", 2, 0, 1, 1, false},
            {"humanize", 0, 0, 30, 8, false},
            {"level", 0, 0, 1, 0.85f, true},
            {"ref_pitch", 0, 415, 466, 440, true},
            {"tune_bend", 2, 0, 1, 0, true},
            {"bend_range", 5, 0, 4, 0, true},
            {"preview", 2, 0, 1, 1, true},
            {"preview_vol", 0, 0, 1, 0.6f, true},
            {"preview_rev", 0, 0, 1, 0.6f, true},
            {"clock_out", 2, 0, 1, 0, true},
            {"link", 3, 0, 2, 0, true},
        };

        struct LaneDefault
        {
            float on, role, channel, density, loop, loopBeats, echoes;
        };
        const LaneDefault laneDefaults[8] = {
            {1, 0, 1, 0.5f, 0, 23, 0}, {1, 1, 2, 0.5f, 0, 29, 0}, {1, 2, 3, 0.35f, 1, 17, 1}, {0, 3, 4, 0.4f, 1, 13, 0},
            {1, 4, 5, 0.3f, 0, 31, 3}, {1, 5, 6, 0.4f, 0, 37, 0}, {0, 6, 7, 0.5f, 0, 19, 0},  {0, 4, 8, 0.2f, 1, 41, 2},
        };

        for (int lane = 1; lane <= 8; ++lane)
        {
            const auto& d = laneDefaults[lane - 1];
            const std::vector<Row> laneRows{
                {"on", 2, 0, 1, d.on, false},
                {"role", 7, 0, 6, d.role, false},
                {"channel", 16, 1, 16, d.channel, false},
                {"octave", 7, -3, 3, 0, false},
                {"range", 45, 4, 48, 19, false},
                {"density", 0, 0, 1, d.density, false},
                {"length", 0, 0, 1, 0.5f, false},
                {"velocity", 0, 0, 1, 0.6f, false},
                {"vel_rand", 0, 0, 1, 0.25f, false},
                {"prob", 0, 0, 1, 1, false},
                {"loop", 2, 0, 1, d.loop, false},
                {"loop_beats", 127, 2, 128, d.loopBeats, false},
                {"mutate", 0, 0, 1, 0.15f, false},
                {"rate", 5, 0, 4, 2, false},
                {"eu_steps", 32, 1, 32, 8, false},
                {"eu_pulses", 33, 0, 32, 0, false},
                {"eu_rot", 32, 0, 31, 0, false},
                {"arp", 4, 0, 3, 2, false},
                {"echoes", 9, 0, 8, d.echoes, false},
                {"echo_time", 0, 0.125f, 4, 0.75f, false},
                {"echo_decay", 0, 0, 0.95f, 0.55f, false},
                {"follow", 3, 0, 2, 0, false},
                {"voices", 8, 1, 8, 4, false},
                {"cc", 129, -1, 127, -1, false},
                {"cc_shape", 4, 0, 3, 0, false},
                {"cc_beats", 128, 1, 128, 16, false},
                {"cc_depth", 0, 0, 1, 0.4f, false},
                {"cc_center", 0, 0, 1, 0.5f, false},
                {"drift", 0, 0, 50, 0, false},
            };

            for (auto row : laneRows)
            {
                row.id = "l" + juce::String (lane) + "_" + row.id;
                r.push_back (row);
            }
        }

        return r;
    }();

    return table;
}

inline void dispatchPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

inline const Row* find (const juce::String& id)
{
    for (const auto& row : rows())
        if (row.id == id)
            return &row;

    return nullptr;
}

inline std::vector<PresetParameter> presetParameters()
{
    std::vector<PresetParameter> list;

    for (const auto& row : rows())
        if (! row.notInPresets)
            list.push_back ({row.id, row.defaultValue});

    return list;
}

// A bare processor whose parameter tree is built from the rows, the way the plug-in builds its own.
class Processor : public juce::AudioProcessor
{
public:
    Processor()
        : parameters (*this, nullptr, "Halvane", layout())
    {
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout result;

        for (const auto& row : rows())
        {
            const juce::ParameterID id{row.id, 1};

            if (row.steps == 0)
                result.add (std::make_unique<juce::AudioParameterFloat> (
                    id, row.id, juce::NormalisableRange<float> (row.minValue, row.maxValue), row.defaultValue));
            else
                result.add (std::make_unique<juce::AudioParameterInt> (id, row.id, (int)row.minValue, (int)row.maxValue,
                                                                       (int)row.defaultValue));
        }

        return result;
    }

    float value (const juce::String& id) const { return parameters.getRawParameterValue (id)->load(); }

    void set (const juce::String& id, float plainValue)
    {
        if (auto* parameter = parameters.getParameter (id))
        {
            const auto& range = parameter->getNormalisableRange();
            parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plainValue)));
        }
    }

    const juce::String getName() const override { return "Test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState parameters;
};
} // namespace testparams
