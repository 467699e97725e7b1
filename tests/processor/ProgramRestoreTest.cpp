// A restored state against the program choices that hosts make around it, including the
// choice Ardour makes on its own thread just before it restores a session's state.

#include "ProcessorHarness.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

using testsupport::Harness;

using testsupport::handlePostedMessages;
using testsupport::plainValue;

namespace
{
constexpr int undertow = 3;

// Undertow, then the user's edits: density 0.8, key G, lane 1 on channel 9.
juce::MemoryBlock editedUndertow()
{
    Harness h;
    h.processor.loadProgram (undertow);
    h.set ("density", 0.8f);
    h.set ("key", 7.0f);
    h.set ("l1_channel", 9.0f);
    juce::MemoryBlock state;
    h.processor.getStateInformation (state);
    return state;
}

void expectEdits (HalvaneProcessor& p)
{
    EXPECT_FLOAT_EQ (plainValue (p, "density"), 0.8f);
    EXPECT_EQ (plainValue (p, "key"), 7.0f);
    EXPECT_EQ (plainValue (p, "l1_channel"), 9.0f);
    EXPECT_EQ (plainValue (p, "tempo"), 52.0f) << "Undertow's own tempo";
}

void restore (HalvaneProcessor& p, const juce::MemoryBlock& state)
{
    p.setStateInformation (state.getData(), (int)state.getSize());
}

void onHostThread (std::function<void()> calls)
{
    std::thread host (std::move (calls));
    host.join();
}
} // namespace

TEST (ProgramRestore, ProgramChosenOnAHostThreadJustBeforeTheStateKeepsTheState)
{
    const auto state = editedUndertow();
    Harness h;
    auto& p = h.processor;
    onHostThread (
        [&]
        {
            p.setCurrentProgram (undertow);
            restore (p, state);
        });
    handlePostedMessages();
    h.run (4);
    expectEdits (p);
    EXPECT_EQ (p.getCurrentProgram(), undertow);

    // Without a state after it, the same choice loads the preset there and then.
    onHostThread ([&] { p.setCurrentProgram (undertow); });
    EXPECT_FLOAT_EQ (plainValue (p, "density"), 0.5f);
    EXPECT_EQ (plainValue (p, "key"), 0.0f);
}

TEST (ProgramRestore, ProgramChosenOnAHostThreadIsSavedAsLoaded)
{
    Harness h;
    auto& p = h.processor;
    juce::MemoryBlock saved;
    onHostThread (
        [&]
        {
            p.setCurrentProgram (6);
            p.getStateInformation (saved);
        });

    Harness other;
    restore (other.processor, saved);
    EXPECT_EQ (other.processor.getCurrentProgram(), 6);
    EXPECT_EQ (plainValue (other.processor, "tempo"), 50.0f) << "Om Field's tempo";
    EXPECT_EQ (plainValue (p, "tempo"), 50.0f);
}

TEST (ProgramRestore, ReselectingTheRestoredProgramKeepsTheValuesUntilAudioRuns)
{
    const auto state = editedUndertow();
    auto beyond = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int)state.getSize());
    ASSERT_NE (beyond, nullptr);
    beyond->setAttribute ("program", 999);
    juce::MemoryBlock beyondState;
    juce::AudioProcessor::copyXmlToBinary (*beyond, beyondState);

    Harness h;
    auto& p = h.processor;
    const auto last = p.getNumPrograms() - 1;

    // The framework answers a restored number beyond the list by selecting the list's end.
    const struct
    {
        const juce::MemoryBlock& block;
        int reselected;
        int kept;
    } cases[]{{state, undertow, undertow}, {beyondState, last, 999}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kept);
        restore (p, c.block);
        p.setCurrentProgram (c.reselected);
        expectEdits (p);
        EXPECT_EQ (p.getStoredProgram(), c.kept);
        EXPECT_EQ (p.getCurrentProgram(), c.reselected) << "the host's view stays in the list";
        EXPECT_EQ (p.getProgramName (p.getStoredProgram()), c.kept == 999 ? "Init" : "Undertow");
    }

    // Once audio has run, choosing the restored program loads it.
    restore (p, state);
    h.run (1);
    p.setCurrentProgram (undertow);
    EXPECT_FLOAT_EQ (plainValue (p, "density"), 0.5f);

    // Another program right after a restore always loads.
    restore (p, state);
    p.setCurrentProgram (6);
    EXPECT_EQ (plainValue (p, "tempo"), 50.0f);
}

// Programs chosen on two host threads while a third restores states and a fourth saves them,
// with the audio running: a load and a restore never interleave, so every state saved names
// the program whose values it holds, or holds a restored state whole.
TEST (ProgramRestore, ChoicesAndRestoresOnHostThreadsLeaveEveryStateSavedWhole)
{
    constexpr int firstLight = 0, slowTide = 2, lullabyStars = 11, rounds = 150;
    const auto restoredState = editedUndertow();

    // The preset values each program sets, read from an instance that loaded it alone.
    std::map<int, std::map<juce::String, double>> presetValues;
    for (const int program : {firstLight, slowTide, lullabyStars, undertow})
    {
        Harness alone;
        alone.processor.loadProgram (program);
        juce::MemoryBlock state;
        alone.processor.getStateInformation (state);
        presetValues[program] = testsupport::stateValues (state);
    }
    const auto restoredValues = testsupport::stateValues (restoredState);

    Harness h;
    auto& p = h.processor;
    std::atomic<bool> stop{false};
    std::thread audio (
        [&]
        {
            while (! stop.load())
                h.run (1);
        });
    std::thread chooserA (
        [&]
        {
            for (int i = 0; i < rounds; ++i)
                p.setCurrentProgram (i % 2 == 0 ? slowTide : lullabyStars);
        });
    std::thread chooserB (
        [&]
        {
            for (int i = 0; i < rounds; ++i)
                p.setCurrentProgram (i % 2 == 0 ? lullabyStars : undertow);
        });
    std::thread restorer (
        [&]
        {
            for (int i = 0; i < rounds; ++i)
                restore (p, restoredState);
        });

    int wholeStates = 0, states = 0;
    for (int i = 0; i < rounds; ++i)
    {
        juce::MemoryBlock state;
        p.getStateInformation (state);
        const auto values = testsupport::stateValues (state);
        const auto program = testsupport::stateProgram (state);
        ++states;

        const bool isRestored = values.at ("density") == restoredValues.at ("density") &&
                                values.at ("key") == restoredValues.at ("key") &&
                                values.at ("l1_channel") == restoredValues.at ("l1_channel");
        if (isRestored && program == undertow)
        {
            ++wholeStates;
            continue;
        }

        if (presetValues.count (program) == 0)
        {
            ADD_FAILURE() << "program " << program;
            continue;
        }
        bool matches = true;
        for (const auto& [id, value] : presetValues.at (program))
            if (id != "run" && values.at (id) != value)
                matches = false;
        EXPECT_TRUE (matches) << "state " << i << " names program " << program << " with tempo " << values.at ("tempo");
        wholeStates += matches ? 1 : 0;
    }

    chooserA.join();
    chooserB.join();
    restorer.join();
    stop.store (true);
    audio.join();
    handlePostedMessages();
    EXPECT_EQ (wholeStates, states);
}
