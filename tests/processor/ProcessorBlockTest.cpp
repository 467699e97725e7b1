#include "AllocationCounter.h"
#include "ProcessorHarness.h"

#include <limits>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

using testsupport::DeviceLog;
using testsupport::Harness;

namespace
{
int countOn (const std::vector<DeviceLog::Message>& sent, const char* device, uint8_t status)
{
    int n = 0;
    for (const auto& m : sent)
        n += m.device == device && ! m.bytes.empty() && m.bytes[0] == status ? 1 : 0;
    return n;
}

bool isClockByte (uint8_t b) { return b == 0xF8 || b == 0xFA || b == 0xFC; }

// A sample value the processor never writes, left in a buffer to show where it wrote nothing.
constexpr float untouched = 12345.0f;
} // namespace

TEST (AudioBlock, AllNotesOffSilencesEveryChannelAndHoldsTheEngine)
{
    Harness h;
    h.set ("run", 1);
    h.runSeconds (3.0);
    auto& direct = h.processor.directMidi;
    direct.setPortName (0, "A");
    direct.setPortName (1, "A");
    direct.setPortName (4, "B");

    std::map<std::pair<int, int>, int> sounding; // (channel, note) -> count
    for (const auto& m : h.received)
    {
        if (m.message.isNoteOn())
            ++sounding[{m.message.getChannel(), m.message.getNoteNumber()}];
        else if (m.message.isNoteOff())
            --sounding[{m.message.getChannel(), m.message.getNoteNumber()}];
    }
    int expectedOffs = 0;
    for (const auto& [key, count] : sounding)
        expectedOffs += count > 0 ? 1 : 0;

    const auto elapsed = h.processor.engine.elapsedSeconds;
    const auto samples = h.processor.engine.totalSamples;
    h.received.clear();
    h.processor.allNotesOffRequest.store (true);
    h.run (1);

    EXPECT_EQ (h.processor.engine.elapsedSeconds, elapsed);
    EXPECT_EQ (h.processor.engine.totalSamples, samples);
    ASSERT_EQ ((int)h.received.size(), expectedOffs + 32);
    for (int i = 0; i < expectedOffs; ++i)
        EXPECT_TRUE (h.received[(size_t)i].message.isNoteOff());
    for (int c = 0; c < 16; ++c)
    {
        const auto& allNotes = h.received[(size_t)(expectedOffs + 2 * c)].message;
        const auto& allSound = h.received[(size_t)(expectedOffs + 2 * c + 1)].message;
        EXPECT_TRUE (allNotes.isControllerOfType (123)) << c;
        EXPECT_TRUE (allSound.isControllerOfType (120)) << c;
        EXPECT_EQ (allNotes.getChannel(), c + 1);
        EXPECT_EQ (allSound.getChannel(), c + 1);
    }
    for (const auto& m : h.received)
        EXPECT_EQ (m.sample, h.samplesRun - h.blockSize); // all at the block's first sample

    // Each device that some lane uses gets the 32 controller messages once.
    const auto sent = h.directMessages();
    int controllers = 0;
    for (const auto& m : sent)
        controllers += (m.bytes[0] & 0xF0) == 0xB0 && (m.bytes[1] == 123 || m.bytes[1] == 120) ? 1 : 0;
    EXPECT_EQ (controllers, 64);
    for (int c = 0; c < 16; ++c)
        for (const char* device : {"A", "B"})
            EXPECT_EQ (countOn (sent, device, (uint8_t)(0xB0 + c)), 2) << device << c;

    // The request is used up: the next block renders normally again.
    h.received.clear();
    h.run (1);
    for (const auto& m : h.received)
        EXPECT_FALSE (m.message.isControllerOfType (120));
}

TEST (AudioBlock, MidiClockFollowsTheEngineToDirectPortsOnly)
{
    Harness h (48000.0, 4800);
    h.set ("clock", 0); // free clock, so the tempo parameter sets the pace
    h.set ("tempo", 120);
    h.set ("clock_out", 1);
    h.processor.directMidi.setPortName (2, "A");

    h.set ("run", 1);
    h.run (10);
    ASSERT_TRUE (h.processor.engine.playing);
    h.set ("run", 0);
    h.run (3);
    EXPECT_FALSE (h.processor.engine.playing);

    for (const auto& m : h.received)
        EXPECT_FALSE (m.message.isMidiClock() || m.message.isMidiStart() || m.message.isMidiStop());

    std::vector<uint8_t> clock;
    for (const auto& m : h.directMessages())
        if (isClockByte (m.bytes[0]))
            clock.push_back (m.bytes[0]);
    ASSERT_GE (clock.size(), 3u);
    EXPECT_EQ (clock.front(), 0xFA);
    EXPECT_EQ (clock.back(), 0xFC);
    // 120 BPM at 48 kHz is a tick every 1000 samples: 48 in 10 blocks of 4800.
    EXPECT_EQ (std::count (clock.begin(), clock.end(), (uint8_t)0xF8), 48);
    EXPECT_EQ (std::count (clock.begin(), clock.end(), (uint8_t)0xFA), 1);
    EXPECT_EQ (std::count (clock.begin(), clock.end(), (uint8_t)0xFC), 1);
}

TEST (AudioBlock, NoPortMeansNothingSent)
{
    Harness h;
    h.set ("run", 1);
    h.set ("clock_out", 1);
    h.runSeconds (2.0);
    EXPECT_TRUE (h.directMessages().empty());
}

TEST (AudioBlock, LaneNotesReachTheirPortsAndTheEditorQueue)
{
    Harness h;
    h.processor.directMidi.setPortName (0, "A"); // lane 1 only
    // Busy enough to overfill the editor's queue.
    h.set ("density", 1);
    h.set ("fade_in", 0);
    for (int lane = 1; lane <= 8; ++lane)
    {
        const auto prefix = "l" + juce::String (lane) + "_";
        h.set ((prefix + "on").toRawUTF8(), 1);
        h.set ((prefix + "role").toRawUTF8(), 3); // Arp
        h.set ((prefix + "rate").toRawUTF8(), 4); // 1/8
        h.set ((prefix + "density").toRawUTF8(), 1);
    }
    h.set ("run", 1);
    h.runSeconds (40.0);

    const auto notes = h.noteOns();
    ASSERT_GT (notes.size(), 511u); // enough to fill the editor's queue
    size_t directNotes = 0;
    for (const auto& m : h.directMessages())
    {
        EXPECT_EQ (m.device, "A");
        if ((m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0)
        {
            EXPECT_EQ (m.bytes[0] & 0x0F, 0); // lane 1 plays on channel 1
            ++directNotes;
        }
    }
    size_t laneOneNotes = 0;
    for (const auto& n : notes)
        laneOneNotes += n.message.getChannel() == 1 ? 1 : 0;
    EXPECT_EQ (directNotes, laneOneNotes);

    // The editor's queue holds the first 511 note-ons in order; the rest found it full.
    auto& fifo = h.processor.noteFifo;
    EXPECT_EQ (fifo.getNumReady(), juce::jmin (511, (int)notes.size()));
    for (size_t i = 0; fifo.getNumReady() > 0; ++i)
    {
        const auto scope = fifo.read (1);
        const auto& e = h.processor.noteEvents[scope.startIndex1];
        EXPECT_EQ (e.note, notes[i].message.getNoteNumber());
        EXPECT_EQ (e.velocity, notes[i].message.getVelocity());
        EXPECT_EQ (e.lane + 1, notes[i].message.getChannel()); // default lanes play on their own channel
    }
}

TEST (AudioBlock, PreviewSoundsOnStereoAndStopsWhenSwitchedOff)
{
    Harness h;
    h.set ("run", 1);
    h.runSeconds (10.0);
    EXPECT_GT (h.peak, 0.0f);

    // Switched off mid-note and on again after the music stopped: nothing may still hang on.
    h.set ("preview", 0);
    h.run (2);
    h.set ("run", 0);
    h.runSeconds (2.0);
    h.set ("preview", 1);
    h.peak = 0.0f;
    h.runSeconds (12.0); // longer than any release and the reverb tail
    h.peak = 0.0f;
    h.runSeconds (1.0);
    EXPECT_LT (h.peak, 1e-4f);
}

namespace
{
struct FixedPlayHead final : juce::AudioPlayHead
{
    bool playing = false;
    double bpm = 120.0;
    double ppq = 0.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        return info;
    }
};
} // namespace

// The clock's pace: the host's tempo only while the host plays and the clock follows it;
// otherwise the tempo parameter.
TEST (AudioBlock, MidiClockTakesItsTempoFromTheHostOnlyWhileTheHostPlays)
{
    const struct
    {
        int clockHost;
        bool hostPlaying;
        int expectedTicks; // in one second: tempo parameter 60, host 90 BPM
    } cases[] = {
        {1, true, 36},
        {1, false, 24},
        {0, true, 24},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "clock " << c.clockHost << ", host playing " << c.hostPlaying);
        FixedPlayHead head;
        head.playing = c.hostPlaying;
        head.bpm = 90.0;
        Harness h (48000.0, 4800);
        h.processor.setPlayHead (&head);
        h.set ("clock", (float)c.clockHost);
        h.set ("tempo", 60);
        h.set ("clock_out", 1);
        h.processor.directMidi.setPortName (0, "A");
        h.set ("run", 1);
        h.run (10);
        ASSERT_TRUE (h.processor.engine.playing);

        const auto sent = h.directMessages();
        EXPECT_EQ (countOn (sent, "A", 0xF8), c.expectedTicks);
        h.processor.setPlayHead (nullptr);
    }
}

// A host reporting a position or tempo that is not a number: the block counts as one without a
// position, so the engine keeps a finite beat line and goes on playing on its own clock.
TEST (AudioBlock, HostPositionThatIsNotANumberIsIgnored)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double ppq, bpm;
    } cases[] = {{nan, 120.0}, {8.0, nan}, {inf, 120.0}, {8.0, -inf}, {8.0, 0.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "ppq " << c.ppq << ", bpm " << c.bpm);
        FixedPlayHead head;
        head.playing = true;
        head.ppq = c.ppq;
        head.bpm = c.bpm;
        Harness h;
        h.processor.setPlayHead (&head);
        h.set ("run", 1);
        h.runSeconds (20.0);
        EXPECT_TRUE (h.processor.engine.playing);
        EXPECT_TRUE (std::isfinite (h.processor.engine.lastBlockEndBeat));
        EXPECT_GT (h.processor.engine.lastBlockEndBeat, 1.0);
        EXPECT_GT (h.processor.engine.captureWriteCount, 0);
        h.processor.setPlayHead (nullptr);
    }
}

namespace
{
struct SteadyHost final : juce::AudioPlayHead
{
    double bpm = 120.0;
    double ppq = 0.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        return info;
    }
};
} // namespace

// The clock on the direct ports keeps the notes' beat at every tempo: 24 ticks for each beat
// the engine's position moved, to a host below, within and above the tempo range (the engine
// plays no faster than its range: it leaves a faster host's beat) and on the free clock at
// both ends. A Pulse lane of eighths shows the notes' beat: 8 a beat.
TEST (AudioBlock, MidiClockRunsAtTheNotesTempo)
{
    struct Case
    {
        bool hostClock;
        double bpm;
        double expectedBeats; // in 30 s
    };
    const Case cases[] = {{true, 10.0, 5.0},   {true, 60.0, 30.0},  {true, 140.0, 70.0},
                          {true, 999.0, 70.0}, {false, 20.0, 10.0}, {false, 140.0, 70.0}};
    for (const auto& c : cases)
    {
        Harness h (48000.0, 512);
        SteadyHost head;
        head.bpm = c.bpm;
        h.processor.setPlayHead (&head);
        h.set ("clock", c.hostClock ? 1.0f : 0.0f);
        h.set ("tempo", (float)c.bpm);
        h.set ("clock_out", 1);
        h.set ("humanize", 0);
        h.processor.directMidi.setPortName (0, "A");
        for (int lane = 1; lane <= 8; ++lane)
            h.set (("l" + juce::String (lane) + "_on").toRawUTF8(), lane == 1 ? 1.0f : 0.0f);
        h.set ("l1_role", pulseRole);
        h.set ("l1_rate", 4);
        for (const auto* id : {"l1_density", "l1_prob"})
            h.set (id, 1);
        h.set ("run", 1);
        for (int i = 0; i < 30 * 48000 / 512; ++i)
        {
            h.run (1);
            head.ppq += 512.0 / 48000.0 * c.bpm / 60.0;
        }
        int ticks = 0;
        for (const auto& m : h.directMessages())
            ticks += m.bytes[0] == 0xF8 ? 1 : 0;
        const auto beats = h.processor.engine.lastBlockEndBeat;
        const auto notes = (double)h.noteOns().size();
        EXPECT_NEAR (beats, c.expectedBeats, 0.05) << c.bpm;
        EXPECT_NEAR (ticks / 24.0, beats, 1.0 / 24.0 + 0.01) << c.bpm;
        EXPECT_NEAR (notes / 8.0, beats, 0.25) << c.bpm;
        h.processor.setPlayHead (nullptr);
    }
}

// A host sending blocks longer than it announced in prepareToPlay (twice and ten times as long),
// on the own clock and following a playing host. The plug-in writes no sample of the buffer past
// the announced length (the framework's VST3 wrapper holds no more); the MIDI is that of blocks
// of the announced length, at the same samples, within the block; the first piece's sound is
// that of an announced block, and the preview goes on after the long block as after short ones.
// Bypassed, the block is silenced as far as the announced length.
TEST (AudioBlock, BlockLongerThanAnnouncedPlaysAsBlocksOfTheAnnouncedLength)
{
    constexpr int announced = 512;
    // Twenty seconds of play for each case; a build under the sanitizers, an order of magnitude
    // slower, plays five.
#ifdef HALVANE_UNDER_SANITIZER
    constexpr int seconds = 5;
#else
    constexpr int seconds = 20;
#endif
    for (const bool hostPlays : {false, true})
        for (const int factor : {2, 10})
        {
            SCOPED_TRACE (testing::Message()
                          << "host playing " << hostPlays << ", blocks of " << factor << " x " << announced);
            struct Run
            {
                Harness h{48000.0, announced};
                FixedPlayHead head;
                std::vector<std::pair<int64_t, juce::MidiMessage>> midiSeen;
                std::vector<float> left, right;
                int64_t samples = 0;
                float peak = 0.0f;
                bool inBlock = true, tailUntouched = true;

                Run (bool playing)
                {
                    head.playing = playing;
                    head.bpm = 90.0;
                    h.processor.setPlayHead (&head);
                    h.set ("run", 1);
                    h.set ("preview", 1);
                    h.set ("density", 1);
                }
                ~Run() { h.processor.setPlayHead (nullptr); }

                void block (int n)
                {
                    left.assign ((size_t)n, untouched);
                    right.assign ((size_t)n, untouched);
                    float* channels[] = {left.data(), right.data()};
                    juce::AudioBuffer<float> buffer (channels, 2, n);
                    juce::MidiBuffer midi;
                    head.ppq = (double)samples / 48000.0 * head.bpm / 60.0;
                    h.processor.processBlock (buffer, midi);
                    for (const auto m : midi)
                    {
                        inBlock = inBlock && m.samplePosition >= 0 && m.samplePosition < n;
                        midiSeen.emplace_back (samples + m.samplePosition, m.getMessage());
                    }
                    for (int i = 0; i < announced; ++i)
                        peak = std::max (peak, std::abs (left[(size_t)i]));
                    for (int i = announced; i < n; ++i)
                        tailUntouched = tailUntouched && left[(size_t)i] == untouched && right[(size_t)i] == untouched;
                    samples += n;
                }
            };

            Run reference (hostPlays), longBlocks (hostPlays);
            const int longBlock = factor * announced;
            bool firstPiecesAlike = true;
            for (int b = 0; b < seconds * 48000 / longBlock; ++b)
            {
                longBlocks.block (longBlock);
                reference.block (announced);
                firstPiecesAlike =
                    firstPiecesAlike &&
                    reference.left == std::vector<float> (longBlocks.left.begin(), longBlocks.left.begin() + announced);
                for (int piece = 1; piece < factor; ++piece)
                    reference.block (announced);
            }
            longBlocks.block (announced);
            reference.block (announced);

            EXPECT_TRUE (longBlocks.tailUntouched);
            EXPECT_TRUE (longBlocks.inBlock);
            EXPECT_TRUE (firstPiecesAlike);
            EXPECT_EQ (longBlocks.left, reference.left);
            EXPECT_EQ (longBlocks.right, reference.right);
            ASSERT_EQ (longBlocks.midiSeen.size(), reference.midiSeen.size());
            int noteOns = 0;
            for (size_t i = 0; i < reference.midiSeen.size(); ++i)
            {
                const auto& [at, message] = longBlocks.midiSeen[i];
                ASSERT_EQ (at, reference.midiSeen[i].first) << i;
                ASSERT_EQ (message.getDescription(), reference.midiSeen[i].second.getDescription()) << i;
                noteOns += message.isNoteOn() ? 1 : 0;
            }
            EXPECT_GT (noteOns, 2 * seconds);
            EXPECT_GT (longBlocks.peak, 0.01f);

            // Bypassed by the host, the long block is silenced up to the announced length only.
            std::vector<float> left ((size_t)longBlock, untouched), right ((size_t)longBlock, untouched);
            float* channels[] = {left.data(), right.data()};
            juce::AudioBuffer<float> bypassed (channels, 2, longBlock);
            juce::MidiBuffer midi;
            longBlocks.h.processor.processBlockBypassed (bypassed, midi);
            for (const auto* channel : {&left, &right})
            {
                EXPECT_EQ (std::count (channel->begin(), channel->begin() + announced, 0.0f), announced);
                EXPECT_EQ (std::count (channel->begin() + announced, channel->end(), untouched), longBlock - announced);
            }
        }
}
