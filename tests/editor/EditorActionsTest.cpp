/*
 * Tests the two editor actions that touch the run parameter, setRunOn and loadPresetKeepingRun,
 * against TestProcessor's tree and against the real HalvaneProcessor. HostLog listens on the
 * processor the way a host would and records the parameter ID of each change, so the tests check
 * the order of notifications as well as the final values. The cases cover when run is sent again
 * after a preset: only when it read as on before the load, where a continuous 0.5 counts as off,
 * and even when the preset index loads nothing.
 */
#include "EditorActions.h"
#include "EditorTestSupport.h"
#include "HalvaneProcessor.h"

#include <gtest/gtest.h>

using namespace tq::halvane::ui;
using namespace halvane_test;

namespace
{
// Records the order in which the host hears of parameter changes, by id.
class HostLog : private juce::AudioProcessorListener
{
public:
    // The log adds itself as a listener here and removes itself in the destructor. It holds the
    // processor by reference, so it must not outlive the processor it watches.
    explicit HostLog (juce::AudioProcessor& p)
        : processor (p)
    {
        processor.addListener (this);
    }
    ~HostLog() override { processor.removeListener (this); }

    juce::StringArray changes;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        // The callback's index is the processor's parameter index. A parameter that is not an
        // AudioProcessorParameterWithID leaves no entry in the log.
        if (auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]))
            changes.add (withID->paramID);
    }

    // This is a required override. Structural changes are not part of what these tests compare.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessor& processor;
};
} // namespace

TEST (EditorActions, SetRunOnAlwaysTellsTheHost)
{
    TestProcessor processor;
    HostLog log (processor);

    setRunOn (processor.parameterState);
    EXPECT_EQ (processor.plain ("run"), 1.0f);
    setRunOn (processor.parameterState); // already on: the host still hears of it
    // Both entries are expected, so setRunOn must notify the host even when run is already 1.
    EXPECT_EQ (log.changes, juce::StringArray ({"run", "run"}));
}

TEST (EditorActions, PresetLoadKeepsRunOnlyWhenItWasOn)
{
    struct Case
    {
        float run;
        int index;
        bool continuousRun;
        juce::StringArray changes;
        float runAfter;
    };

    // Each row holds run before the load, the preset index, whether run is a float, the expected
    // change IDs in order, and run after the load. TestProcessor loads only indices 0 to 2, so 7
    // and -1 load nothing.
    const Case cases[] = {
        {1.0f, 1, false, {"level", "run"}, 1.0f}, {0.0f, 1, false, {"level"}, 0.0f},
        {0.5f, 1, true, {"level"}, 0.5f}, // exactly half is not running
        {1.0f, 7, false, {"run"}, 1.0f},  // nothing to load, yet "run" is still sent
        {1.0f, -1, false, {"run"}, 1.0f},
    };

    for (const auto& c : cases)
    {
        TestProcessor processor (c.continuousRun);
        // Run is set before the log exists, so this setup change is not recorded.
        processor.setPlain ("run", c.run);
        HostLog log (processor);

        // The lambda stands in for the program loader, so the action can be tested without a real
        // preset list.
        loadPresetKeepingRun (
            processor.parameterState, [&processor] (int i) { processor.loadProgram (i); }, c.index);

        EXPECT_EQ (log.changes, c.changes) << "run " << c.run << " index " << c.index;
        EXPECT_EQ (processor.plain ("run"), c.runAfter);
    }
}

TEST (EditorActions, WithoutARunParameterOnlyThePresetLoads)
{
    TestProcessor processor;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{"x", 1}, "X",
                                                             juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f));
    // This is a second tree on the same processor that has no run parameter. setRunOn has to cope
    // with the missing ID, and the loader must still be called with the index.
    juce::AudioProcessorValueTreeState bare (processor, nullptr, "Bare", std::move (layout));

    int loaded = -1;
    setRunOn (bare);
    loadPresetKeepingRun (
        bare, [&loaded] (int index) { loaded = index; }, 4);
    EXPECT_EQ (loaded, 4);
}

TEST (EditorActions, PresetLoadOnThePluginKeepsPlaying)
{
    for (const auto running : {true, false})
    {
        HalvaneProcessor processor;
        ASSERT_FALSE (processor.presets.empty());
        if (running)
            setRunOn (processor);

        HostLog log (processor);
        // This overload takes the plug-in itself and loads from its own preset list.
        loadPresetKeepingRun (processor, 0);

        EXPECT_EQ (processor.parameterState.getRawParameterValue ("run")->load(), running ? 1.0f : 0.0f);
        EXPECT_EQ (log.changes.contains ("run"), running);
        if (running)
        {
            EXPECT_GT (log.changes.size(), 1); // the preset's own parameters come first
            EXPECT_EQ (log.changes[log.changes.size() - 1], "run");
        }
        // The program index is stored whether or not run was playing.
        EXPECT_EQ (processor.getStoredProgram(), 0);
    }
}
