#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "EngineRecords.h"
#include "ParameterTable.h"
#include "PresetNames.h"

#include <functional>
#include <memory>

// The plug-in state block: the parameter tree as XML with the current preset name, the
// program number and each lane's MIDI output device, in the framework's binary XML form.
namespace PluginState
{
// Longer device identifiers and preset names than these are refused or cut, on the way in
// and on the way out: the writer never writes more of them than the reader keeps. A restored
// preset name is cleaned as every name that comes in.
constexpr int maxPortIdLength = 1024;
constexpr int maxNameLength = Presets::maxNameLength;

// The bounds below follow from what the writer writes, so that everything it writes reads and
// nothing much larger is read at all. The reader (StateText.h) is our own: no state text
// reaches the framework's XML parser or value tree. It keeps the root's "presetName",
// "program" and "ports" and each "PARAM" entry's "id" and "value", the only names the writer
// writes; every other element and attribute is checked against these bounds and left unread.

// The writer puts each character that is not plain ASCII text down as one reference, the
// longest being "&#1114111;" (U+10FFFF), or "&#2097151;" for the largest code the framework
// decodes from UTF-8: at most one reference and 10 bytes for each character of a value.
constexpr int maxBytesPerWrittenCharacter = 10;

// The longest value the writer writes is the lane devices: a line of at most maxPortIdLength
// characters for each lane and a newline between two lines, 8 * 1025 - 1 = 8,199 characters.
constexpr int maxPortsCharacters = numLanes * (maxPortIdLength + 1) - 1;

// Any one attribute value: at most 81,990 bytes, at most 8,199 references.
constexpr int maxValueBytes = maxPortsCharacters * maxBytesPerWrittenCharacter;
constexpr int maxValueReferences = maxPortsCharacters;

// The whole state: the name and the devices are the only values the writer puts references
// in (ids and numbers are letters, digits, '_', '.', '-' and '+'), each character at most one:
// 256 + 8,199 = 8,455 references.
constexpr int maxStateReferences = maxNameLength + maxPortsCharacters;

// The text of a state at its largest: the declaration, the root's tags, attribute names and a
// program of at most 11 characters in 256 bytes; the name and the devices at 10 bytes a
// character; and an entry for each of the 263 parameters, '<PARAM id="" value=""/>' (23 bytes)
// around an id of at most 16 characters and a number of at most 24 ("-1.234567890123457e-308"
// and "-0.00001234567890123456" are 23) in 64 bytes: 101,638 bytes.
constexpr int maxEntryBytes = 64;
constexpr int maxStateTextBytes =
    256 + (maxNameLength + maxPortsCharacters) * maxBytesPerWrittenCharacter + numParams * maxEntryBytes;

// The block as it comes in. Earlier versions wrote a preset name of any length (10,000
// characters of U+10FFFF in about 100 KB) and read blocks of up to 4 MiB, so a block that large
// still reads: the text is read in one linear pass, and everything of a root's "presetName" past
// the characters a restore keeps is only checked. What remains is held to maxStateTextBytes.
constexpr int maxBlockBytes = 4 * 1024 * 1024;

struct Extras
{
    juce::String presetName{"Init"};
    int program = 0;
    // Restored: the device lines in lane order, at most 8 (none when the state has no
    // "ports"). Saved: the 8 lane devices, empty for a lane without one.
    juce::StringArray ports;
};

// Fills the block from a copy of the parameter tree; the live tree is not touched.
void write (juce::AudioProcessorValueTreeState& parameters, const Extras& extras, juce::MemoryBlock& destData);

// Applies a block to the parameters and gives back the extras; the program is any whole
// number the state holds, also one that names no preset. A block that is not a sound state
// changes nothing and returns false. A parameter the state does not name, or whose value is
// not a finite number, takes its default; a value out of range is limited to the range.
bool read (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes, Extras& restored);

// Keeps restored lane devices until the message thread has reopened them, so that a
// state saved in between still holds them. The processor owns one; both calls are safe
// from any thread.
class PortRestore
{
public:
    // Called on the message thread for each lane to reopen, in lane order.
    using SetPortName = std::function<void (int lane, const juce::String& deviceId)>;

    explicit PortRestore (SetPortName setPortName);
    ~PortRestore();

    // Remembers the lines at once and posts their reopening to the message thread.
    // No lines: nothing changes.
    void schedule (const juce::StringArray& lines);

    // The 8 devices a save should store: the lines still waiting to be reopened, and the
    // current devices of the lanes they do not cover.
    juce::StringArray portsToSave (const juce::StringArray& currentDevices) const;

private:
    using Lines = std::shared_ptr<const juce::StringArray>;

    void reopen (const Lines& lines);

    SetPortName setPortName;
    Lines pending;
    JUCE_DECLARE_WEAK_REFERENCEABLE (PortRestore)
    JUCE_DECLARE_NON_COPYABLE (PortRestore)
};
} // namespace PluginState
