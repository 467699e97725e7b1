// Counts, from outside, what the built Halvane.vst3 allocates and frees inside processBlock.
// This program replaces the global operator new and delete (and malloc and free) and exports
// them, so the loaded module's calls land in the same counter as the host's own.

#include <juce_audio_processors/juce_audio_processors.h>

#include "AllocationCounter.h"
#include "HostedHalvane.h"

#include <gtest/gtest.h>

#include <link.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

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

// Tells the framework's wrapper of longer blocks while it is active, as a host that changes its
// block size without deactivating the plug-in does (setupProcessing). The wrapper sizes its own
// channel buffers for them and does not prepare the plug-in again, so the plug-in still knows
// only the length announced in prepareToPlay. Without this the wrapper's own copy of a longer
// block out to the host would read past the end of those buffers.
bool widenWrapperBuffers (juce::AudioPluginInstance& p, double rate, int block)
{
    struct Visitor final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    p.getExtensions (visitor);
    auto* component = visitor.component;
    if (component == nullptr)
        return false;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    if (component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**)&processor) != Steinberg::kResultOk ||
        processor == nullptr)
        return false;
    Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, block, rate};
    const auto result = processor->setupProcessing (setup);
    processor->release();
    return result == Steinberg::kResultOk;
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

// A host that announces blocks of 512 samples and sends blocks twice and ten times as long, with
// the preview sounding. The plug-in writes nothing of the buffer past the announced length: the
// host's output there is the same in every block, what the wrapper's buffers held. Every event
// lies inside its block, in order, at the very samples an instance playing blocks of 512 gives
// them; and from the first long block on the plug-in allocates and frees nothing.
TEST (Vst3Allocation, BlocksLongerThanAnnouncedStayInTheirBoundsAndAllocateNothing)
{
    constexpr int announced = 512;
    for (const int factor : {2, 10})
    {
        SCOPED_TRACE (testing::Message() << "blocks of " << factor << " x " << announced);
        const int longBlock = factor * announced;
        auto reference = loadModule (48000.0, announced);
        auto longBlocks = loadModule (48000.0, announced);
        ASSERT_NE (reference, nullptr);
        ASSERT_NE (longBlocks, nullptr);
        ASSERT_TRUE (markCodeRanges());
        for (auto* p : {reference.get(), longBlocks.get()})
        {
            setParameter (*p, "Preview Sound", 1.0f);
            setParameter (*p, "Density", 1.0f);
            setParameter (*p, "Play", 1.0f);
            p->prepareToPlay (48000.0, announced);
        }
        ASSERT_TRUE (widenWrapperBuffers (*longBlocks, 48000.0, longBlock));

        struct Played
        {
            std::vector<std::pair<int64_t, juce::String>> events;
            int64_t samples = 0;
            bool inBlockAndInOrder = true;
        };
        juce::AudioBuffer<float> buffer (2, longBlock);
        juce::MidiBuffer midi;
        midi.ensureSize (64 * 1024);
        const auto play = [&] (juce::AudioPluginInstance& p, Played& played, int n)
        {
            buffer.setSize (2, n, false, false, true);
            buffer.clear();
            midi.clear();
            AllocationWindow window;
            p.processBlock (buffer, midi);
            const auto plugIn = window.count() + window.frees() - window.fromProgram();
            int last = 0;
            for (const auto meta : midi)
            {
                played.inBlockAndInOrder =
                    played.inBlockAndInOrder && meta.samplePosition >= last && meta.samplePosition < n;
                last = meta.samplePosition;
                played.events.emplace_back (played.samples + meta.samplePosition, meta.getMessage().getDescription());
            }
            played.samples += n;
            return plugIn;
        };

        Played expected, got;
        long plugInCalls = 0;
        int tailsAlike = 0, tailsHeard = 0;
        std::vector<float> tail, previousTail;
        for (int b = 0; b < 10 * 48000 / longBlock; ++b)
        {
            for (int piece = 0; piece < factor; ++piece)
                play (*reference, expected, announced);
            plugInCalls += play (*longBlocks, got, longBlock);

            tail.clear();
            for (int ch = 0; ch < 2; ++ch)
                tail.insert (tail.end(), buffer.getReadPointer (ch) + announced,
                             buffer.getReadPointer (ch) + longBlock);
            // Bit for bit: what the wrapper's buffers held there may be anything, not-a-number too.
            tailsAlike +=
                b > 0 && std::memcmp (tail.data(), previousTail.data(), tail.size() * sizeof (float)) == 0 ? 1 : 0;
            tailsHeard += buffer.getMagnitude (0, announced) > 0.0f ? 1 : 0;
            std::swap (tail, previousTail);
        }
        longBlocks->releaseResources();
        reference->releaseResources();

        const int blocks = 10 * 48000 / longBlock;
        EXPECT_EQ (tailsAlike, blocks - 1);
        EXPECT_GT (tailsHeard, blocks / 2);
        EXPECT_TRUE (got.inBlockAndInOrder);
        EXPECT_EQ (plugInCalls, 0);
        EXPECT_GT (expected.events.size(), 50u);
        EXPECT_EQ (got.events, expected.events);
    }
}
