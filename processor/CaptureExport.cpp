#include "CaptureExport.h"

#include "FileWriting.h"
#include "GeneratorEngine.h"

#include <cmath>
#include <limits>

namespace CaptureExport
{
namespace
{
// The audio thread writes the ring, its count and the tempo while the export reads them.
// Each read is one whole load, ordered before the reads that follow it.
template <typename T> T loadShared (const T& value)
{
#if defined(__GNUC__) || defined(__clang__)
    T result;
    __atomic_load (&value, &result, __ATOMIC_ACQUIRE);
    return result;
#else
    return *static_cast<const volatile T*> (&value);
#endif
}

// Notes are written when they are scheduled, and in ordinary play that is never far from the
// clock. Ahead of it: a Pad spreads its chord up to 2.5 note lengths ahead (five beats at the
// longest and widest), humanize adds a fraction of a beat. Behind it: a loop whose recording
// holds such tones past its end starts its next pass up to that much late, and the notes it
// catches up on keep their own beats. So no note lies much more than ten beats ahead of a
// note written after it, whatever order the lanes wrote them in. An older note further
// ahead than this means the clock went back: playback stopped and started again (the free
// clock starts over at beat 0), or the host looped or jumped back. A host loop shorter than
// this is not told apart from ordinary play: its passes are written over one another.
constexpr double clockJumpBeats = 32.0;
} // namespace

Snapshot copyRing (const std::vector<CaptureNote>& ring, const int32_t& writeCount, const double& tempo)
{
    Snapshot snapshot;
    snapshot.tempo = loadShared (tempo);

    const auto ringSize = (juce::int64)ring.size();
    const auto countBefore = (juce::int64)loadShared (writeCount);

    if (ringSize == 0 || countBefore <= 0)
        return snapshot;

    auto oldest = juce::jmax ((juce::int64)0, countBefore - ringSize);
    snapshot.notes.reserve ((size_t)(countBefore - oldest));

    for (auto k = oldest; k < countBefore; ++k)
        snapshot.notes.push_back (ring[(size_t)(k % ringSize)]);

    // Entries the audio thread reached again while we copied may be torn: drop them.
    const auto countAfter = (juce::int64)loadShared (writeCount);
    const auto overwritten =
        juce::jlimit ((juce::int64)0, (juce::int64)snapshot.notes.size(), countAfter - ringSize - oldest);
    snapshot.notes.erase (snapshot.notes.begin(), snapshot.notes.begin() + (std::ptrdiff_t)overwritten);
    return snapshot;
}

Snapshot copyRing (const GeneratorEngine& engine)
{
    return copyRing (engine.captureRing, engine.captureWriteCount, engine.currentTempo);
}

size_t startOfNewestRun (const std::vector<CaptureNote>& notes)
{
    auto lowestAfter = std::numeric_limits<double>::infinity();

    for (auto k = notes.size(); k-- > 0;)
    {
        const auto beat = notes[k].beat;

        if (! std::isfinite (beat))
            continue;

        if (beat > lowestAfter + clockJumpBeats)
            return k + 1;

        lowestAfter = juce::jmin (lowestAfter, beat);
    }

    return 0;
}

std::vector<CaptureNote> notesInWindow (const std::vector<CaptureNote>& notes, double tempo, double minutes)
{
    const auto run = notes.begin() + (std::ptrdiff_t)startOfNewestRun (notes);
    auto last = 0.0;

    for (auto it = run; it != notes.end(); ++it)
        if (std::isfinite (it->beat))
            last = juce::jmax (last, it->beat);

    const auto from = last - tempo * minutes;
    std::vector<CaptureNote> window;

    for (auto it = run; it != notes.end(); ++it)
        if (it->beat >= from && std::isfinite (it->beat))
            window.push_back (*it);

    return window;
}

juce::MidiFile buildMidiFile (const std::vector<CaptureNote>& notes, double tempo)
{
    auto firstBeat = 1.0e18;

    for (const auto& note : notes)
        firstBeat = juce::jmin (firstBeat, note.beat);

    std::array<juce::MidiMessageSequence, 16> channels;

    for (const auto& note : notes)
    {
        if (note.channel < 1 || note.channel > 16)
            continue;

        const auto duration = std::isfinite (note.durationBeats) ? juce::jmax (0.0, (double)note.durationBeats) : 0.0;
        const auto onTick = (note.beat - firstBeat) * ticksPerQuarterNote;
        const auto offTick = duration * ticksPerQuarterNote + onTick;
        const auto number = note.note & 0x7f;
        auto& sequence = channels[(size_t)note.channel - 1];

        sequence.addEvent (
            juce::MidiMessage::noteOn (note.channel, number, (juce::uint8)juce::jmin (127, (int)note.velocity)),
            onTick);
        sequence.addEvent (juce::MidiMessage::noteOff (note.channel, number, (juce::uint8)0), offTick);
    }

    const auto safeTempo = std::isfinite (tempo) && tempo >= 4.0 ? tempo : 60.0;
    const auto microsPerQuarter = (int)std::round (60000000.0 / safeTempo);

    juce::MidiMessageSequence tempoTrack;
    tempoTrack.addEvent (juce::MidiMessage::tempoMetaEvent (microsPerQuarter), 0.0);

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote);
    file.addTrack (tempoTrack);

    for (auto& sequence : channels)
    {
        if (sequence.getNumEvents() == 0)
            continue;

        sequence.updateMatchedPairs();
        file.addTrack (sequence);
    }

    return file;
}

juce::File nextCaptureFile (const juce::File& folder, juce::Time time)
{
    return folder.getNonexistentChildFile ("Halvane " + time.formatted ("%Y-%m-%d %H.%M"), ".mid", false);
}

juce::File defaultFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Halvane");
}

Outcome exportMidiFile (const Snapshot& snapshot, double minutes, const juce::File& folder)
{
    Outcome outcome;
    outcome.captured = ! snapshot.notes.empty();

    if (! outcome.captured)
        return outcome;

    if (folder == juce::File())
    {
        outcome.failure = "there is no folder to write into";
        return outcome;
    }

    const auto midi = buildMidiFile (notesInWindow (snapshot.notes, snapshot.tempo, minutes), snapshot.tempo);
    outcome.file = nextCaptureFile (folder);

    juce::MemoryOutputStream bytes;

    if (! midi.writeTo (bytes, 1))
    {
        outcome.failure = "the MIDI data could not be put together";
        return outcome;
    }

    const FileWriting::NewFolder made (folder);
    auto written = made.status();

    // A cut-off MIDI file would be offered for dragging into the workstation, so a write
    // that fails takes its file away again.
    if (written.wasOk())
        written = FileWriting::writeNewFile (outcome.file, bytes.getData(), bytes.getDataSize());

    outcome.written = written.wasOk();

    if (! outcome.written)
    {
        outcome.failure = written.getErrorMessage();
        made.removeIfUnused();
    }

    return outcome;
}

Outcome exportMidiFile (const GeneratorEngine& engine, double minutes, const juce::File& folder)
{
    return exportMidiFile (copyRing (engine), minutes, folder);
}

juce::String writeMidiFile (const Snapshot& snapshot, double minutes, const juce::File& folder)
{
    const auto outcome = exportMidiFile (snapshot, minutes, folder);
    return outcome.written ? outcome.file.getFullPathName() : juce::String();
}

juce::String writeMidiFile (const GeneratorEngine& engine, double minutes, const juce::File& folder)
{
    return writeMidiFile (copyRing (engine), minutes, folder);
}
} // namespace CaptureExport
