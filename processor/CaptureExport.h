#pragma once

#include "EngineRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

class GeneratorEngine;

// Exports the newest part of the generator's capture ring as a Standard MIDI File.
namespace CaptureExport
{
constexpr int ticksPerQuarterNote = 480;

// The capture ring's live entries, oldest first, with the tempo to write.
struct Snapshot
{
    std::vector<CaptureNote> notes;
    double tempo = 60.0;
};

// Copies the live entries of a ring that the audio thread may be writing meanwhile.
// Entries that may have been overwritten during the copy are left out.
Snapshot copyRing (const std::vector<CaptureNote>& ring, const int32_t& writeCount, const double& tempo);
Snapshot copyRing (const GeneratorEngine& engine);

// Where the newest run of the clock begins: the index after the last note that lies far
// ahead of a note written later (playback restarted, or the host looped or jumped back);
// 0 when the clock never went back.
size_t startOfNewestRun (const std::vector<CaptureNote>& notes);

// The notes of the newest run that start at most `tempo` x `minutes` beats before its latest
// start beat (taken as 0 when lower), whatever order they were written in; oldest first.
std::vector<CaptureNote> notesInWindow (const std::vector<CaptureNote>& notes, double tempo, double minutes);

// Format 1, 480 ticks per quarter note: a tempo track, then one track per channel used.
juce::MidiFile buildMidiFile (const std::vector<CaptureNote>& notes, double tempo);

// "Halvane " + the local time as "%Y-%m-%d %H.%M" + ".mid", with "_2", "_3" ... when taken.
juce::File nextCaptureFile (const juce::File& folder, juce::Time time = juce::Time::getCurrentTime());

// The folder the editor exports to: "Halvane" in the user's music folder.
juce::File defaultFolder();

// What an export did: written, nothing to write, or which file could not be written and why.
struct Outcome
{
    bool captured = false; // false: nothing has been captured yet, so nothing was tried
    bool written = false;
    juce::File file;      // the file written, or the one that could not be
    juce::String failure; // why it could not be written
};

// Writes the file of the window. Nothing is left behind by a write that fails: neither a
// partial file nor a folder made for it.
Outcome exportMidiFile (const Snapshot& snapshot, double minutes, const juce::File& folder);
Outcome exportMidiFile (const GeneratorEngine& engine, double minutes, const juce::File& folder);

// The same, giving the full path of the file written, or the empty string.
juce::String writeMidiFile (const Snapshot& snapshot, double minutes, const juce::File& folder);
juce::String writeMidiFile (const GeneratorEngine& engine, double minutes, const juce::File& folder);
} // namespace CaptureExport
