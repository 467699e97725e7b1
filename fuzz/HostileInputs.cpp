/*
 * Provides the checks behind the two fuzz entry points; each returns the problem found or empty
 * text. checkStateBlock keeps one parameter tree alive across calls. It restores the input with
 * PluginState::read and, when the input is accepted, checks ranges, extras limits and name
 * cleaning. It then saves, restores and saves again, comparing values and bytes at each step.
 * checkPresetFile writes the input as the folder's only file, scans the folder as user presets,
 * and applies each listed entry to the preset-governed parameters, flagging any value that is not
 * finite.
 */
#include "HostileInputs.h"

#include "BareProcessor.h"
#include "HalvaneProcessor.h"
#include "PluginState.h"
#include "Presets.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace hostile
{
namespace
{
constexpr int numPrograms = 21;

// The plug-in's parameter tree on a processor that does nothing else.
class ParameterHolder : public testsupport::BareProcessor
{
public:
    ParameterHolder()
        : parameters (*this, nullptr, "Halvane", HalvaneProcessor::createLayout())
    {
    }

    int getNumPrograms() override { return numPrograms; }

    juce::AudioProcessorValueTreeState parameters;
};

// Only parameters with an ID are read, in the processor's parameter order, so two calls on one
// tree give vectors that line up.
std::vector<float> currentValues (juce::AudioProcessorValueTreeState& parameters)
{
    std::vector<float> values;

    for (auto* parameter : parameters.processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            values.push_back (parameters.getRawParameterValue (withId->paramID)->load());

    return values;
}

juce::String valuesOutOfRange (juce::AudioProcessorValueTreeState& parameters)
{
    for (auto* base : parameters.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (base);

        if (parameter == nullptr)
            continue;

        const auto& range = parameter->getNormalisableRange();
        const auto value = parameters.getRawParameterValue (parameter->paramID)->load();

        // A NaN fails the finite test; an infinity or any finite value outside start..end fails
        // the range test.
        if (! std::isfinite (value) || value < range.start || value > range.end)
            return parameter->paramID + " holds " + juce::String (value);
    }

    return {};
}

// Built once: a fuzzer runs millions of inputs through the same tree, as a host restores many
// states into one instance. A fuzzer never destroys it, as the framework may be shut down
// first; the tests release it while the framework still runs.
ParameterHolder*& sharedHolder()
{
    static ParameterHolder* holder = nullptr;
    return holder;
}
} // namespace

void releaseStateChecker() { delete std::exchange (sharedHolder(), nullptr); }

juce::String checkStateBlock (const uint8_t* data, size_t size)
{
    auto& holder = sharedHolder();

    if (holder == nullptr)
        holder = new ParameterHolder();

    auto& parameters = holder->parameters;

    PluginState::Extras restored;

    // Size is capped at 0x7fffffff so the int argument never turns negative on huge inputs. An
    // input that read refuses is not a fault and gives an empty result.
    if (! PluginState::read (parameters, data, (int)juce::jmin (size, (size_t)0x7fffffff), restored))
        return {};

    if (auto problem = valuesOutOfRange (parameters); problem.isNotEmpty())
        return "restored: " + problem;

    // Checked even though read accepted the state: extras must come back within the name length
    // and lane count.
    if (restored.presetName.length() > PluginState::maxNameLength || restored.ports.size() > numLanes)
        return "extras not limited";

    if (Presets::cleanName (restored.presetName) != restored.presetName)
        return "restored name not cleaned";

    // What was restored survives a save and a restore, and saving is stable from then on.
    PluginState::Extras saved;
    saved.presetName = restored.presetName;
    saved.program = restored.program;
    saved.ports = restored.ports;

    // Taken after the restore, so the values compared later are the ones the first save must carry
    // through.
    const auto valuesBefore = currentValues (parameters);
    juce::MemoryBlock first, second, third;
    PluginState::write (parameters, saved, first);

    PluginState::Extras again;

    if (! PluginState::read (parameters, first.getData(), (int)first.getSize(), again))
        return "a saved state is refused";

    if (currentValues (parameters) != valuesBefore)
        return "values changed on the way through a save";

    if (again.presetName != saved.presetName || again.program != saved.program)
        return "extras changed on the way through a save";

    PluginState::write (parameters, again, second);

    if (! PluginState::read (parameters, second.getData(), (int)second.getSize(), again))
        return "a saved state is refused";

    PluginState::write (parameters, again, third);

    // The first save may differ from the input bytes, but from then on saving must be a fixed
    // point: all three blocks must be equal.
    if (first != second || second != third)
        return "save, restore, save gives other bytes";

    return {};
}

juce::String checkPresetFile (const uint8_t* data, size_t size, const juce::File& folder)
{
    // Built once: the id and default of every parameter that presets carry, passed to applyPreset
    // on each call.
    static const auto governed = []
    {
        std::vector<PresetParameter> list;

        for (const auto& row : paramSpecs())
            if (! row.notInPresets)
                list.push_back ({row.id, row.defaultValue});

        return list;
    }();

    // The same file name is replaced on every call, so the folder holds only this input provided
    // nothing else is put there.
    if (! folder.getChildFile ("input.json").replaceWithData (data, size))
        return "cannot write the input file";

    std::vector<PresetEntry> list;
    Presets::scanUserPresets (list, folder);

    if (list.size() > 1)
        return "one file gave several presets";

    juce::String problem;

    for (const auto& entry : list)
    {
        if (Presets::cleanName (entry.name) != entry.name || entry.category != "User")
            problem = "entry name or category not as listed";

        // The callback only inspects each value, and problem keeps the last fault found.
        Presets::applyPreset (entry, governed,
                              [&problem] (const juce::String& id, float value)
                              {
                                  if (! std::isfinite (value))
                                      problem = id + " loads " + juce::String (value);
                              });
    }

    return problem;
}
} // namespace hostile
