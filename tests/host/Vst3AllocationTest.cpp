// Counts, from outside, what the built Halvane.vst3 allocates and frees inside processBlock.
// This program replaces the global operator new and delete (and malloc and free) and exports
// them, so the loaded module's calls land in the same counter as the host's own.

#include <juce_audio_processors/juce_audio_processors.h>

#include "AllocationCounter.h"
#include "HostedHalvane.h"

#include <gtest/gtest.h>

#include <link.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

using testsupport::AllocationWindow;

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadModule (double rate, int block)
{
    juce::VST3PluginFormat format;
    return hostsupport::loadHalvane (format, rate, block);
}

// Marks the code of the loaded module and of this program in the counter, so that calls made
// from either are counted apart. False when the module is not mapped.
bool markCodeRanges()
{
    dl_iterate_phdr (
        [] (dl_phdr_info* info, size_t, void*)
        {
            const juce::String name (info->dlpi_name != nullptr ? info->dlpi_name : "");
            // The program itself comes first, without a name.
            auto* range = name.isEmpty() ? &testsupport::programCode
                                         : (name.contains ("Halvane.so") ? &testsupport::moduleCode : nullptr);
            if (range == nullptr)
                return 0;
            auto low = UINTPTR_MAX;
            std::uintptr_t high = 0;
            for (int i = 0; i < info->dlpi_phnum; ++i)
            {
                const auto& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD)
                    continue;
                const auto start = static_cast<std::uintptr_t> (info->dlpi_addr + segment.p_vaddr);
                low = std::min (low, start);
                high = std::max (high, static_cast<std::uintptr_t> (start + segment.p_memsz));
            }
            range->low = low;
            range->high = high;
            return 0;
        },
        nullptr);
    return testsupport::moduleCode.high > testsupport::moduleCode.low &&
           testsupport::programCode.high > testsupport::programCode.low;
}

using hostsupport::setParameter;
} // namespace

// The counter really sees the module: saving the state builds it inside the module.
TEST (Vst3Allocation, TheModuleAllocatesThroughThisProgram)
{
    auto p = loadModule (48000.0, 512);
    ASSERT_NE (p, nullptr);
    ASSERT_TRUE (markCodeRanges());

    juce::MemoryBlock state;
    AllocationWindow window;
    p->getStateInformation (state);
    EXPECT_GT (window.fromModule(), 0);
    EXPECT_GT (state.getSize(), 0u);
}

// A minute of play as a host runs it: loop lanes on, Play stopped and started every 200 blocks,
// the loops of two lanes switched off and on mid-play every 300, a program change every 1000.
// The plug-in (the module's code and every library call it makes) allocates and frees nothing
// from the first block on. JUCE's hosting code in this program has calls of its own: in its
// first block it grows the lists it hands over (channel pointers, the event list the module's
// output MIDI is copied into), and it grows that event list again whenever a block brings more
// MIDI than any before. Those are counted apart and reported; apart from them nothing allocates.
TEST (Vst3Allocation, ProcessBlockOfThePlugInAllocatesNothingFromTheFirstBlock)
{
    constexpr int blockSize = 512;
    auto p = loadModule (48000.0, blockSize);
    ASSERT_NE (p, nullptr);
    ASSERT_TRUE (markCodeRanges());

    for (int lane = 1; lane <= 8; ++lane)
    {
        const auto prefix = "Lane " + juce::String (lane) + " ";
        setParameter (*p, prefix + "On", 1.0f);
        setParameter (*p, prefix + "Loop", 1.0f);
        setParameter (*p, prefix + "Loop Length", 6.0f / 126.0f); // 8 beats
    }
    setParameter (*p, "Play", 1.0f);

    p->prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (64 * 1024); // the host's own buffer never has to grow

    struct Calls
    {
        long plugIn = 0, host = 0, blocksWithPlugInCalls = 0;
    };
    Calls first, later;
    int noteOns = 0;
    const auto block = [&] (Calls& calls)
    {
        buffer.clear();
        midi.clear();
        AllocationWindow window;
        p->processBlock (buffer, midi);
        const auto all = window.count() + window.frees();
        const auto plugIn = all - window.fromProgram();
        calls.plugIn += plugIn;
        calls.host += window.fromProgram();
        calls.blocksWithPlugInCalls += plugIn > 0 ? 1 : 0;
        for (const auto meta : midi)
            noteOns += meta.getMessage().isNoteOn() ? 1 : 0;
    };

    block (first);
    bool playing = true;
    for (int b = 1; b < 48000 * 60 / blockSize; ++b)
    {
        if (b % 200 == 0)
        {
            playing = ! playing;
            setParameter (*p, "Play", playing ? 1.0f : 0.0f);
        }
        // A program change from the host's other thread: it restarts the session and brings
        // the program's lanes; Play and the loops are set again after it.
        if (b % 1000 == 500)
        {
            p->setCurrentProgram (1 + (b / 1000) % 3);
            setParameter (*p, "Play", playing ? 1.0f : 0.0f);
            for (int lane = 1; lane <= 8; ++lane)
                setParameter (*p, "Lane " + juce::String (lane) + " Loop", 1.0f);
        }
        if (b % 300 == 150)
        {
            const float loop = (b / 300) % 2 == 0 ? 0.0f : 1.0f;
            setParameter (*p, "Lane 2 Loop", loop);
            setParameter (*p, "Lane 5 Loop", loop);
        }
        block (later);
    }
    p->releaseResources();

    std::cout << "JUCE's hosting code: " << first.host << " allocations and frees in its first block, " << later.host
              << " after it" << std::endl;
    EXPECT_GT (noteOns, 100);
    EXPECT_EQ (first.plugIn, 0);
    EXPECT_EQ (later.plugIn, 0) << "in " << later.blocksWithPlugInCalls << " blocks";
}

// The first blocks after a program chosen on the host's thread, alone and followed by a saved
// state before any block (Ardour's order when it reopens a session), each on an audio thread
// that has never run the plug-in: the blocks allocate and free nothing, and they play the
// restored values where a state came after the program.
TEST (Vst3Allocation, FirstBlockAfterAProgramAndARestoreAllocatesNothing)
{
    constexpr int blockSize = 512;
    constexpr int undertow = 3;

    juce::MemoryBlock edited;
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        auto source = loadModule (48000.0, blockSize);
        ASSERT_NE (source, nullptr);
        source->setCurrentProgram (undertow);
        source->prepareToPlay (48000.0, blockSize);
        source->processBlock (buffer, midi);
        setParameter (*source, "Density", 0.8f);
        setParameter (*source, "Tempo", 0.5f); // 80 BPM
        source->processBlock (buffer, midi);
        source->getStateInformation (edited);
    }

    for (const bool restored : {false, true})
    {
        SCOPED_TRACE (restored ? "the program, then a state" : "the program alone");
        auto p = loadModule (48000.0, blockSize);
        ASSERT_NE (p, nullptr);
        ASSERT_TRUE (markCodeRanges());
        p->setCurrentProgram (undertow);
        if (restored)
            p->setStateInformation (edited.getData(), (int)edited.getSize());
        p->prepareToPlay (48000.0, blockSize);

        long plugIn = 0;
        std::thread audio (
            [&]
            {
                juce::AudioBuffer<float> buffer (2, blockSize);
                juce::MidiBuffer midi;
                midi.ensureSize (64 * 1024);

                for (int b = 0; b < 8; ++b)
                {
                    buffer.clear();
                    midi.clear();
                    AllocationWindow window;
                    p->processBlock (buffer, midi);
                    plugIn += window.count() + window.frees() - window.fromProgram();
                }
            });
        audio.join();

        EXPECT_EQ (plugIn, 0);
        const auto saved = hostsupport::savedValues (*p);
        EXPECT_NEAR (saved.values.at ("density"), restored ? 0.8 : 0.5, 1.0e-6);
        EXPECT_EQ (saved.values.at ("tempo"), restored ? 80.0 : 52.0);
    }
}
