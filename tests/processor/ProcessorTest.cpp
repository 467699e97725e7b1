/*
 * Tests HalvaneProcessor as a host drives it: the properties and bus layouts it reports, blocks at
 * many rates and sizes, saving and restoring state, loading programs, and calls arriving at once
 * from audio, host and message threads. Most tests use Harness, which prepares the processor,
 * feeds each block one incoming note-on (channel 1, note 1) and records the returned MIDI with
 * positions counted from the start of the run. Threaded tests start workers, keep the message
 * thread busy until an atomic done flag is set, then join before checking. After such runs only
 * sane output is checked: positions inside their block, a finite peak and finite parameters, and a
 * program index inside the list.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

using testsupport::handlePostedMessages;
using testsupport::Harness;
using testsupport::plainValue;

TEST (Processor, NewInstanceAnswersLikeThePlugIn)
{
    HalvaneProcessor p;
    EXPECT_EQ (p.getName(), "Halvane");
    EXPECT_EQ (p.getTailLengthSeconds(), 8.0);
    p.setParameterValue ("preview", 0);
    EXPECT_EQ (p.getTailLengthSeconds(), 8.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_TRUE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTotalNumInputChannels(), 0);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getParameters().size(), 263);
    // It plays the program it reports: the first one, "First Light" (62 BPM, colour 0.55).
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getPresetName(), "First Light");
    EXPECT_EQ (plainValue (p, "tempo"), 62.0f);
    EXPECT_FLOAT_EQ (plainValue (p, "color"), 0.55f);
    EXPECT_GE (p.getNumPrograms(), 1);
    // An index outside the program list is named "Init" rather than being an error.
    EXPECT_EQ (p.getProgramName (-1), "Init");
    for (int i = 0; i < p.getNumPrograms(); ++i)
        EXPECT_TRUE (p.getProgramName (i).isNotEmpty());
    for (auto* param : p.getParameters())
        EXPECT_TRUE (param->getName (64).isNotEmpty());
}

TEST (Processor, TakesMonoOrStereoOutputOnly)
{
    HalvaneProcessor p;
    const struct
    {
        juce::AudioChannelSet set;
        bool supported;
    } cases[] = {
        {juce::AudioChannelSet::stereo(), true},         {juce::AudioChannelSet::mono(), true},
        {juce::AudioChannelSet::create5point1(), false}, {juce::AudioChannelSet::createLCR(), false},
        {juce::AudioChannelSet::disabled(), false},
    };
    // Each layout has exactly one output bus; a layout with no output bus at all is checked
    // separately below.
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (c.set);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.supported) << c.set.getDescription();
    }
    juce::AudioProcessor::BusesLayout none;
    EXPECT_FALSE (p.checkBusesLayoutSupported (none));
}

TEST (Processor, RunsAnyBlockSizeAtAnyRate)
{
    for (double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
        for (int channels : {1, 2})
        {
            Harness h (rate, 512, channels);
            h.set ("run", 1);
            // Size 0 gives blocks with no samples; the harness still allocates a one-sample buffer
            // and then shrinks it to zero. Sizes of two or less run 50 blocks instead of 20.
            for (int size : {0, 1, 2, 7, 333, 512, 4096})
                h.run (size <= 2 ? 50 : 20, size);
            EXPECT_TRUE (h.positionsInBlock) << rate;
            EXPECT_TRUE (std::isfinite (h.peak));
            for (const auto& m : h.received)
                EXPECT_NE (m.message.getRawData()[1], 1) << "incoming MIDI passed through";
        }
}

TEST (Processor, MonoOutputStaysSilent)
{
    Harness h (48000.0, 512, 1);
    h.set ("run", 1);
    // At 48000 Hz with 512-sample blocks this is (int)(6 * 48000 / 512) + 1 = 563 blocks, all of
    // which must leave every output sample at exactly zero.
    h.runSeconds (6.0);
    EXPECT_EQ (h.peak, 0.0f);
}

TEST (Processor, StateRoundTripsThroughAHostThread)
{
    HalvaneProcessor a;
    a.setParameterValue ("tempo", 73.5f);
    a.setParameterValue ("l3_cc", 74);
    a.setParameterValue ("link", linkFollow);
    a.setPresetName ("Night Garden");
    a.directMidi.setPortName (1, "device-b");

    juce::MemoryBlock block;
    // Save and restore each run on their own thread and are joined at once, as a host calling from
    // its own thread; handlePostedMessages then delivers whatever the restore posted to the
    // message thread.
    std::thread ([&] { a.getStateInformation (block); }).join();

    HalvaneProcessor b;
    std::thread ([&] { b.setStateInformation (block.getData(), (int)block.getSize()); }).join();
    handlePostedMessages();

    for (int i = 0; i < a.getParameters().size(); ++i)
    {
        const auto va = a.getParameters()[i]->getValue(), vb = b.getParameters()[i]->getValue();
        // Normalised values are compared; NaN never equals itself, so two NaNs count as a match.
        EXPECT_TRUE (va == vb || (std::isnan (va) && std::isnan (vb))) << i;
    }
    EXPECT_EQ (plainValue (b, "tempo"), 73.5f);
    EXPECT_EQ (b.getPresetName(), "Night Garden");
    EXPECT_EQ (b.directMidi.laneDevices[1], "device-b");
    // Lane 0 was never named in the saved instance, so it must come back empty.
    EXPECT_EQ (b.directMidi.laneDevices[0], "");
}

TEST (Processor, StateThatIsNotOursChangesNothing)
{
    HalvaneProcessor p;
    p.setParameterValue ("tempo", 90);
    p.setPresetName ("Kept");
    juce::MemoryBlock good;
    p.getStateInformation (good);

    // An empty block, the first 8 bytes of a real state, text that is no state, and the first half
    // of a real state; none may change tempo or preset name.
    const juce::MemoryBlock cases[] = {
        juce::MemoryBlock(),
        juce::MemoryBlock (good.getData(), 8),
        juce::MemoryBlock ("garbage garbage garbage", 23),
        juce::MemoryBlock (good.getData(), good.getSize() / 2),
    };
    for (const auto& block : cases)
    {
        p.setStateInformation (block.getData(), (int)block.getSize());
        EXPECT_EQ (plainValue (p, "tempo"), 90.0f);
        EXPECT_EQ (p.getPresetName(), "Kept");
    }
}

TEST (Processor, UiCallbackRunsOnTheMessageThreadOnlyWhileAlive)
{
    juce::MemoryBlock state;
    int calls = 0;
    {
        HalvaneProcessor p;
        p.getStateInformation (state);
        p.uiCallback = [&]
        {
            ++calls;
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        };

        p.setStateInformation (state.getData(), (int)state.getSize());
        // A restore made on the message thread runs the callback synchronously.
        EXPECT_EQ (calls, 1); // called at once on the message thread

        // A restore from another thread posts the callback instead, so the count only moves once
        // handlePostedMessages runs it.
        std::thread ([&] { p.setStateInformation (state.getData(), (int)state.getSize()); }).join();
        EXPECT_EQ (calls, 1);
        handlePostedMessages();
        EXPECT_EQ (calls, 2);

        // This callback is still pending when p is destroyed at the closing brace.
        std::thread ([&] { p.setStateInformation (state.getData(), (int)state.getSize()); }).join();
    }
    handlePostedMessages(); // posted after the processor went: must do nothing
    EXPECT_EQ (calls, 2);
}

TEST (Processor, SeveralInstancesRunAtOnceOnTheirOwnThreads)
{
    std::vector<std::unique_ptr<Harness>> harnesses;
    for (int i = 0; i < 4; ++i)
    {
        // Rates 44100, 48100, 52100 and 56100 Hz with seeds 1 to 4. The vector is not resized once
        // the threads start, so each thread's reference to its element stays valid until join.
        harnesses.push_back (std::make_unique<Harness> (44100.0 + 4000.0 * i, 256));
        harnesses.back()->set ("run", 1);
        harnesses.back()->set ("seed", (float)(i + 1));
    }
    std::vector<std::thread> threads;
    for (auto& h : harnesses)
        threads.emplace_back ([&h] { h->run (400); });
    for (auto& t : threads)
        t.join();
    for (auto& h : harnesses)
        EXPECT_TRUE (h->positionsInBlock);
}

TEST (Processor, LoadingAProgramSetsPresetValuesAndLeavesTheRest)
{
    Harness h;
    auto& p = h.processor;
    ASSERT_GE (p.getNumPrograms(), 21);
    EXPECT_EQ (p.getProgramName (6), "Om Field");

    h.set ("run", 1);
    h.set ("level", 0.5f);
    h.set ("l3_range", 30);
    h.runSeconds (2.0);
    const auto notifications = std::make_shared<int> (0);
    p.uiCallback = [notifications] { ++*notifications; };

    p.setCurrentProgram (6);
    EXPECT_EQ (p.getCurrentProgram(), 6);
    EXPECT_EQ (p.getPresetName(), "Om Field");
    // One program change gives exactly one notification.
    EXPECT_EQ (*notifications, 1);
    EXPECT_EQ (plainValue (p, "l3_on"), 0.0f);
    EXPECT_EQ (plainValue (p, "l1_octave"), -1.0f);
    EXPECT_EQ (plainValue (p, "l3_range"), 19.0f); // not in the preset: its default
    EXPECT_EQ (plainValue (p, "tempo"), 50.0f);
    EXPECT_EQ (plainValue (p, "run"), 1.0f); // presets leave these alone
    EXPECT_EQ (plainValue (p, "level"), 0.5f);

    h.run (1); // the session restarts in the next block
    // After two seconds of play, one 512-sample block at 48000 Hz adds about 0.0107 s, so an
    // elapsed time under 0.05 s shows the clock started again.
    EXPECT_LT (p.engine.elapsedSeconds, 0.05);

    // Both indices lie outside the list; neither changes the current program.
    p.loadProgram (-1);
    p.loadProgram (p.getNumPrograms());
    EXPECT_EQ (p.getCurrentProgram(), 6);
    p.uiCallback = nullptr;
}

// An empty block has no sample to carry an event: a pending "All notes off" waits for the
// next block that has one.
TEST (Processor, EmptyBlockCarriesNothingAndLosesNothing)
{
    Harness h;
    h.set ("run", 1);
    h.runSeconds (2.0);
    h.received.clear();
    // The request is set directly, then three zero-length blocks run; none may carry it or
    // anything else.
    h.processor.allNotesOffRequest.store (true);
    h.run (3, 0);
    EXPECT_TRUE (h.received.empty());
    EXPECT_TRUE (h.positionsInBlock);

    h.run (1, 1);
    int silencing = 0;
    for (const auto& m : h.received)
        silencing += m.message.isControllerOfType (123) ? 1 : 0;
    // Controller 123 is MIDI's All Notes Off, sent once on each of the 16 channels when a block
    // finally has a sample to carry it.
    EXPECT_EQ (silencing, 16);
    EXPECT_TRUE (h.positionsInBlock);
}

// On Linux a VST3 host sets programs from its own thread; the message thread may be swapping
// in a rescanned preset list at that moment.
TEST (Processor, HostThreadSetsProgramsWhileTheListIsRescanned)
{
    HalvaneProcessor p;
    const auto numPrograms = p.getNumPrograms();
    ASSERT_GE (numPrograms, 21);

    std::atomic<bool> done{false};
    std::thread host (
        [&]
        {
            for (int i = 0; i < 200; ++i)
            {
                p.setCurrentProgram (i % numPrograms);
                EXPECT_TRUE (p.getProgramName (i % numPrograms).isNotEmpty());
            }
            done = true;
        });
    // The main thread rescans user presets for as long as the host thread keeps choosing programs.
    while (! done)
        p.scanUserPresets();
    host.join();

    // A choice made on a host thread is loaded there and then.
    EXPECT_EQ (p.getCurrentProgram(), 199 % numPrograms);
    // The preset name is that of the last program chosen on the host thread.
    EXPECT_EQ (p.getPresetName(), p.getProgramName (199 % numPrograms));
}

// A host saving and restoring the state on its own thread while the audio thread plays and
// the message thread changes programs and lane devices, as a session reload does.
TEST (Processor, StateProgramsAndAudioRunTogether)
{
    Harness h;
    auto& p = h.processor;
    h.set ("run", 1);
    h.run (10);
    juce::MemoryBlock initial;
    // The host thread alternates between round-tripping the current state and restoring this early
    // one.
    p.getStateInformation (initial);

    std::atomic<bool> done{false};
    std::thread audio (
        [&]
        {
            h.runSeconds (6.0);
            done = true;
        });
    std::thread host (
        [&]
        {
            while (! done)
            {
                juce::MemoryBlock block;
                p.getStateInformation (block);
                p.setStateInformation (block.getData(), (int)block.getSize());
                p.setStateInformation (initial.getData(), (int)initial.getSize());
            }
        });

    for (int i = 0; ! done; ++i)
    {
        // Programs 0 to 20 and lane devices 0 to 7 are cycled, with the device name cleared on
        // every third pass; posted messages are delivered each time.
        p.setCurrentProgram (i % 21);
        p.directMidi.setPortName (i % 8, i % 3 == 0 ? "" : "A");
        handlePostedMessages();
    }
    audio.join();
    host.join();
    handlePostedMessages();

    EXPECT_TRUE (h.positionsInBlock);
    EXPECT_TRUE (std::isfinite (h.peak));
    for (auto* param : p.getParameters())
        EXPECT_TRUE (std::isfinite (param->getValue()));
    EXPECT_LT (p.getCurrentProgram(), p.getNumPrograms());
}

// A host or audio device that changes the sample rate while the music plays: the music carries
// on from where it was, neither jumping back (notes would hang until the beat came round
// again) nor ahead.
TEST (Processor, NewSampleRateContinuesFromTheSameBeatAndTime)
{
    const std::pair<double, double> rates[] = {{48000.0, 96000.0}, {96000.0, 44100.0}};
    for (const auto& [from, to] : rates)
    {
        SCOPED_TRACE (testing::Message() << from << " to " << to);
        Harness h (from, 512);
        h.set ("clock", 0);
        h.set ("tempo", 90);
        h.set ("run", 1);
        h.runSeconds (10.0);
        auto& engine = h.processor.engine;
        ASSERT_TRUE (engine.playing);
        // Beat and time where the last block at the old rate ended.
        const auto beat = engine.lastBlockEndBeat;
        const auto seconds = engine.elapsedSeconds;

        h.processor.prepareToPlay (to, 512);
        h.run (1);
        EXPECT_NEAR (engine.blockStartBeat, beat, 1e-3);
        EXPECT_NEAR (engine.elapsedSeconds, seconds + 512.0 / to, 1e-3);
        // Tempo 90 is 1.5 beats per second, so a 512-sample block at 96000 Hz spans 512 / 96000 *
        // 1.5 = 0.008 beats.
        EXPECT_NEAR (engine.blockLengthBeats, 512.0 / to * 1.5, 1e-9);
    }
}

namespace
{
// A host's transport playing at 120 BPM from the start of its time line, its position
// counted in samples as hosts count it.
struct PlayingHost final : juce::AudioPlayHead
{
    int64_t sample = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (120.0);
        info.setTimeInSamples (sample);
        // At 120 BPM and 48000 Hz a beat lasts 24000 samples, so sample 48000 is quarter note 2.
        info.setPpqPosition ((double)sample / 24000.0);
        return info;
    }
};
} // namespace

// Two hosts with different buffer sizes play the same music, also from loops whose mutations
// move notes before the ones replayed ahead of them.
TEST (Processor, MutatingLoopsPlayTheSameNotesInHostsOfEveryBlockSize)
{
    const auto play = [] (int blockSize)
    {
        Harness h (48000.0, blockSize);
        PlayingHost host;
        h.processor.setPlayHead (&host);
        h.set ("preview", 0);
        h.set ("motion", 1);
        for (int lane = 1; lane <= 8; ++lane)
        {
            const auto id = [lane] (const char* name) { return "l" + std::to_string (lane) + "_" + name; };
            h.set (id ("on").c_str(), lane <= 4 ? 1.0f : 0.0f);
            h.set (id ("role").c_str(), (float)arpRole);
            h.set (id ("rate").c_str(), 4); // 1/8
            h.set (id ("loop").c_str(), 1);
            h.set (id ("mutate").c_str(), 1);
        }
        h.set ("run", 1);
        // One minute at 48000 Hz. The last block is cut short to end exactly there: with
        // 997-sample blocks it is 2880000 - 2888 * 997 = 664 samples.
        const int64_t total = 48000 * 60;
        while (h.samplesRun < total)
        {
            h.run (1, (int)std::min<int64_t> (blockSize, total - h.samplesRun));
            // The play head then reports the position where the next block starts.
            host.sample = h.samplesRun;
        }
        // host is a local that goes out of scope on return, so the processor stops pointing at it
        // first.
        h.processor.setPlayHead (nullptr);
        // Channel by channel, each in time order: notes of two lanes a sample apart may swap places.
        auto ons = h.noteOns();
        // noteOns keeps the order received, so a stable sort by channel leaves each channel in
        // time order.
        std::stable_sort (ons.begin(), ons.end(),
                          [] (const auto& a, const auto& b)
                          { return a.message.getChannel() < b.message.getChannel(); });
        return ons;
    };

    const auto reference = play (512);
    EXPECT_GT (reference.size(), 2000u);
    for (const int blockSize : {64, 4096, 997})
    {
        SCOPED_TRACE (blockSize);
        const auto ons = play (blockSize);
        ASSERT_EQ (ons.size(), reference.size());
        int differing = 0;
        for (size_t i = 0; i < ons.size(); ++i)
        {
            const bool same = ons[i].message.getDescription() == reference[i].message.getDescription();
            // A note-on differs if its description differs from the reference or it lands more
            // than one sample away from it.
            differing += ! same || std::abs (ons[i].sample - reference[i].sample) > 1 ? 1 : 0;
        }
        EXPECT_EQ (differing, 0) << "of " << ons.size() << " note-ons";
    }
}
