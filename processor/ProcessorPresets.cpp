// Presets, the plug-in state and the capture export, as the processor drives them.

#include "HalvaneProcessor.h"

namespace
{
// The parameters presets store and restore, with the value a preset without them sets.
const std::vector<PresetParameter>& presetParameters()
{
    static const std::vector<PresetParameter> parameters = []
    {
        std::vector<PresetParameter> list;
        for (const auto& row : paramSpecs())
            if (! row.notInPresets)
                list.push_back ({row.id, row.defaultValue});
        return list;
    }();
    return parameters;
}
} // namespace

int HalvaneProcessor::getNumPrograms()
{
    const juce::ScopedLock sl (presetListLock);
    return Presets::numPrograms (presets);
}

const juce::String HalvaneProcessor::getProgramName (int index)
{
    const juce::ScopedLock sl (presetListLock);
    return Presets::programName (presets, index);
}

void HalvaneProcessor::loadFactoryPresets()
{
    auto list = presets;
    Presets::loadFactoryPresets (list);
    const juce::ScopedLock sl (presetListLock);
    presets.swap (list);
}

// The files are read before the lock is taken, so a host thread asking for a program name
// waits only for the swap.
void HalvaneProcessor::scanUserPresets()
{
    auto list = presets;
    auto skipped = Presets::scanUserPresets (list, userPresetFolder());
    const juce::ScopedLock sl (presetListLock);
    presets.swap (list);
    skippedPresetFiles.swap (skipped);
}

// A host may set the program from its own thread while the message thread rescans the user
// presets, so the entry is copied out under the lock rather than read from the live list.
//
// Under a VST3 host the values are set quietly and then given to the host's edit controller
// in one go, on the calling thread, and the host is asked from the message thread to read
// them all again: whenever the host reads the controller from now on it finds the new
// program's values, and nothing is left queued for an audio block to carry to the host
// later, where it could land over an edit the host made meanwhile. Without an edit
// controller each value is reported the usual way.
void HalvaneProcessor::loadProgram (int index)
{
    PresetEntry entry;
    {
        const juce::ScopedLock sl (presetListLock);
        if (! Presets::isProgram (presets, index))
            return;
        entry = presets[(size_t)index];
    }

    restoredProgramEcho.store (false);
    currentProgram.store (index);

    const auto hostController = hostEditController.get();
    const bool quietly = hostController != nullptr;
    Presets::applyPreset (entry, presetParameters(),
                          [this, quietly] (const juce::String& id, float value)
                          { setParameterValue (id, value, quietly); });
    setPresetName (entry.name);
    engine.restartSession(); // taken up by the next audio block

    if (hostController != nullptr)
    {
        hostController->publish (getCurrentProgram());
        hostReread.post();
    }

    notifyUi (uiCallback);
    notifyHostOfProgram();
}

// A new instance plays the first program and says so, rather than holding the parameter
// defaults under that program's number: a host lists program 0 as current, and the framework's
// VST3 wrapper passes on only a choice that differs from it.
void HalvaneProcessor::applyFirstProgram()
{
    Presets::applyPreset (presets.front(), presetParameters(),
                          [this] (const juce::String& id, float value) { setParameterValue (id, value); });
    setPresetName (presets.front().name);
    currentProgram.store (0);
}

Presets::SaveResult HalvaneProcessor::saveUserPreset (const juce::String& name)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto result = Presets::saveUserPreset (userPresetFolder(), name, presetParameters(),
                                                 [this] (const juce::String& id)
                                                 {
                                                     const auto* raw = parameterState.getRawParameterValue (id);
                                                     return raw != nullptr ? raw->load() : 0.0f;
                                                 });

    // Renamed after a failed save, the instance would store a preset name that exists
    // nowhere; rescanned, its program number could come to name another preset.
    if (! result.written)
        return result;

    scanUserPresets();
    setPresetName (result.name);
    const auto program = Presets::programOfFile (presets, result.file);
    if (program >= 0)
        currentProgram.store (program);
    notifyUi (uiCallback);
    notifyHostOfProgram();
    return result;
}

CaptureExport::Outcome HalvaneProcessor::exportCapture (double minutes, const juce::File& folder)
{
    JUCE_ASSERT_MESSAGE_THREAD
    return CaptureExport::exportMidiFile (engine, minutes, folder);
}

juce::String HalvaneProcessor::captureToMidiFile (double minutes, const juce::File& folder)
{
    const auto outcome = exportCapture (minutes, folder);
    return outcome.written ? outcome.file.getFullPathName() : juce::String();
}

void HalvaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::StringArray devices;
    for (int lane = 0; lane < numLanes; ++lane)
        devices.add (directMidi.getLaneDevice (lane));

    PluginState::Extras extras;
    extras.presetName = getPresetName();
    extras.program = currentProgram.load();
    extras.ports = portRestore.portsToSave (devices);
    PluginState::write (parameterState, extras, destData);
}

void HalvaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    PluginState::Extras restored;
    if (! PluginState::read (parameterState, data, sizeInBytes, restored))
        return;

    setPresetName (restored.presetName);
    currentProgram.store (restored.program);
    restoredProgramEcho.store (true);
    portRestore.schedule (restored.ports);
    notifyUi (uiCallback);
    notifyHostOfProgram();
}
