#pragma once

#include <juce_core/juce_core.h>

#include "PresetNames.h"

#include <functional>
#include <vector>

// One preset of the program list: the factory presets first, then the user's own.
struct PresetEntry
{
    juce::String name;
    juce::String category;
    juce::var data; // the whole parsed document; its "params" is read when the preset loads
    bool isFactory = false;
    juce::String source; // full path of a user preset file; empty for a factory preset
};

// One parameter that presets store and restore, with the value a preset without it sets.
struct PresetParameter
{
    juce::String id;
    float defaultValue = 0.0f;
};

// The folder of the user presets, shared by the plug-in and the standalone application.
// It is not created here.
juce::File userPresetFolder();

// The factory preset resources compiled into the program. Returns the bytes (followed by
// a terminating zero that the size does not count) or null with size 0.
const char* findPresetResource (const char* resourceName, int& size);

// Preset list, file and value handling. The processor owns the list, the current program
// and the preset name; these functions do the work and leave those members to it.
// Everything here runs on the message thread.
namespace Presets
{
// Every file in the folder is read at every instantiation, so one far larger than any preset
// we write is refused before it is read. The largest we write holds one line of at most
// about 48 bytes for each of the 263 parameters (an id, a double in full, indentation) and
// a name as long as the list keeps, 256 characters of at most 12 bytes each as the writer
// escapes them, so about 16 KB; the factory presets are about 1 KB. Four times that largest one reads in
// under 2 ms, where a 1 MiB file of numbers takes 190 ms.
constexpr juce::int64 maxFileBytes = 64 * 1024;
// The framework's JSON reader adds each key of an object with a linear search through the
// keys before it, and keeps every new key name in one sorted pool for the whole program, so
// a file's cost grows with the square of its keys: one of 50,000 keys takes over a second.
// A preset we write holds "name", "category" and "params" and one key for each parameter
// presets store (fewer than the 263 parameters), so at most 266 keys; the factory presets
// hold at most 61. About four times that is refused before it is parsed.
constexpr int maxKeys = 1024;

using SetParameter = std::function<void (const juce::String& id, float plainValue)>;
using GetParameter = std::function<float (const juce::String& id)>;

// Appends the compiled-in factory presets in resource-name order.
void loadFactoryPresets (std::vector<PresetEntry>& list);

// A file of the preset folder that the list leaves out, and why, in a few words.
struct SkippedFile
{
    juce::File file;
    juce::String reason;
};

// Drops the user entries of the list and appends one for every readable "*.json"
// object in the folder, ordered by path ignoring case, named by its cleaned "name" or, without
// one, its cleaned file name. Returns the files skipped, in the same order.
std::vector<SkippedFile> scanUserPresets (std::vector<PresetEntry>& list, const juce::File& folder);

bool isProgram (const std::vector<PresetEntry>& list, int index);
int numPrograms (const std::vector<PresetEntry>& list);                     // at least 1
juce::String programName (const std::vector<PresetEntry>& list, int index); // "Init" out of range

// Sets every parameter of the list to the preset's value, or to its default when the
// preset has none (or a value that is not a finite number).
void applyPreset (const PresetEntry& preset, const std::vector<PresetParameter>& parameters,
                  const SetParameter& setParameterValue);

// The text of a user preset holding the values that differ from their defaults by more
// than 1e-4, with CR LF line ends and no line end after the closing brace.
juce::String userPresetText (const juce::String& name, const std::vector<PresetParameter>& parameters,
                             const GetParameter& currentValue);

// The file a preset of this name is saved to: the cleaned name plus ".json" (with "_2",
// "_3" ... before it for a number above 1), directly inside the folder. Returns a default
// File for a name that cannot give such a file.
juce::File userPresetFile (const juce::File& folder, const juce::String& name, int number = 1);

// Writes the bytes to a temporary file beside the target and moves it over the target
// only when every byte reached the disk, so a failed write never harms an old file. On
// failure the result says why, and no temporary file is left.
juce::Result replaceFileSafely (const juce::File& target, const void* data, size_t numBytes);

struct SaveResult
{
    bool written = false;
    juce::String name;    // the name cleaned, as the file holds it and the list shows it
    juce::File file;      // the target, also when writing it failed; default when refused
    juce::String failure; // why the preset was not written
};

// Creates the folder if needed and writes the preset file of this name, cleaned. A file of that
// name holding the same preset name is replaced; one holding anything else is kept and
// the preset goes to the first free numbered file instead. A failed save leaves nothing
// behind: no temporary file, and no folder made for it.
SaveResult saveUserPreset (const juce::File& folder, const juce::String& name,
                           const std::vector<PresetParameter>& parameters, const GetParameter& currentValue);

// The position of the last user entry read from this file (ignoring case), or -1.
int programOfFile (const std::vector<PresetEntry>& list, const juce::File& file);
} // namespace Presets
