/*
 * Feeds captured notes to CaptureExport, built by hand, scheduled on a GeneratorEngine or played
 * by the processor harness, and reads each written MIDI file back through juce::MidiFile to check
 * its format, tracks, ticks and note pairs. Each test works under its own temporary root, which
 * TearDown removes, so exports that must create folders start from nothing. Failure cases check
 * the Outcome's fields and message, and that no file or made folder is left behind.
 */
#include "CaptureExport.h"
#include "FileSizeLimit.h"
#include "GeneratorEngine.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

namespace
{
// Channel, note and velocity are narrowed to uint8_t, so a velocity of 200 reaches the export
// unchanged and tests its clamping.
CaptureNote note (double beat, int channel, int number = 60, int velocity = 90, float duration = 0.5f)
{
    CaptureNote n;
    n.beat = beat;
    n.channel = (uint8_t)channel;
    n.note = (uint8_t)number;
    n.velocity = (uint8_t)velocity;
    n.durationBeats = duration;
    return n;
}

// At the default tempo of 60 one beat lasts one second, so a window of N minutes spans 60·N beats.
CaptureExport::Snapshot snapshot (std::vector<CaptureNote> notes, double tempo = 60.0)
{
    return {std::move (notes), tempo};
}

struct ReadBack
{
    juce::MidiFile midi;
    int format = -1;
    bool ok = false;
};

// Returns ok false and format -1 for an empty path, an unreadable file or fewer bytes than the 14
// of a MIDI header chunk. The format is the big-endian word at bytes 8–9 of that header. Passing
// false to readFrom keeps JUCE from adding note-offs, so the pairing checks see only the note-offs
// the export wrote.
ReadBack readBack (const juce::String& path)
{
    ReadBack result;
    juce::MemoryBlock bytes;

    if (path.isEmpty() || ! juce::File (path).loadFileAsData (bytes) || bytes.getSize() < 14)
        return result;

    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    result.format = (data[8] << 8) | data[9];
    juce::MemoryInputStream in (bytes, false);
    result.ok = result.midi.readFrom (in, false);
    return result;
}

// The pointers point into the given track and are only valid while it lives, which is why callers
// that pair notes copy the track first.
std::vector<const juce::MidiMessageSequence::MidiEventHolder*> noteOns (const juce::MidiMessageSequence& track)
{
    std::vector<const juce::MidiMessageSequence::MidiEventHolder*> ons;

    for (const auto* event : track)
        if (event->message.isNoteOn())
            ons.push_back (event);

    return ons;
}

class CaptureExportTest : public ::testing::Test
{
protected:
    // The folder is not created here; the tests rely on the export to make it, or check that it
    // does not.
    void SetUp() override
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("halvane-capture-" +
                                  juce::Uuid().toString()); // unique: CTest runs cases in parallel processes
        folder = root.getChildFile ("Music/Halvane");
    }

    void TearDown() override { root.deleteRecursively(); }

    juce::File root, folder;
};
} // namespace

// Eight notes alternate between lanes 0 and 2 on beats 4 to 11, with humanize off so beats stay
// exact. Lane 0 plays beats 4, 6, 8 and 10 on channel 1, and lane 2 plays 5, 7, 9 and 11 on
// channel 3. Track 0 holds the tempo, so these become tracks 1 and 2. The earliest note, beat 4,
// lands on tick 0, which puts channel 3's last note at (11 − 4) × 480 ticks.
TEST_F (CaptureExportTest, ExportsWhatTheEngineScheduledAndNothingBeforeThat)
{
    GeneratorEngine engine;
    EXPECT_EQ (CaptureExport::writeMidiFile (engine, 1.0, folder), "");
    EXPECT_FALSE (folder.exists()) << "nothing captured: not even the folder is made";

    engine.settings.humanize = 0.0f;
    engine.settings.lanes[0].channel = 1;
    engine.settings.lanes[2].channel = 3;

    for (int i = 0; i < 8; ++i)
        engine.scheduleNote (i % 2 == 0 ? 0 : 2, 4.0 + i, 60 + i, 100, 0.5);

    const auto file = readBack (CaptureExport::writeMidiFile (engine, 1.0, folder));
    ASSERT_TRUE (file.ok);
    ASSERT_EQ (file.midi.getNumTracks(), 3);
    const auto channel1 = noteOns (*file.midi.getTrack (1));
    const auto channel3 = noteOns (*file.midi.getTrack (2));
    ASSERT_EQ (channel1.size(), 4u);
    ASSERT_EQ (channel3.size(), 4u);
    EXPECT_EQ (channel1[0]->message.getTimeStamp(), 0.0);
    EXPECT_EQ (channel3[0]->message.getChannel(), 3);
    EXPECT_EQ (channel3[3]->message.getTimeStamp(), 7.0 * 480.0);
}

TEST_F (CaptureExportTest, WritesFormatOneWithATempoTrackAndPairedNotes)
{
    std::vector<CaptureNote> notes;

    for (int i = 0; i < 10; ++i)
        notes.push_back (note (100.0 + i, 1, 60 + i, i == 3 ? 200 : 80));

    const auto path = CaptureExport::writeMidiFile (snapshot (notes), 1.0, folder);
    ASSERT_TRUE (path.isNotEmpty());
    EXPECT_EQ (juce::File (path).getParentDirectory(), folder);

    const auto file = readBack (path);
    ASSERT_TRUE (file.ok);
    EXPECT_EQ (file.format, 1);
    EXPECT_EQ (file.midi.getTimeFormat(), 480);
    ASSERT_EQ (file.midi.getNumTracks(), 2);

    const auto& tempoTrack = *file.midi.getTrack (0);
    ASSERT_GE (tempoTrack.getNumEvents(), 1);
    EXPECT_TRUE (tempoTrack.getEventPointer (0)->message.isTempoMetaEvent());
    EXPECT_DOUBLE_EQ (tempoTrack.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 1.0);

    // Copied because updateMatchedPairs changes the sequence and the file's tracks are reached
    // through const access.
    auto track = *file.midi.getTrack (1);
    track.updateMatchedPairs();
    const auto ons = noteOns (track);
    ASSERT_EQ (ons.size(), 10u);
    EXPECT_EQ (ons.front()->message.getTimeStamp(), 0.0);
    EXPECT_EQ (ons.back()->message.getTimeStamp(), 4320.0);
    EXPECT_EQ (ons[3]->message.getVelocity(), 127);

    for (const auto* on : ons)
    {
        EXPECT_EQ (on->message.getChannel(), 1);
        ASSERT_NE (on->noteOffObject, nullptr);
        EXPECT_EQ (on->noteOffObject->message.getTimeStamp() - on->message.getTimeStamp(), 240.0);
    }
}

// Channels 0 and 17 fall outside 1–16 and get no track. Channel 1 comes before channel 3 even
// though a channel-3 note was captured first.
TEST_F (CaptureExportTest, OneTrackPerChannelInChannelOrder)
{
    const std::vector<CaptureNote> notes{note (10, 3), note (11, 1), note (12, 3), note (13, 0), note (14, 17)};
    const auto file = readBack (CaptureExport::writeMidiFile (snapshot (notes), 1.0, folder));
    ASSERT_TRUE (file.ok);
    ASSERT_EQ (file.midi.getNumTracks(), 3) << "channels 0 and 17 are left out";
    EXPECT_EQ (noteOns (*file.midi.getTrack (1)).size(), 1u);
    EXPECT_EQ (noteOns (*file.midi.getTrack (1))[0]->message.getChannel(), 1);
    EXPECT_EQ (noteOns (*file.midi.getTrack (2)).size(), 2u);
    EXPECT_EQ (noteOns (*file.midi.getTrack (2))[0]->message.getChannel(), 3);
}

TEST_F (CaptureExportTest, WindowCountsBackFromTheNewestNote)
{
    struct Case
    {
        const char* what;
        std::vector<CaptureNote> notes;
        double tempo, minutes;
        int expectedNotes;
        double firstBeat; // beat of the note written at tick 0
    };

    std::vector<CaptureNote> restarted;

    for (int i = 0; i < 100; ++i)
        restarted.push_back (note (500.0 + i, 1));

    for (int i = 0; i <= 10; ++i)
        restarted.push_back (note (i, 1));

    std::vector<CaptureNote> early{note (0.0, 1, 60, 80, 3.0f)};

    for (int i = 1; i <= 61; ++i)
        early.push_back (note (i, 1));

    std::vector<CaptureNote> fast;

    for (int i = 0; i < 300; ++i)
        fast.push_back (note (i, 2));

    // Out of beat order as lanes write them: a Pad's tone five beats ahead, a short note
    // just before the window written after it.
    std::vector<CaptureNote> padAhead;

    for (int i = 60; i <= 130; ++i)
    {
        padAhead.push_back (note (i + 5.0, 2));
        padAhead.push_back (note (i - 0.1, 1));
    }

    // A host loop of four bars: too short to tell from ordinary play, so both passes stay.
    std::vector<CaptureNote> shortLoop;

    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 16; ++i)
            shortLoop.push_back (note (i, 1));

    const std::vector<Case> cases{
        {"after a stop and restart only the new run", restarted, 60.0, 10.0, 11, 0.0},
        {"a note begun before the window is left out", early, 60.0, 1.0, 61, 1.0},
        {"two minutes at 120 are 240 beats", fast, 120.0, 2.0, 241, 59.0},
        {"a window of zero keeps the latest beat", fast, 60.0, 0.0, 1, 299.0},
        {"slight disorder from humanize stays in",
         {note (10.0, 1), note (10.02, 1), note (10.01, 1)},
         60.0,
         1.0,
         3,
         10.0},
        {"notes written out of beat order all stay in", padAhead, 60.0, 1.0, 61 + 55, 75.0},
        {"passes of a short host loop lie over one another", shortLoop, 60.0, 1.0, 32, 0.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto window = CaptureExport::notesInWindow (c.notes, c.tempo, c.minutes);
        ASSERT_EQ ((int)window.size(), c.expectedNotes);

        // The earliest beat is found by scanning because the window keeps notes in written order,
        // not beat order.
        auto earliest = window.front().beat;

        for (const auto& n : window)
            earliest = std::min (earliest, n.beat);

        EXPECT_EQ (earliest, c.firstBeat);
    }

    // Writing the restarted notes keeps the same 11. The last one, beat 10, lands at 10 × 480 =
    // 4800 ticks.
    const auto file = readBack (CaptureExport::writeMidiFile (snapshot (restarted), 10.0, folder));
    ASSERT_TRUE (file.ok);
    ASSERT_EQ (file.midi.getNumTracks(), 2);
    const auto ons = noteOns (*file.midi.getTrack (1));
    ASSERT_EQ (ons.size(), 11u);
    EXPECT_EQ (ons.back()->message.getTimeStamp(), 4800.0);

    // A negative window keeps no notes, yet a file with only the tempo track is still written. At
    // 120 bpm that track holds 0.5 seconds per quarter note.
    const auto tempoOnly = readBack (CaptureExport::writeMidiFile (snapshot (fast, 120.0), -1.0, folder));
    ASSERT_TRUE (tempoOnly.ok);
    EXPECT_EQ (tempoOnly.midi.getNumTracks(), 1);
    EXPECT_DOUBLE_EQ (tempoOnly.midi.getTrack (0)->getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 0.5);
}

// Writing 808 entries past the ring's size overwrites the oldest 808. The copy must start at beat
// 808 and end at count − 1, and the tempo passes through unchanged.
TEST_F (CaptureExportTest, RingCopyKeepsTheNewestEntriesOldestFirst)
{
    std::vector<CaptureNote> ring ((size_t)captureRingSize);
    const int32_t count = captureRingSize + 808;

    for (int k = 0; k < count; ++k)
        ring[(size_t)(k % captureRingSize)] = note (k, 1);

    const double tempo = 75.0;
    const auto copy = CaptureExport::copyRing (ring, count, tempo);
    ASSERT_EQ (copy.notes.size(), (size_t)captureRingSize);
    EXPECT_EQ (copy.notes.front().beat, 808.0);
    EXPECT_EQ (copy.notes.back().beat, (double)count - 1);
    EXPECT_EQ (copy.tempo, 75.0);
}

TEST_F (CaptureExportTest, TakenNamesGetANumber)
{
    // juce::Time takes a zero-based month, so the name shows the month after the one passed. The
    // seconds do not appear in the name.
    const auto time = juce::Time (2026, 2, 5, 21, 7, 30);
    ASSERT_TRUE (folder.createDirectory());

    juce::StringArray names;

    for (int i = 0; i < 3; ++i)
    {
        const auto file = CaptureExport::nextCaptureFile (folder, time);
        names.add (file.getFileName());
        // Creating each file makes its name taken, which drives the next call to add _2 and then
        // _3.
        ASSERT_TRUE (file.create());
    }

    EXPECT_EQ (names.joinIntoString ("|"),
               "Halvane 2026-03-05 21.07.mid|Halvane 2026-03-05 21.07_2.mid|Halvane 2026-03-05 21.07_3.mid");
}

// The first three cases fail before anything is written, and the last two fail while writing under
// a file-size limit. The outcome still names the file that was meant, inside the requested folder.
TEST_F (CaptureExportTest, FailuresSayWhichFileAndWhyAndLeaveNothingBehind)
{
    std::vector<CaptureNote> notes;

    // Small enough to sit in the stream's buffer until the flush, which then comes up short.
    for (int i = 0; i < 300; ++i)
        notes.push_back (note (i * 0.25, 1 + i % 4, 40 + i % 40));

    // Nothing captured: nothing is tried, whatever the folder.
    const auto empty = CaptureExport::exportMidiFile (snapshot ({}), 10.0, folder);
    EXPECT_FALSE (empty.captured);
    EXPECT_FALSE (empty.written);
    EXPECT_FALSE (root.exists());

    // A folder that cannot be made: its parent is a file.
    const auto blocker = root.getChildFile ("file");
    ASSERT_TRUE (blocker.create());
    const auto blocked = CaptureExport::exportMidiFile (snapshot (notes), 10.0, blocker.getChildFile ("Halvane"));
    EXPECT_TRUE (blocked.captured);
    EXPECT_FALSE (blocked.written);
    EXPECT_EQ (blocked.file.getParentDirectory(), blocker.getChildFile ("Halvane"));
    EXPECT_TRUE (blocked.file.getFileName().startsWith ("Halvane ")) << blocked.file.getFullPathName();
    // The message names the blocking file itself rather than the folder that was asked for.
    EXPECT_EQ (blocked.failure, blocker.getFullPathName() + " is a file, not a folder");
    EXPECT_EQ (CaptureExport::writeMidiFile (snapshot (notes), 10.0, blocker.getChildFile ("Halvane")), "");

    // A folder the system refuses to make, for root too: its reason is passed on.
    const juce::File refused ("/proc/halvane-" + juce::Uuid().toString() + "/Music/Halvane");
    const auto proc = CaptureExport::exportMidiFile (snapshot (notes), 10.0, refused);
    EXPECT_FALSE (proc.written);
    EXPECT_EQ (proc.file.getParentDirectory(), refused);
    EXPECT_EQ (proc.failure, juce::String (std::strerror (ENOENT)));

    // A write that comes up short, as on a full disk, into folders the export has to make.
    const auto fullDisk = root.getChildFile ("full");
    // Declared outside the block so that the size limit is lifted before the checks run.
    CaptureExport::Outcome full;
    {
        halvane_test::FileSizeLimit limit (1000);
        // Without an active limit the write would succeed, and the case would prove nothing.
        ASSERT_TRUE (limit.active);
        full = CaptureExport::exportMidiFile (snapshot (notes), 10.0, fullDisk.getChildFile ("Music/Halvane"));
    }
    EXPECT_TRUE (full.captured);
    EXPECT_FALSE (full.written);
    EXPECT_EQ (full.failure, juce::String (std::strerror (EFBIG)));
    EXPECT_EQ (full.file.getParentDirectory(), fullDisk.getChildFile ("Music/Halvane"));
    // Both Music and Halvane were made by this export, so both are removed along with the partial
    // file.
    EXPECT_FALSE (fullDisk.exists()) << "neither the partial file nor the folders made for it stay";

    // A folder that was there already stays, and so does whatever it held.
    ASSERT_TRUE (folder.getChildFile ("mine.txt").create());
    juce::String path;
    {
        halvane_test::FileSizeLimit limit (1000);
        path = CaptureExport::writeMidiFile (snapshot (notes), 10.0, folder);
    }
    EXPECT_EQ (path, "");
    // The failed write leaves only mine.txt, so the partial file is removed and the folder that
    // already existed is kept.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 1);
    EXPECT_TRUE (folder.getChildFile ("mine.txt").existsAsFile());
}

// The user exports while the music plays: the audio thread keeps writing the ring meanwhile.
TEST_F (CaptureExportTest, ExportWhilePlayingGetsWholeNotes)
{
    // Eight lanes play for two seconds before the export loop starts, so the ring already holds
    // notes.
    testsupport::Harness h;
    h.set ("run", 1);
    h.set ("density", 1);
    for (int lane = 1; lane <= 8; ++lane)
        h.set (("l" + juce::String (lane) + "_on").toRawUTF8(), 1);
    h.runSeconds (2.0);

    std::atomic<bool> done{false};
    // This thread plays twenty more seconds of audio and keeps writing the ring while the main
    // thread exports over and over.
    std::thread audio (
        [&]
        {
            h.runSeconds (20.0);
            done = true;
        });

    int exports = 0;
    while (! done)
    {
        const auto path = h.processor.captureToMidiFile (1.0, folder);
        // An empty path means nothing could be exported yet, so the loop simply tries again.
        if (path.isEmpty())
            continue;
        const auto file = readBack (path);
        ASSERT_TRUE (file.ok);
        for (int t = 1; t < file.midi.getNumTracks(); ++t)
        {
            auto track = *file.midi.getTrack (t);
            track.updateMatchedPairs();
            for (const auto* on : noteOns (track))
            {
                EXPECT_GT (on->message.getVelocity(), 0);
                // A note-on without its note-off would mean the copy caught a note the audio
                // thread had only partly written.
                EXPECT_NE (on->noteOffObject, nullptr);
            }
        }
        // Each file is deleted so the next export is not given a numbered name and the folder does
        // not fill up.
        juce::File (path).deleteFile();
        ++exports;
    }
    audio.join();
    EXPECT_GT (exports, 0);
}
