#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "EngineRecords.h"
#include "PresetNames.h"

#include <functional>
#include <memory>

// The plug-in state block: the parameter tree as XML with the current preset name, the
// program number and each lane's MIDI output device, in the framework's binary XML form.
namespace PluginState
{
// A block larger than this is not a state we wrote (ours is about 20 KB).
constexpr int maxBlockBytes = 4 * 1024 * 1024;
// Longer device identifiers and preset names than these are refused or cut; a restored
// preset name is cleaned as every name that comes in.
constexpr int maxPortIdLength = 1024;
constexpr int maxNameLength = Presets::maxNameLength;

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
