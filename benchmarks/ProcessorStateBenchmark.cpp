#include "HalvaneProcessor.h"
#include "PluginState.h"
#include "StateText.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

namespace
{
const std::string unicodeReference = "&#1114111;";
const std::string ltReference = "&lt;";

std::string repeated (const std::string& piece, int count)
{
    std::string text;
    text.reserve (piece.size() * (size_t)count);

    for (int i = 0; i < count; ++i)
        text += piece;

    return text;
}

// Plain text, then references to the end of a value as long as a value may be.
std::string textThenReferences (const std::string& reference, int numReferences)
{
    const auto numTextBytes = PluginState::maxValueBytes - (int)reference.size() * numReferences;
    return std::string ((size_t)numTextBytes, 'x') + repeated (reference, numReferences);
}

// A state at every bound at once: the name the longest value with the most references a value
// may hold, the devices the rest of the references a state may hold, an entry for every
// parameter, and blanks up to the largest text a state may have.
juce::MemoryBlock stateAtTheBounds (const std::string& name, const std::string& ports,
                                    int numTextBytes = PluginState::maxStateTextBytes)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Halvane presetName=\"" + name +
                       "\" program=\"-2147483648\" ports=\"" + ports + "\">";

    for (const auto& row : paramSpecs())
        text += "<PARAM id=\"" + row.id.toStdString() + "\" value=\"-0.00001234567890123456\"/>";

    const std::string end = "</Halvane>";
    text += std::string ((size_t)std::max (0, numTextBytes - (int)(text.size() + end.size())), ' ') + end;

    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int)text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// The flood in the devices, the one value that may be that long (a longer name is cut before
// it is parsed), and the name holding the rest of the references a state may hold.
juce::MemoryBlock floodAtTheBounds (const std::string& flood, const std::string& reference)
{
    const auto rest = PluginState::maxStateReferences - PluginState::maxValueReferences;
    return stateAtTheBounds (repeated (reference, rest), flood);
}

// The largest state the writer writes: the longest name and the eight longest devices, every
// character written as "&#1114111;", as a fresh instance saves it again after restoring it.
juce::MemoryBlock largestWrittenState()
{
    const auto line = repeated (unicodeReference, PluginState::maxPortIdLength);
    std::string ports = line;

    for (int lane = 1; lane < numLanes; ++lane)
        ports += "&#10;" + line;

    HalvaneProcessor source;
    const auto restored = stateAtTheBounds (repeated (unicodeReference, PluginState::maxNameLength), ports);
    source.setStateInformation (restored.getData(), (int)restored.getSize());

    juce::MemoryBlock saved;
    source.getStateInformation (saved);
    return saved;
}

// What a host's setState costs with the block given, in milliseconds per restore.
void restoreState (benchmark::State& state, const juce::MemoryBlock& block)
{
    juce::ScopedJuceInitialiser_GUI gui;
    HalvaneProcessor processor;
    processor.setPresetName ("unchanged");

    for (auto _ : state)
        processor.setStateInformation (block.getData(), (int)block.getSize());

    if (processor.getPresetName() == "unchanged")
        state.SkipWithError ("the state was refused");
}

void stateOfUnicodeReferences (benchmark::State& state)
{
    restoreState (state,
                  floodAtTheBounds (repeated (unicodeReference, PluginState::maxValueReferences), unicodeReference));
}

void stateOfLtReferences (benchmark::State& state)
{
    restoreState (state, floodAtTheBounds (repeated (ltReference, PluginState::maxValueReferences), ltReference));
}

// Each reference appended to a string already long: the most text the value leaves room for.
void stateOfTextThenLtReferences (benchmark::State& state)
{
    restoreState (state,
                  floodAtTheBounds (textThenReferences (ltReference, PluginState::maxValueReferences), ltReference));
}

void stateOfTextThenUnicodeReferences (benchmark::State& state)
{
    // Text and references in the shares that make the most copying: a sixteenth of the value's
    // bytes in references of ten bytes, each appending four to a string of the rest.
    restoreState (state, floodAtTheBounds (textThenReferences (unicodeReference, PluginState::maxValueBytes / 16),
                                           unicodeReference));
}

// A block as large as any version reads, nearly all of it a preset name an earlier version
// wrote: checked whole, then parsed without the name's cut.
void stateOfALongNameToCut (benchmark::State& state)
{
    const auto nameBytes = PluginState::maxBlockBytes - 9 - 32 * 1024; // room for the rest of the state
    const auto block = stateAtTheBounds (repeated (unicodeReference, nameBytes / (int)unicodeReference.size()), {}, 0);
    restoreState (state, block);
    state.counters["bytes"] = (double)block.getSize();
}

// A state at the bounds whose root holds as many attributes as an element may, all but the three
// extras binary data of 200 million bytes as the framework's value tree would take them: left
// unread.
void stateOfBinaryDataNames (benchmark::State& state)
{
    std::string ports;

    for (int i = 0; i < PluginState::maxAttributesPerElement - 3; ++i)
        ports += "\" base64:x" + std::to_string (i) + "=\"200000000.";

    const auto block = stateAtTheBounds ("Binary" + ports, {});
    restoreState (state, block);
    state.counters["bytes"] = (double)block.getSize();
}

void largestStateWeWrite (benchmark::State& state)
{
    juce::MemoryBlock block;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        block = largestWrittenState();
    }
    restoreState (state, block);
    state.counters["bytes"] = (double)block.getSize();
}
} // namespace

// The worst states that pass the reader's bounds: each must restore in well under 50 ms.
BENCHMARK (stateOfUnicodeReferences)->Unit (benchmark::kMillisecond);
BENCHMARK (stateOfLtReferences)->Unit (benchmark::kMillisecond);
BENCHMARK (stateOfTextThenLtReferences)->Unit (benchmark::kMillisecond);
BENCHMARK (stateOfTextThenUnicodeReferences)->Unit (benchmark::kMillisecond);
BENCHMARK (stateOfALongNameToCut)->Unit (benchmark::kMillisecond);
BENCHMARK (stateOfBinaryDataNames)->Unit (benchmark::kMillisecond);
BENCHMARK (largestStateWeWrite)->Unit (benchmark::kMillisecond);
