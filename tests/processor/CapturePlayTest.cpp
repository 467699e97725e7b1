#include "CaptureExport.h"
#include "GeneratorEngine.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

// "Capture MIDI" as a musician uses it: a factory preset plays for minutes through the
// processor, then the last minutes go to a file. What the file must hold is read straight
// from the engine's capture ring, not through the export's own code.
namespace
{
struct CapturedNote
{
    int channel = 0;
    int note = 0;
    double tick = 0.0;
};

bool byChannelNoteTick (const CapturedNote& a, const CapturedNote& b)
{
    return std::tie (a.channel, a.note, a.tick) < std::tie (b.channel, b.note, b.tick);
}

// The ring's live entries numbered from `firstEntry` on, oldest first.
std::vector<CaptureNote> liveEntries (const GeneratorEngine& engine, int64_t firstEntry = 0)
{
    const auto count = (int64_t)engine.captureWriteCount;
    std::vector<CaptureNote> entries;
    for (auto k = std::max ({(int64_t)0, count - (int64_t)captureRingSize, firstEntry}); k < count; ++k)
        entries.push_back (engine.captureRing[(size_t)(k % captureRingSize)]);
    return entries;
}

double latestBeat (const std::vector<CaptureNote>& entries)
{
    auto last = 0.0;
    for (const auto& n : entries)
        last = std::max (last, n.beat);
    return last;
}

// Those entries whose beat lies at most tempo x minutes before the latest of them, placed in
// ticks from the earliest of them.
std::vector<CapturedNote> expectedWindow (const GeneratorEngine& engine, double minutes, int64_t firstEntry = 0)
{
    const auto entries = liveEntries (engine, firstEntry);
    const auto from = latestBeat (entries) - engine.currentTempo * minutes;
    auto first = 1.0e18;
    for (const auto& n : entries)
        if (n.beat >= from)
            first = std::min (first, n.beat);

    std::vector<CapturedNote> notes;
    for (const auto& n : entries)
        if (n.beat >= from && n.channel >= 1 && n.channel <= 16)
            notes.push_back ({n.channel, n.note, std::round ((n.beat - first) * 480.0)});
    std::sort (notes.begin(), notes.end(), byChannelNoteTick);
    return notes;
}

// True when some entry lies more than a beat ahead of one written after it.
bool writtenOutOfBeatOrder (const std::vector<CaptureNote>& entries)
{
    auto lowestAfter = 1.0e18;
    for (auto k = entries.size(); k-- > 0;)
    {
        if (entries[k].beat > lowestAfter + 1.0)
            return true;
        lowestAfter = std::min (lowestAfter, entries[k].beat);
    }
    return false;
}

std::vector<CapturedNote> notesInFile (const juce::String& path)
{
    std::vector<CapturedNote> notes;
    juce::FileInputStream in (juce::File{path});
    juce::MidiFile midi;
    if (path.isEmpty() || ! in.openedOk() || ! midi.readFrom (in, false))
        return notes;

    for (int t = 1; t < midi.getNumTracks(); ++t)
        for (const auto* event : *midi.getTrack (t))
            if (event->message.isNoteOn())
                notes.push_back (
                    {event->message.getChannel(), event->message.getNoteNumber(), event->message.getTimeStamp()});
    std::sort (notes.begin(), notes.end(), byChannelNoteTick);
    return notes;
}

class CapturePlayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("halvane-capture-play-" + juce::Uuid().toString());
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Exports each window and compares the file with the ring, note for note.
    void expectEveryWindowWhole (HalvaneProcessor& processor, const juce::String& what, int64_t firstEntry = 0)
    {
        for (const auto minutes : {1.0, 2.0, 5.0, 10.0})
        {
            SCOPED_TRACE ((what + ", last " + juce::String (minutes) + " min").toStdString());
            const auto expected = expectedWindow (processor.engine, minutes, firstEntry);
            const auto path = processor.captureToMidiFile (minutes, folder);
            const auto written = notesInFile (path);
            ASSERT_FALSE (expected.empty());
            ASSERT_EQ (written.size(), expected.size()) << path;

            for (size_t i = 0; i < expected.size(); ++i)
            {
                ASSERT_EQ (written[i].channel, expected[i].channel) << "note " << i;
                ASSERT_EQ (written[i].note, expected[i].note) << "note " << i;
                ASSERT_NEAR (written[i].tick, expected[i].tick, 1.0) << "note " << i;
            }
            juce::File (path).deleteFile();
        }
    }

    juce::File folder;
};

// Large blocks play the minutes many times faster than real time.
constexpr double sampleRate = 48000.0;
constexpr int bigBlock = 8192;

void playFreeClock (testsupport::Harness& h)
{
    h.set ("clock", 0);
    h.set ("preview", 0);
    h.set ("run", 1);
}
} // namespace

// Pads spread their chords ahead, loops, echoes and humanize all write the ring out of beat
// order; every factory preset must come out whole after six minutes of play.
TEST_F (CapturePlayTest, EveryFactoryPresetExportsEveryNoteOfEachWindow)
{
    constexpr int factoryPresets = 21;
    int presetsPlayed = 0, outOfOrder = 0;

    for (int program = 0; program < factoryPresets; ++program)
    {
        testsupport::Harness h (sampleRate, bigBlock);
        ASSERT_GE (h.processor.getNumPrograms(), factoryPresets);
        h.processor.setCurrentProgram (program);
        playFreeClock (h);
        h.runSeconds (6 * 60.0);
        ASSERT_GT (h.processor.engine.captureWriteCount, 0) << h.processor.getProgramName (program);
        outOfOrder += writtenOutOfBeatOrder (liveEntries (h.processor.engine)) ? 1 : 0;
        expectEveryWindowWhole (h.processor, h.processor.getProgramName (program));
        ++presetsPlayed;
    }
    EXPECT_EQ (presetsPlayed, factoryPresets);
    EXPECT_GE (outOfOrder, factoryPresets / 2) << "most presets write their notes out of beat order";
}

// The furthest ordinary play writes notes out of beat order: Pads of the longest notes at
// the widest space spread their chords ahead, with the strongest humanize, while short loops
// of such Pads start their passes late.
TEST_F (CapturePlayTest, PadsReachingFurthestAheadStayInTheWindow)
{
    testsupport::Harness h (sampleRate, bigBlock);
    playFreeClock (h);
    h.set ("tempo", 140);
    h.set ("space", 1);
    h.set ("humanize", 30);
    h.set ("chord_beats", 2);
    for (int lane = 1; lane <= 8; ++lane)
    {
        const auto id = [lane] (const char* suffix) { return "l" + juce::String (lane) + "_" + suffix; };
        h.set (id ("on").toRawUTF8(), 1);
        h.set (id ("role").toRawUTF8(), 1); // Pad
        h.set (id ("length").toRawUTF8(), 1);
        h.set (id ("voices").toRawUTF8(), 8);
        h.set (id ("loop").toRawUTF8(), lane <= 4 ? 1 : 0);
        h.set (id ("loop_beats").toRawUTF8(), 3);
    }
    h.runSeconds (4 * 60.0);
    expectEveryWindowWhole (h.processor, "Pads");
}

// Stop and Play start the free clock over at beat 0: the file holds the new run only, all of
// it, although the old run reached further beats.
TEST_F (CapturePlayTest, AfterStopAndPlayTheNewRunIsExported)
{
    testsupport::Harness h (sampleRate, bigBlock);
    h.processor.setCurrentProgram (0);
    playFreeClock (h);
    h.runSeconds (3 * 60.0);

    h.set ("run", 0);
    h.run (2);
    h.set ("run", 1);
    const auto restartedAt = (int64_t)h.processor.engine.captureWriteCount;
    h.runSeconds (90.0);

    ASSERT_GT (latestBeat (liveEntries (h.processor.engine)),
               latestBeat (liveEntries (h.processor.engine, restartedAt)) + 60.0)
        << "the clock did not start over";

    expectEveryWindowWhole (h.processor, "restarted", restartedAt);
}

namespace
{
// A host looping 16 bars at 120 BPM, the way a workstation's loop range plays.
struct LoopingPlayHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (bpm);
        info.setPpqPosition (std::fmod ((double)samples * bpm / 60.0 / sampleRate, loopBeats));
        return info;
    }

    static constexpr double bpm = 120.0, loopBeats = 64.0;
    int64_t samples = 0;
};
} // namespace

// Every pass of a host loop goes over the same beats again; the file holds the latest pass,
// every note of it.
TEST_F (CapturePlayTest, AHostLoopExportsTheLatestPass)
{
    constexpr int block = 4000; // the loop is 384 blocks long
    LoopingPlayHead head;
    testsupport::Harness h (sampleRate, block);
    h.processor.setPlayHead (&head);
    h.processor.setCurrentProgram (0);
    h.set ("clock", 1);
    h.set ("preview", 0);
    h.set ("run", 1);

    int64_t passStartedAt = 0;
    int passes = 0;
    for (int b = 0; b < 384 * 5 + 150; ++b)
    {
        if (b % 384 == 0 && b > 0)
        {
            passStartedAt = h.processor.engine.captureWriteCount;
            ++passes;
        }
        h.run (1);
        head.samples += block;
    }
    ASSERT_EQ (passes, 5);
    expectEveryWindowWhole (h.processor, "looped", passStartedAt);
}
